#include "fonts/SHX.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Dib.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

using namespace qd;
namespace fs = std::filesystem;

namespace {

const std::string ShxDir = std::string(QD_TESTDATA_DIR) + "/shx";

// ---------------------------------------------------------------- fixtures

using Bytes = std::vector<uint8_t>;

struct TShape {
  uint16_t Code;
  std::string Name;
  Bytes Body;  // the command bytes after the name
};

void Put16(Bytes& B, uint32_t V) {
  B.push_back(uint8_t(V & 0xFF));
  B.push_back(uint8_t((V >> 8) & 0xFF));
}
void Put32(Bytes& B, uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}
void PutText(Bytes& B, std::string_view S) {
  for (char C : S) B.push_back(static_cast<uint8_t>(C));
}

Bytes Definition(const TShape& S) {
  Bytes D(S.Name.begin(), S.Name.end());
  D.push_back(0);
  D.insert(D.end(), S.Body.begin(), S.Body.end());
  return D;
}

// A shapes 1.0 file: signature, two unused numbers, count, index, definitions.
Bytes ShapesFont(const std::vector<TShape>& Shapes) {
  Bytes B;
  PutText(B, "AutoCAD-86 shapes 1.0\r\n\x1a");
  Put16(B, 0);
  Put16(B, 0);
  Put16(B, uint32_t(Shapes.size()));
  for (const TShape& S : Shapes) {
    Put16(B, S.Code);
    Put16(B, uint32_t(Definition(S).size()));
  }
  for (const TShape& S : Shapes) {
    Bytes D = Definition(S);
    B.insert(B.end(), D.begin(), D.end());
  }
  return B;
}

// A big font: Info is the font-information shape; one unused index slot
// follows it, then the shapes in the order given.
Bytes BigFont(const std::vector<std::pair<uint16_t, uint16_t>>& Ranges, const TShape& Info,
              const std::vector<TShape>& Shapes) {
  std::vector<Bytes> Defs{Definition(Info)};
  for (const TShape& S : Shapes) Defs.push_back(Definition(S));
  const uint32_t Entries = uint32_t(Defs.size()) + 1;
  Bytes B;
  PutText(B, "AutoCAD-86 bigfont 1.0\r\n\x1a");
  Put16(B, uint32_t(Defs.size()));
  Put16(B, Entries);
  Put16(B, uint32_t(Ranges.size()));
  for (auto [First, Last] : Ranges) {
    Put16(B, First);
    Put16(B, Last);
  }
  uint32_t Offset = uint32_t(B.size()) + Entries * 8;
  auto Entry = [&](uint16_t Code, size_t Index) {
    Put16(B, Code);
    Put16(B, uint32_t(Defs[Index].size()));
    Put32(B, Offset);
    Offset += uint32_t(Defs[Index].size());
  };
  Entry(0, 0);
  B.insert(B.end(), 8, 0);  // an unused slot
  for (size_t I = 0; I < Shapes.size(); ++I) Entry(Shapes[I].Code, I + 1);
  for (const Bytes& D : Defs) B.insert(B.end(), D.begin(), D.end());
  return B;
}

// A unicode font: count, the font information as shape 0, then the shapes.
Bytes UniFont(const TShape& Info, const std::vector<TShape>& Shapes) {
  Bytes B;
  PutText(B, "AutoCAD-86 unifont 1.0\r\n\x1a");
  Put32(B, uint32_t(Shapes.size() + 1));
  const Bytes I = Definition(Info);
  Put16(B, uint32_t(I.size()));
  B.insert(B.end(), I.begin(), I.end());
  for (const TShape& S : Shapes) {
    const Bytes D = Definition(S);
    Put16(B, S.Code);
    Put16(B, uint32_t(D.size()));
    B.insert(B.end(), D.begin(), D.end());
  }
  return B;
}

// Signed byte of a displacement.
uint8_t S8(int V) { return uint8_t(int8_t(V)); }

// A small text font, Above 10, Below 2:
//   "I": a stroke from (2, 0) to (2, 10), advance 6;
//   "?": a stroke from (0, 0) to (0, 8), advance 4;
//   " ": advance 5, draws nothing;
//   "-": a stroke (1, 5) to (3, 5), advance 4, going left by 2 after it;
//   "C": calls itself (never drawable);  "D": calls "I" then moves by 1.
const std::vector<TShape> TextShapes = {
    {0, "test font", {10, 2, 0, 0}},
    {'I', "", {2, 8, 2, 0, 1, 0xA4, 2, 8, 4, S8(-10), 0}},
    {'?', "", {0x84, 2, 8, 4, S8(-8), 0}},
    {' ', "", {2, 8, 5, 0, 0}},
    {'C', "", {7, 'C', 0}},
    {'D', "", {7, 'I', 2, 0x10, 0}},
    {'<', "", {2, 8, S8(-6), 0, 0}},
};

std::unique_ptr<TqdSHXFont> MakeFont(const Bytes& B) {
  auto F = std::make_unique<TqdSHXFont>("memory");
  F->LoadFromBytes(B);
  return F;
}

struct TPt {
  double X, Y, Bulge;
  bool Down;
};

void ExpectPoints(const TqdSHXPoints& Got, const std::vector<TPt>& Want, const std::string& Where) {
  ASSERT_EQ(Got.size(), Want.size()) << Where;
  for (size_t I = 0; I < Want.size(); ++I) {
    EXPECT_NEAR(Got[I].X, Want[I].X, 1e-9) << Where << " point " << I;
    EXPECT_NEAR(Got[I].Y, Want[I].Y, 1e-9) << Where << " point " << I;
    EXPECT_NEAR(Got[I].Bulge, Want[I].Bulge, 1e-9) << Where << " point " << I;
    EXPECT_EQ(Got[I].PenDown, Want[I].Down) << Where << " point " << I;
  }
}

// A temporary folder, removed at the end of the test.
class TTempDir {
public:
  TTempDir() {
    static int Counter = 0;
    Path = test::ProcessTempFolder() / ("shx_" + std::to_string(++Counter));
    fs::create_directories(Path);
  }
  ~TTempDir() {
    std::error_code Ec;
    fs::remove_all(Path, Ec);
  }
  std::string Write(const std::string& Name, const Bytes& B) const {
    const fs::path P = Path / Name;
    fs::create_directories(P.parent_path());
    std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
    return P.string();
  }
  std::string Str() const { return Path.string(); }
  fs::path Path;
};

// ---------------------------------------------------------------- sample files

TEST(SHXSampleFiles, HeaderKindsCountsAndFontInformation) {
  struct TCase {
    const char* File;
    uint8_t Type;
    bool ShapeFile;
    int32_t ShapeCount;
    int32_t Above, Below;
  } Cases[] = {
      {"ltypeshp.shx", SHXFontShapes, true, 5, 0, 0},
      {"test_shape.shx", SHXFontShapes, true, 1, 0, 0},
      {"iso3098.shx", SHXFontUnicode, false, 319, 32, 0},
      {"kst32b.shx", SHXFontUnicode, false, 6722, 32, 0},
  };
  for (const TCase& C : Cases) {
    TqdSHXFont F(ShxDir + "/" + C.File);
    ASSERT_TRUE(F.Load()) << C.File << ": " << F.GetLastError();
    EXPECT_TRUE(F.IsLoaded()) << C.File;
    EXPECT_EQ(F.GetFontType(), C.Type) << C.File;
    EXPECT_EQ(F.GetIsShapeFile(), C.ShapeFile) << C.File;
    EXPECT_EQ(F.GetShapeCount(), C.ShapeCount) << C.File;
    EXPECT_EQ(F.GetRecordCount(), C.ShapeCount) << C.File;
    EXPECT_EQ(F.GetAbove(), C.Above) << C.File;
    EXPECT_EQ(F.GetBelow(), C.Below) << C.File;
  }
}

TEST(SHXSampleFiles, ShapeFileNamesAndLookups) {
  TqdSHXFont F(ShxDir + "/ltypeshp.shx");
  ASSERT_TRUE(F.Load());
  uint16_t Number = 0;
  std::string Name = "box";
  ASSERT_TRUE(F.FindShapeByNameOrNumber(Number, Name));
  EXPECT_EQ(Number, 132);
  Number = 134;
  Name.clear();
  ASSERT_TRUE(F.FindShapeByNameOrNumber(Number, Name));
  EXPECT_EQ(Name, "BAT");
  Name = "NOSUCH";
  EXPECT_FALSE(F.FindShapeByNameOrNumber(Number, Name));
  EXPECT_EQ(F.FindShapeIndex(0), -1);
  EXPECT_EQ(F.FindShapeIndex(131), 1);
  EXPECT_EQ(F.FindShapeIndex(300), -1);
}

// CIRC1 is a full clockwise circle of radius 1 starting at octant 4: two
// half circles through (2, 0) and back.  The box takes 15 points of each
// half, 12 degrees apart, so its top and bottom come 6 degrees short of
// the circle's: cos 6°.
TEST(SHXSampleFiles, FullCircleShape) {
  TqdSHXFont F(ShxDir + "/ltypeshp.shx");
  ASSERT_TRUE(F.Load());
  const TqdSHXShapePath* P = F.GetShapePath(133, false);
  ASSERT_NE(P, nullptr);
  ExpectPoints(P->Points, {{0, 0, 0, false}, {2, 0, 1, true}, {0, 0, 1, true}}, "CIRC1");
  EXPECT_NEAR(P->MinX, 0, 1e-9);
  EXPECT_NEAR(P->MaxX, 2, 1e-9);
  EXPECT_NEAR(P->MinY, -std::cos(M_PI / 30), 1e-9);
  EXPECT_NEAR(P->MaxY, std::cos(M_PI / 30), 1e-9);
}

// test_shape.shp: the scale commands 4,149 4,67 3,136 3,2 3,128 give
// s = 149*67/(136*2*128); then pen up, 9,(13,-11), pen down, 9,(11,0),
// pen up, 9,(-11,-3); at its end the shape undoes the scale again.
TEST(SHXSampleFiles, KnownShapeFollowsItsSource) {
  TqdSHXFont F(ShxDir + "/test_shape.shx");
  ASSERT_TRUE(F.Load());
  EXPECT_EQ(F.GetRecord(0).Name, "MY-SHAPE");
  double X = 0, Y = 0, Scale = 1;
  TqdSHXPoints P;
  ASSERT_TRUE(F.GetShapePoints(1, X, Y, Scale, false, P));
  const double S = 149.0 * 67 / (136.0 * 2 * 128);
  ASSERT_GE(P.size(), 4u);
  ExpectPoints({P.begin(), P.begin() + 4},
               {{0, 0, 0, false}, {13 * S, -11 * S, 0, false}, {24 * S, -11 * S, 0, true}, {13 * S, -14 * S, 0, false}},
               "MY-SHAPE");
  EXPECT_NEAR(Scale, 1.0, 1e-12);
  EXPECT_NEAR(F.GetRecord(0).Path(false).Scale, 1.0, 1e-12);
}

// iso3098 "A": 2, 14, 8(-12,-32), 8(7,4), 1, 9(10,28)(9,-28)(0,0), 2,
// 8(-16,8), 1, 8(13,0), 2, 8(1,-12), 14, 8(-12,0), 0.  The commands after
// 14 count only in vertical text; each orientation keeps its own advance.
TEST(SHXSampleFiles, UnicodeShapeInBothOrientations) {
  TqdSHXFont F(ShxDir + "/iso3098.shx");
  ASSERT_TRUE(F.Load());
  const TqdSHXShapePath* H = F.GetShapePath('A', false);
  ASSERT_NE(H, nullptr);
  ExpectPoints(H->Points,
               {{0, 0, 0, false},
                {7, 4, 0, false},
                {17, 32, 0, true},
                {26, 4, 0, true},
                {10, 12, 0, false},
                {23, 12, 0, true},
                {24, 0, 0, false}},
               "A horizontal");
  EXPECT_EQ(H->AdvanceX, 24);
  EXPECT_EQ(H->AdvanceY, 0);
  EXPECT_EQ(H->MinX, 7);
  EXPECT_EQ(H->MaxX, 26);
  EXPECT_EQ(H->MinY, 4);
  EXPECT_EQ(H->MaxY, 32);

  const TqdSHXShapePath* V = F.GetShapePath('A', true);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Points.size(), 9u);
  EXPECT_EQ(V->AdvanceX, 0);
  EXPECT_EQ(V->AdvanceY, -32);
  // The horizontal path keeps its own values after the vertical one was built.
  EXPECT_EQ(F.GetShapePath('A', false)->AdvanceX, 24);
  TqdSHXStringMetrics M;
  MeasureSHXString(&F, nullptr, "A", {}, false, 0, M);
  EXPECT_EQ(M.Advance, 26);  // max(MaxX, advance)
  EXPECT_EQ(M.Width, 26);
}

