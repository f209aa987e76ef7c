// Raster images: the image definition and the image entity.

#include "document/DXFConv_images.h"

#include <algorithm>
#include <exception>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_pictures.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_xref.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_strings.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/Paths.h"
#include "graphics/GDIPLUS.h"
#include "graphics/qdBitmap.h"
#include "graphics/qdFunction_pictures.h"

namespace qd {

// Registers both classes as creatable by class info, each under the base class it derives from.
QD_CLASS_INFO_CREATABLE(TqdDXFImageDef, TqdDXFObjectEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFImageEnt, TqdCADWipeout)

namespace {

// Casts P to T when IsClass reports it is of T's class, else gives nullptr; a null P also gives
// nullptr, so callers can test the result directly.
template <class T>
T* ExactProperty(TqdObject* P) {
  return P != nullptr && P->IsClass(T::StaticClassInfo()) ? static_cast<T*>(P) : nullptr;
}

// The transparent colour an entity returns to whenever its picture is replaced (SetImageDef,
// SetPictureGraphic).
constexpr int32_t White = 0xFFFFFF;
// Pictures up to this many pixels (times 2^24) get no preview.
constexpr double PreviewThreshold = 1.2;
// The length of the longer side of a stretched preview; the shorter side is scaled in proportion.
constexpr int32_t PreviewMaxSide = 4096;
// Sides a raster bitmap can take.
constexpr int32_t MaxRasterSide = 65535;

// The TqdBitmap GraphicToQdBitmap makes of Graphic, nullptr when none.
std::unique_ptr<TqdBitmap> RasterCopyOf(const TGraphic* Graphic) {
  // Whatever GraphicToQdBitmap returns that is not a TqdBitmap is freed here, and the caller gets
  // nullptr.
  std::unique_ptr<TGraphic> G = GraphicToQdBitmap(Graphic, false);
  if (!G || !G->Is<TqdBitmap>()) return nullptr;
  // Ownership moves from the TGraphic pointer to a TqdBitmap pointer; the Is check above makes the
  // downcast valid.
  return std::unique_ptr<TqdBitmap>(static_cast<TqdBitmap*>(G.release()));
}

// Graphic drawn onto a new 24-bit bitmap of its size.
std::unique_ptr<TqdBitmap> TrueColorCopyOf(const TGraphic& Graphic) {
  const int32_t W = Graphic.GetWidth(), H = Graphic.GetHeight();
  // Drawing into a 24-bit bitmap gives a fixed pixel layout whatever format the source has.
  TBitmap Temp(W, H, pf24bit);
  Graphic.Draw(Temp.GetCanvas(), TRect{0, 0, W, H});
  auto B = std::make_unique<TqdBitmap>();
  B->AssignBitmap(Temp);
  return B;
}

// Graphics in these formats are redrawn through TrueColorCopyOf rather than copied pixel for
// pixel.
bool IsDeviceOrCustom(TPixelFormat F) noexcept { return F == pfDevice || F == pfCustom; }

}  // namespace

// ---------------------------------------------------------------- TqdDXFImageDef

TqdDXFImageDef::TqdDXFImageDef() : Picture(std::make_unique<TPicture>()) {}

TqdDXFImageDef::~TqdDXFImageDef() = default;

// The file name property is appended after the inherited ones.
TqdListAutoDeleted* TqdDXFImageDef::GetProperties() {
  TqdListAutoDeleted* List = TqdDXFObjectEntity::GetProperties();
  List->Add(TqdFileName::CreateValue(FileName));
  return List;
}

// The base class gets the first chance, so a property it accepts never reaches the file name
// branch.
bool TqdDXFImageDef::SetProperty(TqdObject* P) {
  if (TqdDXFObjectEntity::SetProperty(P)) return true;
  if (auto* F = ExactProperty<TqdFileName>(P)) {
    // Only the name changes; the picture is not reloaded until Loaded runs again.
    FileName = F->GetValue();
    return true;
  }
  return false;
}

// The guards skip self-assignment and sources of other classes; the picture is not copied.
void TqdDXFImageDef::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntity::AssignEntity(Source);
  if (Source != nullptr && Source != this && Source->Is<TqdDXFImageDef>())
    FileName = static_cast<const TqdDXFImageDef*>(Source)->FileName;
}

std::string TqdDXFImageDef::GetDescription() const {
  // For example "folder/site.png" gives "site".
  const std::string Name = ChangeFileExt(ExtractFileName(FileName), "");
  return Name.empty() ? TqdDXFObjectEntity::GetDescription() : Name;
}

