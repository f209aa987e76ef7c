// Playing the records real metafiles use beyond plain drawing: arc
// directions, mix modes, gradient fills, JPEG and PNG bitmaps and
// glyph-index text.  Each case is a small metafile, built record by record
// or recorded with the metafile canvas, played onto a surface.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dib.h"
#include "platform/Fonts.h"
#include "platform/Jpeg.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "platform/TextOut.h"
#include "platform/support/FontTestSupport.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

// A metafile of 100 x 100 pixels (reference device 4 pixels a millimetre)
// built record by record.
class TEmfBuilder {
public:
  TEmfBuilder& Add(uint32_t Type, std::initializer_list<uint32_t> Fields) {
    Begin(Type);
    for (uint32_t F : Fields) U32(F);
    return End();
  }
  TEmfBuilder& Begin(uint32_t Type) {
    Start = Body.size();
    U32(Type);
    U32(0);
    return *this;
  }
  TEmfBuilder& U32(uint32_t V) {
    const size_t N = Body.size();
    Body.resize(N + 4);
    std::memcpy(Body.data() + N, &V, 4);
    return *this;
  }
  TEmfBuilder& Raw(const TBytes& B) {
    Body.insert(Body.end(), B.begin(), B.end());
    while (Body.size() % 4 != 0) Body.push_back(0);
    return *this;
  }
  TEmfBuilder& End() {
    const uint32_t Size = static_cast<uint32_t>(Body.size() - Start);
    std::memcpy(Body.data() + Start + 4, &Size, 4);
    ++Records;
    return *this;
  }
  size_t Here() const { return Body.size() - Start; }

  std::unique_ptr<TMetafile> Finish() const {
    TBytes B(108, 0);
    auto Put = [&](size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); };
    Put(0, EMR_HEADER);
    Put(4, 108);
    Put(16, 99);     // bounds
    Put(20, 99);
    Put(32, 2500);   // frame: 25 mm
    Put(36, 2500);
    Put(40, ENHMETA_SIGNATURE);
    Put(44, ENHMETA_VERSION);
    Put(56, 16);     // handles
    Put(72, 1000);   // 1000 x 1000 pixels on 250 x 250 mm
    Put(76, 1000);
    Put(80, 250);
    Put(84, 250);
    B.insert(B.end(), Body.begin(), Body.end());
    const uint32_t Eof[5] = {EMR_EOF, 20, 0, 16, 20};
    B.insert(B.end(), reinterpret_cast<const uint8_t*>(Eof), reinterpret_cast<const uint8_t*>(Eof) + 20);
    Put(48, static_cast<uint32_t>(B.size()));
    Put(52, Records + 2);
    auto M = std::make_unique<TMetafile>();
    M->SetData(B.data(), B.size());
    return M;
  }

private:
  TBytes Body;
  size_t Start = 0;
  uint32_t Records = 0;
};

uint32_t I(int32_t V) { return static_cast<uint32_t>(V); }

struct TPlayed {
  explicit TPlayed(const TMetafile& M, int32_t W = 100, int32_t H = 100, TRect R = MakeRect(0, 0, 100, 100))
      : Surface(W, H), DC(&Surface) {
    M.Draw(DC, R);
  }
  explicit TPlayed(const std::unique_ptr<TMetafile>& M) : TPlayed(*M) {}
  TColor At(int32_t X, int32_t Y) const { return PixelToColor(Surface.GetPixel(X, Y)); }
  TSurface Surface;
  TDeviceContext DC;
};

// Liberation Sans of an em of 24 pixels, what AddFont(B, -24, ...) records.
TFontHandle TestFont() {
  test::UseTestFonts();
  TLogFont LF;
  LF.lfHeight = -24;
  LF.lfFaceName = "Liberation Sans";
  return CreateFontIndirect(LF);
}

// Object 1: a font of the height and face, recorded as its logical font.
void AddFont(TEmfBuilder& B, int32_t Height, const std::u16string& Face) {
  B.Begin(EMR_EXTCREATEFONTINDIRECTW).U32(1).U32(I(Height)).U32(0).U32(0).U32(0).U32(400).U32(0).U32(0);
  for (size_t K = 0; K < 32; K += 2)
    B.U32(uint32_t(K < Face.size() ? Face[K] : 0) | (uint32_t(K + 1 < Face.size() ? Face[K + 1] : 0) << 16));
  B.End();
}

