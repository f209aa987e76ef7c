// Proxies, solids, regions, tables, tolerances and the data store of the
// example drawings of R13 to R2013.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "acis/qdQuorvexWrapper.h"
#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_types.h"
#include "foundation/qdFunction_angles.h"
#include "dwg/DWG_datastore.h"
#include "dwg/DWG_image.h"
#include "dwg/support/DwgEntityBuild.h"
#include "drawing/support/DrawingTestSupport.h"

namespace qd {
namespace {

using test::ExpectNear;
using test::LoadDrawing;

// The seven example drawings, one per release from R13 to R2013. Tests match entries by their
// literal names, and MultiLeaderAndLightProxies starts at index 1, so it skips the R13 drawing.
const std::vector<std::string> ExamplesR13To2013{"example_r13.dwg",  "example_r14.dwg",  "example_2000.dwg",
                                                 "example_2004.dwg", "example_2007.dwg", "example_2010.dwg",
                                                 "example_2013.dwg"};

// The entity of Handle among the blocks' and layouts' children.
template <class T>
T* ByHandle(TqdDXFConverter& Doc, uint64_t Handle) {
  // Looks only at the direct children of one block, not inside inserts or proxies, and returns the
  // first child whose handle matches. A null block yields nullptr because the loop condition tests
  // it.
  const auto Find = [Handle](const TqdDXFEntity* Block) -> TqdDXFEntity* {
    for (int32_t I = 0; Block != nullptr && I < Block->GetCount(); ++I)
      if (TqdDXFEntity* E = Block->GetEntity(I); E != nullptr && E->GetHandle() == Handle) return E;
    return nullptr;
  };
  // The block table is searched before the layouts' blocks, and the first hit ends the search. The
  // cast then gives nullptr when that entity is not a T, without looking any further.
  const TqdDXFEntity* Blocks = Doc.GetTable(tiBlocks);
  for (int32_t I = 0; Blocks != nullptr && I < Blocks->GetCount(); ++I)
    if (TqdDXFEntity* E = Find(Blocks->GetEntity(I))) return dynamic_cast<T*>(E);
  // Each layout's own block is searched the same way; Find copes with a layout whose block is
  // null.
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I)
    if (TqdDXFEntity* E = Find(Doc.GetLayout(I)->GetBlock())) return dynamic_cast<T*>(E);
  return nullptr;
}

// An entity without a layer gives an empty name, so a layer check fails as a mismatch instead of
// dereferencing null.
std::string LayerOf(const TqdDXFEntity* E) { return E->GetLayer() != nullptr ? E->GetLayer()->GetName() : ""; }

// Full 3D distance, through the three-argument std::hypot of C++17.
double Dist(const TFPoint& A, const TFPoint& B) { return std::hypot(A.X - B.X, A.Y - B.Y, A.Z - B.Z); }

// Proxy 0x399 holds the drawn arc dimension, with 9 children in R13 and 11 in later releases. In
// those later releases every child has ACI color 4 with Active 0, on a layer spelled TAVOLO_3 in
// R14 and Tavolo 3 afterwards.
TEST(DWGProxyDrawings, ArcDimensionProxy) {
  for (const std::string& Name : ExamplesR13To2013) {
    SCOPED_TRACE(Name);
    auto Image = LoadDrawing(Name);
    auto* P = ByHandle<TqdDXFProxy>(*Image->GetConverter(), 0x399);
    ASSERT_NE(P, nullptr);
    const bool R13 = Name == "example_r13.dwg";
    ASSERT_EQ(P->GetCount(), R13 ? 9 : 11);
    int Lines = 0, ZeroLines = 0, Arcs = 0, Meshes = 0, Texts = 0;
    for (int32_t I = 0; I < P->GetCount(); ++I) {
      TqdDXFEntity* C = P->GetEntity(I);
      if (!R13) {
        EXPECT_EQ(C->GetColorCAD().Active, 0);
        EXPECT_EQ(C->GetColorCAD().Color, 4);
        EXPECT_EQ(LayerOf(C), Name == "example_r14.dwg" ? "TAVOLO_3" : "Tavolo 3");
      }
      if (auto* L = dynamic_cast<TqdDXFLine*>(C)) {
        ++Lines;
        // Zero-length lines, whose ends lie within 1e-9 of each other, are counted apart; in R13
        // they sit on DEFPOINTS.
        if (Dist(L->GetPoint(), L->GetPoint1()) < 1e-9) {
          ++ZeroLines;
          if (R13) {
            EXPECT_EQ(LayerOf(C), "DEFPOINTS");
          }
        }
      } else if (auto* T = dynamic_cast<TqdDXFText*>(C)) {
        ++Texts;
        // The R13 text is counted, but its content and placement are not checked.
        if (R13) continue;
        EXPECT_EQ(T->GetText(), "2675,62");
        ExpectNear(T->GetPoint(), TFPoint{6269.44668, 3012.23068, 0}, 1e-5);
        EXPECT_NEAR(T->GetHeight(), 2.5, 1e-5);
        EXPECT_NEAR(T->GetRotation(), 61.735, 1e-3);
      } else if (auto* L = dynamic_cast<TqdDXFPolyline*>(C)) {
        // Flag 64 marks a polyface mesh: four vertex records and exactly one face record. Every
        // other polyline is taken for one of the arcs.
        if (L->GetFlags() == 64) {
          ++Meshes;
          int Faces = 0;
          for (int32_t J = 0; J < L->GetCount(); ++J) Faces += L->GetVertex(J)->IsFaceRecord() ? 1 : 0;
          EXPECT_EQ(Faces, 1);
          EXPECT_EQ(L->GetCount() - Faces, 4);
        } else {
          ++Arcs;
          ASSERT_GT(L->GetCount(), 2);
          const TFPoint A = L->GetVertex(0)->GetPoint();
          const TFPoint B = L->GetVertex(L->GetCount() - 1)->GetPoint();
          // The first vertex decides which arc this is. At 391.26144 from this center it is the
          // large arc, whose last vertex must lie at the same radius. Otherwise it is the small
          // half turn, whose ends lie one diameter apart: 2 × 2.33333 = 4.66666.
          const TFPoint Center{5929.40360, 3203.80728, 0};
          const double R = Dist(TFPoint{A.X, A.Y, 0}, Center);
          if (std::abs(R - 391.26144) > 1e-3) {
            // The small arc: half a turn of radius 2.33333.
            EXPECT_NEAR(Dist(A, B), 2 * 2.33333, 1e-4);
          } else {
            EXPECT_NEAR(Dist(TFPoint{B.X, B.Y, 0}, Center), 391.26144, 1e-4);
          }
        }
      }
    }
    // Six lines, four of them of zero length, hold for every release; the arc, mesh and text
    // counts hold for every release but R13.
    EXPECT_EQ(Lines, 6);
    EXPECT_EQ(ZeroLines, 4);
    if (!R13) {
      EXPECT_EQ(Arcs, 2);
      EXPECT_EQ(Meshes, 2);
      EXPECT_EQ(Texts, 1);
    }
  }
}


// Both proxies exist from R14 on. The light 0x75E draws nothing. The multileader 0x640 draws five
// children that take the proxy's own color, and from the third child on they lie on the same layer
// as the arc dimension's children.
TEST(DWGProxyDrawings, MultiLeaderAndLightProxies) {
  for (std::size_t N = 1; N < ExamplesR13To2013.size(); ++N) {
    const std::string& Name = ExamplesR13To2013[N];
    SCOPED_TRACE(Name);
    auto Image = LoadDrawing(Name);
    TqdDXFConverter& Doc = *Image->GetConverter();
    auto* Light = ByHandle<TqdDXFProxy>(Doc, 0x75E);
    ASSERT_NE(Light, nullptr);
    EXPECT_EQ(Light->GetCount(), 0);
    auto* P = ByHandle<TqdDXFProxy>(Doc, 0x640);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(P->GetCount(), 5);
    std::vector<TFPoint> TextAt;
    int Polygons = 0, Lines = 0;
    for (int32_t I = 0; I < P->GetCount(); ++I) {
      TqdDXFEntity* C = P->GetEntity(I);
      EXPECT_EQ(C->GetColorCAD().Active, P->GetColorCAD().Active);
      EXPECT_EQ(C->GetColorCAD().Color, P->GetColorCAD().Color);
      if (auto* T = dynamic_cast<TqdDXFText*>(C)) {
        EXPECT_EQ(T->GetText(), "xx");
        EXPECT_NEAR(T->GetHeight(), 4, 1e-9);
        // Texts are collected in drawing order. The two "xx" texts share X and lie 605.21838 −
        // 598.55172 = 6.66666 apart, the upper one first.
        TextAt.push_back(T->GetPoint());
      } else if (auto* F = dynamic_cast<TqdCADPolyPolygon*>(C)) {
        // Besides the texts, one filled polygon with a single boundary of at least three points,
        // and two lines.
        ++Polygons;
        ASSERT_EQ(F->GetBoundaryCount(), 1);
        EXPECT_GE(F->GetBoundary(0)->GetCount(), 3);
      } else if (dynamic_cast<TqdDXFLine*>(C) != nullptr) {
        ++Lines;
      }
      if (I >= 2) {
        EXPECT_EQ(LayerOf(C), Name == "example_r14.dwg" ? "TAVOLO_3" : "Tavolo 3");
      }
    }
    ASSERT_EQ(TextAt.size(), 2u);
    ExpectNear(TextAt[0], TFPoint{-2237.12844, 605.21838, 0}, 1e-5);
    ExpectNear(TextAt[1], TFPoint{-2237.12844, 598.55172, 0}, 1e-5);
    EXPECT_EQ(Polygons, 1);
    EXPECT_EQ(Lines, 2);
  }
}

// The helix proxy 0x1BF becomes one 192-vertex polyline, rising from Z 0 at its first vertex to Z
// 1 at its last.
TEST(DWGProxyDrawings, HelixIsOnePolylineAlongTheCurve) {
  auto Image = LoadDrawing("2000/Helix.dwg");
  auto* P = ByHandle<TqdDXFProxy>(*Image->GetConverter(), 0x1BF);
  ASSERT_NE(P, nullptr);
  ASSERT_EQ(P->GetCount(), 1);
  auto* L = dynamic_cast<TqdDXFPolyline*>(P->GetEntity(0));
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(L->GetCount(), 192);
  ExpectNear(L->GetVertex(0)->GetPoint(), TFPoint{3.60431, 13.15304, 0}, 1e-5);
  ExpectNear(L->GetVertex(191)->GetPoint(), TFPoint{8.98918, 12.25650, 1}, 1e-5);
  const TFPoint Axis{2.25405, 13.3778, 0};
  // RMin starts huge so the first vertex sets it. Radii are taken in the XY plane about the axis
  // point, and Length sums the 191 chords between consecutive vertices. RMin 1.36884 and RMax
  // 6.82783 differ, so the radius changes along the curve.
  double Length = 0, RMin = 1e300, RMax = 0;
  for (int32_t I = 0; I < L->GetCount(); ++I) {
    const TFPoint V = L->GetVertex(I)->GetPoint();
    const double R = std::hypot(V.X - Axis.X, V.Y - Axis.Y);
    RMin = std::min(RMin, R);
    RMax = std::max(RMax, R);
    if (I > 0) Length += Dist(L->GetVertex(I - 1)->GetPoint(), V);
  }
  EXPECT_NEAR(RMin, 1.36884, 1e-4);
  EXPECT_NEAR(RMax, 6.82783, 1e-4);
  EXPECT_NEAR(Length, 77.2646, 1e-4);
}

// Solid 2E1 and regions 176 and 37D hold the same models in every example.
TEST(DWGProxyDrawings, SolidsAndRegionsOfEveryRelease) {
  for (const std::string& Name : ExamplesR13To2013) {
    SCOPED_TRACE(Name);
    // Each drawing loads twice. Quorvex is switched off only around the wireframe load, because
    // the choice takes effect while loading. It is switched back on at once so that the next load
    // in this thread meshes.
    for (bool Meshed : {false, true}) {
      SCOPED_TRACE(Meshed ? "meshed" : "wireframe");
      if (!Meshed) DisableQuorvexInThread();
      auto Image = LoadDrawing(Name);
      if (!Meshed) EnableQuorvexInThread();
      TqdDXFConverter& Doc = *Image->GetConverter();
      auto* S = ByHandle<TqdDXF3dSolid>(Doc, 0x2E1);
      ASSERT_NE(S, nullptr);
      ASSERT_FALSE(S->GetSATData().empty());
      // R13 and R14 hold the model as level-106 text, its senses written as
      // integers; it meshes as the later releases' level 400 and SAB do.
      if (Meshed) {
        // The mesh is closed, with no open edges and eight faces. Volume and area are held to a
        // relative 1e-6; for the volume that is 4243.179 × 1e-6 ≈ 0.0042.
        const test::TMeshSummary M = test::SummarizeMesh(*S);
        EXPECT_EQ(M.Faces, 8u);
        EXPECT_EQ(M.OpenEdges, 0u);
        EXPECT_NEAR(M.Volume, 4243.179, 4243.179 * 1e-6);
        EXPECT_NEAR(M.Area, 36067.02, 36067.02 * 1e-6);
        EXPECT_NEAR(M.Box.Left(), 2229.632, 1e-3);
        EXPECT_NEAR(M.Box.Bottom(), 13562.283, 1e-3);
        EXPECT_NEAR(M.Box.Right(), 4237.098, 1e-3);
        EXPECT_NEAR(M.Box.Top(), 14169.087, 1e-3);
      } else {
        // Without meshing, the solid yields 10 children that IsClass matches against the base
        // entity class, and 36 lines.
        int Markers = 0, Lines = 0;
        for (int32_t I = 0; I < S->GetCount(); ++I) {
          const TqdDXFEntity* C = S->GetEntity(I);
          if (C->IsClass(TqdDXFEntity::StaticClassInfo())) ++Markers;
          if (dynamic_cast<const TqdDXFLine*>(C) != nullptr) ++Lines;
        }
        EXPECT_EQ(Markers, 10);
        EXPECT_EQ(Lines, 36);
      }
      // Region 37D is checked by its four corners: each must lie within 1e-3 of some line's start
      // point. End points are not compared.
      const std::vector<TFPoint> Corners37D{{-2199.208, 10997.252, 0}, {-1359.800, 10344.689, 0},
                                            {-54.055, 11789.649, 0}, {-1219.899, 12535.435, 0}};
      // Both regions give one base-class child and four lines. Region 176 is checked only by the
      // box of all eight line endpoints, grown from EmptyBox.
      for (uint64_t H : {0x176, 0x37D}) {
        auto* R = ByHandle<TqdDXFRegion>(Doc, H);
        ASSERT_NE(R, nullptr);
        int Markers = 0;
        std::vector<const TqdDXFLine*> Lines;
        for (int32_t I = 0; I < R->GetCount(); ++I) {
          const TqdDXFEntity* C = R->GetEntity(I);
          if (C->IsClass(TqdDXFEntity::StaticClassInfo())) ++Markers;
          if (auto* L = dynamic_cast<const TqdDXFLine*>(C)) Lines.push_back(L);
        }
        EXPECT_EQ(Markers, 1);
        ASSERT_EQ(Lines.size(), 4u);
        TFRect Box = EmptyBox;
        for (const TqdDXFLine* L : Lines) {
          ExpandBox(Box, L->GetPoint());
          ExpandBox(Box, L->GetPoint1());
        }
        if (H == 0x176) {
          EXPECT_NEAR(Box.Left(), -6836.331, 1e-3);
          EXPECT_NEAR(Box.Bottom(), -45.808, 1e-3);
          EXPECT_NEAR(Box.Right(), -3632.042, 1e-3);
          EXPECT_NEAR(Box.Top(), 3983.340, 1e-3);
        } else {
          for (const TFPoint& P : Corners37D) {
            bool Found = false;
            for (const TqdDXFLine* L : Lines) Found = Found || Dist(L->GetPoint(), P) < 1e-3;
            EXPECT_TRUE(Found) << P.X << ", " << P.Y;
          }
        }
      }
    }
  }
}

TEST(DWGProxyDrawings, TableAndTolerance) {
  for (const std::string& Name : ExamplesR13To2013) {
    SCOPED_TRACE(Name);
    auto Image = LoadDrawing(Name);
    TqdDXFConverter& Doc = *Image->GetConverter();
    // R13 and R14 are skipped for the table. From R2000 on, table 0x4F2 reads as an insert at unit
    // scale and zero angle. Its block name begins with "*T", since rfind at position 0 tests the
    // prefix, and the block holds 32 lines and 7 multiline texts.
    if (Name != "example_r13.dwg" && Name != "example_r14.dwg") {
      auto* T = ByHandle<TqdDXFInsert>(Doc, 0x4F2);
      ASSERT_NE(T, nullptr);
      ExpectNear(T->GetPoint(), TFPoint{3298.79478, 839.61335, 0}, 1e-5);
      ExpectNear(T->GetScale(), TFPoint{1, 1, 1}, 1e-12);
      EXPECT_EQ(T->GetAngle(), 0.0);
      ASSERT_NE(T->GetBlock(), nullptr);
      EXPECT_EQ(T->GetBlock()->GetName().rfind("*T", 0), 0u) << T->GetBlock()->GetName();
      int Lines = 0, MTexts = 0;
      for (int32_t I = 0; I < T->GetBlock()->GetCount(); ++I) {
        const TqdDXFEntity* C = T->GetBlock()->GetEntity(I);
        if (dynamic_cast<const TqdDXFLine*>(C) != nullptr) ++Lines;
        if (dynamic_cast<const TqdDXFMText*>(C) != nullptr) ++MTexts;
      }
      EXPECT_EQ(Lines, 32);
      EXPECT_EQ(MTexts, 7);
    }
    // Tolerance 0x4F1 is read in every release, with the ISO-25 dimension style, no text gap of
    // its own and scale 1; only the start of its text is compared.
    auto* Tol = ByHandle<TqdDXFTolerance>(Doc, 0x4F1);
    ASSERT_NE(Tol, nullptr);
    ExpectNear(Tol->GetPoint(), TFPoint{9682.61741, 2086.09534, 0}, 1e-5);
    ExpectNear(Tol->GetDirection(), TFPoint{1, 0, 0}, 1e-12);
    ASSERT_NE(Tol->GetDimStyle(), nullptr);
    EXPECT_EQ(Tol->GetDimStyle()->GetName(), "ISO-25");
    EXPECT_EQ(Tol->GetText().rfind("{\\Fgdt;r}%%v1%%v2", 0), 0u) << Tol->GetText();
    EXPECT_FALSE(Tol->GetTextGap().has_value());
    EXPECT_EQ(Tol->GetScale(), 1.0);
  }
}

// Only the header is read, with Version set beforehand; that is enough to reach the data store of
// this R2013 file.
TEST(DWGProxyDrawings, DataStoreOfExample2013) {
  const std::vector<uint8_t> File = test::ReadDWGTestFile("example_2013.dwg");
  TMemoryStream Stream(File);
  TqdDWGImage Image;
  TdwgReader Reader(Image.GetConverter(), &Stream);
  Reader.Version = acR2013;
  Reader.ReadHeader();
  TqdSegmentedFile* Store = Reader.GetDataStore();
  ASSERT_NE(Store, nullptr);
  // The store has 13 segment index entries and 5 data index entries, and exactly one of the data
  // index entries is in segment 0.
  EXPECT_EQ(Store->SegIdx.GetCount(), 13);
  ASSERT_EQ(Store->DatIdx.GetCount(), 5);
  int SegmentZero = 0;
  for (const TqdDatIdxEntry& E : Store->DatIdx.Items) SegmentZero += E.Segment == 0 ? 1 : 0;
  EXPECT_EQ(SegmentZero, 1);
  struct TCase {
    uint64_t Handle;
    int32_t Size;
    int32_t Kind;
  };
  // The four data entries: the ACIS models of regions 176 and 37D and of solid 2E1 met above, and
  // a PNG under handle 0x22, each with its byte size.
  const TCase Cases[] = {{0x176, 1709, dsKindACIS}, {0x22, 2279, dsKindPNG}, {0x37D, 2196, dsKindACIS},
                         {0x2E1, 8798, dsKindACIS}};
  EXPECT_EQ(Store->DataEntries.GetCount(), 4);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Handle);
    const int32_t I = Store->IndexOfHandle(C.Handle);
    ASSERT_GE(I, 0);
    // E is zero-initialized, so a lookup that fills nothing leaves Data null and fails the check
    // below.
    TqdDatSegEntry E{};
    Store->GetEntryData(I, E);
    EXPECT_EQ(E.Size, C.Size);
    EXPECT_EQ(E.Kind, C.Kind);
    ASSERT_NE(E.Data, nullptr);
  }
  // A handle with no data entry gives -1.
  EXPECT_EQ(Store->IndexOfHandle(0x2E2), -1);
}