void TqdDXFImageDef::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntity::Loaded(AConverter);
  // Web addresses are not read here, so the picture stays as it was.
  if (IsURL(FileName)) return;
  try {
    // Beside the drawing's file, or in the current folder for a drawing
    // built in code; then the search folders.
    LoadPictureFile(*Picture, FileName, ReferencedFileSearch(AConverter));
    // The graphic is looked at after loading, since LoadPictureFile decides its type.
    const TGraphic* G = Picture->GetGraphic();
    if (G != nullptr && G->Is<TBitmap>()) {
      auto B = std::make_unique<TqdBitmap>();
      B->Assign(G);
      Picture->SetGraphicOwned(std::move(B));
    }
  } catch (const Exception&) {
    // A picture that cannot be read or converted leaves the definition with
    // what it holds; loading the drawing goes on.
  }
}

// Pixel sizes as doubles, Z always 0.
TFPoint TqdDXFImageDef::GetImageSize() const {
  const TGraphic* G = Picture->GetGraphic();
  if (G == nullptr) return TFPoint{0, 0, 0};
  return TFPoint{double(G->GetWidth()), double(G->GetHeight()), 0.0};
}

// ---------------------------------------------------------------- TqdDXFImageEnt

TqdDXFImageEnt::TqdDXFImageEnt() { Flags = FlagShowImage | FlagShowNotAligned; }

TqdDXFImageEnt::~TqdDXFImageEnt() = default;

TqdListAutoDeleted* TqdDXFImageEnt::GetProperties() {
  TqdListAutoDeleted* List = TqdCADWipeout::GetProperties();
  // Empty when there is no definition, even when the entity shows a picture of its own.
  List->Add(TqdFileName::CreateValue(ImageDef != nullptr ? ImageDef->GetFileName() : std::string()));
  return List;
}

bool TqdDXFImageEnt::SetProperty(TqdObject* P) {
  if (TqdCADWipeout::SetProperty(P)) return true;
  if (auto* F = ExactProperty<TqdFileName>(P)) {
    SetImageDefFromFile(F->GetValue());
    return true;
  }
  return false;
}

void TqdDXFImageEnt::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADWipeout::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFImageEnt>()) return;
  const auto* S = static_cast<const TqdDXFImageEnt*>(Source);
  // The preview belongs to the picture being replaced.
  FreePreview();
  ImageFlags = S->ImageFlags;
  // The source owns this definition, so sharing the pointer would leave the copy pointing at an
  // object the source frees.
  if (S->ImageDef != nullptr && S->ImageDef == S->OwnedImageDef.get()) {
    // A definition the source keeps for itself would go with the source:
    // the copy gets a definition of its own with the same file and picture.
    auto Def = std::make_unique<TqdDXFImageDef>();
    Def->SetFileName(S->ImageDef->GetFileName());
    Def->GetPicture()->Assign(S->ImageDef->GetPicture());
    TqdDXFImageDef* D = Def.get();
    // SetImageDef runs before ownership is taken, so a different definition this entity owned is
    // freed inside it while the new one is kept.
    SetImageDef(D);
    OwnedImageDef = std::move(Def);
  } else {
    // A shared definition is only referenced; SetImageDef frees one this entity owned before.
    SetImageDef(S->ImageDef);
  }
  // Picture is nullptr here when the definition gave no graphic or an empty one; only then is the
  // source's own picture copied.
  if (Picture == nullptr && S->HasOwnPicture() && S->Picture != nullptr) {
    ImageDef = nullptr;
    OwnedImageDef.reset();
    OwnPicture().SetGraphic(S->Picture->GetGraphic());
    // The bit describes the picture the copy shows now.
    UpdateMonochrome();
  }
  SetTransparent(S->GetTransparent());
  TransparentColor = S->TransparentColor;
  // The GDI+ image was built from the picture shown before the copy.
  FreeGDIPlusImage();
}

std::string TqdDXFImageEnt::GetDescription() const {
  std::string S = TqdCADWipeout::GetDescription();
  if (Picture != nullptr)
    S += " " + std::to_string(Picture->GetWidth()) + " x " + std::to_string(Picture->GetHeight());
  return S;
}

void TqdDXFImageEnt::Loaded(TqdDXFConverter* AConverter) {
  // The graphic's transparency changes below, so images built with the old settings are dropped.
  DropCaches();
  if (TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr) {
    G->SetTransparent(GetTransparent());
    if (G->Is<TBitmap>()) static_cast<TBitmap*>(G)->SetTransparentColor(static_cast<TColor>(TransparentColor));
  }
  TqdCADWipeout::Loaded(AConverter);
}

