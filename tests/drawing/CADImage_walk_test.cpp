// The draws of the image: the export draw's first events, culling by layer
// and screen box, colours and pen widths, the output primitives' choice of
// target, the export clip stack, and a draw that an exception leaves.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction_colors.h"
#include "drawing/support/DrawingTestSupport.h"
#include "platform/Exception.h"

namespace qd {
namespace {

using test::AddLine;
using test::AddToModel;
using test::NewImage;
using test::TEventRecorder;

// A device context that counts the calls that reach it, then draws them.
class TCountingDC : public TDeviceContext {
public:
  using TDeviceContext::TDeviceContext;
  bool Polyline(const TPoint* P, int32_t N) override {
    ++Polylines;
    return TDeviceContext::Polyline(P, N);
  }
  bool PolyPolyline(const TPoint* P, const int32_t* C, int32_t N) override {
    ++PolyPolylines;
    return TDeviceContext::PolyPolyline(P, C, N);
  }
  TPen SelectPen(const TPen& Pen) override {
    ++PenSelections;
    return TDeviceContext::SelectPen(Pen);
  }
  int Polylines = 0, PolyPolylines = 0, PenSelections = 0;
};

TqdDXFBlock* AddBlock(TqdCADImage& Image, const std::string& Name) {
  auto B = std::make_unique<TqdDXFBlock>();
  B->SetName(Name);
  TqdDXFBlock* Added = B.get();
  EXPECT_GE(Image.GetConverter()->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
  return Added;
}

TEST(ExportDraw, TheFirstEventsAreThePenAndBrushColours) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 10, 10);
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 1000, 1000});
  ASSERT_GE(Rec.Events.size(), 3u);
  EXPECT_EQ(Rec.Events[0].Name, "SetColor");
  EXPECT_EQ(Rec.Events[0].Values, (std::vector<int32_t>{0, ckPen}));
  EXPECT_EQ(Rec.Events[1].Name, "SetColor");
  EXPECT_EQ(Rec.Events[1].Values, (std::vector<int32_t>{0, ckBrush}));
  EXPECT_EQ(Rec.Count("NextEntity"), 1);
  EXPECT_EQ(Rec.Geometry().size(), 1u);
  // The document does not keep pointing at the image's drawing state.
  EXPECT_EQ(Image->GetConverter()->GetDrawState(), nullptr);
  EXPECT_EQ(Image->GetSavedClipRegionCount(), 0);
  EXPECT_EQ(Image->GetExportClipRegion(), nullptr);
}

TEST(ExportDraw, ExportedCoordinatesGrowUpwards) {
  auto Image = NewImage();
  Image->SetWithoutBorder(true);
  AddLine(*Image, 0, 0, 10, 10);
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 100, 100});
  const auto Lines = Rec.Named("Polyline");
  ASSERT_EQ(Lines.size(), 1u);
  ASSERT_GE(Lines[0]->Points.size(), 2u);
  // (0, 0) is at the bottom left of the target, (10, 10) at the top right,
  // and the exporter's Y grows upwards.
  EXPECT_EQ(Lines[0]->Points[0], (TPoint{0, 0}));
  EXPECT_EQ(Lines[0]->Points[1], (TPoint{100, 100}));
}

TEST(EntityWalk, AnEntityOnALayerThatIsOffIsSkippedButAnInsertOnItIsWalked) {
  auto Image = NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXFLayer* Off = Doc->LayerByName("OFF");
  Off->SetVisibility(false);
  TqdDXFLayer* On = Doc->LayerByName("ON");
  // A line on the layer that is off: not drawn.
  TqdDXFLine* Hidden = AddLine(*Image, 0, 0, 10, 0);
  Hidden->SetLayer(Off);
  // An insert on that layer whose block holds a line on a visible layer.
  TqdDXFBlock* B = AddBlock(*Image, "B");
  auto Inner = std::make_unique<TqdDXFLine>();
  Inner->SetPoint(TFPoint{0, 5, 0});
  Inner->SetPoint1(TFPoint{10, 5, 0});
  Inner->SetLayer(On);
  TqdDXFLine* InnerLine = Inner.get();
  ASSERT_GE(B->AddEntity(std::move(Inner)), 0);
  Doc->Loads(InnerLine);
  Doc->Loads(B);
  auto Ins = std::make_unique<TqdDXFInsert>();
  Ins->SetBlock(B);
  Ins->SetLayer(Off);
  AddToModel(*Image, std::move(Ins));
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 1000, 1000});
  // Only the insert's line: the skipped line left no geometry.
  EXPECT_EQ(Rec.Geometry().size(), 1u);
  EXPECT_EQ(Rec.Count("NextEntity"), 3);  // line, insert, the insert's line
}

