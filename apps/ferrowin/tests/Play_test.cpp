// The player's record walk: records turned into figures, mapping as GDI
// maps, arcs in their direction, clipped fills, texts in code page 1252,
// and records that do not hold their fields refused with their place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "FerrowinTestSupport.h"
#include "PyxmorePlayer.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"

namespace qd {
namespace {

// An enhanced metafile built record by record.
class TEmfBuilder {
public:
  // A record of 32-bit fields after its type and size.
  TEmfBuilder& Add(uint32_t Type, std::initializer_list<int32_t> Fields) {
    // The record starts as zero bytes: its first eight bytes are left for AddRaw to fill with type
    // and size, and each field is copied in little by little from offset 8 in the host's byte
    // order.
    std::vector<uint8_t> B(8 + 4 * Fields.size());
    size_t At = 8;
    for (int32_t F : Fields) {
      std::memcpy(B.data() + At, &F, 4);
      At += 4;
    }
    return AddRaw(Type, B);
  }
  // The floats come first and the integers after them, which is the layout the transform records
  // here need: six matrix floats and, for the modify record, one trailing mode.
  TEmfBuilder& AddFloats(uint32_t Type, std::initializer_list<float> Fields, std::initializer_list<int32_t> Tail = {}) {
    std::vector<uint8_t> B(8 + 4 * (Fields.size() + Tail.size()));
    size_t At = 8;
    for (float F : Fields) {
      std::memcpy(B.data() + At, &F, 4);
      At += 4;
    }
    for (int32_t F : Tail) {
      std::memcpy(B.data() + At, &F, 4);
      At += 4;
    }
    return AddRaw(Type, B);
  }
  // Bytes from offset 8 on are the caller's; type and size are set here.
  TEmfBuilder& AddRaw(uint32_t Type, std::vector<uint8_t> B) {
    // The size is rounded up to a multiple of 4 and is never below 8, so a record is never shorter
    // than its own type and size. For example, a Text of three characters is 76 + 6 = 82 bytes and
    // becomes 84, and an empty vector becomes 8.
    B.resize((std::max<size_t>(B.size(), 8) + 3) / 4 * 4);
    // The size written into the record is the padded size, so the next record starts right after
    // the padding.
    const uint32_t Size = static_cast<uint32_t>(B.size());
    std::memcpy(B.data(), &Type, 4);
    std::memcpy(B.data() + 4, &Size, 4);
    Body.insert(Body.end(), B.begin(), B.end());
    // Records feeds the record count in the header that Build writes.
    ++Records;
    return *this;
  }
  // EXTTEXTOUTW of the text at (X, Y).
  TEmfBuilder& Text(int32_t X, int32_t Y, const std::u16string& S) {
    // The record has 76 fixed bytes and then the UTF-16 characters. In the EMF layout, offset 36
    // and 40 hold the reference point, 44 the character count and 48 the string's offset from the
    // record start (here 76). The spacing offset at 72 stays 0, so no spacing array is given.
    std::vector<uint8_t> B(76 + 2 * S.size());
    auto Put = [&](size_t At, int32_t V) { std::memcpy(B.data() + At, &V, 4); };
    Put(24, 1);
    Put(36, X);
    Put(40, Y);
    Put(44, static_cast<int32_t>(S.size()));
    Put(48, 76);
    std::memcpy(B.data() + 76, S.data(), 2 * S.size());
    return AddRaw(EMR_EXTTEXTOUTW, B);
  }
  // FrameRight and FrameBottom go into the header's frame rectangle, whose left and top stay 0.
  // Passing 0 for FrameRight gives a frame of zero width.
  std::unique_ptr<TMetafile> Build(int32_t FrameRight = 2000, int32_t FrameBottom = 2000) const {
    std::vector<uint8_t> H(88);
    auto Put = [&](size_t At, int32_t V) { std::memcpy(H.data() + At, &V, 4); };
    Put(0, EMR_HEADER);
    Put(4, 88);
    Put(16, 100);
    Put(20, 100);
    Put(32, FrameRight);
    Put(36, FrameBottom);
    Put(40, static_cast<int32_t>(ENHMETA_SIGNATURE));
    Put(44, static_cast<int32_t>(ENHMETA_VERSION));
    // The total size counts the 88-byte header, the body and the 20-byte EOF record.
    Put(48, static_cast<int32_t>(88 + Body.size() + 20));
    // The record count adds two to the body's records, one for the header and one for EOF.
    Put(52, static_cast<int32_t>(Records + 2));
    Put(56, 16);  // handles
    // These four values are the reference device in pixels (1024 by 768) and in millimetres (320
    // by 240).
    Put(72, 1024);
    Put(76, 768);
    Put(80, 320);
    Put(84, 240);
    std::vector<uint8_t> All = H;
    All.insert(All.end(), Body.begin(), Body.end());
    // The EOF record has no palette entries, its palette offset is 16, and its last field repeats
    // its size of 20.
    const int32_t Eof[5] = {EMR_EOF, 20, 0, 16, 20};
    All.insert(All.end(), reinterpret_cast<const uint8_t*>(Eof), reinterpret_cast<const uint8_t*>(Eof) + 20);
    auto M = std::make_unique<TMetafile>();
    M->SetData(All.data(), All.size());
    return M;
  }

private:
  std::vector<uint8_t> Body;
  uint32_t Records = 0;
};

// Keeps the figures of one kind in the order they were emitted. The pointers belong to E, so they
// stay valid only while E lives and keeps its figures.
std::vector<const TqdExpDXFFigure*> Of(const TqdPyxmore& E, TqdFigureKind Kind) {
  std::vector<const TqdExpDXFFigure*> R;
  for (const auto& F : E.Figures)
    if (F->Kind() == Kind) R.push_back(F.get());
  return R;
}

void ExpectPoint(const TFPoint& P, double X, double Y, const char* What) {
  EXPECT_NEAR(P.X, X, 1e-6) << What;
  EXPECT_NEAR(P.Y, Y, 1e-6) << What;
}

// A line from (X1, Y1) to (X2, Y2) with the black pen.
void Line(TEmfBuilder& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  B.Add(EMR_MOVETOEX, {X1, Y1}).Add(EMR_LINETO, {X2, Y2});
}

// A stock object is named by this flag ORed with its index. These tests use Stock | 8 as the null
// pen.
constexpr int32_t Stock = static_cast<int32_t>(ENHMETA_STOCK_OBJECT);

// The header takes 88 bytes, so the first record is at offset 88. In the second case the MOVETOEX
// before it is 8 + 2 * 4 = 16 bytes, which puts the POLYGON16 at offset 104 as record 2. Each case
// makes one record too short for its counts: 50 points with room for one, 3 16-bit points with
// room for one, counts summing to 5 over 2 points, and 100000 counts with room for two.
TEST(FerrowinPlay, RecordsThatDoNotHoldTheirFieldsAreRefusedWithTheirPlace) {
  struct TCase {
    const char* Name;
    std::function<void(TEmfBuilder&)> Make;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"polyline count beyond the record", [](TEmfBuilder& B) { B.Add(EMR_POLYLINE, {0, 0, 9, 9, 50, 1, 2}); },
       "record 1 (type 4) at offset 88"},
      {"16-bit polygon count beyond the record",
       [](TEmfBuilder& B) { B.Add(EMR_MOVETOEX, {0, 0}).Add(EMR_POLYGON16, {0, 0, 9, 9, 3, 0x00010001}); },
       "record 2 (type 86) at offset 104"},
      {"poly-polygon counts beyond the points",
       [](TEmfBuilder& B) { B.Add(EMR_POLYPOLYGON16, {0, 0, 9, 9, 1, 2, 5, 0x00010001, 0x00020002}); },
       "exceed"},
      {"poly-polyline counts beyond the record",
       [](TEmfBuilder& B) { B.Add(EMR_POLYPOLYLINE, {0, 0, 9, 9, 100000, 2}); }, "polygon counts"},
      {"text offset beyond the record",
       [](TEmfBuilder& B) {
         // Eighty bytes with 5 characters whose string offset, 1000, points past the end of the
         // 80-byte record.
         std::vector<uint8_t> R(80);
         const int32_t Fields[] = {5, 1000};
         std::memcpy(R.data() + 44, Fields, 8);
         B.AddRaw(EMR_EXTTEXTOUTW, R);
       },
       "(type 84)"},
      {"short text record", [](TEmfBuilder& B) { B.Add(EMR_EXTTEXTOUTW, {0, 0, 0, 0}); }, "(type 84)"},
      {"short pen", [](TEmfBuilder& B) { B.Add(EMR_CREATEPEN, {1, 0}); }, "(type 38)"},
      {"short font", [](TEmfBuilder& B) { B.Add(EMR_EXTCREATEFONTINDIRECTW, {1, -12, 0}); }, "(type 82)"},
      {"clip region beyond the record", [](TEmfBuilder& B) { B.Add(EMR_EXTSELECTCLIPRGN, {4000, 5, 0}); },
       "region data"},
      {"filled region beyond the record", [](TEmfBuilder& B) { B.Add(EMR_FILLRGN, {0, 0, 1, 1, 64, 1}); },
       "region data"},
      {"short transform", [](TEmfBuilder& B) { B.Add(EMR_SETWORLDTRANSFORM, {0, 0, 0}); }, "(type 35)"},
      {"short line", [](TEmfBuilder& B) { B.Add(EMR_LINETO, {5}); }, "(type 54)"},
      {"short arc", [](TEmfBuilder& B) { B.Add(EMR_ARC, {0, 0, 10, 10, 1}); }, "(type 45)"},
  };
  // Each case gets a fresh builder and exporter, so one refused record cannot affect the next
  // case.
  for (const TCase& C : Cases) {
    TEmfBuilder B;
    C.Make(B);
    const auto M = B.Build();
    TqdPyxmore E;
    try {
      E.LoadFromMetafile(*M);
      ADD_FAILURE() << C.Name << ": accepted";
    } catch (const EReadError& X) {
      EXPECT_NE(std::string(X.what()).find(C.Expected), std::string::npos) << C.Name << ": " << X.what();
      // Besides the case's own text, every message must carry the common prefix.
      EXPECT_NE(std::string(X.what()).find("Invalid enhanced metafile: record"), std::string::npos) << C.Name;
    }
    // The exporter stays usable and its later figures are not swallowed.
    TPyxmoreData D;
    E.AddLine(D);
    EXPECT_FALSE(E.Figures.empty()) << C.Name;
  }
}

// Only a transform that holds a NaN or an infinity, or whose composition overflows, is skipped. A
// huge but finite scale like 3e38 is taken as it is. Under it, (1, 1) maps far beyond int32, so
// coordinates clamp to that range. Y clamps first and is negated after, which is why the second
// end's Y is -INT32_MIN.
TEST(FerrowinPlay, TransformsThatAreNotFiniteAreSkippedAndCoordinatesClamp) {
  const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
  TEmfBuilder B;
  B.AddFloats(EMR_SETWORLDTRANSFORM, {NaN, 0, 0, 1, 0, 0});
  Line(B, 1, 2, 3, 4);
  B.AddFloats(EMR_SETWORLDTRANSFORM, {3e38f, 0, 0, 3e38f, 0, 0});
  B.AddFloats(EMR_MODIFYWORLDTRANSFORM, {10, 0, 0, 10, 0, 0}, {2});  // overflows: kept as it was
  B.AddFloats(EMR_MODIFYWORLDTRANSFORM, {1, 0, 0, 1, Inf, 0}, {4});
  Line(B, 1, 1, -1, -1);  // under the huge scale: clamped to the 32-bit range
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 2u);
  // With the NaN transform skipped, the identity stays, and only the Y sign flips: (1, 2) becomes
  // (1, -2).
  ExpectPoint(Lines[0]->Data.Point1, 1, -2, "identity kept");
  ExpectPoint(Lines[0]->Data.Point2, 3, -4, "identity kept");
  EXPECT_EQ(Lines[1]->Data.Point1.X, double(INT32_MAX));
  EXPECT_EQ(Lines[1]->Data.Point2.X, double(INT32_MIN));
  EXPECT_EQ(Lines[1]->Data.Point2.Y, -double(INT32_MIN));
}

