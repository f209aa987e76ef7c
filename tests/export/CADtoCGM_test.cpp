// The CGM writer: every file walked by our own element walker (framing,
// nesting, points inside the VDC extent), the page scale and clipping,
// the partitions, colour tables and cell arrays, several pages, and the
// renders of LibreOffice's CGM import.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoCGM.h"
#include "export/RingSetSplitter.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"
#include "support/CGMTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PageWriterTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PlotFileTestSupport.h"

namespace qd {
namespace {

using namespace test::cgm;

using test::AddLine;
using test::P;
using TPrimitiveCGM = test::TPageWriter<TqdCADtoCGM>;

// A bitmap of W x H pixels and BitCount bits: the top half red, the bottom
// half blue, the top-left quarter green; Colors entries in the colour table
// of an indexed one (at least red and blue).
std::unique_ptr<TBitmap> MakeBitmap(int32_t W, int32_t H, uint16_t BitCount, int32_t Colors = 0,
                                    const TDibMasks* Masks = nullptr) {
  TDib Dib(W, H, BitCount);
  if (Masks != nullptr) Dib.SetMasks(*Masks);
  if (BitCount <= 8) {
    std::vector<uint32_t> Table(std::size_t(Colors), 0x808080);
    Table[0] = 0xFF0000;
    Table[1] = 0x0000FF;
    if (Colors > 2) Table[2] = 0x00FF00;
    Dib.SetColors(Table.data(), Table.size());
  }
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      Dib.SetPixel(X, Y, Y < H / 2 ? (X < W / 2 && BitCount != 1 ? 0xFF00FF00 : 0xFFFF0000) : 0xFF0000FF);
  // A table of 256 colours is used up to its last entry (bottom right).
  if (BitCount == 8 && Colors == 256) Dib.SetRawPixel(W - 1, H - 1, 255);
  auto B = std::make_unique<TBitmap>();
  B->SetDib(std::move(Dib));
  return B;
}

std::string SaveCGM(TqdLarkspan& E) { return test::SavePDF(E); }

class CGMExport : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    Image = test::NewImage();
    Doc = Image->GetConverter();
  }
  static std::string Folder(const std::string& Name) {
    const std::string F = test::OutputFolder() + "/cgm_" + Name;
    ::mkdir(F.c_str(), 0777);
    return F;
  }
  // Saves, walks the file (no problem may be found) and keeps it in
  // test-output/cgm/<Name>.cgm.
  test::TCgmFile Save(TqdLarkspan& E, const std::string& Name, std::string* Bytes = nullptr) {
    const std::string B = SaveCGM(E);
    test::WriteFile(Folder("files") + "/" + Name + ".cgm", B);
    test::TCgmFile F = test::WalkCGM(B);
    EXPECT_EQ(F.Problems, "") << Name;
    if (Bytes != nullptr) *Bytes = B;
    return F;
  }
  std::unique_ptr<TqdCADImage> Image;
  TqdDXFConverter* Doc = nullptr;
};

// The element sequence of a one-line drawing: the metafile head, one
// picture with its descriptor, LINE WIDTH 1.0 first in the body, the line
// with its attributes, END PICTURE, END METAFILE.
TEST_F(CGMExport, OnePageElementSequence) {
  AddLine(*Image, P(0, 0), P(100, 50), 0x0000FF);
  Image->RecalcExtents();
  TqdCADtoCGM E(Image.get());
  std::string Bytes;
  const test::TCgmFile F = Save(E, "one_page", &Bytes);
  std::vector<std::pair<int32_t, int32_t>> Kinds;
  for (const auto& El : F.Elements) Kinds.emplace_back(El.Class, El.Id);
  ASSERT_GE(Kinds.size(), 12u);
  const std::vector<std::pair<int32_t, int32_t>> Head{{0, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 3}, {2, 2},
                                                      {2, 7}, {2, 6}, {0, 4}, {5, 3}};
  EXPECT_EQ(std::vector(Kinds.begin(), Kinds.begin() + 10), Head);
  EXPECT_EQ(Kinds[Kinds.size() - 2], std::make_pair(0, 5));
  EXPECT_EQ(Kinds.back(), std::make_pair(0, 2));
  EXPECT_EQ(Bytes.substr(0, 4), std::string("\x00\x21\x00\x00", 4));
  EXPECT_EQ(F.Elements[2].Params, std::string("\x08" "CADtoCGM"));
  EXPECT_EQ(F.Elements[5].Word(0), 1);                                    // direct colour
  EXPECT_EQ(F.Elements[6].Params, std::string("\xFF\xFF\xFF", 3));        // white background
  EXPECT_EQ(F.Elements[9].Params, std::string("\x00\x01\x00\x00", 4));    // LINE WIDTH 1.0
  ASSERT_EQ(F.Extents.size(), 1u);
  EXPECT_EQ(F.Extents[0].Left, 0);
  EXPECT_EQ(F.Extents[0].Top, 0);
  EXPECT_EQ(F.Extents[0].Right, TqdCADtoCGM::PageLength);
  EXPECT_NEAR(F.Extents[0].Bottom, TqdCADtoCGM::PageLength / 2, TqdCADtoCGM::PageLength / 20);
  // The red line: its colour, then the polyline from the lower left.
  const auto Colours = F.All(Attribute, LineColour);
  ASSERT_FALSE(Colours.empty());
  EXPECT_EQ(Colours.back()->Params, std::string("\xFF\x00\x00", 3));
  const auto Lines = F.All(Primitive, Polyline);
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_EQ(Lines[0]->Params.size(), 8u);
  EXPECT_LT(Lines[0]->Word(0), Lines[0]->Word(2));
  EXPECT_LT(Lines[0]->Word(1), Lines[0]->Word(3));
}

// The page's longer side is 16352 units from the unfloored extents of
// every page at every save: a second save by the same writer gives the same
// bytes, and drawings under one unit, of a fraction or far over 65,535
// units fill the page alike.
TEST_F(CGMExport, ScaleFromTheUnflooredExtentsAtEverySave) {
  {
    // A drawing of no size: a picture of one unit, no division by zero.
    AddLine(*Image, P(5, 5), P(5, 5));
    Image->RecalcExtents();
    TqdCADtoCGM E(Image.get());
    const test::TCgmFile F = Save(E, "scale_point");
    ASSERT_EQ(F.Extents.size(), 1u);
    EXPECT_EQ(F.Extents[0], (TRect{0, 0, 1, 1}));
  }
  for (const double Length : {0.4, 5.9, 100.0, 250000.0}) {
    auto Drawing = test::NewImage();
    AddLine(*Drawing, P(0, 0), P(Length, Length / 4), 0x0000FF);
    Drawing->RecalcExtents();
    TqdCADtoCGM E(Drawing.get());
    const std::string Name = "scale_" + std::to_string(int(Length * 10));
    std::string First, Second;
    const test::TCgmFile F = Save(E, Name, &First);
    const test::TCgmFile G = Save(E, Name + "_again", &Second);
    EXPECT_EQ(First, Second) << Length;
    for (const test::TCgmFile* File : {&F, &G}) {
      ASSERT_EQ(File->Extents.size(), 1u) << Length;
      EXPECT_EQ(File->Extents[0].Right, TqdCADtoCGM::PageLength) << Length;
      EXPECT_GT(File->Extents[0].Bottom, TqdCADtoCGM::PageLength / 8) << Length;
      // The line runs rightwards across most of the page.
      const auto Lines = File->All(Primitive, Polyline);
      ASSERT_EQ(Lines.size(), 1u) << Length;
      EXPECT_GT(Lines[0]->Word(2) - Lines[0]->Word(0), TqdCADtoCGM::PageLength * 3 / 4) << Length;
    }
  }
}

// Points beyond the page (a clipping rectangle, geometry beyond a paper
// viewport's frame) are clipped to the page: what lies on it keeps its
// geometry, nothing wraps around 16 bits.  Each case draws on a page of
// its own.
TEST_F(CGMExport, LinesPolygonsAndRectanglesAreClippedToThePage) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  struct TCase {
    const char* Name;
    std::function<void(TPrimitiveCGM&)> Draw;
    int32_t Kind;                       // the element checked (its last one)
    std::vector<int32_t> Words;         // its first words
  };
  const int32_t L = TqdCADtoCGM::PageLength;
  const TPoint Far[] = {{1000, 1000}, {40000, 1000}};
  const TPoint Through[] = {{-20000, 2000}, {40000, 2000}, {40000, 3000}, {1000, 3000}};
  const TPoint Triangle[] = {{1000, 1000}, {40000, 1000}, {1000, 5000}};
  const TPoint Rings[] = {{-5000, -5000}, {50000, -5000}, {50000, 50000}, {-5000, 50000},
                          {4000, 4000}, {4000, 8000}, {8000, 8000}, {8000, 4000}};
  const int32_t RingCounts[] = {4, 4};
  const TCase Cases[] = {
      {"polyline_right", [&](TPrimitiveCGM& E) { E.DrawPolyline(Far, 2); }, Polyline, {1000, 1000, L, 1000}},
      {"polyline_pieces", [&](TPrimitiveCGM& E) { E.DrawPolyline(Through, 4); }, Polyline, {L, 3000, 1000, 3000}},
      {"polygon", [&](TPrimitiveCGM& E) { E.DrawPolygon(Triangle, 3); }, Polygon, {1000, 1000, L, 1000}},
      {"rectangle", [&](TPrimitiveCGM& E) {
         const TRect R{-100, 200, 70000, 300};
         E.FillRects(&R, 1);
       },
       Rectangle, {0, 200, L, 300}},
      // The outer ring is the page's outline, each corner once.
      {"polygon_set", [&](TPrimitiveCGM& E) { E.DrawPolyPolygon(Rings, RingCounts, 2); }, PolygonSet,
       {0, L, 1, 0, 0, 1, L, 0, 1, L, L, 3, 4000, 4000, 1}},
  };
  for (const TCase& C : Cases) {
    TPrimitiveCGM E(Image.get());
    E.OnPage = C.Draw;
    const test::TCgmFile F = Save(E, std::string("clip_") + C.Name);
    const auto Found = F.All(Primitive, C.Kind);
    ASSERT_FALSE(Found.empty()) << C.Name;
    const test::TCgmElement& El = *Found.back();
    std::vector<int32_t> Words;
    for (std::size_t I = 0; I < C.Words.size(); ++I) Words.push_back(El.Word(I));
    EXPECT_EQ(Words, C.Words) << C.Name;
  }
  // The polyline through the page: the part on it runs leftwards from the
  // right edge as drawn, the parts entering from the left edge rightwards.
  TPrimitiveCGM E(Image.get());
  E.OnPage = Cases[1].Draw;
  const test::TCgmFile F = Save(E, "clip_pieces");
  const auto Lines = F.All(Primitive, Polyline);
  ASSERT_GE(Lines.size(), 3u);
  const test::TCgmElement& Entering = *Lines[Lines.size() - 2];
  EXPECT_EQ(Entering.Word(0), 0);
  EXPECT_EQ(Entering.Word(1), 2000);
  EXPECT_EQ(Entering.Word(2), L);
}

