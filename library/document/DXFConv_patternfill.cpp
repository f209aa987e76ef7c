// Pattern fills: fill definitions, the fill entity, its tiled bitmap and
// its conversion into a raster image entity.

#include "document/DXFConv_patternfill.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_routines.h"
#include "foundation/qdFunction.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/Numbers.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdFillDefinition, TObject)
QD_CLASS_INFO_CREATABLE(TqdCADFill, TqdCADCurvePolygon)

namespace {

constexpr TColor White = 0xFFFFFF;
// The larger side of the picture of a fill's image entity, in hundredths
// of a millimetre.
constexpr int32_t ImageEntityMaxSide = 4096000;

TqdPatternFillHooks& Hooks() {
  static TqdPatternFillHooks H;
  return H;
}

// A white 24-bit bitmap of W x H pixels, transparent with white as its
// transparent colour.
std::unique_ptr<TBitmap> WhiteBitmap(int32_t W, int32_t H) {
  auto B = std::make_unique<TBitmap>(W, H, pf24bit);
  B->GetCanvas().FillRect(MakeRect(0, 0, W, H), MakeSolidBrush(White));
  B->SetTransparentMode(tmFixed);
  B->SetTransparentColor(White);
  B->SetTransparent(true);
  return B;
}

// The pixel box of Box under M: left and top rounded down, right and
// bottom up, each side at least one pixel.
TRect PixelBox(TFRect Box, const TFMatrix& M) {
  TransformRect(Box, M);
  const double L = std::min(Box.Left(), Box.Right()), R = std::max(Box.Left(), Box.Right());
  const double T = std::min(Box.Top(), Box.Bottom()), B = std::max(Box.Top(), Box.Bottom());
  TRect P{Clamp32(Floor(L)), Clamp32(Floor(T)), Clamp32(Ceil(R)), Clamp32(Ceil(B))};
  if (P.Right <= P.Left) P.Right = P.Left + 1;
  if (P.Bottom <= P.Top) P.Bottom = P.Top + 1;
  return P;
}

int64_t Width(const TRect& R) noexcept { return int64_t(R.Right) - R.Left; }
int64_t Height(const TRect& R) noexcept { return int64_t(R.Bottom) - R.Top; }

// V mod M for M > 0, in 0 .. M - 1.
int64_t PositiveMod(int64_t V, int64_t M) noexcept {
  const int64_t R = V % M;
  return R < 0 ? R + M : R;
}

}  // namespace

// ---------------------------------------------------------------- TqdFillDefinition

TqdFillDefinition::TqdFillDefinition() = default;

TqdFillDefinition::~TqdFillDefinition() = default;

std::unique_ptr<TqdFillDefinition> TqdFillDefinition::Clone() const {
  std::unique_ptr<TObject> Made(GetClassInfo().Create());
  auto* Def = dynamic_cast<TqdFillDefinition*>(Made.get());
  if (Def == nullptr) return nullptr;
  Made.release();
  std::unique_ptr<TqdFillDefinition> Copy(Def);
  Copy->Assign(*this);
  return Copy;
}

void TqdFillDefinition::Assign(const TqdFillDefinition& Source, TqdDXFConverter* Converter) {
  if (&Source == this) return;
  Flags = Source.Flags;
  StartPoint = Source.StartPoint;
  EndPoint = Source.EndPoint;
  PatternBox = Source.PatternBox;
  HasViewport = Source.HasViewport;
  ViewX = Source.ViewX;
  ViewY = Source.ViewY;
  ViewW = Source.ViewW;
  ViewH = Source.ViewH;
  Entities.clear();
  for (const std::unique_ptr<TqdDXFEntity>& E : Source.Entities) {
    std::unique_ptr<TqdDXFEntity> Copy = CreateEntityOfClass(E->GetClassInfo());
    if (!Copy) continue;
    Copy->AssignEntity(E.get());
    Copy->Loaded(Converter);
    Entities.push_back(std::move(Copy));
  }
}

TFRect TqdFillDefinition::GetPatternBox() const noexcept {
  if (!HasViewport) return PatternBox;
  // (X, Y) is the lower left corner: the box runs up to Y + H.
  return TFRect{{std::min(ViewX, ViewX + ViewW), std::max(ViewY, ViewY + ViewH), 0.0},
                {std::max(ViewX, ViewX + ViewW), std::min(ViewY, ViewY + ViewH), 0.0}};
}

void TqdFillDefinition::SetViewport(double X, double Y, double Width, double Height) noexcept {
  HasViewport = true;
  ViewX = X;
  ViewY = Y;
  ViewW = Width;
  ViewH = Height;
}

