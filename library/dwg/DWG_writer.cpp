// The writer of R2000 drawings (see DWG_writer.h).

#include "dwg/DWG_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_viewport.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_headervars.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {

QD_CLASS_INFO(TqdCADtoDWG, TqdCADDirectExport)

namespace {

// Seed for every CRC this writer puts after a section, an object or a map chunk; the file header's
// CRC starts from 0 instead.
constexpr uint16_t dwgSectionCRCSeed = 0xC0C1;
constexpr int32_t PreviewWidth = 180;
constexpr int32_t PreviewHeight = 85;
// The application id of the free-space section.
constexpr const char* sOwnApplication = "Tallowmere";
constexpr const char* sContactMail = "support@larkspan.example";
constexpr const char* sContactWeb = "https://larkspan.example";

// The local time as days since 1899-12-30.
double SystemClock() {
  const auto Now = std::chrono::system_clock::now();
  const std::time_t T = std::chrono::system_clock::to_time_t(Now);
  std::tm L{};
  localtime_r(&T, &L);
  const auto Ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000;
  // Days from 1899-12-30 to 1970-01-01: 25569.
  const double Local = double(T + L.tm_gmtoff) / 86400.0 + 25569.0;
  return Local + double(Ms) / 86400000.0;
}

// Splits a day-count time into the day number and the milliseconds of that day. A time of exactly
// 0 is taken as "not set" and gives {0, 0} without calling SplitDateTime.
std::array<int32_t, 2> DayAndMs(double T) {
  std::array<int32_t, 2> R{0, 0};
  if (T != 0.0) SplitDateTime(R[0], R[1], T);
  return R;
}

// The bytes an MC and a signed MC of these values take.
int32_t MCSize(uint64_t V) noexcept {
  int32_t N = 1;
  while (V >= 0x80) {
    V >>= 7;
    ++N;
  }
  return N;
}

// Works on the magnitude, because the sign takes a bit of the last byte. That byte holds 6 value
// bits and each byte before it holds 7. For example, 8192 needs 13 + 1 bits and so takes 3 bytes,
// while 8191 takes 2.
int32_t SignedMCSize(int64_t V) noexcept {
  if (V == 0) return 5;
  uint64_t M = V < 0 ? uint64_t(0) - uint64_t(V) : uint64_t(V);
  int32_t N = 1;
  while (M >= 0x40) {
    M >>= 7;
    ++N;
  }
  return N;
}

// The longest map chunk the writer makes (its size field included).
constexpr int32_t MapChunkLimit = 2040;

}  // namespace

// ---------------------------------------------------------------- created elements

int32_t TqdDWGCreatedElements::Add(const TqdDWGCreatedElement& R) {
  // try_emplace keeps the first record for a handle. Adding a handle a second time leaves Items
  // unchanged and returns the index of the earlier record.
  const auto [It, Added] = ByHandle.try_emplace(R.Handle, int32_t(Items.size()));
  if (Added) Items.push_back(R);
  return It->second;
}

int32_t TqdDWGCreatedElements::FindByHandle(uint64_t Handle) const noexcept {
  const auto It = ByHandle.find(Handle);
  return It != ByHandle.end() ? It->second : -1;
}

// Finds the first record with this code whose name matches, ignoring ASCII case. An empty Name
// matches any record of the code, which is how the single control objects are found without naming
// them. Returns -1 when none matches.
int32_t TqdDWGCreatedElements::FindByCode(uint16_t Code, std::string_view Name) const noexcept {
  const auto Upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; };
  const auto Same = [&](const std::string& A) {
    return std::equal(A.begin(), A.end(), Name.begin(), Name.end(),
                      [&](char X, char Y) { return Upper(X) == Upper(Y); });
  };
  for (std::size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Code == Code && (Name.empty() || Same(Items[I].Name))) return int32_t(I);
  return -1;
}

// Counts the records of this code, whatever their names.
int32_t TqdDWGCreatedElements::CountByCode(uint16_t Code) const noexcept {
  return int32_t(std::count_if(Items.begin(), Items.end(), [Code](const auto& R) { return R.Code == Code; }));
}

// ---------------------------------------------------------------- life cycle

TqdCADtoDWG::TqdCADtoDWG(TqdCADImage* AImage) : TqdCADDirectExport(AImage), Clock(SystemClock) {
  // The code page comes from the document, or from index 0 when there is no converter.
  const TqdDXFConverter* Doc = GetConverter();
  CodePageIndex = GetCodePageIndex(Doc != nullptr ? Doc->GetCodePage() : 0, true);
  CodePage = GetCodePageByIndex(CodePageIndex);
  // All three bit buffers must write the same release, because their bytes end up in one file.
  Object.Version = Scratch.Version = ObjectData.Version = WriteVersion;
  InitDefaults();
}

TqdCADtoDWG::~TqdCADtoDWG() = default;

const TqdExceptionClass& TqdCADtoDWG::GetExceptionClass() const {
  return ExceptionClassOf<EDWGExportError>("EDWGExportError");
}

// Clears the per-save state along with the images, so a later save starts from nothing.
void TqdCADtoDWG::ResetImages() {
  TqdCADDirectExport::ResetImages();
  ResetSave();
}

// Drops everything one WriteFormat builds: the section bytes, class numbers, save-local records,
// map entries, application handles and locators. WriteFormat calls this first, so a failed save
// leaves nothing behind for the next one.
void TqdCADtoDWG::ResetSave() {
  for (auto& S : Sections) S.clear();
  ClassNumbers.clear();
  CreatedElements.Clear();
  ObjectMap.clear();
  AppHandles.clear();
  AppOrder.clear();
  Object.Reset();
  ObjectData.Reset();
  ObjectsBase = 0;
  Locators = {};
}

int32_t TqdCADtoDWG::ConvertLineWeight(bool AsIndex, double Weight) {
  return AsIndex ? LineWeightIndex(Weight) : RoundLineWeight(Weight);
}

// ---------------------------------------------------------------- handles

uint64_t TqdCADtoDWG::HandleOf(const TqdDXFEntity* Entity, bool Allocate, std::string_view Name, uint16_t Code) {
  if (Entity != nullptr) return HandleOrFresh(Entity);
  const int32_t I = CreatedElements.FindByCode(Code, Name);
  if (I >= 0) return CreatedElements[I].Handle;
  if (!Allocate) return 0;
  TqdDWGCreatedElement R;
  R.Handle = NextHandle();
  R.Code = Code;
  R.Name = std::string(Name);
  CreatedElements.Add(R);
  return R.Handle;
}

