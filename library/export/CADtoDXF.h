#pragma once
// The ASCII DXF writer: the document of a drawing image as a DXF file of
// release AC1004 to AC1027 (Version 0 to 10, TqdDWGVersion codes).
//
// Sections: HEADER, CLASSES (AC1012 on), TABLES, BLOCKS, ENTITIES,
// OBJECTS (AC1012 on), EOF.
//
// Output rules that keep every file readable:
// - From AC1021 on strings are written as UTF-8; older files convert them to
//   the code page that $DWGCODEPAGE names, characters it lacks as "\U+XXXX".
// - Control characters below 32 inside a value are written in caret form
//   ("^J", "^M", "^I"), so no value can break the two-line group structure;
//   MTEXT line breaks become "\P".
// - AC1012 has the R13 structure (handles, subclass markers, block records,
//   DIMSTYLE table); LWPOLYLINE is written as POLYLINE before AC1014.  In
//   older files MTEXT, LEADER, TOLERANCE, MLINE, HATCH, MPOLYGON, WIPEOUT,
//   OLE2FRAME and ACAD_TABLE keep their subclass markers (readers need
//   them to know the record); IMAGE records, which name a definition of
//   the OBJECTS section, are not written before AC1012.
// - Handles are written whole (64 bits); $HANDSEED is one above the highest
//   handle written.  The last buffer is flushed explicitly: a refused write
//   fails the save.
// - A save changes nothing in the document (see TqdCADDirectExport): the
//   OLEFRAME value a picture conversion asks for goes to the file only, a
//   gradient's entity colour of older files is handed to the header writer.
// - Before CLASSES the save walks what it will write (ScanContents): whether
//   a picture-only image will become OLE frames (and so needs the OLEFRAME
//   variable and its class) and which image definitions images name.
// - From AC1012 on every entity record names its owner (330): the block
//   record of its block or space; vertices and the SEQEND of a POLYLINE,
//   attributes and the SEQEND of an INSERT name that POLYLINE or INSERT.
// - An LWPOLYLINE writes widths (40, 41) on every vertex when any vertex
//   has one, else on none.
// - Every object of OBJECTS names its owner (330); layouts, image
//   definitions, multiline and table styles without a handle get one
//   handle per save, the same in their records and in every reference.

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "document/DXFConv_types.h"
#include "export/CADDirectExport.h"

namespace qd {

class TBufferedStream;
class TqdCADExtendedData;
class TqdCADBasePolyline;
class TqdDXFBlock;
class TqdDXFDimensionStyle;
class TqdDXFLayer;
class TqdDXFStyle;
class TqdDXFImageDef;
class TqdDXFSection;
class TqdDXFSpline;
class TqdCADFill;
class Tqd2DBoundaryList;
class TqdCADCurvePolygon;
class TqdAcadTableCell;
class TqdCADWipeout;
class TqdDXFAcadTable;
class TPicture;
struct TqdPlotSettingsData;

class TqdCADtoDXF : public TqdCADDirectExport {
  QD_CLASS(TqdCADtoDXF)
public:
  explicit TqdCADtoDXF(TqdCADImage* AImage);
  ~TqdCADtoDXF() override;

  int32_t ConvertLineWeight(bool AsIndex, double Weight) override;
  // The base's blocks; files before AC1015 hold one paper space and no
  // layouts, so the blocks of the other paper layouts (layout blocks
  // without a layout) are left out of them.
  void EnumBlocks(int32_t Extra, const TqdBlockProc& Proc) override;
  void MapBlockName(const std::string& Name, std::string& Result) override;
  void WriteFormat(TStream& Stream) override;
  void SetOleFrameVariable(int32_t Value) override;

  // ---- group writers
  virtual void WriteCode(int32_t Code);
  virtual void WriteFloat(int32_t Code, double Value);
  virtual void WriteInteger(int32_t Code, int32_t Value);
  virtual void WriteString(int32_t Code, std::string_view S);
  virtual void WriteBuffer(const void* Buf, int64_t Count);
  virtual void WriteText(std::string_view S);
  // A value as it goes to the file: control characters in caret form, then
  // the text conversion of the output version.
  void ConvertString(std::string_view S, std::string& Out) const;