// A text record at (10, 20) of Count units with the options, its string
// right after the 76 bytes of its fields: the caller adds it and ends it.
void BeginText(TEmfBuilder& B, uint32_t Type, uint32_t Count, uint32_t Options) {
  B.Begin(Type).U32(0).U32(0).U32(I(-1)).U32(I(-1)).U32(1).U32(0).U32(0);
  B.U32(10).U32(20).U32(Count).U32(76).U32(Options);
  B.U32(0).U32(0).U32(0).U32(0).U32(0);
}

// The pixels where the played metafile differs from the text drawn at
// (10, 20) in transparent mode; Ink: the pixels the text inks.
int32_t DifferentFromText(const TPlayed& P, const TFontObject& Font, std::u16string_view Text, int32_t& Ink) {
  TSurface S(100, 100);
  TDeviceContext DC(&S);
  DC.SetBkMode(TBkMode::Transparent);
  ExtTextOut(DC, Font, 10, 20, 0, nullptr, Text);
  int32_t Different = 0;
  Ink = 0;
  for (int32_t Y = 0; Y < 100; ++Y)
    for (int32_t X = 0; X < 100; ++X) {
      Ink += S.GetPixel(X, Y) != 0xFFFFFFFFu;
      Different += S.GetPixel(X, Y) != P.Surface.GetPixel(X, Y);
    }
  return Different;
}

// ---------------------------------------------------------------- arc directions

TEST(MetafileRecords, ArcsChordsAndPiesFollowTheArcDirectionOnTheDevice) {
  // The circle in (10, 10)-(90, 90) from the ray to its upper-left corner
  // to the ray straight down.  Counter-clockwise that is the left part,
  // clockwise the top, the right and the bottom.
  const TPoint Left{14, 55}, Right{86, 50}, Top{50, 12};
  struct TCase {
    const char* Name;
    uint32_t Type;
    uint32_t Direction;  // 0: the default
    bool FlipY;          // logical Y upwards (a mirroring mapping)
  };
  const TCase Cases[] = {
      {"arc, default", EMR_ARC, 0, false},
      {"arc, counter-clockwise", EMR_ARC, AD_COUNTERCLOCKWISE, false},
      {"arc, clockwise", EMR_ARC, AD_CLOCKWISE, false},
      {"pie, counter-clockwise", EMR_PIE, AD_COUNTERCLOCKWISE, false},
      {"pie, clockwise", EMR_PIE, AD_CLOCKWISE, false},
      {"chord, clockwise", EMR_CHORD, AD_CLOCKWISE, false},
      {"arc, clockwise, Y up", EMR_ARC, AD_CLOCKWISE, true},
      {"pie, counter-clockwise, Y up", EMR_PIE, AD_COUNTERCLOCKWISE, true},
      {"pie, clockwise, Y up", EMR_PIE, AD_CLOCKWISE, true},
  };
  for (const TCase& C : Cases) {
    TEmfBuilder B;
    // Y up: logical (x, y) shows at (x, 100 - y).
    auto Y = [&](int32_t V) { return I(C.FlipY ? 100 - V : V); };
    if (C.FlipY) {
      B.Add(EMR_SETMAPMODE, {8});
      B.Add(EMR_SETWINDOWEXTEX, {100, 100});
      B.Add(EMR_SETVIEWPORTEXTEX, {100, I(-100)});
      B.Add(EMR_SETVIEWPORTORGEX, {0, 100});
    }
    if (C.Direction != 0) B.Add(EMR_SETARCDIRECTION, {C.Direction});
    B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, Red, 0});
    B.Add(EMR_SELECTOBJECT, {1});
    B.Add(C.Type, {10, Y(10), 90, Y(90), 10, Y(10), 50, Y(90)});
    const TPlayed P(B.Finish());
    const bool Clockwise = C.Direction == AD_CLOCKWISE;
    if (C.Type == EMR_ARC) {
      // The outline: on the circle at the left (x 10) or right (x 89).
      EXPECT_EQ(P.At(10, 50) != White, !Clockwise) << C.Name;
      EXPECT_EQ(P.At(89, 50) != White, Clockwise) << C.Name;
      EXPECT_EQ(P.At(50, 10) != White, Clockwise) << C.Name;
    } else {
      EXPECT_EQ(P.At(Left.X, Left.Y) == Red, !Clockwise) << C.Name;
      EXPECT_EQ(P.At(Right.X, Right.Y) == Red, Clockwise) << C.Name;
      EXPECT_EQ(P.At(Top.X, Top.Y) == Red, Clockwise) << C.Name;
    }
  }
}

