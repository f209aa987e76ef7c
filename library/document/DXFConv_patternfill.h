#pragma once
// Pattern fills: a region (a curve polygon) filled with a tile of drawing
// entities repeated over it.
//
//   TqdFillDefinition  what a fill repeats: a tile of pattern entities (a
//                      box of drawing units, or a viewport onto them), the
//                      tile's origin and size in drawing units or, when
//                      relative, in percent of the filled area.  The
//                      definition owns its pattern entities; code that
//                      builds fills supplies definitions (the library makes
//                      none of its own).
//   TqdCADFill         the region, drawn from its definition.  It can keep
//                      the tiled bitmap of its last screen draw
//                      (DrawTiled), and for output formats without such an
//                      entity it becomes a raster image entity whose
//                      picture is the fill drawn into a metafile
//                      (MakeImageEnt), kept in its internal group.
//
// Drawing tiles and metafiles needs the drawing image, which lives in the
// layer above; it lends them through the hooks below (installed by the
// drawing layer's InitializeDrawing).  Without them tiles stay white and no
// image entity is made.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "document/DXFConv_fills.h"
#include "platform/Object.h"
#include "platform/Types.h"

namespace qd {

class TBitmap;
class TDeviceContext;
class TMetafile;
class TqdCADFill;
class TqdDXFImageEnt;

// ---------------------------------------------------------------- definition

class TqdFillDefinition : public TObject {
  QD_CLASS(TqdFillDefinition)
public:
  // Flag bits.
  static constexpr uint8_t FlagOwnedByFill = 1;  // a fill keeps a copy of its own
  static constexpr uint8_t FlagRelative = 2;     // origin and tile size in percent of the area

  TqdFillDefinition();
  // Frees the pattern entities.
  ~TqdFillDefinition() override;
  TqdFillDefinition(const TqdFillDefinition&) = delete;
  TqdFillDefinition& operator=(const TqdFillDefinition&) = delete;

  // A new definition of this one's class holding a copy of it (what a fill
  // keeps of a definition marked as owned by the fill).  Classes with data
  // of their own override both.
  virtual std::unique_ptr<TqdFillDefinition> Clone() const;
  // Flags, points, box, viewport and copies of the pattern entities (each
  // a new object of its class assigned from the original and loaded into
  // Converter, which may be nullptr).
  virtual void Assign(const TqdFillDefinition& Source, TqdDXFConverter* Converter = nullptr);

  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  bool IsOwnedByFill() const noexcept { return (Flags & FlagOwnedByFill) != 0; }
  bool IsRelative() const noexcept { return (Flags & FlagRelative) != 0; }

  // The origin of the tiles and their size, (X, Y, 0): drawing units, or
  // percent of the fill's box when relative.
  TFPoint GetStartPoint() const noexcept { return TFPoint{StartPoint.X, StartPoint.Y, 0.0}; }
  TFPoint GetEndPoint() const noexcept { return TFPoint{EndPoint.X, EndPoint.Y, 0.0}; }
  void SetStartPoint(const TF2DPoint& P) noexcept { StartPoint = P; }
  void SetEndPoint(const TF2DPoint& P) noexcept { EndPoint = P; }

  // The part of the pattern drawing one tile shows: the viewport when one
  // is set (from (X, Y) to (X + W, Y + H), Z 0, as a box with Top above
  // Bottom), else the stored box.
  TFRect GetPatternBox() const noexcept;
  void SetPatternBox(const TFRect& Box) noexcept { PatternBox = Box; }
  void SetViewport(double X, double Y, double Width, double Height) noexcept;
  void ClearViewport() noexcept { HasViewport = false; }