TqdDXFEntity* TqdFillDefinition::GetPatternEntity(int32_t Index) const noexcept {
  return Index >= 0 && Index < GetPatternEntityCount() ? Entities[size_t(Index)].get() : nullptr;
}

TqdDXFEntity* TqdFillDefinition::AddPatternEntity(std::unique_ptr<TqdDXFEntity> Entity) {
  if (!Entity) return nullptr;
  Entities.push_back(std::move(Entity));
  return Entities.back().get();
}

int32_t TqdFillDefinition::IteratePatternEntities(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                                                  const TqdEntityProc& FinishProc) {
  int32_t Result = 0;
  for (const std::unique_ptr<TqdDXFEntity>& E : Entities) Result = E->Iterate(Converter, EntityProc, FinishProc);
  return Result;
}

// ---------------------------------------------------------------- hooks

TqdPatternFillHooks SetPatternFillHooks(TqdPatternFillHooks NewHooks) {
  TqdPatternFillHooks Old = std::move(Hooks());
  Hooks() = std::move(NewHooks);
  return Old;
}

const TqdPatternFillHooks& GetPatternFillHooks() { return Hooks(); }

// ---------------------------------------------------------------- TqdCADFill

TqdCADFill::TqdCADFill() = default;

TqdCADFill::~TqdCADFill() = default;

void TqdCADFill::Loaded(TqdDXFConverter* AConverter) {
  GradientType = Definition != nullptr ? GradientUnknown : 0;
  TqdCADCurvePolygon::Loaded(AConverter);
}

void TqdCADFill::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADCurvePolygon::AssignEntity(Source);
  TileBitmap.reset();
  const auto* F = dynamic_cast<const TqdCADFill*>(Source);
  if (F == nullptr || F == this) return;
  FillFlags = F->FillFlags;
  SetDefinition(F->Definition);
}

void TqdCADFill::SetDefinition(TqdFillDefinition* Def) {
  if (Def != nullptr && Def == Definition) return;
  OwnedDefinition.reset();
  Definition = nullptr;
  TileBitmap.reset();
  if (Def == nullptr) return;
  if (Def->IsOwnedByFill()) {
    OwnedDefinition = Def->Clone();
    Definition = OwnedDefinition.get();
  } else {
    Definition = Def;
  }
}

void TqdCADFill::SetCanTile(bool Value) noexcept {
  FillFlags = Value ? uint8_t(FillFlags & ~FlagNoTiles) : uint8_t(FillFlags | FlagNoTiles);
}

std::unique_ptr<TBitmap> TqdCADFill::MakeTileBitmap(int32_t W, int32_t H, const TClassInfo* ImageClass) {
  W = std::clamp(W, 1, MaxTileSide - 1);
  H = std::clamp(H, 1, MaxTileSide - 1);
  std::unique_ptr<TBitmap> Tile = WhiteBitmap(W, H);
  const TqdPatternFillHooks& Lent = Hooks();
  if (Definition != nullptr && Lent.DrawTile)
    Lent.DrawTile(*Definition, Tile->GetCanvas(), MakeRect(0, 0, W, H), ImageClass);
  return Tile;
}