// Looks the name up in the document's table first, so existing table entries keep their handles.
uint64_t TqdCADtoDWG::TableItemHandle(uint8_t TableIndex, const std::string& Name, uint16_t Code) {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFGroup* Table = Doc != nullptr ? Doc->GetTable(TableIndex) : nullptr;
  if (Table != nullptr)
    if (const TqdDXFEntity* Item = Table->FindEntByName(Name)) return HandleOrFresh(Item);
  // The table lacks it: an entry of this save only, which the table
  // writer writes (the document gets nothing).
  return HandleOf(nullptr, true, Name, Code);
}

// Applications are keyed by upper-case name, so "acad" and "ACAD" share one handle. AppOrder keeps
// the first spelling met and the order of first use.
uint64_t TqdCADtoDWG::AppHandle(const std::string& Name) {
  std::string Key = UpperAscii(Name);
  const auto It = AppHandles.find(Key);
  if (It != AppHandles.end()) return It->second;
  // The document's registered application of that name, else an entry of
  // this save; the object writer writes every one met here.
  uint64_t H = 0;
  // Searches the APPID table inside the document's tables group. A missing converter, group or
  // entry at any level leaves H at 0.
  if (TqdDXFConverter* Doc = GetConverter())
    if (TqdDXFGroup* Tables = Doc->GetTable(tiTables))
      if (TqdDXFEntity* Apps = Tables->FindEntByName("APPID"))
        if (const TqdDXFEntity* App = Apps->FindEntByName(Name)) H = HandleOrFresh(App);
  if (H == 0) H = HandleOf(nullptr, true, Name, dwgCodeAppId);
  AppHandles.emplace(std::move(Key), H);
  AppOrder.emplace_back(Name, H);
  return H;
}

// Makes the save-local objects that the document lacks. ResolveHeaderHandles then finds these
// control records by code, so this must run before it.
void TqdCADtoDWG::CreateAuxObjects() {
  // These four controls have no document table; ResolveHeaderHandles looks them up by code alone.
  for (const auto& [Name, Code] : std::initializer_list<std::pair<const char*, uint16_t>>{
           {"APPID", dwgCodeAppIdControl},
           {"UCS", dwgCodeUcsControl},
           {"VIEW", dwgCodeViewControl},
           {"VIEWPORT ENTITY CONTROL", dwgCodeVPEntHdrControl}}) {
    TqdDWGCreatedElement R;
    R.Handle = NextHandle();
    R.Code = Code;
    R.Name = Name;
    CreatedElements.Add(R);
  }
  TqdDXFConverter* Doc = GetConverter();
  uint64_t Root = 0;
  // The first dictionary name becomes the root. Its own Owner stays 0, and every later dictionary
  // gets its handle as owner.
  for (const std::string_view Name : NamedObjectDictNames) {
    TqdDWGCreatedElement R;
    R.Code = dwgCodeDictionary;
    R.Name = std::string(Name);
    R.Owner = Root;
    // The image-variables dictionary is made only when the document has a RASTERVARIABLES object,
    // and it takes that object's handle; without one, the name is left out.
    if (Name == "ACAD_IMAGE_VARS") {
      TqdDXFSection* Objects = Doc != nullptr ? Doc->GetObjectsSection() : nullptr;
      const TqdDXFEntity* Vars = Objects != nullptr ? Objects->FindEntByName("RASTERVARIABLES") : nullptr;
      if (Vars == nullptr) continue;
      R.Handle = HandleOrFresh(Vars);
    } else {
      R.Handle = NextHandle();
    }
    CreatedElements.Add(R);
    if (Root == 0) Root = R.Handle;
  }
  // A drawing without a paper layout gets a layout record named Layout1 for the paper space that
  // the header writer makes.
  if (GetPaperLayout() == nullptr) {
    TqdDWGCreatedElement R;
    R.Handle = NextHandle();
    R.Code = dwgCodeLayout;
    R.Name = "Layout1";
    CreatedElements.Add(R);
  }
  // A viewport entity header for the first viewport of each paper layout
  // whose id is 1.  A paper layout whose first viewport has another id gets
  // none: the overall viewport is not made, so the document stays as it is.
  for (int32_t I = 1; Doc != nullptr && I < Doc->GetLayoutCount(); ++I) {
    const TqdDXFBlock* Block = LayoutBlockOf(Doc->GetLayout(I));
    if (Block == nullptr) continue;
    for (const TqdDXFEntity* E : Block->GetItems()) {
      const auto* V = dynamic_cast<const TqdDXFViewport*>(E);
      if (V == nullptr) continue;
      if (V->GetID() == 1) {
        TqdDWGCreatedElement R;
        R.Handle = NextHandle();
        R.Code = dwgCodeVPEntHdr;
        R.Owner = HandleOrFresh(V);
        R.Value = 1;
        CreatedElements.Add(R);
      }
      break;
    }
  }
}

// ---------------------------------------------------------------- objects

TqdDWGBits& TqdCADtoDWG::BeginObject(uint16_t TypeCode, uint64_t Handle) {
  // Each object starts with its type code, a size placeholder and its own handle. ObjectSizeAt
  // remembers where the placeholder sits, so it can be patched later.
  Object.Reset();
  Object.WriteBS(TypeCode);
  ObjectType = TypeCode;
  ObjectSizeAt = Object.BitPosition();
  Object.WriteRL(0xFFFFFFFF);  // the data size, fixed by EndObjectData
  Object.WriteHandleRef(0, Handle);
  return Object;
}

// The size is the bit position at the moment of the call. Anything written to Object after this is
// outside the counted size.
void TqdCADtoDWG::EndObjectData() {
  // The size counts from the object's first bit; its place follows the
  // type code.
  Object.PatchRL(ObjectSizeAt, uint32_t(Object.BitPosition()));
}

