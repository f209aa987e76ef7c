// The player's GDI state: the object table, selections and saved states,
// paths, and the clip region with its outlines and segment clipper.
#include <gtest/gtest.h>

#include <cstring>

#include "FerrowinTestSupport.h"
#include "PyxmorePlayer.h"
#include "platform/Metafile.h"

namespace qd {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& B, size_t At, uint32_t V) {
  if (B.size() < At + 4) B.resize(At + 4);
  std::memcpy(B.data() + At, &V, 4);
}

Bytes Record(uint32_t Type, uint32_t Index, size_t Size) {
  Bytes B(Size);
  Put(B, 0, Type);
  Put(B, 4, static_cast<uint32_t>(Size));
  Put(B, 8, Index);
  return B;
}

Bytes Pen(uint32_t Index, uint32_t Style, uint32_t Color) {
  Bytes B = Record(EMR_CREATEPEN, Index, 28);
  Put(B, 12, Style);
  Put(B, 16, 3);
  Put(B, 24, Color);
  return B;
}

Bytes Brush(uint32_t Index, uint32_t Style, uint32_t Color, uint32_t Hatch) {
  Bytes B = Record(EMR_CREATEBRUSHINDIRECT, Index, 24);
  Put(B, 12, Style);
  Put(B, 16, Color);
  Put(B, 20, Hatch);
  return B;
}

Bytes Font(uint32_t Index, const std::u16string& Face, int32_t Height = -12) {
  Bytes B = Record(EMR_EXTCREATEFONTINDIRECTW, Index, 104);
  Put(B, 12, static_cast<uint32_t>(Height));
  Put(B, 28, 700);
  std::memcpy(B.data() + 40, Face.data(), std::min<size_t>(Face.size(), 31) * 2);
  return B;
}

Bytes RegionData(const std::vector<TRect>& Rects, uint32_t Count, uint32_t RectBytes) {
  Bytes B(32 + 16 * Rects.size());
  Put(B, 0, 32);
  Put(B, 4, 1);
  Put(B, 8, Count);
  Put(B, 12, RectBytes);
  for (size_t i = 0; i < Rects.size(); ++i) {
    Put(B, 32 + 16 * i, static_cast<uint32_t>(Rects[i].Left));
    Put(B, 36 + 16 * i, static_cast<uint32_t>(Rects[i].Top));
    Put(B, 40 + 16 * i, static_cast<uint32_t>(Rects[i].Right));
    Put(B, 44 + 16 * i, static_cast<uint32_t>(Rects[i].Bottom));
  }
  return B;
}

Bytes RegionData(const std::vector<TRect>& Rects) {
  return RegionData(Rects, static_cast<uint32_t>(Rects.size()), static_cast<uint32_t>(16 * Rects.size()));
}

void Create(TqdMetafile& P, const Bytes& B) { P.CreateGDIObject(B.data(), B.size()); }

TPyxmoreData LineData(double X1, double Y1, double X2, double Y2) {
  TPyxmoreData D;
  D.Point1 = {X1, Y1, 0};
  D.Point2 = {X2, Y2, 0};
  return D;
}

TEST(FerrowinPlayer, CreationRecordsStayWithinTheHandleCount) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.HandleCount = 8;
  struct TCase {
    Bytes Rec;
    size_t TableSize;
  };
  const std::vector<TCase> Cases = {
      {Pen(0xFFFFFFF0u, 0, 0), 0},  // far beyond the header's count
      {Pen(8, 0, 0), 0},            // just beyond
      {Pen(0, 0, 0), 0},            // the metafile's own index
      {[] { Bytes B = Pen(3, 0, 0); B.resize(20); return B; }(), 0},  // too short for a pen
      {Pen(7, 0, 0), 8},
      {Brush(2, 2, 0xFF, 4), 8},
  };
  for (size_t i = 0; i < Cases.size(); ++i) {
    Create(P, Cases[i].Rec);
    EXPECT_EQ(P.Objects.size(), Cases[i].TableSize) << "case " << i;
  }
  P.SelectObject(2);
  ASSERT_TRUE(P.CurrentBrush);
  EXPECT_EQ(P.CurrentBrush->FillKind, 6);
  P.SelectObject(0xFFFFFFF0u);  // an unknown stock object
  P.SelectObject(100);          // beyond the table
  EXPECT_EQ(P.CurrentBrush->FillKind, 6);
}

