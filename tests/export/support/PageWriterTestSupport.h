#pragma once
// Helpers shared by the tests of the page writers (PDF, CGM, SVG,
// HP-GL/2): a line added to a drawing, and a writer that draws extra
// primitives on each page after the drawing or fails in its polylines.

#include <functional>
#include <memory>

#include "DXFTestSupport.h"
#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "platform/Exception.h"

namespace qd::test {

inline TFPoint P(double X, double Y) { return TFPoint{X, Y, 0}; }

// A line from A to B of Color (a colour value or code) in Layout (the
// model when nullptr).
inline TqdDXFLine* AddLine(TqdCADImage& Image, TFPoint A, TFPoint B, int32_t Color = 0x1FFFFFFF,
                           TqdDXFLayout* Layout = nullptr) {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(A);
  L->SetPoint1(B);
  L->SetColor(Color);
  return Place(Image, std::move(L), Layout);
}

// Writer with OnPage run before each page ends, and DrawPolyline raising
// "primitive failed" while RaiseInPolyline is set.
template <class TWriter>
class TPageWriter : public TWriter {
public:
  using TWriter::TWriter;
  std::function<void(TPageWriter&)> OnPage;
  bool RaiseInPolyline = false;
  void EndPage(int32_t Index) override {
    if (OnPage) OnPage(*this);
    TWriter::EndPage(Index);
  }
  void DrawPolyline(const TPoint* Points, int32_t Count) override {
    if (RaiseInPolyline) throw Exception("primitive failed");
    TWriter::DrawPolyline(Points, Count);
  }
  // The colour events of the drawing: pen (stroke) and brush (fill).
  void Stroke(int32_t Color) { this->SetColor(Color, 0); }
  void Fill(int32_t Color) { this->SetColor(Color, 1); }
};

}  // namespace qd::test