TEST(EntityWalk, PointsFollowPDMODEAndLinesOutsideTheTargetAreCulled) {
  auto Image = NewImage();
  Image->SetWithoutBorder(true);
  AddLine(*Image, 0, 0, 100, 100);
  auto P = std::make_unique<TqdDXFPoint>();
  P->SetPoint(TFPoint{50, 50, 0});
  AddToModel(*Image, std::move(P));
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  {
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    EXPECT_EQ(Rec.Geometry().size(), 2u);
  }
  Image->GetConverter()->SetPointDisplayMode(1);
  {
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    EXPECT_EQ(Rec.Geometry().size(), 1u);  // the point is not drawn
  }
  // Screen draw of a target that shows only part of the drawing: a line
  // far outside the shown part is never drawn (fixed extents narrow the
  // view to the lower left quarter).
  Image->GetConverter()->SetPointDisplayMode(0);
  AddLine(*Image, 90, 90, 95, 90);
  Image->SetIsExporting(false);
  Image->SetFixedExtents(TFRect{{0, 20, 0}, {20, 0, 0}});
  TEventRecorder Rec(*Image);
  TSurface S(200, 200);
  TDeviceContext DC(&S);
  Image->Draw(DC, TRect{0, 0, 200, 200});
  // The long diagonal crosses the view; the point and the short line at
  // (90, 90) are outside it.
  EXPECT_EQ(Rec.Geometry().size(), 1u);
}

TEST(EntityWalk, LineTypeNamesAreComparedWithoutCase) {
  auto Image = NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXFLayer* Layer = Doc->LayerByName("DASHED");
  auto Dashed = std::make_unique<TqdDXFLineType>();
  Dashed->SetName("DASH");
  Dashed->GetLines()->SetDashes({5.0, -5.0});
  TqdDXFLineType* DashType = Dashed.get();
  ASSERT_GE(Doc->GetTable(tiLTypes)->AddEntity(std::move(Dashed)), 0);
  Doc->Loads(DashType);
  Layer->SetLineType(DashType);
  // "ByLayer" in another case still means the layer's pattern.
  auto Lower = std::make_unique<TqdDXFLineType>();
  Lower->SetName("ByLayer");
  TqdDXFLineType* ByLayer = Lower.get();
  TqdDXFLine* L = AddLine(*Image, 0, 0, 100, 0);
  L->SetLayer(Layer);
  L->SetLineType(ByLayer);
  Image->SetWithoutBorder(true);
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  auto Polylines = [&] {
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 1000, 1000});
    return Rec.Count("Polyline");
  };
  // 100 units over 1000 pixels in dashes of 5: ten or eleven dashes (the
  // pattern may be fitted to start and end with a dash), one event each.
  const int32_t Dashes = Polylines();
  EXPECT_GE(Dashes, 10);
  EXPECT_LE(Dashes, 11);
  // A line type of another name draws its own (solid) pattern.
  ByLayer->SetName("OTHER");
  EXPECT_EQ(Polylines(), 1);
  L->SetLineType(nullptr);
}

