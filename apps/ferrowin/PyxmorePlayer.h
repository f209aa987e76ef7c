#pragma once
// The state the metafile player keeps as GDI would for a device context:
// the object table with pens, brushes and fonts made by creation records,
// the selections and saved states (all sharing the objects, so a selected or
// saved object lives on after the table lets it go), the mapping between
// page and device units, the world transform, the recorded path and the
// clip region with its outlines and segment clipper.
//
// Units: page units are world-transformed logical points (the form segments
// and figure points are clipped in); device units are what the clip
// region's handle and bounds hold.  Outlines are page units through the
// exact inverse of the page-to-device mapping.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Pyxmore.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Region.h"

namespace qd {

class TqdMetafile;

class TqdGDI {
public:
  virtual ~TqdGDI() = default;
};

class TqdBrush : public TqdGDI {
public:
  uint32_t Color = 0;
  int32_t FillKind = 0;  // 0 solid, 2..7 the six hatch styles
  // From a brush style, colour and hatch as LOGBRUSH holds them.
  void SetFromLogBrush(uint32_t Style, uint32_t AColor, uint32_t Hatch);
};

class TqdPen : public TqdGDI {
public:
  uint32_t Color = 0;
  int32_t Width = 0;
  uint8_t Style = 0;
};

class TqdExtPen : public TqdPen {
public:
  TqdBrush Brush;
};

class TqdFont : public TqdGDI {
public:
  std::string FaceName;
  uint8_t Charset = 0;
  int32_t Height = 0, Width = 0, Escapement = 0;
  bool Bold = false, Italic = false, Underline = false;
  // Stores the face name: "MS Sans Serif" in any case becomes "Microsoft
  // Sans Serif"; a symbol-set font that is not installed becomes Wingdings.
  void SetFaceName(const std::string& Name);
};

// True when a face of that family is installed (our stand-in for the
// symbol-set enumeration of the design).
bool SymbolFontExists(const std::string& FaceName);

// A path: figures by sub-path; never written itself.
class TqdExpDXFPath : public TqdExpDXFFigure {
public:
  explicit TqdExpDXFPath(const TPyxmoreData& AData) : TqdExpDXFFigure(AData) { NewSubPath(); }
  TqdFigureKind Kind() const noexcept override { return TqdFigureKind::Path; }
  void WriteDXF(TqdPyxmore&) override {}
  void NewSubPath() { SubPaths.emplace_back(); }
  void AddFigure(std::unique_ptr<TqdExpDXFFigure> Figure);
  // Closes the current sub-path: its last polyline gets the sub-path's
  // start, else a line goes back to it; then a new sub-path starts.
  void CloseFigure();
  // Data's boundaries := one polygon per non-empty sub-path.
  void ToHatchBoundary(TPyxmoreData& D) const;
  std::vector<TqdFigureList> SubPaths;
};

struct TIntPoint {
  int32_t X = 0, Y = 0;
};

class TqdRegion {
public:
  explicit TqdRegion(const TqdMetafile* AOwner) : Owner(AOwner) {}
  TqdRegion(const TqdRegion&) = default;
  TqdRegion& operator=(const TqdRegion&) = default;

  void Clear();
  void Assign(const TqdRegion& Source);
  // INTERSECTCLIPRECT: the logical rectangle, world-transformed and mapped
  // to device units, cuts the region (or becomes it).
  void IntersectRect(const TRect& Logical);
  // Cuts the region by a rectangle in device units (or makes it that
  // rectangle when inactive) and rebuilds the outlines.
  void IntersectDeviceRect(const TRect& Device);
  // EXTSELECTCLIPRGN and FILLRGN: region data of Size bytes (header and
  // rectangles in device units).  Data that does not fit its size leaves
  // the region inactive; false then.
  bool SetFromData(const uint8_t* Data, size_t Size);
  bool IsRectangle() const noexcept { return RectCount == 1; }
  // The page point's device pixel lies in the region.
  bool ContainsPagePoint(double X, double Y) const;
  // The page segment lies wholly beyond one side of the bounds.
  bool SegmentBeyondBounds(const TFPoint& P, const TFPoint& Q) const;
  // Appends the ends of the pieces of P-Q inside the outlines (page units),
  // two points per piece.
  void ClipSegment(const TFPoint& P, const TFPoint& Q, TqdPointList& Result) const;