TEST(FerrowinPlayer, StockObjectsAndPenStyles) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.HandleCount = 4;
  P.SelectObject(0x80000000u);
  P.SelectObject(0x80000004u);
  ASSERT_TRUE(P.CurrentBrush);
  EXPECT_EQ(P.CurrentBrush->Color, 0u);
  P.SelectObject(0x80000005u);
  EXPECT_FALSE(P.CurrentBrush);
  Create(P, Pen(1, 5, 0xFF));
  P.SelectObject(1);
  EXPECT_FALSE(P.PenSelected());
  P.SelectObject(0x80000006u);
  EXPECT_TRUE(P.PenSelected());
  EXPECT_EQ(P.CurrentPen->Color, 0xFFFFFFu);
  Create(P, Pen(2, 3, 0xFF));
  P.SelectObject(2);
  TPyxmoreData D;
  P.ApplyPen(D);
  EXPECT_EQ(D.Name, "_DASHDOT");
  EXPECT_EQ(D.Color, 0xFFu);
  EXPECT_EQ(E.LineTypeNames, std::vector<std::string>{"_DASHDOT"});
}

TEST(FerrowinPlayer, FontFaceNames) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.HandleCount = 4;
  Create(P, Font(1, u"ms sans Serif Bold"));
  P.SelectObject(1);
  ASSERT_TRUE(P.CurrentFont);
  EXPECT_EQ(P.CurrentFont->FaceName, "Microsoft Sans Serif");
  EXPECT_TRUE(P.CurrentFont->Bold);
  EXPECT_EQ(P.CurrentFont->Height, -12);
}

// A deleted pen that is still selected keeps drawing, and the saved state
// that holds it brings it back alive.
TEST(FerrowinPlayer, DeletingASelectedPenKeepsItAlive) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.HandleCount = 4;
  Create(P, Pen(1, 0, 0x0000FF));
  P.SelectObject(1);
  P.SaveDC();
  P.DeleteObject(1);
  TPyxmoreData D;
  P.ApplyPen(D);
  EXPECT_EQ(D.Color, 0x0000FFu);
  Create(P, Pen(1, 0, 0xFF0000));  // the freed entry is used again
  P.SelectObject(1);
  P.RestoreDC();
  P.ApplyPen(D);
  EXPECT_EQ(D.Color, 0x0000FFu);
  P.RestoreDC();  // nothing saved: nothing happens
  EXPECT_EQ(P.CurrentPen->Color, 0x0000FFu);
}

TEST(FerrowinPlayer, ReplacingAFontHeldByTwoSavedStates) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.HandleCount = 4;
  Create(P, Font(2, u"Arial", -20));
  P.SelectObject(2);
  P.SaveDC();
  P.SaveDC();
  Create(P, Font(2, u"Courier New", -30));
  P.SelectObject(2);
  EXPECT_EQ(P.CurrentFont->Height, -30);
  P.RestoreDC();
  EXPECT_EQ(P.CurrentFont->Height, -20);
  P.DeleteObject(2);
  P.RestoreDC();
  EXPECT_EQ(P.CurrentFont->FaceName, "Arial");
}

TEST(FerrowinPlayer, StrokingConsumesThePath) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.BeginPath();
  E.AddLine(LineData(0, 0, 10, 0));
  E.AddLine(LineData(10, 0, 10, 10));
  EXPECT_TRUE(E.Figures.empty());
  P.EndPath();
  P.StrokePath();
  EXPECT_EQ(E.Figures.size(), 2u);
  P.StrokePath();  // no path any more
  P.FillPath();
  P.BeginPath();
  EXPECT_EQ(E.Figures.size(), 2u);

  // In a block the figures are written at once and the path lets them go.
  E.AddLine(LineData(0, 0, 5, 5));
  P.EndPath();
  E.BeginBlock("B");
  P.StrokePath();
  E.EndBlock();
  EXPECT_EQ(E.Figures.size(), 2u);
  P.StrokePath();
  test::ReadGroups(test::SaveText(E));
}

