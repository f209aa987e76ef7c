#pragma once
// TqdCADtoDWG: the writer of R2000 drawings ("AC1015", the flat R13 to R2000
// layout that TdwgReader reads).
//
// A save builds ten sections in memory and copies them to the stream only
// when all are complete:
//
//   file header (97 bytes: identifier, preview address, code page, six
//   locators, CRC, end sentinel), AuxHeader, preview (a 180 x 85 BMP of the
//   image), header variables, classes (and 512 zero bytes), objects, object
//   map, free space, second file header, template (MEASUREMENT).
//
// Header variables, classes, the object map and the common object framing
// are written by running the reader's declarations (DWG_headervars.h,
// DWG_fields.h) with the writing visitor; the sections no reader reads
// (AuxHeader, free space, second header) have one declaration each here
// (DWGAuxHeaderFields and friends) that the tests read back.
//
// Whatever Version the exporter is given, the file is R2000: identifier
// "AC1015" and R2000 records (the other releases' branches of the
// declarations serve reading only).
//
// A save changes nothing in the document: an object without a handle gets
// one save-local handle (FreshHandleOf) used for its record and every
// reference to it; a name the header refers to that its table lacks
// (layer, text style, dimension style) resolves to a save-local entry
// recorded in CreatedElements, which the table writer writes; the handle
// counter is put back after the save, failed or not.
//
// Objects are framed through one reused buffer (BeginObject, EndObjectData,
// FinishObject): the size prefix is written in front when the object is
// appended to the object section, so nothing is moved; the map is a flat
// array sorted once when it is written.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dwg/DWG_bitwriter.h"
#include "export/CADDirectExport.h"