TEST(FerrowinPlay, NestedSavedStatesAreCapped) {
  TEmfBuilder B;
  // The loop runs MaxPlayerSaveDepth + 1 times, one save more than the cap.
  for (size_t i = 0; i <= MaxPlayerSaveDepth; ++i) B.Add(EMR_SAVEDC, {});
  TqdPyxmore E;
  try {
    E.LoadFromMetafile(*B.Build());
    ADD_FAILURE() << "accepted";
  } catch (const EReadError& X) {
    EXPECT_NE(std::string(X.what()).find("nested saved states"), std::string::npos) << X.what();
  }
}

// With a zero-width frame, the ratio would need a division by zero. The expected (20, -10) shows
// that the ratio falls back to 1 and the point only has its Y sign flipped.
TEST(FerrowinPlay, AFrameOfZeroWidthGivesTheRatioOne) {
  TEmfBuilder B;
  Line(B, 10, 10, 20, 10);
  TqdPyxmore E;
  E.UseMetafileRatio = true;
  E.LoadFromMetafile(*B.Build(0, 2000));
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 1u);
  ExpectPoint(Lines[0]->Data.Point2, 20, -10, "ratio 1");
}

// (window origin, viewport origin, window extent, viewport extent, map mode)
// and where the logical point (300, 200) lands.
TEST(FerrowinPlay, PointsMapAsGdiMapsThemThenTheYSign) {
  // In the text-mode case, (300, 200) minus the window origin (100, 50) gives (200, 150), and the
  // Y flip gives -150. In the anisotropic case, the scale is 500/1000 and -500/1000, giving (150,
  // -100) and then 100 after the flip. With both origins, (300 - 100) * 0.5 + 10 = 110 and (200 -
  // 100) * -0.5 + 20 = -30, which becomes 30.
  struct TCase {
    const char* Name;
    int32_t Mode, WOX, WOY, VOX, VOY, WEX, WEY, VEX, VEY;
    double X, Y;
  };
  const TCase Cases[] = {
      {"text mode, window origin (100, 50)", 1, 100, 50, 0, 0, 1, 1, 1, 1, 200, -150},
      {"anisotropic, scaled and flipped", 8, 0, 0, 0, 0, 1000, 1000, 500, -500, 150, 100},
      {"anisotropic, both origins", 8, 100, 100, 10, 20, 1000, 1000, 500, -500, 110, 30},
      {"twips: extents and origins reset", 6, 100, 100, 7, 7, 1000, 1000, 500, -500, 300, 200},
  };
  for (const TCase& C : Cases) {
    TEmfBuilder B;
    B.Add(EMR_SETMAPMODE, {C.Mode})
        .Add(EMR_SETWINDOWEXTEX, {C.WEX, C.WEY})
        .Add(EMR_SETVIEWPORTEXTEX, {C.VEX, C.VEY})
        .Add(EMR_SETWINDOWORGEX, {C.WOX, C.WOY})
        .Add(EMR_SETVIEWPORTORGEX, {C.VOX, C.VOY});
    // The second twips record comes after the origin and extent records, so the expected (300,
    // 200) shows that setting the mode discards the origins and extents set before it.
    if (C.Mode == 6) B.Add(EMR_SETMAPMODE, {6});
    Line(B, 300, 200, 300, 200);
    TqdPyxmore E;
    E.LoadFromMetafile(*B.Build());
    const auto Lines = Of(E, TqdFigureKind::Line);
    ASSERT_EQ(Lines.size(), 1u) << C.Name;
    ExpectPoint(Lines[0]->Data.Point1, C.X, C.Y, C.Name);
  }
}

