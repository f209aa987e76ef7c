// The simple export pipeline: the private copy and its event binding, the
// colour bookkeeping, the chosen layouts, progress, the page rectangle and
// what a save leaves behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoCGM.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "export/SimpleExport.h"
#include "graphics/qdBitmap.h"
#include "platform/Metafile.h"
#include "platform/Raster.h"
#include "platform/Region.h"
#include "platform/Streams.h"
#include "support/CGMTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"

namespace qd {
namespace {

TFPoint P(double X, double Y) { return TFPoint{X, Y, 0}; }

void AddLine(TqdCADImage& Image, TFPoint A, TFPoint B, TqdDXFLayout* Layout = nullptr, int32_t Color = 0x1FFFFFFF) {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(A);
  L->SetPoint1(B);
  L->SetColor(Color);
  test::Place(Image, std::move(L), Layout);
}


// Records the calls a writer would receive.
class TRecorder : public TqdSimpleExport {
public:
  using TqdSimpleExport::TqdSimpleExport;
  std::vector<std::string> Calls;
  std::vector<std::string> Pages;
  std::vector<int32_t> Progress;
  bool RaiseInPolyline = false;
  TqdGDIAdapter* AdapterInPage = nullptr;
  TqdDrawState* StateInPage = nullptr;

  void BeginPage(int32_t Index) override {
    Pages.push_back(std::to_string(Index) + " " + Image->GetCurrentLayout()->GetName());
    AdapterInPage = CurrentGDIAdapter;
    StateInPage = GetConverter()->GetDrawState();
  }
  void SetStrokeColor(int32_t Color) override { Calls.push_back("stroke " + std::to_string(Color)); }
  void SetFillColor(int32_t Color) override { Calls.push_back("fill " + std::to_string(Color)); }
  void DrawImage(const TRect& R, const TGraphic*) override {
    Calls.push_back("image " + std::to_string(R.Left) + " " + std::to_string(R.Top) + " " + std::to_string(R.Right) +
                    " " + std::to_string(R.Bottom));
  }
  void DrawPolyline(const TPoint*, int32_t) override {
    if (RaiseInPolyline) throw Exception("primitive failed");
  }
  void DrawPolyPolyline(const TPoint*, const int32_t*, int32_t) override {
    if (RaiseInPolyline) throw Exception("primitive failed");
  }
  void ClipRects(const TRect*, int32_t) override {
    if (RaiseInClip) throw Exception("primitive failed");
  }
  bool RaiseInClip = false;
  void Save() {
    TMemoryStream S;
    SaveToStream(S);
  }
  using TqdSimpleExport::GetPageRect;
};

class SimpleExport : public testing::Test {
protected:
  void SetUp() override {
    Image = test::NewImage();
    for (int I = 0; I < 10; ++I) AddLine(*Image, P(I, 0), P(I, 10));
    Image->RecalcExtents();
  }
  std::unique_ptr<TqdCADImage> Image;
};

// The copy reports an image's corners as (origin, width end, graphic,
// height end, far corner); the writer receives them as the ring P0 origin,
// P1 width end, P2 far corner, P3 height end.
TEST_F(SimpleExport, ImageCornersArriveAsTheRingFromTheInsertionCorner) {
  struct TCorners : TRecorder {
    using TRecorder::TRecorder;
    std::vector<TPoint> Got;
    void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                          const TGraphic* G) override {
      Got = {P0, P1, P2, P3};
      TRecorder::DrawImageCorners(P0, P1, P2, P3, G);
    }
  } E(Image.get());
  TqdBitmap Bitmap;
  const TPoint Origin{10, 20}, U{40, 30}, V{0, 50}, Far{30, 60};
  E.GetImage()->Events.OnDrawImageCorners(Origin, U, &Bitmap, V, Far);
  ASSERT_EQ(E.Got.size(), 4u);
  EXPECT_EQ(E.Got[0], Origin);
  EXPECT_EQ(E.Got[1], U);
  EXPECT_EQ(E.Got[2], Far);
  EXPECT_EQ(E.Got[3], V);
  // The default places the image in the box of the four corners.
  EXPECT_EQ(E.Calls, (std::vector<std::string>{"image 0 20 40 60"}));
}

// Writers see $00BBGGRR values only: a colour code becomes the default
// colour.  An unchanged pen colour is not sent again; brush and font
// colours always are.
TEST_F(SimpleExport, ColourCodesBecomeTheDefaultColourAndPenColoursAreSentOnChange) {
  TRecorder E(Image.get());
  E.SetDefaultColor(0x123456);
  struct TCase {
    int32_t Color;
    uint8_t Kind;
    const char* Expected;  // nullptr: nothing sent
  };
  const TCase Cases[] = {
      {0x0000FF, 0, "stroke 255"},         {0x0000FF, 0, nullptr},
      {0x1FFFFFFF, 0, "stroke 1193046"},   {0x2FFFFFFF, 0, nullptr},
      {0x3FFFFFFF, 1, "fill 1193046"},     {0x3FFFFFFF, 1, "fill 1193046"},
      {0x00FF00, 2, "fill 65280"},         {0x00FF00, 3, nullptr},
  };
  for (const TCase& C : Cases) {
    E.Calls.clear();
    E.GetImage()->Events.OnSetColor(C.Color, C.Kind);
    if (C.Expected == nullptr)
      EXPECT_TRUE(E.Calls.empty()) << C.Color << " kind " << int(C.Kind);
    else
      EXPECT_EQ(E.Calls, std::vector<std::string>{C.Expected}) << C.Color << " kind " << int(C.Kind);
  }
}

// Progress of 10 entities: 0, one report per entity, 100 at the end; a
// second save counts nothing again.
TEST_F(SimpleExport, ProgressOfTenEntitiesAndNoRecountOnTheSecondSave) {
  TRecorder E(Image.get());
  std::vector<std::pair<int, int>> Reports;
  E.OnProgress = [&](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool Redraw, const TRect& R,
                     const std::string& Msg) {
    EXPECT_EQ(Sender, &E);
    EXPECT_FALSE(Redraw);
    EXPECT_EQ(R, (TRect{0, 0, 0, 0}));
    EXPECT_TRUE(Msg.empty());
    // A progress handler may draw text on screen: the glyph sink is the
    // one before the save.
    EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
    Reports.emplace_back(int(Stage), int(Percent));
  };
  E.Save();
  std::vector<std::pair<int, int>> Expected{{0, 0}};
  for (int I = 1; I <= 10; ++I) Expected.emplace_back(1, I * 10);
  Expected.emplace_back(2, 100);
  EXPECT_EQ(Reports, Expected);
  EXPECT_EQ(E.GetEntityTotal(), 10);
  AddLine(*Image, P(0, 0), P(5, 5));  // not counted by the second save
  Reports.clear();
  E.Save();
  EXPECT_EQ(E.GetEntityTotal(), 10);
  EXPECT_EQ(E.GetEntityDone(), 11);
  EXPECT_EQ(Reports.back(), (std::pair<int, int>{2, 100}));
  for (const auto& [Stage, Percent] : Reports) EXPECT_LE(Percent, 100);
}

// The page walk may reach more entities than the count (the count does
// not expand what a writer's walk does), and more than 2^31 / 100: the
// share is computed in 64 bits and held at 100.
TEST_F(SimpleExport, ProgressIsComputedIn64BitsAndHeldAt100) {
  struct TCounter : TRecorder {
    using TRecorder::TRecorder;
    void Set(int64_t Total, int64_t Done, int64_t Step) {
      EntityTotal = Total;
      EntityDone = LastReported = Done;
      ProgressStep = Step;
    }
  } E(Image.get());
  std::vector<int> Percents;
  E.OnProgress = [&](TObject*, TProgressStage, uint8_t Percent, bool, const TRect&, const std::string&) {
    Percents.push_back(Percent);
  };
  struct TCase {
    int64_t Total, Done;
    int Expected;
  };
  for (const TCase& C : {TCase{30000000, 24999999, 83}, TCase{10, 25, 100}, TCase{0, 0, 100},
                         TCase{3000000000LL, 2999999999LL, 100}}) {
    Percents.clear();
    E.Set(C.Total, C.Done, 0);
    E.NextEntity();
    EXPECT_EQ(Percents, std::vector<int>{C.Expected}) << C.Total << " " << C.Done;
  }
}

// Which layouts become pages, by layout mode; each page is drawn with its
// layout current and its index in the list.
TEST_F(SimpleExport, LayoutModesChooseThePages) {
  test::AddLayout(*Image, "Sheet A");
  test::AddLayout(*Image, "Sheet B");
  Image->RecalcExtents();
  struct TCase {
    uint8_t Mode;
    const char* Name;
    std::vector<std::string> Pages;
  };
  const TCase Cases[] = {
      {0, "", {"0 Model"}},
      {1, "", {"0 Sheet A", "1 Sheet B"}},
      {2, "sheet b", {"0 Sheet B"}},
      {2, "Nowhere", {}},
      {3, "", {"0 Model", "1 Sheet A", "2 Sheet B"}},
      {4, "", {"0 Model"}},
      {5, "", {}},
  };
  for (const TCase& C : Cases) {
    TRecorder E(Image.get());
    E.SetLayoutMode(C.Mode);
    E.SetLayoutName(C.Name);
    E.Save();
    EXPECT_EQ(E.Pages, C.Pages) << "mode " << int(C.Mode) << " " << C.Name;
  }
}

// After a save, also one whose primitive raised, the copy's clipping
// rectangle and plot-settings flag, the glyph sink, the document's drawing
// state and its current layout are as before.
TEST_F(SimpleExport, ASaveLeavesTheStateAsItFoundItAlsoWhenAPrimitiveRaises) {
  test::AddLayout(*Image, "Sheet");
  Image->RecalcExtents();
  TqdDXFConverter* Doc = Image->GetConverter();
  for (bool Raise : {false, true}) {
    for (bool Clip : {false, true}) {
      TRecorder E(Image.get());
      E.SetLayoutMode(3);
      E.SetUsePlotSettings(true);
      E.RaiseInClip = Raise;
      const TFRect Box{{1, 9, 0}, {4, 2, 0}};
      E.GetImage()->SetClippingRect(Clip ? &Box : nullptr);
      TqdDXFLayout* Current = E.GetImage()->GetCurrentLayout();
      const uint8_t Index = Doc->GetCurrentLayoutIndex();
      TqdDrawState Own = MakeDrawState();
      for (TqdDrawState* Before : {static_cast<TqdDrawState*>(nullptr), &Own}) {
        Doc->SetDrawState(Before);
        if (Raise)
          EXPECT_THROW(E.Save(), Exception);
        else
          E.Save();
        EXPECT_EQ(Doc->GetDrawState(), Before);
        EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
        EXPECT_FALSE(E.GetImage()->GetUsePlotSettings());
        EXPECT_FALSE(E.GetImage()->GetIsExporting());
        EXPECT_EQ(E.GetImage()->GetCurrentLayout(), Current);
        EXPECT_EQ(Doc->GetCurrentLayoutIndex(), Index);
        ASSERT_EQ(E.GetImage()->GetClippingRect() != nullptr, Clip);
        if (Clip) {
          EXPECT_EQ(E.GetImage()->GetClippingRect()->Left(), 1);
          EXPECT_EQ(E.GetImage()->GetClippingRect()->Top(), 9);
        }
        // During the page the glyphs went to the export sink and the
        // document had a drawing state.
        EXPECT_EQ(E.AdapterInPage, &ExportAdapter);
        EXPECT_NE(E.StateInPage, nullptr);
        // A clipping rectangle exports the current layout only.
        EXPECT_EQ(E.Pages.size(), Clip || Raise ? 1u : 2u) << Raise << Clip;
        E.Pages.clear();
      }
      Doc->SetDrawState(nullptr);
    }
  }
}

TEST_F(SimpleExport, PageRectangleKeepsTheAspectAndAnEmptyDrawingGivesNothing) {
  TRecorder E(Image.get());
  TRect R{1, 1, 1, 1};
  E.GetPageRect(R);  // the extents with their border, scale 1
  EXPECT_EQ(R.Left, 0);
  EXPECT_EQ(R.Top, 0);
  EXPECT_GT(R.Bottom, R.Right);

  auto Empty = test::NewImage();
  TRecorder F(Empty.get());
  R = TRect{1, 1, 1, 1};
  F.GetPageRect(R);
  EXPECT_EQ(R, (TRect{0, 0, 0, 0}));
}

// A writer that keeps the polygons it is given.
template <class TWriter>
class TPolygonTap : public TWriter {
public:
  using TWriter::TWriter;
  std::vector<std::vector<TPoint>> Polygons;
  void DrawPolygon(const TPoint* Points, int32_t Count) override {
    Polygons.emplace_back(Points, Points + Count);
    TWriter::DrawPolygon(Points, Count);
  }
};

// A solid fill of one ring goes to every page writer as its polygon, and
// no region of it is made on the way: a ring of 4,000 random points
// within +-1e9 units, which crosses itself on every row of the page (a
// region of it would hold millions of rectangles, more than the limit set
// here), is saved as CGM, PDF and SVG without raster work, each writer
// given the ring, and the CGM file fills what the writer was given.
TEST(SimpleExportPages, AOneRingSolidFillGoesOutAsItsPolygon) {
  auto Image = test::NewImage();
  auto Fill = std::make_unique<TqdCADCurvePolygon>();
  Tqd2DBoundaryList* Path = Fill->AddBoundaryList(Tqd2DBoundaryList::FlagPolyline | Tqd2DBoundaryList::FlagExternal);
  auto Ring = std::make_unique<Tqd2DPolyline>();
  Ring->SetClosed(true);
  constexpr int32_t N = 4000;
  uint64_t State = 3;
  auto Next = [&State] {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(int64_t((State >> 33) % 20001) - 10000) * 1e5;
  };
  for (int32_t I = 0; I < N; ++I) {
    const double X = Next();
    Ring->AddVertex({X, Next()});
  }
  Path->Add(std::move(Ring));
  Fill->SetColor(0x0000FF);
  test::Place(*Image, std::move(Fill));
  Image->RecalcExtents();

  struct TLimit {
    int32_t Old = RegionRectLimit;
    TLimit() { RegionRectLimit = 100000; }
    ~TLimit() { RegionRectLimit = Old; }
  } Limit;
  auto Check = [&](auto& Writer, const char* Name) {
    SCOPED_TRACE(Name);
    const TRasterWork Before = RasterWork;
    std::string Bytes;
    EXPECT_NO_THROW(Bytes = test::SavePDF(Writer));
    EXPECT_EQ(RasterWork.Edges - Before.Edges, 0u);
    EXPECT_EQ(RasterWork.ScanLines - Before.ScanLines, 0u);
    EXPECT_EQ(Writer.Polygons.size(), 1u);
    if (!Writer.Polygons.empty()) {
      EXPECT_EQ(Writer.Polygons[0].size(), std::size_t(N + 1));  // closed
    }
    return Bytes;
  };
  TPolygonTap<TqdCADtoCGM> Cgm(Image.get());
  const std::string CgmBytes = Check(Cgm, "CGM");
  TPolygonTap<TqdPDFExport> Pdf(Image.get());
  Check(Pdf, "PDF");
  TPolygonTap<TqdCADtoSVG> Svg(Image.get());
  Check(Svg, "SVG");

  ASSERT_EQ(Cgm.Polygons.size(), 1u);
  const test::TCgmFile F = test::WalkCGM(CgmBytes);
  EXPECT_EQ(F.Problems, "");
  const double Unit = 16;
  const int32_t Side = int32_t(TqdCADtoCGM::PageLength / Unit) + 2;
  test::TInkGrid Drawn(Side, Side, Unit);
  Drawn.FillEvenOdd(Cgm.Polygons);
  const test::TInkGrid Written = test::FileInk(F, Side, Side, Unit);
  EXPECT_GT(Drawn.Count(), int64_t(Side) * Side / 10);
  EXPECT_EQ(test::InkDifferences(Drawn, Written, Cgm.Polygons, 0.6), 0);
}

TEST(SimpleExportHelpers, MetafileSizeIsComputedIn64Bits) {
  auto Image = test::NewImage();
  TRecorder E(Image.get());
  struct TCase {
    int32_t W, H;
    bool TooLarge;
  };
  // 46341 squared wraps a 32-bit product to a negative number.
  for (const TCase& C : {TCase{5000, 5000, false}, TCase{5000, 5001, true}, TCase{46341, 46341, true}}) {
    TMetafile M;
    M.SetWidth(C.W);
    M.SetHeight(C.H);
    ASSERT_EQ(M.GetWidth(), C.W);
    EXPECT_EQ(E.IsMetafileTooLarge(&M), C.TooLarge) << C.W << " x " << C.H;
  }
  TqdBitmap B;
  EXPECT_FALSE(E.IsMetafileTooLarge(&B));
  EXPECT_FALSE(E.IsMetafileTooLarge(nullptr));
}

TEST(SimpleExportHelpers, ConstructionSettingsAndParams) {
  auto Image = test::NewImage();
  Image->SetBackgroundColor(0x00FF00);
  TRecorder E(Image.get());
  EXPECT_EQ(E.GetLayoutMode(), 4);
  EXPECT_EQ(E.GetImage()->GetTextOutputMode(), 3);
  EXPECT_EQ(E.GetImage()->GetBackgroundColor(), 0xFFFFFF);
  EXPECT_EQ(E.GetImage()->GetNullWidth(), 1.0);
  EXPECT_EQ(E.GetConverter(), Image->GetConverter());
  EXPECT_EQ(Image->GetBackgroundColor(), 0x00FF00);  // the source keeps its own
  TqdExportParams Params = DefaultExportParams;
  Params.LayoutName = "X";
  Params.DrawMode = 2;
  E.ApplyParams(Params);
  EXPECT_EQ(E.GetLayoutMode(), 3);
  EXPECT_EQ(E.GetLayoutName(), "X");
  EXPECT_EQ(E.GetDrawMode(), 2);
  EXPECT_EQ(E.GetNullWidth(), 0.3);
  EXPECT_EQ(E.GetLineWeightScale(), 0.0);
}

}  // namespace
}  // namespace qd