// kst32b: a large unicode font whose records are found by binary search;
// U+4E00 is one stroke from (0, 16) to (27, 16), advance 32.
TEST(SHXSampleFiles, LargeUnicodeFontLookups) {
  TqdSHXFont F(ShxDir + "/kst32b.shx");
  ASSERT_TRUE(F.Load());
  for (size_t I = 1; I < size_t(F.GetRecordCount()); ++I)
    ASSERT_LE(F.GetRecord(int32_t(I - 1)).Code, F.GetRecord(int32_t(I)).Code);
  ASSERT_GE(F.FindShapeIndex(0x4E00), 0);
  EXPECT_EQ(F.GetRecord(F.FindShapeIndex(0x4E00)).Code, 0x4E00);
  EXPECT_EQ(F.FindShapeIndex(0xAC00), -1);
  TqdSHXPoints P;
  bool UsedBig = true;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(&F, nullptr, std::nullopt, UsedBig, P, X, Y, 0, false, u"\u4E00");
  EXPECT_FALSE(UsedBig);
  ExpectPoints(P, {{0, 0, 0, false}, {0, 16, 0, false}, {27, 16, 0, true}, {32, 0, 0, false}}, "U+4E00");
  EXPECT_EQ(X, 32);
  // A character the font lacks is drawn as its "?".
  TqdSHXStringMetrics M, Q;
  MeasureSHXString(&F, nullptr, std::nullopt, u"\uAC00", false, 0, M);
  MeasureSHXString(&F, nullptr, "?", {}, false, 0, Q);
  EXPECT_GT(Q.Width, 0);
  EXPECT_EQ(M.Width, Q.Width);
  EXPECT_EQ(M.Top, Q.Top);
}