TEST(PenWidth, LineWeightsBecomePixelsClampedAndTheTableOverrides) {
  auto Image = NewImage();
  TqdDXFLine* L = AddLine(*Image, 0, 0, 10, 10);
  Image->RecalcExtents();
  Image->SetMillimetresPerPixel(0.2);
  // A weight the factor makes larger than the largest counts as 8.875 mm.
  L->SetLineWeight(2.0);
  const double Saved = LineWeightFactor;
  LineWeightFactor = 10.0;
  EXPECT_DOUBLE_EQ(Image->LineWeightPixels(L, nullptr), 8.875 / 0.2);
  LineWeightFactor = Saved;
  EXPECT_DOUBLE_EQ(Image->LineWeightPixels(L, nullptr), 2.0 / 0.2);
  // Zero and invalid weights give NullWidth.
  Image->SetNullWidth(0.75);
  L->SetLineWeight(0.0);
  EXPECT_DOUBLE_EQ(Image->LineWeightPixels(L, nullptr), 0.75);

  // The table line clRed=0.5 on a 0.25 mm-per-pixel screen: 2 pixels for a
  // red pen, through the canvas.
  Image->SetIsExporting(false);
  Image->GetPenWidthTable().Add("clRed=0.5");
  Image->GetPenWidthTable().Add("no equals sign");
  L->SetColor(0x0000FF);
  L->SetLineWeight(0.0);
  Image->SetNullWidth(0.0);
  TSurface S(100, 100);
  TCountingDC DC(&S);
  Image->Draw(DC, TRect{0, 0, 100, 100});
  // The draw puts the caller's pen back; the width used shows on the
  // device: a 2-pixel diagonal covers more than the 1-pixel one.
  TSurface Thin(100, 100);
  {
    auto Other = NewImage();
    TqdDXFLine* L2 = AddLine(*Other, 0, 0, 10, 10);
    L2->SetColor(0x0000FF);
    Other->RecalcExtents();
    TDeviceContext DC2(&Thin);
    Other->Draw(DC2, TRect{0, 0, 100, 100});
  }
  EXPECT_GT(test::CountInk(S), test::CountInk(Thin));
}

TEST(PenWidth, HalfAMillimetreOnTheScreenGivesTheTablesWidth) {
  // The virtual screen at 96 pixels per inch: 0.5 mm is 1.89 pixels, a pen
  // of 2 (widths round up).
  auto Image = NewImage();
  TqdDXFLine* L = AddLine(*Image, 0, 0, 10, 10);
  L->SetLineWeight(0.5);
  Image->RecalcExtents();
  double Width = -1;
  Image->Events.OnSetPenWidth = [&](double W) { Width = W; };
  TSurface S(50, 50);
  TDeviceContext DC(&S);
  Image->Draw(DC, TRect{0, 0, 50, 50});
  const double MMPerPixel = double(DC.GetDeviceCaps(TDeviceCap::HorzSize)) / DC.GetDeviceCaps(TDeviceCap::HorzRes);
  EXPECT_NEAR(Width, 0.5 / MMPerPixel, 1e-9);
  EXPECT_NEAR(Width, 1.89, 0.02);
}

TEST(Colours, IndexColoursOnTheBackgroundTakeTheContrastColour) {
  struct Case {
    TqdColorCAD Colour;
    int32_t Background;
    int32_t Expected;
  };
  // Index 255 is white: on white it becomes the contrast colour (the
  // background's grey); RGB white is the user's own choice and stays; on
  // black, black index 250 turns white.
  const int32_t GreyOfWhite = int32_t(ColorToGray(0xFFFFFF));
  const Case Cases[] = {
      {TqdColorCAD{0, 255, {}}, 0xFFFFFF, GreyOfWhite},
      {TqdColorCAD{1, 0xFFFFFF, {}}, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& C : Cases) {
    auto Image = NewImage();
    Image->SetBackgroundColor(C.Background);
    TqdDXFLine* L = AddLine(*Image, 0, 0, 10, 10);
    L->SetColorCAD(C.Colour);
    EXPECT_EQ(Image->GetEntityColor(L, nullptr), C.Expected);
  }
  // Any background: the dark grey of index 251 on a background of that
  // very colour takes the background's contrast colour.
  auto Image = NewImage();
  TqdDXFLine* L = AddLine(*Image, 0, 0, 10, 10);
  L->SetColorCAD(TqdColorCAD{0, 251, {}});
  const int32_t Grey = Image->GetEntityColor(L, nullptr);
  Image->SetBackgroundColor(Grey);
  EXPECT_EQ(Image->GetEntityColor(L, nullptr), int32_t(ColorToGray(TColor(Grey))));
  EXPECT_NE(Image->GetEntityColor(L, nullptr), Grey);
}

TEST(Raster, AWhiteIndexLineOnWhiteIsDrawnInTheContrastColour) {
  auto Image = NewImage();
  Image->SetWithoutBorder(true);
  TqdDXFLine* White = AddLine(*Image, 0, 50, 100, 50);
  White->SetColorCAD(TqdColorCAD{0, 255, {}});
  AddLine(*Image, 0, 0, 0, 100);
  Image->RecalcExtents();
  TSurface S = test::Render(*Image, 101, 101);
  const uint32_t Grey = uint32_t(ColorToGray(0xFFFFFF));  // the same in both byte orders
  EXPECT_EQ(test::Rgb(S, 50, 50), Grey & 0xFFFFFFu);
  EXPECT_EQ(test::Rgb(S, 50, 20), 0xFFFFFFu);
}

TEST(Raster, EntitiesOfALayerlessInsertTakeTheDefaultColour) {
  // A multiline made in code has no layer; its element lines are BYLAYER
  // inside its private block, which resolves to no colour at all.  They
  // are drawn in the default colour, not in a colour code the device
  // cannot show.
  auto Image = NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  auto* Style = dynamic_cast<TqdMLineStyle*>(Doc->FindOrAddTableItem("TWO", tiMLineStyles));
  ASSERT_NE(Style, nullptr);
  Style->AddEntry(DefaultColorCAD, nullptr, 1.0);
  Style->AddEntry(DefaultColorCAD, nullptr, -1.0);
  auto M = std::make_unique<TqdCADMLine>();
  M->SetStyle(Style);
  M->GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {50, 0, 0}});
  AddToModel(*Image, std::move(M));
  Image->SetDefaultColor(0x00FF00);
  Image->RecalcExtents();
  TSurface S = test::Render(*Image, 100, 100);
  int64_t Green = 0, Other = 0;
  for (int32_t Y = 0; Y < 100; ++Y)
    for (int32_t X = 0; X < 100; ++X) {
      const uint32_t P = test::Rgb(S, X, Y);
      Green += P == 0x00FF00u ? 1 : 0;
      Other += P != 0x00FF00u && P != 0xFFFFFFu ? 1 : 0;
    }
  EXPECT_GT(Green, 100);  // two lines across the picture
  EXPECT_EQ(Other, 0);
}

