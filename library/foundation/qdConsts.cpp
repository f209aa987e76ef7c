#include "foundation/qdConsts.h"

#include "platform/StringList.h"

namespace qd {

namespace {

char GDecimalSeparator = '.';

bool IsAsciiDigit(char C) noexcept { return C >= '0' && C <= '9'; }

}  // namespace

char GetDecimalSeparator() noexcept { return GDecimalSeparator; }

char SetDecimalSeparator(char C) noexcept {
  const char Old = GDecimalSeparator;
  GDecimalSeparator = C;
  return Old;
}

void FreeStringListObjects(TStringList* List, bool ClearList) {
  if (List == nullptr) return;
  for (int32_t I = 0; I < List->GetCount(); ++I) {
    TObject* Obj = List->GetObject(I);
    if (Obj == nullptr) continue;
    List->PutObject(I, nullptr);  // never frees the object it replaces
    delete Obj;
  }
  if (ClearList) List->Clear();
}

void BroadcastLogMessage(const TqdLogParam& Param) {
  // By index, so that a listener that registers another one while it is
  // notified does not invalidate the walk.
  for (std::size_t I = 0; I < LogListeners.size(); ++I)
    if (LogListeners[I]) LogListeners[I]->Notify(Param);
}

int32_t DecodeDWGVersionID(std::string_view ID, TqdDWGVersion& Version) noexcept {
  if (ID.size() < 4) return 1;
  const std::string_view Head = ID.substr(0, 4);
  const bool Old = Head == "AC2.";
  if (!Old && Head != "AC10") return 1;
  if (ID.size() < 6) return 1;
  // Only real digits form a version number: a damaged header such as
  // "AC10A5" must not pass for a supported release.
  if (!IsAsciiDigit(ID[4]) || !IsAsciiDigit(ID[5])) return 1;
  const int32_t N = TwoDigitsToInt(uint16_t(uint8_t(ID[4]) | (uint16_t(uint8_t(ID[5])) << 8)));
  if (Old) {
    if (N == 10 || N == 21 || N == 22) {
      Version = acR9;
      return 0;
    }
    return 2;
  }
  switch (N) {
    case 1: case 2: case 3: case 4: Version = acR9; return 0;
    case 6: Version = acR10; return 0;
    case 9: Version = acR12; return 0;
    case 12: Version = acR13; return 0;
    case 13: case 14: Version = acR14; return 0;
    case 15: Version = acR2000; return 0;
    case 18: Version = acR2004; return 0;
    case 21: Version = acR2007; return 0;
    case 24: Version = acR2010; return 0;
    case 27: Version = acR2013; return 0;
    default: return N >= 2 ? 3 : 2;
  }
}

void GetDWGVersionID(TqdDWGVersion Version, std::string& ID) {
  static constexpr const char* Suffixes[11] = {"04", "06", "07", "09", "13", "14",
                                               "15", "18", "21", "24", "27"};
  ID = "AC10";
  const unsigned V = static_cast<unsigned>(Version);
  if (V < 11) ID += Suffixes[V];
}

}  // namespace qd
