// The drawing of area entities and pictures: filled regions, gradients,
// hatches, pattern fills, multi-polygons, wipeouts, raster images and OLE
// frames; the gradient renderers (GDI+, else the gradient fill entry), the
// tiles of pattern fills, and the drawing of a whole image into a metafile.
//
// Areas become regions of the canvas's logical coordinates, made only near
// the clip box (a fill far larger than the target costs what shows), and
// are then filled, shaded through a clip, or clipped to; a solid fill of
// one boundary drawn as its polygon makes none.  Pictures go onto
// the parallelogram of their projected corners: stretched into ScreenBox
// when they stand upright, through GDI+ otherwise.  In export mode every
// step goes through the output primitives and their drawing events.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_ole.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction.h"
#include "graphics/GDIPLUS.h"
#include "graphics/qdBitmap.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

// Pattern fills drawn tile by tile stop at this many tiles: beyond it the
// tiles are far too small to be seen one by one (and an export would grow
// without bound).
constexpr int64_t MaxPatternTiles = 1 << 18;
// The larger side of the picture DrawToMetafile makes, in screen pixels.
constexpr double MetafileMaxPixels = 32765.0;
// Pictures GDI+ cannot take at once are cut into tiles of about this many
// pixels a side.
constexpr double ImageTileSide = 555.0;

bool IsColorCodeValue(int32_t C) noexcept {
  const uint32_t U = uint32_t(C);
  return U == ColorCodeDefault || U == ColorCodeByLayer || U == ColorCodeByBlock;
}

// The region of the canvas near the clip box where regions are built: a
// pixel more on each side, so that edges at the border stay exact.
TRect RegionLimit(const TRect& ClipBox) noexcept {
  return {ClipBox.Left - 2, ClipBox.Top - 2, ClipBox.Right + 2, ClipBox.Bottom + 2};
}

// Direction of Q - P in degrees, [0, 360), with the Y axis mirrored so that
// 0 points right and 90 up on the screen.
double ScreenAngle(const TFPoint& P, const TFPoint& Q) noexcept {
  const double A = std::atan2(-(Q.Y - P.Y), Q.X - P.X) * 180.0 / std::numbers::pi;
  return A < 0 ? A + 360.0 : A;
}

double Distance(const TPoint& A, const TPoint& B) noexcept {
  return std::hypot(double(B.X) - A.X, double(B.Y) - A.Y);
}


// Puts the canvas's clip region back when it goes (nullptr: none).
class TClipRestore {
public:
  explicit TClipRestore(TDeviceContext* DC) : Canvas(DC) {
    if (Canvas != nullptr && Canvas->HasClipRgn()) {
      Saved = std::make_unique<TRegion>();
      Canvas->GetClipRgn(*Saved);
    }
  }
  ~TClipRestore() {
    if (Canvas != nullptr) Canvas->SelectClipRgn(Saved.get());
  }
  TClipRestore(const TClipRestore&) = delete;
  TClipRestore& operator=(const TClipRestore&) = delete;

private:
  TDeviceContext* Canvas;
  std::unique_ptr<TRegion> Saved;
};

// Entities lent to a layout for one drawing and taken back (not freed) when
// it ends, also when an exception passes.
class TBorrowedEntities {
public:
  explicit TBorrowedEntities(TqdDXFLayout* ALayout) : Layout(ALayout) {}
  ~TBorrowedEntities() {
    for (TqdDXFEntity* E : Lent) Layout->RemoveEntity(E);
  }
  TBorrowedEntities(const TBorrowedEntities&) = delete;
  TBorrowedEntities& operator=(const TBorrowedEntities&) = delete;
  void Lend(TqdDXFEntity* E) {
    if (E != nullptr && Layout->AddEntity(E) >= 0) Lent.push_back(E);
  }

private:
  TqdDXFLayout* Layout;
  std::vector<TqdDXFEntity*> Lent;
};

// A private image of the class (the drawing image when none or not an
// image class) over a document with its default tables, transparent,
// without border.  Entities lent to its model layout are drawn once its
// extents are recomputed.
std::unique_ptr<TqdCADImage> PrivateImage(const TClassInfo* ImageClass) {
  std::unique_ptr<TqdCADImage> Image;
  if (ImageClass != nullptr && ImageClass->InheritsFrom(TqdCADImage::StaticClassInfo())) {
    std::unique_ptr<TObject> Made(ImageClass->Create());
    if (auto* I = dynamic_cast<TqdCADImage*>(Made.get())) {
      Made.release();
      Image.reset(I);
    }
  }
  if (!Image) Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  Image->SetWithoutBorder(true);
  Image->SetTransparent(true);
  Image->SetBackgroundColor(0xFFFFFF);
  return Image;
}

// The pattern box with Left <= Right and Top >= Bottom.
TFRect NormalPatternBox(const TqdFillDefinition& Def) {
  const TFRect B = Def.GetPatternBox();
  return TFRect{{std::min(B.Left(), B.Right()), std::max(B.Top(), B.Bottom()), 0.0},
                {std::max(B.Left(), B.Right()), std::min(B.Top(), B.Bottom()), 0.0}};
}

// The drawing layer's services to pattern fills.
void DrawTileHook(TqdFillDefinition& Definition, TDeviceContext& DC, const TRect& R, const TClassInfo* ImageClass) {
  const TFRect Box = NormalPatternBox(Definition);
  if (IsBadBox(Box) != 0) return;
  std::unique_ptr<TqdCADImage> Image = PrivateImage(ImageClass);
  TqdDXFLayout* Layout = Image->GetConverter()->GetModelLayout();
  if (Layout == nullptr) return;
  TBorrowedEntities Lent(Layout);
  for (int32_t I = 0; I < Definition.GetPatternEntityCount(); ++I) Lent.Lend(Definition.GetPatternEntity(I));
  Image->RecalcExtents();
  Image->SetFixedExtents(Box);
  Image->Draw(DC, R);
}

std::unique_ptr<TMetafile> DrawToMetafileHook(TqdCADFill& Fill, int32_t Width, int32_t Height) {
  std::unique_ptr<TqdCADImage> Image = PrivateImage(nullptr);
  TqdDXFLayout* Layout = Image->GetConverter()->GetModelLayout();
  if (Layout == nullptr) return nullptr;
  TBorrowedEntities Lent(Layout);
  Lent.Lend(&Fill);
  Image->RecalcExtents();
  try {
    return Image->DrawToMetafile(Width, Height);
  } catch (const Exception&) {
    return nullptr;  // a metafile too large to record
  }
}