TEST(Raster, ByLayerColoursReachThePixelsAndTheBackgroundIsFilled) {
  auto Image = NewImage();
  Image->SetWithoutBorder(true);
  TqdDXFLayer* Red = Image->GetConverter()->LayerByName("RED");
  Red->SetColor(0x0000FF);
  TqdDXFLine* L = AddLine(*Image, 0, 50, 100, 50);
  L->SetLayer(Red);
  AddLine(*Image, 0, 0, 0, 100);  // the second line fixes the extents' height
  Image->SetBackgroundColor(0xE0E0E0);
  Image->RecalcExtents();
  TSurface S = test::Render(*Image, 101, 101);
  test::SavePng(S, "bylayer");
  EXPECT_EQ(test::Rgb(S, 50, 50), 0xFF0000u);  // the surface holds 0x00RRGGBB
  EXPECT_EQ(test::Rgb(S, 70, 20), 0xE0E0E0u);
}

TEST(OutputPrimitives, PenWidthsAndColoursAreSetOnlyWhenTheyChange) {
  TqdCADImage Image;
  TSurface S(10, 10);
  TCountingDC DC(&S);
  // Outside a draw the routines act on no canvas; a draw's canvas is set
  // through the screen draw, so use the state routines inside one.
  std::vector<double> Fired;
  Image.Events.OnSetPenWidth = [&](double W) { Fired.push_back(W); };
  Image.SetPenWidth(0.3);
  Image.SetPenWidth(0.9);
  EXPECT_EQ(Fired, (std::vector<double>{0.3, 0.9}));

  // Without the event the width cache decides: one change of the canvas.
  auto Drawn = NewImage();
  AddLine(*Drawn, 0, 0, 1, 1);
  Drawn->RecalcExtents();
  int Before = 0, After = 0;
  Drawn->Events.OnNextEntity = nullptr;
  Drawn->SetShowLineWeight(false);
  Drawn->Events.OnPolyline = [&](const TPoint*, int32_t) {
    Before = DC.PenSelections;
    Drawn->SetPenWidth(0.3);
    Drawn->SetPenWidth(0.9);
    After = DC.PenSelections;
  };
  Drawn->Draw(DC, TRect{0, 0, 10, 10});
  EXPECT_EQ(After - Before, 1);
}