// ---------------------------------------------------------------- interpreter

struct TInterpretCase {
  const char* Name;
  Bytes Body;
  bool Vertical;
  std::vector<TPt> Want;
};

TEST(SHXInterpreter, Commands) {
  const double R2 = std::sqrt(0.5) * 10;
  const TInterpretCase Cases[] = {
      {"vertical-only move skipped", {2, 14, 8, S8(-10), 0, 1, 0}, false, {{0, 0, 0, false}}},
      {"vertical-only move taken", {2, 14, 8, S8(-10), 0, 1, 0}, true, {{0, 0, 0, false}, {-10, 0, 0, false}}},
      {"skipped vector only clears the flag", {14, 0x14, 0x10}, false, {{0, 0, 0, false}, {1, 0, 0, true}}},
      {"divide by 0 ignored", {3, 0, 0x14}, false, {{0, 0, 0, false}, {0, 1, 0, true}}},
      {"multiply by 0", {4, 0, 0x14, 0x20}, false, {{0, 0, 0, false}, {0, 0, 0, true}, {0, 0, 0, true}}},
      {"scale up and down", {4, 2, 0x10, 3, 4, 0x10}, false, {{0, 0, 0, false}, {2, 0, 0, true}, {2.5, 0, 0, true}}},
      {"pop on empty stack", {6, 0x10}, false, {{0, 0, 0, false}, {1, 0, 0, true}}},
      {"push, move, pop", {5, 8, 10, 0, 6}, false, {{0, 0, 0, false}, {10, 0, 0, true}, {0, 0, 0, false}}},
      {"fifth push ends the shape", {5, 5, 5, 5, 5, 0x10}, false, {{0, 0, 0, false}}},
      {"pairs until (0, 0)", {9, 1, 1, 2, 2, 0, 0, 0x10}, false,
       {{0, 0, 0, false}, {1, 1, 0, true}, {3, 3, 0, true}, {4, 3, 0, true}}},
      {"octant arc, half circle", {10, 10, 0x14}, false,
       {{0, 0, 0, false}, {-2 * R2, -2 * R2, 1, true}}},
      {"clockwise octant arc", {10, 10, 0x92}, false,
       {{0, 0, 0, false}, {0, -2 * R2, -std::tan(M_PI / 8), true}}},
      {"fractional arc of whole octants", {11, 0, 0, 0, 10, 0x12}, false,
       {{0, 0, 0, false}, {-2 * R2, 0, std::tan(M_PI / 8), true}}},
      {"bulge segment", {12, 10, 0, 127}, false, {{0, 0, 0, false}, {10, 0, 1, true}}},
      {"bulge triples", {13, 5, 0, 127, 0, 5, S8(-127), 0, 0, 0x10}, false,
       {{0, 0, 0, false}, {5, 0, 1, true}, {5, 5, -1, true}, {6, 5, 0, true}}},
      {"vector directions", {0x20, 0x23, 0x2D, 0x19}, false,
       {{0, 0, 0, false}, {2, 0, 0, true}, {3, 2, 0, true}, {4, 0, 0, true}, {3, -0.5, 0, true}}},
      {"parameters past the end stop the shape", {0x10, 8, 5}, false, {{0, 0, 0, false}, {1, 0, 0, true}}},
      {"pairs past the end stop the shape", {9, 1, 1, 2}, false, {{0, 0, 0, false}, {1, 1, 0, true}}},
  };
  for (const TInterpretCase& C : Cases) {
    auto F = MakeFont(ShapesFont({{0, "f", {10, 2, 0, 0}}, {'A', "", C.Body}}));
    double X = 0, Y = 0, Scale = 1;
    TqdSHXPoints P;
    ASSERT_TRUE(F->GetShapePoints('A', X, Y, Scale, C.Vertical, P)) << C.Name;
    ExpectPoints(P, C.Want, C.Name);
  }
}

// A cached path is placed at the caller's pen and scale; the pen moves by
// the scaled advance and the scale takes the shape's net factor.
TEST(SHXInterpreter, CachedPathsArePlacedAtThePen) {
  auto F = MakeFont(ShapesFont({{0, "f", {10, 2, 0, 0}}, {'A', "", {4, 2, 0x10, 0}}, {'B', "", {7, 'A', 0x10}}}));
  double X = 1, Y = 2, Scale = 3;
  TqdSHXPoints P;
  ASSERT_TRUE(F->GetShapePoints('A', X, Y, Scale, false, P));
  ExpectPoints(P, {{1, 2, 0, false}, {7, 2, 0, true}}, "A at (1, 2) scale 3");
  EXPECT_EQ(X, 7);
  EXPECT_EQ(Y, 2);
  EXPECT_EQ(Scale, 6);
  // As a sub-shape: its points join, its net factor doubles what follows.
  P.clear();
  X = Y = 0;
  Scale = 1;
  ASSERT_TRUE(F->GetShapePoints('B', X, Y, Scale, false, P));
  ExpectPoints(P, {{0, 0, 0, false}, {0, 0, 0, false}, {2, 0, 0, true}, {4, 0, 0, true}}, "B");
  EXPECT_EQ(Scale, 2);
}