// The first file leaves a changed mapping, a world transform, a clip, the null pen, one saved
// state and an open path. The second file must see none of them.
TEST(FerrowinPlay, EachMetafileStartsFromAFreshContext) {
  TEmfBuilder First;
  First.Add(EMR_SETMAPMODE, {8})
      .Add(EMR_SETWINDOWEXTEX, {10, 10})
      .Add(EMR_SETVIEWPORTEXTEX, {20, 20})
      .Add(EMR_SETWINDOWORGEX, {5, 5})
      .AddFloats(EMR_SETWORLDTRANSFORM, {2, 0, 0, 2, 7, 7})
      .Add(EMR_INTERSECTCLIPRECT, {0, 0, 1, 1})
      .Add(EMR_SELECTOBJECT, {Stock | 8})
      .Add(EMR_SAVEDC, {})
      .Add(EMR_BEGINPATH, {});
  TEmfBuilder Second;
  Line(Second, 10, 10, 30, 40);
  TqdPyxmore E;
  E.LoadFromMetafile(*First.Build());
  // An open path must be dropped when its metafile ends. Otherwise the second file's line could be
  // recorded into a path instead of becoming a figure.
  EXPECT_FALSE(E.GetPlayer().RecordingPath) << "a path left open ends with its metafile";
  E.LoadFromMetafile(*Second.Build());
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 1u) << "the null pen of the first file is not selected in the second";
  ExpectPoint(Lines[0]->Data.Point1, 10, -10, "fresh mapping");
  ExpectPoint(Lines[0]->Data.Point2, 30, -40, "fresh mapping");
  EXPECT_TRUE(E.GetPlayer().SavedStates.empty());
}