  void Write2DPoint(int32_t Code, const TF2DPoint& P);
  void Write2DPointOf(int32_t Code, const TFPoint& P);
  void WritePoint(int32_t Code, const TFPoint& P);
  void WriteOCSPoint(int32_t Code, const TFPoint& P, const TFPoint& Extrusion);
  void WriteWCSPoint(int32_t Code, const TFPoint& P, const TFPoint& Extrusion);
  void WriteExtrusion(const TFPoint& N);
  void WriteThickness(double T);
  void WriteLineWeightOf(double W);
  void WriteColor(const TqdColorCAD& Color, bool On);
  void WriteHex(int32_t Code, uint64_t Handle);
  void WriteHandle(const TqdDXFEntity* Entity, int32_t Code, uint64_t Owner);
  void WriteSubclass(std::string_view Name);
  void WriteLineTypeRef(const TqdDXFLineType* LineType);
  void WriteSectionStart(std::string_view Name);
  void WriteSectionEnd();
  void WriteTableStart(const TqdDXFEntity* Table, std::string_view Name);
  void WriteTableEnd();
  void WriteTableRecordStart(const TqdDXFEntity* Item, std::string_view TableName, int32_t Flags,
                             int32_t HandleCode, std::string_view Name, std::string_view SubclassName);
  // The handle of Object (a block: its block record's); raises EWriteError
  // "No handle: ..." when there is none.
  uint64_t GetHandleOf(const TqdDXFEntity* Object);
  void GetLayerName(const TqdDXFEntity* Entity, std::string& Name) const;
  static int32_t GetXrefFlags(int32_t Flags, const std::string& Name);

  // ---- entity opening
  // Record name, handle, owner, the AcDbEntity marker, space and layer
  // (LayerName, else the entity's own).
  void WriteEntityStart(const TqdDXFEntity* Entity, std::string_view RecordName, std::string_view LayerName);
  // The opening, the record's subclass marker and the groups every entity
  // shares: visibility, line weight, colour, line-type scale and line type.
  void WriteEntityHeader(const TqdDXFEntity* Entity, std::string_view RecordName, std::string_view SubclassName);
  void WriteEntityHeaderOf(const TqdDXFEntity* Entity);
  bool WriteExtendedData(TqdDXFEntity* Entity);
  // WriteEntityStart; with Shared, files before AC1012 get the shared
  // groups of WriteEntityHeader before the AcDbEntity marker.
  void WriteEntityOpening(const TqdDXFEntity* Entity, std::string_view RecordName, std::string_view LayerName,
                          bool Shared);
  void WriteSharedGroups(const TqdDXFEntity* Entity);

  // ---- sections
  int64_t WriteHeaderSection();
  void WriteClassesSection();
  void WriteTablesSection();
  void WriteBlocksSection();
  void WriteEntitiesSection();
  void WriteEntity(TqdDXFEntity* Entity);
  void WriteObjectsSection();

  // ---- OBJECTS
  // 0 RecordName, 5 Handle, 330 Owner (0 for the root), 100 subclass.
  void WriteObjectStart(std::string_view RecordName, std::string_view SubclassName, uint64_t Handle,
                        uint64_t Owner);
  // 3 Name, 350 Handle; returns Handle.
  uint64_t WriteDictEntry(std::string_view Name, uint64_t Handle);
  // The document's "OLEFRAME" entry of its variable dictionary, or nullptr.
  TqdDXFEntity* GetOleFrameVariable() const;
  void WritePlotSettings(const TqdPlotSettingsData& Settings, uint64_t Handle, bool Embedded, bool IsModel,
                         uint64_t Owner);
  // Layout Index, whose tab order is its index (the model layout 0).
  void WriteLayout(TqdDXFLayout* Layout, int32_t Index, uint64_t Owner);
  void WriteImageDef(TqdDXFImageDef* Def, TPicture* Picture, uint64_t Owner);