TEST(MetafileRecords, TheReferenceFilesPieRunsClockwise) {
  // Its pie (2200, 1300)-(2500, 1600) goes clockwise from the ray to its
  // upper-left corner to the ray straight down, after SETARCDIRECTION 2.
  TMetafile M;
  TFileStream F((std::filesystem::path(QD_TESTDATA_DIR) / "emf" / "test_libuemf_ref.emf").string(),
                TFileMode::OpenRead);
  M.LoadFromStream(F);
  // A tenth of the file's 14030 x 9920 device pixels: the pie's centre is
  // at (235, 145), its radius 15.
  const TPlayed P(M, 300, 200, MakeRect(0, 0, 1403, 992));
  const TColor Fill = P.At(244, 145);  // right of the centre
  const TColor Background = P.At(270, 190);
  EXPECT_NE(Fill, Background);
  EXPECT_EQ(P.At(235, 137), Fill);         // above the centre
  EXPECT_EQ(P.At(228, 152), Background);   // the wedge left out, lower left
}

// ---------------------------------------------------------------- mix modes

TEST(MetafileRecords, MixModesRecordedAndPlayed) {
  TMetafile M;
  M.SetWidth(100);
  M.SetHeight(100);
  {
    TMetafileCanvas Canvas(M);
    Canvas.SelectPen(MakePen(TPenStyle::Null, 0, 0));
    Canvas.SelectBrush(MakeSolidBrush(Red));
    Canvas.Rectangle(0, 0, 60, 60);
    Canvas.SetROP2(TRop2::XorPen);
    Canvas.SelectBrush(MakeSolidBrush(Blue));
    Canvas.Rectangle(40, 40, 100, 100);
    Canvas.SelectPen(MakePen(TPenStyle::Solid, 0, White));
    const TPoint Line[2] = {{0, 10}, {100, 10}};
    Canvas.Polyline(Line, 2);
    Canvas.SetROP2(TRop2::CopyPen);
    const TPoint Line2[2] = {{0, 90}, {100, 90}};
    Canvas.Polyline(Line2, 2);
  }
  const TPlayed P(M);
  EXPECT_EQ(P.At(20, 20), Red);
  EXPECT_EQ(P.At(50, 50), Red ^ Blue);         // magenta where they overlap
  EXPECT_EQ(P.At(80, 80), White ^ Blue);       // yellow over white
  EXPECT_EQ(P.At(20, 10), Red ^ White);        // a white pen in XOR inverts
  EXPECT_EQ(P.At(80, 10), 0x000000u);         // white over white: black
  EXPECT_EQ(P.At(80, 90), White);              // copied again after the reset
  // The context's own mode is left as it was.
  EXPECT_EQ(P.DC.GetROP2(), TRop2::CopyPen);
}

// ---------------------------------------------------------------- gradients

TEST(MetafileRecords, GradientFillsRecordedAndPlayed) {
  TMetafile M;
  M.SetWidth(100);
  M.SetHeight(100);
  {
    TMetafileCanvas Canvas(M);
    const TTriVertex V[5] = {{0, 0, 0xFF00, 0, 0, 0},
                             {100, 20, 0, 0, 0xFF00, 0},
                             {0, 40, 0xFF00, 0, 0, 0},
                             {100, 40, 0, 0xFF00, 0, 0},
                             {0, 100, 0, 0, 0xFF00, 0}};
    const uint32_t Rect[2] = {0, 1};
    EXPECT_TRUE(Canvas.GradientFill(V, 5, Rect, 1, TGradientMode::RectH));
    const uint32_t Tri[3] = {2, 3, 4};
    EXPECT_TRUE(Canvas.GradientFill(V, 5, Tri, 1, TGradientMode::Triangle));
  }
  const TPlayed P(M);
  EXPECT_EQ(P.At(0, 10), 0x0000FFu);  // red at the left
  EXPECT_EQ(P.At(50, 10), 0x7F007Fu);
  EXPECT_EQ(P.At(99, 10), 0xFC0002u);
  EXPECT_EQ(P.At(50, 25), White);     // below the rectangle
  const TColor Mid = P.At(30, 60);    // inside the triangle: a mixture
  EXPECT_NE(Mid & 0xFF, 0u);
  EXPECT_NE(Mid & 0xFF00, 0u);
  EXPECT_NE(Mid & 0xFF0000, 0u);
  EXPECT_EQ(P.At(80, 90), White);     // beyond its long side
}

