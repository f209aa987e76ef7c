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
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dwg/DWG_bitwriter.h"
#include "dwg/DWG_fields.h"
#include "export/CADDirectExport.h"

namespace qd {

class TqdCADExtendedData;
class TqdDXFBlock;
class TqdDXFImageDef;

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

// ---------------------------------------------------------------- the writing visitor of objects

class TqdCADtoDWG;

// The writing visitor over an object being framed in the writer's object
// buffer: the codes of TdwgFieldEncoder plus the common steps the record
// declarations call.  CommonData writes the reactor count; HandlesBegin
// fixes the data size; the first handle after it is the owner (code 4);
// ReactorHandles writes the reactors (code 4) and the empty extended
// dictionary (code 3, 0); HandlesUntilCode(Code) writes whatever of owner,
// reactors and dictionary is not written yet, then an empty handle of Code
// (3 ends with the dictionary); OwnedRange writes First and Last (code 4)
// unless the flags mark an external reference.
class TdwgObjectEncoder : public TdwgFieldEncoder {
public:
  TdwgObjectEncoder(TqdCADtoDWG& AWriter, TqdDWGBits& AData, int32_t ACodePage, uint64_t AOwner) noexcept
      : TdwgFieldEncoder(AData, ACodePage), Writer(AWriter), Owner(AOwner) {}

  void CommonData() { Cursor().WriteBL(ReactorCount); }
  void HandlesBegin();
  void H(const uint64_t& V) {
    if (Phase == 0) {
      Phase = 1;
      Cursor().WriteHandleRef(4, V);
      return;
    }
    Cursor().WriteHandleRef(HandleCode, V);
  }
  void H(const uint64_t& V, const uint8_t& Code) {
    if (Phase == 0) Phase = 1;
    TdwgFieldEncoder::H(V, Code);
  }
  void ReactorHandles() {
    if (Phase == 0) Phase = 1;
    for (uint32_t I = 0; I < ReactorCount; ++I) Cursor().WriteHandleRef(4, Reactor);
    Cursor().WriteHandleRef(3, 0);
    Phase = 2;
  }
  void HandlesUntilCode(uint8_t Code) {
    if (Phase == 0) H(Owner);
    if (Phase == 1) ReactorHandles();
    if (Code != 3) Cursor().WriteHandleRef(Code, 0);
  }
  void OwnedRange(int32_t Flags) {
    if ((Flags & 12) != 0) return;
    Cursor().WriteHandleRef(4, First);
    Cursor().WriteHandleRef(4, Last);
  }
  void SkipBytes(uint64_t N) { Cursor().WriteRCRepeat(0, std::size_t(N)); }

