#pragma once
// Ferrowin's metafile exporter without widgets: the figure description
// TPyxmoreData, the figure classes, the exporter TqdPyxmore with its drawing
// operations and its own DXF text writer (a fixed template of tables and
// objects around the collected records), for releases R14 (AC1014) and
// R2000 (AC1015).  Uses only the platform and the foundation.
//
// Coordinates of figures are drawing units, Y up.  Texts are UTF-8 inside
// and leave in code page 1252, the one DXF readers assume without a
// $DWGCODEPAGE.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/qdFunction_colors.h"
#include "foundation/qdTypes.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace qd {

QD_DECLARE_EXCEPTION(EPyxmoreError, Exception);

class TqdPyxmore;
class TqdMetafile;
class TMetafile;
class TMetafileCanvas;
class TqdExpDXFTextStyle;

using TqdPointList = std::vector<TFPoint>;

// Names of the arrow blocks by arrow kind.
inline constexpr const char* PyxmoreArrowNames[21] = {
    "_CLOSEDFILLED", "_CLOSEDBLANK", "_CLOSED",      "_DOT",         "_ARCHTICK",  "_OBLIQUE", "_OPEN",
    "_ORIGIN",       "_ORIGIN2",     "_OPEN90",      "_OPEN30",      "_DOTSMALL",  "_DOTBLANK", "_SMALL",
    "_BOXBLANK",     "_BOXFILLED",   "_DATUMBLANK",  "_DATUMFILLED", "_INTEGRAL",  "_USERARROW", "_NONE"};
inline constexpr uint8_t ArrowOpen = 6, ArrowOrigin = 7, ArrowOrigin2 = 8, ArrowNone = 20;

// Dimension style of one dimension.  The arrow handles are those of the
// arrow blocks' BLOCK_RECORDs, filled in when the dimension is written.
struct TqdPyxmoreDimStyle {
  uint8_t Arrow1 = 0, Arrow2 = 0;
  int32_t ArrowHandle1 = 0, ArrowHandle2 = 0;
  float ArrowSize = 0.18f, Extension = 0.18f, Offset = 0.0625f, TextHeight = 0.18f, Gap = 0.09f;
};

// The description of one figure.  What the design kept in one storage read
// by figure kind is held in separate members here; boundaries are values.
struct TPyxmoreData {
  uint16_t Count = 0;     // boundaries in Boundaries (kept equal to its size by the operations)
  uint8_t Flags = 0;      // 1: closed polyline; hatch: solid; text: italic
  uint8_t FillKind = 0;   // 0 solid, 1 user pattern, 2..7 hatch styles
  uint8_t OutlineKind = 0;  // hatch: 0 polygons, 1 Beziers, 2 circle, 3 ellipse; arc: 0 circular, 1 elliptic
  uint32_t Color = 0;     // 0x00BBGGRR or a colour code
  const TqdExpDXFTextStyle* TextStyle = nullptr;  // R14 texts (borrowed from the exporter)
  std::optional<TqdPyxmoreDimStyle> DimStyle;     // dimensions
  float PenWidth = 0, Rotation = 0, ConstWidth = 0;
  std::string Name;
  TFPoint Point1{}, Point2{}, Point3{}, Point4{};
  float Radius = 0;                 // circle and arc radius; ellipse ratio
  std::vector<TqdPointList> Boundaries;
  uint8_t HAlign = 0, VAlign = 0;
  float TextWidth = 0;
  float StartAngle = 0, EndAngle = 0;  // degrees (circular), radians (elliptic)
  double ScaleX = 0, ScaleY = 0;       // insert scales; ScaleX also the hatch pattern scale
  float TextHeight = 0, WidthFactor = 0;
};

// ---------------------------------------------------------------- table items

class TqdExpDXFLayer {
public:
  explicit TqdExpDXFLayer(std::string AName) : Name(std::move(AName)) {}
  std::string Name;
  std::string LineType = "Continuous";
  uint8_t Flags = 0;
  int32_t Color = 7;
  int32_t LineWeight = -3;
};

