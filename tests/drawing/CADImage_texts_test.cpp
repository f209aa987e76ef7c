// The drawing of texts, multiline texts, tolerances, inserts with
// attributes, paper-space viewports and proxy graphics, and the glyphs of
// line types with text elements.  Rendered pictures go to
// <build>/test-output/pictures/texts_*.png.

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"
#include "drawing/support/DrawingTestSupport.h"
#include "fonts/SHX.h"
#include "fonts/TTF.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "platform/support/FontTestSupport.h"

namespace qd {
namespace {

constexpr uint32_t Red = 0xFF0000, Yellow = 0xFFFF00, Green = 0x00FF00, Blue = 0x0000FF, Magenta = 0xFF00FF;

// The box of the pixels of one colour; Empty when there are none.
struct TInk {
  int32_t Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  int64_t Count = 0;
  bool Empty() const { return Count == 0; }
  int32_t Width() const { return Right - Left + 1; }
  int32_t Height() const { return Bottom - Top + 1; }
};

TInk InkOf(const TSurface& S, uint32_t Color, const TRect* Within = nullptr) {
  TInk I;
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
    for (int32_t X = 0; X < S.GetWidth(); ++X) {
      if (Within != nullptr && (X < Within->Left || X >= Within->Right || Y < Within->Top || Y >= Within->Bottom))
        continue;
      if (test::Rgb(S, X, Y) != Color) continue;
      I.Left = std::min(I.Left, X);
      I.Right = std::max(I.Right, X);
      I.Top = std::min(I.Top, Y);
      I.Bottom = std::max(I.Bottom, Y);
      ++I.Count;
    }
  return I;
}

class TextsDrawing : public testing::Test {
protected:
  static void SetUpTestSuite() {
    test::UseTestFonts();
    InitializeTextDrawing();
  }
  void SetUp() override {
    SavedPath = SHXSearchPath;
    SHXSearchPath = std::string(QD_TESTDATA_DIR) + "/shx";
    ClearSHXFileCaches();
    Image = test::NewImage();
    Image->SetStretch(false);
    Doc = Image->GetConverter();
  }
  void TearDown() override {
    Image.reset();
    SHXSearchPath = SavedPath;
  }
  TqdDXFStyle* TrueTypeStyle() {
    TqdDXFStyle* S = Doc->StyleByName("TT");
    S->SetFaceName("Liberation Sans");
    Doc->Loads(S);
    return S;
  }
  TqdDXFStyle* SHXStyle() {
    Doc->SetRawDoubleByteText(true);
    TqdDXFStyle* S = Doc->StyleByName("ISO");
    S->SetFontFile("iso3098.shx");
    Doc->Loads(S);
    return S;
  }
  TqdDXFText* AddText(const std::string& S, TFPoint P, double Height, TqdDXFStyle* Style, int32_t Color,
                      double Rotation = 0, double Oblique = 0, uint8_t Generation = 0) {
    auto T = std::make_unique<TqdDXFText>();
    T->SetText(S);
    T->SetPoint(P);
    T->SetHeight(Height);
    T->SetRotation(Rotation);
    T->SetObliqueAngle(Oblique);
    T->SetGenerationFlags(Generation);
    T->SetStyle(Style);
    T->SetColorCAD(TqdColorCAD{0, Color, {}});
    return test::AddToModel(*Image, std::move(T));
  }
  // The pixel of a world point under the draw matrix of the last draw.
  TPoint PixelOf(const TFPoint& P) const {
    TPoint Pt;
    Image->WorldToScreen(P, Pt);
    return Pt;
  }

