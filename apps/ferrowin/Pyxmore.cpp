/*
 * Converts drawings into DXF text for the R14 and R2000 releases. Drawing operations, or a
 * metafile played by the player, add figures to a list; writing into an open block sends records
 * straight to that block's lines. Every group writer appends code/value line pairs to whatever
 * list `Output` points at, so the caller chooses the destination by switching that pointer.
 * `SaveToStream` first writes the figures, then surrounds the collected lists with the fixed
 * slices T1 to T10. It converts non-ASCII lines to code page 1252 and restores the counters,
 * blocks and extents, so saving again gives the same output. `HandleCounter`, the extents and
 * `CurrentLayerName` are shared by all writers.
 */
#include "Pyxmore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PyxmorePlayer.h"
#include "platform/MetafileCanvas.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_strings.h"
#include "platform/CodePages.h"
#include "platform/SafeSave.h"

namespace qd {

namespace {

// The fixed part of every file, slice by slice.  The template's own records
// use the handles 1 to 0x19; written records count from 0x20.
const std::vector<std::string> T1 = {"  0", "SECTION", "  2", "HEADER"};
// Closes the header and opens the tables: an empty VPORT table, then the LTYPE table with its two
// fixed records. `LTypeLines` is appended right after this slice, so the written line types sit
// inside that table.
const std::vector<std::string> T2 = {
    "  0", "ENDSEC", "  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "VPORT", "  5", "  1", "100",
    "AcDbSymbolTable", "  0", "ENDTAB", "  0", "TABLE", "  2", "LTYPE", "  5", "  2", "100", "AcDbSymbolTable",
    "  0", "LTYPE", "  5", "  3", "100", "AcDbSymbolTableRecord", "100", "AcDbLinetypeTableRecord", "  2",
    "BYBLOCK", " 70", "     0", "  0", "LTYPE", "  5", "  4", "100", "AcDbSymbolTableRecord", "100",
    "AcDbLinetypeTableRecord", "  2", "BYLAYER", " 70", "     0"};
// Opens the LAYER table under handle " 1A"; every layer record written in `SaveToStream` names
// that same string as its owner.
const std::vector<std::string> T3 = {"  0", "ENDTAB", "  0", "TABLE", "  2", "LAYER", "  5", " 1A", "330", "  0",
                                     "100", "AcDbSymbolTable"};
// Closes the layers and opens STYLE with the fixed STANDARD record; the entries of `TextStyles`
// follow it.
const std::vector<std::string> T4 = {
    "  0", "ENDTAB", "  0", "TABLE", "  2", "STYLE", "  5", "  5", "100", "AcDbSymbolTable", "  0", "STYLE", "  5",
    "  6", "100", "AcDbSymbolTableRecord", "100", "AcDbTextStyleTableRecord", "  2", "STANDARD", " 70", "     0",
    " 40", "0.0", " 41", "1.0", " 50", "0.0", " 71", "     0", " 42", "10.0", "  3", "txt", "  4", ""};
// The empty VIEW and UCS tables and the APPID table with its one ACAD record; one of the two
// DIMSTYLE slices comes next.
const std::vector<std::string> T5 = {
    "  0", "ENDTAB", "  0", "TABLE", "  2", "VIEW", "  5", "  7", "100", "AcDbSymbolTable", "  0", "ENDTAB", "  0",
    "TABLE", "  2", "UCS", "  5", "  8", "100", "AcDbSymbolTable", "  0", "ENDTAB", "  0", "TABLE", "  2", "APPID",
    "  5", "  9", "100", "AcDbSymbolTable", "  0", "APPID", "  5", "  A", "100", "AcDbSymbolTableRecord", "100",
    "AcDbRegAppTableRecord", "  2", "ACAD", " 70", "0"};
// Used by `SaveToStream` whenever `Version` is not 1.
const std::vector<std::string> T6R14 = {
    "  0", "ENDTAB", "  0", "TABLE", "  2", "DIMSTYLE", "  5", "  B", "100", "AcDbSymbolTable", "  0", "DIMSTYLE",
    "105", " 1B", "330", "B", "100", "AcDbSymbolTableRecord", "100", "AcDbDimStyleTableRecord", "  2", "STANDARD",
    " 70", "    0", "340", "  6"};
// The same table with the extra count groups; used only when `Version` is 1.
const std::vector<std::string> T6R2000 = {
    "  0", "ENDTAB", "  0", "TABLE", "  2", "DIMSTYLE", "  5", "  B", "100", "AcDbSymbolTable", " 70", "     1",
    "100", "AcDbDimStyleTable", " 71", "     0", "  0", "DIMSTYLE", "105", " 1B", "330", "B", "100",
    "AcDbSymbolTableRecord", "100", "AcDbDimStyleTableRecord", "  2", "STANDARD", " 70", "    0", "340", "  6"};
// Opens BLOCK_RECORD with the model and paper space records; `BlockRecordLines` is appended after
// it, so each record made by `BeginBlockEx` lands in this table.
const std::vector<std::string> T7 = {
    "  0", "ENDTAB", "  0", "TABLE", "  2", "BLOCK_RECORD", "  5", "  C", "100", "AcDbSymbolTable", "  0",
    "BLOCK_RECORD", "  5", "  D", "100", "AcDbSymbolTableRecord", "100", "AcDbBlockTableRecord", "  2",
    "*MODEL_SPACE", "  0", "BLOCK_RECORD", "  5", "  E", "100", "AcDbSymbolTableRecord", "100",
    "AcDbBlockTableRecord", "  2", "*PAPER_SPACE"};
// Closes the tables and opens BLOCKS with the model and paper space block pairs; each collected
// block and its ENDBLK follow.
const std::vector<std::string> T8 = {
    "  0", "ENDTAB", "  0", "ENDSEC", "  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  5", "  F", "330", "  D",
    "100", "AcDbEntity", "  8", "0", "100", "AcDbBlockBegin", "  2", "*MODEL_SPACE", " 70", "     0", "  0",
    "ENDBLK", "  5", " 10", "100", "AcDbEntity", "  8", "0", "100", "AcDbBlockEnd", "  0", "BLOCK", "  5", " 11",
    "330", "  E", "100", "AcDbEntity", "  8", "0", "100", "AcDbBlockBegin", "  2", "*PAPER_SPACE", " 70", "     0",
    "  0", "ENDBLK", "  5", " 12", "100", "AcDbEntity", "  8", "0", "100", "AcDbBlockEnd"};
// The group dictionary, the multiline-style dictionary and the style name
// their owner after the reactors too, as the R2000 form does.
const std::vector<std::string> T9R14 = {
    "  0", "ENDSEC", "  0", "SECTION", "  2", "OBJECTS", "  0", "DICTIONARY", "  5", "13", "100", "AcDbDictionary",
    "  3", "ACAD_GROUP", "350", "14", "  3", "ACAD_MLINESTYLE", "350", "15", "  0", "DICTIONARY", "  5", "14", "102",
    "{ACAD_REACTORS", "330", "13", "102", "}", "330", "13", "100", "AcDbDictionary", "  0", "DICTIONARY", "  5",
    "15", "102", "{ACAD_REACTORS", "330", "13", "102", "}", "330", "13", "100", "AcDbDictionary", " 3", "STANDARD",
    "350", "16", "  0", "MLINESTYLE", "  5", "16", "102", "{ACAD_REACTORS", "330", "15", "102", "}", "330", "15",
    "100", "AcDbMlineStyle", "  2", "STANDARD", " 70", "     0", "  3", " ", " 62", "   256", " 51", "90.0", " 52",
    "90.0", " 71", "     2", " 49", "0.5", " 62", "   256", "  6", "BYLAYER", " 49", "-0.5", " 62", "   256", "  6",
    "BYLAYER"};
// Used whenever `Version` is not 0; its ACDBPLACEHOLDER " 19" is the handle that layer records
// name in group 390.
const std::vector<std::string> T9R2000 = {
    "  0", "ENDSEC", "  0", "SECTION", "  2", "OBJECTS", "  0", "DICTIONARY", "  5", " 13", "330", "0", "100",
    "AcDbDictionary", "281", "     1", "  3", "ACAD_GROUP", "350", " 14", " 3", "ACAD_MLINESTYLE", "350", " 16",
    "  3", "ACAD_PLOTSETTINGS", "350", " 17", "  3", "ACAD_PLOTSTYLENAME", "350", " 18", "  0", "DICTIONARY", "  5",
    " 14", "330", " 13", "100", "AcDbDictionary", "281", "     1", "  0", "DICTIONARY", "  5", " 16", "330", " 13",
    "100", "AcDbDictionary", "281", "     1", "  0", "DICTIONARY", "  5", " 17", "102", "{ACAD_REACTORS", "330",
    " 13", "102", "}", "330", " 13", "100", "AcDbDictionary", "281", "     1", "  0", "ACDBDICTIONARYWDFLT", "  5",
    " 18", "102", "{ACAD_REACTORS", "330", " 13", "102", "}", "330", " 13", "100", "AcDbDictionary", "281",
    "     1", "  3", "Normal", "350", " 19", "100", "AcDbDictionaryWithDefault", "340", " 19", "  0",
    "ACDBPLACEHOLDER", "  5", " 19", "102", "{ACAD_REACTORS", "330", " 18", "102", "}", "330", " 18"};
// The leading ENDSEC closes the OBJECTS section opened by T9; EOF ends the file.
const std::vector<std::string> T10 = {"  0", "ENDSEC", "  0", "EOF"};

// The values group 370 may take, ascending; `LineWeightOf` snaps down to the largest entry not
// above its computed weight.
constexpr int32_t LineWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                   53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// Upper-case hex of the low 32 bits, at least two digits: 5 gives "05", 32 gives "20", 0x1A5 gives
// "1A5".
std::string Hex(int64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "%02llX", static_cast<unsigned long long>(V & 0xFFFFFFFFLL));
  return Buf;
}

// Byte-by-byte comparison with `std::tolower`; the lengths must match first, so "Layer" and "LAYER
// " differ.
bool SameTextNoCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

void Append(std::vector<std::string>& To, const std::vector<std::string>& From) {
  To.insert(To.end(), From.begin(), From.end());
}

// Rounds halves to the even neighbour, as the design's processor did.
int64_t RoundEven(double X) noexcept {
  // Infinities, NaN and magnitudes from 9e15 up are clamped before the cast, which keeps it
  // defined; NaN fails `X > 0` and gives -9e15. In the default rounding mode `nearbyint` maps 2.5
  // to 2 and 3.5 to 4.
  if (!(std::fabs(X) < 9e15)) return X > 0 ? int64_t(9e15) : -int64_t(9e15);
  return static_cast<int64_t>(std::nearbyint(X));
}

}  // namespace

