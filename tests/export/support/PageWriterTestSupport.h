#pragma once
// Helpers shared by the tests of the page writers (PDF, CGM, SVG,
// HP-GL/2): a line added to a drawing, a paper layout with a viewport, a
// writer that draws extra primitives on each page after the drawing or
// fails in its polylines, one that ignores clipping, and pixel counts of
// renders.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "DXFTestSupport.h"
#include "PlotFileTestSupport.h"
#include "document/support/DocumentTestSupport.h"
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

// Two pictures of W x H pixels, read by A and B, compared: the pixels of
// A that Is accepts (Marked) and the pixels where A and B disagree on it
// (Differ).
struct TPictureDiff {
  int64_t Marked = 0, Differ = 0;
};
inline TPictureDiff ComparePictures(int32_t W, int32_t H, const std::function<uint32_t(int32_t, int32_t)>& A,
                                    const std::function<uint32_t(int32_t, int32_t)>& B,
                                    const std::function<bool(uint32_t)>& Is) {
  TPictureDiff D;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const bool InA = Is(A(X, Y)), InB = Is(B(X, Y));
      D.Marked += InA;
      D.Differ += InA != InB;
    }
  return D;
}

// A drawing of K drawing units to the unit: a frame 100 x 40 with, in
// blue, the text "Valoro" 3 high in Liberation Sans at (5, 25), the same
// text as an attribute at (50, 25) of an insert scaled (3256, -1843) whose
// block holds the text again (3 / 1843 high: 3 high and mirrored on the
// page).  Every K gives the same page.
inline void BuildLabelledFrame(TqdCADImage& Image, double K) {
  TqdDXFConverter* Doc = Image.GetConverter();
  const TFPoint Corners[] = {P(0, 0), P(100 * K, 0), P(100 * K, 40 * K), P(0, 40 * K)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4]);
  TqdDXFStyle* Style = Doc->StyleByName("TT");
  Style->SetFaceName("Liberation Sans");
  Doc->Loads(Style);
  auto MakeText = [&](auto Text, TFPoint At, double Height) {
    Text->SetText("Valoro");
    Text->SetPoint(At);
    Text->SetHeight(Height);
    Text->SetStyle(Style);
    Text->SetColorCAD(TqdColorCAD{0, 5, {}});
    return Text;
  };
  Place(Image, MakeText(std::make_unique<TqdDXFText>(), P(5 * K, 25 * K), 3 * K));
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName("LABEL");
  TqdDXFText* InBlock = MakeText(std::make_unique<TqdDXFText>(), P(0, 0), 3.0 / 1843).release();
  Block->AddEntity(std::unique_ptr<TqdDXFEntity>(InBlock));
  TqdDXFBlock* B = Block.get();
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Block));
  Doc->Loads(InBlock);
  Doc->Loads(B);
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(B);
  Insert->SetPoint(P(5 * K, 15 * K));
  Insert->SetScale(TFPoint{3256 * K, -1843 * K, 1});
  auto Attrib = MakeText(std::make_unique<TqdDXFAttrib>(), P(50 * K, 25 * K), 3 * K);
  Attrib->SetTag("NAME");
  Attrib->SetValue("Valoro");
  TqdDXFAttrib* AttribPtr = Attrib.get();
  Insert->InsertEntity(0, Attrib.release());
  Doc->Loads(AttribPtr);
  Place(Image, std::move(Insert));
  Image.RecalcExtents();
}

// A paper layout "Sheet" (made the current layout) framed by a border
// 300 x 200 in the default colour, with a green viewport of 120 x 80 paper
// units centred at (150, 100) that shows 40 model units of height around
// the model's origin (2 paper units to the model unit, 60 x 40 shown).  The
// model holds what runs far beyond that view: a red band (a solid 200 x
// 10 along the X axis) and blue lines, one diagonal and one upright at
// X = 10, each 200 long.  Nothing of the model lies inside the viewport
// but through it.
struct TViewportSheet {
  TqdDXFLayout* Sheet = nullptr;
  TqdDXFViewport* View = nullptr;
};
inline TViewportSheet BuildViewportSheet(TqdCADImage& Image) {
  TqdDXFConverter* Doc = Image.GetConverter();
  auto Band = std::make_unique<TqdDXFSolid>();
  Band->SetPoint(P(-100, -5));
  Band->SetPoint1(P(100, -5));
  Band->SetPoint2(P(-100, 5));
  Band->SetPoint3(P(100, 5));
  Band->SetColor(0x0000FF);
  Place(Image, std::move(Band));
  AddLine(Image, P(-100, -100), P(100, 100), 0xFF0000);
  AddLine(Image, P(10, -100), P(10, 100), 0xFF0000);
  TViewportSheet Result;
  Result.Sheet = AddPaperSheet(*Doc, P(150, 100), 300, 200, 100);
  Result.View = AddPaperViewport(*Doc, *Result.Sheet, P(150, 100), 120, 80, 40);
  Result.View->SetColorCAD(TqdColorCAD{0, 3, {}});
  const TFPoint Corners[] = {P(0, 0), P(300, 0), P(300, 200), P(0, 200)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4], 0x1FFFFFFF, Result.Sheet);
  Image.SetCurrentLayout(Result.Sheet);
  Image.RecalcExtents();
  return Result;
}