// A clipping rectangle on the source: only that part is drawn, scaled to
// the page, and the long lines that cross it stay inside the page.
TEST_F(CGMExport, ClippingRectangleKeepsEveryPointOnThePage) {
  AddLine(*Image, P(0, 0), P(1000, 1000), 0x0000FF);
  AddLine(*Image, P(0, 1000), P(1000, 0), 0xFF0000);
  Image->RecalcExtents();
  const double H = Image->GetExtentsTop() - Image->GetExtentsBottom();
  const double W = Image->GetExtentsRight() - Image->GetExtentsLeft();
  TqdCADtoCGM E(Image.get());
  const TFRect Box{{W / 2 - 20, -(H / 2 - 20), 0}, {W / 2 + 20, -(H / 2 + 20), 0}};
  E.GetImage()->SetClippingRect(&Box);
  const test::TCgmFile F = Save(E, "clip_source");
  EXPECT_NE(E.GetImage()->GetClippingRect(), nullptr);
  const auto Lines = F.All(Primitive, Polyline);
  ASSERT_EQ(Lines.size(), 2u);
  // Both diagonals run corner to corner of the page.
  for (const auto* Line : Lines) EXPECT_GT(std::abs(Line->Word(2) - Line->Word(0)), TqdCADtoCGM::PageLength * 9 / 10);
}

// The edge cases of the element encoding, each on a page of its own.
TEST_F(CGMExport, PartitionsColourTablesAndColourModes) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  std::vector<TPoint> Many(10000);
  for (int32_t I = 0; I < 10000; ++I) Many[std::size_t(I)] = TPoint{I % 16000, (I * 7) % 8000};
  const auto TwoColours = MakeBitmap(16, 8, 1, 2);
  const auto Indexed = MakeBitmap(16, 8, 8, 16);
  const auto Full = MakeBitmap(16, 8, 8, 256);
  const auto Large = MakeBitmap(301, 60, 24);
  const TRect Where{100, 100, 1700, 900};
  struct TCase {
    const char* Name;
    std::function<void(TPrimitiveCGM&)> Draw;
    std::function<void(const test::TCgmFile&)> Check;
  };
  const TCase Cases[] = {
      // Elements of one partition: 8176 points, then the other 1824 from
      // the last of those.
      {"ten_thousand", [&](TPrimitiveCGM& E) { E.DrawPolyline(Many.data(), 10000); },
       [](const test::TCgmFile& F) {
         const auto Lines = F.All(Primitive, Polyline);
         ASSERT_GE(Lines.size(), 2u);
         const auto* First = Lines[Lines.size() - 2];
         const auto* Second = Lines.back();
         EXPECT_EQ(First->Partitions, (std::vector<int32_t>{32704}));
         EXPECT_EQ(Second->Partitions, (std::vector<int32_t>{1825 * 4}));
         EXPECT_EQ(Second->Word(0), First->Word(2 * 8175));
         EXPECT_EQ(Second->Word(1), First->Word(2 * 8175 + 1));
       }},
      {"two_colours", [&](TPrimitiveCGM& E) { E.DrawImage(Where, TwoColours.get()); },
       [](const test::TCgmFile& F) {
         const auto Tables = F.All(Attribute, ColourTable);
         ASSERT_EQ(Tables.size(), 1u);
         EXPECT_EQ(Tables[0]->Params, std::string("\x01\xFF\x00\x00\x00\x00\xFF", 7));
         EXPECT_EQ(Tables[0]->Partitions, std::vector<int32_t>{7});
       }},
      {"lines_only", [&](TPrimitiveCGM& E) {
         E.DrawPolyline(Many.data(), 2);
         E.DrawPolyline(Many.data() + 2, 2);
       },
       [](const test::TCgmFile& F) { EXPECT_EQ(F.Count(PictureDescriptor, ColourMode), 1); }},
      {"large_cells", [&](TPrimitiveCGM& E) { E.DrawImage(Where, Large.get()); },
       [](const test::TCgmFile& F) {
         // 20 bytes of corners and sizes, then 60 rows of 301 x 3 bytes and
         // a pad byte each.
         const auto Cells = F.All(Primitive, CellArray);
         ASSERT_EQ(Cells.size(), 1u);
         EXPECT_EQ(Cells[0]->Partitions, (std::vector<int32_t>{32704, 20 + 904 * 60 - 32704}));
         ASSERT_EQ(F.Images.size(), 1u);
         EXPECT_EQ(F.Images[0].Rgb.back(), 0x0000FFu);
       }},
      {"turned", [&](TPrimitiveCGM& E) {
         // Turned a quarter: the width side runs upwards.
         E.DrawImageCorners(TPoint{1000, 1000}, TPoint{1000, 2600}, TPoint{200, 2600}, TPoint{200, 1000},
                            Indexed.get());
       },
       [](const test::TCgmFile& F) {
         ASSERT_EQ(F.Images.size(), 1u);
         const test::TCgmCells& C = F.Images[0];
         EXPECT_EQ(C.P, (TPoint{200, 1000}));
         EXPECT_EQ(C.R, (TPoint{200, 2600}));
         EXPECT_EQ(C.Q, (TPoint{1000, 2600}));
       }},
      {"full_table", [&](TPrimitiveCGM& E) { E.DrawImage(Where, Full.get()); },
       [](const test::TCgmFile& F) {
         EXPECT_EQ(F.Count(Attribute, ColourTable), 0);
         ASSERT_EQ(F.Images.size(), 1u);
         EXPECT_FALSE(F.Images[0].Indexed);
       }},
  };
  for (const TCase& C : Cases) {
    TPrimitiveCGM E(Image.get());
    E.OnPage = C.Draw;
    C.Check(Save(E, std::string("edge_") + C.Name));
  }
}

// ---------------------------------------------------------------- ring fills

using TRings = std::vector<std::vector<TPoint>>;

// Rings as the writer takes them: one point list and each ring's count.
struct TRingList {
  std::vector<TPoint> All;
  std::vector<int32_t> Counts;
  explicit TRingList(const TRings& Rings) {
    for (const auto& R : Rings) {
      All.insert(All.end(), R.begin(), R.end());
      Counts.push_back(int32_t(R.size()));
    }
  }
  // Filled in blue: one ring as a polygon, several as a polygon set.
  void FillBlue(TPrimitiveCGM& W) const {
    W.Fill(0x0000FF);
    if (Counts.size() == 1)
      W.DrawPolygon(All.data(), int32_t(All.size()));
    else
      W.DrawPolyPolygon(All.data(), Counts.data(), int32_t(Counts.size()));
  }
};

// The same pseudo-random numbers on every run.
struct TRandom {
  uint64_t State;
  int32_t Next(int32_t N) {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int32_t((State >> 33) % uint64_t(N));
  }
};

// N squares around C, the I-th Step * I units from C beyond the first
// (First units) on each side; Shuffled: in a random order.
TRings NestedSquares(int32_t N, int32_t First, int32_t Step, TPoint C, bool Shuffled) {
  TRings Out;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t R = First + Step * I;
    Out.push_back({{C.X - R, C.Y - R}, {C.X + R, C.Y - R}, {C.X + R, C.Y + R}, {C.X - R, C.Y + R}});
  }
  if (Shuffled) {
    TRandom Random{7};
    for (std::size_t I = Out.size(); I > 1; --I) std::swap(Out[I - 1], Out[std::size_t(Random.Next(int32_t(I)))]);
  }
  return Out;
}

// A plate (Box) with Columns x Rows slots, each a rectangle of Length x
// Width units (upright when Upright), in a grid filling the plate's inner
// part.
TRings SlottedPlate(TRect Box, int32_t Columns, int32_t Rows, int32_t Length, int32_t Width, bool Upright) {
  TRings Out{{{Box.Left, Box.Top}, {Box.Right, Box.Top}, {Box.Right, Box.Bottom}, {Box.Left, Box.Bottom}}};
  const int32_t W = Upright ? Width : Length, H = Upright ? Length : Width;
  const int32_t PitchX = (Box.Right - Box.Left - 200) / Columns, PitchY = (Box.Bottom - Box.Top - 200) / Rows;
  for (int32_t C = 0; C < Columns; ++C)
    for (int32_t R = 0; R < Rows; ++R) {
      const int32_t X = Box.Left + 100 + C * PitchX, Y = Box.Top + 100 + R * PitchY;
      Out.push_back({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}});
    }
  return Out;
}

// A plate with N slots at 45 degrees across it.
TRings DiagonalSlots(int32_t N) {
  TRings Out{{{500, 500}, {15500, 500}, {15500, 8500}, {500, 8500}}};
  for (int32_t I = 0; I < N; ++I) {
    const int32_t D = -7000 + I * 14000 / N;  // x - y along the slot
    // The part of the line x - y = D inside [1000, 15000] x [1000, 8000].
    const int32_t Y0 = std::max(1000, 1000 - D), Y1 = std::min(8000, 15000 - D);
    if (Y1 - Y0 < 10) continue;
    Out.push_back({{Y0 + D, Y0}, {Y0 + D + 4, Y0}, {Y1 + D + 4, Y1}, {Y1 + D, Y1}});
  }
  return Out;
}

// One ring: a comb of Teeth teeth, each Pitch units from the next along
// the spine, Length long with a long round tip of Tip points (4 pitches
// long), the spine at
// Origin and running along the unit vector (DX, DY), the teeth across it.
std::vector<TPoint> Comb(int32_t Teeth, double Pitch, double Length, int32_t Tip, TFPoint Origin, double DX,
                         double DY) {
  std::vector<TPoint> Out;
  auto Put = [&](double U, double V) {
    Out.push_back(TPoint{int32_t(std::lround(Origin.X + U * DX - V * DY)),
                         int32_t(std::lround(Origin.Y + U * DY + V * DX))});
  };
  const double Half = Pitch / 4;  // a tooth is half a pitch wide
  for (int32_t T = 0; T < Teeth; ++T) {
    const double U = T * Pitch + Pitch / 2;
    Put(U - Half, Pitch);
    for (int32_t I = 0; I < Tip; ++I) {
      const double A = M_PI - M_PI * I / (Tip - 1);
      Put(U + Half * std::cos(A), Length + 4 * Pitch * std::sin(A));
    }
    Put(U + Half, Pitch);
  }
  Put(Teeth * Pitch, 0);
  Put(0, 0);
  return Out;
}

// One ring of N points at random in Box: it crosses itself everywhere.
std::vector<TPoint> Scribble(int32_t N, TRect Box, uint64_t Seed) {
  TRandom Random{Seed};
  std::vector<TPoint> Out;
  for (int32_t I = 0; I < N; ++I)
    Out.push_back(TPoint{Box.Left + Random.Next(Box.Right - Box.Left), Box.Top + Random.Next(Box.Bottom - Box.Top)});
  return Out;
}

// A part of the page compared: Width x Height pixels of Unit VDC units
// from Origin.
struct TInkWindow {
  TPoint Origin;
  int32_t Width, Height;
  double Unit;
};