  // One reactor (the owning dictionary of a layout, scale or variable).
  void SetReactor(uint64_t Handle) noexcept {
    Reactor = Handle;
    ReactorCount = Handle != 0 ? 1 : 0;
  }
  uint64_t First = 0, Last = 0;
  // The code of the handles after owner and reactors (2 for a dictionary's
  // entries).
  uint8_t HandleCode = 5;

private:
  TqdCADtoDWG& Writer;
  uint64_t Owner = 0;
  uint64_t Reactor = 0;
  uint32_t ReactorCount = 0;
  int32_t Phase = -1;  // -1 data, 0 handles begun, 1 owner written, 2 reactors written
};

// The dimension variables of a document's variable set D (TqdDimStyle)
// into R, a header-variable or dimension-style record with the same names;
// DIMTXT and DIMLFAC of 0 become 2.5 and 1.  Handles and line weights are
// left to the caller.
template <class TVars, class TRecord>
void DWGDimVarsFrom(const TVars& D, TRecord& R) {
  R.DIMPOST = D.DIMPOST;
  R.DIMAPOST = D.DIMAPOST;
  R.DIMSCALE = D.DIMSCALE;
  R.DIMASZ = D.DIMASZ;
  R.DIMEXO = D.DIMEXO;
  R.DIMEXE = D.DIMEXE;
  R.DIMTIH = D.DIMTIH != 0;
  R.DIMTOH = D.DIMTOH != 0;
  R.DIMSE1 = D.DIMSE1 != 0;
  R.DIMSE2 = D.DIMSE2 != 0;
  R.DIMTAD = int16_t(D.DIMTAD);
  R.DIMTXT = D.DIMTXT == 0.0 ? 2.5 : D.DIMTXT;
  R.DIMCEN = D.DIMCEN;
  R.DIMALTF = D.DIMALTF;
  R.DIMLFAC = D.DIMLFAC == 0.0 ? 1.0 : D.DIMLFAC;
  R.DIMGAP = D.DIMGAP;
  R.DIMALT = D.DIMALT != 0;
  R.DIMSAH = D.DIMSAH != 0;
  R.DIMTIX = D.DIMTIX != 0;
  R.DIMCLRD = D.DIMCLRD;
  R.DIMCLRE = D.DIMCLRE;
  R.DIMCLRT = D.DIMCLRT;
  R.DIMDEC = int16_t(D.DIMDEC);
  R.DIMSD1 = D.DIMSD1 != 0;
  R.DIMSD2 = D.DIMSD2 != 0;
}

// A line of the scale list: name, caption, paper and drawing units.
struct TqdDWGScale {
  std::string Name;
  std::string Caption;
  double PaperUnits = 1.0;
  double DrawingUnits = 1.0;
  bool IsUnitScale = false;
};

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
  // Called with each entity record's handle and the next link about to be
  // written, which it may change: tests write files whose entity chains
  // are damaged in a chosen place.  Unset by default.
  std::function<void(uint64_t Handle, uint64_t& Next)> OnEntityNextLink;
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
  // A section's bytes; the object section's are GetObjectData's (written
  // to the stream from there, not copied here).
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

  // ---- tables and dictionaries (DWG_writer_objects.cpp)
  // The handle of Block's block record (the block header object); the
  // block's own handle is that of its BLOCK entity.
  uint64_t BlockRecordHandleOf(const TqdDXFBlock* Block);
  // The save's scale list (33 lines) and dictionary variables.
  const std::vector<TqdDWGScale>& GetScaleList() const noexcept { return ScaleList; }
  const std::vector<std::pair<std::string, std::string>>& GetDictionaryVariables() const noexcept {
    return DictionaryVariables;
  }
  void InitDefaults() override;

  // ---- entities (DWG_writer_entities*.cpp)
  // Writes the entities of one block's list (model space, paper space or a block) in order, owned by OwnerHandle, with their prev/next links; returns the handles of the first and last written entity (0, 0 when none).
  void WriteBlockEntities(const std::vector<TqdDXFEntity*>& Entities, uint64_t OwnerHandle, uint64_t& First,
                          uint64_t& Last);
  // One document entity as its record (or records) with Context; Temporary
  // for an entity the writer made itself.
  void WriteEntity(TqdDXFEntity* Entity, const TqdDWGEntityContext& Context, bool Temporary = false);

protected:
  // The tables, dictionaries and entities into the object section.
  virtual void WriteObjects();
  // The handles the header and second header refer to, fixed before the
  // objects are written (save-local entries for names the tables lack).
  void ResolveHeaderHandles();
  void ResetSave();
  void PatchFileHeader(uint64_t HandSeed);