class TqdExpDXFTextStyle {
public:
  std::string Name;
  int32_t Flags = 0;
  float Height = 0, WidthFactor = 1, Oblique = 0;
  int32_t GenerationFlags = 0;
  float LastHeight = 10;
  std::string FontFile = "txt";
  std::string BigFontFile;
};

class TqdExpDXFBlock {
public:
  std::string Name;
  int32_t RecordHandle = 0;
  std::vector<std::string> Lines;
};

// One line of a user hatch pattern (lengths in pattern units).
struct TqdPatternLine {
  float Angle = 0, BaseX = 0, BaseY = 0, OffsetX = 0, OffsetY = 0;
  std::vector<float> Dashes;
};

// ---------------------------------------------------------------- figures

enum class TqdFigureKind : uint8_t {
  Line, Pixel, Solid, Rectangle, Text, MText, Polyline, PolyBezier, Ellipse, Arc, Hatch, Dimension, Path
};

class TqdExpDXFFigure;
using TqdFigureList = std::vector<std::unique_ptr<TqdExpDXFFigure>>;

class TqdExpDXFFigure {
public:
  explicit TqdExpDXFFigure(const TPyxmoreData& AData) : Data(AData) {}
  virtual ~TqdExpDXFFigure() = default;
  TqdExpDXFFigure(const TqdExpDXFFigure&) = delete;
  TqdExpDXFFigure& operator=(const TqdExpDXFFigure&) = delete;

  virtual TqdFigureKind Kind() const noexcept = 0;
  // Lines that replace the figure in the white-rectangle pass.
  virtual void Explode(TqdFigureList& Lines) const {}
  // R: integer rectangle, Left <= Right, Top <= Bottom (numerically).
  virtual bool IntersectsRect(const TRect& R) const { return false; }
  // The figure's outline for filling a path.
  virtual void GetOutlinePoints(TqdPointList& Points) const;
  virtual void WriteDXF(TqdPyxmore& Exporter) = 0;

  std::string LayerName = "0";
  TPyxmoreData Data;

protected:
  void ExplodePoints(const TqdPointList& Points, bool Closed, TqdFigureList& Lines) const;
};

class TqdExpDXFLine : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Line; }
  void GetOutlinePoints(TqdPointList& Points) const override;
  void WriteDXF(TqdPyxmore& E) override;
};

class TqdExpDXFPixel : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Pixel; }
  void WriteDXF(TqdPyxmore& E) override;
};

class TqdExpDXFSolid : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Solid; }
  void WriteDXF(TqdPyxmore& E) override;
};

class TqdExpDXFRectangle : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Rectangle; }
  void Explode(TqdFigureList& Lines) const override;
  bool IntersectsRect(const TRect& R) const override;
  void GetOutlinePoints(TqdPointList& Points) const override;
  void WriteDXF(TqdPyxmore& E) override;
  TqdPointList Corners() const;
};

class TqdExpDXFText : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Text; }
  void WriteDXF(TqdPyxmore& E) override;
};

class TqdExpDXFMText : public TqdExpDXFFigure {
public:
  using TqdExpDXFFigure::TqdExpDXFFigure;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::MText; }
  bool IntersectsRect(const TRect& R) const override;
  void WriteDXF(TqdPyxmore& E) override;
  // The parts of the text outside R (rotations 0, 90 and 270).
  void TrimByRect(const TRect& R, TqdFigureList& Parts) const;
};

class TqdExpDXFPolyline : public TqdExpDXFFigure {
public:
  // A copy of boundary Index of Data (no points when there is none).
  TqdExpDXFPolyline(const TPyxmoreData& AData, int32_t Index);
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Polyline; }
  void Explode(TqdFigureList& Lines) const override;
  bool IntersectsRect(const TRect& R) const override;
  void GetOutlinePoints(TqdPointList& Points) const override;
  void WriteDXF(TqdPyxmore& E) override;
  // Recomputes the box in Point1, Point2 after the points changed.
  void UpdateBox();
  TqdPointList Points;
};

class TqdExpDXFPolyBezier : public TqdExpDXFPolyline {
public:
  using TqdExpDXFPolyline::TqdExpDXFPolyline;
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::PolyBezier; }
  void WriteDXF(TqdPyxmore& E) override;
};

