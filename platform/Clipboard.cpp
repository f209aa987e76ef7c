// Clipboard-format names and the graphic classes of formats (see
// Clipboard.h).

#include "platform/Clipboard.h"

#include <map>
#include <vector>

#include "platform/Exception.h"

namespace qd {

namespace {

// Only the ASCII letters a to z are changed, and other bytes pass through. So names that differ
// only in the case of non-ASCII letters stay distinct.
std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return S;
}

// Names[i] holds the spelling first registered for identifier 0xC000 + i. ByName maps the
// upper-cased form to that identifier. Classes stores pointers it does not own.
struct TClipboardTables {
  std::vector<std::string> Names;              // by identifier - 0xC000
  std::map<std::string, uint16_t> ByName;      // upper-cased name
  std::map<uint16_t, const TClassInfo*> Classes;
};

TClipboardTables& Tables() {
  static TClipboardTables T;
  return T;
}

}  // namespace

uint16_t RegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) return 0;
  TClipboardTables& T = Tables();
  const std::string Key = UpperAscii(Name);
  // The lookup comes before the capacity test, so a known name still resolves when the table is
  // full. Registering "Rich Text" and then "RICH TEXT" gives 0xC000 both times, and the first
  // spelling is kept.
  if (auto It = T.ByName.find(Key); It != T.ByName.end()) return It->second;
  // 0x4000 names use the identifiers 0xC000 to 0xFFFF, the last of which still fits in uint16_t.
  if (T.Names.size() >= 0x4000) return 0;
  const auto Id = uint16_t(FirstRegisteredClipboardFormat + T.Names.size());
  T.Names.push_back(Name);
  T.ByName.emplace(Key, Id);
  return Id;
}

std::string GetClipboardFormatName(uint16_t Format) {
  const TClipboardTables& T = Tables();
  if (Format < FirstRegisteredClipboardFormat) return {};
  const std::size_t I = Format - FirstRegisteredClipboardFormat;
  return I < T.Names.size() ? T.Names[I] : std::string();
}

void RegisterClipboardGraphicClass(uint16_t Format, const TClassInfo& GraphicClass) {
  if (GraphicClass.Factory == nullptr)
    throw EArgumentError(std::string("The class ") + GraphicClass.Name + " cannot make pictures");
  // The address is stored as it is, so the class information must outlive its registration.
  Tables().Classes[Format] = &GraphicClass;
}

void UnregisterClipboardGraphicClass(const TClassInfo& GraphicClass) {
  auto& Classes = Tables().Classes;
  for (auto It = Classes.begin(); It != Classes.end();) {
    if (It->second->InheritsFrom(GraphicClass))
      It = Classes.erase(It);
    else
      ++It;
  }
}

const TClassInfo* FindClipboardGraphicClass(uint16_t Format) {
  const auto& Classes = Tables().Classes;
  const auto It = Classes.find(Format);
  return It == Classes.end() ? nullptr : It->second;
}

}  // namespace qd