// Only bytes below 32 and the listed characters change; bytes of 0x80 and above, as in UTF-8
// names, pass through. A leading '*' is kept and later ones are replaced: "*D0" stays, "a*b"
// becomes "a_b".
std::string SafeTableName(const std::string& Name) {
  std::string R = Name;
  for (size_t i = 0; i < R.size(); ++i) {
    const unsigned char U = static_cast<unsigned char>(R[i]);
    if (i == 0 && R[i] == '*') continue;  // anonymous blocks: "*D0"
    if (U < 32 || std::string_view("<>/\\\":;?*|=`").find(R[i]) != std::string_view::npos) R[i] = '_';
  }
  if (R.empty()) R = "_";
  return R;
}

// ---------------------------------------------------------------- construction

TqdPyxmore::TqdPyxmore() : Palette(ACIPalette), Output(&EntityLines) { ResetState(); }

TqdPyxmore::~TqdPyxmore() = default;

// Handles restart at 32, the first one after the template's own. The extents start inverted so the
// first point sets both corners. Layer "0" must come first, because `SetCurrentLayer(nullptr)`
// takes `Layers.front()`. The player is not touched here.
void TqdPyxmore::ResetState() {
  EntityLines.clear();
  LTypeLines.clear();
  BlockRecordLines.clear();
  UndefinedInserts.clear();
  LineTypeNames.clear();
  Figures.clear();
  Blocks.clear();
  TextStyles.clear();
  Layers.clear();
  Output = &EntityLines;
  InBlock = false;
  CurrentBlockName.clear();
  HandleCounter = 32;
  DimensionBlockCounter = 0;
  ExtMin = {1e20, 1e20, 0};
  ExtMax = {-1e20, -1e20, 0};
  Layers.push_back(std::make_unique<TqdExpDXFLayer>("0"));
  SetCurrentLayer(nullptr);
}

