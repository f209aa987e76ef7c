#pragma once
// The CGM writer: a drawing as a binary Computer Graphics Metafile (the
// binary encoding, 16-bit integer coordinates, direct colour), one picture
// per chosen layout, drawn by the simple export pipeline.
//
//   TqdCGMIntegerList  a word buffer: big-endian 16-bit words stored two
//                      per integer item, so that its memory read as bytes
//                      is the file's byte sequence.
//   TqdCADtoCGM        the writer.  Each element group goes into the word
//                      buffer and from there, after the group, into a
//                      buffered stream in front of the target.
//
// Every page is a picture of its own: BEGIN PICTURE, COLOUR SELECTION
// MODE 1, BACKGROUND COLOUR, VDC EXTENT, BEGIN PICTURE BODY, LINE WIDTH
// 1.0, the primitives, END PICTURE.  The page's longer side is 16352
// units; lines, polygons and rectangles are clipped to the page (the VDC
// extent), so their coordinates lie inside it and inside 16 bits; an image
// is written whole (the reader clips it) when its corners fit in 16 bits.
// Point lists go out in elements of one partition each (8176 points, 5450
// POLYGON SET vertices): readers refuse longer ones.  Rings too long for
// one go out as pieces of their fill (RingSetSplitter.h), each an element
// of one partition; only parts that no cut separated within the work
// allowed take several partitions.  A clip region of the
// drawing (a paper viewport's) becomes CLIP RECTANGLE, its bounding
// rectangle on the page, with CLIP INDICATOR on; the drawing's restores
// bring back the clip state of their saves (CLIP INDICATOR off where there
// was no region).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "export/SimpleExport.h"
#include "foundation/qdLists.h"

namespace qd {

class TBufferedStream;
class TDib;

class TqdCGMIntegerList : public TqdIntegerList {
  QD_CLASS(TqdCGMIntegerList)
public:
  TqdCGMIntegerList();

  // One 16-bit word, high byte first.
  void PutWord(int16_t W);
  // The high 16 bits, then the low 16 bits.
  void PutLong(int32_t V);
  // The bytes of S as words, first byte high, padded with one 0 byte to an
  // even length.  Count is the number of parameter bytes already in the
  // current partition: whenever a partition holds 32704 bytes and bytes
  // remain, a length word for the next partition comes first ($FFC0 when
  // more than 32704 remain, else their number).  Returns the bytes in the
  // current partition afterwards.
  int32_t PutBytes(std::string_view S, int32_t Count);
  // Writes WordCount * 2 bytes.
  void WriteTo(TStream& Stream) const;
  void Clear(bool ReleaseMemory = false) override;

  int32_t GetWordCount() const noexcept { return WordCount; }
  // The stored bytes (WordCount * 2 of them).
  const uint8_t* Bytes() const noexcept { return reinterpret_cast<const uint8_t*>(GetList()); }

private:
  int32_t WordCount = 0;
};

class TqdCADtoCGM : public TqdSimpleExport {
  QD_CLASS(TqdCADtoCGM)
public:
  // The simple export's construction; TrueType text comes out as unfilled
  // glyph contours (polylines).
  explicit TqdCADtoCGM(TqdCADImage* Image);
  ~TqdCADtoCGM() override;

  // The longer side of every page, in VDC units.
  static constexpr int32_t PageLength = 16352;

  // ---- primitives
  void FillRects(const TRect* Rects, int32_t Count) override;
  void DrawImage(const TRect& R, const TGraphic* Graphic) override;
  // A cell array whose first row is the image's top row (the end of the
  // height side).  Nothing for images under 6 pixels a side, too large
  // metafiles, formats without samples, more than 32767 cells a side or a
  // corner outside the 16-bit range.
  void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                        const TGraphic* Graphic) override;
  void DrawPolygon(const TPoint* Points, int32_t Count) override;
  void DrawPolyline(const TPoint* Points, int32_t Count) override;
  // One POLYGON SET (or, for more vertices than one partition holds,
  // several, each a part of the page with the whole fill inside it):
  // even-odd filling leaves the holes open.
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // The bounding rectangle of the region (its edges on the page), or for
  // an empty region a rectangle without area at the page's corner.
  void ClipRects(const TRect* Rects, int32_t Count) override;
  // A restore without a save changes nothing.
  void SaveState() override;
  void RestoreState() override;
  bool IsFlipY() const override { return true; }
  void BeginPage(int32_t Index) override;
  void EndPage(int32_t Index) override;