class TqdExpDXFEllipse : public TqdExpDXFFigure {
public:
  TqdExpDXFEllipse(const TPyxmoreData& AData, bool AIsEllipse) : TqdExpDXFFigure(AData), IsEllipse(AIsEllipse) {}
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Ellipse; }
  void Explode(TqdFigureList& Lines) const override;
  bool IntersectsRect(const TRect& R) const override;
  void GetOutlinePoints(TqdPointList& Points) const override;
  void WriteDXF(TqdPyxmore& E) override;
  bool IsEllipse;
};

class TqdExpDXFArc : public TqdExpDXFFigure {
public:
  explicit TqdExpDXFArc(const TPyxmoreData& AData) : TqdExpDXFFigure(AData), ArcKind(AData.OutlineKind) {}
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Arc; }
  void Explode(TqdFigureList& Lines) const override;
  bool IntersectsRect(const TRect& R) const override;
  void GetOutlinePoints(TqdPointList& Points) const override;
  void WriteDXF(TqdPyxmore& E) override;
  uint8_t ArcKind;
};

class TqdExpDXFHatch : public TqdExpDXFFigure {
public:
  explicit TqdExpDXFHatch(const TPyxmoreData& AData);
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Hatch; }
  void WriteDXF(TqdPyxmore& E) override;
  void SetPatternFromFill();
  uint8_t HatchStyle = 0;
  float PatternAngle = 0;
  std::vector<TqdPatternLine> PatternLines;
  float PatternScale = 0;
  uint8_t PatternType = 1;
  uint8_t FillKind = 0, OutlineKind = 0;
  std::vector<TqdPointList> Boundaries;
  int32_t BoundaryCount = 0;  // the boundaries kept
  std::string PatternName;
};

class TqdExpDXFDimension : public TqdExpDXFFigure {
public:
  explicit TqdExpDXFDimension(const TPyxmoreData& AData)
      : TqdExpDXFFigure(AData), DimStyle(AData.DimStyle.value_or(TqdPyxmoreDimStyle{})) {}
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Dimension; }
  void WriteDXF(TqdPyxmore& E) override;
  TqdPyxmoreDimStyle DimStyle;
};

// ---------------------------------------------------------------- geometry routines

// Cubic B-spline of the given knots sampled by Fraction of each span, the
// first and last control points included.
void SampleBSpline(const TqdPointList& Control, std::vector<double> Knots, TqdPointList& Result, double Fraction);
// Control points (joints doubled) and knots of a chain of cubic Beziers of
// N = 3k + 1 points.
void BezierToBSpline(const TqdPointList& Points, TqdPointList& Control, std::vector<double>& Knots, bool SingleStep);
// Start and end of an arc in degrees to radians with End above Start: the
// arc routine's own rule (Start reduced by whole turns when above End, then
// End one turn on when still below).
void NormalizeArcRange(double& Start, double& End) noexcept;
// N + 1 points of an elliptic arc (radians after NormalizeArcRange of the
// degrees given) appended to Points.
void AddRotatedEllipticArc(TqdPointList& Points, const TFPoint& C, double Rx, double Ry, double StartDeg,
                           double EndDeg, double Sin, double Cos, int32_t N = 48);
// The pieces of the integer segment outside R (see the white-rectangle pass).
void CutSegmentByRect(const TFPoint& A, const TFPoint& B, const TRect& R, std::vector<std::pair<TFPoint, TFPoint>>& Out);
// Replaces Figure by its parts outside the white rectangle R: true when it
// was replaced (Out then holds the parts, possibly none).
bool ClipFigureByWhiteRect(const TqdExpDXFFigure& Figure, const TRect& R, TqdFigureList& Out);
// Integer rectangle of the rounded, normalised points.
TRect RoundedBox(double X1, double Y1, double X2, double Y2) noexcept;

// ---------------------------------------------------------------- the exporter