TEST(SHXInterpreter, ArcBoxes) {
  // A counter-clockwise half circle from (0, 0) to (10, 0) passes (5, -5);
  // of its 15 box points the lowest are 6 degrees either side of it.
  auto F = MakeFont(ShapesFont({{0, "f", {10, 2, 0, 0}}, {'A', "", {12, 10, 0, 127}}, {'B', "", {2, 12, 10, 0, 127}}}));
  const TqdSHXShapePath* A = F->GetShapePath('A', false);
  ASSERT_NE(A, nullptr);
  EXPECT_NEAR(A->MinX, 0, 1e-9);
  EXPECT_NEAR(A->MaxX, 10, 1e-9);
  EXPECT_NEAR(A->MinY, -5 * std::cos(M_PI / 30), 1e-9);
  EXPECT_NEAR(A->MaxY, 0, 1e-9);
  // Nothing drawn: the box is 0.
  const TqdSHXShapePath* B = F->GetShapePath('B', false);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->MinY, 0);
  EXPECT_EQ(B->MaxX, 0);
  EXPECT_EQ(B->AdvanceX, 10);
}

// Sub-shapes that reach themselves, chains deeper than the limit and
// shapes that multiply into too many points are missing, quickly.
TEST(SHXInterpreter, RunawaySubShapesAreMissing) {
  std::vector<TShape> S = {{0, "f", {10, 2, 0, 0}}, {'?', "", {0x10, 0}}};
  S.push_back({'C', "", {7, 'C', 0}});                  // itself
  S.push_back({'D', "", {7, 'E', 0}});                  // D -> E -> D
  S.push_back({'E', "", {7, 'D', 0}});
  for (int I = 100; I < 100 + SHXMaxShapeDepth + 5; ++I)  // a long chain
    S.push_back({uint16_t(I), "", {7, uint8_t(I + 1), 0x10, 0}});
  S.push_back({uint16_t(100 + SHXMaxShapeDepth + 5), "", {0x10, 0}});
  for (int I = 200; I < 230; ++I)  // each calls the next twice
    S.push_back({uint16_t(I), "", {7, uint8_t(I + 1), 7, uint8_t(I + 1), 0}});
  S.push_back({230, "", {0x10, 0}});
  auto F = MakeFont(ShapesFont(S));
  for (uint32_t Code : {uint32_t('C'), uint32_t('D'), uint32_t('E'), 100u, 200u})
    EXPECT_EQ(F->GetShapePath(Code, false), nullptr) << Code;
  // A chain within the limit draws: it starts 10 links from the end.
  EXPECT_NE(F->GetShapePath(100 + SHXMaxShapeDepth - 5, false), nullptr);
  // 3 * 2^14 - 1 points fit, twice as many do not.
  EXPECT_NE(F->GetShapePath(216, false), nullptr);
  EXPECT_EQ(F->GetShapePath(215, false), nullptr);
  // A string of them falls back to "?".
  TqdSHXPoints P;
  bool UsedBig = false;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(F.get(), nullptr, "C", UsedBig, P, X, Y, 0, false, {});
  ExpectPoints(P, {{0, 0, 0, false}, {1, 0, 0, true}}, "C as ?");
}

// ---------------------------------------------------------------- layout

class SHXLayout : public testing::Test {
protected:
  std::unique_ptr<TqdSHXFont> Font = MakeFont(ShapesFont(TextShapes));
  TqdSHXStringMetrics Measure(std::string_view S, TrkFontStyles Style = 0) {
    TqdSHXStringMetrics M;
    MeasureSHXString(Font.get(), nullptr, S, {}, false, Style, M);
    return M;
  }
};

TEST_F(SHXLayout, StringMetrics) {
  struct TCase {
    const char* Text;
    TrkFontStyles Style;
    double Width, Height, Left, Bottom, Right, Top, Advance;
  } Cases[] = {
      // "I": box x 2..2, y 0..10, advance 6; max(MaxX, advance) = 6.
      {"I", 0, 6, 10, 2, 0, 2, 10, 6},
      // Two: the last adds its MaxX to the width, its advance to Advance.
      {"II", 0, 8, 10, 2, 0, 8, 10, 12},
      // Leading and trailing spaces count by their advance only.
      {" I ", 0, 16, 10, 0, 0, 16, 10, 16},
      // A missing character is measured as "?".
      {"Z", 0, 4, 8, 0, 0, 0, 8, 4},
      // Underline reaches 0.2 Above below, overline 1.2 Above above.
      {"I", rkFontStyles(fmUnderline), 6, 12, 2, -2, 2, 10, 6},
      {"I", rkFontStyles(fmStrikeOut), 6, 12, 2, 0, 2, 12, 6},
      // A character going left moves Left by its advance.
      {"<I", 0, 2, 10, -6, 0, 2, 10, 6},
  };
  for (const auto& C : Cases) {
    const TqdSHXStringMetrics M = Measure(C.Text, C.Style);
    const std::string Where = std::string("\"") + C.Text + "\" style " + std::to_string(C.Style);
    EXPECT_EQ(M.Above, 10) << Where;
    EXPECT_EQ(M.Below, 2) << Where;
    EXPECT_NEAR(M.Width, C.Width, 1e-9) << Where;
    EXPECT_NEAR(M.Height, C.Height, 1e-9) << Where;
    EXPECT_NEAR(M.Left, C.Left, 1e-9) << Where;
    EXPECT_NEAR(M.Bottom, C.Bottom, 1e-9) << Where;
    EXPECT_NEAR(M.Right, C.Right, 1e-9) << Where;
    EXPECT_NEAR(M.Top, C.Top, 1e-9) << Where;
    EXPECT_NEAR(M.Advance, C.Advance, 1e-9) << Where;
  }
  // Nothing to measure: all 0.
  const TqdSHXStringMetrics E = Measure("");
  EXPECT_EQ(E.Width, 0);
  EXPECT_EQ(E.Above, 0);
}