// The player outlives the reset; only its `DefinedPenLineTypes` counter is zeroed, along with the
// LTYPE lists that `ResetState` empties.
void TqdPyxmore::Clear() {
  if (Player) Player->DefinedPenLineTypes = 0;
  ResetState();
}

TqdMetafile& TqdPyxmore::GetPlayer() {
  // Bound to this exporter and made once; later calls, and calls after `Clear`, return the same
  // player.
  if (!Player) Player = std::make_unique<TqdMetafile>(*this);
  return *Player;
}

// ---------------------------------------------------------------- loading

void TqdPyxmore::LoadFromMetafile(const TMetafile& Metafile) {
  TqdMetafile& P = GetPlayer();
  // Records the player writes directly, outside blocks, go to the entity list, whatever `Output`
  // was left at before.
  Output = &EntityLines;
  P.PlayMetafile(Metafile);
}

void TqdPyxmore::LoadFromStream(TStream& Stream) {
  TMetafile M;
  M.LoadFromStream(Stream);
  LoadFromMetafile(M);
}

void TqdPyxmore::LoadFromFile(const std::string& FileName) {
  TMetafile M;
  M.LoadFromFile(FileName);
  LoadFromMetafile(M);
}

TMetafileCanvas& TqdPyxmore::GetCanvas() {
  // Each call until `LoadFromCanvas` returns the same canvas over the same metafile.
  if (!Canvas) {
    if (!CanvasMetafile) CanvasMetafile = std::make_unique<TMetafile>();
    Canvas = std::make_unique<TMetafileCanvas>(*CanvasMetafile);
  }
  return *Canvas;
}

void TqdPyxmore::LoadFromCanvas() {
  if (!Canvas) return;
  // Ownership moves to locals first, so the canvas and metafile are let go even if closing or
  // playing throws, and the next `GetCanvas` starts fresh. The canvas is closed before playing so
  // the metafile is complete.
  std::unique_ptr<TMetafileCanvas> C = std::move(Canvas);
  std::unique_ptr<TMetafile> M = std::move(CanvasMetafile);
  C->Close();
  C.reset();
  LoadFromMetafile(*M);
}

// ---------------------------------------------------------------- drawing operations

void TqdPyxmore::AddFigure(std::unique_ptr<TqdExpDXFFigure> Figure) {
  // The figure keeps the layer current when it is added; `SaveToStream` restores it from here.
  // Inside a block the figure is written at once into the block's lines and then destroyed. Only
  // figures outside blocks are kept and can be cut by the white-rectangle pass.
  Figure->LayerName = CurrentLayerName;
  if (InBlock) {
    Figure->WriteDXF(*this);
    return;
  }
  Figures.push_back(std::move(Figure));
}

namespace {
// Into the player's path while one is recorded, else AddFigure.
void AddPathable(TqdPyxmore& E, std::unique_ptr<TqdExpDXFFigure> F) {
  TqdMetafile* P = E.PlayerOrNull();
  // Lines, rectangles, arcs, ellipses, polylines and Beziers come here. Circles, pixels, texts,
  // solids, hatches and dimensions always go to `AddFigure`, even while a path is recorded.
  if (P != nullptr && P->RecordingPath && P->Path) {
    P->Path->AddFigure(std::move(F));
    return;
  }
  E.AddFigure(std::move(F));
}
}  // namespace