// Frames the current object into ObjectData as an MS byte length, the bytes, and a CRC over both.
// The map entry's offset is relative to the start of ObjectData, and its size includes the MS and
// the CRC. WriteObjectMap later adds ObjectsBase to make it a file address.
void TqdCADtoDWG::FinishObject(uint64_t Handle) {
  if (Handle == 0) throw EDWGExportError("Handle is invalid");
  const uint16_t Type = ObjectType;
  const std::size_t L = Object.ByteSize();
  // The limit keeps the length within the MS field that follows.
  if (L > 0x3FFFFFFF) throw EDWGExportError("An object is too large for the drawing");
  const std::size_t Start = ObjectData.ByteSize();
  ObjectData.WriteMS(uint32_t(L));
  ObjectData.WriteBytes(Object.Data(), L);
  const uint16_t CRC =
      UpdateCRC16(ObjectData.Data() + Start, dwgSectionCRCSeed, int32_t(ObjectData.ByteSize() - Start));
  ObjectData.WriteRS(int16_t(CRC));
  ObjectMap.push_back(TqdDWGMapEntry{Handle, int64_t(Start), uint32_t(ObjectData.ByteSize() - Start), Type});
}

// Walks the extended data as groups, each starting at a 1001 code that names the application.
// Entries before the first 1001 are ignored. Every group becomes a BS byte count, the APPID handle
// and the encoded items. A BS 0 ends the list, and it is written even when there is no data.
void TqdCADtoDWG::WriteEED(TqdDWGBits& Bits, const TqdCADExtendedData* Data) {
  const int32_t N = Data != nullptr ? Data->GetCount() : 0;
  int32_t I = 0;
  while (I < N && Data->GetCode(I) != 1001) ++I;
  while (I < N) {
    // One block per application, under its APPID handle.
    const uint64_t App = AppHandle(Data->GetString(I));
    Scratch.Reset();
    // Each item is stored as its code minus 1000. Codes outside 1000 to 1071 are dropped.
    for (++I; I < N && Data->GetCode(I) != 1001; ++I) {
      const int16_t Code = Data->GetCode(I);
      const uint8_t Kind = Data->GetDataType(I);
      const int32_t T = Code - 1000;
      if (T < 0 || T > 71) continue;
      // Handles are written as a type byte of 5 and then 8 bytes, most significant first. An
      // object reference uses the entity's handle, or allocates one.
      if (Kind == edtObject || T == 5) {
        uint64_t H = 0;
        if (Kind == edtObject)
          H = HandleOrFresh(dynamic_cast<const TqdDXFEntity*>(Data->GetObject(I)));
        else
          H = uint64_t(Data->GetInt64(I));
        Scratch.WriteRC(5);
        for (int B = 7; B >= 0; --B) Scratch.WriteRC(uint8_t(H >> (8 * B)));
        continue;
      }
      // Binary data is taken from a buffer whose first byte is its length. Because of that, at
      // most 255 bytes are copied.
      if (Kind == edtBinary || T == 4) {
        const auto* P = static_cast<const uint8_t*>(Data->GetData(I));
        const uint8_t Len = P != nullptr ? P[0] : 0;
        Scratch.WriteRC(4);
        Scratch.WriteRC(Len);
        if (Len > 0) Scratch.WriteBytes(P + 1, Len);
        continue;
      }
      Scratch.WriteRC(uint8_t(T));
      if (T == 0) {
        Scratch.WriteTextWithCodePage(Data->GetString(I), CodePage);
      } else if (T == 2) {
        // A brace item writes 0 for "{" and 1 for anything else.
        Scratch.WriteRC(Data->GetString(I) == "{" ? 0 : 1);
      } else if (T == 3) {
        // A layer reference is written either as a raw handle or by layer name. A name that is not
        // in the layer table gets a save-local layer entry.
        uint64_t H = Kind == edtInt64 ? uint64_t(Data->GetInt64(I)) : TableItemHandle(tiLayers, Data->GetString(I), dwgCodeLayer);
        for (int B = 7; B >= 0; --B) Scratch.WriteRC(uint8_t(H >> (8 * B)));
      } else if (T >= 10 && T <= 13) {
        // 2D points are widened to 3D with z = 0.
        TFPoint P = Kind == edtF2DPoint ? TFPoint{Data->GetF2DPoint(I).X, Data->GetF2DPoint(I).Y, 0}
                                        : Data->GetFPoint(I);
        Scratch.Write3RD(P);
      } else if (T >= 40 && T <= 42) {
        Scratch.WriteRD(Data->GetDouble(I));
      } else if (T >= 60 && T <= 70) {
        Scratch.WriteRS(Kind == edtByte ? int16_t(Data->GetByte(I)) : Data->GetSmallInt(I));
      } else if (T == 71) {
        Scratch.WriteRL(uint32_t(Data->GetInteger(I)));
      }
    }
    // An application whose items were all dropped writes no block, although AppHandle has already
    // registered it.
    if (Scratch.ByteSize() == 0) continue;
    Bits.WriteBS(int32_t(Scratch.ByteSize()));
    Bits.WriteHandleRef(5, App);
    Bits.WriteBytes(Scratch.Data(), Scratch.ByteSize());
  }
  Bits.WriteBS(0);
}