bool DeviceGradientFill(TDeviceContext& DC, const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh,
                        uint32_t MeshCount, TGradientMode Mode) {
  return DC.GradientFill(Vertices, VertexCount, Mesh, MeshCount, Mode);
}

// A gradient vertex's channel of a colour value (0x00BBGGRR).
TTriVertex Vertex(int32_t X, int32_t Y, int32_t Color) noexcept {
  const uint32_t C = uint32_t(Color);
  return {X, Y, uint16_t((C & 0xFFu) << 8), uint16_t(C & 0xFF00u), uint16_t((C & 0xFF0000u) >> 8), 0};
}

}  // namespace

// ---------------------------------------------------------------- process-wide

double AlignDown(double Value, double Start, double Step) noexcept {
  if (Value == Start || !(Step != 0.0)) return Start;
  return Start + Step * std::floor((Value - Start) / Step);
}

bool GradientFillFallback(TDeviceContext& DC, const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t*,
                          uint32_t, TGradientMode) {
  if (Vertices == nullptr || VertexCount < 2) return false;
  const TTriVertex& A = Vertices[0];
  const TTriVertex& B = Vertices[1];
  const TColor Color = TColor(A.Red >> 8) | TColor(A.Green >> 8) << 8 | TColor(A.Blue >> 8) << 16;
  DC.FillRect(MakeRect(std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)),
              MakeSolidBrush(Color));
  return true;
}

void InitializeDrawing() {
  static const bool Done = [] {
    GradientFillEntry = &DeviceGradientFill;
    TqdPatternFillHooks Hooks;
    Hooks.DrawTile = &DrawTileHook;
    Hooks.DrawToMetafile = &DrawToMetafileHook;
    SetPatternFillHooks(std::move(Hooks));
    InstallXrefImageHooks();
    InitializeTextDrawing();
    return true;
  }();
  (void)Done;
}

bool TqdCADImage::IsRightAngle(double Angle) noexcept {
  const int64_t K = Round(Angle) / 90;
  return std::fabs(Angle - 90.0 * double(K)) < 1e-9;
}

// ---------------------------------------------------------------- colours

uint32_t TqdCADImage::GdiPlusColor(int32_t Color) const {
  // Colour codes stand for the default colour before anything else, so
  // that their high bits never reach the alpha.
  int32_t C = IsColorCodeValue(Color) ? DefaultColor : Color;
  if (!IsColorCodeValue(Color)) {
    if (DrawMode == 1) {
      if (BackgroundColor == 0)
        C = C != 0 ? 0xFFFFFF : 0;
      else if (BackgroundColor == 0xFFFFFF)
        C = C != 0xFFFFFF ? 0 : 0xFFFFFF;
      else
        C = DefaultColor;
    } else if (DrawMode == 2) {
      C = 0x808080;
    }
  }
  const uint32_t Alpha = 255u - ((uint32_t(C) >> 24) & 0xFFu);
  return (Alpha << 24) | SwapRGBToBGR(uint32_t(C));
}

int32_t TqdCADImage::GradientColor(const TqdCADGradientPolygon* Entity, int32_t Index) const {
  const int32_t C = int32_t(Entity->GetGradientColor(Index));
  if (uint32_t(C) == ColorCodeByLayer || uint32_t(C) == ColorCodeByBlock) {
    const int32_t Drawn = DrawState.CurrentColor;
    return IsColorCodeValue(Drawn) ? DefaultColor : Drawn;
  }
  return uint32_t(C) == ColorCodeDefault ? DefaultColor : C;
}

// ---------------------------------------------------------------- regions

std::unique_ptr<TRegion> TqdCADImage::PolylineRegion(TqdDXFEntity* Entity) {
  auto Region = std::make_unique<TRegion>();
  const auto* Poly = dynamic_cast<const TqdCADBasePolyline*>(Entity);
  if (Poly == nullptr) return Region;
  const TFPointList& Points = Poly->GetPoints();
  ScreenPoints.clear();
  for (int32_t I = 0; I < Points.GetCount(); ++I) {
    TPoint P;
    WorldToScreen(Points.GetPoint(I), P);
    ScreenPoints.push_back(P);
  }
  const TRect Limit = RegionLimit(ClipBox);
  *Region = TRegion::FromPolygon(ScreenPoints.data(), int32_t(ScreenPoints.size()), TPolyFillMode::Winding, &Limit);
  return Region;
}

TRect TqdCADImage::ClipCanvasToRegion(TRegion& Region) {
  const TRect Box = Region.GetBox();
  if (Canvas != nullptr) ApplyClipRegion(nullptr, Region, true);
  return Box;
}

// ---------------------------------------------------------------- filled regions

