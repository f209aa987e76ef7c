#pragma once
// Raster images: the shared image definition (an object of the document's
// IMAGEDEFS table: a picture file and the loaded picture) and the image
// entity that places a definition's picture, or a picture of its own, in a
// wipeout frame (DXFConv_wipeout.h).
//
// Definition and entity load separately: the definition reads its file in
// Loaded; the entity takes the definition's picture when it is connected
// (SetImageDef).  The entity owns its picture exactly when the picture is
// not the definition's; it never owns the definition it is given.
//
// Besides the picture the entity keeps what drawing needs, as caches that
// loading, assignment and destruction drop:
// - a reduced preview of very large pictures (GetReducedBitmap);
// - the GDI+ image of the renderer's image path (MakeGDIPlusImage): for a
//   stream image (IsStreamImage) decoded by GDI+ from the encoded picture,
//   for a metafile picture a GDI+ metafile that stays vector, else a GDI+
//   bitmap of the picture converted to the library's raster bitmap (true
//   colour for device and custom formats, a white-and-black colour table
//   for a 1-bit picture drawn with a raster operation).
// For output of very large pictures the entity can fill its internal group
// with one placeholder point per tile of the picture.

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_wipeout.h"

namespace qd {

class TGraphic;
class TPicture;
class TqdBitmap;
class TqdGDIPlusImage;

// ---------------------------------------------------------------- definition

class TqdDXFImageDef : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFImageDef)
  // An empty picture and no file name.
  TqdDXFImageDef();
  // Frees the picture.
  ~TqdDXFImageDef() override;

  // Plus TqdFileName.
  TqdListAutoDeleted* GetProperties() override;
  // Inherited; else TqdFileName sets FileName.
  bool SetProperty(TqdObject* P) override;
  // Inherited; from another definition the file name (not the picture).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The file name without folder and extension; the inherited description
  // when that is empty.
  std::string GetDescription() const override;
  // Inherited; then, unless FileName is a web address, the picture is read
  // from the file FileName names for AConverter's drawing
  // (ReferencedFileSearch: beside the drawing's file, the current folder for
  // a drawing built in code, then the search folders) with every error
  // ignored, and a TBitmap (or derived) graphic is replaced by a TqdBitmap
  // copy.
  void Loaded(TqdDXFConverter* AConverter) override;

  // (width, height, 0) of the picture's graphic in pixels; (0, 0, 0)
  // without a graphic.
  TFPoint GetImageSize() const;

  TPicture* GetPicture() const noexcept { return Picture.get(); }
  const std::string& GetFileName() const noexcept { return FileName; }
  void SetFileName(std::string Value) { FileName = std::move(Value); }

private:
  std::unique_ptr<TPicture> Picture;
  std::string FileName;
};

// ---------------------------------------------------------------- image entity

class TqdDXFImageEnt : public TqdCADWipeout {
  QD_CLASS(TqdDXFImageEnt)
  // ImageFlags bits.
  static constexpr uint8_t ImageFlagMonochrome = 1;
  // Tile counts above this give no tiles (see GetTileCount).
  static constexpr int32_t MaxTileCount = 4096;

  // Flags 3 (shown, shown when not aligned; not clipped, not transparent),
  // transparent colour white, no picture, no definition.
  TqdDXFImageEnt();
  // Frees the caches and an owned picture, never the definition.
  ~TqdDXFImageEnt() override;