// A GRADIENTFILL record: vertices (x, y, colour as 0x00BBGGRR), then the
// mesh indexes.
void AddGradient(TEmfBuilder& B, uint32_t Mode, const std::vector<std::array<int32_t, 3>>& Vertices,
                 const std::vector<uint32_t>& Mesh, uint32_t MeshCount) {
  B.Begin(EMR_GRADIENTFILL).U32(0).U32(0).U32(I(-1)).U32(I(-1));
  B.U32(static_cast<uint32_t>(Vertices.size())).U32(MeshCount).U32(Mode);
  for (const auto& V : Vertices) {
    const uint32_t C = static_cast<uint32_t>(V[2]);
    B.U32(I(V[0])).U32(I(V[1])).U32(((C & 0xFF) << 8) | ((C & 0xFF00) << 16)).U32((C & 0xFF0000) >> 8);
  }
  for (uint32_t M : Mesh) B.U32(M);
  B.End();
}

TEST(MetafileRecords, GradientRecordsAreCheckedAndFollowTheMapping) {
  // Turned by a quarter, a horizontal gradient runs downwards.
  {
    TEmfBuilder B;
    B.Begin(EMR_SETWORLDTRANSFORM);
    const float X[6] = {0, 1, -1, 0, 100, 0};  // (x, y) -> (100 - y, x)
    for (float F : X) {
      uint32_t U;
      std::memcpy(&U, &F, 4);
      B.U32(U);
    }
    B.End();
    AddGradient(B, 0, {{0, 0, int32_t(Red)}, {100, 50, int32_t(Blue)}}, {0, 1}, 1);
    const TPlayed P(B.Finish());
    EXPECT_EQ(P.At(75, 1), 0x0300FBu);   // near the top: red
    EXPECT_EQ(P.At(75, 98), 0xFB0003u);  // near the bottom: blue
    EXPECT_EQ(P.At(25, 50), White);      // x below 50: outside
  }
  // An index outside the vertices leaves the record undrawn; counts that
  // do not fit the record are refused with the record named.
  {
    TEmfBuilder B;
    AddGradient(B, 0, {{0, 0, int32_t(Red)}, {100, 100, int32_t(Blue)}}, {0, 2}, 1);
    const TPlayed P(B.Finish());
    EXPECT_EQ(P.At(50, 50), White);
  }
  for (const auto& [Vertices, Meshes] : {std::pair<uint32_t, uint32_t>{1000, 1}, {2, 0x40000000}}) {
    TEmfBuilder B;
    AddGradient(B, 0, {{0, 0, 0}, {10, 10, 0}}, {0, 1}, 1);
    TBytes Bytes = B.Finish()->GetData();
    std::memcpy(Bytes.data() + 108 + 24, &Vertices, 4);
    std::memcpy(Bytes.data() + 108 + 28, &Meshes, 4);
    TMetafile Bad;
    Bad.SetData(Bytes.data(), Bytes.size());
    TSurface S(10, 10);
    TDeviceContext DC(&S);
    try {
      Bad.Draw(DC, MakeRect(0, 0, 10, 10));
      ADD_FAILURE() << "no error for " << Vertices << " vertices and " << Meshes << " rectangles";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find("type 118"), std::string::npos) << E.what();
    }
  }
}

// ---------------------------------------------------------------- JPEG and PNG bitmaps