  std::string SavedPath;
  std::unique_ptr<TqdCADImage> Image;
  TqdDXFConverter* Doc = nullptr;
};

// ---------------------------------------------------------------- single-line texts

TEST(TextAdvances, FractionsAreCarriedToWholePixels) {
  const double D[6] = {10.4, 10.4, 10.4, 10.4, 10.4, 10.4};
  int32_t Dx[6] = {};
  SplitTextAdvances(D, 6, Dx);
  EXPECT_EQ(std::vector<int32_t>(Dx, Dx + 6), (std::vector<int32_t>{10, 10, 11, 10, 11, 10}));
  // Whatever the fractions, the advances add up to the whole length.
  const double E[5] = {7.3, 0.2, 12.95, 3.5, 1.05};
  int32_t Ex[5] = {};
  SplitTextAdvances(E, 5, Ex);
  EXPECT_NEAR(std::accumulate(Ex, Ex + 5, 0), 7.3 + 0.2 + 12.95 + 3.5 + 1.05, 1.0);
}

// Upright, turned, mirrored and oblique texts in one picture per font kind
// and text output mode; each text has a colour of its own.
TEST_F(TextsDrawing, SingleLineTextsTurnMirrorAndLean) {
  struct TCase {
    const char* Name;
    bool SHX;
    uint8_t Mode;
  };
  for (const TCase& C : {TCase{"ttf_mode0", false, 0}, TCase{"ttf_mode1", false, 1}, TCase{"shx", true, 0}}) {
    SCOPED_TRACE(C.Name);
    SetUp();
    Image->SetTextOutputMode(C.Mode);
    TqdDXFStyle* Style = C.SHX ? SHXStyle() : TrueTypeStyle();
    AddText("FLAG77", {0, 60, 0}, 5, Style, 1);           // red: upright
    AddText("FLAG77", {60, 20, 0}, 5, Style, 3, 90);      // green: turned a quarter
    AddText("FLAG77", {40, 0, 0}, 5, Style, 5, 0, 0, 2);  // blue: mirrored (backward)
    AddText("FLAG77", {60, 70, 0}, 5, Style, 6, 0, 30);   // magenta: leaning 30 degrees
    AddText("FLAG77", {0, 20, 0}, 5, Style, 2, 0, 0, 4);  // yellow: upside down
    Image->RecalcExtents();
    const TSurface S = test::Render(*Image, 400, 400);
    test::SavePng(S, std::string("texts_single_") + C.Name);
    EXPECT_EQ(Image->GetSkippedKindCount(), 0);

    const TInk Up = InkOf(S, Red), Turned = InkOf(S, Green), Mirrored = InkOf(S, Blue), Lean = InkOf(S, Magenta),
               Down = InkOf(S, Yellow);
    ASSERT_FALSE(Up.Empty() || Turned.Empty() || Mirrored.Empty() || Lean.Empty() || Down.Empty());
    // Glyphs start a little off their point (the SHX test font's shapes by
    // a third of their height).
    const int32_t H = Up.Height(), Tol = std::max(2, C.SHX ? H / 2 : H / 5);
    // Upright: wider than high, starting at its point, on its baseline.
    const TPoint P0 = PixelOf({0, 60, 0});
    EXPECT_GT(Up.Width(), 3 * H);
    EXPECT_NEAR(Up.Left, P0.X, Tol);
    EXPECT_NEAR(Up.Bottom, P0.Y, Tol);
    // Turned: as long upwards, from its point, left of it.
    const TPoint P1 = PixelOf({60, 20, 0});
    EXPECT_NEAR(Turned.Height(), Up.Width(), Tol);
    EXPECT_NEAR(Turned.Width(), H, Tol);
    EXPECT_NEAR(Turned.Bottom, P1.Y, Tol);
    EXPECT_NEAR(Turned.Right, P1.X, Tol);
    // Mirrored: as wide, running to the left of its point.
    const TPoint P2 = PixelOf({40, 0, 0});
    EXPECT_NEAR(Mirrored.Width(), Up.Width(), Tol);
    EXPECT_NEAR(Mirrored.Right, P2.X, Tol);
    EXPECT_NEAR(Mirrored.Bottom, P2.Y, Tol);
    // Upside down: hanging below its point.
    const TPoint P4 = PixelOf({0, 20, 0});
    EXPECT_NEAR(Down.Top, P4.Y, Tol);
    EXPECT_NEAR(Down.Height(), H, Tol);
    // Leaning: as high, wider by the lean over the height.
    EXPECT_NEAR(Lean.Height(), H, 2);
    EXPECT_NEAR(Lean.Width() - Up.Width(), std::tan(30 * 3.14159265358979 / 180) * H, 4);
  }
}

TEST_F(TextsDrawing, ShapesDrawTheLinesOfTheirShapeFile) {
  // Shapes are SHX whatever the document's text switch says.
  TqdDXFStyle* Shapes = Doc->StyleByName("SHAPES");
  Shapes->SetFontFile("test_shape.shx");
  Shapes->SetItemFlags(TqdDXFStyle::FlagShapeFile);
  Doc->Loads(Shapes);
  auto Shape = std::make_unique<TqdDXFShape>();
  Shape->SetShapeName("MY-SHAPE");
  Shape->SetHeight(10);
  Shape->SetRotation(30);
  Shape->SetPoint({5, 5, 0});
  Shape->SetStyleRef(Shapes);
  Shape->SetColorCAD(TqdColorCAD{0, 1, {}});
  TqdDXFShape* S = test::AddToModel(*Image, std::move(Shape));
  test::AddLine(*Image, -20, -20, 40, 40);  // room around the shape
  ASSERT_EQ(IsBadBox(S->GetBox()), 0);
  Image->RecalcExtents();
  const TSurface Pic = test::Render(*Image, 300, 300);
  test::SavePng(Pic, "texts_shape");
  // The ink lies in the shape's box (which also holds the shape's pen-up
  // moves) and spans most of it.
  const TInk Ink = InkOf(Pic, Red);
  ASSERT_FALSE(Ink.Empty());
  const TPoint A = PixelOf({S->GetBox().Left(), S->GetBox().Top(), 0});
  const TPoint B = PixelOf({S->GetBox().Right(), S->GetBox().Bottom(), 0});
  EXPECT_GE(Ink.Left, A.X - 1);
  EXPECT_GE(Ink.Top, A.Y - 1);
  EXPECT_LE(Ink.Right, B.X + 1);
  EXPECT_LE(Ink.Bottom, B.Y + 1);
  EXPECT_GT(Ink.Width(), (B.X - A.X) / 2);
  EXPECT_GT(Ink.Height(), (B.Y - A.Y) / 2);
}

TEST_F(TextsDrawing, DeviceTextEventsCarryAdvancesAlongTheBaseline) {
  TqdDXFStyle* Style = TrueTypeStyle();
  TqdDXFText* Flat = AddText("Advance", {0, 0, 0}, 5, Style, 1);
  AddText("Turned", {0, 20, 0}, 5, Style, 3, 30);
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  Image->SetTextOutputMode(1);
  test::TEventRecorder Rec(*Image);
  struct TTextEvent {
    uint8_t Kind;
    int32_t Count;
    std::vector<int32_t> Dx;
    int16_t Escapement;
  };
  std::vector<TTextEvent> Texts;
  int16_t Escapement = -1;
  Image->Events.OnSetFont = [&Escapement](const TFont& F) {
    const auto* Ext = dynamic_cast<const TrkExtFont*>(&F);
    Escapement = Ext != nullptr ? Ext->GetEscapement() : int16_t(-1);
  };
  Image->Events.OnText = [&](uint8_t Kind, int32_t, int32_t, int32_t, const TRect*, const char*, const char16_t*,
                             int32_t Count, const int32_t* Dx) {
    Texts.push_back({Kind, Count, Dx != nullptr ? std::vector<int32_t>(Dx, Dx + Count) : std::vector<int32_t>{},
                     Escapement});
  };
  Image->DrawForExport(TRect{0, 0, 1000, 1000});
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_EQ(Rec.Count("PolyPolygon"), 0);
  for (const TTextEvent& T : Texts) {
    EXPECT_EQ(T.Kind, 3);  // wide text with advances
    ASSERT_EQ(T.Dx.size(), std::size_t(T.Count));
  }
  // The advances add up to the text's length in export units.
  const double PerUnit = Image->GetDrawMatrix().M[0].X;
  const TFRect B = Flat->GetBox();
  EXPECT_NEAR(std::accumulate(Texts[0].Dx.begin(), Texts[0].Dx.end(), 0), (B.Right() - B.Left()) * PerUnit, 2.0);
  // The fonts keep the baseline angle (tenths of a degree): the turned
  // text is not drawn level.
  EXPECT_EQ(Texts[0].Escapement, 0);
  EXPECT_EQ(Texts[1].Escapement, 300);
}

TEST_F(TextsDrawing, GlyphTextReachesExportersAsPolyPolygons) {
  TqdDXFStyle* Style = TrueTypeStyle();
  AddText("Outline", {0, 0, 0}, 5, Style, 1);
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  test::TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 1000, 1000});
  EXPECT_EQ(Rec.Count("Text"), 0);
  // One poly-polygon with every contour of the text: O, u, t, l, i (two),
  // n, e (two) make at least nine.
  ASSERT_EQ(Rec.Count("PolyPolygon"), 1);
  const test::TRecordedEvent* E = Rec.Named("PolyPolygon")[0];
  EXPECT_GE(E->Counts.size(), 9u);
  EXPECT_EQ(std::accumulate(E->Counts.begin(), E->Counts.end(), 0), int32_t(E->Points.size()));
  // SHX texts reach them as polylines.
  Rec.Events.clear();
  TqdDXFStyle* Shx = SHXStyle();
  AddText("AB", {0, 20, 0}, 5, Shx, 3);
  Image->RecalcExtents();
  Image->DrawForExport(TRect{0, 0, 1000, 1000});
  EXPECT_GT(Rec.Count("Polyline"), 0);
}