// Shows the warning of SaveToFile (undefined insert names); the window
// installs it.  Empty: the warning is not shown.
inline std::function<void(const std::string& Caption, const std::string& Text)> PyxmoreWarningHook;
// Black as colour 250 instead of 7.
inline bool AlternativeBlack = false;
// Added to every point the player maps.
inline float GlobalOffsetX = 0, GlobalOffsetY = 0;

class TqdPyxmore {
public:
  TqdPyxmore();
  virtual ~TqdPyxmore();
  TqdPyxmore(const TqdPyxmore&) = delete;
  TqdPyxmore& operator=(const TqdPyxmore&) = delete;

  // ---- options
  uint8_t Version = 1;  // 0 R14, 1 R2000
  TqdPalette Palette;
  bool BezierAsPolyline = false;
  float HatchScale = 1, LTypeScale = 1;
  bool ParseWhite = false;
  uint8_t Measurement = 1;
  float HatchPatternUnit = 300.0f;
  double PenWidthRatio = -1;
  double UnitSize = 1;
  bool Use01MM = false, UseMetafileRatio = false, UseUnicode = false;
  void SetParseWhite(bool V) { ParseWhite = V; }
  void SetUse01MM(bool V) { Use01MM = V; }
  void SetVersion(uint8_t V) { Version = V; }

  // ---- drawing operations (the data is copied)
  void AddPixel(const TPyxmoreData& D);
  void AddLine(const TPyxmoreData& D);
  void AddRectangle(const TPyxmoreData& D);
  void AddArc(const TPyxmoreData& D);
  void AddCircle(const TPyxmoreData& D);
  void AddEllipse(const TPyxmoreData& D);
  void AddDimension(const TPyxmoreData& D);
  void AddHatch(const TPyxmoreData& D);
  void AddPatternHatch(const TPyxmoreData& D, std::vector<TqdPatternLine> PatternLines, const std::string& PatternName,
                       uint8_t HatchStyle, uint8_t PatternType);
  void AddMText(const TPyxmoreData& D);
  void AddText(const TPyxmoreData& D);
  void AddPolyline(const TPyxmoreData& D, int32_t Index);
  void AddPolyBezier(const TPyxmoreData& D, int32_t Index);
  void AddSolid(const TPyxmoreData& D);
  // The common end of the operations: into the recorded path, written into
  // the open block, or collected.
  void AddFigure(std::unique_ptr<TqdExpDXFFigure> Figure);

  // ---- blocks, inserts, tables
  void BeginBlockEx(const std::string* Name, const std::string* XrefPath);
  void BeginBlock(const std::string& Name) { BeginBlockEx(&Name, nullptr); }
  void EndBlock();
  void AddInsert(const TPyxmoreData& D);
  void AddLineType(const std::string& Name, const float* Dashes, int32_t High);
  void AddLineType(const std::string& Name, std::initializer_list<float> Dashes) {
    AddLineType(Name, Dashes.begin(), static_cast<int32_t>(Dashes.size()) - 1);
  }
  // nullptr: layer "0".  A layer whose name is already listed (ignoring
  // case) is not added: the listed one becomes current.
  void SetCurrentLayer(std::unique_ptr<TqdExpDXFLayer> Layer);
  void SetCurrentLayerName(const std::string& Name);
  TqdExpDXFBlock* BlockByName(const std::string& Name) const;
  TqdExpDXFTextStyle* StyleByFontName(const std::string& FontName);
  std::string StyleByWidthFactor(double Factor);
  bool HasLineType(const std::string& Name) const;
  // Back to the state of a new exporter.
  void Clear();
  double ScaleValue(double X) const noexcept { return UnitSize * (Use01MM ? X / 100.0 : X); }