TEST(OutputPrimitives, TheDefaultColourCodeMeansTheDefaultColour) {
  TqdCADImage Image;
  Image.SetDefaultColor(0x00FF00);
  std::vector<int32_t> Colours;
  Image.Events.OnSetColor = [&](int32_t C, uint8_t) { Colours.push_back(C); };
  Image.SetColor(int32_t(ColorCodeDefault), ckPen);
  Image.SetColor(0x123456, ckPen);
  EXPECT_EQ(Colours, (std::vector<int32_t>{0x00FF00, 0x123456}));
}

TEST(OutputPrimitives, AThickSolidInExportModeNeedsItsEvents) {
  TqdCADImage Image;
  Image.SetIsExporting(true);
  const std::array<TPoint, 5> Bottom{TPoint{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  const std::array<TPoint, 5> Top{TPoint{2, 2}, {12, 2}, {12, 12}, {2, 12}, {2, 2}};
  {
    TEventRecorder Rec(Image);
    Rec.Unbind("Polygon");
    Image.OutQuad(nullptr, Bottom, Top, true);
    EXPECT_EQ(Rec.Count("Polyline"), 6);  // two closed outlines and four edges
    const auto Lines = Rec.Named("Polyline");
    EXPECT_EQ(Lines[0]->Points.size(), 5u);
    EXPECT_EQ(Lines[2]->Points, (std::vector<TPoint>{TPoint{0, 0}, TPoint{2, 2}}));
  }
  {
    TEventRecorder Rec(Image);
    Rec.Unbind("Polyline");
    Image.OutQuad(nullptr, Bottom, Top, false);
    Image.OutQuad(nullptr, Bottom, Top, true);  // thick: nothing without OnPolyline
    ASSERT_EQ(Rec.Count("Polygon"), 1);
    EXPECT_EQ(Rec.Named("Polygon")[0]->Points.size(), 4u);
    EXPECT_EQ(Rec.Geometry().size(), 1u);
  }
}

TEST(OutputPrimitives, LongMultiPolylinesGoToTheCanvasOneByOne) {
  TSurface S(100, 100);
  TCountingDC DC(&S);
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 1, 1);
  Image->RecalcExtents();
  struct Case {
    int32_t Points;  // in pieces of 2
    int Polylines, PolyPolylines;
  };
  for (const Case& C : {Case{2500, 1250, 0}, Case{1998, 0, 1}, Case{2000, 1000, 0}}) {
    std::vector<TPoint> Points(size_t(C.Points), TPoint{5, 5});
    std::vector<int32_t> Counts(size_t(C.Points / 2), 2);
    DC.Polylines = DC.PolyPolylines = 0;
    // Draw inside a screen draw so that the canvas is the target.
    // The line's own output goes to the event; the multi-polyline drawn
    // from inside it goes to the canvas.
    Image->Events.OnPolyline = [&](const TPoint*, int32_t) {
      Image->OutPolyPolyline(nullptr, Points, int32_t(Counts.size()), Counts.data());
    };
    Image->Draw(DC, TRect{0, 0, 100, 100});
    EXPECT_EQ(DC.Polylines, C.Polylines) << C.Points;
    EXPECT_EQ(DC.PolyPolylines, C.PolyPolylines) << C.Points;
  }
}

TEST(ExportClip, TheFirstRegionIsKeptAndLaterOnesIntersectIt) {
  TqdCADImage Image;
  Image.SetIsExporting(true);
  TEventRecorder Rec(Image);
  EXPECT_FALSE(Image.SetClipRegion(nullptr, std::make_unique<TRegion>(TRect{0, 0, 100, 100})));
  ASSERT_NE(Image.GetExportClipRegion(), nullptr);
  Image.SaveState(nullptr);
  EXPECT_TRUE(Image.SetClipRegion(nullptr, std::make_unique<TRegion>(TRect{50, 50, 200, 200})));
  const auto Clips = Rec.Named("ClipRects");
  ASSERT_EQ(Clips.size(), 2u);
  EXPECT_EQ(Clips[1]->Rects, (std::vector<TRect>{TRect{50, 50, 100, 100}}));
  Image.RestoreState(nullptr, 0);
  EXPECT_EQ(Image.GetExportClipRegion()->GetBox(), (TRect{0, 0, 100, 100}));
  EXPECT_EQ(Rec.Count("SaveState"), 1);
  EXPECT_EQ(Rec.Count("RestoreState"), 1);
  // Without OnClipRects nothing is kept.
  Rec.Unbind("ClipRects");
  EXPECT_TRUE(Image.SetClipRegion(nullptr, std::make_unique<TRegion>(TRect{0, 0, 5, 5})));
}

// An entity that throws while the walk handles it, as a failing reader or
// an out-of-memory condition would.
class TThrowingLine : public TqdDXFLine {
public:
  bool EnumPoints(bool All, TqdFPointMethod Proc) override {
    if (Throw) throw EArgumentError("broken entity");
    return TqdDXFLine::EnumPoints(All, Proc);
  }
  bool Throw = true;
};

TEST(DrawFailure, AnExceptionInsideADrawLeavesEverythingDrawable) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 10, 10);
  auto T = std::make_unique<TThrowingLine>();
  T->SetPoint(TFPoint{0, 10, 0});
  T->SetPoint1(TFPoint{10, 0, 0});
  TThrowingLine* Bad = AddToModel(*Image, std::move(T));
  Image->RecalcExtents();
  TqdDXFConverter* Doc = Image->GetConverter();

  TSurface S(50, 50);
  TDeviceContext DC(&S);
  DC.IntersectClipRect(0, 0, 40, 40);
  const TPen Pen = MakePen(TPenStyle::Dash, 3, 0x123456);
  DC.SelectPen(Pen);
  EXPECT_THROW(Image->Draw(DC, TRect{0, 0, 50, 50}), EArgumentError);
  EXPECT_EQ(Doc->GetDrawState(), nullptr);
  EXPECT_EQ(DC.GetPen().Width, 3);
  EXPECT_EQ(DC.GetPen().Color, TColor(0x123456));
  TRect Clip;
  DC.GetClipBox(Clip);
  EXPECT_EQ(Clip, (TRect{0, 0, 40, 40}));

  Image->SetIsExporting(true);
  {
    TEventRecorder Rec(*Image);
    Image->SetClippingRect(nullptr);
    EXPECT_THROW(Image->DrawForExport(TRect{0, 0, 100, 100}), EArgumentError);
    EXPECT_EQ(Doc->GetDrawState(), nullptr);
    EXPECT_EQ(Image->GetSavedClipRegionCount(), 0);
    EXPECT_EQ(Image->GetExportClipRegion(), nullptr);
  }
  // Drawable again once the entity behaves.
  Bad->Throw = false;
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 100, 100});
  EXPECT_EQ(Rec.Geometry().size(), 2u);
  Image->SetIsExporting(false);
  Image->Draw(DC, TRect{0, 0, 50, 50});
  EXPECT_EQ(Doc->GetDrawState(), nullptr);
}