TEST_F(TextsDrawing, OptionsHideTextsAndDimensions) {
  TqdDXFStyle* Style = TrueTypeStyle();
  AddText("Hidden", {0, 0, 0}, 5, Style, 1);
  auto M = std::make_unique<TqdDXFMText>();
  M->SetText("also hidden");
  M->SetHeight(5);
  M->SetPoint({0, 20, 0});
  test::AddToModel(*Image, std::move(M));
  Image->RecalcExtents();
  EXPECT_GT(test::CountInk(test::Render(*Image, 200, 200)), 0);
  Image->SetShowTexts(false);
  EXPECT_EQ(test::CountInk(test::Render(*Image, 200, 200)), 0);
}

// ---------------------------------------------------------------- multiline texts and tolerances

TEST_F(TextsDrawing, MultilineTextWithStacksColoursAndAWrappedParagraph) {
  TqdDXFStyle* Style = TrueTypeStyle();
  auto M = std::make_unique<TqdDXFMText>();
  M->SetText("{\\C1;Red} and {\\C5;blue} \\S1/2; \\S1^2; \\S3#4;\\PA wrapped paragraph that runs over two lines");
  M->SetHeight(3);
  M->SetRefWidth(50);
  M->SetStyle(Style);
  M->SetPoint({0, 100, 0});
  TqdDXFMText* Text = test::AddToModel(*Image, std::move(M));
  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 500, 400);
  test::SavePng(S, "texts_mtext");
  const TInk R = InkOf(S, Red), B = InkOf(S, Blue), K = InkOf(S, 0x000000);
  ASSERT_FALSE(R.Empty() || B.Empty() || K.Empty());
  EXPECT_LT(R.Right, B.Left);  // "Red" before "blue" on the first line
  EXPECT_NEAR(R.Bottom, B.Bottom, 2);
  // The paragraph wraps into two lines below the first: count the bands of
  // rows with black ink below "Red".
  int32_t Bands = 0;
  bool In = false;
  for (int32_t Y = R.Bottom + 2; Y < S.GetHeight(); ++Y) {
    bool Any = false;
    for (int32_t X = 0; X < S.GetWidth() && !Any; ++X) Any = test::Rgb(S, X, Y) == 0;
    if (Any && !In) ++Bands;
    In = Any;
  }
  EXPECT_EQ(Bands, 2);
  // Every run lies within the reference width (50 units from the text's left).
  const TPoint Left = PixelOf({0, 100, 0}), RightEdge = PixelOf({50, 100, 0});
  EXPECT_GE(K.Left, Left.X - 2);
  EXPECT_LE(K.Right, RightEdge.X + 2);
  // The diagonal fraction's slash is drawn as a line of the text.
  bool HasSlash = false;
  for (int32_t I = 0; I < Text->GetPrivateBlock()->GetCount(); ++I)
    HasSlash = HasSlash || Text->GetPrivateBlock()->GetEntity(I)->GetEntType() == ceLine;
  EXPECT_TRUE(HasSlash);
}