TEST_F(SHXLayout, VerticalMetrics) {
  auto F = MakeFont(UniFont({0, "v", {10, 2, 0, 0, 0, 0}},
                            {{'A', "", {2, 14, 8, S8(-3), S8(-10), 1, 0x20, 2, 14, 8, 1, 0}}}));
  TqdSHXStringMetrics M;
  MeasureSHXString(F.get(), nullptr, "AA", {}, true, 0, M);
  // Each "A" goes down 10 from its start, drawing (-3..-1) at y -10.
  EXPECT_EQ(M.Left, -3);
  EXPECT_EQ(M.Right, -1);
  EXPECT_EQ(M.Width, 2);
  EXPECT_EQ(M.Bottom, -20);
  EXPECT_EQ(M.Top, 0);
  EXPECT_EQ(M.Height, 20);
  EXPECT_EQ(M.Advance, 0);
}

TEST_F(SHXLayout, OutlinesWithFallBackAndUnderline) {
  TqdSHXPoints P;
  bool UsedBig = true;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(Font.get(), nullptr, "IZ", UsedBig, P, X, Y, rkFontStyles(fmUnderline), false, {});
  EXPECT_FALSE(UsedBig);
  // "I", its underline (advance 6, Above 10: from -0.9 to 5.1 at y -2),
  // then "?" for "Z" from x 6 with its own underline.
  ExpectPoints(P,
               {{0, 0, 0, false},
                {2, 0, 0, false},
                {2, 10, 0, true},
                {6, 0, 0, false},
                {-0.9, -2, 0, false},
                {5.1, -2, 0, true},
                {6, 0, 0, false},
                {6, 8, 0, true},
                {10, 0, 0, false},
                {5.4, -2, 0, false},
                {9.4, -2, 0, true}},
               "IZ underlined");
  EXPECT_EQ(X, 10);
}

// The example of an underlined character of advance 10 in a font with
// Above 8, from a pen at (3, 1).
TEST(SHXLayoutLines, UnderlineAndOverlineStrokes) {
  auto F = MakeFont(ShapesFont({{0, "f", {8, 2, 0, 0}}, {'A', "", {2, 8, 10, 0, 0}}}));
  TqdSHXPoints P;
  double X = 3, Y = 1;
  ASSERT_TRUE(F->AddCharPolylines('A', false, X, Y, P, true, true));
  ExpectPoints(P,
               {{3, 1, 0, false},
                {13, 1, 0, false},
                {1.5, -0.6, 0, false},
                {11.5, -0.6, 0, true},
                {1.5, 10.6, 0, false},
                {11.5, 10.6, 0, true}},
               "under and over");
}

// ---------------------------------------------------------------- big fonts

class SHXBigFont : public testing::Test {
protected:
  // Above 20, Below 4; lead bytes 0x81..0x82.  0x8141 a stroke to (0, 20)
  // with advance 20; 0x8243 reaches itself and cannot be drawn.
  std::unique_ptr<TqdSHXFont> Main = MakeFont(ShapesFont(TextShapes));
  std::unique_ptr<TqdSHXFont> Big = MakeFont(BigFont(
      {{0x81, 0x82}}, {0, "big", {20, 4, 0, 0}},
      {{0x8243, "", {7, 0x82, 0x43, 0}}, {0x8242, "", {0x4C, 0}}, {0x8141, "", {0xF4, 0x54, 2, 8, 20, S8(-20), 0}}}));
};

TEST_F(SHXBigFont, IndexRangesAndLookups) {
  EXPECT_EQ(Big->GetFontType(), SHXFontBig);
  EXPECT_FALSE(Big->GetIsExtended());
  EXPECT_EQ(Big->GetAbove(), 20);
  EXPECT_EQ(Big->GetBelow(), 4);
  EXPECT_EQ(Big->GetRangeCount(), 1);
  // The unused slot is skipped: information + three shapes.
  EXPECT_EQ(Big->GetShapeCount(), 4);
  // Sorted by number whatever the file's order.
  EXPECT_EQ(Big->GetRecord(1).Code, 0x8141);
  EXPECT_EQ(Big->GetRecord(3).Code, 0x8243);
  struct TCase {
    uint8_t Lead, Trail;
    bool Lead_, Char;
  } Cases[] = {
      {0x81, 0x41, true, true},
      {0x82, 0x42, true, true},
      {0x82, 0x41, true, false},  // a lead byte, but no such shape
      {0x80, 0x41, false, false},
      {0x83, 0x41, false, false},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Big->IsBigFontLead(C.Lead), C.Lead_) << int(C.Lead);
    EXPECT_EQ(Big->IsBigFontChar(C.Lead, C.Trail), C.Char) << int(C.Lead) << " " << int(C.Trail);
    EXPECT_EQ(Big->IsBigFontCode(uint16_t(C.Lead * 256 + C.Trail)), C.Char);
  }
}

TEST_F(SHXBigFont, CharactersAndPairs) {
  bool UsedBig = false;
  auto Chars = BuildSHXWideText(Main.get(), Big.get(), std::string_view("I\x81\x41\x82\x41"), {}, UsedBig);
  EXPECT_TRUE(UsedBig);
  ASSERT_EQ(Chars.size(), 4u);
  EXPECT_FALSE(Chars[0].Big);
  EXPECT_TRUE(Chars[1].Big);
  EXPECT_EQ(Chars[1].Code, 0x8141);
  EXPECT_FALSE(Chars[2].Big);  // 0x82 0x41 is no character
  EXPECT_EQ(Chars[2].Code, 0x82);
  EXPECT_EQ(Chars[3].Code, 0x41);
  EXPECT_TRUE(HasBigFontChars(Big.get(), std::string_view("I\x81\x41"), {}));
  EXPECT_FALSE(HasBigFontChars(Big.get(), std::string_view("I\x82\x41"), {}));
  Chars = BuildSHXWideText(Main.get(), Big.get(), std::nullopt, u"\x8141I", UsedBig);
  EXPECT_TRUE(UsedBig);
  ASSERT_EQ(Chars.size(), 2u);
  EXPECT_TRUE(Chars[0].Big);
  EXPECT_FALSE(Chars[1].Big);
}

