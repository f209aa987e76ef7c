// Windows metafiles loaded through TMetafile: the conversion into enhanced
// records, their checks, and what the converted pictures draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Metafile.h"
#include "platform/Png.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

const fs::path WmfDir = fs::path(QD_TESTDATA_DIR) / "wmf";

TBytes ReadAll(const fs::path& P) {
  TMemoryStream S;
  S.LoadFromFile(P.string());
  return S.Bytes();
}

// Builds a Windows metafile record by record.
class TWmfBuilder {
public:
  explicit TWmfBuilder(uint16_t Objects = 4) : Objects(Objects) {}
  // A record of the function with the 16-bit parameters (and raw bytes).
  TWmfBuilder& Rec(uint16_t Func, std::vector<int16_t> Words, const TBytes& Raw = {}) {
    const uint32_t Size = 3 + uint32_t(Words.size()) + uint32_t((Raw.size() + 1) / 2);
    Put32(Body, Size);
    Put16(Body, Func);
    for (int16_t W : Words) Put16(Body, uint16_t(W));
    Body.insert(Body.end(), Raw.begin(), Raw.end());
    if (Raw.size() % 2 != 0) Body.push_back(0);
    return *this;
  }
  TWmfBuilder& Pen(int16_t Style, int16_t Width, uint32_t Color) {
    return Rec(0x02FA, {Style, Width, 0, int16_t(Color & 0xFFFF), int16_t(Color >> 16)});
  }
  TWmfBuilder& Brush(uint32_t Color) { return Rec(0x02FC, {0, int16_t(Color & 0xFFFF), int16_t(Color >> 16), 0}); }
  TWmfBuilder& Font(int16_t Height, uint8_t Charset, const std::string& Face) {
    TBytes Raw = {0, 0, 0, Charset, 0, 0, 0, 0};
    Raw.insert(Raw.end(), Face.begin(), Face.end());
    Raw.resize(Raw.size() + 32 - Face.size(), 0);
    return Rec(0x02FB, {Height, 0, 0, 0, 400}, Raw);
  }
  TWmfBuilder& Select(int16_t I) { return Rec(0x012D, {I}); }
  TWmfBuilder& Delete(int16_t I) { return Rec(0x01F0, {I}); }
  TWmfBuilder& Rectangle(int16_t L, int16_t T, int16_t R, int16_t B) { return Rec(0x041B, {B, R, T, L}); }
  TWmfBuilder& TextOut(int16_t X, int16_t Y, const std::string& S) {
    TBytes Raw(S.begin(), S.end());
    if (Raw.size() % 2 != 0) Raw.push_back(0);
    Raw.push_back(uint8_t(Y & 0xFF));
    Raw.push_back(uint8_t(uint16_t(Y) >> 8));
    Raw.push_back(uint8_t(X & 0xFF));
    Raw.push_back(uint8_t(uint16_t(X) >> 8));
    return Rec(0x0521, {int16_t(S.size())}, Raw);
  }
  TWmfBuilder& Window(int16_t X, int16_t Y, int16_t W, int16_t H) {
    Rec(0x020B, {Y, X});
    return Rec(0x020C, {H, W});
  }
  // The file: optionally the placeable header with Box and Inch.
  TBytes Bytes(bool Placeable = false, TRect Box = {}, uint16_t Inch = 1440) const {
    TBytes Out;
    if (Placeable) {
      Put32(Out, 0x9AC6CDD7u);
      Put16(Out, 0);
      for (int32_t V : {Box.Left, Box.Top, Box.Right, Box.Bottom}) Put16(Out, uint16_t(int16_t(V)));
      Put16(Out, Inch);
      Put32(Out, 0);
      Put16(Out, 0);  // checksum: not checked
    }
    const uint32_t Words = 9 + uint32_t(Body.size() / 2) + 3;
    Put16(Out, 1);
    Put16(Out, 9);
    Put16(Out, 0x300);
    Put32(Out, Words);
    Put16(Out, Objects);
    Put32(Out, 0);
    Put16(Out, 0);
    Out.insert(Out.end(), Body.begin(), Body.end());
    Put32(Out, 3);
    Put16(Out, 0);
    return Out;
  }

private:
  static void Put16(TBytes& B, uint16_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
  }
  static void Put32(TBytes& B, uint32_t V) {
    Put16(B, uint16_t(V));
    Put16(B, uint16_t(V >> 16));
  }
  uint16_t Objects;
  TBytes Body;
};

