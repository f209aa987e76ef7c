// SAB to SAT conversion.

#include "acis/qdSATBinToTextConv.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

// The bytes of the data and a reader over them that gives zeros past the
// end.
struct TBytes {
  // Together with N this keeps the whole record data; the reader methods below never look at bytes
  // at or past N.
  const uint8_t* P;
  std::size_t N;
  // Reads Size bytes little-endian from Pos and always advances Pos by Size, even past N, where
  // missing bytes count as zero: the bytes 34 12 give 0x1234, and a lone 34 at the end gives 0x34.
  uint64_t Unsigned(std::size_t& Pos, int Size) const noexcept {
    uint64_t V = 0;
    for (int I = 0; I < Size; ++I, ++Pos)
      if (Pos < N) V |= uint64_t(P[Pos]) << (8 * I);
    return V;
  }
  double Real(std::size_t& Pos) const noexcept {
    const uint64_t B = Unsigned(Pos, 8);
    double D;
    std::memcpy(&D, &B, 8);
    return D;
  }
  float Single(std::size_t& Pos) const noexcept {
    const auto B = uint32_t(Unsigned(Pos, 4));
    float F;
    std::memcpy(&F, &B, 4);
    return F;
  }
};

void AppendNumber(std::string& S, double V) {
  char Buf[64];
  // Up to 15 significant digits, so 0.5 prints as 0.5 and 1e20 as 1e+20; 64 characters always hold
  // the result.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::general, 15);
  S.append(Buf, R.ptr);
}

void AppendInteger(std::string& S, int64_t V) {
  char Buf[32];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  S.append(Buf, R.ptr);
}

std::size_t Find(const uint8_t* P, std::size_t N, std::string_view W, std::size_t Limit) {
  const std::size_t End = std::min(N, Limit);
  for (std::size_t I = 0; I + W.size() <= End; ++I)
    if (std::memcmp(P + I, W.data(), W.size()) == 0) return I;
  return std::string::npos;
}

}  // namespace

TqdSATBinToTxtConv::TqdSATBinToTxtConv() = default;
TqdSATBinToTxtConv::TqdSATBinToTxtConv(const void* Bytes, int64_t Size) { SetData(Bytes, Size); }
TqdSATBinToTxtConv::~TqdSATBinToTxtConv() = default;

void TqdSATBinToTxtConv::SetData(const void* Bytes, int64_t Size) {
  // Created on first use, so Clear and Convert have to check for null after the default
  // constructor.
  if (!Lines) Lines = std::make_unique<std::vector<std::string>>();
  if (!Data) Data = std::make_unique<TMemoryStream>();
  Terminator = '#';
  Separator = ' ';
  Clear();
  // Only binary ACIS data whose size fits an int32_t is copied; otherwise Data stays empty and
  // Convert returns false.
  if (Bytes != nullptr && Size > 0 && Size <= INT32_MAX && IsACISBinary(Bytes, int32_t(Size))) {
    Data->WriteBuffer(Bytes, Size);
    Data->SetPosition(0);
  }
}

void TqdSATBinToTxtConv::Clear() {
  if (Lines) Lines->clear();
  if (Data) Data->Clear();
}