// A STRETCHDIBITS record drawing an image file (compression BI_JPEG or
// BI_PNG) of Width x Height pixels into (10, 10, 80 x 80).
void AddImageFile(TEmfBuilder& B, uint32_t Compression, int32_t Width, int32_t Height, const TBytes& File,
                  uint32_t BitCount = 0) {
  B.Begin(EMR_STRETCHDIBITS).U32(0).U32(0).U32(99).U32(99);
  B.U32(10).U32(10).U32(0).U32(0).U32(I(Width)).U32(I(Height));
  B.U32(80).U32(40).U32(120).U32(static_cast<uint32_t>(File.size())).U32(0).U32(SRCCOPY);
  B.U32(80).U32(80);
  B.U32(40).U32(I(Width)).U32(I(Height)).U32(1 | (BitCount << 16)).U32(Compression);
  B.U32(static_cast<uint32_t>(File.size()));
  B.U32(0).U32(0).U32(0).U32(0);
  B.Raw(File);
  B.End();
}

TEST(MetafileRecords, JpegAndPngBitmapsAreDecoded) {
  // Four quadrants: red, green / blue, white (8 x 8 pixels).
  TDib Dib(8, 8, 24);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X)
      Dib.SetPixel(X, Y, Y < 4 ? (X < 4 ? 0xFFFF0000u : 0xFF00FF00u) : (X < 4 ? 0xFF0000FFu : 0xFFFFFFFFu));
  struct TCase {
    const char* Name;
    uint32_t Compression;
    TBytes File;
    int32_t Tolerance;
  };
  const TCase Cases[] = {{"PNG", BI_PNG, EncodePng(Dib), 0}, {"JPEG", BI_JPEG, EncodeJpeg(Dib, 100), 40}};
  for (const TCase& C : Cases) {
    TEmfBuilder B;
    AddImageFile(B, C.Compression, 8, 8, C.File);
    const TPlayed P(B.Finish());
    auto Near = [&](TColor Got, TColor Want) {
      for (int Shift = 0; Shift < 24; Shift += 8)
        if (std::abs(int32_t((Got >> Shift) & 0xFF) - int32_t((Want >> Shift) & 0xFF)) > C.Tolerance) return false;
      return true;
    };
    EXPECT_TRUE(Near(P.At(25, 25), Red)) << C.Name << " " << std::hex << P.At(25, 25);
    EXPECT_TRUE(Near(P.At(75, 25), 0x00FF00)) << C.Name << " " << std::hex << P.At(75, 25);
    EXPECT_TRUE(Near(P.At(25, 75), Blue)) << C.Name << " " << std::hex << P.At(25, 75);
    EXPECT_TRUE(Near(P.At(75, 75), White)) << C.Name;
    EXPECT_EQ(P.At(5, 5), White) << C.Name;  // outside the destination
  }
  // A bitmap header claiming 2^31 x 2^31 pixels is refused before any
  // size is computed from it.
  {
    TEmfBuilder Huge;
    AddImageFile(Huge, BI_RGB, 0x7FFFFFFF, 0x7FFFFFFF, TBytes(64, 0), 24);
    const std::unique_ptr<TMetafile> M = Huge.Finish();
    TSurface S(10, 10);
    TDeviceContext DC(&S);
    try {
      M->Draw(DC, MakeRect(0, 0, 10, 10));
      ADD_FAILURE() << "no error for a bitmap of 2^31 x 2^31 pixels";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
    }
  }
  // A file that does not decode leaves its record undrawn; the rest plays.
  TBytes Broken = EncodeJpeg(Dib, 90);
  Broken.resize(Broken.size() / 2);
  TEmfBuilder B;
  AddImageFile(B, BI_JPEG, 8, 8, Broken);
  B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, Red, 0});
  B.Add(EMR_SELECTOBJECT, {1});
  B.Add(EMR_RECTANGLE, {0, 0, 5, 5});
  const TPlayed P(B.Finish());
  EXPECT_EQ(P.At(50, 50), White);
  EXPECT_EQ(P.At(2, 2), Red);
}

// ---------------------------------------------------------------- glyph-index text