// Builds the object map from the entries that FinishObject recorded. The entries are sorted by
// handle, and a handle that appears twice stops the save. The map is split into chunks. Each chunk
// begins with a 2-byte size and then holds pairs of deltas: an MC handle step and a signed MC
// offset step, both counted from 0 at the chunk's start. Each chunk ends with a CRC.
void TqdCADtoDWG::WriteObjectMap() {
  Sections[dsObjectMap].clear();
  // Objects mostly come in handle order: sort only when they did not.
  const auto ByHandle = [](const TqdDWGMapEntry& A, const TqdDWGMapEntry& B) { return A.Handle < B.Handle; };
  if (!std::is_sorted(ObjectMap.begin(), ObjectMap.end(), ByHandle))
    std::sort(ObjectMap.begin(), ObjectMap.end(), ByHandle);
  // After sorting, duplicates are neighbours, so one pass finds them all.
  for (std::size_t I = 1; I < ObjectMap.size(); ++I)
    if (ObjectMap[I].Handle == ObjectMap[I - 1].Handle) {
      char Hex[24];
      std::snprintf(Hex, sizeof Hex, "%llX", static_cast<unsigned long long>(ObjectMap[I].Handle));
      throw EDWGExportError(std::string("Handle $") + Hex + " is written twice (object types " +
                            std::to_string(ObjectMap[I - 1].Code) + " and " + std::to_string(ObjectMap[I].Code) + ")");
    }
  std::vector<uint8_t>& Out = Sections[dsObjectMap];
  // An entry takes at most 2 + 5 bytes; most take 2 or 3.
  Out.reserve(ObjectMap.size() * 3 + 64);
  TqdDWGBits Chunk(WriteVersion);
  uint64_t LastHandle = 0;
  int64_t LastOffset = 0;
  const auto Begin = [&] {
    Chunk.Reset();
    // This is a placeholder for the chunk size. Close fills it in big-endian, high byte first.
    Chunk.WriteRS(-1);
    LastHandle = 0;
    LastOffset = 0;
  };
  const auto Close = [&] {
    const uint16_t L = uint16_t(Chunk.ByteSize());
    Chunk.PatchRC(0, uint8_t(L >> 8));
    Chunk.PatchRC(8, uint8_t(L & 0xFF));
    // The CRC is appended after the size has been patched, so the CRC covers the final size.
    Chunk.WriteCRC(dwgSectionCRCSeed, true);
    Out.insert(Out.end(), Chunk.Data(), Chunk.Data() + Chunk.ByteSize());
  };
  Begin();
  for (const TqdDWGMapEntry& E : ObjectMap) {
    // Entries store offsets within ObjectData. ObjectsBase, which WriteFormat sets, turns them
    // into file addresses.
    const int64_t At = ObjectsBase + E.Offset;
    if (At > INT32_MAX) throw EDWGExportError("The drawing is too large for its object map");
    // A new chunk is started before an entry that would push the chunk past the size limits, so no
    // chunk is ever split in the middle of an entry. For example, if the last handle was 0x10 at
    // address 500 and the next is 0x11 at 620, the entry adds 1 + 2 bytes.
    if (Chunk.ByteSize() >= size_t(DWGObjectMapBlockMax) ||
        int32_t(Chunk.ByteSize()) + MCSize(E.Handle - LastHandle) + SignedMCSize(At - LastOffset) > MapChunkLimit) {
      Close();
      Begin();
    }
    Chunk.WriteMC(E.Handle - LastHandle);
    Chunk.WriteSignedMC(At - LastOffset);
    LastHandle = E.Handle;
    LastOffset = At;
  }
  // A map without objects is the empty chunk alone.
  if (!ObjectMap.empty()) {
    Close();
    Begin();
  }
  Close();
}

// ---------------------------------------------------------------- sections

void TqdCADtoDWG::WriteSection(int32_t Index, const TqdDWGBits& Bits, const TqdDWGSentinel* Begin,
                               const TqdDWGSentinel* End, bool Clear) {
  // Adds a sentinel, the bits and an end sentinel to the stored bytes of a section. Clear decides
  // whether any earlier bytes of that section are dropped first.
  if (Index < 0 || Index >= dsCount) throw EDWGExportError("The section number is invalid");
  std::vector<uint8_t>& S = Sections[std::size_t(Index)];
  if (Clear) S.clear();
  if (Begin != nullptr) S.insert(S.end(), Begin->begin(), Begin->end());
  S.insert(S.end(), Bits.Data(), Bits.Data() + Bits.ByteSize());
  if (End != nullptr) S.insert(S.end(), End->begin(), End->end());
}

// Returns 0 for a name that WriteClasses did not number, including any call made before
// WriteClasses has run.
int32_t TqdCADtoDWG::ClassNumber(std::string_view DXFName) const noexcept {
  for (const auto& [Name, Number] : ClassNumbers)
    if (Name == DXFName) return Number;
  return 0;
}

// Writes the class section: an RL byte count, the classes and a CRC, between the two class
// sentinels. Numbers are given out one after another from dwgFirstClassNumber, so a skipped table
// class shifts the numbers of every later class. Gap zero bytes follow the end sentinel.
void TqdCADtoDWG::WriteClasses(int32_t Gap) {
  struct TClass {
    const char* DXF;
    const char* Cpp;
    std::string App;
    int16_t Proxy;
    int16_t ItemId;
    bool TableStyle;
  };
  const std::string Wipeout = std::string("WipeOut|AutoCAD Express Tool|") + sContactMail;
  const std::string MPolygon =
      std::string("AcMPolygonObj15|Version(1.0.0.0) Product Desc:     Object enabler for the AcDbMPolygon entity|"
                  "Company:          Autodesk,Inc.|WEB Address:      ") +
      sContactWeb;
  const std::string DBX = "ObjectDBX Classes";
  const TClass Classes[] = {
      {"IMAGE", "AcDbRasterImage", "ISM", 127, 498, false},
      {"IMAGEDEF", "AcDbRasterImageDef", "ISM", 0, 499, false},
      {"WIPEOUT", "AcDbWipeout", Wipeout, 127, 498, false},
      {"WIPEOUTVARIABLES", "AcDbWipeoutVariables", Wipeout, 0, 499, false},
      {"MPOLYGON", "AcDbMPolygon", MPolygon, 3071, 498, false},
      {"TABLESTYLE", "AcDbTableStyle", DBX, 4095, 499, true},
      {"ACAD_TABLE", "AcDbTable", DBX, 1025, 498, true},
      {"TABLEGEOMETRY", "AcDbTableGeometry", DBX, 1152, 499, true},
      {"CELLSTYLEMAP", "AcDbCellStyleMap", DBX, 1152, 499, true},
      {"SCALE", "AcDbScale", DBX, 1153, 499, false},
      {"DICTIONARYVAR", "AcDbDictionaryVar", DBX, 0, 499, false},
      {"ACDBPLACEHOLDER", "AcDbPlaceHolder", DBX, 0, 499, false},
      {"LAYOUT", "AcDbLayout", DBX, 0, 499, false},
      {"RASTERVARIABLES", "AcDbRasterVariables", "ISM", 0, 499, false},
  };
  TqdDXFConverter* Doc = GetConverter();
  // The four table classes are written only when the document has table styles.
  const bool TableStyles = Doc != nullptr && Doc->GetTableCount(tiTableStyles) > 0;
  TqdDWGBits Bits(WriteVersion);
  Bits.WriteRL(0xFFFFFFFF);
  int32_t Number = dwgFirstClassNumber;
  ClassNumbers.clear();
  for (const TClass& C : Classes) {
    if (C.TableStyle && !TableStyles) continue;
    Bits.WriteBS(Number);
    Bits.WriteBS(C.Proxy);
    Bits.WriteText(C.App, CodePage);
    Bits.WriteText(C.Cpp, CodePage);
    Bits.WriteText(C.DXF, CodePage);
    Bits.WriteB(false);
    Bits.WriteBS(C.ItemId);
    ClassNumbers.emplace_back(C.DXF, Number++);
  }
  // The count excludes its own 4 bytes and is patched before the CRC is computed over it.
  Bits.PatchRL(0, uint32_t(Bits.ByteSize() - 4));
  Bits.WriteCRC(dwgSectionCRCSeed);
  WriteSection(dsClasses, Bits, &DWGClassesBeginSentinel, &DWGClassesEndSentinel, true);
  if (Gap > 0) Sections[dsClasses].insert(Sections[dsClasses].end(), std::size_t(Gap), uint8_t(0));
}