TEST(FerrowinPlayer, FillingConsumesThePathToo) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.SelectObject(0x80000004u);
  P.BeginPath();
  E.AddLine(LineData(0, 0, 10, 0));
  E.AddLine(LineData(10, 0, 10, 10));
  E.AddLine(LineData(10, 10, 0, 0));
  P.EndPath();
  P.StrokeAndFillPath();
  ASSERT_EQ(E.Figures.size(), 4u);
  EXPECT_EQ(E.Figures[0]->Kind(), TqdFigureKind::Hatch);
  const auto& H = static_cast<const TqdExpDXFHatch&>(*E.Figures[0]);
  ASSERT_EQ(H.BoundaryCount, 1);
  EXPECT_EQ(H.Boundaries[0].size(), 4u);  // consecutive equal points merged
  P.FillPath();
  EXPECT_EQ(E.Figures.size(), 4u);
}

TEST(FerrowinPlayer, CloseFigureClosesTheSubPath) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  // Outside a path CLOSEFIGURE leaves the exporter's polyline alone.
  TPyxmoreData Open;
  Open.Boundaries = {{{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}};
  E.AddPolyline(Open, 0);
  P.CloseFigure();
  EXPECT_EQ(static_cast<TqdExpDXFPolyline&>(*E.Figures[0]).Points.size(), 3u);

  // MOVETO/LINETO: a line goes back to the start.
  P.BeginPath();
  E.AddLine(LineData(0, 0, 10, 0));
  E.AddLine(LineData(10, 0, 10, 10));
  P.CloseFigure();
  // A polyline sub-path gets its first point.
  E.AddPolyline(Open, 0);
  P.CloseFigure();
  P.EndPath();
  ASSERT_EQ(P.Path->SubPaths.size(), 3u);
  ASSERT_EQ(P.Path->SubPaths[0].size(), 3u);
  const TPyxmoreData& Back = P.Path->SubPaths[0][2]->Data;
  EXPECT_EQ(Back.Point1.X, 10);
  EXPECT_EQ(Back.Point1.Y, 10);
  EXPECT_EQ(Back.Point2.X, 0);
  EXPECT_EQ(Back.Point2.Y, 0);
  EXPECT_EQ(static_cast<TqdExpDXFPolyline&>(*P.Path->SubPaths[1][0]).Points.size(), 4u);
  P.StrokePath();
  EXPECT_EQ(E.Figures.size(), 5u);
}

TEST(FerrowinPlayer, RegionDataToOutlines) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  TqdRegion& R = P.ClipRegion;
  // Two rectangles side by side in one band: two outlines.
  ASSERT_TRUE(P.SelectClipData(RegionData({MakeRect(0, 0, 10, 10), MakeRect(20, 0, 30, 10)}).data(), 64));
  EXPECT_EQ(R.Polygons.size(), 2u);
  EXPECT_EQ(R.RectCount, 2);
  // Two stacked rectangles with a common left edge: one outline of six corners.
  Bytes Stacked = RegionData({MakeRect(0, 0, 10, 10), MakeRect(0, 10, 20, 20)});
  ASSERT_TRUE(P.SelectClipData(Stacked.data(), Stacked.size()));
  ASSERT_EQ(R.Polygons.size(), 1u);
  EXPECT_EQ(R.Polygons[0].size(), 7u);  // six corners, closed
  // Bad data leaves the region inactive: no clipping.
  struct TBad {
    Bytes Data;
    size_t Size;
  };
  const std::vector<TBad> Bad = {
      {RegionData({}), 32},                                                   // empty region
      {RegionData({MakeRect(0, 0, 1, 1)}, 0x10000001u, 16), 48},             // 16 x count wraps
      {RegionData({MakeRect(0, 0, 1, 1)}, 0x10000000u, 0), 48},              // size 0 by the wrap
      {RegionData({MakeRect(0, 0, 1, 1)}, 4, 64), 48},                       // more than the record holds
      {RegionData({MakeRect(0, 0, 1, 1)}), 40},                               // record cut short
  };
  for (size_t i = 0; i < Bad.size(); ++i) {
    ASSERT_TRUE(P.SelectClipData(Stacked.data(), Stacked.size()));
    EXPECT_FALSE(P.SelectClipData(Bad[i].Data.data(), Bad[i].Size)) << "case " << i;
    EXPECT_FALSE(R.Active) << "case " << i;
    EXPECT_TRUE(R.Polygons.empty());
  }
  EXPECT_FALSE(P.SelectClipData(nullptr, 0));
}

