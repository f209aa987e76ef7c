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
#include <memory>
#include <vector>

#include "Pyxmore.h"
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
  TqdRegion Clip{nullptr};
};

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

  // ---- states and mapping
  void SaveDC();
  void RestoreDC();
  void SetMapMode(int32_t Mode);
  void SetWindowExt(int32_t CX, int32_t CY);
  void SetViewportExt(int32_t CX, int32_t CY);
  TIntPoint ApplyWorldTransform(double X, double Y) const noexcept;
  // Page point to device pixel, and device point back to page units.
  TIntPoint MapPoint(double X, double Y) const noexcept;
  TFPoint UnmapPoint(double X, double Y) const noexcept;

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
};

}  // namespace qd