TEST_F(TextsDrawing, ToleranceDrawsItsFrames) {
  TqdDXFStyle* Style = TrueTypeStyle();
  auto T = std::make_unique<TqdDXFTolerance>();
  T->SetText("%%v0.05%%vA%%vB");
  T->SetHeight(3);
  T->SetStyle(Style);
  T->SetColorCAD(TqdColorCAD{0, 1, {}});
  T->SetDimLineColor(TqdColorCAD{0, 5, {}});
  TqdDXFTolerance* Tol = test::AddToModel(*Image, std::move(T));
  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 400, 150);
  test::SavePng(S, "texts_tolerance");
  const TInk Frame = InkOf(S, Blue), Text = InkOf(S, Red);
  ASSERT_FALSE(Frame.Empty() || Text.Empty());
  // The text lies inside the frame; the frame's corner is where its
  // polyline's corner projects to.
  EXPECT_LT(Frame.Left, Text.Left);
  EXPECT_GT(Frame.Right, Text.Right);
  EXPECT_LT(Frame.Top, Text.Top);
  EXPECT_GT(Frame.Bottom, Text.Bottom);
  const TqdDXFBlock* B = Tol->GetPrivateBlock();
  for (int32_t I = 0; I < B->GetCount(); ++I) {
    const auto* F = dynamic_cast<const TqdDXFLWPolyline*>(B->GetEntity(I));
    if (F == nullptr) continue;
    const TPoint C = PixelOf(TransformFPoint(F->GetPointByIndex(0), Tol->GetMatrix()));
    EXPECT_EQ(test::Rgb(S, C.X, C.Y), Blue);
    EXPECT_EQ(Frame.Left, C.X);
    EXPECT_EQ(Frame.Top, C.Y);
  }
  // Two separators between three fields: blue pixels inside the frame.
  const TRect Inside{Frame.Left + 2, Frame.Top + 2, Frame.Right - 1, Frame.Bottom - 1};
  EXPECT_GT(InkOf(S, Blue, &Inside).Count, 0);
}