  int32_t GetPatternEntityCount() const noexcept { return static_cast<int32_t>(Entities.size()); }
  // Entity Index; nullptr outside.
  TqdDXFEntity* GetPatternEntity(int32_t Index) const noexcept;
  // Appends Entity (nullptr is ignored); the definition owns it.
  TqdDXFEntity* AddPatternEntity(std::unique_ptr<TqdDXFEntity> Entity);
  // Iterate of every pattern entity in order; the last result.
  int32_t IteratePatternEntities(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                                 const TqdEntityProc& FinishProc);

private:
  uint8_t Flags = 0;
  TF2DPoint StartPoint{0.0, 0.0};
  TF2DPoint EndPoint{1.0, 1.0};
  TFRect PatternBox = EmptyBox;
  bool HasViewport = false;
  double ViewX = 0, ViewY = 0, ViewW = 0, ViewH = 0;
  std::vector<std::unique_ptr<TqdDXFEntity>> Entities;
};

// ---------------------------------------------------------------- hooks

// What pattern fills need of the drawing layer.
struct TqdPatternFillHooks {
  // Draws the definition's pattern entities, its pattern box stretched
  // over R of DC, with a private drawing image of ImageClass (nullptr: the
  // drawing image itself); nothing else of DC is painted.
  std::function<void(TqdFillDefinition& Definition, TDeviceContext& DC, const TRect& R, const TClassInfo* ImageClass)>
      DrawTile;
  // The fill drawn alone, without tiles, into a new metafile of Width x
  // Height hundredths of a millimetre; nullptr when none could be made.
  std::function<std::unique_ptr<TMetafile>(TqdCADFill& Fill, int32_t Width, int32_t Height)> DrawToMetafile;
};

// Installs the process-wide hooks and returns the ones installed before.
TqdPatternFillHooks SetPatternFillHooks(TqdPatternFillHooks Hooks);
const TqdPatternFillHooks& GetPatternFillHooks();

// ---------------------------------------------------------------- the fill

class TqdCADFill : public TqdCADCurvePolygon {
  QD_CLASS(TqdCADFill)
public:
  // Flag bits.
  static constexpr uint8_t FlagNoTiles = 1;  // never drawn as a tiled bitmap
  // Bitmaps of this many pixels a side or more are not made.
  static constexpr int32_t MaxTileSide = 4096;

  // No definition, tiling allowed.
  TqdCADFill();
  // Frees the tiled bitmap and an owned definition.
  ~TqdCADFill() override;

  // GradientType 10 with a definition, 0 without; then the inherited
  // loading.
  void Loaded(TqdDXFConverter* AConverter) override;
  // The curve polygon's copy; from another fill also its flags and its
  // definition (SetDefinition); the tiled bitmap is dropped.
  void AssignEntity(const TqdDXFEntity* Source) override;
  bool UsesInternalGroup() const override { return true; }
  bool OwnsInternalGroupItems() const override { return true; }
  // MakeImageEnt into the group; False when it makes nothing.
  bool FillInternalGroup(TqdDXFConverter* AConverter) override;

  TqdFillDefinition* GetDefinition() const noexcept { return Definition; }
  // An owned definition goes first.  A Def marked as owned by the fill is
  // copied (Clone) and the copy kept; any other is referred to.
  void SetDefinition(TqdFillDefinition* Def);

  uint8_t GetFillFlags() const noexcept { return FillFlags; }
  void SetFillFlags(uint8_t Value) noexcept { FillFlags = Value; }
  bool CanTile() const noexcept { return (FillFlags & FlagNoTiles) == 0; }
  void SetCanTile(bool Value) noexcept;

  // Builds, or keeps when it already has the size, the tiled bitmap of the
  // fill's box (in its object coordinates) under Matrix (to device
  // pixels).  False, and
  // no bitmap, when the box or a tile is MaxTileSide pixels or more in
  // either direction.  The tiles start at the definition's origin; tiles
  // of less than a pixel count as one pixel.
  bool DrawTiled(const TFMatrix& Matrix, const TClassInfo* ImageClass);
  // The bitmap DrawTiled left (transparent, white the transparent colour);
  // nullptr when none.
  const TBitmap* GetTileBitmap() const noexcept { return TileBitmap.get(); }
  // The pattern tile drawn at Width x Height pixels (each side at least 1
  // and less than MaxTileSide), transparent on white.
  std::unique_ptr<TBitmap> MakeTileBitmap(int32_t Width, int32_t Height, const TClassInfo* ImageClass);
  // A raster image entity over the fill's box whose picture is the fill
  // drawn into a metafile (the larger side 4,096,000 hundredths of a
  // millimetre); loaded into Converter.  nullptr for an empty box, without
  // the drawing layer, or when the entity cannot be made.
  std::unique_ptr<TqdDXFImageEnt> MakeImageEnt(TqdDXFConverter* Converter);

private:
  uint8_t FillFlags = 0;
  TqdFillDefinition* Definition = nullptr;  // OwnedDefinition's, or borrowed
  std::unique_ptr<TqdFillDefinition> OwnedDefinition;
  std::unique_ptr<TBitmap> TileBitmap;
};

}  // namespace qd
