#pragma once
// The small types of the drawing document: entity kind codes, table
// indexes and names, the document's creation parameters, the header
// variables, and the callback types of the entity protocols.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"
#include "document/DXFConv_dimvars.h"

namespace qd {

class TqdDXFEntity;
class TqdDXFConverter;

// ---------------------------------------------------------------- entity kinds

// The one-byte kind code of an entity (GetEntType).  Consumers mask it with
// 0x7F before dispatching.  Codes 27, 28, 39 and 45 to 47 are returned by no
// class; a class that does not override GetEntType keeps its parent's code.
enum TqdEntType : uint8_t {
  ceNone = 0,  // every non-drawable object: tables, items, blocks, layouts ...
  cePoint = 1,
  ceLine = 2,
  ceSolid = 3,
  ceTrace = 4,
  ceCircle = 5,
  ceArc = 6,
  ceEllipse = 7,
  cePolyline = 8,
  ceLWPolyline = 9,
  ceSpline = 10,
  ceHelix = 11,
  ceLeader = 12,
  ceInsert = 13,
  ceDimension = 14,
  ceTolerance = 15,
  ceMText = 16,
  ceShape = 17,
  ceText = 18,
  ceAttdef = 19,
  ceAttrib = 20,
  ce3dFace = 21,
  ceImageEnt = 22,
  ceViewport = 23,
  ceRegion = 24,
  ceBody = 25,
  ce3dSolid = 26,
  ceOle2Frame = 29,
  cePolyPolygon = 30,
  ceGradientPolygon = 31,
  ceCurvePolygon = 32,
  ceHatch = 33,
  ceAcadTable = 34,
  ceFlatPoly = 35,
  ceFlatHatch = 36,
  ceXref = 37,
  ceProxy = 38,
  ceWipeout = 40,
  ceMLine = 41,
  ceMPolygon = 42,
  ceSurface = 43,
  ceSeqend = 44,
  ceBrepIndexFace = 48,
};

// Kinds whose content is the list of their child entities (regions,
// bodies, solids and their face blocks, proxies): writers write the
// children in their place.
constexpr bool IsMadeOfChildren(int32_t Kind) noexcept {
  switch (Kind) {
    case ceRegion:
    case ceBody:
    case ce3dSolid:
    case 46:
    case 47:
    case ceBrepIndexFace:
    case ceProxy:
      return true;
    default:
      return false;
  }
}

// The two-byte kind record: a sub-kind (0 for every class of this library)
// and the kind code.
struct TqdEntTypeRec {
  uint8_t SubKind;
  TqdEntType Kind;
};

// ---------------------------------------------------------------- tables

// The 13 tables of a document (GetTable masks the index with 0x7F).
enum TqdTableIndex : uint8_t {
  tiTables = 0,        // section TABLES, under SECTIONS
  tiBlocks = 1,        // section BLOCKS, under SECTIONS
  tiEntities = 2,      // the block of the current layout (not stored)
  tiLTypes = 3,        // under TABLES
  tiLayers = 4,        // under TABLES
  tiStyles = 5,        // under TABLES
  tiDimStyles = 6,     // under TABLES
  tiBlockRecords = 7,  // under TABLES, a view of BLOCKS
  tiVPorts = 8,        // under TABLES
  tiMLineStyles = 9,   // stand-alone
  tiImageDefs = 10,    // stand-alone
  tiLayouts = 11,      // stand-alone group of the layouts
  tiTableStyles = 12,  // stand-alone, made on first use
};

inline constexpr int32_t TableCount = 13;

// The tables' own names, by index.
inline constexpr std::array<std::string_view, TableCount> TableNames{
    "TABLES", "BLOCKS", "ENTITIES", "LTYPE", "LAYER", "STYLE", "DIMSTYLE",
    "BLOCK_RECORD", "VPORT", "MLINESTYLES", "IMAGEDEFS", "LAYOUTS", "TABLESTYLE"};

// Names the library gives and compares with (line types, styles, blocks).
inline constexpr std::string_view sByLayer = "BYLAYER";
inline constexpr std::string_view sByBlock = "BYBLOCK";
inline constexpr std::string_view sContinuous = "CONTINUOUS";
inline constexpr std::string_view sStandard = "STANDARD";
inline constexpr std::string_view sModelSpace = "*MODEL_SPACE";
inline constexpr std::string_view sPaperSpace = "*PAPER_SPACE";

// ---------------------------------------------------------------- document status

// TqdDXFConverter::GetStatus values.
inline constexpr uint8_t stIdle = 0;       // handles are given at registration
inline constexpr uint8_t stLoading = 1;    // SetLoading(true): handles may be deferred
inline constexpr uint8_t stNoReload = 2;   // curves are not reloaded
inline constexpr uint8_t stClearing = 3;   // ClearDrawing or ClearBlocks running
inline constexpr uint8_t stDestroying = 4; // the document is being freed

// ---------------------------------------------------------------- creation parameters

// The record a document is created with.  A non-zero DeferHandles makes the
// document keep its registered-entity list from the start: while it loads,
// entities without handles get theirs only when loading ends, in the order
// they were registered.
struct TqdConverterParams {
  uint8_t DeferHandles;
  std::string FileName;
};

// ---------------------------------------------------------------- header variables

// The header variables by their DXF names.  An in-memory record: the DXF
// and DWG writers write it field by field.
struct TqdHeadVarStruct {
  TqdColorCAD CECOLOR;
  std::string CLAYER;
  std::string CELTYPE;
  double CELTSCALE;
  double CELWEIGHT;
  int32_t DWGCODEPAGE;  // 0: the system code page
  std::string DIMSTYLE;
  std::string DIMTXSTY;
  TqdDimStyle DimStyle;
  std::string TEXTSTYLE;
  double FILLETRAD;
  int32_t INSUNITS;
  double LTSCALE;
  int32_t MEASUREMENT;
  int32_t PDMODE;
  double PDSIZE;
  double TEXTSIZE;
  int32_t TILEMODE;
  TFPoint UCSORG;
  TFPoint UCSXDIR;
  TFPoint UCSYDIR;
  TqdDWGVersion Version;  // the release of a read file; acR9 for drawings built in code
  TFPoint INSBASE;
  uint8_t ATTMODE;
  // The model-space limits a read file holds (HasLimits); a drawing built
  // in code holds none, and the writers take its extents for them.
  bool HasLimits;
  TF2DPoint LIMMIN;
  TF2DPoint LIMMAX;
  // The paper-space limits a read file holds (HasPaperLimits): those of
  // the file's active paper layout, the document's layout 1.  A new
  // document's values are a sheet's default, (0, 0) to (12, 9).
  bool HasPaperLimits;
  TF2DPoint PLIMMIN;
  TF2DPoint PLIMMAX;
};

// The header of a new document.
inline const TqdHeadVarStruct DefaultHeadVars{
    DefaultColorCAD,          // CECOLOR: BYLAYER
    "0",                      // CLAYER
    std::string(sByLayer),    // CELTYPE
    1.0,                      // CELTSCALE
    LineWeightByLayer,        // CELWEIGHT
    0,                        // DWGCODEPAGE
    std::string(sStandard),   // DIMSTYLE
    std::string(sStandard),   // DIMTXSTY
    DefaultDimStyle,          // DimStyle
    std::string(sStandard),   // TEXTSTYLE
    0.5,                      // FILLETRAD
    4,                        // INSUNITS
    1.0,                      // LTSCALE
    0,                        // MEASUREMENT
    0,                        // PDMODE
    0.0,                      // PDSIZE
    0.18,                     // TEXTSIZE
    1,                        // TILEMODE
    {0, 0, 0},                // UCSORG
    {1, 0, 0},                // UCSXDIR
    {0, 1, 0},                // UCSYDIR
    acR9,                     // Version
    {0, 0, 0},                // INSBASE
    1,                        // ATTMODE
    false,                    // HasLimits
    {0, 0},                   // LIMMIN
    {0, 0},                   // LIMMAX
    false,                    // HasPaperLimits
    {0, 0},                   // PLIMMIN
    {12, 9},                  // PLIMMAX
};

// ---------------------------------------------------------------- callbacks

// The two callbacks of the iteration protocol.  The entity callback is called
// for every entity reached and answers whether an entity with content is
// expanded (0: its content is skipped); the finishing callback, which may be
// empty, is called with a complex entity after its content.
using TqdEntityProc = std::function<int32_t(TqdDXFEntity* Entity)>;

// The point callback of EnumPoints, a (Code, Data) pair: it runs for every
// point of every entity the renderer culls.
using TqdFPointProc = void (*)(void* Data, const TFPoint& P);
struct TqdFPointMethod {
  TqdFPointProc Code = nullptr;
  void* Data = nullptr;
  bool IsAssigned() const noexcept { return Code != nullptr; }
  void operator()(const TFPoint& P) const { Code(Data, P); }
};

// A point method that calls F (which must outlive the method).
template <class F>
TqdFPointMethod MakeFPointMethod(F& Func) noexcept {
  return TqdFPointMethod{[](void* Data, const TFPoint& P) { (*static_cast<F*>(Data))(P); }, &Func};
}

// The document's notification of the objects its creation routines make.
using TqdEntityNotifyEvent = std::function<void(TqdDXFEntity* Entity)>;

// A procedure that may change the face that replaces a text's missing font:
// (Text, Document, Unicode, FontName, Data).
using TqdFontSubstitutionProc = void (*)(const std::string& Text, TqdDXFConverter* Document, bool Unicode,
                                         std::string& FontName, void* Data);

// The process-wide font substitution procedure that new documents copy; not
// assigned at start.
inline TqdFontSubstitutionProc FontSubstitutionCallback = nullptr;

}  // namespace qd