// Windows of strips 20 units high across a square of Half units around C
// (through its middle, half and nine tenths of the way to its top or
// bottom), of pixels of Unit.
std::vector<TInkWindow> StripWindows(TPoint C, int32_t Half, double Unit) {
  std::vector<TInkWindow> Out;
  for (const int32_t Tenths : {-9, 0, 5})
    Out.push_back(TInkWindow{{C.X - Half - 2, C.Y + Half * Tenths / 10 - 10}, int32_t((2 * Half + 4) / Unit),
                             int32_t(20 / Unit), Unit});
  return Out;
}

// N x N square windows of Size units spread over Box, of pixels of Unit.
std::vector<TInkWindow> SampleWindows(TRect Box, int32_t N, int32_t Size, double Unit) {
  std::vector<TInkWindow> Out;
  for (int32_t I = 0; I < N; ++I)
    for (int32_t J = 0; J < N; ++J)
      Out.push_back(TInkWindow{{Box.Left + (Box.Right - Box.Left - Size) * I / std::max(N - 1, 1),
                                Box.Top + (Box.Bottom - Box.Top - Size) * J / std::max(N - 1, 1)},
                               int32_t(Size / Unit), int32_t(Size / Unit), Unit});
  return Out;
}

// The even-odd fill of the drawn rings equals the fill of the file's
// elements, each filled even-odd on its own as readers fill them (one
// element cannot open a hole in another), apart from the drawn fill's
// one-pixel border and, where rings are cut, what lies within 0.6 units of
// a drawn edge (a cut point is rounded to a whole unit): nested squares
// (in order and shuffled, around their middle and around one corner),
// plates with 1500 slots across, in a grid and at 45 degrees, combs of
// 12,000 points drawn as one ring, a ring of 20,000 random points that
// crosses itself everywhere, unit squares piled on one unit and on three
// (alone and at the end of a chain of rings each about half as far from
// them as the one before), and a ring of 10,000 points over 3 units.
// Every element holds one partition, so LibreOffice reads it, and the
// vertices written stay a bounded multiple of the vertices drawn (the
// random ring's pieces cut its crossings apart: they need more).  Copies
// of one triangle (started at each corner, run either way) cancel in
// pairs: of 2001 one triangle goes out, of 2000 (beside a square) nothing
// but the square.  2001 triangles fanned out from one long edge, which no
// cut separates along it, go out in elements of several partitions from
// where the work ran out: the fill stays right.
TEST_F(CGMExport, RingSetsFillAsDrawn) {
  AddLine(*Image, P(0, 0), P(160, 90));
  Image->RecalcExtents();
  const TPoint Centre{8176, 4599};
  const TRect Plate{500, 500, 15500, 8500};
  auto Square = [](int32_t X, int32_t Y) {
    return std::vector<TPoint>{{X, Y}, {X + 1, Y}, {X + 1, Y + 1}, {X, Y + 1}};
  };
  auto Piled = [&](int32_t Spread) {
    TRings Out;
    for (int32_t I = 0; I < 1500; ++I) Out.push_back(Square(8000 + I % Spread, 4000 + I / Spread % Spread));
    return Out;
  };
  TRings Chain;
  for (int32_t K = 0; K <= 8; ++K) {
    Chain.push_back({{8003 + (8000 >> K), 4000}, {8004 + (8000 >> K), 4000}, {8003 + (8000 >> K), 4001}});
    Chain.push_back({{8000, 4003 + (4500 >> K)}, {8001, 4003 + (4500 >> K)}, {8000, 4004 + (4500 >> K)}});
  }
  for (auto& R : Piled(3)) Chain.push_back(R);
  // A closed run over the 4 x 4 points of a 3-unit box.
  std::vector<TPoint> Tangle;
  for (int32_t I = 0; I < 10000; ++I) Tangle.push_back(TPoint{200 + I % 4, 300 + I / 4 % 4});
  TRings Cornered;
  for (int32_t I = 0; I < 1500; ++I)
    Cornered.push_back({{600, 600}, {610 + 5 * I, 600}, {610 + 5 * I, 610 + 5 * I}, {600, 610 + 5 * I}});
  // Copies of one triangle, from each of its corners and either way round.
  auto Copies = [](int32_t N) {
    const std::vector<TPoint> T{{1000, 1000}, {15000, 1000}, {15000, 8000}};
    TRings Out;
    for (int32_t I = 0; I < N; ++I) {
      std::vector<TPoint> R(T);
      std::rotate(R.begin(), R.begin() + I % 3, R.end());
      if (I % 2 != 0) std::reverse(R.begin(), R.end());
      Out.push_back(R);
    }
    return Out;
  };
  TRings Evened = Copies(2000);
  Evened.push_back({{2000, 6000}, {4000, 6000}, {4000, 7500}, {2000, 7500}});
  // Triangles fanned out from one long edge, each a unit taller than the
  // one before: no two alike, and no cut parts them along that edge.
  TRings Fan;
  for (int32_t I = 0; I < 2001; ++I) Fan.push_back({{1000, 1000}, {15000, 1000}, {15000, 6000 + I}});
  const double Diagonal = std::sqrt(0.5);
  struct TCase {
    const char* Name;
    TRings Rings;
    std::vector<TInkWindow> Windows;  // empty: the rings' box in pixels of Unit
    double Unit;
    double Near;    // units from a drawn edge where the fills may differ
    double Growth;  // the vertices written, at most, per vertex drawn
  };
  const TCase Cases[] = {
      {"nested_1000", NestedSquares(1000, 200, 4, Centre, false), StripWindows(Centre, 4200, 1), 0, 0.6, 1},
      {"nested_1363", NestedSquares(1363, 100, 3, Centre, false), StripWindows(Centre, 4200, 1), 0, 0.6, 3},
      {"nested_2000", NestedSquares(2000, 200, 2, Centre, false), StripWindows(Centre, 4200, 0.5), 0, 0.6, 3},
      {"nested_2000_shuffled", NestedSquares(2000, 200, 2, Centre, true), StripWindows(Centre, 4200, 0.5), 0, 0.6,
       3},
      {"nested_corner", Cornered, {}, 10, 0.6, 3},
      {"slots_across", SlottedPlate(Plate, 1, 1500, 14000, 2, false),
       {{{7000, 400}, 40, 16400, 0.5}, {{950, 400}, 100, 8200, 1}}, 0, 0.6, 1.1},
      {"slots_grid", SlottedPlate(Plate, 50, 30, 200, 80, false), {}, 10, 0.6, 1.1},
      {"slots_diagonal", DiagonalSlots(1500), {}, 10, 0.6, 3},
      {"comb_across", {Comb(600, 14, 14000, 18, TFPoint{1000, 8800, 0}, 0, -1)},
       SampleWindows(TRect{1000, 400, 15000, 8800}, 3, 300, 1), 0, 0.6, 3},
      {"comb_diagonal", {Comb(600, 7, 6364, 18, TFPoint{3800, 4500, 0}, Diagonal, -Diagonal)},
       SampleWindows(TRect{3800, 1530, 11270, 9000}, 3, 300, 1), 0, 0.6, 3},
      {"scribble", {Scribble(20000, TRect{1000, 500, 15000, 8500}, 2)}, {}, 16, 0.6, 32},
      // Unit squares and a tangle on whole units: filled unit by unit.
      {"piled", Piled(1), {}, 0.5, 0, 1},
      {"piled_3", Piled(3), {}, 0.5, 0, 1},
      {"chain", Chain, {{{7990, 3990}, 40, 40, 0.5}}, 0, 0, 1},
      {"tangle", {Tangle}, {}, 0.5, 0, 1},
      // Copies of one ring cancel in pairs: one triangle is left of an
      // odd number, none of an even one.
      {"copies", Copies(2001), {}, 16, 0.6, 0.001},
      {"copies_even", Evened, {}, 16, 0.6, 0.001},
      {"fan", Fan, {}, 16, 0.6, 32},
  };
  for (const TCase& C : Cases) {
    const TRingList L(C.Rings);
    TPrimitiveCGM E(Image.get());
    E.OnPage = [&L](TPrimitiveCGM& W) { L.FillBlue(W); };
    const test::TCgmFile F = Save(E, std::string("fill_") + C.Name);
    std::vector<TInkWindow> Windows = C.Windows;
    if (Windows.empty()) {
      const TRect B = PointBounds(L.All.data(), L.All.size());
      Windows.push_back(TInkWindow{{B.Left - 2, B.Top - 2}, int32_t((B.Right - B.Left + 4) / C.Unit) + 1,
                                   int32_t((B.Bottom - B.Top + 4) / C.Unit) + 1, C.Unit});
    }
    for (const TInkWindow& W : Windows) {
      test::TInkGrid Drawn(W.Width, W.Height, W.Unit, W.Origin);
      Drawn.FillEvenOdd(C.Rings);
      const test::TInkGrid Written = test::FileInk(F, W.Width, W.Height, W.Unit, W.Origin);
      std::vector<TPoint> Where;
      const int64_t Differ = test::InkDifferences(Drawn, Written, C.Rings, C.Near, &Where);
      EXPECT_EQ(Differ, 0) << C.Name << ": " << Drawn.Count() << " pixels inked, " << Written.Count()
                           << " written; the first at " << (Differ > 0 ? Where[0].X : 0) << ","
                           << (Differ > 0 ? Where[0].Y : 0);
    }
    std::size_t Written = 0, Partitioned = 0;
    for (const test::TCgmElement& El : F.Elements)
      if (El.Is(Primitive, Polygon) || El.Is(Primitive, PolygonSet)) {
        Written += El.Params.size() / (El.Is(Primitive, Polygon) ? 4 : 6);
        Partitioned += El.Partitions.size() > 1;
      }
    EXPECT_LE(double(Written), C.Growth * double(L.All.size())) << C.Name;
    if (std::string(C.Name) == "fan") {
      EXPECT_GT(Partitioned, 0u);
    } else {
      EXPECT_EQ(Partitioned, 0u) << C.Name;
    }
  }
}