TEST(FerrowinPlay, GlobalOffsetsMoveFigurePoints) {
  TEmfBuilder B;
  Line(B, 10, 10, 30, 40);
  TqdPyxmore E;
  // GlobalOffsetY is global state shared with every other test, so it is set back to 0 right after
  // the load. It is added after the Y sign: 10 becomes -10 + 500 = 490.
  GlobalOffsetY = 500;
  E.LoadFromMetafile(*B.Build());
  GlobalOffsetY = 0;
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 1u);
  ExpectPoint(Lines[0]->Data.Point1, 10, 490, "offset after the Y sign");
}

TEST(FerrowinPlay, ARectangleUnderAClipIsFilledWhereItIsInside) {
  TEmfBuilder B;
  // This is a solid brush in slot 1 with colour 0x0000FF. The null pen selected after it means
  // only fills, and no outlines, become figures.
  B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0})
      .Add(EMR_SELECTOBJECT, {1})
      .Add(EMR_SELECTOBJECT, {Stock | 8})
      .Add(EMR_INTERSECTCLIPRECT, {0, 0, 100, 100})
      .Add(EMR_RECTANGLE, {50, 60, 149, 159})   // the lower-right part lies outside
      .Add(EMR_RECTANGLE, {200, 200, 300, 300});  // wholly outside: no fill
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  // The clip of 0..100 cuts the first rectangle to x 50..100 and y 60..100, which is -60..-100
  // after the Y flip. The second rectangle leaves nothing, so only one hatch appears.
  const auto Hatches = Of(E, TqdFigureKind::Hatch);
  ASSERT_EQ(Hatches.size(), 1u);
  const auto& H = static_cast<const TqdExpDXFHatch&>(*Hatches[0]);
  ASSERT_EQ(H.Boundaries.size(), 1u);
  double MinX = 1e9, MaxX = -1e9, MinY = 1e9, MaxY = -1e9;
  for (const TFPoint& P : H.Boundaries[0]) {
    MinX = std::min(MinX, P.X);
    MaxX = std::max(MaxX, P.X);
    MinY = std::min(MinY, P.Y);
    MaxY = std::max(MaxY, P.Y);
  }
  EXPECT_NEAR(MinX, 50, 1e-6);
  EXPECT_NEAR(MaxX, 100, 1e-6);
  EXPECT_NEAR(MaxY, -60, 1e-6);
  EXPECT_NEAR(MinY, -100, 1e-6);
  EXPECT_EQ(H.Data.Color, 0x0000FFu);
}