void TqdCADImage::DrawPolyPolygon(TqdDXFEntity* Entity) {
  auto* Poly = dynamic_cast<TqdCADPolyPolygon*>(Entity);
  if (Poly == nullptr) return;
  const int32_t Saved = SaveState(Entity);
  // Whatever leaves the drawing, the state and the clip come back and the
  // brush returns to the background fill.
  struct TEnd {
    TqdCADImage& Self;
    TqdDXFEntity* Entity;
    int32_t Saved;
    ~TEnd() {
      Self.RestoreState(Entity, Saved);
      Self.SetColor(Self.DrawState.CurrentColor, ckBackgroundFill);
    }
  } End{*this, Entity, Saved};

  // Hatches drawn by their lines, or not at all, need no region.
  auto* Hatch = dynamic_cast<TqdCADHatch*>(Entity);
  const uint8_t Style = Hatch != nullptr ? Hatch->GetFillStyle() : 0;
  if (!Poly->IsSolidFill() && (Style == 1 || Style == TqdCADHatch::FillStylePattern)) {
    if (Style != 1 && Hatch != nullptr) DrawSegments(Entity, Hatch->GetFillLines(), false);
    return;
  }

  auto* Fill = dynamic_cast<TqdCADFill*>(Entity);
  auto* Gradient = dynamic_cast<TqdCADGradientPolygon*>(Entity);
  const bool IsGradient = Poly->IsSolidFill() && IsGradientFill(Entity);
  int32_t Boundaries = 0;
  for (const std::unique_ptr<TF2DPointList>& B : Poly->GetBoundaries()) Boundaries += B != nullptr;
  // A solid fill of one boundary that goes out as a polygon (in export
  // mode, into a metafile, or onto a canvas without GDI+) needs no region:
  // only the brushes, clips and rectangles of the other ways use it.
  const bool AsPolygon = Poly->IsSolidFill() && !(IsGradient && !IsExporting) &&
                         (IsExporting || !GdiPlusPresent || MetafileMode) && Fill == nullptr && Boundaries == 1;

  // The boundaries: in alternate mode one poly-polygon (a boundary inside
  // another cuts a hole); in any other mode each made alone and joined by
  // XOR.
  const TPolyFillMode Mode = GetRegionFillMode() == 2 ? TPolyFillMode::Winding : TPolyFillMode::Alternate;
  // A solid fill of several boundaries in alternate mode goes to the page
  // writers as its rings, which each of them fills by the even-odd rule
  // itself: a region of many or self-crossing rings holds a rectangle for
  // every inside stretch of every row, millions of them on a page.
  const bool AsRings = Poly->IsSolidFill() && IsExporting && Events.OnPolyPolygon && Fill == nullptr &&
                       Boundaries > 1 && Mode == TPolyFillMode::Alternate;
  const bool NoRegion = AsPolygon || AsRings;
  const TRect Limit = RegionLimit(ClipBox);
  auto Region = std::make_unique<TRegion>();
  ScreenPoints.clear();
  ScreenCounts.clear();
  for (const std::unique_ptr<TF2DPointList>& B : Poly->GetBoundaries()) {
    if (!B) continue;
    const size_t Start = ScreenPoints.size();
    for (int32_t I = 0; I < B->GetCount(); ++I) {
      const TF2DPoint Q = B->GetPoint(I);
      TPoint P;
      WorldToScreen(TFPoint{Q.X, Q.Y, 0.0}, P);
      ScreenPoints.push_back(P);
    }
    const int32_t N = int32_t(ScreenPoints.size() - Start);
    ScreenCounts.push_back(N);
    if (Mode != TPolyFillMode::Alternate && !NoRegion)
      Region->CombineWith(TRegion::FromPolygon(ScreenPoints.data() + Start, N, Mode, &Limit), TRegionOp::Xor);
  }
  if (Mode == TPolyFillMode::Alternate && !NoRegion)
    *Region = TRegion::FromPolyPolygon(ScreenPoints.data(), ScreenCounts.data(), int32_t(ScreenCounts.size()), Mode,
                                       &Limit);
  // A metafile canvas keeps its own clip: the region stays inside it.
  if (auto* Recorder = dynamic_cast<TMetafileCanvas*>(Canvas); Recorder != nullptr && !NoRegion) {
    TRegion Clip;
    if (Recorder->GetClipRgn(Clip) && Clip.GetBox().Right != Clip.GetBox().Left) {
      const TPoint Origin = Recorder->LPtoDP(TPoint{0, 0});
      Clip.Offset(-Origin.X, -Origin.Y);
      Region->CombineWith(Clip, TRegionOp::And);
    }
  }

  if (Poly->IsSolidFill()) {
    if (IsGradient && !IsExporting) {
      const TRect Box = ClipCanvasToRegion(*Region);
      if (Fill != nullptr)
        DrawFill(Fill);
      else
        DrawGradientHatch(Gradient, Box);
    } else if (IsExporting || !GdiPlusPresent || MetafileMode) {
      // (Into a metafile the fill goes as a region or polygon record, not
      // as the pixels GDI+ would blend into it.)
      if (Fill != nullptr) {
        SetClipRegion(Entity, std::move(Region));
        DrawFill(Fill);
        return;
      }
      if (IsGradient) DrawState.CurrentColor = GradientColor(Gradient, 0);
      SetColor(DrawState.CurrentColor, ckBrush);
      if (AsPolygon)
        OutPolygon(Entity, ScreenPoints.data(), int32_t(ScreenPoints.size()));
      else if (AsRings)
        Events.OnPolyPolygon(ScreenPoints.data(), ScreenCounts.data(), int32_t(ScreenCounts.size()));
      else
        OutFillRegion(Entity, *Region);
    } else {
      GdiPlusFillRegion(*Region, DrawState.CurrentColor);
    }
    return;
  }

  // Hatches filled with a brush: solid (style 0) or one of the six
  // hatched brushes (2 to 7).
  SetColor(DrawState.CurrentColor, ckBrush);
  SetStyle(Style, ckBrush);
  OutFillRegion(Entity, *Region);
}

void TqdCADImage::GdiPlusFillRegion(TRegion& Region, int32_t Color) {
  const TRect Box = ClipCanvasToRegion(Region);
  if (Canvas == nullptr || Box.IsEmpty()) return;
  TqdGDIPlusGraphics Graphics(*Canvas);
  Graphics.SetPixelExact();
  // The clip confines the rectangle to the region.
  const TqdGDIPlusSolidBrush Brush(GdiPlusColor(IsColorCodeValue(Color) ? DefaultColor : Color));
  Graphics.FillRectangle(Brush, MakeGPRect(Box));
}

void TqdCADImage::DrawMPolygon(TqdDXFEntity* Entity) {
  auto* Poly = dynamic_cast<TqdCADCurvePolygon*>(Entity);
  if (Poly == nullptr) return;
  const TqdDXFInsert* Inserts = DrawState.CurrentInsert;
  const TqdColorCAD Own = Entity->GetColorCAD();
  TqdColorCAD FillColor;
  Poly->GetFillColor(FillColor);
  {
    // The fill in the fill colour; the entity's own colour comes back
    // whatever happens.
    struct TColorBack {
      TqdDXFEntity* Entity;
      TqdColorCAD Color;
      ~TColorBack() { Entity->SetColorCAD(Color); }
    } Back{Entity, Own};
    Entity->SetColorCAD(FillColor);
    DrawState.CurrentColor = GetEntityColor(Entity, Inserts);
    SetColor(DrawState.CurrentColor, ckPen);
    DrawPolyPolygon(Entity);
  }
  if (!(Entity->GetColorCAD() == FillColor)) {
    DrawState.CurrentColor = GetEntityColor(Entity, Inserts);
    SetColor(DrawState.CurrentColor, ckPen);
    ApplyEntityPenWidth(Entity);
  }
  // The outlines, boundary by boundary.
  for (const std::unique_ptr<TF2DPointList>& B : Poly->GetBoundaries()) {
    if (!B || B->GetCount() == 0) continue;
    ScreenPoints.clear();
    for (int32_t I = 0; I < B->GetCount(); ++I) {
      const TF2DPoint Q = B->GetPoint(I);
      TPoint P;
      WorldToScreen(TFPoint{Q.X, Q.Y, 0.0}, P);
      ScreenPoints.push_back(P);
    }
    if (IsExporting) {
      if (Events.OnPolyline) Events.OnPolyline(ScreenPoints.data(), int32_t(ScreenPoints.size()));
    } else if (Canvas != nullptr) {
      Canvas->Polyline(ScreenPoints.data(), int32_t(ScreenPoints.size()));
    }
  }
}