  // ---- the object writers (DWG_writer_objects.cpp)
  // Starts the non-entity object Handle of TypeCode with the extended data
  // of Source (none for nullptr) and returns its visitor (owner Owner).
  TdwgObjectEncoder BeginRecord(uint16_t TypeCode, uint64_t Handle, uint64_t Owner, const TqdDXFEntity* Source);
  // Table entry R of TypeCode under Handle (owner Owner, the extended data
  // of Source) through its declaration Fields(visitor, R), added to Entries.
  template <class TRecord, class FFields>
  void WriteEntry(uint16_t TypeCode, uint64_t Handle, uint64_t Owner, const TqdDXFEntity* Source, TRecord& R,
                  FFields&& Fields, std::vector<uint64_t>& Entries);
  uint64_t WriteAppId(const std::string& Name, uint64_t Handle);
  // A table's control object: BS count, then (4, 0), (3, 0), (2, entry)
  // each, and (3, h) for each of Special.
  void WriteControl(uint16_t TypeCode, uint64_t Handle, const std::vector<uint64_t>& Entries,
                    std::initializer_list<uint64_t> Special = {});
  void WriteBlockRecords();
  void WriteBlockRecord(const TqdDXFBlock* Block, const std::string& Name, uint64_t RecordHandle,
                        uint64_t LayoutHandle, uint8_t EntityMode);
  void WriteBlockEnd(uint16_t TypeCode, uint64_t Handle, uint64_t RecordHandle, uint8_t EntityMode,
                     const std::string* Name, const TqdDXFEntity* Source);
  void WriteStyles();
  void WriteLineTypes();
  void WriteLayers();
  void WriteViewportTable();
  void WriteDimStyles();
  void WriteDictionaries();
  void WriteDictionary(uint64_t Handle, uint64_t Owner, const std::vector<std::pair<std::string, uint64_t>>& Entries);
  void WriteLayouts(uint64_t Dictionary, std::vector<std::pair<std::string, uint64_t>>& Entries);
  // The handle of the layer Entity is on (its own, else CLAYER's, else "0").
  uint64_t LayerHandleOf(const TqdDXFEntity* Entity);
  // The block record of layout Index (not the model or paper layout): its
  // block's, or a save-local one for a layout without a block.
  uint64_t LayoutRecordHandleOf(int32_t Index);
  // The entities of Block owned by record Owner, linked; First and Last the
  // ends (0 and 0 when none is written).
  void WriteOwnedEntities(const TqdDXFBlock& Block, uint64_t Owner, uint64_t& First, uint64_t& Last);
  // The viewport entity headers recorded by CreateAuxObjects.
  void WriteViewportEntityHeaders();
  // The drawing-properties record (summary and custom properties).
  void WriteDrawingProperties(uint64_t Handle, uint64_t Owner);
  // Whether an entity of the drawing lies on Layer.
  bool LayerInUse(const TqdDXFEntity* Layer) const;

  std::vector<TqdDWGScale> ScaleList;
  std::vector<std::pair<std::string, std::string>> DictionaryVariables;
  // Entries of the tables in writing order.
  std::vector<uint64_t> BlockEntries, StyleEntries, LTypeEntries, LayerEntries, DimStyleEntries, AppIdEntries;
  std::unordered_map<const TqdDXFBlock*, uint64_t> RecordHandles;
  std::vector<uint64_t> LayoutHandles;  // by layout index
  std::vector<uint64_t> LayoutRecords;  // records of layouts without a block, by layout index
  uint64_t AcadAppHandle = 0, OwnAppHandle = 0;
  // The entity writer (DWG_writer_entities.cpp) frames records here.
  friend class TdwgEntityWriter;
  // The handle of Def, which an image of the save names: the definition is
  // written with the ACAD_IMAGE_DICT dictionary, also when the IMAGEDEFS
  // table lacks it.
  uint64_t ImageDefHandleOf(const TqdDXFImageDef* Def);
  // The definitions images named, in the order they were met.
  std::vector<const TqdDXFImageDef*> ImageDefsOfImages;
  std::unordered_set<const TqdDXFImageDef*> ImageDefsOfImagesSet;

  std::array<std::vector<uint8_t>, dsCount> Sections;
  std::vector<std::pair<std::string, int32_t>> ClassNumbers;
  TqdDWGCreatedElements CreatedElements;
  std::vector<TqdDWGMapEntry> ObjectMap;
  std::unordered_map<std::string, uint64_t> AppHandles;
  // The applications in the order AppHandle met them.
  std::vector<std::pair<std::string, uint64_t>> AppOrder;
  TqdDWGBits Object;      // the object being framed (reused)
  TqdDWGBits Scratch;     // EED blocks (reused)
  TqdDWGBits ObjectData;  // the object section
  // The framed object's type code and the bit position of its data size,
  // as BeginObject wrote them.
  uint16_t ObjectType = 0;
  uint64_t ObjectSizeAt = 0;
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