// The triangle lies wholly inside the clip, so the far coordinates must still give exactly one
// fill.
TEST(FerrowinPlay, APolygonFarFromTheOriginIsFilledInsideARectangularClip) {
  TEmfBuilder B;
  B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x00FF00, 0})
      .Add(EMR_SELECTOBJECT, {1})
      .Add(EMR_INTERSECTCLIPRECT, {20000, 20000, 20300, 20300})
      .Add(EMR_POLYGON, {0, 0, 0, 0, 3, 20100, 20100, 20200, 20100, 20150, 20200});
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  EXPECT_EQ(Of(E, TqdFigureKind::Hatch).size(), 1u);
}

// A region of many separate squares (a checkerboard): one outline each,
// found without comparing every square with every other.
TEST(FerrowinPlay, ARegionOfManySquaresIsFilledSquareBySquare) {
  // Each of the 160 rows has 80 squares of 2 by 2 units, which touch only at their corners: 12800
  // squares in all.
  constexpr int32_t N = 160;
  std::vector<uint8_t> Region(32);
  auto Put = [&](size_t At, int32_t V) { std::memcpy(Region.data() + At, &V, 4); };
  int32_t Count = 0;
  for (int32_t Y = 0; Y < N; ++Y)
    for (int32_t X = Y % 2; X < N; X += 2) {
      const int32_t R[4] = {2 * X, 2 * Y, 2 * X + 2, 2 * Y + 2};
      Region.insert(Region.end(), reinterpret_cast<const uint8_t*>(R), reinterpret_cast<const uint8_t*>(R) + 16);
      ++Count;
    }
  // This is the region header: a header size of 32, type 1 (a rectangle list), the rectangle count
  // and the rectangles' byte size. Its bounds, at offsets 16 to 31, stay 0.
  Put(0, 32);
  Put(4, 1);
  Put(8, Count);
  Put(12, 16 * Count);
  std::vector<uint8_t> Record(32);
  const int32_t Bytes = static_cast<int32_t>(Region.size()), Brush = 1;
  // The FILLRGN record gives the region's byte count and names brush 1 directly, so no
  // SELECTOBJECT is needed for the fill.
  std::memcpy(Record.data() + 24, &Bytes, 4);
  std::memcpy(Record.data() + 28, &Brush, 4);
  Record.insert(Record.end(), Region.begin(), Region.end());
  TEmfBuilder B;
  B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x123456, 0}).AddRaw(EMR_FILLRGN, Record);
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Hatches = Of(E, TqdFigureKind::Hatch);
  ASSERT_EQ(Hatches.size(), 1u);
  // One hatch holds one boundary per square, all 12800 of them.
  EXPECT_EQ(static_cast<const TqdExpDXFHatch&>(*Hatches[0]).Boundaries.size(), size_t(Count));
  EXPECT_EQ(Hatches[0]->Data.Color, 0x123456u);
}