void TqdPyxmore::AddPixel(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFPixel>(D)); }
void TqdPyxmore::AddLine(const TPyxmoreData& D) { AddPathable(*this, std::make_unique<TqdExpDXFLine>(D)); }
void TqdPyxmore::AddRectangle(const TPyxmoreData& D) { AddPathable(*this, std::make_unique<TqdExpDXFRectangle>(D)); }
void TqdPyxmore::AddArc(const TPyxmoreData& D) { AddPathable(*this, std::make_unique<TqdExpDXFArc>(D)); }
void TqdPyxmore::AddCircle(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFEllipse>(D, false)); }
void TqdPyxmore::AddEllipse(const TPyxmoreData& D) { AddPathable(*this, std::make_unique<TqdExpDXFEllipse>(D, true)); }
void TqdPyxmore::AddDimension(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFDimension>(D)); }
void TqdPyxmore::AddHatch(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFHatch>(D)); }
void TqdPyxmore::AddMText(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFMText>(D)); }
void TqdPyxmore::AddText(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFText>(D)); }
void TqdPyxmore::AddSolid(const TPyxmoreData& D) { AddFigure(std::make_unique<TqdExpDXFSolid>(D)); }
void TqdPyxmore::AddPolyline(const TPyxmoreData& D, int32_t Index) {
  AddPathable(*this, std::make_unique<TqdExpDXFPolyline>(D, Index));
}
void TqdPyxmore::AddPolyBezier(const TPyxmoreData& D, int32_t Index) {
  AddPathable(*this, std::make_unique<TqdExpDXFPolyBezier>(D, Index));
}

void TqdPyxmore::AddPatternHatch(const TPyxmoreData& D, std::vector<TqdPatternLine> PatternLines,
                                 const std::string& PatternName, uint8_t HatchStyle, uint8_t PatternType) {
  // The pattern fields are set after the constructor, so the constructor's defaults are replaced
  // by the caller's lines, name, style and type.
  auto H = std::make_unique<TqdExpDXFHatch>(D);
  H->PatternLines = std::move(PatternLines);
  H->PatternName = PatternName;
  H->HatchStyle = HatchStyle;
  H->PatternType = PatternType;
  AddFigure(std::move(H));
}

// ---------------------------------------------------------------- blocks and tables

void TqdPyxmore::BeginBlockEx(const std::string* Name, const std::string* XrefPath) {
  // A null name is the `EndBlock` path: output goes back to the entity list, and `EndBlock` then
  // clears `InBlock`. A name already used (ignoring case, after `SafeTableName`) reopens that
  // block, appending to its lines without a new record.
  InBlock = true;
  if (Name == nullptr) {
    CurrentBlockName.clear();
    Output = &EntityLines;
    return;
  }
  const std::string BlockName = SafeTableName(*Name);
  CurrentBlockName = BlockName;
  if (TqdExpDXFBlock* B = BlockByName(BlockName)) {
    Output = &B->Lines;
    return;
  }
  // The BLOCK_RECORD is written into `BlockRecordLines` so `WriteRecordHead` gives it the
  // symbol-table subclass. Its handle is taken before the BLOCK's handle: with the counter at
  // 0x20, the record gets 0x20 and the BLOCK gets 0x21.
  Output = &BlockRecordLines;
  const int32_t Handle = WriteRecordHead("BLOCK_RECORD", "AcDbBlockTableRecord");
  WriteGroupString(2, BlockName);
  auto Block = std::make_unique<TqdExpDXFBlock>();
  Block->Name = BlockName;
  Block->RecordHandle = Handle;
  // Switching to the block's own lines before the BLOCK head gives that head AcDbEntity and the
  // current layer.
  Output = &Block->Lines;
  Blocks.push_back(std::move(Block));
  WriteRecordHead("BLOCK", "AcDbBlockBegin");
  WriteGroupString(2, BlockName);
  WriteGroupString(10, "0");
  WriteGroupString(20, "0");
  // An external reference gets flag 4 in group 70 and its path in group 1; an ordinary block gets
  // flag 0.
  if (XrefPath != nullptr) {
    WriteGroupString(70, "4");
    WriteGroupString(3, BlockName);
    WriteGroupString(1, *XrefPath);
  } else {
    WriteGroupString(70, "0");
  }
}

void TqdPyxmore::EndBlock() {
  BeginBlockEx(nullptr, nullptr);
  InBlock = false;
}

void TqdPyxmore::AddInsert(const TPyxmoreData& D) {
  // An insert of an unknown block writes nothing. Its name is kept and reported by `SaveToFile`.
  if (BlockByName(D.Name) == nullptr) {
    UndefinedInserts.push_back(D.Name);
    return;
  }
  // Written straight into `Output`, not collected as a figure, so the white-rectangle pass never
  // cuts it. Scale 1 and rotation 0 are left out.
  WriteRecordHead("INSERT", "AcDbBlockReference");
  WriteGroupString(2, SafeTableName(D.Name));
  WritePoint(10, D.Point1);
  WriteColor(D);
  if (D.ScaleX != 1) WriteGroupFloat(41, D.ScaleX);
  if (D.ScaleY != 1) WriteGroupFloat(42, D.ScaleY);
  if (D.Rotation != 0) WriteGroupFloat(50, D.Rotation);
}

bool TqdPyxmore::HasLineType(const std::string& Name) const {
  // Both names count as present without a record, because T2 always writes them.
  if (SameTextNoCase(Name, "BYBLOCK") || SameTextNoCase(Name, "BYLAYER")) return true;
  return std::any_of(LineTypeNames.begin(), LineTypeNames.end(),
                     [&](const std::string& N) { return SameTextNoCase(N, Name); });
}