  // ---- saving
  void SaveToStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);

  // ---- loading (each adds to what was collected before)
  // Plays the metafile into the collected figures.
  void LoadFromMetafile(const TMetafile& Metafile);
  // A metafile read from the stream or the file (what TMetafile reads).
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  // A metafile canvas to paint on (made on first use, no reference device).
  TMetafileCanvas& GetCanvas();
  // When a canvas was handed out: closes it, plays its metafile and lets
  // both go (also on failure); nothing otherwise.
  void LoadFromCanvas();

  // ---- the player (created on first use)
  TqdMetafile& GetPlayer();
  TqdMetafile* PlayerOrNull() const noexcept { return Player.get(); }

  // ---- group writers (append to Output)
  void WriteGroupInt(int32_t Code, int64_t Value);
  // Several integer groups in the order given.
  void WriteGroupInts(std::initializer_list<std::pair<int32_t, int64_t>> Groups) {
    for (auto& [Code, Value] : Groups) WriteGroupInt(Code, Value);
  }
  void WriteGroupString(int32_t Code, const std::string& Text);
  void WriteGroupFloat(int32_t Code, double Value);
  int32_t WriteNextHandle();
  int32_t WriteRecordHead(const std::string& Name, const char* Subclass);
  void WritePoint2D(int32_t Code, const TFPoint& P);
  void WritePoint(int32_t Code, const TFPoint& P);
  void WriteColor(const TPyxmoreData& D);
  void WriteLTypeScale();
  void WriteLineTypeAndWeight(const TPyxmoreData& D);
  void WriteLWPolylineHead(const TPyxmoreData& D, int32_t Count);
  void WriteDimStyleOverrides(const std::string& AppName, const TqdPyxmoreDimStyle& S);
  std::string GetACADVer() const { return Version == 0 ? "AC1014" : "AC1015"; }
  int32_t ConvertColor(uint32_t Color) const noexcept;
  // Group 370's value, or -1 when none is written.
  int32_t LineWeightOf(float PenWidth) const noexcept;

  // ---- state (read by figures, the player and tests)
  std::vector<std::string>* Output;
  std::vector<std::string> EntityLines, LTypeLines, BlockRecordLines;
  std::vector<std::string> UndefinedInserts;
  std::vector<std::unique_ptr<TqdExpDXFBlock>> Blocks;
  std::vector<std::unique_ptr<TqdExpDXFLayer>> Layers;
  std::vector<std::unique_ptr<TqdExpDXFTextStyle>> TextStyles;
  TqdFigureList Figures;
  TqdExpDXFLayer* CurrentLayer = nullptr;
  std::string CurrentLayerName = "0";
  std::string CurrentBlockName;
  bool InBlock = false;
  uint32_t DimensionBlockCounter = 0;
  int32_t HandleCounter = 32;
  TFPoint ExtMin{1e20, 1e20, 0}, ExtMax{-1e20, -1e20, 0};
  std::vector<std::string> LineTypeNames;  // names of the LTYPE records written

private:
  void ResetState();
  void WhiteRectanglePass();
  void TakeExtents(double X, double Y) noexcept;
  std::vector<std::string>* ExtentsList = nullptr;  // the list whose points count for the extents
  std::unique_ptr<TqdMetafile> Player;
  std::unique_ptr<TMetafile> CanvasMetafile;
  std::unique_ptr<TMetafileCanvas> Canvas;
};

// Keeps Output, InBlock and the block name, and puts them back when it goes.
class TqdOutputGuard {
public:
  explicit TqdOutputGuard(TqdPyxmore& E)
      : Exporter(E), Output(E.Output), InBlock(E.InBlock), BlockName(E.CurrentBlockName) {}
  ~TqdOutputGuard() {
    Exporter.Output = Output;
    Exporter.InBlock = InBlock;
    Exporter.CurrentBlockName = BlockName;
  }
  TqdOutputGuard(const TqdOutputGuard&) = delete;
  TqdOutputGuard& operator=(const TqdOutputGuard&) = delete;
  std::vector<std::string>* Saved() const noexcept { return Output; }

private:
  TqdPyxmore& Exporter;
  std::vector<std::string>* Output;
  bool InBlock;
  std::string BlockName;
};

// Table names may not hold < > / \ " : ; ? * | = ` or control characters:
// each becomes "_"; an empty name becomes "_".
std::string SafeTableName(const std::string& Name);

// The sample drawing of the window's "Make DXF directly" (Version 0: R14).
void BuildSampleDrawing(TqdPyxmore& Exporter, uint8_t Version);

}  // namespace qd