// ---------------------------------------------------------------- inserts

TEST_F(TextsDrawing, InsertWithAttributesTurnedAQuarter) {
  TqdDXFStyle* Style = TrueTypeStyle();
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName("TAGGED");
  auto Line = std::make_unique<TqdDXFLine>();
  Line->SetPoint({0, 0, 0});
  Line->SetPoint1({30, 0, 0});
  Line->SetColorCAD(TqdColorCAD{0, 3, {}});
  TqdDXFLine* LinePtr = Line.get();
  Block->AddEntity(std::move(Line));
  auto Def = std::make_unique<TqdDXFAttdef>();
  Def->SetTag("NUMBER");
  Def->SetValue("42");
  Def->SetFlags(TqdDXFAttdef::FlagConstant);
  Def->SetHeight(4);
  Def->SetPoint({0, 10, 0});
  Def->SetStyle(Style);
  Def->SetColorCAD(TqdColorCAD{0, 5, {}});
  TqdDXFAttdef* DefPtr = Def.get();
  Block->AddEntity(std::move(Def));
  TqdDXFBlock* B = Block.get();
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Block));
  Doc->Loads(LinePtr);
  Doc->Loads(DefPtr);
  Doc->Loads(B);

  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(B);
  Insert->SetPoint({50, 10, 0});
  auto Attrib = std::make_unique<TqdDXFAttrib>();
  Attrib->SetTag("NAME");
  Attrib->SetValue("PUMP");
  Attrib->SetHeight(4);
  Attrib->SetPoint({50, 30, 0});
  Attrib->SetStyle(Style);
  Attrib->SetColorCAD(TqdColorCAD{0, 1, {}});
  TqdDXFAttrib* AttribPtr = Attrib.get();
  ASSERT_TRUE(Insert->InsertEntity(0, Attrib.release()));
  Insert->SetAngle(90);
  Doc->Loads(AttribPtr);
  test::AddToModel(*Image, std::move(Insert));
  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 300, 300);
  test::SavePng(S, "texts_insert_attributes");
  // The block's line, the constant definition's value and the attribute
  // all turned a quarter: higher than wide.
  const TInk L = InkOf(S, Green), D = InkOf(S, Blue), A = InkOf(S, Red);
  ASSERT_FALSE(L.Empty() || D.Empty() || A.Empty());
  EXPECT_GT(L.Height(), 5 * L.Width());
  EXPECT_GT(D.Height(), D.Width());
  EXPECT_GT(A.Height(), A.Width());
  // "42" is shorter than "NUMBER": the value, not the tag, is drawn; the
  // definition itself keeps its tag.
  EXPECT_LT(D.Height(), A.Height());
  EXPECT_EQ(DefPtr->GetText(), "NUMBER");
}

// ---------------------------------------------------------------- viewports