  TRect Bounds{};  // device units
  bool Active = false;
  TRegion Handle;  // device units
  std::vector<TqdPointList> Polygons;  // page units, each closed
  int32_t RectCount = 0;
  // The data is in logical units (a filled region), not device units (a
  // clip): the outlines take its coordinates as they are.
  bool LogicalUnits = false;

private:
  void BuildOutlines();
  const TqdMetafile* Owner;
};

struct TqdSavedState {
  std::array<float, 6> Transform{};
  uint32_t TextAlign = 0;
  TIntPoint Position;
  std::shared_ptr<TqdPen> Pen;
  std::shared_ptr<TqdBrush> Brush;
  std::shared_ptr<TqdFont> Font;
  uint32_t TextColor = 0;
  int32_t MapMode = 1;
  TIntPoint ViewportExt, ViewportOrg, WindowExt, WindowOrg;
  uint32_t ArcDirection = AD_COUNTERCLOCKWISE;
  TqdRegion Clip{nullptr};
};

// Saved states one metafile may nest: each holds a copy of the clip region,
// so the depth bounds the memory a file can make us spend.
inline constexpr size_t MaxPlayerSaveDepth = 1024;

// The metafile player's state and the operations on it that creation,
// selection, mapping, path and clip records call.
class TqdMetafile {
public:
  explicit TqdMetafile(TqdPyxmore& AExporter);
  ~TqdMetafile();
  TqdMetafile(const TqdMetafile&) = delete;
  TqdMetafile& operator=(const TqdMetafile&) = delete;

  // ---- objects
  // A creation record (CREATEPEN, CREATEBRUSHINDIRECT, EXTCREATEPEN,
  // EXTCREATEFONTINDIRECTW) of Size bytes.  Records too short for their
  // kind and indices outside 1 .. HandleCount - 1 are ignored.
  void CreateGDIObject(const uint8_t* Record, size_t Size);
  void SelectObject(uint32_t Index);
  void DeleteObject(uint32_t Index);
  bool PenSelected() const noexcept { return CurrentPen && CurrentPen->Style != 5; }
  void ApplyPen(TPyxmoreData& D);
  void EnsureLineType(int32_t Style);

  // ---- playing
  // Plays every record of the metafile into the exporter, starting from a
  // fresh context (ResetContext).  A record that does not hold its fields
  // raises EReadError naming its index, type and offset; the figures of the
  // records before it stay with the exporter.
  void PlayMetafile(const TMetafile& Metafile);
  // Back to the state a new device context has: objects, selections, saved
  // states, mapping, transform, position, text settings, clip and path.  The
  // line types already defined in the exporter stay known.
  void ResetContext();
  // One record, its fields checked against its size.
  void PlayRecord(const TEmfRecord& R);

  // ---- states and mapping
  // SAVEDC: raises EReadError (through R when given) beyond
  // MaxPlayerSaveDepth.
  void SaveDC(const TEmfRecord* R = nullptr);
  // RESTOREDC: a negative Relative pops that many states, a positive one
  // goes back to that level; indices beyond the stack change nothing.
  void RestoreDC(int32_t Relative = -1);
  void SetMapMode(int32_t Mode);
  void SetWindowExt(int32_t CX, int32_t CY);
  void SetViewportExt(int32_t CX, int32_t CY);
  TIntPoint ApplyWorldTransform(double X, double Y) const noexcept;
  // Page point to device pixel, and device point back to page units.
  TIntPoint MapPoint(double X, double Y) const noexcept;
  TFPoint UnmapPoint(double X, double Y) const noexcept;
  // A page point as a figure point: mapped to the device as GDI maps,
  // (P - window origin) x extent ratio + viewport origin, then Y times
  // YSign, the global offsets added and X times MetafileRatio.
  TFPoint PageToFigure(double X, double Y) const noexcept;
  // A device point (region data) as a figure point.
  TFPoint DeviceToFigure(double X, double Y) const noexcept;
  // A length vector in page units scaled as figure points are (no origins,
  // no Y sign).
  TFPoint ScaleVector(double X, double Y) const noexcept;
  // Sign of the Y extent ratio (1 when it is 0).
  double GetYDirection() const noexcept;
  // MODIFYWORLDTRANSFORM: 1 identity, 2 the record's transform applied
  // before the current one, 3 after it, 4 replaces it.  Non-finite results
  // are ignored.
  void ModifyWorldTransform(const std::array<float, 6>& X, uint32_t Mode);
  void SetWorldTransform(const std::array<float, 6>& X);