// Next to big-font characters the main font's characters come out
// Above(big) / Above(main) = 2 times larger.
TEST_F(SHXBigFont, SingleByteCharactersTakeTheBigFontHeight) {
  TqdSHXPoints Alone, Mixed;
  bool UsedBig = false;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(Main.get(), Big.get(), "I", UsedBig, Alone, X, Y, 0, false, {});
  EXPECT_FALSE(UsedBig);
  EXPECT_EQ(X, 6);
  X = Y = 0;
  BuildSHXStringPolylines(Main.get(), Big.get(), "\x81\x41I", UsedBig, Mixed, X, Y, 0, false, {});
  EXPECT_TRUE(UsedBig);
  // The big character: up 20 and across 5 down 4, then its advance 20.
  ASSERT_EQ(Mixed.size(), 4u + Alone.size());
  EXPECT_EQ(Mixed[1].Y, 15);
  EXPECT_EQ(Mixed[3].X, 20);
  for (size_t I = 0; I < Alone.size(); ++I) {
    EXPECT_EQ(Mixed[4 + I].X, 20 + 2 * Alone[I].X) << I;
    EXPECT_EQ(Mixed[4 + I].Y, 2 * Alone[I].Y) << I;
  }
  EXPECT_EQ(X, 20 + 12);

  TqdSHXStringMetrics M;
  MeasureSHXString(Main.get(), Big.get(), "\x81\x41I", {}, false, 0, M);
  EXPECT_EQ(M.Above, 20);
  EXPECT_EQ(M.Below, 4);
  EXPECT_EQ(M.Top, 20);
  EXPECT_EQ(M.Advance, 20 + 12);
}

// A big-font character that cannot be drawn becomes the main font's "?" at
// the big font's height, in the outline and in the metrics alike.
TEST_F(SHXBigFont, UndrawableBigCharacterFallsBackToScaledQuestionMark) {
  TqdSHXPoints P;
  bool UsedBig = false;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(Main.get(), Big.get(), "\x82\x43", UsedBig, P, X, Y, 0, false, {});
  EXPECT_TRUE(UsedBig);
  ExpectPoints(P, {{0, 0, 0, false}, {0, 16, 0, true}, {8, 0, 0, false}}, "? at ratio 2");
  TqdSHXStringMetrics M;
  MeasureSHXString(Main.get(), Big.get(), "\x82\x43", {}, false, 0, M);
  EXPECT_EQ(M.Top, 16);
  EXPECT_EQ(M.Advance, X);
}

TEST(SHXBigFontKinds, ExtendedBigFont) {
  // Information of name length + 6 bytes: height 24, modes 0, width 30.
  // Code 7 of an extended font: an unused byte, the number, the origin and
  // an unused width and height; the sub-shape runs at that origin.
  auto F = MakeFont(BigFont({{0x81, 0x81}}, {0, "ext", {24, 0, 0, 30, 0}},
                            {{0x8101, "", {0x14, 0}}, {0x8102, "", {7, 0, 0x81, 0x01, 5, 6, 30, 30, 0x10, 0}}}));
  EXPECT_TRUE(F->GetIsExtended());
  EXPECT_EQ(F->GetExtendedHeight(), 24);
  EXPECT_EQ(F->GetExtendedWidth(), 30);
  EXPECT_EQ(F->GetAbove(), 0);
  double X = 0, Y = 0, Scale = 1;
  TqdSHXPoints P;
  ASSERT_TRUE(F->GetShapePoints(0x8102, X, Y, Scale, false, P));
  ExpectPoints(P, {{0, 0, 0, false}, {5, 6, 0, false}, {5, 7, 0, true}, {6, 7, 0, true}}, "extended code 7");
  // A sub-shape that reaches itself stops at the nesting limit.
  auto G = MakeFont(BigFont({{0x81, 0x81}}, {0, "ext", {24, 0, 0, 30, 0}}, {{0x8101, "", {7, 0, 0x81, 0x01, 0, 0, 0, 0}}}));
  EXPECT_EQ(G->GetShapePath(0x8101, false), nullptr);
}

// ---------------------------------------------------------------- corrupt files

TEST(SHXCorruptFiles, RaiseOrFailToLoad) {
  Bytes Shapes = ShapesFont(TextShapes);
  Bytes CountTooLarge = Shapes;
  CountTooLarge[28] = 0xFF;
  Bytes DefinitionPastEnd = Shapes;
  DefinitionPastEnd.resize(DefinitionPastEnd.size() - 3);
  Bytes ShortInfo = ShapesFont({{0, "f", {10}}, {'A', "", {0x10}}});
  Bytes Big = BigFont({{0x81, 0x82}}, {0, "big", {20, 4, 0, 0}}, {{0x8141, "", {0x14, 0}}});
  Bytes RangesPastEnd = Big;
  RangesPastEnd[29] = 0xFF;
  RangesPastEnd[30] = 0xFF;
  Bytes OffsetPastEnd = Big;
  OffsetPastEnd[31 + 4 + 16 + 4] = 0xFF;  // offset of the third entry
  OffsetPastEnd[31 + 4 + 16 + 7] = 0x7F;
  Bytes Uni = UniFont({0, "u", {10, 2, 0, 0, 0, 0}}, {{'A', "", {0x14, 0}}});
  Bytes UniCountTooLarge = Uni;
  UniCountTooLarge[25] = 50;
  Bytes UniShortInfo = UniFont({0, "u", {10, 2}}, {});
  const std::pair<const char*, Bytes> Cases[] = {
      {"shapes signature only", Bytes(Shapes.begin(), Shapes.begin() + 24)},
      {"shapes count beyond the file", CountTooLarge},
      {"shapes definition past the end", DefinitionPastEnd},
      {"shapes font information too short", ShortInfo},
      {"big font header only", Bytes(Big.begin(), Big.begin() + 30)},
      {"big font ranges beyond the file", RangesPastEnd},
      {"big font definition offset beyond the file", OffsetPastEnd},
      {"big font index cut", Bytes(Big.begin(), Big.begin() + 40)},
      {"unicode count beyond the file", UniCountTooLarge},
      {"unicode font information too short", UniShortInfo},
      {"unicode signature only", Bytes(Uni.begin(), Uni.begin() + 26)},
  };
  TTempDir Dir;
  int N = 0;
  for (const auto& [Name, B] : Cases) {
    TqdSHXFont F("memory");
    EXPECT_THROW(F.LoadFromBytes(B), EReadError) << Name;
    EXPECT_FALSE(F.IsLoaded()) << Name;
    EXPECT_EQ(F.GetRecordCount(), 0) << Name;
    // From a file: False, unloaded, and the file is not tried again.
    const std::string Path = Dir.Write("bad" + std::to_string(++N) + ".shx", B);
    TqdSHXFont G(Path);
    EXPECT_FALSE(G.Load()) << Name;
    EXPECT_FALSE(G.IsLoaded()) << Name;
    EXPECT_FALSE(G.GetLastError().empty()) << Name;
    EXPECT_FALSE(CachedFileExists(Path)) << Name;
  }
}