// `High` is the index of the last dash, that is count - 1. Values below -1 become -1, which writes
// 73 = 0 and a total length of 0. Dashes {0.5, -0.25} give High 1, 73 = 2, 40 = 0.75 and two 49
// groups. Names are compared after `SafeTableName`, so "a:b" and "a_b" share one record.
void TqdPyxmore::AddLineType(const std::string& Name, const float* Dashes, int32_t High) {
  const std::string TypeName = SafeTableName(Name);
  if (HasLineType(TypeName)) return;  // one record per name
  if (High < -1) High = -1;
  // The guard restores `Output` after the record goes to `LTypeLines`, so a line type can be added
  // in the middle of a block or figure.
  TqdOutputGuard Keep(*this);
  Output = &LTypeLines;
  WriteRecordHead("LTYPE", "AcDbLinetypeTableRecord");
  WriteGroupString(2, TypeName);
  WriteGroupString(3, "");
  WriteGroupString(70, "0");
  WriteGroupString(72, "65");
  WriteGroupInt(73, High + 1);
  double Sum = 0;
  for (int32_t i = 0; i <= High; ++i) Sum += std::fabs(Dashes[i]);
  WriteGroupFloat(40, Sum);
  for (int32_t i = 0; i <= High; ++i) {
    WriteGroupFloat(49, Dashes[i]);
    WriteGroupString(74, "0");
  }
  LineTypeNames.push_back(TypeName);
}

void TqdPyxmore::SetCurrentLayer(std::unique_ptr<TqdExpDXFLayer> Layer) {
  if (!Layer) {
    CurrentLayer = Layers.front().get();
    CurrentLayerName = CurrentLayer->Name;
    return;
  }
  // When a listed layer matches ignoring case, the passed layer is dropped along with its colour
  // and flags. A new layer is owned by `Layers`; `CurrentLayer` stays valid because the vector
  // holds `unique_ptr`s.
  Layer->Name = SafeTableName(Layer->Name);
  for (auto& L : Layers) {
    if (SameTextNoCase(L->Name, Layer->Name)) {
      CurrentLayer = L.get();
      CurrentLayerName = L->Name;
      return;
    }
  }
  CurrentLayer = Layer.get();
  CurrentLayerName = Layer->Name;
  Layers.push_back(std::move(Layer));
}

void TqdPyxmore::SetCurrentLayerName(const std::string& Name) {
  // An exact, case-sensitive match on the name as given, with no `SafeTableName`; with no match
  // the current layer is unchanged.
  for (auto& L : Layers) {
    if (L->Name == Name) {
      CurrentLayer = L.get();
      CurrentLayerName = L->Name;
    }
  }
}

TqdExpDXFBlock* TqdPyxmore::BlockByName(const std::string& Name) const {
  // Both sides go through `SafeTableName` and compare ignoring case; the last matching block wins.
  const std::string Wanted = SafeTableName(Name);
  TqdExpDXFBlock* Found = nullptr;
  for (auto& B : Blocks)
    if (SameTextNoCase(B->Name, Wanted)) Found = B.get();
  return Found;
}

TqdExpDXFTextStyle* TqdPyxmore::StyleByFontName(const std::string& FontName) {
  // An empty font name gives null. Style names are numbered by the list size, which both lookups
  // share: the first style is "QD_STYLE_0", the second "QD_STYLE_1".
  if (FontName.empty()) return nullptr;
  for (auto& S : TextStyles)
    if (SameTextNoCase(S->FontFile, FontName)) return S.get();
  auto S = std::make_unique<TqdExpDXFTextStyle>();
  S->Name = "QD_STYLE_" + std::to_string(TextStyles.size());
  S->FontFile = FontName;
  TextStyles.push_back(std::move(S));
  return TextStyles.back().get();
}

std::string TqdPyxmore::StyleByWidthFactor(double Factor) {
  // A factor within 1e-6 of 1 or of 0, or one that is not finite, uses the fixed STANDARD style.
  // Two texts at 0.8 share one style.
  if (std::fabs(Factor - 1) <= 1e-6 || std::fabs(Factor) <= 1e-6 || !std::isfinite(Factor)) return "STANDARD";
  for (auto& S : TextStyles)
    if (std::fabs(S->WidthFactor - Factor) <= 1e-6) return S->Name;
  auto S = std::make_unique<TqdExpDXFTextStyle>();
  S->Name = "QD_STYLE_" + std::to_string(TextStyles.size());
  S->WidthFactor = static_cast<float>(Factor);
  TextStyles.push_back(std::move(S));
  return TextStyles.back()->Name;
}

// ---------------------------------------------------------------- group writers

void TqdPyxmore::WriteGroupInt(int32_t Code, int64_t Value) {
  char Buf[16];
  // Codes are right-aligned in three characters: 8 gives "  8", 370 gives "370", and 1001 stays
  // "1001".
  std::snprintf(Buf, sizeof Buf, "%3d", Code);
  Output->emplace_back(Buf);
  Output->push_back(std::to_string(Value));
}

void TqdPyxmore::WriteGroupString(int32_t Code, const std::string& Text) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%3d", Code);
  Output->emplace_back(Buf);
  // A line break inside a value would shift every later pair.
  if (Text.find_first_of("\r\n") == std::string::npos) {
    Output->push_back(Text);
  } else {
    std::string One = Text;
    std::replace_if(One.begin(), One.end(), [](char C) { return C == '\r' || C == '\n'; }, ' ');
    Output->push_back(std::move(One));
  }
}

void TqdPyxmore::WriteGroupFloat(int32_t Code, double Value) {
  // A non-finite value stops the save with `EPyxmoreError` instead of writing text that cannot be
  // read back.
  if (!std::isfinite(Value))
    throw EPyxmoreError("Group " + std::to_string(Code) + " has no finite value: the drawing holds a point or "
                        "length that is not a number.");
  std::string S;
  FloatToStrSep('.', S, Value);
  WriteGroupString(Code, S);
}

int32_t TqdPyxmore::WriteNextHandle() {
  // Returns the handle just written; each record takes the next number.
  const int32_t H = HandleCounter;
  WriteGroupString(5, Hex(H));
  ++HandleCounter;
  return H;
}