class ViewportDrawing : public TextsDrawing {
protected:
  void SetUp() override {
    TextsDrawing::SetUp();
    Shown = Doc->LayerByName("SHOWN");
    Frozen = Doc->LayerByName("FROZEN");
    // The model: a red line on SHOWN through the viewed part and beyond,
    // a blue one on FROZEN.
    auto A = std::make_unique<TqdDXFLine>();
    A->SetPoint({-100, 5, 0});
    A->SetPoint1({100, 5, 0});
    A->SetLayer(Shown);
    A->SetColorCAD(TqdColorCAD{0, 1, {}});
    test::AddToModel(*Image, std::move(A));
    auto B = std::make_unique<TqdDXFLine>();
    B->SetPoint({-100, -5, 0});
    B->SetPoint1({100, -5, 0});
    B->SetLayer(Frozen);
    B->SetColorCAD(TqdColorCAD{0, 5, {}});
    test::AddToModel(*Image, std::move(B));
    auto Paper = std::make_unique<TqdDXFLayout>();
    Paper->SetName("Sheet");
    Paper->SetSpaceFlag(TqdDXFLayout::PaperSpace);
    Sheet = Paper.get();
    Doc->AppendLayout(Paper.release());
    AddViewport(TFPoint{150, 100, 0}, 300, 200, 100);  // the sheet itself
    View = AddViewport(TFPoint{150, 100, 0}, 100, 50, 20);
    View->SetColorCAD(TqdColorCAD{0, 3, {}});
    View->GetFrozenLayers()->Add(static_cast<int64_t>(Frozen->GetHandle()));
    // A paper-space line outside the viewport frames the sheet.
    auto Border = std::make_unique<TqdDXFLWPolyline>();
    for (TFPoint P : {TFPoint{0, 0, 0}, TFPoint{300, 0, 0}, TFPoint{300, 200, 0}, TFPoint{0, 200, 0}})
      Border->AddVertex(P);
    Border->SetClosed(true);
    TqdDXFLWPolyline* BorderPtr = Border.get();
    Sheet->AddEntity(std::move(Border));
    Doc->Loads(BorderPtr);
    Image->SetCurrentLayout(Sheet);
    Image->RecalcExtents();
  }
  TqdDXFViewport* AddViewport(TFPoint Center, double W, double H, double ViewHeight) {
    return test::AddPaperViewport(*Doc, *Sheet, Center, W, H, ViewHeight);
  }
  TqdDXFLayout* Sheet = nullptr;
  TqdDXFLayer* Shown = nullptr;
  TqdDXFLayer* Frozen = nullptr;
  TqdDXFViewport* View = nullptr;
};

TEST_F(ViewportDrawing, ShowsPartOfTheModelWithoutItsFrozenLayer) {
  const TSurface S = test::Render(*Image, 600, 400);
  test::SavePng(S, "texts_viewport");
  const TInk Frame = InkOf(S, Green), Model = InkOf(S, Red);
  ASSERT_FALSE(Frame.Empty());
  ASSERT_FALSE(Model.Empty());
  // The model's line shows only inside the viewport's frame, across it.
  EXPECT_GE(Model.Left, Frame.Left);
  EXPECT_LE(Model.Right, Frame.Right);
  EXPECT_GE(Model.Width(), Frame.Width() - 4);
  // Its middle (model Y 5, view height 20 over 50 paper units) lies above
  // the viewport's centre by 5 * 50 / 20 paper units.
  const TPoint Centre = PixelOf({150, 100, 0});
  const TPoint Above = PixelOf({150, 100 + 5 * 50.0 / 20, 0});
  EXPECT_NEAR(Model.Top, Above.Y, 1);
  EXPECT_LT(Model.Top, Centre.Y);
  // The frozen layer's line is not drawn in this viewport.
  EXPECT_TRUE(InkOf(S, Blue).Empty());
  // Drawing put the frozen flags back.
  EXPECT_EQ(Frozen->GetViewportFrozen(), 0);
}

TEST_F(ViewportDrawing, ExportersHearTheFrameAndTheClipInsideSavedState) {
  Image->SetIsExporting(true);
  test::TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 600, 400});
  // The viewport: its state saved, its frame, its clip, then (after the
  // model) the state restored.
  std::vector<std::string> Names;
  for (const test::TRecordedEvent& E : Rec.Events)
    if (E.Name == "SaveState" || E.Name == "RestoreState" || E.Name == "ClipRects" ||
        (E.Name == "Polyline" && E.Points.size() == 5))
      Names.push_back(E.Name + (E.Name == "Polyline" ? "5" : ""));
  const auto Save = std::find(Names.begin(), Names.end(), "SaveState");
  ASSERT_LE(Save + 4, Names.end());
  EXPECT_EQ(std::vector<std::string>(Save, Save + 4),
            (std::vector<std::string>{"SaveState", "Polyline5", "ClipRects", "RestoreState"}));
  EXPECT_EQ(Rec.Count("SaveState"), 1);
  EXPECT_EQ(Rec.Count("RestoreState"), 1);
  // The model's line comes between the clip and the restore.
  bool Between = false, Clipped = false;
  for (const test::TRecordedEvent& E : Rec.Events) {
    if (E.Name == "ClipRects") Clipped = true;
    if (E.Name == "RestoreState") Clipped = false;
    if (Clipped && E.Name == "Polyline" && E.Points.size() == 2) Between = true;
  }
  EXPECT_TRUE(Between);
}

// A region entity of the solid library: its children are loops of lines
// (a child of kind 0 would end a loop).
class TTestRegion : public TqdDXFProxy {
public:
  TqdEntType GetEntType() const override { return ceRegion; }
};