// Fills the header variables from the document and from the handles that ResolveHeaderHandles
// chose. It then encodes them between the header sentinels, with a byte count in front and a CRC
// after.
void TqdCADtoDWG::WriteHeaderVariables(double Created, double Updated, uint64_t HandSeed) {
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr) throw EDWGExportError("The image has no drawing");
  const TqdHeadVarStruct H = *Doc->GetHeadVars();
  const TqdDimStyle& D = H.DimStyle;
  TdwgHeaderVars V;
  // A viewport header made by CreateAuxObjects becomes the current paper viewport; without one,
  // the field is 0.
  const int32_t Paper = CreatedElements.FindByCode(dwgCodeVPEntHdr);
  V.CurrentViewportEntHeader = Paper >= 0 ? CreatedElements[Paper].Handle : 0;
  // The drawing's value, whichever layout the image shows.
  V.TILEMODE = H.TILEMODE != 0;
  V.ATTMODE = H.ATTMODE;
  V.PDMODE = int16_t(H.PDMODE);
  V.LTSCALE = Doc->GetLTScale();
  V.TEXTSIZE = H.TEXTSIZE;
  V.FILLETRAD = H.FILLETRAD;
  V.PDSIZE = H.PDSIZE;
  V.CELTSCALE = H.CELTSCALE;
  const auto C = DayAndMs(Created), U = DayAndMs(Updated);
  V.TDCREATE = {uint32_t(C[0]), uint32_t(C[1])};
  V.TDUPDATE = {uint32_t(U[0]), uint32_t(U[1])};
  // Time in the drawing is the difference in milliseconds between the two times. WriteFormat keeps
  // both on the same day and 2 ms apart, so this gives 2.
  V.TDINDWG = {0, uint32_t(U[1] - C[1])};
  V.TDUSRTIMER = V.TDINDWG;
  V.CECOLOR = H.CECOLOR;
  V.HANDSEED = HandSeed;
  V.CLAYER = HeaderHandles.Layer;
  V.TEXTSTYLE = HeaderHandles.TextStyle;
  V.CELTYPE = HeaderHandles.LineType;
  V.DIMSTYLE = HeaderHandles.DimStyle;
  V.CMLSTYLE = HeaderHandles.MLineStyle;
  TqdDXFLayout* PaperLayout = GetPaperLayout();
  // A drawing without a paper layout has its paper space made by the
  // writer: no extents, and the limits of the layout made for it.
  const auto Space = [this](TdwgHeaderSpace& S, const TqdDXFLayout* L, bool Paper) {
    if (L == nullptr && !Paper) return;
    if (L != nullptr) {
      GetLayoutCorner(L, false, S.ExtMin, true);
      GetLayoutCorner(L, true, S.ExtMax, true);
    }
    TF2DPoint Min, Max;
    GetLayoutLimits(L, Min, Max);
    S.LimMin = TFPoint{Min.X, Min.Y, 0};
    S.LimMax = TFPoint{Max.X, Max.Y, 0};
  };
  Space(V.Paper, PaperLayout, true);
  Space(V.Model, Doc->GetModelLayout(), false);
  // Explicit header limits override the model limits taken from the layout.
  if (H.HasLimits) {
    V.Model.LimMin = TFPoint{H.LIMMIN.X, H.LIMMIN.Y, 0};
    V.Model.LimMax = TFPoint{H.LIMMAX.X, H.LIMMAX.Y, 0};
  }
  V.Model.InsBase = H.INSBASE;
  V.Model.UcsOrg = H.UCSORG;
  V.Model.UcsXDir = H.UCSXDIR;
  V.Model.UcsYDir = H.UCSYDIR;
  DWGDimVarsFrom(D, V);
  V.DIMTXSTY = HeaderHandles.DimTextStyle;
  V.DIMBLK = HeaderHandles.Arrows[0];
  V.DIMBLK1 = HeaderHandles.Arrows[1];
  V.DIMBLK2 = HeaderHandles.Arrows[2];
  V.DIMLDRBLK = HeaderHandles.Arrows[3];
  V.DIMLWD = int16_t(ConvertLineWeight(false, D.DIMLWD));
  V.DIMLWE = int16_t(ConvertLineWeight(false, D.DIMLWE));
  V.BlockControl = HeaderHandles.Controls[0];
  V.LayerControl = HeaderHandles.Controls[1];
  V.StyleControl = HeaderHandles.Controls[2];
  V.LTypeControl = HeaderHandles.Controls[3];
  V.ViewControl = HeaderHandles.Controls[4];
  V.UcsControl = HeaderHandles.Controls[5];
  V.VPortControl = HeaderHandles.Controls[6];
  V.AppIdControl = HeaderHandles.Controls[7];
  V.DimStyleControl = HeaderHandles.Controls[8];
  V.VPEntHdrControl = HeaderHandles.Controls[9];
  // Allocate is false: these dictionaries come from CreateAuxObjects, and a missing one gives 0
  // here.
  V.GroupDict = HandleOf(nullptr, false, "ACAD_GROUP", dwgCodeDictionary);
  V.MLineStyleDict = HandleOf(nullptr, false, "ACAD_MLINESTYLE", dwgCodeDictionary);
  V.NamedObjectsDict = HandleOf(nullptr, false, NamedObjectDictNames[0], dwgCodeDictionary);
  V.LayoutsDict = HandleOf(nullptr, false, "ACAD_LAYOUT", dwgCodeDictionary);
  // The current line weight's index takes the low 5 bits of the flags.
  V.Flags = uint32_t(ConvertLineWeight(true, H.CELWEIGHT) & 0x1F) | 0x2A00;
  V.INSUNITS = int16_t(H.INSUNITS);
  V.PaperSpaceRecord = HeaderHandles.PaperRecord;
  V.ModelSpaceRecord = HeaderHandles.ModelRecord;
  V.ByLayerLType = HeaderHandles.ByLayer;
  V.ByBlockLType = HeaderHandles.ByBlock;
  V.ContinuousLType = HeaderHandles.Continuous;

  TqdDWGBits Bits(WriteVersion);
  Bits.WriteRL(0xFFFFFFFF);
  TdwgFieldEncoder F(Bits, CodePage);
  HeaderVariableFields(F, V);
  Bits.PatchRL(0, uint32_t(Bits.ByteSize() - 4));
  Bits.WriteCRC(dwgSectionCRCSeed);
  WriteSection(dsHeader, Bits, &DWGHeaderBeginSentinel, &DWGHeaderEndSentinel, true);
}

