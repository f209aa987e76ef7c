#pragma once
// The object reader's base: the state every object of an R13 or later
// drawing is read with, and the object-level reading helpers (texts,
// handles, colours, line weights).
//
// Objects of R2007 and later are divided into three streams: the data
// stream (the fields), the string stream (every text) and the handle stream
// (every handle reference).  A TdwgObject keeps the cursors of the last two;
// ReadText and ReadHandle take the data cursor and read from the string or
// handle stream instead when the drawing is R2007 or later and the streams
// were set (SetStreams).  Earlier releases keep everything in one stream.
//
// Texts come out in UTF-8: TU texts directly from UTF-16, 8-bit texts from
// the drawing's code page (the document's, set from the file header).

#include <array>
#include <cstdint>
#include <string>

#include "dwg/DWG_bits.h"
#include "foundation/qdConsts.h"

namespace qd {

class TdwgReader;

// Line weights by DWG line-weight code: hundredths of a millimetre for the
// codes 0..23, then -1 (by layer) for 24..29, -2 (by block) for 30 and -3
// (default) for 31.
inline constexpr std::array<int32_t, 32> DWGLineWeightCodes{
    0,  5,  9,  13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158,
    200, 211, -1, -1, -1, -1, -1, -1, -2, -3};

// The line weight of a code in millimetres: DWGLineWeightCodes times 0.01
// for positive weights, the negative codes kept; -1 (by layer) for codes
// outside 0..31.
double LineWeightByCode(int32_t Code) noexcept;

class TdwgObject {
public:
  // Reader may be nullptr: texts are then always read in the 8-bit form
  // from the given cursor, in the process-wide ANSI code page.
  explicit TdwgObject(TdwgReader* AReader, TdwgObject* AOwner = nullptr) noexcept
      : Owner(AOwner), Reader(AReader) {}
  virtual ~TdwgObject() = default;
  TdwgObject(const TdwgObject&) = delete;
  TdwgObject& operator=(const TdwgObject&) = delete;

  // The string and handle streams of an R2007 or later object whose data
  // begins at Data.Pos and spans DataSize bits (LocateStringStream); the
  // handle stream runs from there to Data.End, which becomes ObjectEnd.
  // Data is not moved.  A size that does not fit raises EReadError.
  void SetStreams(const TdwgCursor& Data, uint64_t DataSize);
  bool HasStreams() const noexcept { return StreamsSet; }

  // TV: with streams (R2007 and later) a TU from the string stream,
  // otherwise the 8-bit form from C in the drawing's code page; UTF-8.
  void ReadText(TdwgCursor& C, std::string& S);
  // ReadText, then every TAB becomes "^I", every LF "^J", and a final zero
  // character goes.
  void ReadTextEscaped(TdwgCursor& C, std::string& S);
  // H relative to Handle, from the handle stream when streams are set.
  uint64_t ReadHandle(TdwgCursor& C, uint8_t* Code = nullptr);
  // CMC into a colour record (kind 0 index, kind 1 RGB); from R2004 on also
  // the flag form and the colour-book form, whose names go to ColorName
  // and BookName.
  void ReadColor(TdwgCursor& C, TqdColorCAD& Color);
  // CMC as the document's 32-bit colour code.
  int32_t ReadColorValue(TdwgCursor& C);

  // The release the object is read for (acR2000 without a reader).
  TqdDWGVersion GetVersion() const noexcept;
  // The drawing's code page (0: the process-wide ANSI code page).
  int32_t GetCodePage() const noexcept;

  TdwgObject* Owner;
  TdwgReader* Reader;
  uint64_t Handle = 0;
  std::string BookName;
  std::string ColorName;
  // R2007 and later: the string and handle streams, the object's end.
  TdwgCursor StringCursor{};
  TdwgCursor HandleCursor{};
  uint64_t ObjectEnd = 0;
  // R2010 and later: where the handle stream begins.
  uint64_t HandleStreamStart = 0;
  bool HasXDictionary = false;

private:
  bool StreamsSet = false;
};

}  // namespace qd