  // ---- images (the rules of the direct export base)
  // 0: the image has a definition (its own or the export one), written as
  // IMAGE; 1: picture only, written as OLE frames.
  static int32_t GetImageOrientationOf(const TqdDXFImageEnt* Image);
  // The export definition, else the own one; nullptr for other kinds.
  static TqdDXFImageDef* GetImageDefOf(const TqdDXFEntity* Entity);
  static bool NeedsClosingPoint(const TqdCADWipeout* Wipeout);
  static int32_t GetWipeoutClipCount(const TqdCADWipeout* Wipeout);

  // The highest handle written so far in the current save.
  uint64_t GetMaxHandle() const noexcept { return MaxHandle; }

  // Version tests of the output.
  bool HasHandles() const noexcept { return Version >= acR13; }
  bool HasSubclasses() const noexcept { return Version >= acR13 || ForceSubclasses; }

protected:
  // Tables.
  void WriteBlockRecord(TqdDXFBlock* Block, const std::string& Name);
  uint64_t BlockRecordHandle(TqdDXFBlock* Block, const std::string& Name);
  void WriteStyleTable();
  void WriteLineTypeTable();
  void WriteLineType(const TqdDXFLineType* LineType, const std::string& Name);
  void WriteLayerTable();
  void WriteLayer(const TqdDXFLayer* Layer);
  void WriteVportTable();
  void WriteDimStyleTable();
  void WriteDimStyle(const TqdDXFDimensionStyle* Style);
  void WriteArrowRef(int32_t Code, const TqdDXFBlock* Block);
  // Owner: the handle of the block's record (0: the record of Block).
  void WriteBlock(TqdDXFBlock* Block, const std::string& Name, uint64_t Owner = 0);
  void WriteLayoutEntities(TqdDXFLayout* Layout);

  // Entity records.
  void WritePointEnt(TqdDXFEntity* E);
  void WriteLineEnt(TqdDXFEntity* E);
  void WriteSolidEnt(TqdDXFEntity* E);
  void WriteCircleEnt(TqdDXFEntity* E);
  void WriteEllipseEnt(TqdDXFEntity* E);
  void WritePolylineEnt(TqdDXFEntity* E);
  void WritePointsAsPolyline(TqdCADBasePolyline* E);
  void WriteSplineEnt(TqdDXFEntity* E);
  // A spline without a complete control form: by its fit or drawn points.
  void WriteSplineByPoints(TqdDXFSpline* S, int32_t Flags, bool Fit);
  void WriteLeaderEnt(TqdDXFEntity* E);
  void WriteInsertEnt(TqdDXFEntity* E);
  void WriteDimensionEnt(TqdDXFEntity* E);
  void WriteToleranceEnt(TqdDXFEntity* E);
  void WriteMTextEnt(TqdDXFEntity* E);
  void WriteShapeEnt(TqdDXFEntity* E);
  void WriteTextEnt(TqdDXFEntity* E);
  void Write3dFaceEnt(TqdDXFEntity* E);
  void WriteViewportEnt(TqdDXFEntity* E);
  void WriteViewportXData(const TqdDXFViewport& V);
  void WriteMLineEnt(TqdDXFEntity* E);
  void WriteChildren(TqdDXFEntity* E);
  // Kinds written as the records of their children (solids, proxies).
  static bool IsWrittenAsChildren(int32_t Kind);

  // Records of fills, images, OLE frames, tables and flat kinds.
  void WriteImageEnt(TqdDXFEntity* E);
  void WriteImageRecord(TqdDXFEntity* E);
  void WriteFillEnt(TqdCADFill* Fill);
  void WriteHatchEnt(TqdDXFEntity* E);
  void WriteBoundaryPath(const Tqd2DBoundaryList* Path, bool MPolygon);
  void WritePatternData(const TqdDXFEntity* E);
  void WriteOle2FrameEnt(TqdDXFEntity* E);
  void WriteOle2Frame(const TqdDXFOle2Frame& Frame, uint64_t Handle);
  void WriteOleData(const std::array<uint8_t, 128>& Header, const std::string& Data);
  void WriteTableEnt(TqdDXFEntity* E);
  void WriteTableCell(const TqdDXFAcadTable* Table, const TqdAcadTableCell* Cell);
  void WriteFlatPolyEnt(TqdDXFEntity* E);
  void WriteFlatHatchEnt(TqdDXFEntity* E);