// Rings running off the page are cut to it keeping their shape: a
// crossing stays on the edge's line where the ring crosses it, whatever
// edges cut the ring after it.  The fill of the file over the whole page
// equals the even-odd fill of the rings drawn (every pixel centre of the
// grid lies on the page), apart from what lies within 0.6 units of a drawn
// edge (a crossing is rounded to a whole unit).  The page is 16352 x 9198.
TEST_F(CGMExport, RingsCutAtThePageKeepTheirShape) {
  AddLine(*Image, P(0, 0), P(160, 90));
  Image->RecalcExtents();
  const int32_t Far = 2000000000;
  struct TCase {
    const char* Name;
    TRings Rings;
    TRings Expected;  // when given: the rings written, each from any of its points
  };
  const TCase Cases[] = {
      {"one_edge", {{{10000, 2000}, {30000, 3000}, {25000, 7000}, {12000, 8000}}}, {}},
      // Past the left and the bottom edge: the cut triangle ends at
      // (4117, 9198) on the bottom edge, not at the corner (0, 9198).
      {"two_edges", {{{8000, 1000}, {-1000, 20000}, {8000, 20000}}},
       {{{8000, 9198}, {8000, 1000}, {4117, 9198}}}},
      {"two_edges_top_right", {{{9000, 8000}, {40000, -30000}, {6000, -1000}}}, {}},
      {"corner", {{{-5000, 2000}, {3000, -6000}, {6000, 6000}}}, {}},
      // Past the left edge's line above the page, in through the top edge
      // right of the corner: the corner stays bare.
      {"beside_the_corner", {{{-1000, -9000}, {2000, 3000}, {5000, -1000}}}, {{{1250, 0}, {2000, 3000}, {4250, 0}}}},
      // A slanted band from beyond the lower left corner to beyond the
      // upper right one: it crosses the lines of all four edges off the
      // page.
      {"across", {{{-4000, 12000}, {-1000, 12000}, {20000, -3000}, {17000, -3000}}}, {}},
      {"whole_page", {{{8176, -20000}, {40000, 4599}, {8176, 30000}, {-25000, 4599}}},
       {{{0, 0}, {16352, 0}, {16352, 9198}, {0, 9198}}}},
      // The page with a hole cut out past two edges.
      {"ring_set",
       {{{8176, -20000}, {40000, 4599}, {8176, 30000}, {-25000, 4599}}, {{8000, 1000}, {-1000, 20000}, {8000, 20000}}},
       {}},
      {"far", {{{8000, 1000}, {-Far, Far}, {Far, Far}}}, {}},
      {"far_corner", {{{-Far, 3000}, {Far, -Far}, {9000, 5000}}}, {}},
  };
  for (const TCase& C : Cases) {
    const TRingList L(C.Rings);
    TPrimitiveCGM E(Image.get());
    E.OnPage = [&L](TPrimitiveCGM& W) { L.FillBlue(W); };
    const test::TCgmFile F = Save(E, std::string("cut_") + C.Name);
    EXPECT_EQ(F.Extents, (std::vector<TRect>{{0, 0, 16352, 9198}})) << C.Name;
    const double Unit = 8;
    test::TInkGrid Drawn(16352 / 8, 9198 / 8, Unit);
    Drawn.FillEvenOdd(C.Rings);
    const test::TInkGrid Written = test::FileInk(F, Drawn.Width, Drawn.Height, Unit);
    std::vector<TPoint> Where;
    const int64_t Differ = test::InkDifferences(Drawn, Written, C.Rings, 0.6, &Where);
    EXPECT_GT(Drawn.Count(), 0) << C.Name;
    EXPECT_EQ(Differ, 0) << C.Name << ": " << Drawn.Count() << " pixels inked, " << Written.Count()
                         << " written; the first at " << (Differ > 0 ? Where[0].X : 0) << ","
                         << (Differ > 0 ? Where[0].Y : 0);
    if (C.Expected.empty()) continue;
    const TRings Got = test::FilledRings(F);
    EXPECT_EQ(Got.size(), C.Expected.size()) << C.Name;
    for (std::size_t I = 0; I < std::min(Got.size(), C.Expected.size()); ++I) {
      const std::vector<TPoint>& Want = C.Expected[I];
      std::vector<TPoint> Ring = Got[I];
      const auto Start = std::find(Ring.begin(), Ring.end(), Want[0]);
      if (Start != Ring.end()) std::rotate(Ring.begin(), Start, Ring.end());
      EXPECT_EQ(Ring, Want) << C.Name;
    }
  }
}

// The CGM writer with the fills the drawing sends it, before they are cut
// to the page: each call's rings, in page units.
class TFillRecordingCGM : public TqdCADtoCGM {
public:
  using TqdCADtoCGM::TqdCADtoCGM;
  std::vector<TRings> Fills;
  void DrawPolygon(const TPoint* Points, int32_t Count) override {
    if (Points != nullptr && Count >= 3) Fills.push_back({std::vector<TPoint>(Points, Points + Count)});
    TqdCADtoCGM::DrawPolygon(Points, Count);
  }
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override {
    if (Points != nullptr && Counts != nullptr) {
      TRings Rings;
      const TPoint* P = Points;
      for (int32_t I = 0; I < Count; ++I) {
        if (Counts[I] > 0) Rings.emplace_back(P, P + Counts[I]);
        P += std::max(Counts[I], 0);
      }
      Fills.push_back(std::move(Rings));
    }
    TqdCADtoCGM::DrawPolyPolygon(Points, Counts, Count);
  }
};

// A model-space SOLID seen through a paper viewport, running beyond the
// sheet past its top, left and bottom edges: inside the viewport's clip
// rectangle the file inks what the solid covers there (before, the
// crossing of its long edge with the left edge's line was pulled up to the
// page's corner, and the file inked several times the solid's part of
// the viewport).
TEST_F(CGMExport, ASolidBeyondTheSheetInksWhatItCoversInTheViewport) {
  // The sheet is 300 x 200 with a viewport of 120 x 80 at its middle
  // showing the model at 2 paper units to the model unit: the sheet spans
  // model X -75 to 75 and Y -50 to 50, the viewport X -30 to 30 and Y -20
  // to 20.  The solid's left edge runs steeply through the viewport near
  // its right side and leaves the sheet through its bottom edge; its line
  // meets the line of the left edge far below the sheet.
  TqdDXFConverter* Doc = Image->GetConverter();
  auto Solid = std::make_unique<TqdDXFSolid>();
  Solid->SetPoint(P(28, 60));
  Solid->SetPoint1(P(-100, -3000));
  Solid->SetPoint2(P(3000, -3000));
  Solid->SetPoint3(P(3000, -3000));
  Solid->SetColor(0x0000FF);
  test::Place(*Image, std::move(Solid));
  TqdDXFLayout* Sheet = test::AddPaperSheet(*Doc, P(150, 100), 300, 200, 100);
  TqdDXFViewport* View = test::AddPaperViewport(*Doc, *Sheet, P(150, 100), 120, 80, 40);
  View->SetColorCAD(TqdColorCAD{0, 3, {}});
  const TFPoint Corners[] = {P(0, 0), P(300, 0), P(300, 200), P(0, 200)};
  for (int I = 0; I < 4; ++I) AddLine(*Image, Corners[I], Corners[(I + 1) % 4], 0x1FFFFFFF, Sheet);
  Image->SetCurrentLayout(Sheet);
  Image->RecalcExtents();

  TFillRecordingCGM E(Image.get());
  const test::TCgmFile F = Save(E, "viewport_solid_cut");
  ASSERT_EQ(E.Fills.size(), 1u);
  const auto Rects = F.All(Control, ClipRectangle);
  ASSERT_EQ(Rects.size(), 1u);
  const TRect Clip{Rects[0]->Word(0), Rects[0]->Word(1), Rects[0]->Word(2), Rects[0]->Word(3)};
  ASSERT_GT(Clip.Right - Clip.Left, 1000);
  ASSERT_GT(Clip.Bottom - Clip.Top, 1000);
  // The solid runs off the page (so the page cut is at work).
  const TRect Reach = PointBounds(E.Fills[0][0].data(), E.Fills[0][0].size());
  ASSERT_LT(Reach.Left, F.Extents[0].Left);
  ASSERT_GT(Reach.Right, F.Extents[0].Right);
  const double Unit = 4;
  test::TInkGrid Drawn((Clip.Right - Clip.Left) / 4, (Clip.Bottom - Clip.Top) / 4, Unit, {Clip.Left, Clip.Top});
  Drawn.FillEvenOdd(E.Fills[0]);
  const test::TInkGrid Written = test::FileInk(F, Drawn.Width, Drawn.Height, Unit, Drawn.Origin);
  std::vector<TPoint> Where;
  const int64_t Differ = test::InkDifferences(Drawn, Written, E.Fills[0], 0.6, &Where);
  // The solid covers a strip along the viewport's right side.
  EXPECT_GT(Drawn.Count(), int64_t(Drawn.Ink.size()) / 50);
  EXPECT_LT(Drawn.Count(), int64_t(Drawn.Ink.size()) / 4);
  EXPECT_EQ(Differ, 0) << Drawn.Count() << " pixels inked, " << Written.Count() << " written; the first at "
                       << (Differ > 0 ? Where[0].X : 0) << "," << (Differ > 0 ? Where[0].Y : 0);
  EXPECT_NEAR(double(Written.Count()), double(Drawn.Count()), 0.01 * double(Drawn.Count()));
}

// Whether P lies inside the even-odd fill of the rings (P off their
// edges), in 64 bits whatever the coordinates.
bool InsideEvenOdd(const TRings& Rings, TFPoint P) {
  bool In = false;
  for (const auto& R : Rings)
    for (std::size_t I = 0; I < R.size(); ++I) {
      const TPoint& A = R[I];
      const TPoint& B = R[(I + 1) % R.size()];
      if ((A.Y > P.Y) == (B.Y > P.Y)) continue;
      const double X = A.X + (P.Y - A.Y) * (double(B.X) - A.X) / (double(B.Y) - A.Y);
      if (X > P.X) In = !In;
    }
  return In;
}

// The splitter called directly, as the writer calls it (with smaller
// limits): what its pieces fill (each piece even-odd on its own, their
// union) at points off every edge, and how many vertices its largest
// piece holds.
struct TSplit {
  std::vector<TRings> Pieces;
  std::size_t Largest = 0;
  bool Fills(TFPoint P) const {
    return std::any_of(Pieces.begin(), Pieces.end(), [&](const TRings& Piece) { return InsideEvenOdd(Piece, P); });
  }
  // Keeps a piece the splitter gives.
  void Take(const TPoint* P, const int32_t* C, std::size_t N) {
    TRings Piece;
    std::size_t Vertices = 0;
    for (std::size_t I = 0; I < N; ++I) {
      Piece.emplace_back(P, P + C[I]);
      P += C[I];
      Vertices += std::size_t(C[I]);
    }
    Largest = std::max(Largest, Vertices);
    Pieces.push_back(std::move(Piece));
  }
};
TSplit Split(const TRings& Rings, int32_t MaxVertices) {
  TRingList L(Rings);
  std::vector<TPoint>& All = L.All;
  std::vector<int32_t>& Counts = L.Counts;
  TSplit Out;
  TRingSetSplitter Splitter(MaxVertices, MaxVertices, 64 * (int64_t(All.size()) + MaxVertices));
  Splitter.Split(All.data(), Counts.data(), Counts.size(),
                 [&](const TPoint* P, const int32_t* C, std::size_t N) { Out.Take(P, C, N); });
  return Out;
}