// Chooses, once per save, the handles that the header, the second header and the object writer
// share. It needs CreateAuxObjects to have run. It also assumes a converter exists, because Doc is
// dereferenced without a check.
void TqdCADtoDWG::ResolveHeaderHandles() {
  TqdDXFConverter* Doc = GetConverter();
  const TqdHeadVarStruct& H = *Doc->GetHeadVars();
  THeaderHandles& R = HeaderHandles;
  // Table controls: the document's table objects, or controls of this save.
  const std::pair<uint8_t, uint16_t> Tables[] = {
      {tiBlockRecords, dwgCodeBlockControl}, {tiLayers, dwgCodeLayerControl}, {tiStyles, dwgCodeStyleControl},
      {tiLTypes, dwgCodeLTypeControl},       {0xFF, dwgCodeViewControl},      {0xFF, dwgCodeUcsControl},
      {tiVPorts, dwgCodeVPortControl},       {0xFF, dwgCodeAppIdControl},     {tiDimStyles, dwgCodeDimStyleControl},
      {0xFF, dwgCodeVPEntHdrControl}};
  // The order of Tables fixes the order of Controls. WriteHeaderVariables and WriteSecondHeader
  // read Controls by these positions. A 0xFF row has no document table, so its control comes from
  // the save-local record of that code.
  for (std::size_t I = 0; I < std::size(Tables); ++I) {
    const TqdDXFEntity* Table = Tables[I].first != 0xFF ? Doc->GetTable(Tables[I].first) : nullptr;
    R.Controls[I] = HandleOf(Table, true, {}, Tables[I].second);
  }
  // Empty names fall back to layer "0" and to the standard style entries, so every one of these
  // references resolves.
  R.Layer = TableItemHandle(tiLayers, H.CLAYER.empty() ? std::string("0") : H.CLAYER, dwgCodeLayer);
  R.TextStyle = TableItemHandle(tiStyles, H.TEXTSTYLE.empty() ? std::string(sStandard) : H.TEXTSTYLE, dwgCodeStyle);
  R.DimTextStyle = TableItemHandle(tiStyles, H.DIMTXSTY.empty() ? std::string(sStandard) : H.DIMTXSTY, dwgCodeStyle);
  R.DimStyle = TableItemHandle(tiDimStyles, H.DIMSTYLE.empty() ? std::string(sStandard) : H.DIMSTYLE, dwgCodeDimStyle);
  const TqdDXFLineType* LType = Doc->LineTypeByName(H.CELTYPE);
  // An unknown current line type leaves the handle at 0 instead of making an entry.
  R.LineType = LType != nullptr ? HandleOrFresh(LType) : 0;
  const TqdDXFGroup* MLines = Doc->GetTable(tiMLineStyles);
  R.MLineStyle = MLines != nullptr && MLines->GetCount() > 0 ? HandleOrFresh(MLines->GetEntity(0)) : 0;
  // An arrow kind with no name, or whose block is missing, gives a handle of 0.
  for (std::size_t I = 0; I < 4; ++I) {
    std::string Name;
    GetArrowNameByType(int32_t(H.DimStyle.ArrowKinds[I]), Name);
    const TqdDXFBlock* Block = Name.empty() ? nullptr : Doc->BlockByName(Name);
    R.Arrows[I] = Block != nullptr ? BlockRecordHandleOf(Block) : 0;
  }
  // The records (block header objects) of the layout blocks; the blocks'
  // own handles are those of their BLOCK entities.
  const TqdDXFBlock* Model = LayoutBlockOf(Doc->GetModelLayout());
  // Without a layout block, a fresh handle stands for the record the writer makes.
  R.ModelRecord = Model != nullptr ? BlockRecordHandleOf(Model) : NextHandle();
  const TqdDXFBlock* PaperBlock = LayoutBlockOf(GetPaperLayout());
  R.PaperRecord = PaperBlock != nullptr ? BlockRecordHandleOf(PaperBlock) : NextHandle();
  R.ByLayer = TableItemHandle(tiLTypes, std::string(sByLayer), dwgCodeLType);
  R.ByBlock = TableItemHandle(tiLTypes, std::string(sByBlock), dwgCodeLType);
  R.Continuous = TableItemHandle(tiLTypes, std::string(sContinuous), dwgCodeLType);
}

// The handle seed is kept only while it fits in 31 bits; larger seeds are written as 0xFFFFFFFF.
void TqdCADtoDWG::WriteAuxHeader(double Created, double Updated, uint64_t HandSeed) {
  TdwgAuxHeader A;
  A.VersionCode = DWGVersionBytes[WriteVersion];
  A.Maintenance = MaintenanceVersion;
  A.Created = DayAndMs(Created);
  A.Updated = DayAndMs(Updated);
  A.HandSeed = HandSeed <= 0x7FFFFFFE ? uint32_t(HandSeed) : 0xFFFFFFFF;
  TqdDWGBits Bits(WriteVersion);
  TdwgFieldEncoder F(Bits, CodePage);
  DWGAuxHeaderFields(F, A);
  WriteSection(dsAuxHeader, Bits, nullptr, nullptr, true);
}