// The first argument is ignored; without a callback nothing is reported, and the result is false
// in every case.
bool TqdDXFImageEnt::EnumPoints(bool, TqdFPointMethod Proc) {
  if (Proc.IsAssigned()) {
    Proc(Point);
    Proc(GetCornerU());
    Proc(GetCornerV());
    Proc(GetCornerUV());
  }
  return false;
}

void TqdDXFImageEnt::UpdateBox() {
  TqdCADWipeout::UpdateBox();
  // The base box comes first; the four corners of the picture frame are then added to it.
  for (const TFPoint& P : {Point, GetCornerU(), GetCornerV(), GetCornerUV()}) ExpandBox(Box, P);
}

bool TqdDXFImageEnt::UsesInternalGroup() const {
  // Both must hold: orientation 1 and more than one tile.
  return GetImageOrientation(this, OrientationClipCount, OrientationMode) == 1 && GetTileCount() > 1;
}

bool TqdDXFImageEnt::FillInternalGroup(TqdDXFConverter* AConverter) {
  if (InternalGroup == nullptr) return false;
  // Without a converter no placeholders are made and the result only tells whether the group
  // already held entities.
  const int32_t N = AConverter != nullptr ? GetTileCount() : 0;
  for (int32_t I = 0; I < N; ++I) {
    auto Placeholder = std::make_unique<TqdDXFPoint>();
    // Each placeholder is loaded into the document before the group takes ownership of it.
    LoadEntity(Placeholder.get(), AConverter);
    InternalGroup->AddEntity(std::move(Placeholder));
  }
  return InternalGroup->GetCount() > 0;
}

void TqdDXFImageEnt::ConvertToBitmap() {
  TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  // Nothing to do without a graphic or when it is a TqdBitmap already.
  if (G == nullptr || G->Is<TqdBitmap>()) return;
  std::unique_ptr<TqdBitmap> B;
  // Metafiles are rasterised by GraphicToQdBitmap only; the direct ways below are for other
  // graphics.
  if (G->Is<TMetafile>()) {
    B = RasterCopyOf(G);
  } else {
    try {
      if (G->Is<TBitmap>()) {
        const auto* Bmp = static_cast<const TBitmap*>(G);
        if (IsDeviceOrCustom(Bmp->GetPixelFormat())) {
          B = TrueColorCopyOf(*Bmp);
        } else {
          B = std::make_unique<TqdBitmap>();
          B->AssignBitmap(*Bmp);
        }
      } else {
        // Other graphic types pass through a TBitmap, which the TqdBitmap then copies.
        TBitmap Temp;
        Temp.Assign(G);
        B = std::make_unique<TqdBitmap>();
        B->AssignBitmap(Temp);
      }
    } catch (const Exception&) {
      // Any failure of the direct ways falls back to GraphicToQdBitmap.
      B = RasterCopyOf(G);
    }
  }
  // Nothing came out: the picture keeps its graphic rather than becoming an
  // empty bitmap.
  if (B) Picture->SetGraphicOwned(std::move(B));
}

void TqdDXFImageEnt::SetImageDef(TqdDXFImageDef* Def) {
  // An owned picture is freed and Picture cleared, so with Def nullptr the entity shows nothing.
  DropPicture();
  // A definition the entity keeps for itself goes when it is replaced.
  std::unique_ptr<TqdDXFImageDef> Replaced;
  // When Def is the definition the entity already owns, it is kept; otherwise Replaced frees the
  // old one when the method returns.
  if (OwnedImageDef && OwnedImageDef.get() != Def) Replaced = std::move(OwnedImageDef);
  ImageDef = Def;
  if (Def != nullptr) {
    TPicture* P = Def->GetPicture();
    const TGraphic* G = P != nullptr ? P->GetGraphic() : nullptr;
    // A definition whose graphic is missing or empty gives no picture, which HasOwnPicture then
    // counts as the entity's own.
    Picture = G != nullptr && !G->GetEmpty() ? P : nullptr;
  }
  UpdateMonochrome();
  TransparentColor = White;
  DropCaches();
}

void TqdDXFImageEnt::SetImageDefFromFile(const std::string& FileName) {
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName(FileName);
  TqdDXFGroup* Table = Converter != nullptr ? Converter->GetTable(tiImageDefs) : nullptr;
  // A negative index means the table refused the definition, which then stays with the entity.
  if (Table != nullptr && Table->AddEntity(Def.get()) >= 0) {
    TqdDXFImageDef* D = Def.release();  // the table owns it now
    // Ownership passed to the table at release, so the entity only keeps a pointer.
    Converter->Loads(D);
    SetImageDef(D);
    return;
  }
  // Without a table that takes it, the image keeps the definition itself.
  Def->Loaded(nullptr);
  TqdDXFImageDef* D = Def.get();
  SetImageDef(D);
  OwnedImageDef = std::move(Def);
}