void Load(TMetafile& M, const TBytes& B) {
  TMemoryStream S(B);
  M.LoadFromStream(S);
}

struct TSeen {
  uint32_t Type;
  TBytes Bytes;
};

std::vector<TSeen> Records(const TMetafile& M) {
  std::vector<TSeen> Out;
  M.WalkRecords([&](const TEmfRecord& R) { Out.push_back({R.Type, TBytes(R.P, R.P + R.Size)}); });
  return Out;
}

int32_t I32At(const TBytes& B, size_t At) {
  int32_t V;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}

// Draws the metafile onto a white surface of W x H.
TSurface Render(const TMetafile& M, int32_t W, int32_t H) {
  TSurface S(W, H, 0xFFFFFFFFu);
  TDeviceContext DC(&S);
  M.Draw(DC, {0, 0, W, H});
  return S;
}

int64_t InkPixels(const TSurface& S) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
    for (int32_t X = 0; X < S.GetWidth(); ++X) N += (S.GetPixel(X, Y) & 0xFFFFFFu) != 0xFFFFFFu;
  return N;
}

void KeepPng(const TSurface& S, const std::string& Name) {
  // Pictures for looking at, when asked for.
  const char* Dir = std::getenv("QD_WMF_PNG_DIR");
  if (!Dir) return;
  TFileStream F((fs::path(Dir) / (Name + ".png")).string(), TFileMode::Create);
  WritePng(TDib::FromSurface(S, 24), F);
}

// ------------------------------------------------------------------ files

TEST(MetafileWmf, EveryTestFileLoadsAndDraws) {
  int Files = 0;
  for (const auto& E : fs::directory_iterator(WmfDir)) {
    if (E.path().extension() != ".wmf") continue;
    SCOPED_TRACE(E.path().filename().string());
    ++Files;
    TMetafile M;
    ASSERT_NO_THROW(M.LoadFromFile(E.path().string()));
    EXPECT_FALSE(M.GetEmpty());
    EXPECT_GT(M.GetMMWidth(), 0);
    EXPECT_GT(M.GetMMHeight(), 0);
    // The enhanced form starts in the anisotropic mode with its window and
    // viewport, and walks to its end record.
    const std::vector<TSeen> R = Records(M);
    ASSERT_GE(R.size(), 7u);
    EXPECT_EQ(R[0].Type, EMR_HEADER);
    EXPECT_EQ(R[1].Type, EMR_SETMAPMODE);
    EXPECT_EQ(I32At(R[1].Bytes, 8), 8);
    EXPECT_EQ(R.back().Type, EMR_EOF);
    EXPECT_EQ(R.size(), M.GetHeader().nRecords);
    // Small, and at a size that shows the picture.
    EXPECT_NO_THROW(Render(M, 16, 16));
    const double Aspect = double(M.GetMMHeight()) / M.GetMMWidth();
    const int32_t W = 360, H = std::max(1, int32_t(360 * Aspect));
    const TSurface S = Render(M, W, H);
    EXPECT_GT(InkPixels(S), int64_t(W) * H / 400) << "next to nothing drawn";
    KeepPng(S, E.path().stem().string());
  }
  EXPECT_EQ(Files, 18);
}

TEST(MetafileWmf, PlaceableFileWithoutItsHeaderKeepsItsShape) {
  // The same records: the window then comes from the file's window records.
  for (const char* Name : {"arrow01.wmf", "ant.wmf", "sample2.wmf"}) {
    SCOPED_TRACE(Name);
    const TBytes Whole = ReadAll(WmfDir / Name);
    const TBytes Bare(Whole.begin() + 22, Whole.end());
    TMetafile A, B;
    Load(A, Whole);
    Load(B, Bare);
    const double RA = double(A.GetMMWidth()) / A.GetMMHeight(), RB = double(B.GetMMWidth()) / B.GetMMHeight();
    EXPECT_NEAR(RA, RB, RA * 0.03);
    const int32_t W = 240, H = std::max(1, int32_t(240 / RA));
    const TSurface SA = Render(A, W, H), SB = Render(B, W, H);
    int64_t Differ = 0;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) Differ += SA.GetPixel(X, Y) != SB.GetPixel(X, Y);
    EXPECT_LT(Differ, InkPixels(SA) / 10) << "the pictures differ in " << Differ << " pixels";
    EXPECT_GT(InkPixels(SA), 100);
  }
}