TEST(SHXCorruptFiles, UnknownSignatureLoadsWithoutShapes) {
  TTempDir Dir;
  const std::string Path = Dir.Write("plain.shx", Bytes(200, 'x'));
  TqdSHXFont F(Path);
  EXPECT_TRUE(F.Load());
  EXPECT_FALSE(F.IsLoaded());
  EXPECT_EQ(F.GetFontType(), SHXFontNone);
  EXPECT_EQ(F.FindShapeIndex('A'), -1);
  TqdSHXFont Missing(Dir.Str() + "/none.shx");
  EXPECT_FALSE(Missing.Load());
}

// A definition cut short is drawn up to the cut; one that the file no
// longer holds when it is read makes the shape missing.
TEST(SHXCorruptFiles, ShapesReadLaterFromAChangedFile) {
  TTempDir Dir;
  const Bytes B = ShapesFont(TextShapes);
  const std::string Path = Dir.Write("font.shx", B);
  TqdSHXFont F(Path);
  ASSERT_TRUE(F.Load());
  std::filesystem::resize_file(Path, 40);
  EXPECT_EQ(F.GetShapePath('I', false), nullptr);
  EXPECT_FALSE(CachedFileExists(Path));
}

// ---------------------------------------------------------------- registry

class SHXRegistry : public testing::Test {
protected:
  void SetUp() override { ClearSHXFileCaches(); }
  void TearDown() override { ClearSHXFileCaches(); }
  TTempDir Dir;
};

TEST_F(SHXRegistry, SearchFoldersAndDefaultFont) {
  fs::create_directories(Dir.Path / "a");
  fs::create_directories(Dir.Path / "b");
  Dir.Write("b/SimPlex.SHX", ShapesFont(TextShapes));
  const std::string A = (Dir.Path / "a").string(), B = (Dir.Path / "b").string();
  TqdSHXFontList L(A + "; ;" + Dir.Str() + "/missing;  " + B + "/ ", "simplex.shx");
  ASSERT_EQ(L.GetSearchPaths().GetCount(), 2);
  EXPECT_EQ(L.GetSearchPaths().Get(0), A + "/");
  EXPECT_EQ(L.GetSearchPaths().Get(1), B + "/");
  EXPECT_EQ(L.GetDefaultFontName(), "simplex.shx");
  EXPECT_EQ(L.GetDefaultFontPath(), B + "/SimPlex.SHX");
  TqdSHXFontList None(A, "simplex.shx");
  EXPECT_EQ(None.GetDefaultFontPath(), "");
}

TEST_F(SHXRegistry, FindFontInList) {
  TStringList L;
  L.Add("/fonts/TXT.SHX");
  L.Add("romans.shx");
  int32_t I = -1;
  EXPECT_TRUE(FindFontInList(L, "txt", I));
  EXPECT_EQ(I, 0);
  EXPECT_TRUE(FindFontInList(L, "TXT.fnt", I));  // the extension is replaced
  EXPECT_EQ(I, 0);
  EXPECT_TRUE(FindFontInList(L, "/FONTS/txt.shx", I));
  EXPECT_EQ(I, 0);
  EXPECT_FALSE(FindFontInList(L, "c:\\other\\txt.shx", I));
  EXPECT_TRUE(FindFontInList(L, "ROMANS", I));
  EXPECT_EQ(I, 1);
}

TEST_F(SHXRegistry, StylesResolveFontsOnceThroughTheSearchFolders) {
  Dir.Write("fonts/Main.shx", ShapesFont(TextShapes));
  Dir.Write("fonts/simplex.shx", ShapesFont(TextShapes));
  Dir.Write("fonts/BIG.SHX", BigFont({{0x81, 0x82}}, {0, "big", {20, 4, 0, 0}}, {{0x8141, "", {0xF4, 0}}}));
  TqdSHXFontList L((Dir.Path / "fonts").string(), "simplex.shx");
  const std::string Folder = (Dir.Path / "fonts").string() + "/";

  TqdTextStyle* S1 = L.RegisterStyle("Standard", "MAIN", "big.shx", false, false, false, 15, 0.8);
  EXPECT_EQ(S1->StyleName, "STANDARD");
  EXPECT_EQ(S1->FontPath, Folder + "Main.shx");
  EXPECT_EQ(S1->BigFontPath, Folder + "BIG.SHX");
  EXPECT_TRUE(S1->FontFound);
  EXPECT_EQ(S1->ObliqueAngle, 15);
  EXPECT_EQ(S1->WidthFactor, 0.8);
  ASSERT_GE(S1->BigFontIndex, 0);
  EXPECT_EQ(L.GetFont(S1->FontIndex)->GetFontType(), SHXFontShapes);
  EXPECT_EQ(L.GetFont(S1->BigFontIndex)->GetFontType(), SHXFontBig);
  // A second style naming the same files loads nothing again.
  TqdTextStyle* S2 = L.RegisterStyle("other", "c:\\acad\\fonts\\main.shx", "big.shx", true, false, false, 0, 1);
  EXPECT_EQ(S2->FontIndex, S1->FontIndex);
  EXPECT_EQ(S2->BigFontIndex, S1->BigFontIndex);
  EXPECT_EQ(L.GetFonts().GetCount(), 2);
  // A font found nowhere resolves to the default font.
  TqdTextStyle* S3 = L.RegisterStyle("third", "nosuch", "", false, false, false, 0, 1);
  EXPECT_EQ(S3->FontPath, Folder + "simplex.shx");
  EXPECT_FALSE(S3->FontFound);
  EXPECT_EQ(S3->BigFontIndex, -1);
  EXPECT_EQ(L.GetTextStyleCount(), 3);
  EXPECT_EQ(L.GetTextStyleName(1), "other");
  EXPECT_EQ(L.FindTextStyle("OTHER"), S2);

  // Metrics and outlines through the styles.
  TqdSHXStringMetrics M;
  ASSERT_TRUE(L.GetMetricsByStyleName("standard", "II", {}, 0, M));
  EXPECT_EQ(M.Width, 8);
  EXPECT_EQ(M.Advance, 12);
  M.Width = -1;
  EXPECT_FALSE(L.GetMetricsByStyleName("unknown", "II", {}, 0, M));
  EXPECT_EQ(M.Width, -1);  // untouched
  TqdSHXPoints P;
  ASSERT_TRUE(L.GetPolylinesByStyleName("STANDARD", "\x81\x41", {}, 0, P, M));
  EXPECT_EQ(M.Above, 20);
  EXPECT_EQ(M.Bottom, -4);
  EXPECT_EQ(M.Top, 20);
  EXPECT_EQ(M.Left, 0);
  EXPECT_EQ(M.Right, 0);  // the big character has no advance
  EXPECT_EQ(P.size(), 2u);
}