  // ---- paths
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();

  // ---- clip records
  void IntersectClipRect(const TRect& Logical) { ClipRegion.IntersectRect(Logical); }
  bool SelectClipData(const uint8_t* Data, size_t Size) { return ClipRegion.SetFromData(Data, Size); }

  TqdPyxmore& Exporter;
  uint32_t HandleCount = 0;  // the header's object count
  std::vector<std::shared_ptr<TqdGDI>> Objects;
  std::shared_ptr<TqdPen> DefaultPen, CurrentPen;
  std::shared_ptr<TqdBrush> DefaultBrush, CurrentBrush;
  std::shared_ptr<TqdFont> CurrentFont;
  std::vector<TqdSavedState> SavedStates;
  std::unique_ptr<TqdExpDXFPath> Path;
  bool RecordingPath = false;
  TqdRegion ClipRegion;
  TPyxmoreData Data;
  std::array<float, 6> WorldTransform{1, 0, 0, 1, 0, 0};
  uint32_t TextAlign = 0, TextColor = 0;
  TIntPoint CurrentPosition;
  int32_t MapMode = 1;
  float YSign = -1;
  TIntPoint ViewportExt{1, 1}, ViewportOrg, WindowExt{1, 1}, WindowOrg;
  uint32_t DefinedPenLineTypes = 0;
  uint32_t ArcDirection = AD_COUNTERCLOCKWISE;
  double MetafileRatio = 1;
  // Faces of measured texts, by face name and height.
  TFontHandle MeasureFont(const std::string& FaceName, int32_t Height);

private:
  // Record handlers (PyxmorePlay.cpp).
  void PolyRecord(const TEmfRecord& R, bool Small, bool Closed, bool FromCurrent, bool Bezier);
  void PolyPolyRecord(const TEmfRecord& R, bool Small, bool Closed);
  // The outline is drawn for a selected pen unless a solid brush of the
  // pen's colour fills the closed figure anyway.
  bool OutlineWanted(bool Closed) const noexcept;
  // The end of the poly records: in a path the outline only; else the fill
  // (a brush selected, the figure closed, Fill allowing it) and the outline
  // when wanted.
  void FillAndOutline(bool Closed, bool Outline, bool Fill, const std::function<void()>& OutlineOut);
  void LineToPage(const TIntPoint& P);
  void OutlineSegment(const TIntPoint& A, const TIntPoint& B);
  void RectangleRecord(const TRect& Box);
  void RoundRectRecord(const TRect& Box, int32_t CX, int32_t CY);
  bool SetEllipseData(const TRect& Box);
  void EllipseRecord(const TRect& Box);
  void ArcRecord(uint32_t Type, const TRect& Box, const TIntPoint& Start, const TIntPoint& End);
  void AngleArcRecord(const TIntPoint& Centre, uint32_t Radius, float Start, float Sweep);
  void FillRgnRecord(const TEmfRecord& R);
  void ExtTextOutRecord(const TEmfRecord& R);
  bool ClipIsRectContaining(const TRect& PageBox) const;
  void AddRegionHatch(const TqdRegion& Region);
  // A hatch of the selected brush over the boundary (figure points).
  void FillBoundary(const TqdPointList& Boundary);
  std::string MeasureFace;
  int32_t MeasureHeight = 0;
  TFontHandle MeasureHandle;
};

// Texts as the exporter's DXF holds them: characters code page 1252 lacks
// become "\U+XXXX" escapes, a backslash is doubled; with AllEscaped every
// character becomes an escape.
std::string PlayerTextToDXF(std::u16string_view Text, bool AllEscaped);
// Whether code page 1252 has the character.
bool InCodePage1252(char16_t C) noexcept;

}  // namespace qd