TEST(MetafileWmf, HeaderlessFilesTakeTheirWindowOrWhatTheyDraw) {
  struct TCase {
    const char* Name;
    int32_t WindowW, WindowH;  // 0: the box of what is drawn
  };
  const TCase Cases[] = {{"p0000001.wmf", 4800, 1792}, {"p0000016.wmf", 8192, 608}, {"text.wmf", 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMetafile M;
    ASSERT_NO_THROW(M.LoadFromFile((WmfDir / C.Name).string()));
    const std::vector<TSeen> R = Records(M);
    ASSERT_EQ(R[3].Type, EMR_SETWINDOWEXTEX);
    ASSERT_EQ(R[5].Type, EMR_SETVIEWPORTEXTEX);
    const int32_t WW = I32At(R[3].Bytes, 8), WH = I32At(R[3].Bytes, 12);
    if (C.WindowW != 0) {
      EXPECT_EQ(WW, C.WindowW);
      EXPECT_EQ(WH, C.WindowH);
    } else {
      EXPECT_GT(WW, 0);
      EXPECT_GT(WH, 0);
    }
    // 1440 units an inch on the reference device (ScreenPixelsPerInch).
    EXPECT_NEAR(I32At(R[5].Bytes, 8), std::abs(WW) * ScreenPixelsPerInch / 1440.0, 1.0);
    EXPECT_NEAR(I32At(R[5].Bytes, 12), std::abs(WH) * ScreenPixelsPerInch / 1440.0, 1.0);
    EXPECT_NEAR(M.GetMMWidth(), std::abs(WW) * 2540.0 / 1440.0, 1.0);
  }
  // text.wmf draws only texts: its window holds all of them, so nothing
  // drawn touches the picture's right or bottom edge.
  TMetafile T;
  T.LoadFromFile((WmfDir / "text.wmf").string());
  const int32_t W = 300, H = int32_t(300.0 * T.GetMMHeight() / T.GetMMWidth());
  const TSurface S = Render(T, W, H);
  EXPECT_GT(InkPixels(S), 200);
  int64_t Edge = 0;
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y) Edge += (S.GetPixel(S.GetWidth() - 1, Y) & 0xFFFFFFu) != 0xFFFFFFu;
  EXPECT_LT(Edge, 3);
}