TEST(FerrowinPlay, PolyPolylinesOfBothPointSizesArePlayed) {
  TEmfBuilder B;
  // The 32-bit record has two polylines, of 2 and 3 points, over five points. The 16-bit record
  // packs x in the low and y in the high half-word, so its points are (0, 0), (4, 0) and (4, 4).
  B.Add(EMR_POLYPOLYLINE, {0, 0, 0, 0, 2, 5, 2, 3, 0, 0, 10, 0, 0, 5, 10, 5, 20, 5})
      .Add(EMR_POLYPOLYGON16, {0, 0, 0, 0, 1, 3, 3, 0x00000000, 0x00000004, 0x00040004});
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Polylines = Of(E, TqdFigureKind::Polyline);
  ASSERT_EQ(Polylines.size(), 3u);
  // Polylines[1] is the second polyline of the 32-bit record. Its last point (20, 5) becomes (20,
  // -5).
  const auto& Third = static_cast<const TqdExpDXFPolyline&>(*Polylines[1]);
  ASSERT_EQ(Third.Points.size(), 3u);
  ExpectPoint(Third.Points[2], 20, -5, "second polyline of the 32-bit record");
  EXPECT_EQ(Polylines[2]->Data.Flags, 1) << "the polygon is closed";
}

TEST(FerrowinPlay, ModifyWorldTransformComposesOnEitherSide) {
  struct TCase {
    int32_t Mode;
    double X;
  };
  // Current: move by 10; the record: scale by 2.  Point 5.
  for (const TCase C : {TCase{2, 20}, TCase{3, 30}, TCase{1, 5}, TCase{4, 10}, TCase{9, 15}}) {
    TEmfBuilder B;
    B.AddFloats(EMR_SETWORLDTRANSFORM, {1, 0, 0, 1, 10, 0})
        .AddFloats(EMR_MODIFYWORLDTRANSFORM, {2, 0, 0, 2, 0, 0}, {C.Mode});
    Line(B, 5, 0, 5, 0);
    TqdPyxmore E;
    E.LoadFromMetafile(*B.Build());
    const auto Lines = Of(E, TqdFigureKind::Line);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NEAR(Lines[0]->Data.Point1.X, C.X, 1e-6) << "mode " << C.Mode;
  }
}

TEST(FerrowinPlay, ArcsFollowTheArcDirection) {
  struct TCase {
    int32_t Direction;
    double Start, End;
  };
  // The radial points (20, 0) and (0, -20) meet the circle of radius 10 at 0 and, after the Y
  // flip, at 90 degrees. Direction 2 swaps the start and end angles.
  for (const TCase C : {TCase{1, 0, 90}, TCase{2, 90, 0}}) {
    TEmfBuilder B;
    B.Add(EMR_SETARCDIRECTION, {C.Direction}).Add(EMR_ARC, {-10, -10, 10, 10, 20, 0, 0, -20});
    TqdPyxmore E;
    E.LoadFromMetafile(*B.Build());
    const auto Arcs = Of(E, TqdFigureKind::Arc);
    ASSERT_EQ(Arcs.size(), 1u);
    EXPECT_NEAR(Arcs[0]->Data.StartAngle, C.Start, 1e-4) << C.Direction;
    EXPECT_NEAR(Arcs[0]->Data.EndAngle, C.End, 1e-4) << C.Direction;
    EXPECT_NEAR(Arcs[0]->Data.Radius, 10, 1e-6);
  }
}

// ARCTO first draws a line from the position (-50, 0) to the arc's start (10, 0), and then leaves
// the position at the arc's end, (0, -10) flipped to (0, 10). The chord's circle has its centre at
// (110, 110) and radius 10. Its line runs from the end (110, 100) to the start (120, 110), each
// with Y flipped.
TEST(FerrowinPlay, ArcToDrawsItsLineAndMovesThePositionChordClosesItsArc) {
  TEmfBuilder B;
  B.Add(EMR_MOVETOEX, {-50, 0})
      .Add(EMR_ARCTO, {-10, -10, 10, 10, 20, 0, 0, -20})
      .Add(EMR_LINETO, {0, -40})
      .Add(EMR_CHORD, {100, 100, 120, 120, 130, 110, 110, 90});
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 3u);
  ExpectPoint(Lines[0]->Data.Point1, -50, 0, "from the position");
  ExpectPoint(Lines[0]->Data.Point2, 10, 0, "to the arc's start");
  ExpectPoint(Lines[1]->Data.Point1, 0, 10, "on from the arc's end");
  ExpectPoint(Lines[2]->Data.Point1, 110, -100, "chord from the end");
  ExpectPoint(Lines[2]->Data.Point2, 120, -110, "to the start");
  EXPECT_EQ(Of(E, TqdFigureKind::Arc).size(), 2u);
}