TEST(MetafileRecords, GlyphIndexTextDrawsTheFontsGlyphs) {
  const TFontHandle Font = TestFont();
  ASSERT_TRUE(Font);
  const std::u16string Text = u"Hig";
  std::vector<uint32_t> Glyphs;
  for (char16_t C : Text) Glyphs.push_back(Font->GetGlyphIndex(C));
  ASSERT_NE(Glyphs[0], Glyphs[1]);

  TEmfBuilder B;
  AddFont(B, -24, u"Liberation Sans");
  B.Add(EMR_SELECTOBJECT, {1});
  B.Add(EMR_SETBKMODE, {1});
  // ExtTextOutW at (10, 20) with ETO_GLYPH_INDEX; the string right after
  // the 76 bytes of the record's fields.
  BeginText(B, EMR_EXTTEXTOUTW, static_cast<uint32_t>(Glyphs.size()), ETO_GLYPH_INDEX);
  B.U32(Glyphs[0] | (Glyphs[1] << 16)).U32(Glyphs[2]);
  B.End();
  const TPlayed P(B.Finish());

  // The same text drawn from its characters.
  int32_t Ink = 0;
  EXPECT_EQ(DifferentFromText(P, *Font, Text, Ink), 0);
  EXPECT_GT(Ink, 100);
}


TEST(MetafileRecords, SavedStatesOfADetailedClipAreBounded) {
  // A clip of 4096 rectangles (one a band), then saves: the copies the
  // saved states would hold stop the play with a message, after the
  // records before drew.
  TBytes Region(32 + 4096 * 16, 0);
  auto Put = [&](size_t At, int32_t V) { std::memcpy(Region.data() + At, &V, 4); };
  Put(0, 32);
  Put(4, 1);
  Put(8, 4096);
  Put(12, 4096 * 16);
  for (int32_t K = 0; K < 4096; ++K) {
    const size_t At = 32 + size_t(K) * 16;
    Put(At, K % 7);
    Put(At + 4, K);
    Put(At + 8, K % 7 + 1);
    Put(At + 12, K + 1);
  }
  for (const uint32_t Saves : {100u, 600u}) {
    SCOPED_TRACE(Saves);
    TEmfBuilder B;
    B.Begin(EMR_EXTSELECTCLIPRGN).U32(uint32_t(Region.size())).U32(5).Raw(Region).End();
    for (uint32_t K = 0; K < Saves; ++K) B.Add(EMR_SAVEDC, {});
    B.Add(EMR_RESTOREDC, {I(-int32_t(Saves))});
    const auto M = B.Finish();
    TSurface S(10, 10);
    TDeviceContext DC(&S);
    if (Saves == 100) {
      EXPECT_NO_THROW(M->Draw(DC, MakeRect(0, 0, 100, 100)));
    } else {
      try {
        M->Draw(DC, MakeRect(0, 0, 100, 100));  // one logical unit a pixel
        ADD_FAILURE() << "no error";
      } catch (const EReadError& E) {
        EXPECT_NE(std::string(E.what()).find("clip rectangles"), std::string::npos) << E.what();
        EXPECT_NE(std::string(E.what()).find("(type 33)"), std::string::npos) << E.what();
      }
    }
    EXPECT_EQ(DC.GetSaveDepth(), 0);
  }
}

TEST(MetafileRecords, EightBitTextIsReadInCodePage1252) {
  const TFontHandle Font = TestFont();
  ASSERT_TRUE(Font);
  // Bytes 0x80..0x9F are not Latin-1: the euro sign, quotes and dashes.
  const std::pair<std::string, std::u16string> Cases[] = {{"\x80\x96", u"\u20AC\u2013"}, {"A\xE9", u"A\u00E9"}};
  for (const auto& [Bytes, Text] : Cases) {
    TEmfBuilder B;
    AddFont(B, -24, u"Liberation Sans");
    B.Add(EMR_SELECTOBJECT, {1});
    B.Add(EMR_SETBKMODE, {1});
    BeginText(B, EMR_EXTTEXTOUTA, uint32_t(Bytes.size()), 0);
    B.Raw(TBytes(Bytes.begin(), Bytes.end()));
    B.End();
    const TPlayed P(B.Finish());
    int32_t Ink = 0;
    EXPECT_EQ(DifferentFromText(P, *Font, Text, Ink), 0) << Bytes;
    EXPECT_GT(Ink, 50);
  }
}

}  // namespace
}  // namespace qd
