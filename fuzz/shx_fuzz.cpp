// libFuzzer target of the SHX font reader and shape interpreter: any input
// must load or raise qd::Exception; a loaded font must lay out strings of
// its own characters (both orientations, with big-font pairs) without
// crashing, hanging or growing without bound.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fonts/SHX.h"

namespace {

// A small text font that a fuzzed big font is paired with.
std::vector<uint8_t> MainFontBytes() {
  const std::string Head = "AutoCAD-86 shapes 1.0\r\n\x1a";
  std::vector<uint8_t> B(Head.begin(), Head.end());
  const std::vector<std::vector<uint8_t>> Defs = {
      {'m', 0, 10, 2, 0, 0},               // font information
      {0, 0x84, 2, 8, 4, 0xF8, 0},         // "?"
      {0, 0xA4, 0x2C, 0x40, 2, 8, 1, 0, 0}  // "A"
  };
  const uint16_t Codes[] = {0, '?', 'A'};
  auto Put16 = [&](uint32_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
  };
  Put16(0);
  Put16(0);
  Put16(3);
  for (int I = 0; I < 3; ++I) {
    Put16(Codes[I]);
    Put16(uint32_t(Defs[I].size()));
  }
  for (const auto& D : Defs) B.insert(B.end(), D.begin(), D.end());
  return B;
}

void Exercise(qd::TqdSHXFont* Font, qd::TqdSHXFont* BigFont, qd::TqdSHXFont& Own) {
  // Strings of the font's own characters: wide codes, and for a big font
  // lead/trail pairs mixed with single bytes.
  std::u16string Wide;
  std::string Bytes = "A?";
  const int32_t N = Own.GetRecordCount() < 24 ? Own.GetRecordCount() : 24;
  for (int32_t I = 0; I < N; ++I) {
    const uint16_t Code = Own.GetRecord(I).Code;
    Wide.push_back(char16_t(Code));
    if (Code > 255) Bytes.push_back(char(Code >> 8));
    Bytes.push_back(char(Code & 0xFF));
  }
  Bytes += " A";
  for (bool Vertical : {false, true}) {
    qd::TqdSHXStringMetrics M;
    qd::MeasureSHXString(Font, BigFont, Bytes, {}, Vertical, qd::rkFontStyles(qd::fmUnderline), M);
    qd::MeasureSHXString(Font, BigFont, std::nullopt, Wide, Vertical, 0, M);
    qd::TqdSHXPoints P;
    bool UsedBig = false;
    double X = 0, Y = 0;
    qd::BuildSHXStringPolylines(Font, BigFont, Bytes, UsedBig, P, X, Y, qd::rkFontStyles(qd::fmStrikeOut), Vertical,
                                {});
    qd::BuildSHXStringPolylines(Font, BigFont, std::nullopt, UsedBig, P, X, Y, 0, Vertical, Wide);
  }
  uint16_t Number = 0;
  std::string Name = "A";
  Own.FindShapeByNameOrNumber(Number, Name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::vector<uint8_t> MainBytes = MainFontBytes();
  qd::TqdSHXFont Font("fuzz");
  try {
    Font.LoadFromBytes(std::vector<uint8_t>(Data, Data + Size));
  } catch (const qd::Exception&) {
    if (Font.IsLoaded() || Font.GetRecordCount() != 0) std::abort();
    return 0;
  }
  if (!Font.IsLoaded()) return 0;
  if (Font.GetFontType() == qd::SHXFontBig) {
    qd::TqdSHXFont Main("main");
    Main.LoadFromBytes(MainBytes);
    Exercise(&Main, &Font, Font);
  }
  Exercise(&Font, nullptr, Font);
  if (Font.GetCachedPointCount() > qd::SHXMaxFontPoints + qd::SHXMaxShapePoints) std::abort();
  return 0;
}