TEST_F(SHXRegistry, FontFilesAndShapeFiles) {
  Dir.Write("fonts/Uni.shx", UniFont({0, "u", {10, 2, 0, 0, 0, 0}}, {{'A', "", {0x14, 0}}}));
  Dir.Write("fonts/Shapes.SHX", ShapesFont({{130, "Dot", {0x10, 0}}, {131, "Line", {0x20, 0}}}));
  TqdSHXFontList L((Dir.Path / "fonts").string(), "simplex.shx");
  EXPECT_TRUE(L.FindFont(nullptr, "uni.shx"));
  EXPECT_TRUE(L.FindFont(nullptr, "UNI"));  // found in the list, not loaded again
  EXPECT_EQ(L.GetFonts().GetCount(), 1);
  EXPECT_FALSE(L.FindFont(nullptr, "shapes.shx"));
  EXPECT_FALSE(L.FindFont(nullptr, "nosuch"));  // no default font either

  TqdSHXStringMetrics M;
  ASSERT_TRUE(L.GetMetricsByFontFile("uni.shx", "A", {}, false, 0, M));
  EXPECT_EQ(M.Top, 1);
  EXPECT_FALSE(L.GetMetricsByFontFile("nosuch.shx", "A", {}, false, 0, M));

  TqdSHXPoints P;
  ASSERT_TRUE(L.GetPolylinesByFontFile("UNI.SHX", "AA", {}, 0, P, false, M));
  EXPECT_EQ(P.size(), 4u);
  EXPECT_EQ(M.Above, 10);
  EXPECT_EQ(M.Bottom, -2);
  EXPECT_EQ(M.Right, 0);  // "A" only goes up

  // Without the font and without a default font a style never loads.
  TqdTextStyle* Lost = L.RegisterStyle("lost", "nosuch", "", false, false, false, 0, 1);
  EXPECT_EQ(Lost->FontPath, "");
  EXPECT_FALSE(Lost->FontFound);
  EXPECT_FALSE(L.GetMetricsByStyle(*Lost, "A", {}, 0, M));
  EXPECT_FALSE(L.FindFont(Lost, ""));
  // A style's own font through FindFont.
  TqdTextStyle* U = L.RegisterStyle("u", "Uni.shx", "", false, false, false, 0, 1);
  EXPECT_TRUE(L.FindFont(U, ""));

  // A nameless style registers a shape file for FindShape.
  L.RegisterStyle("", "shapes.shx", "", false, false, false, 0, 1);
  ASSERT_EQ(L.GetShapeFiles().GetCount(), 1);
  uint16_t Number = 0;
  std::string Name = "line", File;
  ASSERT_TRUE(L.FindShape(Number, Name, File));
  EXPECT_EQ(Number, 131);
  EXPECT_EQ(File, (Dir.Path / "fonts").string() + "/Shapes.SHX");
}

// ---------------------------------------------------------------- a look at the result

// Draws a string's strokes into a bitmap (arcs by their bulges).  With
// QD_SHX_PNG set, the bitmap is written there as a PNG for a visual check.
TEST(SHXRendering, StringStrokesLookLikeLetters) {
  TqdSHXFont F(ShxDir + "/iso3098.shx");
  ASSERT_TRUE(F.Load());
  TqdSHXPoints P;
  bool UsedBig = false;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(&F, nullptr, "Shape 0@8&Q", UsedBig, P, X, Y, rkFontStyles(fmUnderline), false, {});
  const int W = 800, H = 120;
  const double S = 2.5, OX = 10, OY = 100;
  TDib Dib(W, H, 24);
  for (int Yp = 0; Yp < H; ++Yp)
    for (int Xp = 0; Xp < W; ++Xp) Dib.SetPixel(Xp, Yp, 0xFFFFFFFF);
  int Drawn = 0;
  auto Plot = [&](double Px, double Py) {
    const int Xi = int(std::lround(OX + Px * S)), Yi = int(std::lround(OY - Py * S));
    if (Xi >= 0 && Xi < W && Yi >= 0 && Yi < H) {
      Dib.SetPixel(Xi, Yi, 0xFF000000);
      ++Drawn;
    }
  };
  for (size_t I = 1; I < P.size(); ++I) {
    if (!P[I].PenDown) continue;
    const TqdSHXPoint &A = P[I - 1], &B = P[I];
    const double Angle = 4 * std::atan(B.Bulge);
    for (int K = 0; K <= 200; ++K) {
      const double T = K / 200.0;
      if (B.Bulge == 0) {
        Plot(A.X + (B.X - A.X) * T, A.Y + (B.Y - A.Y) * T);
      } else {
        const double DX = B.X - A.X, DY = B.Y - A.Y, C = std::hypot(DX, DY);
        const double Kc = (1 / B.Bulge - B.Bulge) / 2 * C / 2;
        const double CX = (A.X + B.X) / 2 - DY / C * Kc, CY = (A.Y + B.Y) / 2 + DX / C * Kc;
        const double R = Angle * T;
        Plot(CX + (A.X - CX) * std::cos(R) - (A.Y - CY) * std::sin(R),
             CY + (A.X - CX) * std::sin(R) + (A.Y - CY) * std::cos(R));
      }
    }
  }
  EXPECT_GT(Drawn, 1000);
  EXPECT_GT(X, 200);
  if (const char* Out = std::getenv("QD_SHX_PNG")) {
    TFileStream File(Out, TFileMode::Create);
    WritePng(Dib, File);
  }
}

}  // namespace