  // Plus TqdFileName: the definition's file name, empty without one.
  TqdListAutoDeleted* GetProperties() override;
  // Inherited; else TqdFileName makes a new definition of that file name,
  // loads it and makes it the entity's (see SetImageDefFromFile).
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceImageEnt; }
  // The wipeout's copy; from another image entity also the flags, the
  // definition (or, when the source owns its picture and the definition
  // gives none, a picture of its own holding a copy of the source's), the
  // transparent bit and colour.  The caches are dropped.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The inherited description, followed by " W x H" with a picture.
  std::string GetDescription() const override;
  // The caches are dropped; the picture's graphic takes the transparent
  // bit and, for a TBitmap, the transparent colour; then the base
  // polyline's loading (the frame).
  void Loaded(TqdDXFConverter* AConverter) override;
  // The four frame corners: Point, GetCornerU, GetCornerV, GetCornerUV;
  // False.
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;
  // The box of the frame points, extended by the four frame corners.
  void UpdateBox() override;
  // GetImageOrientation gives 1 (no definition) and the picture has more
  // than one tile.
  bool UsesInternalGroup() const override;
  bool OwnsInternalGroupItems() const override { return true; }
  // With a document: GetTileCount placeholder points, loaded into it and
  // appended to the internal group.  True when the group holds entities.
  bool FillInternalGroup(TqdDXFConverter* AConverter) override;
  bool IsSolidDrawable() const override { return false; }

  // New operations.
  // Replaces the picture's graphic by a TqdBitmap copy (nothing without a
  // graphic or when it is one already).  A graphic that cannot be converted
  // stays as it is.
  virtual void ConvertToBitmap();
  // False: the image path takes the decoded raster.
  virtual bool IsStreamImage() const { return false; }

  // An owned picture is freed; the entity takes Def (nullptr: none) and,
  // with one, its picture (nullptr when that holds no graphic or an empty
  // one); then the monochrome bit is updated and the transparent colour
  // reset to white.
  void SetImageDef(TqdDXFImageDef* Def);
  // A new definition of FileName, loaded (into the entity's document when
  // it has one, which then owns it in IMAGEDEFS; else the entity owns it),
  // becomes the entity's definition.
  void SetImageDefFromFile(const std::string& FileName);
  // A picture of the entity's own (made when it has none) holding a copy of
  // Graphic (nullptr empties it); the reference to a definition's picture
  // is dropped first.  Then the monochrome bit and the transparent colour
  // as SetImageDef.
  void SetPictureGraphic(const TGraphic* Graphic);
  // The entity has no definition, or its picture is not the definition's.
  bool HasOwnPicture() const noexcept;

  bool GetMonochrome() const noexcept { return (ImageFlags & ImageFlagMonochrome) != 0; }
  // Bit 0 := the graphic is a TBitmap whose Monochrome holds.
  void UpdateMonochrome();
  // Flags bit 3.
  bool GetTransparent() const noexcept { return (Flags & FlagTransparent) != 0; }
  void SetTransparent(bool Value) noexcept;
  int32_t GetTransparentColor() const noexcept { return TransparentColor; }
  void SetTransparentColor(int32_t Value) noexcept { TransparentColor = Value; }

  // Makes the GDI+ image when there is none and the picture has a graphic
  // (see the file comment).  A stream image whose bytes GDI+ cannot decode
  // takes the bitmap way; an image GDI+ reports a failure for is dropped,
  // leaving none.
  void MakeGDIPlusImage();
  void FreeGDIPlusImage() noexcept;
  // The GDI+ image, nullptr when none.
  const TqdGDIPlusImage* GetGDIPlusImage() const noexcept { return GDIPlusImage.get(); }
  TqdGDIPlusImage* GetGDIPlusImage() noexcept { return GDIPlusImage.get(); }

  // Rebuilds the preview: none for pictures of up to about 20 million
  // pixels (width x height / 2^24 <= 1.2).  A 1-bit picture is converted
  // and reduced by Level 4 or 8 (other levels: no preview); any other is
  // stretched so that its longer side is 4096 pixels.  The preview takes
  // the transparent bit.
  void GetReducedBitmap(int32_t Level);
  const TqdBitmap* GetPreview() const noexcept { return Preview.get(); }
  int32_t GetReductionLevel() const noexcept { return ReductionLevel; }
  void FreePreview() noexcept;

  // The number of tiles of at most 7340032 bytes the picture is cut into
  // for output: 0 without a graphic, for a small metafile, for a picture
  // that cannot be copied into a raster bitmap, and for a count above
  // MaxTileCount.
  int32_t GetTileCount() const;

  uint8_t GetImageFlags() const noexcept { return ImageFlags; }
  void SetImageFlags(uint8_t Value) noexcept { ImageFlags = Value; }
  TPicture* GetPicture() const noexcept { return Picture; }
  TqdDXFImageDef* GetImageDef() const noexcept { return ImageDef; }
  // The two arguments of the entity's orientation test (GetImageOrientation):
  // mode 0 and clip count -1 after construction; the library never changes
  // them.
  int32_t GetOrientationMode() const noexcept { return OrientationMode; }
  void SetOrientationMode(int32_t Value) noexcept { OrientationMode = Value; }
  int32_t GetOrientationClipCount() const noexcept { return OrientationClipCount; }
  void SetOrientationClipCount(int32_t Value) noexcept { OrientationClipCount = Value; }
  // A definition the writers put in place of the entity's own while they
  // save it (not owned, not copied; nullptr after construction).
  TqdDXFImageDef* GetExportImageDef() const noexcept { return ExportImageDef; }
  void SetExportImageDef(TqdDXFImageDef* Def) noexcept { ExportImageDef = Def; }

private:
  // Frees the picture when the entity owns it; Picture := nullptr.
  void DropPicture() noexcept;
  // A picture of the entity's own, made when it has none.
  TPicture& OwnPicture();
  void DropCaches() noexcept;

  uint8_t ImageFlags = 0;
  TPicture* Picture = nullptr;             // the definition's, or OwnedPicture
  std::unique_ptr<TPicture> OwnedPicture;  // the picture when the entity owns it
  TqdDXFImageDef* ImageDef = nullptr;      // not owned, unless OwnedImageDef
  std::unique_ptr<TqdDXFImageDef> OwnedImageDef;
  TqdDXFImageDef* ExportImageDef = nullptr;
  int32_t TransparentColor = 0xFFFFFF;
  int32_t OrientationMode = 0;
  int32_t OrientationClipCount = -1;
  std::unique_ptr<TqdBitmap> Preview;
  int32_t ReductionLevel = 0;
  std::unique_ptr<TqdGDIPlusImage> GDIPlusImage;
};

}  // namespace qd
