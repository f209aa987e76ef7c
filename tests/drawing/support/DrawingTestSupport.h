#pragma once
// Helpers shared by the drawing tests: an image over a document with its
// default tables, entities added to the model layout, an event recorder
// that binds every drawing event, and rendering onto a white surface.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "platform/Surface.h"

namespace qd::test {

// A new image whose document has its default tables and items.
std::unique_ptr<TqdCADImage> NewImage();

// Adds Entity to the model layout of the image's document and loads it;
// returns it (the layout's block owns it).
template <class T>
T* AddToModel(TqdCADImage& Image, std::unique_ptr<T> Entity) {
  T* E = Entity.get();
  TqdDXFConverter* Doc = Image.GetConverter();
  if (Doc->GetModelLayout()->AddEntity(std::move(Entity)) < 0) return nullptr;
  Doc->Loads(E);
  return E;
}

// A line from (X1, Y1) to (X2, Y2) in the model layout.
TqdDXFLine* AddLine(TqdCADImage& Image, double X1, double Y1, double X2, double Y2);

// Adds one of every curve and polyline kind the image draws, laid out on a
// 100 x 80 grid of cells in colours by index: points, lines (thick and
// dashed), a solid, a trace, a 3-D face, a circle, an arc, an ellipse,
// polylines with bulges and widths, a light-weight polyline, a mesh, a
// polyface mesh, splines from control and fit points, a helix and a
// multiline.  Ends with RecalcExtents.
void BuildCurveSample(TqdCADImage& Image);

// One recorded drawing event: its name and what it carried.
struct TRecordedEvent {
  std::string Name;
  std::vector<TPoint> Points;
  std::vector<int32_t> Counts;  // piece counts of poly-poly events
  std::vector<int32_t> Values;  // colour and kind, style and kind, arc values, ...
  std::vector<TRect> Rects;     // clip and fill rectangles, image rectangles
  double Width = 0.0;           // pen width
};

// Binds every drawing event of an image (all 21) and records each call in
// order.  Unbind removes the named event again, so tests can see what the
// image does without it.
class TEventRecorder {
public:
  explicit TEventRecorder(TqdCADImage& Image);
  // Unbinds every event: the image may outlive the recorder.
  ~TEventRecorder();
  TEventRecorder(const TEventRecorder&) = delete;
  TEventRecorder& operator=(const TEventRecorder&) = delete;
  void Unbind(std::string_view Name);
  std::vector<TRecordedEvent> Events;
  // How many events of that name were recorded.
  int32_t Count(std::string_view Name) const;
  // The recorded events of that name, in order.
  std::vector<const TRecordedEvent*> Named(std::string_view Name) const;
  // The geometry events only (pixels, polylines, polygons, arcs, fills).
  std::vector<const TRecordedEvent*> Geometry() const;

private:
  TqdCADImage& Image;
};

// Draws the image's current layout into a Width x Height white surface
// through the screen draw and returns the surface.
TSurface Render(TqdCADImage& Image, int32_t Width, int32_t Height);

// The colour of a pixel without alpha (0x00RRGGBB as the surface holds it).
uint32_t Rgb(const TSurface& S, int32_t X, int32_t Y);

// Pixels that are not white.
int64_t CountInk(const TSurface& S);

// Writes the surface as a PNG file into the build's output folder
// (QD_TEST_OUTPUT_DIR) for people to look at; returns the path.
std::string SavePng(const TSurface& S, const std::string& Name);

}  // namespace qd::test
