#pragma once
// The ASCII DXF writer: the document of a drawing image as a DXF file of
// release AC1004 to AC1024 (Version 0 to 9, TqdDWGVersion codes).
//
// Sections: HEADER, CLASSES (AC1012 on), TABLES, BLOCKS, ENTITIES, EOF.
//
// Output rules that keep every file readable:
// - From AC1021 on strings are written as UTF-8; older files convert them to
//   the code page that $DWGCODEPAGE names, characters it lacks as "\U+XXXX".
// - Control characters below 32 inside a value are written in caret form
//   ("^J", "^M", "^I"), so no value can break the two-line group structure;
//   MTEXT line breaks become "\P".
// - AC1012 has the R13 structure (handles, subclass markers, block records,
//   DIMSTYLE table); LWPOLYLINE is written as POLYLINE before AC1014.  In
//   older files MTEXT, LEADER, TOLERANCE and MLINE keep their subclass
//   markers (readers need them to know the record).
// - Handles are written whole (64 bits); $HANDSEED is one above the highest
//   handle written.  The last buffer is flushed explicitly: a refused write
//   fails the save.
// - A save changes nothing in the document (see TqdCADDirectExport).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "export/CADDirectExport.h"

namespace qd {

class TBufferedStream;
class TqdCADExtendedData;
class TqdCADBasePolyline;
class TqdDXFBlock;
class TqdDXFDimensionStyle;
class TqdDXFLayer;
class TqdDXFStyle;

class TqdCADtoDXF : public TqdCADDirectExport {
  QD_CLASS(TqdCADtoDXF)
public:
  explicit TqdCADtoDXF(TqdCADImage* AImage);
  ~TqdCADtoDXF() override;

  int32_t ConvertLineWeight(bool AsIndex, double Weight) override;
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
  void WriteEntityStart(const TqdDXFEntity* Entity, std::string_view RecordName, std::string_view LayerName);
  void WriteEntityHeader(const TqdDXFEntity* Entity, std::string_view RecordName, std::string_view SubclassName);
  void WriteEntityHeaderOf(const TqdDXFEntity* Entity);
  bool WriteExtendedData(TqdDXFEntity* Entity);

  // ---- sections
  int64_t WriteHeaderSection();
  void WriteClassesSection();
  void WriteTablesSection();
  void WriteBlocksSection();
  void WriteEntitiesSection();
  void WriteEntity(TqdDXFEntity* Entity);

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
  void WriteBlock(TqdDXFBlock* Block, const std::string& Name);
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

  std::unique_ptr<TBufferedStream> Output;  // only during WriteFormat
  // Save-local handles of block records for paper layouts without block.
  std::map<std::string, uint64_t> CreatedBlockRecords;
  std::unordered_set<uint64_t> WrittenBlockRecords;
  bool NeedOleFrameVar = false;
  bool PaperViewportSeen = false;
  bool InPaperSpace = false;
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