  const TqdCGMIntegerList& GetBuffer() const noexcept { return *Buffer; }

protected:
  void SaveToStreamCustom(TStream& Stream) override;

private:
  // Writes the buffer to the output and empties it.
  void Flush();
  void Header(uint16_t Word) { Buffer->PutWord(int16_t(Word)); }
  // A colour parameter: red, green, blue of $00BBGGRR and a pad byte.
  void PutColor(int32_t Color);
  void PutPoint(const TPoint& P);
  // COLOUR SELECTION MODE when Mode differs from the last one written.
  void SetColorMode(int32_t Mode);
  void FillAttributes(int32_t Color);
  void LineAttributes(int32_t Color);
  // The header of a long-form element and its first partition's length
  // word for Total parameter bytes; partitions hold at most Part bytes.
  void LongHeader(uint16_t Word, int64_t Total, int32_t Part);
  // A length word before the next Unit bytes when the current partition
  // of an element of Total bytes is full (see LongHeader).
  void NextUnit(int32_t Unit);
  // A parameter word of the long-form element being written.
  void Word(int32_t W) {
    NextUnit(2);
    Buffer->PutWord(int16_t(uint16_t(W)));
  }
  // A POLYLINE or POLYGON element (Word its header) of the points.
  void PointList(uint16_t Word, const TPoint* Points, int32_t Count);
  // POLYLINE elements of at most one partition, each from the last point
  // of the one before.
  void Polyline(const TPoint* Points, int32_t Count);
  // A POLYGON element, or for a ring of more points than one partition
  // holds, RingSet.
  void Polygon(const TPoint* Points, int32_t Count);
  // The rings (Counts points each, one after another in All), filled
  // even-odd: one POLYGON SET (or POLYGON for one ring) when they fit in
  // one partition, else the pieces of their fill (TRingSetSplitter), each
  // an element of its own.
  void RingSet(const std::vector<TPoint>& All, const std::vector<int32_t>& Counts);
  // One filled element of the rings: a POLYGON for one ring of more
  // vertices than a POLYGON SET partition holds, else a POLYGON SET.
  void FilledElement(const TPoint* Points, const int32_t* Counts, std::size_t RingCount);
  void WriteCells(const TDib& Dib, const TPoint& P, const TPoint& Q, const TPoint& R);

  // The clip state of the drawing: On with the rectangle, or no region.
  struct TClipState {
    bool On = false;
    TRect Box{};
  };
  // Brings the picture's clip elements to Clip: CLIP RECTANGLE when the
  // rectangle differs from the last one written, CLIP INDICATOR when the
  // indicator does.
  void WriteClip();

  std::unique_ptr<TqdCGMIntegerList> Buffer;
  TStream* Stream = nullptr;
  uint8_t EdgeVisibility = 0;
  uint8_t InteriorStyle = 1;
  int32_t EdgeColor = 0;
  int32_t FillColor = 0;
  bool Enabled = false;
  // The last COLOUR SELECTION MODE written in this picture; 3: none yet.
  int32_t ColorMode = 3;

  std::unique_ptr<TBufferedStream> Output;  // only during a save
  TRect Page{};                             // the current VDC extent
  // The partition state of the long-form element being written.
  int64_t Remaining = 0;
  int32_t PartLeft = 0;
  int32_t PartSize = 0;
  TClipState Clip;                  // the drawing's clip state
  std::vector<TClipState> ClipStack;  // the states of the drawing's saves
  // What the picture's elements say: the indicator, the last rectangle
  // written (HasClipBox: any in this picture).
  bool ClipOn = false;
  bool HasClipBox = false;
  TRect ClipBox{};
  // Reused point buffers of the clipping.
  std::vector<TPoint> Clipped;
  std::vector<TF2DPoint> Cut, Work;
  std::vector<int32_t> Rings;
};

}  // namespace qd