// Sets whose box spans 2^31 units or more (beyond what the writer gives
// the splitter, which are page units) are cut as any other: a plate over
// the whole 32-bit range with 8 x 8 square holes, and 40 thin bars across
// it, in pieces of at most 16 vertices that fill what the rings fill.
TEST(CGMRingSets, SetsSpanningTheWhole32BitRangeAreCut) {
  constexpr int32_t Step = 1 << 25;
  constexpr int32_t Low = INT32_MIN + 1, High = INT32_MAX - 1;
  TRings Plate{{{Low, Low}, {High, Low}, {High, High}, {Low, High}}}, Bars;
  for (int32_t I = 0; I < 8; ++I)
    for (int32_t J = 0; J < 8; ++J) {
      const int32_t X = int32_t(Low + int64_t(16 * I + 2) * Step), Y = int32_t(Low + int64_t(16 * J + 2) * Step);
      Plate.push_back({{X, Y}, {X + 8 * Step, Y}, {X + 8 * Step, Y + 8 * Step}, {X, Y + 8 * Step}});
    }
  for (int32_t K = 0; K < 40; ++K) {
    const int32_t Y = int32_t(Low + int64_t(K) * 2 * Step);
    Bars.push_back({{Low, Y}, {High, Y}, {High, Y + Step}, {Low, Y + Step}});
  }
  for (const auto& [Name, Rings] : {std::pair{"plate", &Plate}, std::pair{"bars", &Bars}}) {
    SCOPED_TRACE(Name);
    const TSplit S = Split(*Rings, 16);
    EXPECT_GT(S.Pieces.size(), 1u);
    EXPECT_LE(S.Largest, 16u);
    // Points half a step off the rings' edges, across the whole range
    // along both axes and a diagonal.
    int32_t Filled = 0;
    for (int64_t K = -64; K < 64; ++K) {
      const double D = double(K) * Step + Step / 2.0;
      for (const TFPoint P : {TFPoint{D, 0.5 * Step, 0}, TFPoint{0.5 * Step, D, 0}, TFPoint{D, D, 0}}) {
        const bool Drawn = InsideEvenOdd(*Rings, P);
        Filled += Drawn;
        EXPECT_EQ(S.Fills(P), Drawn) << P.X << ", " << P.Y;
      }
    }
    EXPECT_GT(Filled, 40);
    EXPECT_LT(Filled, 3 * 128 - 40);
  }
}

// The splitter's bounds leave the parts they meet as they are, still
// pieces of the fill: a random ring of 2,000 points crossing itself
// everywhere (pieces of a few vertices would grow as the square of its
// points), cut into pieces of at most 100 vertices with its steps bounded
// (20 a point), with the points of its parts and pieces bounded (twice
// the ring's), and stopped by its sink at the first piece.  The steps
// counted reach the bound and stay within one cut of the ring beyond it;
// the pieces given fill what the ring fills at points off its edges; a
// part a bound left holds more than 100 vertices.
TEST(CGMRingSets, BoundsLeaveThePartsAsTheyAre) {
  constexpr int64_t N = 2000;
  TRings Ring(1);
  uint64_t State = 9;
  auto Next = [&State] {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int32_t((State >> 33) % 100000);
  };
  for (int64_t I = 0; I < N; ++I) Ring[0].push_back(TPoint{Next(), Next()});
  TRingList L(Ring);
  struct TCase {
    const char* Name;
    int64_t Steps, Points;
    bool Stop;
  };
  const TCase Cases[] = {
      {"steps", 20 * N, INT64_MAX, false},
      {"points", INT64_MAX, 2 * N, false},
      {"stopped", INT64_MAX, INT64_MAX, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRingSetSplitter Splitter(100, 100, INT64_MAX, C.Steps);
    Splitter.SetPointBudget(C.Points);
    TSplit Out;
    const bool Done =
        Splitter.Split(L.All.data(), L.Counts.data(), L.Counts.size(), [&](const TPoint* P, const int32_t* Cn, std::size_t R) {
          Out.Take(P, Cn, R);
          if (C.Stop) Splitter.Stop();
        });
    EXPECT_EQ(Done, !C.Stop);
    if (C.Stop) {
      EXPECT_EQ(Out.Pieces.size(), 1u);
      continue;
    }
    if (C.Steps < INT64_MAX) {
      EXPECT_GE(Splitter.GetSteps(), C.Steps);
      EXPECT_LE(Splitter.GetSteps(), C.Steps + 40 * N);
    }
    EXPECT_GT(Out.Largest, 100u);
    int32_t Filled = 0, Samples = 0;
    for (int32_t I = 0; I < 40; ++I)
      for (int32_t J = 0; J < 40; ++J) {
        const TFPoint P{I * 2500.0 + 1250.37, J * 2500.0 + 1250.61, 0};
        // (cut points are rounded to whole units: points near an edge are
        // left out)
        bool Near = false;
        for (int64_t K = 0; K < N && !Near; ++K) {
          const TPoint& A = Ring[0][std::size_t(K)];
          const TPoint& B = Ring[0][std::size_t((K + 1) % N)];
          const double Dx = double(B.X) - A.X, Dy = double(B.Y) - A.Y;
          const double T = std::clamp(((P.X - A.X) * Dx + (P.Y - A.Y) * Dy) / (Dx * Dx + Dy * Dy), 0.0, 1.0);
          Near = std::hypot(A.X + T * Dx - P.X, A.Y + T * Dy - P.Y) < 3;
        }
        if (Near) continue;
        const bool Drawn = InsideEvenOdd(Ring, P);
        Filled += Drawn;
        ++Samples;
        EXPECT_EQ(Out.Fills(P), Drawn) << P.X << ", " << P.Y;
      }
    EXPECT_GT(Filled, Samples / 10);
    EXPECT_LT(Filled, Samples * 9 / 10);
  }
}

// The rings the splitter leaves out as copies that cancel in pairs: the
// same closed path of points, started at any of them and run either way
// (also when a point comes back in the ring, so that more than one start
// looks least); never the same points in another order, a ring with a
// point more, or rings of fewer than three points.
TEST(CGMRingSets, CopiesOfOneRingCancelInPairs) {
  const std::vector<TPoint> A{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<TPoint> B{{5, 5}, {20, 5}, {5, 20}};
  auto Turned = [](std::vector<TPoint> R, int32_t By, bool Back) {
    std::rotate(R.begin(), R.begin() + By, R.end());
    if (Back) std::reverse(R.begin(), R.end());
    return R;
  };
  // A point visited twice: (0, 0) starts two runs.
  const std::vector<TPoint> Loop{{0, 0}, {4, 1}, {0, 0}, {1, 4}, {3, 3}};
  struct TCase {
    const char* Name;
    TRings Rings;
    std::vector<bool> Dropped;
  };
  const TCase Cases[] = {
      {"two", {A, A}, {true, true}},
      {"turned", {A, Turned(A, 1, false)}, {true, true}},
      {"reversed", {A, Turned(A, 0, true)}, {true, true}},
      {"turned and reversed", {A, Turned(A, 3, true)}, {true, true}},
      {"three", {A, Turned(A, 2, false), A}, {false, true, true}},
      {"interleaved", {A, B, A, Turned(B, 1, true), A}, {false, true, true, true, true}},
      {"point visited twice", {Loop, Turned(Loop, 2, false), Turned(Loop, 4, true)}, {false, true, true}},
      {"other order", {A, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}}, {false, false}},
      {"a point more", {A, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}}}, {false, false}},
      {"a point less", {A, {{0, 0}, {10, 0}, {10, 10}}}, {false, false}},
      {"too short", {{{0, 0}, {9, 9}}, {{0, 0}, {9, 9}}}, {false, false}},
  };
  for (const TCase& C : Cases) {
    TRingList L(C.Rings);
    EXPECT_EQ(TRingSetSplitter::PairedCopies(L.All.data(), L.Counts.data(), L.Counts.size()), C.Dropped) << C.Name;
  }
  // Split leaves them out: of 2001 copies one triangle is a piece, of 2000
  // beside another ring that ring alone.
  TRings Odd(2001, B);
  const TSplit S = Split(Odd, 16);
  ASSERT_EQ(S.Pieces.size(), 1u);
  EXPECT_EQ(S.Pieces[0], TRings{B});
  TRings Even(2000, B);
  Even.push_back(A);
  const TSplit T = Split(Even, 16);
  ASSERT_EQ(T.Pieces.size(), 1u);
  EXPECT_EQ(T.Pieces[0], TRings{A});
}

// The colour-mode elements of two indexed images: mode 0 before each
// table and 1 after each cell array, so the lines after them keep direct
// colour; a line before them writes none.
TEST_F(CGMExport, IndexedImagesSwitchTheColourModeAndBack) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  const auto Indexed = MakeBitmap(16, 8, 8, 16);
  TPrimitiveCGM E(Image.get());
  E.OnPage = [&](TPrimitiveCGM& W) {
    const TRect R{100, 100, 1700, 900};
    W.DrawImage(R, Indexed.get());
    W.DrawImage(R, Indexed.get());
    const TPoint Line[] = {{0, 0}, {500, 500}};
    W.DrawPolyline(Line, 2);
  };
  const test::TCgmFile F = Save(E, "modes");
  std::vector<int32_t> Modes;
  for (const auto& El : F.Elements)
    if (El.Is(PictureDescriptor, ColourMode)) Modes.push_back(El.Word(0));
  EXPECT_EQ(Modes, (std::vector<int32_t>{1, 0, 1, 0, 1}));
}

// Every pixel format: the cells decoded by our walker show green over red
// over blue, the right way up; 5- and 6-bit channels reach 255.
TEST_F(CGMExport, PixelFormatsAsCells) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  struct TCase {
    const char* Name;
    uint16_t Bits;
    int32_t Colors;
    const TDibMasks* Masks;
    bool Indexed;
  };
  const TCase Cases[] = {
      {"1bit", 1, 2, nullptr, true},        {"4bit", 4, 16, nullptr, true},
      {"8bit", 8, 200, nullptr, true},      {"8bit_256", 8, 256, nullptr, false},
      {"24bit", 24, 0, nullptr, false},     {"32bit", 32, 0, nullptr, false},
      {"16bit_555", 16, 0, &Masks555, false}, {"16bit_565", 16, 0, &Masks565, false},
  };
  for (const TCase& C : Cases) {
    const auto Bitmap = MakeBitmap(10, 6, C.Bits, C.Colors, C.Masks);
    TPrimitiveCGM E(Image.get());
    E.OnPage = [&](TPrimitiveCGM& W) { W.DrawImage(TRect{100, 100, 1100, 700}, Bitmap.get()); };
    const test::TCgmFile F = Save(E, std::string("pixels_") + C.Name);
    ASSERT_EQ(F.Images.size(), 1u) << C.Name;
    const test::TCgmCells& Cells = F.Images[0];
    EXPECT_EQ(Cells.Indexed, C.Indexed) << C.Name;
    ASSERT_EQ(Cells.Width, 10);
    ASSERT_EQ(Cells.Height, 6);
    const uint32_t TopLeft = C.Bits == 1 ? 0xFF0000u : 0x00FF00u;
    EXPECT_EQ(Cells.Rgb[0], TopLeft) << C.Name;
    EXPECT_EQ(Cells.Rgb[9], 0xFF0000u) << C.Name;
    EXPECT_EQ(Cells.Rgb[5 * 10], 0x0000FFu) << C.Name;
    // P the top-left corner (high Y: the page grows upwards), R the top
    // right, Q the bottom right.
    EXPECT_EQ(Cells.P.X, 100);
    EXPECT_EQ(Cells.P.Y, 700);
    EXPECT_EQ(Cells.R.X, 1100);
    EXPECT_EQ(Cells.R.Y, 700);
    EXPECT_EQ(Cells.Q.X, 1100);
    EXPECT_EQ(Cells.Q.Y, 100);
  }
  // Too small, and too wide for 16-bit counts: nothing.
  const auto Small = MakeBitmap(5, 40, 24);
  TPrimitiveCGM E(Image.get());
  E.OnPage = [&](TPrimitiveCGM& W) { W.DrawImage(TRect{0, 0, 100, 100}, Small.get()); };
  EXPECT_TRUE(Save(E, "pixels_small").Images.empty());
}