int32_t TqdPyxmore::WriteRecordHead(const std::string& Name, const char* Subclass) {
  Output->push_back("  0");
  Output->push_back(Name);
  const int32_t H = WriteNextHandle();
  Output->push_back("100");
  // The subclass follows the identity of `Output`. Only the LTYPE and block-record lists get the
  // table-record form. Every other list, including block lines and the file itself, gets
  // AcDbEntity with `CurrentLayerName`, which is why the save sets layer "0" before writing the
  // ENDBLKs.
  if (Output == &LTypeLines || Output == &BlockRecordLines) {
    Output->push_back("AcDbSymbolTableRecord");
  } else {
    Output->push_back("AcDbEntity");
    Output->push_back("  8");
    Output->push_back(CurrentLayerName);
  }
  if (Subclass != nullptr) {
    Output->push_back("100");
    Output->push_back(Subclass);
  }
  return H;
}

void TqdPyxmore::TakeExtents(double X, double Y) noexcept {
  // Only X and Y count; Z never changes the extents.
  ExtMin.X = std::min(ExtMin.X, X);
  ExtMin.Y = std::min(ExtMin.Y, Y);
  ExtMax.X = std::max(ExtMax.X, X);
  ExtMax.Y = std::max(ExtMax.Y, Y);
}

void TqdPyxmore::WritePoint2D(int32_t Code, const TFPoint& P) {
  // Points are scaled before they are written: with `Use01MM` and `UnitSize` 1, X = 250 becomes
  // 2.5. Y goes to `Code` + 10, so 10 pairs with 20. Extents grow only for points in the entity
  // list or in the list named by `ExtentsList`; points in blocks never count.
  const double X = ScaleValue(P.X), Y = ScaleValue(P.Y);
  WriteGroupFloat(Code, X);
  WriteGroupFloat(Code + 10, Y);
  if (Output == &EntityLines || (ExtentsList != nullptr && Output == ExtentsList)) TakeExtents(X, Y);
}

void TqdPyxmore::WritePoint(int32_t Code, const TFPoint& P) {
  WritePoint2D(Code, P);
  // Z goes to `Code` + 20, unscaled, and only when it is non-zero.
  if (P.Z != 0) WriteGroupFloat(Code + 20, P.Z);
}

int32_t TqdPyxmore::ConvertColor(uint32_t Color) const noexcept {
  // Colour codes come before the palette: 0 and 0x1FFFFFFF map to 7 (or 250 with
  // `AlternativeBlack`), pure white to 255, 0x2FFFFFFF to 256 and 0x3FFFFFFF to 0. Every other
  // value goes to `ColorToACI` on its low 24 bits.
  if (Color == 0 || Color == 0x1FFFFFFF) return AlternativeBlack ? 250 : 7;
  if (Color == 0xFFFFFF) return 255;
  if (Color == 0x2FFFFFFF) return 256;
  if (Color == 0x3FFFFFFF) return 0;
  return ColorToACI(Color & 0xFFFFFF, false, &Palette);
}

void TqdPyxmore::WriteColor(const TPyxmoreData& D) {
  const int32_t N = ConvertColor(D.Color);
  // Returns with no group, and the figure takes the layer's colour.
  if (N == 256) return;  // by layer: the default
  WriteGroupInt(62, N);
  if (N == 0) return;  // by block
  // Black and the default colour are their colour number alone (7, or 250
  // with AlternativeBlack): their true colour would undo the choice (and
  // the default colour code has none).  Every other colour the palette
  // entry does not equal keeps its true colour, entry 7 included: a
  // near-white fill left as 7 alone is drawn in the colour of black text
  // on a white page.
  if (D.Color == 0 || D.Color == 0x1FFFFFFF) return;
  const uint32_t C = D.Color & 0xFFFFFF;
  // Group 420 stores red in the high byte while `Color` keeps red in the low byte, so red and blue
  // swap: 0x0000FF becomes 0xFF0000 (16711680). It is written only when the palette entry differs.
  if (Palette[N] != C) WriteGroupInt(420, ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF));
}

void TqdPyxmore::WriteLTypeScale() {
  // Scales within 1e-6 of 1 in magnitude are left out, -1 included.
  if (std::fabs(std::fabs(LTypeScale) - 1) > 1e-6) WriteGroupFloat(48, LTypeScale);
}

int32_t TqdPyxmore::LineWeightOf(float PenWidth) const noexcept {
  // Without `Use01MM` the width is rounded and then multiplied by 10: 3 gives 30, and 2.5 rounds
  // to 2, giving 20. A positive `PenWidthRatio` overrides both: width 0.5 at ratio 1 gives 50.
  // Below 5 the result is -1, from 211 up it is 211, and otherwise it snaps down: 47 gives 40.
  int64_t W = Use01MM ? RoundEven(PenWidth) : RoundEven(PenWidth) * 10;
  if (PenWidthRatio > 0) W = RoundEven(PenWidth * 100.0 * PenWidthRatio);
  if (W < 5) return -1;
  if (W >= 211) return 211;
  int32_t Best = 0;
  for (int32_t L : LineWeights)
    if (L <= W) Best = L;
  return Best;
}

void TqdPyxmore::WriteLineTypeAndWeight(const TPyxmoreData& D) {
  if (!D.Name.empty()) WriteGroupString(6, SafeTableName(D.Name));
  // R14 files get no group 370.
  if (Version != 0) {
    const int32_t W = LineWeightOf(D.PenWidth);
    if (W >= 0) WriteGroupInt(370, W);
  }
}

