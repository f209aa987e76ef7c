#pragma once
// SAB to SAT: rewrites binary ACIS data as SAT text lines, one line per
// record, in the token form the SAT reader takes.
//
// The binary data begins with the signature "ACIS BinaryFile"; its records
// start at the first "body" record, or at an "asmheader" record before it
// (the records are numbered from there).  A record is a run of tagged
// values up to the tag that closes it; numbers are little-endian.  The
// converter never raises: data without signature or without "body" gives no
// text; a fixed-size value cut off by the end reads as zeros; a string whose
// length runs past the end ends the conversion (the record's partial line is
// kept), and nothing is allocated for the bytes that are missing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace qd {

class TqdSATBinToTxtConv {
public:
  TqdSATBinToTxtConv();
  TqdSATBinToTxtConv(const void* Data, int64_t Size);
  ~TqdSATBinToTxtConv();
  TqdSATBinToTxtConv(const TqdSATBinToTxtConv&) = delete;
  TqdSATBinToTxtConv& operator=(const TqdSATBinToTxtConv&) = delete;

  // Separator ' ', Terminator '#'; the lines and the data emptied; binary
  // ACIS data is copied in, anything else leaves the data empty.
  void SetData(const void* Data, int64_t Size);
  // Converts the data into lines with Sep after every value and Term
  // closing every record; the line "ACIS File Header" goes first.  False
  // without data, without "body", or when no text came out.
  bool Convert(char Sep, char Term);
  // The lines, each followed by CR LF; empty without lines.
  void GetText(std::string& S) const;
  void Clear();
  const std::vector<std::string>* GetLines() const noexcept { return Lines.get(); }

  char Separator = ' ';
  char Terminator = '#';

private:
  // Converts one record from Pos; False when the data ended inside a string
  // (the conversion stops).
  bool ConvertRecord(std::size_t& Pos, std::string& Line) const;

  std::unique_ptr<TMemoryStream> Data;
  std::unique_ptr<std::vector<std::string>> Lines;
};

}  // namespace qd