// The whole drawing with its proxies, solids, regions and table drawn, for
// people to look at.
TEST(DWGProxyDrawings, Example2000Picture) {
  auto Image = LoadDrawing("example_2000.dwg");
  // The model layout is made current before the extents are computed.
  Image->SetCurrentLayout(Image->GetConverter()->GetModelLayout());
  // The insert 756 reaches millions of units away; without it the view
  // shows the drawing's parts.
  if (auto* Far = ByHandle<TqdDXFEntity>(*Image->GetConverter(), 0x756)) Far->SetVisible(false);
  // Extents are recomputed after the hiding, so they leave out the far insert; if ByHandle finds
  // nothing, everything stays visible.
  Image->RecalcExtents();
  // The render is 1600 by 1000 pixels; more than 10000 inked pixels counts as a drawing, and the
  // picture is saved as dwg_example_2000.
  const TSurface S = test::Render(*Image, 1600, 1000);
  EXPECT_GT(test::CountInk(S), 10000);
  test::SavePng(S, "dwg_example_2000");
}

// The proxies, the solid, the table and the tolerance of example_2000.dwg
// each drawn on its own, the view fitted to its box, for people to look at:
// every one leaves ink where it stands.
TEST(DWGProxyDrawings, Example2000PartsAsPictures) {
  auto Image = LoadDrawing("example_2000.dwg");
  TqdDXFConverter& Doc = *Image->GetConverter();
  Image->SetCurrentLayout(Doc.GetModelLayout());
  // An entity's box, or a window (Handle 0) about a detail: the arc
  // dimension's text and the multileader's arrow and texts.
  struct TPart {
    const char* Name;
    uint64_t Handle;
    TFRect Window;
  };
  // Windows are written top-left corner first, then bottom-right. For arc_dimension_text that
  // gives 6255..6285 by 3000..3030, so left < right and top > bottom, as asserted below.
  const TPart Parts[] = {
      {"arc_dimension", 0x399, {}},
      {"arc_dimension_text", 0, {{6255, 3030, 0}, {6285, 3000, 0}}},
      {"multileader", 0x640, {}},
      {"multileader_arrow", 0, {{-2580, 149, 0}, {-2570, 140, 0}}},
      {"multileader_texts", 0, {{-2242, 612, 0}, {-2226, 595, 0}}},
      {"solid", 0x2E1, {}},
      {"table", 0x4F2, {}},
      {"tolerance", 0x4F1, {}}};
  for (const TPart& P : Parts) {
    const std::string Name = P.Name;
    SCOPED_TRACE(Name);
    TFRect Box = P.Window;
    if (P.Handle != 0) {
      auto* E = ByHandle<TqdDXFEntity>(Doc, P.Handle);
      ASSERT_NE(E, nullptr);
      Box = E->GetBox();
    }
    ASSERT_LT(Box.Left(), Box.Right());
    ASSERT_GT(Box.Top(), Box.Bottom());
    // The margin is a tenth of the longer side, added on every edge. For multileader_texts, 16
    // wide and 17 high, it is 1.7 units, giving -2243.7..-2224.3 by 593.3..613.7.
    const double Margin = 0.1 * std::max(Box.Right() - Box.Left(), Box.Top() - Box.Bottom());
    Box.Left() -= Margin;
    Box.Right() += Margin;
    Box.Top() += Margin;
    Box.Bottom() -= Margin;
    // Fixed extents replace the drawing's own, so each render shows just this box. The bar is 500
    // inked pixels of 800 by 600, and each part is saved as its own PNG.
    Image->SetFixedExtents(Box);
    const TSurface S = test::Render(*Image, 800, 600);
    EXPECT_GT(test::CountInk(S), 500);
    test::SavePng(S, "dwg_example_2000_" + Name);
  }
}

}  // namespace
}  // namespace qd