// Writes the count and flags (1 is closed); the `Count` vertices are left to the caller.
void TqdPyxmore::WriteLWPolylineHead(const TPyxmoreData& D, int32_t Count) {
  WriteRecordHead("LWPOLYLINE", "AcDbPolyline");
  WriteColor(D);
  WriteLineTypeAndWeight(D);
  WriteLTypeScale();
  WriteGroupInt(90, Count);
  WriteGroupInt(70, D.Flags);
  if (D.ConstWidth != 0) WriteGroupFloat(43, D.ConstWidth);
}

// Overrides go as extended data under `AppName`: "DSTYLE" and a braced list of 1070 codes, each
// followed by its value.
void TqdPyxmore::WriteDimStyleOverrides(const std::string& AppName, const TqdPyxmoreDimStyle& S) {
  WriteGroupString(1001, AppName);
  WriteGroupString(1000, "DSTYLE");
  WriteGroupString(1002, "{");
  // A negative handle skips the arrow. R2000 names the arrow block by handle under 343/344. R14
  // uses codes 6/7 and the name without its first character, so "_OPEN" becomes "OPEN". Kinds
  // above 20 are clamped to the last name. Each arrow is followed by 173 = 1.
  auto Arrow = [&](int32_t Handle, uint8_t Kind, int32_t R2000Code, int32_t R14Code) {
    if (Handle < 0) return;
    if (Version != 0) {
      WriteGroupInt(1070, R2000Code);
      WriteGroupString(1005, Hex(Handle));
    } else {
      WriteGroupInt(1070, R14Code);
      WriteGroupString(1000, std::string(PyxmoreArrowNames[std::min<int>(Kind, 20)] + 1));
    }
    WriteGroupInt(1070, 173);
    WriteGroupInt(1070, 1);
  };
  Arrow(S.ArrowHandle1, S.Arrow1, 343, 6);
  Arrow(S.ArrowHandle2, S.Arrow2, 344, 7);
  const std::pair<int32_t, float> Values[] = {
      {147, S.Gap}, {140, S.TextHeight}, {42, S.Offset}, {44, S.Extension}, {41, S.ArrowSize}};
  for (auto& [Code, V] : Values) {
    WriteGroupInt(1070, Code);
    WriteGroupFloat(1040, V);
  }
  WriteGroupString(1002, "}");
}

// ---------------------------------------------------------------- saving

void TqdPyxmore::WhiteRectanglePass() {
  // Each white solid hatch with one four-point boundary acts as an eraser over the rectangle
  // between its corners 0 and 2. Every earlier figure is cut by it; later figures are untouched.
  size_t i = 0;
  while (i < Figures.size()) {
    const TqdExpDXFFigure& F = *Figures[i];
    const auto* H = F.Kind() == TqdFigureKind::Hatch ? static_cast<const TqdExpDXFHatch*>(&F) : nullptr;
    const bool White = H != nullptr && H->FillKind == 0 && H->Data.Color == 0xFFFFFF && H->BoundaryCount == 1 &&
                       H->Boundaries.size() == 1 && H->Boundaries[0].size() == 4;
    if (!White) {
      ++i;
      continue;
    }
    const TFPoint A = H->Boundaries[0][0], B = H->Boundaries[0][2];
    const TRect R = RoundedBox(A.X, A.Y, B.X, B.Y);
    // Every earlier figure is cut on its own; the parts take its place in
    // order, and the white rectangle itself leaves.  One pass over the list.
    TqdFigureList Result;
    Result.reserve(Figures.size());
    for (size_t j = 0; j < i; ++j) {
      TqdFigureList Parts;
      if (ClipFigureByWhiteRect(*Figures[j], R, Parts)) {
        for (auto& P : Parts) Result.push_back(std::move(P));
      } else {
        Result.push_back(std::move(Figures[j]));
      }
    }
    const size_t Next = Result.size();
    for (size_t j = i + 1; j < Figures.size(); ++j) Result.push_back(std::move(Figures[j]));
    Figures = std::move(Result);
    // Scanning resumes at the figure that followed the removed hatch. For [L, H, M] with L cut
    // into two parts, the list becomes [L1, L2, M] and i becomes 2.
    i = Next;
  }
}