// Indexed cells take the fewest bits (1, 2, 4 or 8) that hold the last
// index of the table, which starts at 1 (index 0 is the background's) and
// ends at the highest index the picture uses; the cells decode to the
// picture's colours.
TEST_F(CGMExport, IndexedCellsTakeTheBitsTheirIndicesNeed) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  struct TCase {
    uint16_t Bits;
    int32_t Used;  // indices 0 .. Used - 1 appear, in turn along each row
    int32_t Precision;
  };
  const TCase Cases[] = {{1, 1, 1}, {1, 2, 2}, {4, 3, 2}, {4, 15, 4}, {4, 16, 8}, {8, 15, 4}, {8, 200, 8}};
  constexpr int32_t W = 20, H = 6;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Bits) + " bits, " + std::to_string(C.Used) + " colours");
    TDib Dib(W, H, C.Bits);
    std::vector<uint32_t> Table(std::size_t(1) << C.Bits);
    for (std::size_t I = 0; I < Table.size(); ++I) Table[I] = uint32_t(0x010203 * I) & 0xFFFFFF;
    Dib.SetColors(Table.data(), Table.size());
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) Dib.SetRawPixel(X, Y, uint32_t((X + Y) % C.Used));
    TBitmap Bitmap;
    Bitmap.SetDib(std::move(Dib));
    TPrimitiveCGM E(Image.get());
    E.OnPage = [&](TPrimitiveCGM& Wr) { Wr.DrawImage(TRect{100, 100, 2100, 700}, &Bitmap); };
    const test::TCgmFile F = Save(E, "precision_" + std::to_string(C.Bits) + "_" + std::to_string(C.Used));
    ASSERT_EQ(F.Images.size(), 1u);
    const test::TCgmCells& Cells = F.Images[0];
    EXPECT_TRUE(Cells.Indexed);
    EXPECT_EQ(Cells.Precision, C.Precision);
    // Rows of packed cells, each on a word: 20 bytes of corners and sizes
    // before them.
    const int64_t Row = (int64_t(W) * C.Precision + 7) / 8;
    const auto Arrays = F.All(Primitive, CellArray);
    ASSERT_EQ(Arrays.size(), 1u);
    EXPECT_EQ(int64_t(Arrays[0]->Params.size()), 20 + (Row + (Row & 1)) * H);
    ASSERT_EQ(Cells.Rgb.size(), std::size_t(W * H));
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        ASSERT_EQ(Cells.Rgb[std::size_t(Y * W + X)], Table[std::size_t((X + Y) % C.Used)]) << X << ", " << Y;
  }
}

// Every chosen layout is a picture of its own with every primitive, its
// own extent and the colour mode set again.
TEST_F(CGMExport, EveryPageIsAPicture) {
  AddLine(*Image, P(0, 0), P(100, 50), 0x0000FF);
  TqdDXFLayout* A = test::AddLayout(*Image, "Sheet A");
  TqdDXFLayout* B = test::AddLayout(*Image, "Sheet B");
  AddLine(*Image, P(0, 0), P(50, 50), 0x00FF00, A);
  AddLine(*Image, P(0, 0), P(20, 50), 0xFF0000, B);
  Image->RecalcExtents();
  TqdCADtoCGM E(Image.get());
  E.SetLayoutMode(3);
  const test::TCgmFile F = Save(E, "pages");
  EXPECT_EQ(F.Count(Delimiter, BeginPicture), 3);
  EXPECT_EQ(F.Count(Delimiter, EndPicture), 3);
  EXPECT_EQ(F.Count(PictureDescriptor, ColourMode), 3);
  ASSERT_EQ(F.Extents.size(), 3u);
  // The square sheet and the tall one: each page's longer side is 16352.
  EXPECT_EQ(F.Extents[1].Right, F.Extents[1].Bottom);
  EXPECT_EQ(F.Extents[2].Bottom, TqdCADtoCGM::PageLength);
  EXPECT_LT(F.Extents[2].Right, TqdCADtoCGM::PageLength / 2);
  std::vector<int32_t> LinesPerPicture(3, 0);
  for (const auto* L : F.All(Primitive, Polyline)) ++LinesPerPicture[std::size_t(L->Picture)];
  EXPECT_EQ(LinesPerPicture, (std::vector<int32_t>{1, 1, 1}));
}

// A primitive that raises: the target file stays, the stream still ends
// with END METAFILE, and the next save works.
TEST_F(CGMExport, APrimitiveThatRaisesKeepsTheTarget) {
  AddLine(*Image, P(0, 0), P(100, 50));
  Image->RecalcExtents();
  TPrimitiveCGM E(Image.get());
  E.RaiseInPolyline = true;
  const std::string Target = Folder("files") + "/raised.cgm";
  test::WriteFile(Target, "kept");
  EXPECT_THROW(E.SaveToFile(Target), Exception);
  EXPECT_EQ(test::ReadFile(Target), "kept");
  TMemoryStream Stream;
  EXPECT_THROW(E.SaveToStream(Stream), Exception);
  const auto& Data = Stream.Bytes();
  ASSERT_GE(Data.size(), 2u);
  EXPECT_EQ(Data[Data.size() - 2], 0x00);
  EXPECT_EQ(Data[Data.size() - 1], 0x40);
  EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
  E.RaiseInPolyline = false;
  E.SaveToFile(Target);
  EXPECT_EQ(test::WalkCGM(test::ReadFile(Target)).Problems, "");
}

// The box of the pixels that pass Is (Right < Left when none does).
test::TPixelBox ColourBox(const TDib& Dib, const std::function<bool(uint32_t)>& Is) {
  test::TPixelBox B{Dib.GetWidth(), Dib.GetHeight(), -1, -1};
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y)
    for (int32_t X = 0; X < Dib.GetWidth(); ++X) {
      if (!Is(Dib.GetPixel(X, Y))) continue;
      B.Left = std::min(B.Left, X);
      B.Top = std::min(B.Top, Y);
      B.Right = std::max(B.Right, X);
      B.Bottom = std::max(B.Bottom, Y);
    }
  return B;
}

// A thin line's anti-aliased pixels: clearly more green than anything else.
bool IsGreenish(uint32_t ARGB) {
  const int R = int((ARGB >> 16) & 0xFF), G = int((ARGB >> 8) & 0xFF), B = int(ARGB & 0xFF);
  return G > R + 40 && G > B + 40;
}
bool IsGreyish(uint32_t ARGB) {
  const int R = int((ARGB >> 16) & 0xFF), G = int((ARGB >> 8) & 0xFF), B = int(ARGB & 0xFF);
  return std::abs(R - G) < 20 && std::abs(G - B) < 20 && R < 0xD0;
}

// ---------------------------------------------------------------- clipping

// The clip elements of the file in order: "rect L,T,R,B", "on", "off".
std::vector<std::string> ClipElements(const test::TCgmFile& F) {
  std::vector<std::string> Out;
  for (const test::TCgmElement& E : F.Elements) {
    if (E.Is(Control, ClipRectangle))
      Out.push_back("rect " + std::to_string(E.Word(0)) + "," + std::to_string(E.Word(1)) + "," +
                    std::to_string(E.Word(2)) + "," + std::to_string(E.Word(3)));
    if (E.Is(Control, ClipIndicator)) Out.push_back(E.Word(0) == 1 ? "on" : E.Word(0) == 0 ? "off" : "bad");
  }
  return Out;
}

// A region becomes CLIP RECTANGLE (its bounding rectangle, inside the
// page) with CLIP INDICATOR on; a restore brings back the state of its
// save, the indicator off where there was no region; nothing is written
// again that the picture already says.  Every picture starts anew.
TEST_F(CGMExport, ClipElementsFollowTheDrawingsStates) {
  AddLine(*Image, P(0, 0), P(100, 50));
  Image->RecalcExtents();
  const TRect R[] = {{10, 20, 30, 40}, {0, 30, 20, 50}};
  const TRect Beyond[] = {{-50, -60, 99999, 20}};
  struct TCase {
    const char* Name;
    std::function<void(TPrimitiveCGM&)> Draw;
    std::vector<std::string> Expected;
  };
  // The page is 16352 x 8176 units (the drawing with its border).
  const TCase Cases[] = {
      {"restore_without_save", [&](TPrimitiveCGM& E) { E.RestoreState(); }, {}},
      {"save_restore_without_clip", [&](TPrimitiveCGM& E) { E.SaveState(); E.RestoreState(); }, {}},
      {"viewport", [&](TPrimitiveCGM& E) { E.SaveState(); E.ClipRects(R, 1); E.RestoreState(); },
       {"rect 10,20,30,40", "on", "off"}},
      {"nested", [&](TPrimitiveCGM& E) {
         E.ClipRects(R, 2);
         E.SaveState();
         E.ClipRects(R, 1);
         E.RestoreState();
       },
       {"rect 0,20,30,50", "on", "rect 10,20,30,40", "rect 0,20,30,50"}},
      {"same_twice", [&](TPrimitiveCGM& E) {
         for (int I = 0; I < 2; ++I) {
           E.SaveState();
           E.ClipRects(R, 1);
           E.ClipRects(R, 1);
           E.RestoreState();
         }
       },
       {"rect 10,20,30,40", "on", "off", "on", "off"}},
      {"beyond_the_page", [&](TPrimitiveCGM& E) { E.ClipRects(Beyond, 1); }, {"rect 0,0,16352,20", "on"}},
      {"empty", [&](TPrimitiveCGM& E) { E.ClipRects(nullptr, 0); }, {"rect 0,0,0,0", "on"}},
  };
  for (const TCase& C : Cases) {
    TPrimitiveCGM E(Image.get());
    E.OnPage = C.Draw;
    const test::TCgmFile F = Save(E, std::string("clip_") + C.Name);
    ASSERT_EQ(F.Extents.size(), 1u);
    EXPECT_EQ(F.Extents[0].Right, 16352) << C.Name;
    EXPECT_EQ(ClipElements(F), C.Expected) << C.Name;
  }
  // Two pictures, each left clipped at its end: the second writes its
  // rectangle and indicator again.
  test::AddLayout(*Image, "Sheet");
  TPrimitiveCGM E(Image.get());
  E.SetLayoutMode(3);
  E.OnPage = [&](TPrimitiveCGM& W) { W.ClipRects(R, 1); };
  const test::TCgmFile F = Save(E, "clip_pages");
  std::vector<int32_t> PerPicture(2, 0);
  for (const auto* C : F.All(Control, ClipIndicator)) ++PerPicture[std::size_t(C->Picture)];
  for (const auto* C : F.All(Control, ClipRectangle)) ++PerPicture[std::size_t(C->Picture)];
  EXPECT_EQ(PerPicture, (std::vector<int32_t>{2, 2}));
}