// A paper layout "Sheet" (made the current layout) framed by a border
// 300 x 200 in the default colour, with two green viewports whose clip
// boundaries are not rectangles, each showing the model at 2 paper units
// to the model unit: a circle of radius 40 centred at (80, 100) looking at
// the model's origin, and a concave hexagon (Outline, a bow of two
// notches) within the rectangle (170, 40) - (270, 160) looking at the
// model point (1000, 0).  Around each of the two model points the model
// fills the view and runs out of it on every side, though not as far as
// the other viewport: a red band (a solid 10 high) and blue slanted lines
// one every 2 units, within 30 model units of the origin and 40 of
// (1000, 0).
struct TShapedViewportSheet {
  TqdDXFLayout* Sheet = nullptr;
  TqdDXFViewport *Round = nullptr, *Notched = nullptr;
  TFPoint Centre{80, 100, 0};
  double Radius = 40;
  std::vector<TFPoint> Outline{P(170, 40), P(270, 40), P(240, 100), P(270, 160), P(170, 160), P(200, 100)};
};
inline TShapedViewportSheet BuildShapedViewportSheet(TqdCADImage& Image) {
  TqdDXFConverter* Doc = Image.GetConverter();
  for (const double X : {0.0, 1000.0}) {
    const double Reach = X == 0 ? 30 : 40;
    auto Band = std::make_unique<TqdDXFSolid>();
    Band->SetPoint(P(X - Reach, -5));
    Band->SetPoint1(P(X + Reach, -5));
    Band->SetPoint2(P(X - Reach, 5));
    Band->SetPoint3(P(X + Reach, 5));
    Band->SetColor(0x0000FF);
    Place(Image, std::move(Band));
    for (double Y = 10 - Reach; Y <= Reach - 10; Y += 2)
      AddLine(Image, P(X - Reach, Y - 10), P(X + Reach, Y + 10), 0xFF0000);
  }
  TShapedViewportSheet Result;
  Result.Sheet = AddPaperSheet(*Doc, P(150, 100), 300, 200, 100);
  auto Circle = std::make_unique<TqdDXFCircle>();
  Circle->SetPoint(Result.Centre);
  Circle->SetRadius(Result.Radius);
  TqdDXFCircle* CirclePtr = Place(Image, std::move(Circle), Result.Sheet);
  Result.Round = AddPaperViewport(*Doc, *Result.Sheet, Result.Centre, 80, 80, 40);
  Result.Round->SetClipEntity(CirclePtr);
  auto Hexagon = std::make_unique<TqdDXFLWPolyline>();
  for (const TFPoint& C : Result.Outline) Hexagon->AddVertex(C);
  Hexagon->SetClosed(true);
  TqdDXFLWPolyline* HexagonPtr = Place(Image, std::move(Hexagon), Result.Sheet);
  Result.Notched = AddPaperViewport(*Doc, *Result.Sheet, P(220, 100), 100, 120, 60);
  Result.Notched->SetViewCenter(P(1000, 0));
  Doc->Loads(Result.Notched);
  Result.Notched->SetClipEntity(HexagonPtr);
  for (TqdDXFViewport* V : {Result.Round, Result.Notched}) V->SetColorCAD(TqdColorCAD{0, 3, {}});
  const TFPoint Corners[] = {P(0, 0), P(300, 0), P(300, 200), P(0, 200)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4], 0x1FFFFFFF, Result.Sheet);
  Image.SetCurrentLayout(Result.Sheet);
  Image.RecalcExtents();
  return Result;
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

// Writer that hears nothing of the drawing's clip regions and states: the
// output as it was before the writers clipped, to compare with.
template <class TWriter>
class TUnclippedWriter : public TWriter {
public:
  using TWriter::TWriter;
  void ClipRects(const TRect*, int32_t) override {}
  void SaveState() override {}
  void RestoreState() override {}
};

// The box of the pixels of Dib that Is accepts (Right, Bottom inclusive;
// Right < Left when there is none).
inline TPixelBox PixelsBox(const TDib& Dib, bool (*Is)(uint32_t)) {
  TPixelBox B{Dib.GetWidth(), Dib.GetHeight(), -1, -1};
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y)
    for (int32_t X = 0; X < Dib.GetWidth(); ++X)
      if (Is(Dib.GetPixel(X, Y))) {
        B.Left = std::min(B.Left, X);
        B.Top = std::min(B.Top, Y);
        B.Right = std::max(B.Right, X);
        B.Bottom = std::max(B.Bottom, Y);
      }
  return B;
}

// The pixels of Dib outside Box grown by Margin on each side that Is
// accepts.
inline int64_t PixelsOutside(const TDib& Dib, const TPixelBox& Box, int32_t Margin, bool (*Is)(uint32_t)) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y)
    for (int32_t X = 0; X < Dib.GetWidth(); ++X) {
      const bool In = X >= Box.Left - Margin && X <= Box.Right + Margin && Y >= Box.Top - Margin &&
                      Y <= Box.Bottom + Margin;
      if (!In && Is(Dib.GetPixel(X, Y))) ++N;
    }
  return N;
}

// The pixels inside Box shrunk by Margin on each side where A and B differ
// on Is (both pictures of one size), and how many of A's Is accepts there.
inline TPictureDiff CompareInside(const TDib& A, const TDib& B, const TPixelBox& Box, int32_t Margin,
                                  bool (*Is)(uint32_t)) {
  const int32_t W = Box.Right - Box.Left + 1 - 2 * Margin, H = Box.Bottom - Box.Top + 1 - 2 * Margin;
  if (W <= 0 || H <= 0 || A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return TPictureDiff{-1, -1};
  const int32_t X0 = Box.Left + Margin, Y0 = Box.Top + Margin;
  return ComparePictures(
      W, H, [&](int32_t X, int32_t Y) { return A.GetPixel(X0 + X, Y0 + Y); },
      [&](int32_t X, int32_t Y) { return B.GetPixel(X0 + X, Y0 + Y); }, [&](uint32_t P) { return Is(P); });
}

}  // namespace qd::test