void TqdPyxmore::SaveToStream(TStream& Stream) {
  if (ParseWhite) WhiteRectanglePass();

  // A save leaves no trace: the counters, the blocks and block records the
  // figures make, and the extents go back to what they were.
  TqdOutputGuard KeepOutput(*this);
  // `Restore` is declared after `KeepOutput`, so it runs first on return or on a throw. Blocks
  // made while writing figures are dropped and their record lines truncated, so a second save
  // makes them again with the same handles.
  const int32_t HandleBefore = HandleCounter;
  const uint32_t DimBefore = DimensionBlockCounter;
  const size_t BlocksBefore = Blocks.size(), RecordLinesBefore = BlockRecordLines.size();
  const TFPoint MinBefore = ExtMin, MaxBefore = ExtMax;
  const std::string LayerBefore = CurrentLayerName;
  struct TRestore {
    TqdPyxmore& E;
    int32_t Handle;
    uint32_t Dim;
    size_t BlockCount, RecordLines;
    TFPoint Min, Max;
    std::string Layer;
    ~TRestore() {
      E.HandleCounter = Handle;
      E.DimensionBlockCounter = Dim;
      E.Blocks.resize(BlockCount);
      E.BlockRecordLines.resize(RecordLines);
      E.ExtMin = Min;
      E.ExtMax = Max;
      E.CurrentLayerName = Layer;
      E.ExtentsList = nullptr;
    }
  } Restore{*this, HandleBefore, DimBefore, BlocksBefore, RecordLinesBefore, MinBefore, MaxBefore, LayerBefore};

  std::vector<std::string> FigureLines;
  ExtentsList = &FigureLines;
  Output = &FigureLines;
  InBlock = false;
  // A figure's `WriteDXF` may open blocks and leave `Output` elsewhere, so the figure list and
  // `InBlock` are reset after each one. Figures are written before the tables so their block
  // records exist by then.
  for (auto& F : Figures) {
    CurrentLayerName = F->LayerName;
    F->WriteDXF(*this);
    Output = &FigureLines;
    InBlock = false;
  }

  std::vector<std::string> File;
  // From here the group writers append straight to the file.
  Output = &File;
  Append(File, T1);
  WriteGroupString(9, "$ACADVER");
  WriteGroupString(1, GetACADVer());
  WriteGroupString(9, "$HANDSEED");
  // The seed is the counter after the figures, plus one for each layer, style and block. Those are
  // the handles the table records and ENDBLKs take below, so the seed lies above every handle the
  // file holds.
  WriteGroupString(5, Hex(int64_t(HandleCounter) + int64_t(TextStyles.size()) + int64_t(Layers.size()) +
                          int64_t(Blocks.size()) + 1));
  // When no point was counted, the inverted start values 1e20 and -1e20 are written as they are.
  WriteGroupString(9, "$LIMMIN");
  WriteGroupFloat(10, ExtMin.X);
  WriteGroupFloat(20, ExtMin.Y);
  WriteGroupString(9, "$LIMMAX");
  WriteGroupFloat(10, ExtMax.X);
  WriteGroupFloat(20, ExtMax.Y);
  WriteGroupString(9, "$MEASUREMENT");
  WriteGroupInt(70, Measurement);
  Append(File, T2);
  Append(File, LTypeLines);
  // The head of a table record with its owner, the table.
  auto TableRecordHead = [&](const char* Type, const char* Owner, const char* Subclass, const std::string& Name) {
    WriteGroupString(0, Type);
    WriteNextHandle();
    WriteGroupString(330, Owner);
    WriteGroupString(100, "AcDbSymbolTableRecord");
    WriteGroupString(100, Subclass);
    WriteGroupString(2, Name);
  };
  Append(File, T3);
  // R2000 layers also get their line weight and the placeholder handle " 19" in group 390.
  for (auto& L : Layers) {
    TableRecordHead("LAYER", " 1A", "AcDbLayerTableRecord", L->Name);
    WriteGroupInt(70, L->Flags);
    WriteGroupInt(62, L->Color);
    WriteGroupString(6, L->LineType);
    if (Version != 0) {
      WriteGroupInt(370, L->LineWeight);
      WriteGroupString(390, " 19");
    }
  }
  Append(File, T4);
  // The owner "  5" is the STYLE table's handle in T4.
  for (auto& S : TextStyles) {
    TableRecordHead("STYLE", "  5", "AcDbTextStyleTableRecord", S->Name);
    WriteGroupInt(70, S->Flags);
    WriteGroupFloat(40, S->Height);
    WriteGroupFloat(41, S->WidthFactor);
    WriteGroupFloat(50, S->Oblique);
    WriteGroupInt(71, S->GenerationFlags);
    WriteGroupFloat(42, S->LastHeight);
    WriteGroupString(3, S->FontFile);
    WriteGroupString(4, S->BigFontFile);
  }
  Append(File, T5);
  Append(File, Version == 1 ? T6R2000 : T6R14);
  Append(File, T7);
  Append(File, BlockRecordLines);
  Append(File, T8);
  CurrentLayerName = "0";  // block ends lie on layer 0
  for (auto& B : Blocks) {
    // Each ENDBLK goes to the file, so it takes the next handle and, through `WriteRecordHead`,
    // AcDbEntity on layer "0".
    Append(File, B->Lines);
    WriteRecordHead("ENDBLK", "AcDbBlockEnd");
  }
  WriteGroupString(0, "ENDSEC");
  WriteGroupString(0, "SECTION");
  WriteGroupString(2, "ENTITIES");
  // Records written directly, such as inserts and what the player wrote outside figures, come
  // before the figure records.
  Append(File, EntityLines);
  Append(File, FigureLines);
  Append(File, Version == 0 ? T9R14 : T9R2000);
  Append(File, T10);

  std::string Text;
  size_t Size = 0;
  // Two bytes per line are reserved for CRLF; converted lines may need fewer bytes than reserved.
  for (auto& L : File) Size += L.size() + 2;
  Text.reserve(Size);
  std::string Line1252;
  for (auto& L : File) {
    // Pure ASCII lines are copied; any line holding a byte of 0x80 or above is converted from
    // UTF-8 to code page 1252 as a whole.
    bool Plain = std::all_of(L.begin(), L.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
    if (Plain) {
      Text += L;
    } else {
      UTF8ToMultiByte(1252, L, Line1252);
      Text += Line1252;
    }
    Text += "\r\n";
  }
  Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void TqdPyxmore::SaveToFile(const std::string& FileName) {
  // The whole file is built in memory before `SaveBytesReplacing` receives it. A throw during the
  // save leaves the file alone and shows no warning.
  TMemoryStream Memory;
  SaveToStream(Memory);
  SaveBytesReplacing(FileName, Memory.Memory(), Memory.Bytes().size());
  // `UndefinedInserts` is not emptied here, so each later save repeats the same warning.
  if (!UndefinedInserts.empty() && PyxmoreWarningHook) {
    std::string Text = "Undefined insert names:\r\r";
    for (auto& N : UndefinedInserts) Text += N + "\n";
    Text += "\rStatus: deleted.";
    PyxmoreWarningHook("WARNING", Text);
  }
}

}  // namespace qd