// ---------------------------------------------------------------- gradients

void TqdCADImage::DrawGradientHatch(TqdCADGradientPolygon* Entity, const TRect& Box) {
  if (Entity == nullptr) return;
  if (GdiPlusPresent) {
    GdiPlusGradient(Entity, Box);
    return;
  }
  if (Canvas == nullptr) return;
  const TTriVertex V[2] = {Vertex(Box.Left, Box.Top, GradientColor(Entity, 0)),
                           Vertex(Box.Right, Box.Bottom, GradientColor(Entity, 1))};
  const uint32_t Rect[2] = {0, 1};
  GradientFillEntry(*Canvas, V, 2, Rect, 1, TGradientMode::RectV);
}

void TqdCADImage::GdiPlusGradient(TqdCADGradientPolygon* Entity, TRect Box) {
  if (Canvas == nullptr || Entity == nullptr) return;
  const uint8_t Type = Entity->GetGradientType();
  if (Type == 0 || Type >= TqdCADGradientPolygon::GradientUnknown) return;
  uint32_t C0 = GdiPlusColor(GradientColor(Entity, 0)), C1 = GdiPlusColor(GradientColor(Entity, 1));
  if (Type >= 6) std::swap(C0, C1);
  const double A = Entity->GetGradientAngle();
  const bool Centered = Entity->GetCentered() != 0;

  // The box grows to hold itself turned by the angle, so that a turned
  // gradient covers it.
  {
    const int32_t CX = int32_t((int64_t(Box.Left) + Box.Right) / 2), CY = int32_t((int64_t(Box.Top) + Box.Bottom) / 2);
    const double Turn = (360.0 - A) * std::numbers::pi / 180.0;
    TRect Grown = Box;
    for (const TPoint P : {TPoint{Box.Left, Box.Top}, TPoint{Box.Right, Box.Top}, TPoint{Box.Right, Box.Bottom},
                           TPoint{Box.Left, Box.Bottom}}) {
      const double DX = double(P.X) - CX, DY = double(P.Y) - CY;
      const double D2 = DX * DX + DY * DY;
      const double D = D2 <= 1e-6 ? 0.0 : std::sqrt(D2);
      const double Dir = std::atan2(DY, DX) + Turn;
      const int32_t X = DeviceRound(CX + D * std::cos(Dir)), Y = DeviceRound(CY + D * std::sin(Dir));
      Grown.Left = std::min(Grown.Left, X);
      Grown.Top = std::min(Grown.Top, Y);
      Grown.Right = std::max(Grown.Right, X);
      Grown.Bottom = std::max(Grown.Bottom, Y);
    }
    Box = Grown;
  }
  const TGpRect R = MakeGPRect(Box);
  if (R.Width <= 0 || R.Height <= 0) return;
  TqdGDIPlusGraphics Graphics(*Canvas);
  Graphics.SetPixelExact();

  auto Linear = [&](bool WithBlend, const float* Factors, const float* Positions) {
    std::unique_ptr<TqdGDIPlusLinearGradientBrush> Brush =
        TqdGDIPlusLinearGradientBrush::CreateFromRect(R, C0, C1, TGpLinearGradientMode::Horizontal);
    if (std::fabs(A) > 1e-6) {
      TqdGDIPlusMatrix Turn;
      Turn.RotateAt(TGpPointF{float(R.X + R.Width / 2.0), float(R.Y + R.Height / 2.0)}, float(360.0 - A));
      Brush->MultiplyTransform(Turn, TGpMatrixOrder::Prepend);
    }
    if (WithBlend) Brush->SetBlend(Factors, Positions, 3);
    Graphics.FillRectangle(*Brush, R);
  };
  auto Radial = [&](const TGpRect& Ellipse, TPoint Centre) {
    const TqdGDIPlusSolidBrush Back(C0);
    Graphics.FillRectangle(Back, R);
    TqdGDIPlusGraphicsPath Path(TGpFillMode::Alternate);
    Path.StartFigure();
    Path.AddEllipse(Ellipse);
    TqdGDIPlusPathGradientBrush Brush(Path);
    Brush.SetCenterColor(C1);
    int32_t One = 1;
    Brush.SetSurroundColors(&C0, One);
    Brush.SetCenterPoint(Centre);
    Graphics.FillPath(Brush, Path);
  };

  switch (Type) {
    case 1:
    case 6: {  // curved
      std::unique_ptr<TqdGDIPlusLinearGradientBrush> Brush =
          TqdGDIPlusLinearGradientBrush::CreateFromRectWithAngle(R, C0, C1, float(A + 90.0), false);
      Graphics.FillRectangle(*Brush, R);
      break;
    }
    case 2:
    case 7: {  // cylinder: the second colour in a band
      const float Factors[3] = {0.0f, 1.0f, 0.0f};
      const float Positions[3] = {0.0f, Centered ? 0.5f : 0.2f, 1.0f};
      Linear(true, Factors, Positions);
      break;
    }
    case 4: {  // linear: shifted towards the start unless centred
      const float Factors[3] = {0.0f, 0.5f, 1.0f};
      const float Positions[3] = {0.0f, 0.2f, 1.0f};
      Linear(!Centered, Factors, Positions);
      break;
    }
    case 3:
    case 8: {  // hemispherical: a half circle rising from the bottom edge
      const TPoint Centre = Centered ? TPoint{R.X + R.Width / 2, R.Y + R.Height} : TPoint{R.X, R.Y + R.Height};
      const int32_t D = 2 * std::max(R.Width, R.Height);
      Radial(MakeGPRect(Centre.X - D / 2, Centre.Y - D / 2, D, D), Centre);
      break;
    }
    case 5:
    case 9: {  // spherical: a circle over the box, its centre shifted unless centred
      const int32_t Side = std::max(R.Width, R.Height);
      TGpRect E = MakeGPRect(R.X - (Side - R.Width) / 2, R.Y - (Side - R.Height) / 2, Side, Side);
      TPoint Centre = RectCenter(E);
      if (!Centered) {
        Centre = {E.X + DeviceRound(0.2 * E.Width), E.Y + DeviceRound(0.2 * E.Height)};
        E.X = Centre.X - E.Width / 2;
        E.Y = Centre.Y - E.Height / 2;
      }
      Radial(E, Centre);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- pattern fills

void TqdCADImage::DrawFill(TqdCADFill* Fill) {
  if (Fill == nullptr || Fill->GetDefinition() == nullptr) return;
  if (GdiPlusPresent && !IsExporting && Fill->CanTile() && Fill->DrawTiled(DrawState.DrawMatrix, &GetClassInfo()))
    DrawFillBitmap(Fill);
  else
    DrawPatternTiles(Fill);
}

void TqdCADImage::DrawFillBitmap(TqdCADFill* Fill) {
  const TBitmap* Tiles = Fill->GetTileBitmap();
  if (Canvas == nullptr || Tiles == nullptr) return;
  // The fill's box in the coordinates the draw matrix maps (its object
  // coordinates while its walk runs).
  const TFRect B = Fill->GetStoredBox();
  const bool Up = Converter->GetYAxisUp();
  const TFPoint Corners[3] = {{B.Left(), Up ? B.Top() : B.Bottom(), 0.0},
                              {B.Right(), Up ? B.Top() : B.Bottom(), 0.0},
                              {B.Left(), Up ? B.Bottom() : B.Top(), 0.0}};
  TPoint Points[3];
  for (int I = 0; I < 3; ++I) WorldToScreen(Corners[I], Points[I]);
  TqdGDIPlusGraphics Graphics(*Canvas);
  Graphics.SetPixelExact();
  const std::unique_ptr<TqdGDIPlusBitmap> Image = TqdGDIPlusBitmap::CreateFromHBITMAP(*Tiles, nullptr);
  TqdGDIPlusImageAttributes White;
  White.SetColorKey(0xFFFFFFFFu, 0xFFFFFFFFu, TGpColorAdjustType::Bitmap);
  Graphics.DrawImageRect(Image.get(), Points, 3, 0, 0, Tiles->GetWidth(), Tiles->GetHeight(), &White);
}

void TqdCADImage::DrawPatternTiles(TqdCADFill* Fill) {
  TqdFillDefinition* Def = Fill->GetDefinition();
  if (Def == nullptr) return;
  TFRect Box = Fill->GetStoredBox();
  if (IsBadBox(Box) != 0) return;
  TFPoint O = Def->GetStartPoint(), S = Def->GetEndPoint();
  if (Def->IsRelative()) {
    const double KX = (Box.Right() - Box.Left()) / 100.0, KY = (Box.Top() - Box.Bottom()) / 100.0;
    O = {O.X * KX, O.Y * KY, O.Z};
    S = {S.X * KX, S.Y * KY, S.Z};
  }
  // Empty tiles (no size, or none that can be computed with) draw nothing.
  if (!(S.X > 0.0) || !(S.Y > 0.0) || !std::isfinite(S.X) || !std::isfinite(S.Y) || !std::isfinite(O.X) ||
      !std::isfinite(O.Y))
    return;
  O.X = AlignDown(Box.Left(), O.X, S.X);
  O.Y = AlignDown(Box.Top(), O.Y, S.Y);
  ExpandBox(Box, O);
  const double ColumnsF = std::ceil((Box.Right() - Box.Left()) / S.X);
  const double RowsF = std::ceil((Box.Top() - Box.Bottom()) / S.Y);
  // Tiles at (O.X + c S.X, O.Y - r S.Y), c = 0 .. Columns, r = 0 .. Rows;
  // only those within a tile of the clip box are drawn.
  double C0 = 0, C1 = ColumnsF, R0 = 0, R1 = RowsF;
  const TFMatrix Saved = DrawState.DrawMatrix;
  {
    const TFPoint& U = Saved.M[0];
    const TFPoint& V = Saved.M[1];
    const double Det = U.X * V.Y - U.Y * V.X;
    if (std::fabs(Det) > 1e-300 && std::isfinite(Det)) {
      double XMin = 1e300, XMax = -1e300, YMin = 1e300, YMax = -1e300;
      for (const TPoint P : {TPoint{ClipBox.Left, ClipBox.Top}, TPoint{ClipBox.Right, ClipBox.Top},
                             TPoint{ClipBox.Left, ClipBox.Bottom}, TPoint{ClipBox.Right, ClipBox.Bottom}}) {
        const double DX = P.X - Saved.M[3].X, DY = P.Y - Saved.M[3].Y;
        const double X = (DX * V.Y - DY * V.X) / Det, Y = (U.X * DY - U.Y * DX) / Det;
        XMin = std::min(XMin, X), XMax = std::max(XMax, X), YMin = std::min(YMin, Y), YMax = std::max(YMax, Y);
      }
      C0 = std::max(C0, std::floor((XMin - O.X) / S.X) - 2.0);
      C1 = std::min(C1, std::ceil((XMax - O.X) / S.X) + 1.0);
      R0 = std::max(R0, std::floor((O.Y - YMax) / S.Y) - 2.0);
      R1 = std::min(R1, std::ceil((O.Y - YMin) / S.Y) + 1.0);
    }
  }
  if (!(C1 >= C0) || !(R1 >= R0) || !(C1 < 9e15) || !(R1 < 9e15)) return;
  if (!((C1 - C0 + 1.0) * (R1 - R0 + 1.0) <= double(MaxPatternTiles))) return;
  const int64_t FirstColumn = int64_t(C0), Columns = int64_t(C1), FirstRow = int64_t(R0), Rows = int64_t(R1);

  TqdDrawStateGuard Restore(Converter);
  auto TileMatrix = [&](double X, double Y) {
    TFMatrix T;
    MakeTranslateMatrixXYZ(T, X, Y, 0.0);
    return MultiplyMatrix(T, Saved);
  };
  const bool YUp = Converter->GetYAxisUp();

  if (GdiPlusPresent && !IsExporting && Fill->CanTile() && Canvas != nullptr) {
    // One tile bitmap, placed tile by tile.
    TPoint P0, PX, PY;
    WorldToScreen(TFPoint{0, 0, 0}, P0);
    WorldToScreen(TFPoint{S.X, 0, 0}, PX);
    WorldToScreen(TFPoint{0, S.Y, 0}, PY);
    const std::unique_ptr<TBitmap> Tile =
        Fill->MakeTileBitmap(int32_t(std::clamp<int64_t>(Ceil(Distance(P0, PX)), 1, TqdCADFill::MaxTileSide - 1)),
                             int32_t(std::clamp<int64_t>(Ceil(Distance(P0, PY)), 1, TqdCADFill::MaxTileSide - 1)),
                             &GetClassInfo());
    TqdGDIPlusGraphics Graphics(*Canvas);
    Graphics.SetPixelExact();
    const std::unique_ptr<TqdGDIPlusBitmap> Image = TqdGDIPlusBitmap::CreateFromHBITMAP(*Tile, nullptr);
    TqdGDIPlusImageAttributes White;
    White.SetColorKey(0xFFFFFFFFu, 0xFFFFFFFFu, TGpColorAdjustType::Bitmap);
    // The bitmap's top row is the tile's top edge (its far side from the
    // origin when Y grows upwards).
    const TFPoint Corner[3] = {{0.0, YUp ? S.Y : 0.0, 0.0}, {S.X, YUp ? S.Y : 0.0, 0.0}, {0.0, YUp ? 0.0 : S.Y, 0.0}};
    for (int64_t R = FirstRow; R <= Rows; ++R)
      for (int64_t C = FirstColumn; C <= Columns; ++C) {
        DrawState.DrawMatrix = TileMatrix(O.X + double(C) * S.X, O.Y - double(R) * S.Y);
        TPoint Points[3];
        for (int I = 0; I < 3; ++I) WorldToScreen(Corner[I], Points[I]);
        const TRect Reach{std::min({Points[0].X, Points[1].X, Points[2].X}) - Tile->GetWidth(),
                          std::min({Points[0].Y, Points[1].Y, Points[2].Y}) - Tile->GetHeight(),
                          std::max({Points[0].X, Points[1].X, Points[2].X}) + Tile->GetWidth(),
                          std::max({Points[0].Y, Points[1].Y, Points[2].Y}) + Tile->GetHeight()};
        if (!IsRectVisible(Reach)) continue;
        Graphics.DrawImageRect(Image.get(), Points, 3, 0, 0, Tile->GetWidth(), Tile->GetHeight(), &White);
      }
    return;
  }

  // The pattern's entities drawn in every tile, their pattern box mapped
  // onto the tile.
  const TFRect P = NormalPatternBox(*Def);
  const double PW = P.Right() - P.Left(), PH = P.Bottom() - P.Top();
  const double TW = S.X, TH = -S.Y;
  const double SX = (TW != 0 ? TW : (PW != 0 ? PW : 1.0)) / (PW != 0 ? PW : 1.0);
  const double SY = (TH != 0 ? TH : (PH != 0 ? PH : 1.0)) / (PH != 0 ? PH : 1.0);
  TFMatrix M;
  MakeScaleOffsetMatrix(TFPoint{SX, SY, 1.0}, TFPoint{-P.Left() * SX, -P.Bottom() * SY, 0.0}, M);
  for (int64_t R = FirstRow; R <= Rows; ++R)
    for (int64_t C = FirstColumn; C <= Columns; ++C) {
      DrawState.DrawMatrix = MultiplyMatrix(M, TileMatrix(O.X + double(C) * S.X, O.Y - double(R) * S.Y));
      Def->IteratePatternEntities(
          Converter, [this](TqdDXFEntity* E) { return EntityProc(E); },
          [this](TqdDXFEntity* E) { return AfterEntity(E); });
    }
}

// ---------------------------------------------------------------- wipeouts

void TqdCADImage::DrawWipeout(TqdDXFEntity* Entity) {
  std::unique_ptr<TRegion> Region = PolylineRegion(Entity);
  SetColor(BackgroundColor, ckBrush);
  if (IsExporting && Events.OnFillRects) {
    const std::vector<TRect> Rects = Region->GetRects();
    Events.OnFillRects(Rects.data(), int32_t(Rects.size()));
  } else if (Canvas != nullptr) {
    Canvas->PaintRgn(*Region);
  }
  if (!Converter->GetHideWipeoutFrames()) DrawPolyline(Entity);
}

// ---------------------------------------------------------------- raster images

void TqdCADImage::DrawImageEnt(TqdDXFEntity* Entity) {
  auto* Image = dynamic_cast<TqdDXFImageEnt*>(Entity);
  if (Image == nullptr) return;
  if (Image->GetClipPointCount() <= 1) {
    DrawPicture(Image);
    return;
  }
  std::unique_ptr<TRegion> Region = PolylineRegion(Entity);
  if (IsExporting) {
    const int32_t Saved = SaveState(Entity);
    {
      struct TRestore {
        TqdCADImage& Self;
        TqdDXFEntity* Entity;
        int32_t Saved;
        ~TRestore() { Self.RestoreState(Entity, Saved); }
      } Restore{*this, Entity, Saved};
      SetClipRegion(Entity, std::move(Region));
      DrawPicture(Image);
    }
    if (!Converter->GetHideWipeoutFrames()) DrawPolyline(Entity);
    return;
  }
  if (Canvas == nullptr) return;
  {
    TClipRestore Restore(Canvas);
    OffsetRegionToDevice(*Canvas, *Region);
    Canvas->ExtSelectClipRgn(Region.get(), TRegionOp::And);
    Region.reset();
    DrawPicture(Image);
  }
  if (Converter->GetRasterFrameVisible()) DrawPolyline(Entity);
}

void TqdCADImage::DrawPicture(TqdDXFImageEnt* Entity) {
  if (Entity == nullptr || !ShowImages) return;
  const TGraphic* Own = Entity->GetPicture() != nullptr ? Entity->GetPicture()->GetGraphic() : nullptr;
  if (Own == nullptr) return;
  std::array<TPoint, 5> C;
  WorldToScreen(Entity->GetPoint(), C[0]);
  WorldToScreen(Entity->GetCornerU(), C[1]);
  WorldToScreen(Entity->GetCornerUV(), C[2]);
  WorldToScreen(Entity->GetCornerV(), C[3]);
  C[4] = C[0];
  TFPoint P0, PU, PV;
  WorldToScreenF(Entity->GetPoint(), P0);
  WorldToScreenF(Entity->GetCornerU(), PU);
  WorldToScreenF(Entity->GetCornerV(), PV);
  double AngleU = ScreenAngle(P0, PU), AngleV = ScreenAngle(P0, PV);
  const TGraphic* Graphic = ChooseImageGraphic(Entity, C);
  if (Graphic == nullptr) return;
  const bool Metafile = Graphic->Is<TMetafile>();
  if (std::fabs(AngleU) < 1e-9 || std::fabs(AngleU - 360.0) < 1e-9) AngleU = 0.0;
  if (std::fabs(AngleV - 90.0) < 1e-9) AngleV = 90.0;
  const bool Upright = AngleU == 0.0 && AngleV == 90.0;
  if (GdiPlusPresent && TransformRasterImages &&
      (!IsRightAngle(AngleU) || Metafile || Entity->GetTransparent() || !Upright)) {
    DrawImageGdiPlus(Entity, C);
    return;
  }
  ScreenBox.Right += 1;
  ScreenBox.Bottom += 1;
  if (IsRightAngle(AngleU))
    DrawImageGraphic(Entity, *Graphic, C);
  else
    OutPolyline(nullptr, C.data(), 5);
}

const TGraphic* TqdCADImage::ChooseImageGraphic(TqdDXFImageEnt* Entity, const std::array<TPoint, 5>& Corners) {
  TPicture* Picture = Entity->GetPicture();
  if (Picture == nullptr || Picture->GetGraphic() == nullptr) return nullptr;
  const bool Raster = !Entity->IsStreamImage() && !Picture->GetGraphic()->Is<TMetafile>();
  if (!Raster || RasterReduction == 0) return Picture->GetGraphic();
  Entity->ConvertToBitmap();
  const TGraphic* G = Picture->GetGraphic();
  if (G == nullptr) return nullptr;
  // The shown lengths of the width and height sides against the picture's
  // height and width.
  const double DU = Distance(Corners[0], Corners[1]), DV = Distance(Corners[0], Corners[3]);
  const double W = G->GetWidth(), H = G->GetHeight();
  auto Fits = [&](double K) { return DU <= H / K && DV <= W / K; };
  int32_t Level = 0;
  if (RasterReduction == 2)
    Level = Fits(8) ? 8 : Fits(4) ? 4 : 0;
  else
    Level = Fits(4) ? 4 : 0;
  if (Level == 0) return G;
  const bool OneBit = G->Is<TqdBitmap>() && static_cast<const TqdBitmap*>(G)->GetPixelFormat() == pf1bit;
  if (Level != Entity->GetReductionLevel() && (Entity->GetPreview() == nullptr || OneBit))
    Entity->GetReducedBitmap(Level);
  if (Entity->GetPreview() != nullptr) return Entity->GetPreview();
  return Picture->GetGraphic();
}

void TqdCADImage::DrawImageGraphic(TqdDXFImageEnt* Entity, const TGraphic& Graphic,
                                   const std::array<TPoint, 5>&) {
  if (Graphic.Is<TMetafile>() && Canvas != nullptr) {
    // A metafile may draw beyond its frame: it is held to ScreenBox.
    TClipRestore Restore(Canvas);
    const TPoint Origin = Canvas->LPtoDP(TPoint{0, 0});
    TRegion Box(TRect{ScreenBox.Left + Origin.X, ScreenBox.Top + Origin.Y, ScreenBox.Right + Origin.X,
                      ScreenBox.Bottom + Origin.Y});
    Canvas->ExtSelectClipRgn(&Box, TRegionOp::And);
    OutGraphic(Graphic);
  } else {
    OutGraphic(Graphic);
  }
  if (Entity != nullptr && Entity->GetMonochrome() && BackgroundColor == 0 && Canvas != nullptr && !IsExporting)
    Canvas->PatBlt(ScreenBox.Left, ScreenBox.Top, ScreenBox.Right - ScreenBox.Left, ScreenBox.Bottom - ScreenBox.Top,
                   DSTINVERT);
}

void TqdCADImage::DrawImageGdiPlus(TqdDXFImageEnt* Entity, const std::array<TPoint, 5>& C) {
  if (IsExporting) {
    if (Events.OnDrawImageCorners)
      Events.OnDrawImageCorners(C[0], C[1], Entity->GetPicture()->GetGraphic(), C[3], C[2]);
    return;
  }
  if (Canvas == nullptr) return;
  Entity->MakeGDIPlusImage();
  TqdGDIPlusImage* Image = Entity->GetGDIPlusImage();
  // Making the GDI+ image may have replaced (and freed) the picture's
  // graphic by our bitmap: the graphic is read only now.
  const TGraphic* Graphic = Entity->GetPicture()->GetGraphic();
  if (Image == nullptr || Graphic == nullptr) {
    Canvas->Polyline(C.data(), 5);  // the frame only
    return;
  }
  // The picture's top-left, top-right and bottom-left corners: its bottom
  // row lies on the insertion point's side.
  const TPoint D[3] = {C[3], {C[1].X + C[3].X - C[0].X, C[1].Y + C[3].Y - C[0].Y}, C[0]};
  try {
    TqdGDIPlusGraphics Graphics(*Canvas);
    Graphics.SetPixelExact();
    std::unique_ptr<TqdGDIPlusImageAttributes> Key;
    TGpStatus Status;
    if (Graphic->Is<TqdBitmap>() &&
        (Entity->GetTransparent() || static_cast<const TqdBitmap*>(Graphic)->GetCopyMode() != SRCCOPY)) {
      const TGPColor K = ColorRefToARGB(TColor(Entity->GetTransparentColor()));
      Key = std::make_unique<TqdGDIPlusImageAttributes>();
      Key->SetColorKey(K, K, TGpColorAdjustType::Bitmap);
      Status = Graphics.DrawImageRect(Image, D, 3, 0, 0, Image->GetWidth(), Image->GetHeight(), Key.get());
    } else {
      Status = Graphics.DrawImage(Image, D, 3);
    }
    if (Status == TGpStatus::OutOfMemory) DrawImageTiles(Entity, Key.get(), C);
  } catch (const Exception&) {
    // A picture that cannot be drawn is left out.
  }
}

void TqdCADImage::DrawImageTiles(TqdDXFImageEnt* Entity, const TqdGDIPlusImageAttributes* Attributes,
                                 const std::array<TPoint, 5>& C) {
  const TGraphic* Graphic = Entity->GetPicture() != nullptr ? Entity->GetPicture()->GetGraphic() : nullptr;
  if (Graphic == nullptr || Canvas == nullptr) return;
  const int32_t W = Graphic->GetWidth(), H = Graphic->GetHeight();
  if (W <= 0 || H <= 0) return;
  // The picture's pixels, drawn with a plain copy.
  TqdBitmap Copy;
  Copy.Assign(Graphic);
  Copy.SetCopyMode(SRCCOPY);
  const TSurface Source = Copy.GetDib().ToSurface();
  if (Source.GetWidth() != W || Source.GetHeight() != H) return;
  // About max(W, H) / 555 tiles on a square grid.
  const int64_t N = std::max<int64_t>(1, Ceil(double(std::max(W, H)) / ImageTileSide));
  const int64_t Side = std::max<int64_t>(1, Ceil(std::sqrt(double(N))));
  const int32_t TW = int32_t(std::max<int64_t>(1, W / Side)), TH = int32_t(std::max<int64_t>(1, H / Side));
  const int32_t Columns = int32_t((W + TW - 1) / TW), Rows = int32_t((H + TH - 1) / TH);
  // Picture pixel (u, v), v from the top, on the screen: the top-left
  // corner is the V corner, u runs along the width side, v down the height
  // side.
  const double UX = (double(C[1].X) - C[0].X) / W, UY = (double(C[1].Y) - C[0].Y) / W;
  const double VX = (double(C[0].X) - C[3].X) / H, VY = (double(C[0].Y) - C[3].Y) / H;
  auto At = [&](double U, double V) {
    return TGpPointF{float(C[3].X + U * UX + V * VX), float(C[3].Y + U * UY + V * VY)};
  };
  TqdGDIPlusGraphics Graphics(*Canvas);
  Graphics.SetPixelExact();
  for (int32_t J = 0; J < Rows; ++J)
    for (int32_t I = 0; I < Columns; ++I) {
      const int32_t X0 = I * TW, Y0 = J * TH;
      const int32_t X1 = I + 1 == Columns ? W : X0 + TW, Y1 = J + 1 == Rows ? H : Y0 + TH;
      TDib Part;
      TSurface Piece(X1 - X0, Y1 - Y0);
      for (int32_t Y = Y0; Y < Y1; ++Y)
        std::copy(Source.Row(Y) + X0, Source.Row(Y) + X1, Piece.Row(Y - Y0));
      Part = TDib::FromSurface(Piece, 32);
      const std::unique_ptr<TqdGDIPlusBitmap> Tile = TqdGDIPlusBitmap::CreateFromGdiDib(Part);
      const TGpPointF D[3] = {At(X0, Y0), At(X1, Y0), At(X0, Y1)};
      Graphics.DrawImageRect(Tile.get(), D, 3, 0.0f, 0.0f, float(X1 - X0), float(Y1 - Y0), Attributes);
    }
}

// ---------------------------------------------------------------- OLE frames

void TqdCADImage::DrawOle(TqdDXFEntity* Entity) {
  auto* Frame = dynamic_cast<TqdDXFOle2Frame*>(Entity);
  if (Frame == nullptr) return;
  if (Frame->GetOleObject() == nullptr) {
    // Nothing the object stores can be shown: its frame stands in, in the
    // entity's pen, in every output.
    const TFPoint P0 = Frame->GetPoint(), P1 = Frame->GetPoint1();
    const TFPoint Corners[4] = {P0, TFPoint{P1.X, P0.Y, P0.Z}, P1, TFPoint{P0.X, P1.Y, P0.Z}};
    TPoint Outline[5];
    for (int I = 0; I < 4; ++I) WorldToScreen(Corners[I], Outline[I]);
    Outline[4] = Outline[0];
    OutPolyline(Entity, Outline, 5);
    return;
  }
  TPoint A, B;
  WorldToScreen(Frame->GetPoint(), A);
  WorldToScreen(Frame->GetPoint1(), B);
  // Top is the smaller pixel row.
  const TFPoint Corner1{double(std::min(A.X, B.X)), double(std::min(A.Y, B.Y)), 0.0};
  const TFPoint Corner2{double(std::max(A.X, B.X)), double(std::max(A.Y, B.Y)), 0.0};
  SetColor(DrawState.CurrentColor, ckBrush);
  OutOleObject(Frame, Corner1, Corner2);
}

// ---------------------------------------------------------------- metafiles

std::unique_ptr<TMetafile> TqdCADImage::DrawToMetafile(int32_t Width, int32_t Height) {
  const TScreenDeviceContext Screen;
  const double MX = double(Screen.GetDeviceCaps(TDeviceCap::HorzSize)) /
                    std::max(1, Screen.GetDeviceCaps(TDeviceCap::HorzRes));
  const double MY = double(Screen.GetDeviceCaps(TDeviceCap::VertSize)) /
                    std::max(1, Screen.GetDeviceCaps(TDeviceCap::VertRes));
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  // Each side at most what 32765 pixels of the screen measure.
  const double Ratio = double(Width) / double(Height);
  const int32_t Cap = std::max(1, DeviceRound(std::min(MX, MY) * MetafileMaxPixels * 100.0));
  if (Width > Cap || Height > Cap) {
    if (Ratio > 1) {
      Width = Cap;
      Height = std::max(1, DeviceRound(Cap / Ratio));
    } else {
      Height = Cap;
      Width = std::max(1, DeviceRound(Ratio * Cap));
    }
  }
  auto Result = std::make_unique<TMetafile>();
  Result->SetMMWidth(Width);
  Result->SetMMHeight(Height);
  const TRect R{0, 0, std::max(1, DeviceRound(Width / (MX * 100.0))), std::max(1, DeviceRound(Height / (MY * 100.0)))};
  {
    TMetafileCanvas Canvas(*Result);
    const bool OldMode = MetafileMode;
    struct TEnd {
      TqdCADImage& Self;
      bool OldMode;
      ~TEnd() {
        Self.OnAfterMetafileDraw = nullptr;
        Self.MetafileMode = OldMode;
      }
    } End{*this, OldMode};
    MetafileMode = true;
    Draw(Canvas, R);
    if (OnAfterMetafileDraw) OnAfterMetafileDraw(Canvas, R);
    Canvas.Close();
  }
  return Result;
}

}  // namespace qd