namespace qd {

class TqdCADExtendedData;

// An object the writer makes or refers to by code: control objects,
// dictionaries, layouts, save-local table entries and application ids.
struct TqdDWGCreatedElement {
  uint64_t Handle = 0;
  uint64_t Owner = 0;  // the owning object; 0 when none
  int32_t Value = -1;
  uint16_t Code = 0;  // DWG object type or class number
  std::string Name;
};

// The created elements, unique by handle, found by hash.
class TqdDWGCreatedElements {
public:
  // Index of the record of R.Handle (an existing one is kept).
  int32_t Add(const TqdDWGCreatedElement& R);
  int32_t FindByHandle(uint64_t Handle) const noexcept;
  // The first record of Code (and Name, any letter case, when not empty);
  // -1 when none.
  int32_t FindByCode(uint16_t Code, std::string_view Name = {}) const noexcept;
  int32_t CountByCode(uint16_t Code) const noexcept;
  int32_t GetCount() const noexcept { return int32_t(Items.size()); }
  const TqdDWGCreatedElement& operator[](int32_t I) const { return Items[std::size_t(I)]; }
  void Clear() noexcept {
    Items.clear();
    ByHandle.clear();
  }

private:
  std::vector<TqdDWGCreatedElement> Items;
  std::unordered_map<uint64_t, int32_t> ByHandle;
};

// One object written: handle, offset in the object section, size in bytes
// (prefix and CRC included), type code.
struct TqdDWGMapEntry {
  uint64_t Handle;
  int64_t Offset;
  uint32_t Size;
  uint16_t Code;
};

// DWG object type codes the writer refers to.
inline constexpr uint16_t dwgCodeDictionary = 42;
inline constexpr uint16_t dwgCodeBlockControl = 48;
inline constexpr uint16_t dwgCodeLayerControl = 50;
inline constexpr uint16_t dwgCodeLayer = 51;
inline constexpr uint16_t dwgCodeStyleControl = 52;
inline constexpr uint16_t dwgCodeStyle = 53;
inline constexpr uint16_t dwgCodeLTypeControl = 56;
inline constexpr uint16_t dwgCodeLType = 57;
inline constexpr uint16_t dwgCodeViewControl = 60;
inline constexpr uint16_t dwgCodeUcsControl = 62;
inline constexpr uint16_t dwgCodeVPortControl = 64;
inline constexpr uint16_t dwgCodeAppIdControl = 66;
inline constexpr uint16_t dwgCodeAppId = 67;
inline constexpr uint16_t dwgCodeDimStyleControl = 68;
inline constexpr uint16_t dwgCodeDimStyle = 69;
inline constexpr uint16_t dwgCodeVPEntHdrControl = 70;
inline constexpr uint16_t dwgCodeVPEntHdr = 71;
inline constexpr uint16_t dwgCodeLayout = 82;

// Section indexes of the writer's buffers.
enum TqdDWGSectionIndex : int32_t {
  dsHeader = 0,
  dsClasses = 1,
  dsObjectMap = 2,
  dsFreeSpace = 3,
  dsTemplate = 4,
  dsAuxHeader = 5,
  dsFileHeader = 6,
  dsPreview = 7,
  dsObjects = 8,
  dsSecondHeader = 9,
  dsCount = 10,
};

// ---------------------------------------------------------------- the sections no reader reads

struct TdwgAuxHeader {
  uint16_t VersionCode = 0x17;
  uint16_t Maintenance = 6;
  std::array<int32_t, 2> Created{0, 0};  // Julian day, milliseconds
  std::array<int32_t, 2> Updated{0, 0};
  uint32_t HandSeed = 0;  // 0xFFFFFFFF when the seed needs more than 31 bits
};

// The AuxHeader as the writer lays it out (every field byte-aligned).
template <class F>
void DWGAuxHeaderFields(F& f, TdwgAuxHeader& A) {
  uint8_t Lead[3] = {0xFF, 0x77, 0x01};
  for (uint8_t& B : Lead) f.RC(B);
  f.RS(A.VersionCode);
  f.RS(A.Maintenance);
  uint32_t One = 1, MinusOne = 0xFFFFFFFF, Zero = 0;
  uint16_t ZeroS = 0, OneS = 1, Five = 5, Build = 0x0893;
  f.RL(One);
  f.RL(MinusOne);
  f.RS(OneS);
  f.RS(ZeroS);
  f.RL(Zero);
  for (int I = 0; I < 2; ++I) {
    f.RS(A.VersionCode);
    f.RS(A.Maintenance);
  }
  for (int I = 0; I < 2; ++I) {
    f.RS(Five);
    f.RS(Build);
  }
  const auto Block = [&] {
    f.RS(ZeroS);
    f.RS(OneS);
    for (int I = 0; I < 3; ++I) f.RL(Zero);
  };
  Block();
  f.RL(Zero);
  f.RL(Zero);
  for (int32_t& V : A.Created) f.RL(V);
  for (int32_t& V : A.Updated) f.RL(V);
  f.RL(A.HandSeed);
  f.RL(Zero);
  Block();
  f.RL(One);
  for (int I = 0; I < 4; ++I) f.RL(Zero);
}

struct TdwgFreeSpace {
  uint32_t Count = 0;  // objects + 4
  std::array<int32_t, 2> Date{0, 0};
  uint32_t ObjectsOffset = 0;
  std::array<uint8_t, 32> AppId{};  // the application's name, zero-padded
};

template <class F>
void DWGFreeSpaceFields(F& f, TdwgFreeSpace& S) {
  uint32_t Zero = 0;
  uint8_t Four = 4;
  f.RL(Zero);
  f.RL(S.Count);
  for (int32_t& V : S.Date) f.RL(V);
  f.RL(S.ObjectsOffset);
  f.RC(Four);
  for (uint8_t& B : S.AppId) f.RC(B);
}

struct TdwgSecondHeaderLocator {
  uint8_t Number = 0;
  uint32_t Address = 0;
  uint32_t Size = 0;
};

struct TdwgSecondHeader {
  uint32_t Size = 0;
  uint32_t Offset = 0;  // its own file offset
  std::array<uint8_t, 6> ID{};
  uint8_t Maintenance = 6;
  int16_t CodePageIndex = 0;
  std::array<TdwgSecondHeaderLocator, 6> Locators{};
  // HANDSEED, the nine table controls, the viewport entity header control,
  // the named-object, ACAD_MLINESTYLE and ACAD_GROUP dictionaries.
  std::array<uint64_t, 14> Handles{};
};

// The second file header between its sentinels, up to its CRC.  The
// handle records are RC byte count, RC index, the bytes most significant
// first; the reader (F::Reading) checks count and index.
template <class F>
void DWGSecondHeaderFields(F& f, TdwgSecondHeader& S) {
  f.RL(S.Size);
  f.BL(S.Offset);
  for (uint8_t& B : S.ID) f.RC(B);
  uint8_t Zero = 0, One = 1;
  for (int I = 0; I < 5; ++I) f.RC(Zero);
  f.RC(S.Maintenance);
  f.RC(One);
  int16_t Unknown = 0x0617, Six = 6, Fourteen = 14;
  f.BS(Unknown);
  f.RS(S.CodePageIndex);
  f.BS(Six);
  for (TdwgSecondHeaderLocator& L : S.Locators) {
    f.RC(L.Number);
    f.BL(L.Address);
    f.BL(L.Size);
  }
  f.BS(Fourteen);
  for (std::size_t I = 0; I < S.Handles.size(); ++I) f.SplitHandle(uint8_t(I), S.Handles[I]);
}

// ---------------------------------------------------------------- the writer

class TqdCADtoDWG : public TqdCADDirectExport {
  QD_CLASS(TqdCADtoDWG)
public:
  // The local date and time as days since 1899-12-30.
  using TClock = std::function<double()>;

  explicit TqdCADtoDWG(TqdCADImage* AImage);
  ~TqdCADtoDWG() override;

  const TqdExceptionClass& GetExceptionClass() const override;
  void ResetImages() override;
  int32_t ConvertLineWeight(bool AsIndex, double Weight) override;
  void WriteFormat(TStream& Stream) override;