TEST(MetafileWmf, PlaceableBoxIsTheWindowAndItsInchSetsTheViewport) {
  TWmfBuilder B;
  B.Rectangle(10, 20, 110, 70);
  TMetafile M;
  Load(M, B.Bytes(true, {-100, -50, 900, 450}, 500));
  const std::vector<TSeen> R = Records(M);
  ASSERT_EQ(R[2].Type, EMR_SETWINDOWORGEX);
  EXPECT_EQ(I32At(R[2].Bytes, 8), -100);
  EXPECT_EQ(I32At(R[2].Bytes, 12), -50);
  EXPECT_EQ(I32At(R[3].Bytes, 8), 1000);
  EXPECT_EQ(I32At(R[3].Bytes, 12), 500);
  EXPECT_EQ(I32At(R[5].Bytes, 8), 1000 * ScreenPixelsPerInch / 500);
  EXPECT_EQ(I32At(R[5].Bytes, 12), 500 * ScreenPixelsPerInch / 500);
  EXPECT_EQ(M.GetMMWidth(), 5080);  // 2 inches
  EXPECT_EQ(M.GetMMHeight(), 2540);
  ASSERT_EQ(R[6].Type, EMR_RECTANGLE);
  EXPECT_EQ(I32At(R[6].Bytes, 8), 10);
  EXPECT_EQ(I32At(R[6].Bytes, 12), 20);
  EXPECT_EQ(I32At(R[6].Bytes, 16), 110);
  EXPECT_EQ(I32At(R[6].Bytes, 20), 70);
  // Drawn where the box puts it: x 10..110 of -100..900 on 200 pixels.
  const TSurface S = Render(M, 200, 100);
  EXPECT_EQ(S.GetPixel(22, 14) & 0xFFFFFFu, 0u);   // the outline's top left
  EXPECT_EQ(S.GetPixel(20, 12) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(MetafileWmf, ObjectsTakeTheLowestFreeSlot) {
  // Pen in 0, brush in 1; deleting the pen frees 0, which the next pen
  // takes; a third object goes to 2.  A full table makes no object.
  TWmfBuilder B(3);
  B.Pen(0, 1, 0x000000).Brush(0x00FF00).Delete(0).Pen(0, 1, 0x0000FF).Font(-20, 0, "Arial");
  B.Pen(0, 1, 0xFF0000);  // no free slot: not made
  B.Select(0).Select(1).Rectangle(0, 0, 100, 100);
  TMetafile M;
  Load(M, B.Bytes(true, {0, 0, 100, 100}, 100));
  EXPECT_EQ(M.GetHeader().nHandles, 4);
  std::vector<std::pair<uint32_t, int32_t>> Objects;  // type, index
  for (const TSeen& R : Records(M))
    if (R.Type == EMR_CREATEPEN || R.Type == EMR_CREATEBRUSHINDIRECT || R.Type == EMR_EXTCREATEFONTINDIRECTW ||
        R.Type == EMR_DELETEOBJECT || R.Type == EMR_SELECTOBJECT)
      Objects.push_back({R.Type, I32At(R.Bytes, 8)});
  const std::vector<std::pair<uint32_t, int32_t>> Expected = {
      {EMR_CREATEPEN, 1},    {EMR_CREATEBRUSHINDIRECT, 2}, {EMR_DELETEOBJECT, 1}, {EMR_CREATEPEN, 1},
      {EMR_EXTCREATEFONTINDIRECTW, 3}, {EMR_SELECTOBJECT, 1}, {EMR_SELECTOBJECT, 2}};
  EXPECT_EQ(Objects, Expected);
  // The second pen (red) outlines the green rectangle.
  const TSurface S = Render(M, 100, 100);
  EXPECT_EQ(S.GetPixel(0, 50) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(S.GetPixel(50, 50) & 0xFFFFFFu, 0x00FF00u);
}

TEST(MetafileWmf, RegionsAndBitmapsBecomeRegionDataAndDibRecords) {
  // A region of one rectangle: next, type, object count (2 words), size,
  // one scan, the largest scan, the box, then the scan (two coordinates,
  // top, bottom, left, right, two again).
  auto Region = [](int16_t L, int16_t T, int16_t R, int16_t B) {
    return std::vector<int16_t>{0, 6, 0, 0, 0, 1, 0, L, T, R, B, 2, T, B, L, R, 2};
  };
  // A 2 x 2 DIB of 24 bits, rows from the bottom: blue, white; red, green.
  TBytes Dib(40 + 16, 0);
  const int32_t Head[] = {40, 2, 2, 1 | (24 << 16), 0, 16};
  std::memcpy(Dib.data(), Head, sizeof Head);
  const uint8_t Pixels[16] = {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};
  std::memcpy(Dib.data() + 40, Pixels, 16);
  TWmfBuilder B;
  B.Brush(0x00FF00).Rec(0x06FF, Region(10, 10, 30, 30)).Rec(0x06FF, Region(50, 50, 70, 70)).Brush(0x0000FF);
  B.Rec(0x0228, {1, 0});                                    // fill region 1 with brush 0
  B.Rec(0x0940, {0x20, 0xCC, 0, 0, 2, 2, 80, 80}, Dib);     // rop, y, x, h, w, y, x
  B.Rec(0x0B41, {0x20, 0xCC, 2, 2, 0, 0, 10, 10, 85, 5}, Dib);  // stretched to 10 x 10 at (5, 85)
  B.Rec(0x0940, {0x20, 0xCC, 1, 0, 1, 2, 90, 90}, Dib);     // the source row 1 from the top
  B.Rec(0x012C, {2}).Select(3).Rectangle(0, 0, 100, 100);  // clipped to region 2
  TMetafile M;
  Load(M, B.Bytes(true, {0, 0, 100, 100}, uint16_t(ScreenPixelsPerInch)));
  std::vector<uint32_t> Types;
  for (const TSeen& R : Records(M)) Types.push_back(R.Type);
  for (uint32_t T : {EMR_FILLRGN, EMR_STRETCHDIBITS, EMR_EXTSELECTCLIPRGN})
    EXPECT_NE(std::find(Types.begin(), Types.end(), T), Types.end()) << T;
  const TSurface S = Render(M, 100, 100);
  auto At = [&](int32_t X, int32_t Y) { return S.GetPixel(X, Y) & 0xFFFFFFu; };
  EXPECT_EQ(At(20, 20), 0x00FF00u);  // the filled region
  EXPECT_EQ(At(60, 60), 0xFF0000u);  // the rectangle inside the clip (red)
  EXPECT_EQ(At(40, 40), 0xFFFFFFu);  // and outside it
  EXPECT_EQ(At(80, 80), 0xFF0000u);  // the bitmap's top row: red, green
  EXPECT_EQ(At(81, 80), 0x00FF00u);
  EXPECT_EQ(At(80, 81), 0x0000FFu);  // its bottom row: blue
  EXPECT_EQ(At(7, 87), 0xFF0000u);   // stretched: each pixel 5 x 5
  EXPECT_EQ(At(12, 92), 0xFFFFFFu);
  EXPECT_EQ(At(7, 92), 0x0000FFu);
  EXPECT_EQ(At(90, 90), 0x0000FFu);  // blue, white: the bottom row
  EXPECT_EQ(At(91, 90), 0xFFFFFFu);
  EXPECT_EQ(At(90, 91), 0xFFFFFFu);  // one row only
}

TEST(MetafileWmf, TextGoesThroughTheFontsCharacterSet) {
  struct TCase {
    uint8_t Charset;
    std::string Bytes;
    std::u16string Text;
  };
  const TCase Cases[] = {
      {0, "A\xE9\x80", u"A\u00E9\u20AC"},               // western
      {204, "\xC0\xFF", u"\u0410\u044F"},                // Cyrillic
      {161, "\xE1", u"\u03B1"},                          // Greek
      {2, "a\xB9p\xA5", u"\u03B1\u2260\u03C0\u221E"},    // symbol
      {1, "x\xFC", u"x\u00FC"},                          // default: the ANSI code page
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Charset));
    TWmfBuilder B;
    B.Font(-30, C.Charset, "Arial").Select(0).TextOut(5, 6, C.Bytes);
    TMetafile M;
    Load(M, B.Bytes(true, {0, 0, 200, 100}, 1440));
    bool Found = false;
    for (const TSeen& R : Records(M)) {
      if (R.Type != EMR_EXTTEXTOUTW) continue;
      Found = true;
      EXPECT_EQ(I32At(R.Bytes, 36), 5);
      EXPECT_EQ(I32At(R.Bytes, 40), 6);
      const uint32_t N = uint32_t(I32At(R.Bytes, 44)), Off = uint32_t(I32At(R.Bytes, 48));
      ASSERT_LE(Off + N * 2, R.Bytes.size());
      std::u16string Text(N, u'\0');
      std::memcpy(Text.data(), R.Bytes.data() + Off, N * 2);
      EXPECT_EQ(Text, C.Text);
    }
    EXPECT_TRUE(Found);
  }
}

TEST(MetafileWmf, BadFilesRaiseNamingTheRecord) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    const char* Message;
  };
  auto Cut = [](TBytes B, size_t N) {
    B.resize(N);
    return B;
  };
  auto With = [](TBytes B, size_t At, uint8_t V) {
    B[At] = V;
    return B;
  };
  const TBytes Poly = TWmfBuilder().Rec(0x0324, {3, 0, 0, 10, 0, 10, 10}).Bytes();
  const TBytes Text = TWmfBuilder().TextOut(1, 2, "abcd").Bytes();
  const TBytes Region = TWmfBuilder().Rec(0x06FF, {0, 6, 0, 0, 40, 1, 0, 0, 0, 10, 10, 3, 0, 10, 0}).Bytes();
  const TCase Cases[] = {
      {"header cut", Cut(Poly, 12), "the header is cut short"},
      {"size beyond the file", Cut(Poly, Poly.size() - 2), "too few for a record"},
      {"size beyond the file, no end record", Cut(Poly, Poly.size() - 6), "truncated: the header states"},
      {"record of 2 words", With(Poly, 18, 2), "record 0 (function 0x0324) at offset 18: record size of 2 words"},
      {"record past the end", With(Poly, 18, 200), "record 0 (function 0x0324) at offset 18: record size of 200"},
      {"points beyond the record", With(Poly, 24, 9), "record 0 (function 0x0324) at offset 18: the points"},
      {"text beyond the record", With(Text, 24, 40), "record 0 (function 0x0521) at offset 18: the text"},
      {"odd region scan", Region, "record 0 (function 0x06FF) at offset 18: a region scan of 3 coordinates"},
      {"placeable without inch", With(TWmfBuilder().Bytes(true, {0, 0, 1, 1}, 0), 14, 0), "0 units per inch"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TMetafile M;
    try {
      Load(M, C.Bytes);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
    EXPECT_TRUE(M.GetEmpty());
  }
}

TEST(MetafileWmf, EnhancedFormIsBoundedLikeAnEnhancedMetafile) {
  // A file whose enhanced form is larger than itself, loaded with the limit
  // between the two sizes.
  const fs::path File = WmfDir / "cell.wmf";
  TMetafile M;
  M.LoadFromFile(File.string());
  const int64_t Converted = int64_t(M.GetData().size()), Original = int64_t(fs::file_size(File));
  ASSERT_GT(Converted, Original + 8);
  const int64_t Old = MaxImageBytes;
  MaxImageBytes = Converted - 4;
  TMetafile Bounded;
  try {
    Bounded.LoadFromFile(File.string());
    ADD_FAILURE() << "no error";
  } catch (const EReadError& E) {
    EXPECT_NE(std::string(E.what()).find("exceeds " + std::to_string(Converted - 4) + " bytes"), std::string::npos)
        << E.what();
  }
  MaxImageBytes = Old;
  EXPECT_TRUE(Bounded.GetEmpty());
}

TEST(MetafileWmf, StreamIsLeftAfterTheMetafile) {
  TBytes B = TWmfBuilder().Rectangle(0, 0, 5, 5).Bytes(true, {0, 0, 5, 5}, 72);
  const size_t Size = B.size();
  B.insert(B.end(), {1, 2, 3, 4});
  TMemoryStream S(B);
  TMetafile M;
  M.LoadFromStream(S);
  EXPECT_EQ(S.GetPosition(), int64_t(Size));
  // Saved, it is the enhanced form, which loads again as it is.
  TMemoryStream Saved;
  M.SaveToStream(Saved);
  TMetafile Again;
  Saved.SetPosition(0);
  Again.LoadFromStream(Saved);
  EXPECT_EQ(Again.GetData(), M.GetData());
}

// ------------------------------------------------------------------ walk

TEST(MetafileWalk, VisitsHeaderToEndRecordAndNamesABadRecord) {
  TWmfBuilder B;
  B.Rectangle(0, 0, 5, 5);
  TMetafile M;
  Load(M, B.Bytes());
  std::vector<uint64_t> Index, Offset;
  M.WalkRecords([&](const TEmfRecord& R) {
    Index.push_back(R.Index);
    Offset.push_back(R.Offset);
  });
  ASSERT_EQ(Index.size(), 8u);  // header, five mapping records, rectangle, end
  for (size_t I = 0; I < Index.size(); ++I) EXPECT_EQ(Index[I], I);
  EXPECT_EQ(Offset[1], 108u);

  // A record whose size runs past the end: the records before it are
  // visited, then the walk raises naming index, type and offset.
  TBytes Bad = M.GetData();
  const uint32_t Huge = 4000;
  std::memcpy(Bad.data() + Offset[6] + 4, &Huge, 4);
  size_t Seen = 0;
  try {
    WalkEnhMetafile(Bad.data(), Bad.size(), [&](const TEmfRecord&) { ++Seen; });
    ADD_FAILURE() << "no error";
  } catch (const EReadError& E) {
    EXPECT_NE(std::string(E.what()).find("record 6 (type 43) at offset " + std::to_string(Offset[6])),
              std::string::npos)
        << E.what();
  }
  EXPECT_EQ(Seen, 6u);
}

TEST(MetafileWalk, FieldReadsAreCheckedAgainstTheRecord) {
  TWmfBuilder B;
  B.Rectangle(0, 0, 5, 5);
  TMetafile M;
  Load(M, B.Bytes());
  int Checked = 0;
  M.WalkRecords([&](const TEmfRecord& R) {
    if (R.Type != EMR_RECTANGLE) return;
    ++Checked;
    EXPECT_EQ(R.I32(16), 5);
    EXPECT_NO_THROW(R.NeedItems(8, 4, 4, "values"));
    EXPECT_THROW(R.U32(R.Size - 2), EReadError);
    EXPECT_THROW(R.NeedBlock(20, 8, "a block"), EReadError);
    EXPECT_THROW(R.NeedBlock(4, 4, "a block"), EReadError);  // inside type and size
    EXPECT_THROW(R.NeedItems(8, uint64_t(1) << 62, 8, "points"), EReadError);
    try {
      R.I16(400);
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find("record 6 (type 43)"), std::string::npos);
    }
  });
  EXPECT_EQ(Checked, 1);
}

}  // namespace
}  // namespace qd