TEST_F(ViewportDrawing, ARegionBoundaryOfTwoLoopsClipsToTheRing) {
  // Many model lines fill the view; the region's outer square and inner
  // square (in paper units) leave a ring.
  for (int32_t I = -12; I <= 12; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint({-30, I * 0.8, 0});
    L->SetPoint1({30, I * 0.8, 0});
    L->SetLayer(Shown);
    L->SetColorCAD(TqdColorCAD{0, 1, {}});
    test::AddToModel(*Image, std::move(L));
  }
  auto Region = std::make_unique<TTestRegion>();
  auto Loop = [&Region](double X0, double Y0, double X1, double Y1) {
    const TFPoint C[4] = {{X0, Y0, 0}, {X1, Y0, 0}, {X1, Y1, 0}, {X0, Y1, 0}};
    for (int I = 0; I < 4; ++I) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(C[I]);
      L->SetPoint1(C[(I + 1) % 4]);
      Region->InsertEntity(Region->GetCount(), L.release());
    }
  };
  Loop(110, 80, 190, 120);
  Region->InsertEntity(Region->GetCount(), new TqdDXFEntity());  // ends the outer loop
  Loop(135, 92, 165, 108);
  TTestRegion* R = Region.get();
  Doc->RegisterEntity(R);
  Sheet->AddEntity(std::move(Region));
  Doc->Loads(R);
  View->SetClipEntity(R);
  View->SetClipHandle(R->GetHandle());
  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 600, 400);
  test::SavePng(S, "texts_viewport_ring");
  const TPoint InRing = PixelOf({120, 100, 0}), InHole = PixelOf({150, 100, 0});
  const TRect Ring{InRing.X - 8, InRing.Y - 8, InRing.X + 8, InRing.Y + 8};
  const TRect Hole{InHole.X - 8, InHole.Y - 8, InHole.X + 8, InHole.Y + 8};
  EXPECT_GT(InkOf(S, Red, &Ring).Count, 0);
  EXPECT_EQ(InkOf(S, Red, &Hole).Count, 0);
}

// ---------------------------------------------------------------- proxy graphics

class TFlatPolyEntity : public TqdDXFPenEntity, public IqdFlatPolyHolder {
public:
  TFlatPolyEntity(TqdEntType Kind, TqdFlatPoly Poly) : Kind(Kind), Poly(std::move(Poly)) {}
  TqdEntType GetEntType() const override { return Kind; }
  TFRect GetBox() const override { return TFRect{{0, 10, 0}, {10, 0, 0}}; }
  const TqdFlatPoly& GetFlatPoly() const override { return Poly; }
  TqdEntType Kind;
  TqdFlatPoly Poly;
};

TEST_F(TextsDrawing, ProxyGraphicsDrawTheirPiecesAndStopAtTheirPoints) {
  // Polylines: 2 and 3 points, then a count beyond the points that is cut.
  test::AddToModel(*Image, std::make_unique<TFlatPolyEntity>(
                               ceFlatPoly, TqdFlatPoly{{0, 0, 10, 0, 0, 5, 5, 5, 10, 10, 2, 2}, {2, 3, 99}}));
  // Polygons: one group of two rings of 3 points (6 in all), then a group
  // whose rings reach beyond the points, which is not drawn.
  test::AddToModel(*Image, std::make_unique<TFlatPolyEntity>(
                               ceFlatHatch, TqdFlatPoly{{0, 0, 4, 0, 0, 4, 6, 6, 9, 6, 6, 9}, {2, 3, 3, 6, 1, 50, 50, 0}}));
  Image->RecalcExtents();
  Image->SetIsExporting(true);
  test::TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 100, 100});
  std::vector<int32_t> Lines;
  for (const test::TRecordedEvent* E : Rec.Named("Polyline")) Lines.push_back(int32_t(E->Points.size()));
  EXPECT_EQ(Lines, (std::vector<int32_t>{2, 3, 1}));
  ASSERT_EQ(Rec.Count("PolyPolygon"), 1);
  EXPECT_EQ(Rec.Named("PolyPolygon")[0]->Counts, (std::vector<int32_t>{3, 3}));
}

// ---------------------------------------------------------------- line types

// An embedded element of a line type: its kind, length, size and style.
std::unique_ptr<TqdLTypeElement> Embedded(uint8_t Flags, double Length, double Scale, TqdDXFStyle* Style) {
  auto E = std::make_unique<TqdLTypeElement>();
  E->Flags = Flags;
  E->Length = Length;
  E->Scale = Scale;
  E->Style.SetReference(Style);
  return E;
}