void TqdDXFImageEnt::SetPictureGraphic(const TGraphic* Graphic) {
  // A reference to the definition's picture is dropped, so OwnPicture writes into a picture the
  // entity owns and the definition's stays unchanged.
  if (!HasOwnPicture()) Picture = nullptr;
  OwnPicture().SetGraphic(Graphic);
  UpdateMonochrome();
  TransparentColor = White;
  DropCaches();
}

bool TqdDXFImageEnt::HasOwnPicture() const noexcept {
  // Also true when Picture is nullptr beside a definition, since that differs from the
  // definition's picture.
  return ImageDef == nullptr || Picture != ImageDef->GetPicture();
}

void TqdDXFImageEnt::UpdateMonochrome() {
  const TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  const bool Mono = G != nullptr && G->Is<TBitmap>() && static_cast<const TBitmap*>(G)->GetMonochrome();
  // Only the monochrome bit changes; the other bits of ImageFlags stay.
  ImageFlags = Mono ? (ImageFlags | ImageFlagMonochrome) : (ImageFlags & ~ImageFlagMonochrome);
}

void TqdDXFImageEnt::SetTransparent(bool Value) noexcept {
  Flags = Value ? (Flags | FlagTransparent) : (Flags & ~FlagTransparent);
}

void TqdDXFImageEnt::MakeGDIPlusImage() {
  // The image is a cache: once made it is kept until freed.
  if (GDIPlusImage) return;
  TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  if (G == nullptr) return;
  auto Usable = [](const std::unique_ptr<TqdGDIPlusImage>& I) { return I && I->PeekStatus() == TGpStatus::Ok; };
  try {
    std::unique_ptr<TqdGDIPlusImage> Image;
    if (IsStreamImage()) {
      // GDI+ decodes the encoded picture itself (and keeps no hold on the
      // bytes, so nothing has to back the stream afterwards).
      TMemoryStream Encoded;
      G->SaveToStream(Encoded);
      Encoded.SetPosition(0);
      if (Encoded.GetSize() > 0) Image = TqdGDIPlusBitmap::CreateFromStream(Encoded, false);
      // A failed decode is dropped here so the bitmap way below can try.
      if (!Usable(Image)) Image.reset();  // the bitmap way below
    } else if (G->Is<TMetafile>()) {
      // A metafile stays a metafile: GDI+ plays it at the size it is drawn.
      Image = TqdGDIPlusMetaFile::CreateFromEmf(*static_cast<const TMetafile*>(G), false);
    }
    // Only non-metafiles take the bitmap way; a metafile GDI+ rejects ends with no image.
    if (!Image && !G->Is<TMetafile>()) {
      ConvertToBitmap();
      // ConvertToBitmap may have replaced the graphic, so it is read again.
      G = Picture->GetGraphic();
      if (G != nullptr && G->Is<TqdBitmap>()) {
        if (IsDeviceOrCustom(static_cast<TqdBitmap*>(G)->GetPixelFormat())) {
          Picture->SetGraphicOwned(TrueColorCopyOf(*G));
          G = Picture->GetGraphic();
        }
        auto* Q = static_cast<TqdBitmap*>(G);
        // For a 1-bit picture drawn with a raster operation, index 0 becomes white and index 1
        // black.
        if (Q->GetPixelFormat() == pf1bit && Q->GetCopyMode() != SRCCOPY) {
          const uint32_t WhiteBlack[2] = {0xFFFFFFu, 0u};
          Q->SetColorTable(WhiteBlack);
        }
        Image = TqdGDIPlusBitmap::CreateFromGdiDib(Q->GetDib());
      }
    }
    // An image whose status is not Ok is freed when Image goes out of scope.
    if (Usable(Image)) GDIPlusImage = std::move(Image);
  } catch (const Exception&) {
    GDIPlusImage.reset();
  }
}

void TqdDXFImageEnt::FreeGDIPlusImage() noexcept { GDIPlusImage.reset(); }