TEST(FerrowinPlayer, ClipSegmentPieces) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  Bytes Square = RegionData({MakeRect(0, 0, 10, 10)});
  ASSERT_TRUE(P.SelectClipData(Square.data(), Square.size()));
  struct TCase {
    TFPoint A, B;
    std::vector<TFPoint> Want;
  };
  const std::vector<TCase> Cases = {
      {{2, 3, 0}, {7, 8, 0}, {{2, 3, 0}, {7, 8, 0}}},       // inside: its own ends
      {{-5, 5, 0}, {15, 5, 0}, {{0, 5, 0}, {10, 5, 0}}},   // crossing
      {{5, 15, 0}, {5, -5, 0}, {{5, 10, 0}, {5, 0, 0}}},   // vertical, downwards
      {{-5, 20, 0}, {15, 20, 0}, {}},                       // outside
      {{5, 5, 0}, {20, 5, 0}, {{5, 5, 0}, {10, 5, 0}}},    // leaving
  };
  for (const TCase& C : Cases) {
    TqdPointList Out;
    P.ClipRegion.ClipSegment(C.A, C.B, Out);
    ASSERT_EQ(Out.size(), C.Want.size()) << C.A.X << "," << C.A.Y;
    for (size_t i = 0; i < Out.size(); ++i) {
      EXPECT_NEAR(Out[i].X, C.Want[i].X, 1e-9);
      EXPECT_NEAR(Out[i].Y, C.Want[i].Y, 1e-9);
    }
  }
  // Through a vertex of a diamond-like outline without crossing: no point
  // there.  Two stacked rectangles (0..10 over 0..20) have the corner
  // (10, 10) where the outline turns; a segment touching it from outside
  // gives nothing.
  Bytes Stacked = RegionData({MakeRect(0, 0, 10, 10), MakeRect(0, 10, 20, 20)});
  ASSERT_TRUE(P.SelectClipData(Stacked.data(), Stacked.size()));
  TqdPointList Out;
  P.ClipRegion.ClipSegment({5, 15, 0}, {15, 5, 0}, Out);
  ASSERT_EQ(Out.size(), 2u);
  EXPECT_NEAR(Out[0].X, 5, 1e-9);
  EXPECT_NEAR(Out[1].X, 10, 1e-9);  // ends where it leaves at the corner
  Out.clear();
  P.ClipRegion.ClipSegment({20, 0, 0}, {10, 10, 0}, Out);
  EXPECT_TRUE(Out.empty());
}

// Mapping mode 8 with a window origin: the clip rectangle is kept in device
// units and its outline in page units, so points and segments of the page
// meet it where they are.
TEST(FerrowinPlayer, IntersectClipRectInMappingMode8) {
  TqdPyxmore E;
  TqdMetafile& P = E.GetPlayer();
  P.SetMapMode(8);
  P.WindowOrg = {100, 50};
  P.SetWindowExt(1000, 1000);
  P.SetViewportExt(500, -500);
  P.IntersectClipRect(MakeRect(100, 50, 300, 250));
  const TqdRegion& R = P.ClipRegion;
  ASSERT_TRUE(R.Active);
  EXPECT_EQ(R.Bounds.Left, 0);
  EXPECT_EQ(R.Bounds.Top, -100);
  EXPECT_EQ(R.Bounds.Right, 100);
  EXPECT_EQ(R.Bounds.Bottom, 0);
  EXPECT_TRUE(R.ContainsPagePoint(200, 150));
  EXPECT_FALSE(R.ContainsPagePoint(350, 150));
  TqdPointList Out;
  R.ClipSegment({0, 150, 0}, {400, 150, 0}, Out);
  ASSERT_EQ(Out.size(), 2u);
  EXPECT_NEAR(Out[0].X, 100, 1e-9);
  EXPECT_NEAR(Out[1].X, 300, 1e-9);
  EXPECT_FALSE(R.SegmentBeyondBounds({0, 150, 0}, {400, 150, 0}));
  EXPECT_TRUE(R.SegmentBeyondBounds({0, 300, 0}, {400, 300, 0}));

  // A second rectangle cuts the first; a saved state keeps its own copy.
  P.SaveDC();
  P.IntersectClipRect(MakeRect(200, 50, 500, 250));
  EXPECT_FALSE(R.ContainsPagePoint(150, 150));
  EXPECT_TRUE(R.ContainsPagePoint(250, 150));
  P.RestoreDC();
  EXPECT_TRUE(R.ContainsPagePoint(150, 150));
  EXPECT_EQ(R.Bounds.Right - R.Bounds.Left, 100);
}

}  // namespace
}  // namespace qd