TEST_F(TextsDrawing, LineTypesWithTextElementsDrawTheirGlyphs) {
  TqdDXFStyle* Style = TrueTypeStyle();
  auto LT = std::make_unique<TqdDXFLineType>();
  LT->SetName("GAS_LINE");
  TqdLines* Lines = LT->GetLines();
  Lines->AddDash(10);
  // The text stands after a short gap of its own, in the gap before the
  // next dash.
  auto Text = Embedded(LTypeElementText, -1, 2.5, Style);
  Text->OffsetY = -1.25;
  Text->Text = "GAS";
  Lines->AddElementRecord(std::move(Text));
  Lines->AddDash(-8);
  TqdDXFLineType* Type = LT.get();
  Doc->GetTable(tiLTypes)->AddEntity(std::move(LT));
  Doc->Loads(Type);
  // The text element adds its glyphs and its box to the pattern's size.
  ASSERT_EQ(Lines->GetPatternLength(), 19);
  EXPECT_GT(Lines->GetPatternSize(), 19 + 2.5);
  bool HasGlyphs = false;
  for (const TqdPatternItem& I : Lines->GetPrepared()) HasGlyphs = HasGlyphs || (!I.Glyphs.empty() && I.Kind == PatternItemTrueType);
  EXPECT_TRUE(HasGlyphs);

  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint({0, 0, 0});
  L->SetPoint1({76, 0, 0});
  L->SetLineType(Type);
  L->SetColorCAD(TqdColorCAD{0, 1, {}});
  test::AddToModel(*Image, std::move(L));
  test::AddLine(*Image, -2, -5, -2, 5);  // the picture's height
  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 640, 100);
  test::SavePng(S, "texts_linetype");
  // Letters stand above and below the line's axis.
  const TInk Ink = InkOf(S, Red);
  ASSERT_FALSE(Ink.Empty());
  EXPECT_GT(Ink.Height(), 8);

  // A shape element draws the shape of an SHX shape file where texts are
  // drawn with their SHX fonts: while the document's RawDoubleByteText
  // switch is on.  Off, it keeps its gap and has no glyphs (a shape has no
  // TrueType form).
  TqdDXFStyle* Shapes = Doc->StyleByName("SHAPES");
  Shapes->SetFontFile("ltypeshp.shx");
  Doc->Loads(Shapes);
  for (const bool SHXTexts : {false, true}) {
    SCOPED_TRACE(SHXTexts);
    Doc->SetRawDoubleByteText(SHXTexts);
    TqdLines Pattern;
    Pattern.AddDash(5);
    auto Shape = Embedded(LTypeElementShape, -3, 1, Shapes);
    Shape->ShapeNumber = 132;
    Pattern.AddElementRecord(std::move(Shape));
    Pattern.BuildPattern(Doc);
    EXPECT_EQ(Pattern.GetPatternLength(), 8);
    int32_t SHXItems = 0, Others = 0;
    for (const TqdPatternItem& I : Pattern.GetPrepared()) {
      SHXItems += !I.Glyphs.empty() && I.Kind == PatternItemSHX;
      Others += !I.Glyphs.empty() && I.Kind != PatternItemSHX;
    }
    EXPECT_EQ(SHXItems, SHXTexts ? 1 : 0);
    EXPECT_EQ(Others, 0);
  }
  Doc->SetRawDoubleByteText(false);
}

// A program that never calls InitializeLibrary still gets the glyphs of
// line types: every new drawing image installs the builder.  Checked in a
// process of its own, where nothing else has installed it.
TEST(LineTypeGlyphs, ANewImageInstallsTheBuilder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::UseTestFonts();
        const auto Installed = [] {
          TqdLTypeGlyphBuilder B = SetLineTypeGlyphBuilder({});
          const bool R = bool(B);
          SetLineTypeGlyphBuilder(std::move(B));
          return R;
        };
        if (Installed()) std::exit(2);  // the process was not fresh
        auto Image = test::NewImage();
        TqdDXFConverter* D = Image->GetConverter();
        TqdDXFStyle* S = D->StyleByName("TT");
        S->SetFaceName("Liberation Sans");
        D->Loads(S);
        TqdLines Pattern;
        Pattern.AddDash(10);
        auto Text = Embedded(LTypeElementText, -1, 2.5, S);
        Text->Text = "GAS";
        Pattern.AddElementRecord(std::move(Text));
        Pattern.BuildPattern(D);
        bool Glyphs = false;
        for (const TqdPatternItem& I : Pattern.GetPrepared()) Glyphs = Glyphs || !I.Glyphs.empty();
        Image.reset();
        std::exit(Glyphs ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qd