  // The handle of the multiline style "STANDARD": the document's when its
  // table holds one, else the one the OBJECTS section gives the default
  // style it writes (fixed on first use, so that multilines written before
  // the section name it).
  uint64_t StandardMLineStyleHandle();

  // The walk before CLASSES (see the file comment).
  void ScanContents();
  void ScanEntity(TqdDXFEntity* E);
  // The block-record handle of layout Index.
  uint64_t LayoutBlockRecordHandle(int32_t Index);

  std::unique_ptr<TBufferedStream> Output;  // only during WriteFormat
  // Save-local handles of block records for paper layouts without block.
  std::map<std::string, uint64_t> CreatedBlockRecords;
  std::unordered_set<uint64_t> WrittenBlockRecords;
  bool NeedOleFrameVar = false;
  // Image definitions of this save: the IMAGEDEFS table's, then those that
  // written images name without the table holding them.
  std::vector<TqdDXFImageDef*> SaveImageDefs;
  std::unordered_set<const TqdDXFImageDef*> SaveImageDefSet;  // the same, for lookups
  // The images fills become, made by the scan and written by the entity.
  std::map<const TqdCADFill*, std::unique_ptr<TqdDXFImageEnt>> FillImages;
  // A colour the entity header writes in place of the entity's own.
  const TqdColorCAD* HeaderColor = nullptr;
  // A handle the next entity record takes in place of its entity's (0:
  // none); used once.
  uint64_t HandleOverride = 0;
  uint32_t OleFrameCounter = 0;
  // The handle of the default multiline style "STANDARD" (0: not needed
  // yet).
  uint64_t DefaultMLineStyle = 0;
  bool PaperViewportSeen = false;
  bool InPaperSpace = false;
  // The owner of the entity records being written (0: none): the block
  // record of the block or space, and while the vertices, attributes and
  // sequence end of a polyline or insert are written, that polyline or
  // insert.  From AC1012 on every entity record names it in group 330;
  // readers link the sub-entities and their sequence end by it, and drop
  // those whose main entity has no owner.
  uint64_t EntityOwner = 0;
  // The handle the last entity record opened was written with (0: none).
  uint64_t LastEntityHandle = 0;
  // Makes the record just opened (a POLYLINE or INSERT) the owner of the
  // records that follow, until the scope ends.  The scope cannot be copied
  // or moved, so one object alone puts the owner back: OwnedByLastEntity
  // returns it as a prvalue, which initialises the caller's object in
  // place.
  class TOwnerScope {
  public:
    TOwnerScope(uint64_t& AOwner, uint64_t NewOwner) noexcept : Owner(AOwner), Old(AOwner) { Owner = NewOwner; }
    TOwnerScope(const TOwnerScope&) = delete;
    TOwnerScope(TOwnerScope&&) = delete;
    TOwnerScope& operator=(const TOwnerScope&) = delete;
    TOwnerScope& operator=(TOwnerScope&&) = delete;
    ~TOwnerScope() { Owner = Old; }

  private:
    uint64_t& Owner;
    uint64_t Old;
  };
  [[nodiscard]] TOwnerScope OwnedByLastEntity() noexcept { return TOwnerScope(EntityOwner, LastEntityHandle); }
  // Set while a record that pre-R13 readers know only with its subclass
  // markers is written.
  bool ForceSubclasses = false;

private:
  void PutLine(std::string_view Value);
  void PutCode(int32_t Code);
  int32_t CodePage() const;

  uint64_t MaxHandle = 0;
  int32_t OutputCodePage = 0;
  std::string Scratch;   // one group's bytes
  std::string Convert;   // a converted value
};

}  // namespace qd