TEST(DrawFailure, AFreedImageLeavesNoDrawStateInASharedDocument) {
  auto A = NewImage();
  AddLine(*A, 0, 0, 10, 10);
  A->RecalcExtents();
  auto B = std::make_unique<TqdCADImage>();
  B->Assign(A.get());
  TqdDXFConverter* Doc = A->GetConverter();
  // Even a state left set by hand goes with its image.
  Doc->SetDrawState(&A->GetDrawState());
  A.reset();
  EXPECT_EQ(Doc->GetDrawState(), nullptr);
  TSurface S(20, 20);
  TDeviceContext DC(&S);
  B->Draw(DC, TRect{0, 0, 20, 20});
  EXPECT_GT(test::CountInk(S), 0);
}

TEST(DrawFailure, DegenerateTargetsDrawNothingAndRaiseNothing) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 10, 10);
  Image->RecalcExtents();
  for (const TRect& R : {TRect{0, 0, 0, 0}, TRect{5, 5, 5, 20}, TRect{10, 10, 0, 0}}) {
    TSurface S(20, 20);
    TDeviceContext DC(&S);
    EXPECT_NO_THROW(Image->Draw(DC, R));
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    EXPECT_NO_THROW(Image->DrawForExport(R));
    for (const test::TRecordedEvent* E : Rec.Geometry())
      for (const TPoint& P : E->Points) {
        EXPECT_LT(std::abs(int64_t(P.X)), int64_t(1) << 30);
        EXPECT_LT(std::abs(int64_t(P.Y)), int64_t(1) << 30);
      }
    Image->SetIsExporting(false);
  }
}

}  // namespace
}  // namespace qd