  // The clock of the time stamps (the system's by default): two saves with
  // one clock give the same bytes.
  TClock Clock;
  uint8_t MaintenanceVersion = 6;
  // The release written: always R2000.
  static constexpr TqdDWGVersion WriteVersion = acR2000;
  // The object section's file offset during a save.
  int64_t ObjectsOffset() const noexcept { return ObjectsBase; }

  // ---- sections
  // Stream Index := (Clear) Begin, the bytes of Bits, End.  An index out
  // of range raises EDWGExportError "The section number is invalid".
  void WriteSection(int32_t Index, const TqdDWGBits& Bits, const TqdDWGSentinel* Begin, const TqdDWGSentinel* End,
                    bool Clear);
  const std::vector<uint8_t>& Section(int32_t Index) const { return Sections[std::size_t(Index)]; }
  void WriteClasses(int32_t Gap);
  void WriteHeaderVariables(double Created, double Updated, uint64_t HandSeed);
  void WriteObjectMap();
  void WriteAuxHeader(double Created, double Updated, uint64_t HandSeed);
  void WritePreview(int64_t Offset);
  void WriteFreeSpace(uint32_t Count, int64_t Offset, double Date);
  void WriteTemplate(int16_t Measurement);
  void WriteSecondHeader(int64_t Offset, uint64_t HandSeed);

  // ---- handles
  // The objects the writer makes itself: the four control objects without
  // a document table, the named-object dictionaries, "Layout1" without a
  // paper layout.
  void CreateAuxObjects();
  // The handle written for Entity (its own or a save-local one); without
  // Entity the created element of Code (and Name), made with a save-local
  // handle when Allocate and absent.
  uint64_t HandleOf(const TqdDXFEntity* Entity, bool Allocate, std::string_view Name, uint16_t Code);
  // The handle of the table item Name of table TableIndex; when the table
  // lacks it, a save-local entry of Code recorded in CreatedElements.
  uint64_t TableItemHandle(uint8_t TableIndex, const std::string& Name, uint16_t Code);
  // The handle of a registered application: the document's APPID record,
  // else a save-local one recorded in CreatedElements.
  uint64_t AppHandle(const std::string& Name);
  TqdDWGCreatedElements& GetCreatedElements() noexcept { return CreatedElements; }
  const std::vector<TqdDWGMapEntry>& GetObjectMap() const noexcept { return ObjectMap; }
  // The object section as framed so far.
  const TqdDWGBits& GetObjectData() const noexcept { return ObjectData; }
  int32_t ClassNumber(std::string_view DXFName) const noexcept;

  // ---- objects
  // Starts object Handle of TypeCode in the reused object buffer: BS type,
  // the data size's place, H (code 0) the handle.
  TqdDWGBits& BeginObject(uint16_t TypeCode, uint64_t Handle);
  // Fixes the data size (the handles follow).
  void EndObjectData();
  // Appends the object: MS size, the bytes, the CRC; records it in the
  // map.  Handle 0 raises "Handle is invalid".
  void FinishObject(uint64_t Handle);
  // The extended data of Data into Bits: one block per application under
  // its APPID handle, then BS 0.
  void WriteEED(TqdDWGBits& Bits, const TqdCADExtendedData* Data);

protected:
  // The tables, dictionaries and entities into the object section.
  virtual void WriteObjects();
  // The handles the header and second header refer to, fixed before the
  // objects are written (save-local entries for names the tables lack).
  void ResolveHeaderHandles();
  void ResetSave();
  void PatchFileHeader(uint64_t HandSeed);

  std::array<std::vector<uint8_t>, dsCount> Sections;
  std::vector<std::pair<std::string, int32_t>> ClassNumbers;
  TqdDWGCreatedElements CreatedElements;
  std::vector<TqdDWGMapEntry> ObjectMap;
  std::unordered_map<std::string, uint64_t> AppHandles;
  TqdDWGBits Object;      // the object being framed (reused)
  TqdDWGBits Scratch;     // EED blocks (reused)
  TqdDWGBits ObjectData;  // the object section
  uint64_t ObjectDataBits = 0;
  int64_t ObjectsBase = 0;
  int32_t CodePageIndex = 0;
  int32_t CodePage = 0;
  std::array<TdwgSecondHeaderLocator, 6> Locators{};
  struct THeaderHandles {
    // BLOCK, LAYER, STYLE, LTYPE, VIEW, UCS, VPORT, APPID, DIMSTYLE and
    // viewport entity header controls.
    std::array<uint64_t, 10> Controls{};
    uint64_t Layer = 0, TextStyle = 0, DimTextStyle = 0, DimStyle = 0, LineType = 0, MLineStyle = 0;
    std::array<uint64_t, 4> Arrows{};  // DIMBLK, DIMBLK1, DIMBLK2, DIMLDRBLK
    uint64_t ModelRecord = 0, PaperRecord = 0, ByLayer = 0, ByBlock = 0, Continuous = 0;
  } HeaderHandles;
};

}  // namespace qd