void TqdDXFImageEnt::GetReducedBitmap(int32_t Level) {
  // Freed first, so every early return leaves no preview.
  FreePreview();
  TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  if (G == nullptr) return;
  const double W = G->GetWidth(), H = G->GetHeight();
  // For example 4096 x 4096 gives exactly 1.0 and no preview, while 5000 x 5000 gives about 1.49
  // and one.
  if (W * H / 16777216.0 <= PreviewThreshold) return;
  try {
    const bool OneBit = (G->Is<TBitmap>() && static_cast<TBitmap*>(G)->GetPixelFormat() == pf1bit) ||
                        (G->Is<TqdBitmap>() && static_cast<TqdBitmap*>(G)->GetPixelFormat() == pf1bit);
    if (OneBit) {
      ConvertToBitmap();
      G = Picture->GetGraphic();
      // A level other than 4 or 8 still leaves the graphic converted to a TqdBitmap, but makes no
      // preview.
      if (G == nullptr || !G->Is<TqdBitmap>() || (Level != 4 && Level != 8)) return;
      TBitmap Source;
      static_cast<TqdBitmap*>(G)->AssignTo(Source);
      Preview = Level == 4 ? ReducePictureBy4(Source) : ReducePictureBy8(Source);
      ReductionLevel = Level;
    } else {
      TPixelFormat Format = pf24bit;
      if (G->Is<TBitmap>()) Format = static_cast<TBitmap*>(G)->GetPixelFormat();
      if (G->Is<TqdBitmap>()) Format = static_cast<TqdBitmap*>(G)->GetPixelFormat();
      if (IsDeviceOrCustom(Format)) Format = pf24bit;
      // For example 8000 x 4000 gives 4096 x 2048; the max with 1 keeps very thin pictures at
      // least one pixel wide.
      const int64_t Longer = static_cast<int64_t>(std::max(W, H));
      const int32_t PW = static_cast<int32_t>(std::max<int64_t>(int64_t(W) * PreviewMaxSide / Longer, 1));
      const int32_t PH = static_cast<int32_t>(std::max<int64_t>(int64_t(H) * PreviewMaxSide / Longer, 1));
      TBitmap Temp(PW, PH, Format);
      G->Draw(Temp.GetCanvas(), TRect{0, 0, PW, PH});
      Preview = std::make_unique<TqdBitmap>();
      Preview->AssignBitmap(Temp);
    }
    if (Preview) Preview->SetTransparent(GetTransparent());
  } catch (const Exception&) {
    // A failure part way leaves no preview and level 0.
    FreePreview();
  }
}

void TqdDXFImageEnt::FreePreview() noexcept {
  Preview.reset();
  ReductionLevel = 0;
}

int32_t TqdDXFImageEnt::GetTileCount() const {
  const TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  if (G == nullptr) return 0;
  // Small metafiles are not tiled.
  if (G->Is<TMetafile>() && IsMetafileSmall(*static_cast<const TMetafile*>(G))) return 0;
  int32_t W = 0, H = 0;
  TPixelFormat Format = pf24bit;
  if (G->Is<TBitmap>()) {
    // The raster copy of a bitmap has its size and the format of its pixels
    // (32 bits for unusual layouts): known without copying them.
    const TDib& Dib = static_cast<const TBitmap*>(G)->GetDib();
    W = Dib.GetWidth();
    H = Dib.GetHeight();
    // Larger sides cannot be held by a raster bitmap, so no tiles.
    if (W > MaxRasterSide || H > MaxRasterSide) return 0;
    Format = PixelFormatOfDib(Dib);
    if (Format == pfCustom) Format = pf32bit;
  } else {
    try {
      // Non-bitmaps are copied in full just to learn their size and pixel format.
      TqdBitmap Copy;
      Copy.Assign(G);
      W = Copy.GetWidth();
      H = Copy.GetHeight();
      Format = Copy.GetPixelFormat();
    } catch (const Exception&) {
      return 0;
    }
  }
  TPoint TileSize{}, LastIndex{};
  CalcTileGrid(W, H, Format, TileSize, LastIndex);
  // LastIndex holds the last tile column and row; for example (3, 2) gives 4 x 3 = 12 tiles,
  // computed in 64 bits before the MaxTileCount check.
  const int64_t Count = (int64_t(LastIndex.X) + 1) * (int64_t(LastIndex.Y) + 1);
  return Count > MaxTileCount ? 0 : static_cast<int32_t>(Count);
}

void TqdDXFImageEnt::DropPicture() noexcept {
  // Only the owned picture is freed; a definition's picture is merely forgotten.
  OwnedPicture.reset();
  Picture = nullptr;
}

TPicture& TqdDXFImageEnt::OwnPicture() {
  if (!OwnedPicture) OwnedPicture = std::make_unique<TPicture>();
  // Picture is pointed at the owned picture even when it already existed, replacing any reference
  // to a definition's.
  Picture = OwnedPicture.get();
  return *OwnedPicture;
}

// Both caches depend on the current picture and transparency.
void TqdDXFImageEnt::DropCaches() noexcept {
  FreeGDIPlusImage();
  FreePreview();
}

}  // namespace qd