// Closed figures GDI fills: pies, chords and rounded rectangles get their
// brush's hatch under their outline, also with the null pen.
TEST(FerrowinPlay, PiesChordsAndRoundedRectanglesAreFilled) {
  TEmfBuilder B;
  // Brush 1 stays selected for all three figures. Only the pen changes, to null, after the pie, so
  // the chord and the rounded rectangle get fills but no outlines.
  B.Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x000080, 0})
      .Add(EMR_SELECTOBJECT, {1})
      .Add(EMR_PIE, {-10, -10, 10, 10, 20, 0, 0, -20})
      .Add(EMR_SELECTOBJECT, {Stock | 8})
      .Add(EMR_CHORD, {-10, -10, 10, 10, 20, 0, 0, -20})
      .Add(EMR_ROUNDRECT, {0, 0, 40, 20, 10, 10});
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Hatches = Of(E, TqdFigureKind::Hatch);
  ASSERT_EQ(Hatches.size(), 3u);
  const auto& Pie = static_cast<const TqdExpDXFHatch&>(*Hatches[0]).Boundaries.at(0);
  ExpectPoint(Pie.front(), 0, 0, "the pie starts at its centre");
  ExpectPoint(Pie[1], 10, 0, "then its arc from the start");
  ExpectPoint(Pie.back(), 0, 10, "to the end");
  const auto& Chord = static_cast<const TqdExpDXFHatch&>(*Hatches[1]).Boundaries.at(0);
  ExpectPoint(Chord.front(), 10, 0, "the chord's arc");
  EXPECT_EQ(static_cast<const TqdExpDXFHatch&>(*Hatches[2]).Boundaries.at(0).size(), 8u);
  EXPECT_EQ(Of(E, TqdFigureKind::Arc).size(), 1u) << "the null pen draws no outline";
  EXPECT_EQ(E.Figures.front()->Kind(), TqdFigureKind::Hatch) << "the fill lies under the outline";
}

// A filled region is in logical units: it maps as points do.
TEST(FerrowinPlay, FilledRegionsMapAsLogicalPoints) {
  // The record holds a region of 48 bytes with brush 1 at offset 24. After it comes a 32-byte
  // header for one rectangle, (10, 20)-(30, 40). The anisotropic extents of 10 to 20 double it to
  // (20, 40)-(60, 80).
  std::vector<uint8_t> Record(32 + 48);
  const int32_t Fields[] = {48, 1, 32, 1, 1, 16, 0, 0, 0, 0, 10, 20, 30, 40};
  std::memcpy(Record.data() + 24, Fields, 8);
  std::memcpy(Record.data() + 32, Fields + 2, sizeof(Fields) - 8);
  TEmfBuilder B;
  B.Add(EMR_SETMAPMODE, {8})
      .Add(EMR_SETWINDOWEXTEX, {10, 10})
      .Add(EMR_SETVIEWPORTEXTEX, {20, 20})
      .Add(EMR_CREATEBRUSHINDIRECT, {1, 0, 0xFF, 0})
      .AddRaw(EMR_FILLRGN, Record);
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Hatches = Of(E, TqdFigureKind::Hatch);
  ASSERT_EQ(Hatches.size(), 1u);
  double MinX = 1e9, MaxY = -1e9;
  for (const TFPoint& P : static_cast<const TqdExpDXFHatch&>(*Hatches[0]).Boundaries.at(0)) {
    MinX = std::min(MinX, P.X);
    MaxY = std::max(MaxY, P.Y);
  }
  EXPECT_NEAR(MinX, 20, 1e-6);
  EXPECT_NEAR(MaxY, -40, 1e-6);
}

TEST(FerrowinPlay, TheCanvasRoutePlaysWhatWasPaintedOnce) {
  TqdPyxmore E;
  // LoadFromCanvas before any GetCanvas adds no figures.
  E.LoadFromCanvas();  // no canvas handed out: nothing
  EXPECT_TRUE(E.Figures.empty());
  TMetafileCanvas& C = E.GetCanvas();
  C.MoveTo(10, 20);
  C.LineTo(30, 20);
  TPoint Curve[4] = {{0, 0}, {10, 10}, {20, 10}, {30, 0}};
  C.PolyBezier(Curve, 4);
  // The line becomes one Line figure, with (30, 20) flipped to (30, -20). The four Bézier points
  // become one PolyBezier figure.
  E.LoadFromCanvas();
  ASSERT_EQ(Of(E, TqdFigureKind::Line).size(), 1u);
  ExpectPoint(Of(E, TqdFigureKind::Line)[0]->Data.Point2, 30, -20, "the line");
  EXPECT_EQ(Of(E, TqdFigureKind::PolyBezier).size(), 1u);
  const size_t Count = E.Figures.size();
  E.LoadFromCanvas();  // the canvas went with the first load
  EXPECT_EQ(E.Figures.size(), Count);
}