// Draws the image into an 8-bit bitmap and stores it as a preview. The preview has two entries: 80
// zero bytes of header data and the BMP without its 14-byte file header. Offset is the file
// address of the section, because the entries hold absolute addresses. For example, with Offset
// 200, the header data starts at 239 and the BMP starts at 319.
void TqdCADtoDWG::WritePreview(int64_t Offset) {
  TBitmap Bmp(PreviewWidth, PreviewHeight, pf8bit);
  if (TqdCADImage* Img = GetImage()) {
    // The points drawing generates for curves are not left in the document
    // (a save does not grow the drawing); the setting comes back after.
    struct TKeepGuard {
      TqdCADImage* Image;
      bool Keep;
      ~TKeepGuard() { Image->SetKeepCurvePoints(Keep); }
    } Guard{Img, Img->GetKeepCurvePoints()};
    // The guard restores the setting even if Draw throws.
    Img->SetKeepCurvePoints(false);
    Img->Draw(Bmp.GetCanvas(), TRect{0, 0, PreviewWidth, PreviewHeight});
  }
  TMemoryStream Mem;
  Bmp.SaveToStream(Mem);
  constexpr int64_t FileHeaderSize = 14;
  const int64_t Size = Mem.GetSize() - FileHeaderSize;
  if (Size <= 0) throw EDWGExportError("The preview could not be made");
  TqdDWGBits Bits(WriteVersion);
  Bits.WriteBytes(DWGPreviewBeginSentinel.data(), DWGPreviewBeginSentinel.size());
  Bits.WriteRL(0);  // overall size
  Bits.WriteRC(2);  // two entries
  Bits.WriteRC(1);  // the header data
  const uint64_t HeaderAt = Bits.BitPosition();
  Bits.WriteRL(0);
  Bits.WriteRL(80);
  Bits.WriteRC(2);  // the BMP entry
  const uint64_t BmpAt = Bits.BitPosition();
  Bits.WriteRL(0);
  Bits.WriteRL(uint32_t(Size));
  // At this point ByteSize equals the start of the header data, so this patch must come right
  // before the 80 bytes are written.
  Bits.PatchRL(HeaderAt, uint32_t(Offset + int64_t(Bits.ByteSize())));
  Bits.WriteRCRepeat(0, 80);
  Bits.PatchRL(BmpAt, uint32_t(Offset + int64_t(Bits.ByteSize())));
  Bits.WriteBytes(static_cast<const uint8_t*>(Mem.Memory()) + FileHeaderSize, std::size_t(Size));
  // The overall size sits at byte 16, after the begin sentinel. It counts everything except those
  // 16 bytes and its own 4.
  Bits.PatchRL(16 * 8, uint32_t(Bits.ByteSize() - 20));
  WriteSection(dsPreview, Bits, nullptr, &DWGPreviewEndSentinel, true);
}

// Count, the objects' address and the date go into the free-space record, with the application
// name copied into its id field.
void TqdCADtoDWG::WriteFreeSpace(uint32_t Count, int64_t Offset, double Date) {
  TdwgFreeSpace S;
  S.Count = Count;
  S.Date = DayAndMs(Date);
  S.ObjectsOffset = uint32_t(Offset);
  std::memcpy(S.AppId.data(), sOwnApplication, std::strlen(sOwnApplication));
  TqdDWGBits Bits(WriteVersion);
  TdwgFieldEncoder F(Bits, CodePage);
  DWGFreeSpaceFields(F, S);
  WriteSection(dsFreeSpace, Bits, nullptr, nullptr, true);
}

// The measurement value follows an RS 0.
void TqdCADtoDWG::WriteTemplate(int16_t Measurement) {
  TqdDWGBits Bits(WriteVersion);
  Bits.WriteRS(0);
  Bits.WriteRS(Measurement);
  WriteSection(dsTemplate, Bits, nullptr, nullptr, true);
}

// Offset is the file address of this section. Handles[0] is the seed, 1 to 10 are the table
// controls in ResolveHeaderHandles' order, and 11 to 13 are the three dictionaries.
void TqdCADtoDWG::WriteSecondHeader(int64_t Offset, uint64_t HandSeed) {
  TdwgSecondHeader S;
  S.Offset = uint32_t(Offset);
  std::string ID;
  GetDWGVersionID(WriteVersion, ID);
  std::memcpy(S.ID.data(), ID.data(), std::min<std::size_t>(6, ID.size()));
  S.Maintenance = MaintenanceVersion;
  S.CodePageIndex = int16_t(CodePageIndex);
  S.Locators = Locators;
  S.Handles[0] = HandSeed;
  for (std::size_t I = 0; I < 10; ++I) S.Handles[I + 1] = HeaderHandles.Controls[I];
  S.Handles[11] = HandleOf(nullptr, false, NamedObjectDictNames[0], dwgCodeDictionary);
  S.Handles[12] = HandleOf(nullptr, false, "ACAD_MLINESTYLE", dwgCodeDictionary);
  S.Handles[13] = HandleOf(nullptr, false, "ACAD_GROUP", dwgCodeDictionary);
  TqdDWGBits Bits(WriteVersion);
  TdwgFieldEncoder F(Bits, CodePage);
  DWGSecondHeaderFields(F, S);
  // The size counts the section up to the end sentinel, as read.
  Bits.PatchRL(0, uint32_t(Bits.ByteSize() + 14));
  Bits.WriteCRC(dwgSectionCRCSeed);
  Bits.WriteRCRepeat(0, 8);
  WriteSection(dsSecondHeader, Bits, &DWGSecondHeaderBeginSentinel, &DWGSecondHeaderEndSentinel, true);
}

