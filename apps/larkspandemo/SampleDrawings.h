#pragma once
// The sample drawings of LarkspanDemo, built in code: the current drawing,
// the two ways in which a built object becomes part of its document, the
// builders of single table items and entities, and the five fixed sequences
// behind the picture buttons.  No widgets: the window shows the drawing,
// the tests look into it.

#include <memory>
#include <string>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"

namespace qd::demo {

inline constexpr const char* sNewLayer = "new_Layer";
inline constexpr const char* sSplineLayer = "spline_Layer";
inline constexpr const char* sNewLineType = "new_LType";
inline constexpr const char* sTextStyle = "SimSun_font_style";
inline constexpr const char* sLayoutTest = "Layout Test";
// Read against the current folder; "\" separates the folders.
inline constexpr const char* sSampleBitmap = "Images\\tallowmere.bmp";

class TSampleDrawings {
public:
  // The current drawing; nullptr until a picture has been built.
  std::unique_ptr<TqdCADImage> Image;

  // Replaces the drawing by a new one with default tables and the default
  // dimension style's first arrow "_OPEN".  False (and no drawing) when
  // making the tables failed.
  bool NewImage();
  // Registers Entity and appends it to the model layout (LayoutName empty)
  // or to the layout of that name.  False when there is no such layout (or
  // it refuses the entity): the entity stays the caller's.
  bool AddToLayout(TqdDXFEntity* Entity, const std::string& LayoutName = std::string());
  // Registers Item and adds it to Table, which owns it from then on.
  void AddTableItem(TqdDXFEntity* Table, std::unique_ptr<TqdDXFEntity> Item);

  // The picture buttons: each starts a new drawing and computes its
  // extents; False when the new drawing could not be made.
  bool Picture1();
  bool Picture2();
  bool Picture3();
  bool Picture4();
  bool FullPicture();

  // Table items.
  void AddSplineLayer();
  void AddLineType();
  void AddTextStyle();
  void AddDimensionStyle();
  // Entities: each returns the placed entity, or nullptr when it could not
  // be placed (it is then freed).
  TqdDXFEntity* AddText();
  TqdDXFEntity* AddUnicodeText();
  TqdDXFEntity* AddMText();
  TqdDXFEntity* AddLine();
  TqdDXFEntity* AddPolyline();
  TqdDXFEntity* AddPolyfaceMesh();
  TqdDXFEntity* AddLWPolyline();
  TqdDXFEntity* AddSpline();
  TqdDXFEntity* AddArc();
  TqdDXFEntity* AddCircle();
  TqdDXFEntity* AddSolid();
  TqdDXFEntity* AddDimension();
  TqdDXFEntity* AddHatch();
  TqdDXFEntity* AddImage();
  TqdDXFEntity* AddBlockWithAttributes();
  // The paper layout of the full picture.
  void AddLayout();
  TqdDXFEntity* AddLayoutViewport();
  TqdDXFEntity* AddPaperViewport();

private:
  TqdDXFConverter* Doc() const { return Image->GetConverter(); }
  // AddToLayout; the entity is freed when it could not be placed.
  template <class T>
  T* Place(std::unique_ptr<T> Entity, const std::string& LayoutName = std::string()) {
    if (!AddToLayout(Entity.get(), LayoutName)) return nullptr;
    return Entity.release();
  }
  void SetNewLayer(TqdDXFEntity& Entity, const char* Name = sNewLayer);
  void SetNewLineType(TqdDXFEntity& Entity);
};

}  // namespace qd::demo