bool TqdCADFill::DrawTiled(const TFMatrix& Matrix, const TClassInfo* ImageClass) {
  auto Refuse = [this] {
    TileBitmap.reset();
    return false;
  };
  if (Definition == nullptr) return Refuse();
  // The box in the coordinates Matrix maps: the fill's own (object)
  // coordinates, which the drawing state's matrix takes while its walk runs.
  const TFRect Box = GetStoredBox();
  if (IsBadBox(Box) != 0) return Refuse();
  const TRect R = PixelBox(Box, Matrix);
  const int64_t W = Width(R), H = Height(R);
  if (W >= MaxTileSide || H >= MaxTileSide) return Refuse();

  // The tile's size in pixels.
  const TFPoint S = Definition->GetEndPoint();
  int64_t TW, TH;
  if (Definition->IsRelative()) {
    TW = Ceil(S.X * double(W) / 100.0);
    TH = Ceil(S.Y * double(H) / 100.0);
  } else {
    const TRect T = PixelBox(TFRect{{0.0, 0.0, 0.0}, {S.X, S.Y, 0.0}}, Matrix);
    TW = Width(T);
    TH = Height(T);
  }
  TW = std::max<int64_t>(TW, 1);
  TH = std::max<int64_t>(TH, 1);
  if (TW >= MaxTileSide || TH >= MaxTileSide) return Refuse();

  if (TileBitmap && TileBitmap->GetWidth() == W && TileBitmap->GetHeight() == H) return true;
  TileBitmap = WhiteBitmap(int32_t(W), int32_t(H));

  // The tiles' origin in pixels.
  const TFPoint O0 = Definition->GetStartPoint();
  int64_t OX, OY;
  if (Definition->IsRelative()) {
    OX = Ceil(O0.X * double(W) / 100.0) + R.Left;
    OY = Ceil(O0.Y * double(H) / 100.0) + R.Top;
  } else {
    TPoint P;
    TransformToPoint(O0, Matrix, P);
    OX = P.X;
    OY = P.Y;
  }
  // Bitmap pixel (x, y) shows tile pixel ((x + R.Left - OX) mod TW,
  // (y + R.Top - OY) mod TH): the grid runs through the origin, so the
  // tiles line up with those the fill draws entity by entity.  Copying
  // pixel rows keeps the work to the bitmap's size, however small the
  // tiles are.
  const std::unique_ptr<TBitmap> Tile = MakeTileBitmap(int32_t(TW), int32_t(TH), ImageClass);
  const TSurface TileSurface = Tile->ToSurface();
  TSurface* Out = TileBitmap->GetCanvas().GetSurface();
  const int64_t DX = PositiveMod(int64_t(R.Left) - OX, TW), DY = PositiveMod(int64_t(R.Top) - OY, TH);
  for (int64_t Y = 0; Y < H; ++Y) {
    const uint32_t* Src = TileSurface.Row(int32_t((Y + DY) % TH));
    uint32_t* Dst = Out->Row(int32_t(Y));
    int64_t X = 0, From = DX;
    while (X < W) {
      const int64_t N = std::min(W - X, TW - From);
      std::copy(Src + From, Src + From + N, Dst + X);
      X += N;
      From = 0;
    }
  }
  return true;
}

std::unique_ptr<TqdDXFImageEnt> TqdCADFill::MakeImageEnt(TqdDXFConverter* AConverter) {
  const TFRect Box = GetBox();
  if (IsBadBox(Box) != 0) return nullptr;
  const double BW = std::fabs(Box.Right() - Box.Left()), BH = std::fabs(Box.Top() - Box.Bottom());
  if (!(BW > 0.0) || !(BH > 0.0)) return nullptr;
  int32_t W = 0, H = 0;
  FitSizeToMax(W, H, ImageEntityMaxSide, BW, BH);
  const TqdPatternFillHooks& Lent = Hooks();
  if (W <= 0 || H <= 0 || !Lent.DrawToMetafile) return nullptr;

  // Drawn without tiles: the picture is vector, whatever the zoom.
  const uint8_t SavedFlags = FillFlags;
  std::unique_ptr<TMetafile> Picture;
  {
    struct TRestoreFlags {
      TqdCADFill& Fill;
      uint8_t Flags;
      ~TRestoreFlags() { Fill.FillFlags = Flags; }
    } Restore{*this, SavedFlags};
    SetCanTile(false);
    Picture = Lent.DrawToMetafile(*this, W, H);
  }
  if (!Picture || Picture->GetEmpty() || Picture->GetWidth() <= 0 || Picture->GetHeight() <= 0) return nullptr;
  try {
    auto Image = std::make_unique<TqdDXFImageEnt>();
    Image->SetPictureGraphic(Picture.get());
    const double PW = Picture->GetWidth(), PH = Picture->GetHeight();
    Image->SetImageSize(TFPoint{PW, PH, 0.0});
    Image->SetPoint(TFPoint{Box.Left(), Box.Bottom(), 0.0});
    // One pixel of the picture covers the box's share, so that the image
    // covers the fill's box exactly.
    Image->SetUVector(TFPoint{BW / PW, 0.0, 0.0});
    Image->SetVVector(TFPoint{0.0, BH / PH, 0.0});
    LoadEntity(Image.get(), AConverter);
    return Image;
  } catch (const Exception&) {
    return nullptr;
  }
}

bool TqdCADFill::FillInternalGroup(TqdDXFConverter* AConverter) {
  TqdDXFGroup* Group = GetInternalGroup();
  if (Group == nullptr) return false;
  std::unique_ptr<TqdDXFImageEnt> Image = MakeImageEnt(AConverter != nullptr ? AConverter : GetConverter());
  if (!Image) return false;
  return Group->AddEntity(std::move(Image)) >= 0;
}

}  // namespace qd