// The tests that LibreOffice checks, in suites of their own that CTest runs
// beside the others: a LibreOffice start takes most of such a test's time,
// and the long point lists take LibreOffice the longest.
class CGMInLibreOffice : public CGMExport {};
class CGMLongListsInLibreOffice : public CGMExport {};

// A paper layout whose viewport looks at a model larger than its frame:
// the clip rectangle is the frame's box, set before the model's primitives
// and taken back after them.  LibreOffice opens the file and draws the
// inside of the frame as without clipping; it honours no CLIP RECTANGLE
// (7.4 draws a file with one exactly as one without), so its renders are
// not asked to hide what lies outside.  The PNGs stay in the output folder.
TEST_F(CGMInLibreOffice, ViewportClipRectangleIsTheFrame) {
  test::BuildViewportSheet(*Image);
  std::string Clipped, Unclipped;
  test::TCgmFile F;
  {
    TqdCADtoCGM E(Image.get());
    F = Save(E, "viewport_clipped", &Clipped);
  }
  {
    test::TUnclippedWriter<TqdCADtoCGM> E(Image.get());
    EXPECT_TRUE(ClipElements(Save(E, "viewport_unclipped", &Unclipped)).empty());
  }
  // The frame: the green polyline of five points.
  TRect Frame{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  std::string Colour;
  std::vector<std::string> Order;  // "frame", "clip", "on", "model", "off" as met
  for (const test::TCgmElement& E : F.Elements) {
    if (E.Is(Attribute, LineColour) || E.Is(Attribute, FillColour)) Colour = E.Params.substr(0, 3);
    const bool Model = Colour == std::string("\xFF\0\0", 3) || Colour == std::string("\0\0\xFF", 3);
    if (E.Is(Primitive, Polyline) && Colour == std::string("\0\xFF\0", 3) && E.Params.size() == 20) {
      for (int32_t I = 0; I < 5; ++I) {
        Frame.Left = std::min(Frame.Left, E.Word(2 * I));
        Frame.Right = std::max(Frame.Right, E.Word(2 * I));
        Frame.Top = std::min(Frame.Top, E.Word(2 * I + 1));
        Frame.Bottom = std::max(Frame.Bottom, E.Word(2 * I + 1));
      }
      Order.push_back("frame");
    } else if (E.Is(Control, ClipRectangle)) {
      Order.push_back("clip");
    } else if (E.Is(Control, ClipIndicator)) {
      Order.push_back(E.Word(0) ? "on" : "off");
    } else if (Model && E.Class == Primitive && (Order.empty() || Order.back() != "model")) {
      Order.push_back("model");
    }
  }
  EXPECT_EQ(Order, (std::vector<std::string>{"frame", "clip", "on", "model", "off"}));
  const auto Rects = F.All(Control, ClipRectangle);
  ASSERT_EQ(Rects.size(), 1u);
  ASSERT_LT(Frame.Left, Frame.Right);
  // The region is the frame's inside by the pixel rule: its edges lie on
  // the frame's or one unit within.
  const TRect Clip{Rects[0]->Word(0), Rects[0]->Word(1), Rects[0]->Word(2), Rects[0]->Word(3)};
  EXPECT_NEAR(Clip.Left, Frame.Left, 1);
  EXPECT_NEAR(Clip.Top, Frame.Top, 1);
  EXPECT_NEAR(Clip.Right, Frame.Right, 1);
  EXPECT_NEAR(Clip.Bottom, Frame.Bottom, 1);
  // The model runs out of the frame: without the clip it would show.
  bool Outside = false;
  for (const auto* L : F.All(Primitive, Polyline))
    for (std::size_t I = 0; I < L->Params.size() / 4; ++I)
      Outside = Outside || L->Word(2 * I) < Frame.Left - 10 || L->Word(2 * I) > Frame.Right + 10;
  EXPECT_TRUE(Outside);

  if (!test::HasLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  const std::string Png = Folder("viewport_libreoffice");
  test::WriteFile(Png + "/clipped.cgm", Clipped);
  test::WriteFile(Png + "/unclipped.cgm", Unclipped);
  const std::string Run = test::ConvertWithLibreOffice(Png, false);
  const TDib A = test::ReadPngFile(Png + "/clipped.png"), B = test::ReadPngFile(Png + "/unclipped.png");
  ASSERT_GT(A.GetWidth(), 0) << Run;
  const test::TPixelBox Box = test::PixelsBox(A, IsGreenish);
  ASSERT_GT(Box.Right - Box.Left, 50) << Run;
  const test::TPictureDiff Inside =
      test::CompareInside(A, B, Box, 3, [](uint32_t P) { return !test::IsWhite(P); });
  EXPECT_GT(Inside.Marked, 1000);
  EXPECT_EQ(Inside.Differ, 0);
}

// LibreOffice opens every file.  Its renders show the lines (also the
// one clipped at the page's right edge, which would run leftwards if its
// end wrapped around 16 bits), an indexed image the right way up on a
// white page, and a ring whose hole stays open; its PDF of a three-layout
// drawing has three pages.  (It places a picture on a 16:9 slide with
// about 1/100 mm a unit, so these pages are wide ones.)  The PNGs stay in
// the output folder for people to look at.
TEST_F(CGMInLibreOffice, LibreOfficeOpensAndDrawsEveryFile) {
  if (!test::HasLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  AddLine(*Image, P(0, 0), P(100, 0), 0x0000FF);
  AddLine(*Image, P(0, 30), P(100, 30), 0xFF0000);
  Image->RecalcExtents();
  auto Grey = test::NewImage();
  AddLine(*Grey, P(0, 0), P(100, 0), 0x808080);
  AddLine(*Grey, P(0, 30), P(100, 30), 0x808080);
  Grey->RecalcExtents();
  const std::string Png = Folder("libreoffice_png");
  const std::string Pdf = Folder("libreoffice_pdf");
  auto Keep = [&](TqdLarkspan& E, const std::string& Dir, const std::string& Name) {
    const std::string Bytes = SaveCGM(E);
    EXPECT_EQ(test::WalkCGM(Bytes).Problems, "") << Name;
    test::WriteFile(Dir + "/" + Name + ".cgm", Bytes);
  };
  {
    TqdCADtoCGM E(Image.get());
    Keep(E, Png, "lines");
  }
  const auto Indexed = MakeBitmap(40, 20, 4, 16);
  {
    TPrimitiveCGM E(Grey.get());
    E.OnPage = [&](TPrimitiveCGM& W) { W.DrawImage(TRect{4000, 1000, 12000, 4000}, Indexed.get()); };
    Keep(E, Png, "image");
  }
  {
    TPrimitiveCGM E(Grey.get());
    E.OnPage = [&](TPrimitiveCGM& W) {
      const TPoint Rings[] = {{2000, 500}, {14000, 500}, {14000, 4500}, {2000, 4500},
                              {6000, 1500}, {10000, 1500}, {10000, 3500}, {6000, 3500}};
      const int32_t Counts[] = {4, 4};
      W.Fill(0x0000FF);
      W.DrawPolyPolygon(Rings, Counts, 2);
    };
    Keep(E, Png, "hole");
  }
  {
    TPrimitiveCGM E(Grey.get());
    E.OnPage = [&](TPrimitiveCGM& W) {
      const TPoint Far[] = {{8000, 2500}, {40000, 2500}};
      W.Stroke(0x00FF00);
      W.DrawPolyline(Far, 2);
    };
    Keep(E, Png, "beyond");
  }
  test::AddLayout(*Image, "Sheet A");
  AddLine(*Image, P(0, 0), P(50, 20), 0x00FF00, test::AddLayout(*Image, "Sheet B"));
  {
    TqdCADtoCGM E(Image.get());
    E.SetLayoutMode(3);
    Keep(E, Pdf, "pages");
  }
  const std::string PngRun = test::ConvertWithLibreOffice(Png, false);
  const std::string PdfRun = test::ConvertWithLibreOffice(Pdf, true);
  EXPECT_EQ(PngRun.find("could not be loaded"), std::string::npos) << PngRun;
  EXPECT_EQ(PdfRun.find("could not be loaded"), std::string::npos) << PdfRun;
  EXPECT_EQ(test::PDFInfo(Pdf + "/pages.pdf")["Pages"], "3") << PdfRun;

  const TDib Lines = test::ReadPngFile(Png + "/lines.png");
  ASSERT_GT(Lines.GetWidth(), 0) << PngRun;
  const test::TPixelBox Red = ColourBox(Lines, test::IsRed), Blue = ColourBox(Lines, test::IsBlue);
  EXPECT_GT(Red.Right - Red.Left, Lines.GetWidth() / 2);
  EXPECT_GT(Blue.Right - Blue.Left, Lines.GetWidth() / 2);
  EXPECT_LT(Blue.Bottom, Red.Top);  // the upper line above the lower one

  // The image: green left of red, both above blue; the page white.
  const TDib Picture = test::ReadPngFile(Png + "/image.png");
  ASSERT_GT(Picture.GetWidth(), 0) << PngRun;
  const test::TPixelBox G = ColourBox(Picture, test::IsGreen), R = ColourBox(Picture, test::IsRed),
                        B = ColourBox(Picture, test::IsBlue);
  ASSERT_GT(G.Right, G.Left);
  ASSERT_GT(R.Right, R.Left);
  ASSERT_GT(B.Right, B.Left);
  EXPECT_LT(G.Right, R.Left + 3);
  EXPECT_LT(G.Bottom, B.Top + 3);
  EXPECT_LT(R.Bottom, B.Top + 3);
  // The lower half of 8000 x 3000 units.
  EXPECT_NEAR(B.Right - B.Left, (B.Bottom - B.Top) * 16 / 3, (B.Right - B.Left) / 10);
  EXPECT_TRUE(test::IsWhite(Picture.GetPixel(1, 1)));
  EXPECT_TRUE(test::IsWhite(Picture.GetPixel((B.Left + B.Right) / 2, B.Bottom + 6)));

  // The ring: red around a white hole.
  const TDib Hole = test::ReadPngFile(Png + "/hole.png");
  ASSERT_GT(Hole.GetWidth(), 0) << PngRun;
  const test::TPixelBox Ring = ColourBox(Hole, test::IsRed);
  ASSERT_GT(Ring.Right, Ring.Left);
  const int32_t CX = (Ring.Left + Ring.Right) / 2, CY = (Ring.Top + Ring.Bottom) / 2;
  EXPECT_TRUE(test::IsWhite(Hole.GetPixel(CX, CY)));
  EXPECT_TRUE(test::IsRed(Hole.GetPixel(Ring.Left + (Ring.Right - Ring.Left) / 12, CY)));

  // The clipped line runs from the middle to the page's right edge (past
  // the ends of the grey lines).
  const TDib Beyond = test::ReadPngFile(Png + "/beyond.png");
  ASSERT_GT(Beyond.GetWidth(), 0) << PngRun;
  const test::TPixelBox Green = ColourBox(Beyond, IsGreenish), Page = ColourBox(Beyond, IsGreyish);
  ASSERT_GT(Green.Right, Green.Left);
  ASSERT_GT(Page.Right, Page.Left);
  EXPECT_NEAR(Green.Left, (Page.Left + Page.Right) / 2, (Page.Right - Page.Left) / 20);
  EXPECT_GE(Green.Right, Page.Right);
}

// The ink of Dib in Box shrunk by Margin pixels: how far each pixel is
// from white towards a red fill (green gone), on average.
double RedInk(const TDib& Dib, const test::TPixelBox& Box, int32_t Margin) {
  double Sum = 0;
  int64_t N = 0;
  for (int32_t Y = Box.Top + Margin; Y <= Box.Bottom - Margin; ++Y)
    for (int32_t X = Box.Left + Margin; X <= Box.Right - Margin; ++X, ++N)
      Sum += 1 - double((Dib.GetPixel(X, Y) >> 8) & 0xFF) / 255;
  return N > 0 ? Sum / double(N) : -1;
}
bool IsReddish(uint32_t ARGB) {
  const int R = int((ARGB >> 16) & 0xFF), G = int((ARGB >> 8) & 0xFF), B = int(ARGB & 0xFF);
  return R > G + 40 && R > B + 40;
}

// LibreOffice opens files with long point lists, which go out in
// elements of one partition: a zigzag polyline of 83,658 points (a meshed
// solid's edges came as one such list), a ring of two 30,000-point
// circles whose hole stays open, and a disc of 40,000 points.  LibreOffice
// (7.4) reads the first length word of a long-form element whole, its
// continuation bit too, so one element of several partitions made it
// refuse the file or draw what follows as points.  Ring sets too long for
// one element go out as pieces of their fill, which it draws as drawn: the
// share of ink in the box of 1,363 nested squares 3 units apart (bands
// below a pixel: a flat half tone), of a ring of 20,000 random points and
// of 2001 copies of one triangle (one triangle: copies cancel in pairs)
// is the drawn fill's share.
TEST_F(CGMLongListsInLibreOffice, LibreOfficeOpensLongPointLists) {
  if (!test::HasLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  AddLine(*Image, P(0, 0), P(160, 0), 0x808080);
  AddLine(*Image, P(0, 90), P(160, 90), 0x808080);
  Image->RecalcExtents();
  auto Circle = [](int32_t N, double R, std::vector<TPoint>& Out) {
    for (int32_t I = 0; I < N; ++I)
      Out.push_back(TPoint{int32_t(std::lround(8000 + R * std::cos(2 * M_PI * I / N))),
                           int32_t(std::lround(4500 + R * std::sin(2 * M_PI * I / N)))});
  };
  const std::string Png = Folder("libreoffice_long");
  const TRings Nested = NestedSquares(1363, 100, 3, TPoint{8176, 4599}, false);
  std::vector<TPoint> NestedAll;
  for (const auto& R : Nested) NestedAll.insert(NestedAll.end(), R.begin(), R.end());
  const std::vector<int32_t> NestedCounts(Nested.size(), 4);
  const TRings Scribbled{Scribble(20000, TRect{1000, 500, 15000, 8500}, 2)};
  const TRings Copies(2001, std::vector<TPoint>{{1000, 1000}, {15000, 1000}, {15000, 8000}});
  std::vector<TPoint> CopiesAll;
  for (const auto& R : Copies) CopiesAll.insert(CopiesAll.end(), R.begin(), R.end());
  const std::vector<int32_t> CopiesCounts(Copies.size(), 3);
  struct TCase {
    const char* Name;
    std::function<void(TPrimitiveCGM&)> Draw;
  };
  const TCase Cases[] = {
      {"zigzag", [](TPrimitiveCGM& W) {
         std::vector<TPoint> Zig;
         for (int32_t I = 0; I < 83658; ++I) Zig.push_back(TPoint{1000 + (I % 14000), 2000 + (I % 2) * 5000});
         W.Stroke(0x00FF00);
         W.DrawPolyline(Zig.data(), int32_t(Zig.size()));
       }},
      {"ring", [&](TPrimitiveCGM& W) {
         std::vector<TPoint> Rings;
         Circle(30000, 4000, Rings);
         Circle(30000, 2000, Rings);
         const int32_t Counts[] = {30000, 30000};
         W.Fill(0x0000FF);
         W.DrawPolyPolygon(Rings.data(), Counts, 2);
       }},
      {"nested", [&](TPrimitiveCGM& W) {
         W.Fill(0x0000FF);
         W.DrawPolyPolygon(NestedAll.data(), NestedCounts.data(), int32_t(NestedCounts.size()));
       }},
      {"scribble", [&](TPrimitiveCGM& W) {
         W.Fill(0x0000FF);
         W.DrawPolygon(Scribbled[0].data(), int32_t(Scribbled[0].size()));
       }},
      {"copies", [&](TPrimitiveCGM& W) {
         W.Fill(0x0000FF);
         W.DrawPolyPolygon(CopiesAll.data(), CopiesCounts.data(), int32_t(CopiesCounts.size()));
       }},
      {"pile", [](TPrimitiveCGM& W) {
         // 1500 unit squares over 3 units: their fill unit by unit.
         std::vector<TPoint> Pile;
         for (int32_t I = 0; I < 1500; ++I) {
           const int32_t X = 8000 + I % 3, Y = 4500 + I / 3 % 3;
           Pile.insert(Pile.end(), {{X, Y}, {X + 1, Y}, {X + 1, Y + 1}, {X, Y + 1}});
         }
         const std::vector<int32_t> Counts(1500, 4);
         W.Fill(0xFF0000);
         W.DrawPolyPolygon(Pile.data(), Counts.data(), 1500);
       }},
      {"disc", [&](TPrimitiveCGM& W) {
         std::vector<TPoint> Disc;
         Circle(40000, 4000, Disc);
         W.Fill(0xFF0000);
         W.DrawPolygon(Disc.data(), int32_t(Disc.size()));
       }},
  };
  for (const TCase& C : Cases) {
    TPrimitiveCGM E(Image.get());
    E.OnPage = C.Draw;
    const std::string Bytes = SaveCGM(E);
    const test::TCgmFile F = test::WalkCGM(Bytes);
    EXPECT_EQ(F.Problems, "") << C.Name;
    for (const test::TCgmElement& El : F.Elements) {
      if (El.Is(Primitive, Polyline) || El.Is(Primitive, Polygon) || El.Is(Primitive, PolygonSet)) {
        EXPECT_LE(El.Partitions.size(), 1u) << C.Name;
      }
    }
    test::WriteFile(Png + "/" + C.Name + ".cgm", Bytes);
  }
  const std::string Run = test::ConvertWithLibreOffice(Png, false);
  EXPECT_EQ(Run.find("could not be loaded"), std::string::npos) << Run;

  const TDib Zig = test::ReadPngFile(Png + "/zigzag.png");
  ASSERT_GT(Zig.GetWidth(), 0) << Run;
  const test::TPixelBox Green = ColourBox(Zig, IsGreenish), Page = ColourBox(Zig, IsGreyish);
  EXPECT_GT(Green.Right - Green.Left, (Page.Right - Page.Left) * 3 / 4);

  const TDib Ring = test::ReadPngFile(Png + "/ring.png");
  ASSERT_GT(Ring.GetWidth(), 0) << Run;
  const test::TPixelBox Red = ColourBox(Ring, test::IsRed);
  ASSERT_GT(Red.Right, Red.Left + 20);
  const int32_t CX = (Red.Left + Red.Right) / 2, CY = (Red.Top + Red.Bottom) / 2;
  EXPECT_TRUE(test::IsWhite(Ring.GetPixel(CX, CY)));
  EXPECT_TRUE(test::IsRed(Ring.GetPixel(Red.Left + (Red.Right - Red.Left) / 8, CY)));

  // The ink of the fills' boxes against the drawn fills' share.
  for (const auto& [Name, Rings] :
       {std::pair{"nested", &Nested}, std::pair{"scribble", &Scribbled}, std::pair{"copies", &Copies}}) {
    const TDib Pic = test::ReadPngFile(Png + "/" + Name + ".png");
    ASSERT_GT(Pic.GetWidth(), 0) << Run;
    const test::TPixelBox Box = ColourBox(Pic, IsReddish);
    ASSERT_GT(Box.Right, Box.Left + 100) << Name;
    TRect B{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& R : *Rings) {
      const TRect RB = PointBounds(R.data(), R.size());
      B = TRect{std::min(B.Left, RB.Left), std::min(B.Top, RB.Top), std::max(B.Right, RB.Right),
                std::max(B.Bottom, RB.Bottom)};
    }
    test::TInkGrid Drawn((B.Right - B.Left) / 4, (B.Bottom - B.Top) / 4, 4, TPoint{B.Left, B.Top});
    Drawn.FillEvenOdd(*Rings);
    const double Share = double(Drawn.Count()) / double(int64_t(Drawn.Width) * Drawn.Height);
    EXPECT_NEAR(RedInk(Pic, Box, 3), Share, 0.05) << Name;
  }

  const TDib Disc = test::ReadPngFile(Png + "/disc.png");
  ASSERT_GT(Disc.GetWidth(), 0) << Run;
  const test::TPixelBox Blue = ColourBox(Disc, test::IsBlue);
  ASSERT_GT(Blue.Right, Blue.Left + 20);
  EXPECT_TRUE(test::IsBlue(Disc.GetPixel((Blue.Left + Blue.Right) / 2, (Blue.Top + Blue.Bottom) / 2)));
  EXPECT_NEAR(Blue.Right - Blue.Left, Blue.Bottom - Blue.Top, (Blue.Right - Blue.Left) / 20);
}

// The word buffer's memory is the byte sequence: high bytes first, a string
// padded to an even length, and a long string split into partitions of
// 32704 bytes, each after a length word with the continuation bit while
// more than a partition remains.
TEST(CGMIntegerList, WordsLongsAndPartitionedBytes) {
  TqdCGMIntegerList L;
  L.PutWord(0x1234);
  L.PutLong(int32_t(0xA1B2C3D4));
  EXPECT_EQ(L.PutBytes("abc", 0), 4);
  ASSERT_EQ(L.GetWordCount(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(L.Bytes()), 10),
            std::string("\x12\x34\xA1\xB2\xC3\xD4" "abc\x00", 10));
  L.Clear();
  EXPECT_EQ(L.GetWordCount(), 0);
  const std::string Long(70001, 'x');
  EXPECT_EQ(L.PutBytes(Long, 0), 70002 - 2 * 32704);
  ASSERT_EQ(L.GetWordCount(), (70002 + 4) / 2);
  const uint8_t* B = L.Bytes();
  auto WordAt = [&](std::size_t At) { return unsigned(B[At]) << 8 | B[At + 1]; };
  EXPECT_EQ(WordAt(32704), 0xFFC0u);
  EXPECT_EQ(WordAt(2 * 32704 + 2), unsigned(70002 - 2 * 32704));
  EXPECT_EQ(B[70002 + 4 - 1], 0);  // the pad byte
}

}  // namespace
}  // namespace qd