// Rebuilds the 97-byte file header from scratch. It holds the version id in bytes 0 to 5, fixed
// bytes up to 12, and the preview address at 13. That address equals 97 plus the aux header size,
// which matches PreviewAt in WriteFormat. The code page follows at 19, a locator count of 6 at 21,
// and 9-byte locator records from 25. Six records end at byte 78, the CRC takes bytes 79 to 80,
// and the 16-byte sentinel fills 81 to 96.
void TqdCADtoDWG::PatchFileHeader(uint64_t HandSeed) {
  (void)HandSeed;
  std::vector<uint8_t>& F = Sections[dsFileHeader];
  F.assign(97, 0);
  std::string ID;
  GetDWGVersionID(WriteVersion, ID);
  std::memcpy(F.data(), ID.data(), std::min<std::size_t>(6, ID.size()));
  const uint8_t Fixed[7] = {0, 0, 0, 0, 0, 6, 1};
  std::memcpy(F.data() + 6, Fixed, 7);
  const auto PutLE = [&F](std::size_t At, uint32_t V, int N) {
    for (int I = 0; I < N; ++I) F[At + std::size_t(I)] = uint8_t(V >> (8 * I));
  };
  PutLE(13, uint32_t(97 + Sections[dsAuxHeader].size()), 4);
  PutLE(17, 0x061D, 2);
  PutLE(19, uint32_t(CodePageIndex), 2);
  PutLE(21, 6, 4);
  for (std::size_t I = 0; I < Locators.size(); ++I) {
    const std::size_t At = 25 + 9 * I;
    F[At] = Locators[I].Number;
    PutLE(At + 1, Locators[I].Address, 4);
    PutLE(At + 5, Locators[I].Size, 4);
  }
  // The CRC covers bytes 0 to 78, starts from 0 and is then mixed with an entry of the header
  // table.
  const uint16_t CRC = uint16_t(UpdateCRC16(F.data(), 0, 79) ^ DWGHeaderCRCXorTable[3]);
  PutLE(79, CRC, 2);
  std::memcpy(F.data() + 81, DWGFileHeaderEndSentinel.data(), 16);
}

// ---------------------------------------------------------------- the file

void TqdCADtoDWG::WriteFormat(TStream& Stream) {
  // Builds every section in memory, computes the address of each one from the sizes of those
  // before it, and only then writes them to the stream in file order. Any throw before the final
  // loop leaves the stream untouched.
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr) throw EDWGExportError("The image has no drawing");
  ResetSave();
  DoProgress(TProgressStage::Starting, 0);
  CreateAuxObjects();
  // Created lies 2 ms before Updated, in the same second.
  double T = Clock ? Clock() : SystemClock();
  {
    int32_t Day = 0, Ms = 0;
    SplitDateTime(Day, Ms, T);
    // Makes sure the fraction of the second is at least 2 ms, so that Created lands in the same
    // second. For example, a value of 1 ms is raised to 2 ms, and Created falls at 0 ms.
    if (Ms % 1000 < 2) T += double(2 - Ms % 1000) / 86400000.0;
  }
  const double Updated = T, Created = T - 2.0 / 86400000.0;

  // Classes come first, because ClassNumber answers only after this. The 512 zero bytes after them
  // are kept out of the class locator's size.
  WriteClasses(512);
  DoProgress(TProgressStage::Running, 10);
  // Every name the header refers to resolves now, so that the objects
  // written next include the save-local entries.
  ResolveHeaderHandles();
  WriteObjects();
  // Taken after the objects have been written, the seed is larger than every handle given out.
  const uint64_t HandSeed = NextHandle();
  DoProgress(TProgressStage::Running, 70);
  // A 97-byte placeholder, rebuilt by PatchFileHeader once the locators are known.
  Sections[dsFileHeader].assign(97, 0);
  DoProgress(TProgressStage::Running, 80);
  WriteAuxHeader(Created, Updated, HandSeed);
  const int64_t PreviewAt = 97 + int64_t(Sections[dsAuxHeader].size());
  WritePreview(PreviewAt);
  WriteHeaderVariables(Created, Updated, HandSeed);
  const int64_t HeaderAt = PreviewAt + int64_t(Sections[dsPreview].size());
  const int64_t ClassesAt = HeaderAt + int64_t(Sections[dsHeader].size());
  // Addresses follow the write order below, so each one is the previous address plus the size of
  // the section in between.
  ObjectsBase = ClassesAt + int64_t(Sections[dsClasses].size());
  // The object section stays in ObjectData and goes to the stream from
  // there: no second copy of the largest section.
  Sections[dsObjects].clear();
  WriteObjectMap();
  const int64_t MapAt = ObjectsBase + int64_t(ObjectData.ByteSize());
  const int64_t FreeAt = MapAt + int64_t(Sections[dsObjectMap].size());
  WriteFreeSpace(uint32_t(ObjectMap.size() + 4), ObjectsBase, Updated);
  WriteTemplate(int16_t(Doc->GetHeadVars()->MEASUREMENT != 0 ? 1 : 0));
  DoProgress(TProgressStage::Running, 90);
  const int64_t SecondAt = FreeAt + int64_t(Sections[dsFreeSpace].size());
  if (SecondAt > int64_t(INT32_MAX)) throw EDWGExportError("The drawing is too large for the file format");
  const auto Loc = [](uint8_t N, int64_t At, std::size_t Size) {
    return TdwgSecondHeaderLocator{N, uint32_t(At), uint32_t(Size)};
  };
  Locators[0] = Loc(0, HeaderAt, Sections[dsHeader].size());
  // The size counts the class data without the 512-byte gap.
  Locators[1] = Loc(1, ClassesAt, Sections[dsClasses].size() - 512);
  Locators[2] = Loc(2, MapAt, Sections[dsObjectMap].size());
  Locators[3] = Loc(3, FreeAt, Sections[dsFreeSpace].size());
  // The template's address is not known yet, because it follows the second header. The second
  // header is written with address 0 here, and the file header gets the real address.
  Locators[4] = Loc(4, 0, Sections[dsTemplate].size());
  Locators[5] = Loc(5, 97, Sections[dsAuxHeader].size());
  WriteSecondHeader(SecondAt, HandSeed);
  // The template's real address, known now that the second header's size is fixed, is what
  // PatchFileHeader writes into the file header.
  Locators[4] = Loc(4, SecondAt + int64_t(Sections[dsSecondHeader].size()), Sections[dsTemplate].size());
  PatchFileHeader(HandSeed);
  DoProgress(TProgressStage::Running, 95);
  for (const int32_t I : {dsFileHeader, dsAuxHeader, dsPreview, dsHeader, dsClasses, dsObjects, dsObjectMap,
                          dsFreeSpace, dsSecondHeader, dsTemplate}) {
    // The object section is streamed straight from ObjectData; its entry in Sections stays empty.
    if (I == dsObjects) {
      ObjectData.SaveToStream(Stream);
      continue;
    }
    const std::vector<uint8_t>& S = Sections[std::size_t(I)];
    if (!S.empty()) Stream.WriteBuffer(S.data(), int64_t(S.size()));
  }
  DoProgress(TProgressStage::Ending, 100);
}


}  // namespace qd