bool TqdSATBinToTxtConv::ConvertRecord(std::size_t& Pos, std::string& Line) const {
  const TBytes B{Data->Memory(), std::size_t(Data->GetSize())};
  bool IntCurve = false;
  // Each pass reads one tag byte and its value, then appends the value's text and a Separator; tag
  // 17 or the end of the data stops it.
  while (Pos < B.N) {
    const uint8_t Tag = B.P[Pos++];
    // A string of Length bytes from Pos: False when the data ends first.
    auto Text = [&](uint64_t Length) {
      // Pos can already be past N when a fixed-size length read ran off the end; comparing Length
      // with N - Pos keeps Pos + Length from overflowing.
      if (Pos > B.N || Length > B.N - Pos) return false;
      Line.append(reinterpret_cast<const char*>(B.P + Pos), std::size_t(Length));
      Pos += std::size_t(Length);
      return true;
    };
    switch (Tag) {
      case 2:
        AppendInteger(Line, int64_t(B.Unsigned(Pos, 1)));
        break;
      case 3:
        AppendInteger(Line, int64_t(B.Unsigned(Pos, 2)));
        break;
      case 4:
        // Four bytes read as signed, so FF FF FF FF gives -1.
        AppendInteger(Line, int64_t(int32_t(uint32_t(B.Unsigned(Pos, 4)))));
        break;
      case 5:
        AppendNumber(Line, double(B.Single(Pos)));
        break;
      case 6:
        AppendNumber(Line, B.Real(Pos));
        break;
      case 7:
      case 13:
        // Tags 7 and 13 carry a one-byte length, tag 8 a two-byte length and tag 9 a four-byte
        // length.
        if (!Text(B.Unsigned(Pos, 1))) return false;
        break;
      case 8:
        if (!Text(B.Unsigned(Pos, 2))) return false;
        break;
      case 9:
        if (!Text(B.Unsigned(Pos, 4))) return false;
        break;
      case 10:
        Line += "reversed";
        break;
      case 11:
        Line += "forward";
        break;
      case 12:
        Line.push_back('$');
        AppendInteger(Line, int64_t(int32_t(uint32_t(B.Unsigned(Pos, 4)))));
        break;
      case 14: {
        const std::size_t From = Line.size();
        if (!Text(B.Unsigned(Pos, 1))) return false;
        // Remembers whether this sub-type name was exactly intcurve, which decides how a later tag
        // 21 value 0 is written.
        IntCurve = std::string_view(Line).substr(From) == "intcurve";
        Line.push_back('-');
        // No Separator follows, so the sub-type abc before the name def gives abc-def.
        continue;  // a sub-type name runs on into the name after it
      }
      case 15:
        Line.push_back('{');
        break;
      case 16:
        Line.push_back('}');
        break;
      case 17:
        Line.push_back(Terminator);
        Line.push_back(Separator);
        return true;
      case 19:
      case 20:
        // 24 bytes, read as three doubles written with Separator between them and after the last.
        for (int I = 0; I < 3; ++I) {
          if (I > 0) Line.push_back(Separator);
          AppendNumber(Line, B.Real(Pos));
        }
        break;
      case 21: {
        const auto V = int32_t(uint32_t(B.Unsigned(Pos, 4)));
        switch (V) {
          case 0:
            Line += IntCurve ? "full" : "open";
            break;
          case 1:
            Line += "closed";
            break;
          case 2:
            Line += "periodic";
            break;
          default:
            Line += "unknown";
            break;
        }
        IntCurve = false;
        break;
      }
      default:
        // An unknown tag thus takes two bytes in all and adds nothing, not even a Separator.
        ++Pos;  // one byte of an unknown value, dropped
        continue;
    }
    Line.push_back(Separator);
  }
  // Data that ends between two values still counts as a whole record.
  return true;
}

bool TqdSATBinToTxtConv::Convert(char Sep, char Term) {
  if (!Data || Data->GetSize() == 0 || !Lines) return false;
  const uint8_t* P = Data->Memory();
  const auto N = std::size_t(Data->GetSize());
  const std::size_t Body = Find(P, N, "body", N);
  if (Body == std::string::npos) return false;
  // Records are numbered from an "asmheader" record when one comes first.
  const std::size_t Asm = Find(P, N, "asmheader", Body);
  // Two bytes back is where a tag and one-byte length of a string (tag 7, 13 or 14) sit before the
  // name; a name in the first two bytes starts the read at 0.
  std::size_t Pos = Asm != std::string::npos && Asm >= 2 ? Asm - 2 : (Body >= 2 ? Body - 2 : 0);
  Lines->clear();
  Separator = Sep;
  Terminator = Term;
  bool Any = false;
  while (Pos < N) {
    std::string Line;
    const bool Whole = ConvertRecord(Pos, Line);
    Any = Any || !Line.empty();
    Lines->push_back(std::move(Line));
    if (!Whole) break;
  }
  // When every line is empty, the lines stay in Lines, but the result is false and no header line
  // is added.
  if (!Any) return false;
  Lines->insert(Lines->begin(), "ACIS File Header");
  return true;
}

void TqdSATBinToTxtConv::GetText(std::string& S) const {
  S.clear();
  if (!Lines) return;
  for (const std::string& L : *Lines) {
    S += L;
    S += "\r\n";
  }
}

}  // namespace qd