TEST(FerrowinPlay, RestoreDCGoesBackByItsRelativeIndex) {
  TEmfBuilder B;
  // Each SAVEDC keeps the window origin set before it: 0, then 1, then 2. RESTOREDC -2 goes back
  // to the second save, origin 1, so the point 10 maps to 9. The -5 that follows finds too few
  // saves and changes nothing. The positive 1 brings back the first save, origin 0.
  B.Add(EMR_SAVEDC, {})
      .Add(EMR_SETWINDOWORGEX, {1, 0})
      .Add(EMR_SAVEDC, {})
      .Add(EMR_SETWINDOWORGEX, {2, 0})
      .Add(EMR_SAVEDC, {})
      .Add(EMR_SETWINDOWORGEX, {3, 0})
      .Add(EMR_RESTOREDC, {-2});  // back to the state of the second SAVEDC
  Line(B, 10, 0, 10, 0);
  B.Add(EMR_RESTOREDC, {-5});  // beyond the stack: nothing
  Line(B, 10, 0, 10, 0);
  B.Add(EMR_RESTOREDC, {1});
  Line(B, 10, 0, 10, 0);
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_NEAR(Lines[0]->Data.Point1.X, 9, 1e-6);
  EXPECT_NEAR(Lines[1]->Data.Point1.X, 9, 1e-6);
  EXPECT_NEAR(Lines[2]->Data.Point1.X, 10, 1e-6);
}

TEST(FerrowinPlay, TextsKeepCodePage1252AndEscapeTheRest) {
  struct TCase {
    std::u16string Text;
    bool UseUnicode;
    std::string Expected;
  };
  // The euro and é exist in code page 1252 and are kept. Ω does not exist there and is escaped.
  // With UseUnicode, a text with any character outside ASCII has every character escaped, while
  // pure ASCII stays plain. A backslash is doubled and a newline becomes a space.
  const TCase Cases[] = {
      {u"a\\b", false, "a\\\\b"},
      {u"\u20AC 5 \u00E9", false, "\u20AC 5 \u00E9"},
      {u"\u03A9", false, "\\U+03A9"},
      {u"a\u00E9", true, "\\U+0061\\U+00E9"},
      {u"ab", true, "ab"},
      {u"x\ny", false, "x y"},
  };
  for (const TCase& C : Cases) {
    TEmfBuilder B;
    B.Text(0, 0, C.Text);
    TqdPyxmore E;
    // Every case sets Version to 0 before loading. The expected strings hold under that setting.
    E.Version = 0;
    E.UseUnicode = C.UseUnicode;
    E.LoadFromMetafile(*B.Build());
    const auto Texts = Of(E, TqdFigureKind::Text);
    ASSERT_EQ(Texts.size(), 1u);
    EXPECT_EQ(Texts[0]->Data.Name, C.Expected);
  }
}

TEST(FerrowinPlay, TextsAreMeasuredAndMoveThePositionWithUpdateCP) {
  // In the font record, offset 8 names slot 1 and offset 12 holds a height of -20. The face name
  // starts at offset 40, and the remaining bytes stay 0.
  std::vector<uint8_t> Font(104);
  const int32_t Height = -20;
  std::memcpy(Font.data() + 8, "\x01\0\0\0", 4);
  std::memcpy(Font.data() + 12, &Height, 4);
  const std::u16string Face = u"Liberation Sans";
  std::memcpy(Font.data() + 40, Face.data(), 2 * Face.size());
  TEmfBuilder B;
  B.AddRaw(EMR_EXTCREATEFONTINDIRECTW, Font)
      .Add(EMR_SELECTOBJECT, {1})
      .Add(EMR_SETTEXTALIGN, {1})
      .Add(EMR_MOVETOEX, {10, 10})
      .Text(0, 0, u"Wide text")
      .Add(EMR_LINETO, {10, 10});
  TqdPyxmore E;
  E.LoadFromMetafile(*B.Build());
  const auto Texts = Of(E, TqdFigureKind::MText);
  ASSERT_EQ(Texts.size(), 1u);
  // The width comes from measuring the text with the font, so only a range is checked, not an
  // exact value.
  EXPECT_GT(Texts[0]->Data.TextWidth, 40);
  EXPECT_LT(Texts[0]->Data.TextWidth, 200);
  EXPECT_EQ(Texts[0]->Data.HAlign, 0) << "update-position texts are left-aligned";
  EXPECT_EQ(Texts[0]->Data.Name, "{\\fLiberation Sans|i0|b0;Wide text}");
  const auto Lines = Of(E, TqdFigureKind::Line);
  ASSERT_EQ(Lines.size(), 1u);
  // The LINETO starts where the text left the position: 10 plus the text's width.
  EXPECT_NEAR(Lines[0]->Data.Point1.X, 10 + Texts[0]->Data.TextWidth, 1.0) << "the position moved by the text";
}

}  // namespace
}  // namespace qd
