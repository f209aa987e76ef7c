// The entity readers of polylines, multilines, texts, inserts, dimensions,
// hatches, images, wipeouts, OLE frames and viewports: real drawings
// against their ground-truth listings and against the DXF copy read by
// ezdxf, whole loads of the example drawing in every release, and built
// records for what no sample shows (the mended faults among them).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/DXFConv_attrib.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_boundary.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_hatchlines.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_wipeout.h"
#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgBitWriter.h"
#include "dwg/support/DwgEntityBuild.h"
#include "dwg/support/DwgTestFiles.h"
#include "foundation/ExtData.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::BuildDWGObject;
using test::BuildEntity;
using test::DWGTestPath;
using test::LoadBuiltObject;
using test::ReadDWGTestFile;
using test::ReadFramed;
using test::TdwgBitWriter;
using test::TdwgBuiltObject;
using test::TdwgFieldWriter;
using test::TDocReader;
using test::TEntitySpec;
using test::TFramedDrawing;

using test::ExpectNear;
using test::LoadDrawing;
using test::Pi;
using test::TMemoryReader;

// ---------------------------------------------------------------- whole drawings

// Every entity of the drawing's layouts and blocks (children of blocks and
// layouts, not their parts), each once.
std::vector<TqdDXFEntity*> AllEntities(TqdDXFConverter& Doc) {
  std::vector<TqdDXFEntity*> Out;
  // Add copies only the direct children of one block, so the vertices and attributes that belong
  // to polylines and inserts are never listed on their own; a null block adds nothing.
  const auto Add = [&Out](const TqdDXFEntity* Block) {
    for (int32_t I = 0; Block != nullptr && I < Block->GetCount(); ++I) Out.push_back(Block->GetEntity(I));
  };
  // The blocks table may be absent, and the loop guard then skips it, leaving only the layouts'
  // blocks to be walked.
  const TqdDXFEntity* Blocks = Doc.GetTable(tiBlocks);
  for (int32_t I = 0; Blocks != nullptr && I < Blocks->GetCount(); ++I) Add(Blocks->GetEntity(I));
  // A layout's block can also be an entry of the blocks table; the linear scan below skips it in
  // that case, so its children are not listed twice.
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I) {
    const TqdDXFBlock* B = Doc.GetLayout(I)->GetBlock();
    bool Listed = false;
    for (int32_t J = 0; Blocks != nullptr && J < Blocks->GetCount(); ++J) Listed = Listed || Blocks->GetEntity(J) == B;
    if (!Listed) Add(B);
  }
  return Out;
}

// The entity of Handle as a T; nullptr when absent or of another class.
template <class T>
T* ByHandle(TqdDXFConverter& Doc, uint64_t Handle) {
  // Every call rebuilds the whole list, so each lookup costs one pass over all entities; the first
  // entity with the handle decides, and if it is of another class the result is nullptr without
  // searching further.
  for (TqdDXFEntity* E : AllEntities(Doc))
    if (E->GetHandle() == Handle) return dynamic_cast<T*>(E);
  return nullptr;
}

// The length of a polyline from its vertices and bulges (an arc of
// included angle 4 atan(bulge) over each chord), closure included.
double PolylineLength(const TqdDXFPolyline& P) {
  // Closed polylines need at least two vertices for the closing segment; the modulo in the next
  // lines takes the last vertex back to vertex 0.
  const int32_t N = P.GetCount();
  double L = 0;
  for (int32_t I = 0; I + 1 < N || (P.IsClosed() && I < N && N > 1); ++I) {
    const TqdDXFVertex* A = P.GetVertex(I);
    const TFPoint B = P.GetVertex((I + 1) % N)->GetPoint();
    const TFPoint D{B.X - A->GetPoint().X, B.Y - A->GetPoint().Y, B.Z - A->GetPoint().Z};
    const double Chord = std::sqrt(D.X * D.X + D.Y * D.Y + D.Z * D.Z);
    const double Angle = 4 * std::atan(A->GetBulge());
    // Below 1e-12 the arc formula would divide zero by zero, so a straight segment counts as its
    // chord; a negative bulge gives a negative angle, and the ratio (Angle/2)/sin(Angle/2) stays
    // positive.
    L += std::fabs(Angle) < 1e-12 ? Chord : Chord * (Angle / 2) / std::sin(Angle / 2);
  }
  return L;
}

TEST(DWGEntityFiles2, MultilineTextOfTextDwgInEveryRelease) {
  // Handle 0x1C0 names the same multiline text in each of the five release copies, so one set of
  // expected values serves them all.
  for (const char* Name : {"2000/Text.dwg", "2004/Text.dwg", "2007/Text.dwg", "2010/Text.dwg", "2013/Text.dwg"}) {
    SCOPED_TRACE(Name);
    std::unique_ptr<TqdDWGImage> Image;
    // A release that fails to load is recorded as a failure and the loop goes on, so one bad
    // release does not hide the results of the others.
    try {
      Image = LoadDrawing(Name);
    } catch (const Exception& E) {
      ADD_FAILURE() << E.what();
      continue;
    }
    auto* M = ByHandle<TqdDXFMText>(*Image->GetConverter(), 0x1C0);
    ASSERT_NE(M, nullptr);
    ExpectNear(M->GetPoint(), {7.33298, 14.1158, 0}, 1e-4);
    EXPECT_NEAR(M->GetHeight(), 0.2, 1e-9);
    EXPECT_NEAR(M->GetRefWidth(), 13.0319, 1e-4);
    // Attachment point 1 is the top-left corner in the DXF numbering of multiline text attachment.
    EXPECT_EQ(M->GetAttachmentPoint(), 1);
    EXPECT_NEAR(M->GetLineSpacingFactor(), 1.0, 1e-6);
    EXPECT_EQ(M->GetText(),
              "This a multiline text to check if libredwg is able to read this in the current file format version");
    ASSERT_NE(M->GetStyle(), nullptr);
    EXPECT_EQ(M->GetStyle()->GetName(), "Standard");
  }
}

TEST(DWGEntityFiles2, PolylinesAndMultilineOfTheR2000Samples) {
  // Each case names one polyline by handle, with its closure, its kind, the first few vertices and
  // its length as PolylineLength computes it.
  struct TCase {
    const char* File;
    uint64_t Handle;
    bool Closed, Is3D;
    std::vector<TFPoint> First;  // the first vertices
    double Length;
  };
  const TCase Cases[] = {
      {"2000/Polyline.dwg", 0x1BD, false, false, {{9.00535, 12.2913, 0}, {17.1819, 14.7267, 0}, {20.7826, 8.24476, 0}},
       32.2673},
      // A donut: two vertices with bulge 1, closed, so two half circles.
      {"2000/Donut.dwg", 0x1C2, true, false, {{23.3461, 3.11167, 0}, {28.3461, 3.11167, 0}}, 15.708},
      {"2000/PolyLine3D.dwg", 0x1C1, false, true, {{21.4409, 14.6498, 0}, {20.8962, 5.65378, 0}}, 38.6446},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.File);
    auto Image = LoadDrawing(T.File);
    auto* P = ByHandle<TqdDXFPolyline>(*Image->GetConverter(), T.Handle);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->IsClosed(), T.Closed);
    EXPECT_EQ(P->GetIs3D(), T.Is3D);
    // The 2-D samples report the lightweight kind and the 3-D sample the classic kind, although
    // ByHandle returns both as TqdDXFPolyline.
    EXPECT_EQ(P->GetEntType(), T.Is3D ? cePolyline : ceLWPolyline);
    // Only the first vertices are listed, so the count only needs to reach them; the assertion
    // keeps the indexing below in range.
    ASSERT_GE(P->GetCount(), int32_t(T.First.size()));
    for (std::size_t I = 0; I < T.First.size(); ++I) ExpectNear(P->GetVertex(int32_t(I))->GetPoint(), T.First[I], 1e-4);
    // A tolerance of 1e-3 covers the rounding of the listed length to four decimals.
    EXPECT_NEAR(PolylineLength(*P), T.Length, 1e-3);
  }
  {
    auto Image = LoadDrawing("2000/Multiline.dwg");
    // The multiline is looked up as TqdCADMLine; a null result means either a missing handle or
    // another class.
    auto* M = ByHandle<TqdCADMLine>(*Image->GetConverter(), 0x1BD);
    ASSERT_NE(M, nullptr);
    ASSERT_NE(M->GetStyle(), nullptr);
    EXPECT_EQ(M->GetStyle()->GetName(), "STANDARD");
    EXPECT_DOUBLE_EQ(M->GetScale(), 1.0);
    EXPECT_EQ(M->GetJustification(), 0);
    ASSERT_GE(M->GetCount(), 2);
    ExpectNear(M->GetVertex(0)->GetPosition(), {9.15538, 14.989, 0}, 1e-4);
    ExpectNear(M->GetVertex(1)->GetPosition(), {18.7947, 10.0057, 0}, 1e-4);
    // The standard style's two lines, each with its parameters.
    EXPECT_EQ(M->GetVertex(0)->GetElementCount(), 2);
  }
}

// ezdxf's values of the DXF copy of entities-2d: "key value..." lines.
std::map<std::string, std::vector<std::string>> EzdxfEntities2D() {
  // The script reads the DXF copy of the same drawing and prints one line per value group: text,
  // insert36 and insert41, attrib36 and attrib41 for each attribute, shape, attdef, lwpolyline and
  // dimension, each followed by its values in the order the test indexes them.
  const std::string Script = test::EzdxfScript(
      "d = ezdxf.readfile('" + DWGTestPath("2000/entities-2d.dxf") +
      "')\n"
      "def out(k, *v): print(k, ' '.join(str(x) for x in v))\n"
      "t = d.entitydb['2F']\n"
      "out('text', *t.dxf.insert, *t.dxf.align_point, t.dxf.height, t.dxf.halign, t.dxf.text)\n"
      "for h in ['36', '41']:\n"
      "    i = d.entitydb[h]\n"
      "    out('insert' + h, *i.dxf.insert, i.dxf.xscale, i.dxf.yscale, i.dxf.zscale, i.dxf.rotation, i.dxf.name)\n"
      "    for a in i.attribs: out('attrib' + h, a.dxf.height, a.dxf.tag, a.dxf.text)\n"
      "s = d.entitydb['39']\n"
      "out('shape', *s.dxf.insert, s.dxf.size, s.dxf.rotation)\n"
      "a = d.entitydb['3B']\n"
      "out('attdef', *a.dxf.insert, a.dxf.height, a.dxf.rotation, a.dxf.tag, a.dxf.text)\n"
      "p = d.entitydb['44']\n"
      "out('lwpolyline', p.dxf.elevation, *[c for q in p.get_points('xy') for c in q])\n"
      "m = d.entitydb['45']\n"
      "out('dimension', m.dxf.dimtype, *m.dxf.defpoint, *m.dxf.defpoint2, *m.dxf.defpoint3, m.dxf.geometry)\n");
  // RunPython gives no output when python3 cannot run; with a non-zero status the map also stays
  // empty, and the caller takes an empty map as the sign to skip.
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(Script, &Status);
  std::map<std::string, std::vector<std::string>> Values;
  if (!Out || Status != 0) return Values;
  std::istringstream In(*Out);
  std::string Line;
  // Each line's first word is the key and every later word a value; a key that occurs twice, such
  // as an insert with several attributes, appends to the same list.
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Key, V;
    L >> Key;
    while (L >> V) Values[Key].push_back(V);
  }
  return Values;
}

TEST(DWGEntityFiles2, Entities2DAgreeWithEzdxf) {
  // The indices used below follow the script's order: for text, insert 0 to 2, alignment point 3
  // to 5, height 6, horizontal alignment 7, text 8.
  const auto Want = EzdxfEntities2D();
  if (Want.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";
  // The three helpers use at(), so a key or index that ezdxf did not print throws out_of_range
  // instead of reading past the list.
  const auto Num = [&](const char* Key, std::size_t I) { return std::stod(Want.at(Key).at(I)); };
  const auto Str = [&](const char* Key, std::size_t I) { return Want.at(Key).at(I); };
  // Point reads three consecutive values, so Point("text", 3) is the alignment point made of
  // values 3, 4 and 5.
  const auto Point = [&](const char* Key, std::size_t I) { return TFPoint{Num(Key, I), Num(Key, I + 1), Num(Key, I + 2)}; };
  auto Image = LoadDrawing("2000/entities-2d.dwg");
  TqdDXFConverter& Doc = *Image->GetConverter();

  // Stored values are checked framed (the document fits an aligned text
  // between its points when it loads it).
  TFramedDrawing D("2000/entities-2d.dwg", acR2000);
  // The text is read straight from its record and not from the loaded document, which would refit
  // an aligned text between its points and so change the height.
  auto Text = ReadFramed<TdwgText, TqdDXFText>(D, 0x2F);
  ExpectNear(Text->GetPoint(), Point("text", 0));
  ExpectNear(Text->GetPoint2(), Point("text", 3));
  EXPECT_DOUBLE_EQ(Text->GetHeight(), Num("text", 6));
  EXPECT_EQ(Text->GetHAlign(), int(Num("text", 7)));
  EXPECT_EQ(Text->GetText(), Str("text", 8));
  // The fixed coordinates pin the result down on their own, so the test does not rest only on
  // ezdxf's reading of the copy.
  ExpectNear(Text->GetPoint(), {1, 4, 2});

  for (const char* H : {"36", "41"}) {
    SCOPED_TRACE(H);
    const std::string Key = std::string("insert") + H;
    // The handle strings are hexadecimal, as in the script; "36" is handle 0x36.
    auto* I = ByHandle<TqdDXFInsert>(Doc, std::stoull(H, nullptr, 16));
    ASSERT_NE(I, nullptr);
    ExpectNear(I->GetPoint(), Point(Key.c_str(), 0));
    // For inserts, values 3 to 5 are the X, Y and Z scales, 6 is the rotation in degrees and 7 is
    // the block name.
    ExpectNear(I->GetScale(), Point(Key.c_str(), 3));
    EXPECT_NEAR(I->GetAngle(), Num(Key.c_str(), 6), 1e-9);
    ASSERT_NE(I->GetBlock(), nullptr);
    EXPECT_EQ(I->GetBlock()->GetName(), Str(Key.c_str(), 7));
    const auto Attribs = Want.find(std::string("attrib") + H);
    // ezdxf printed an attrib line only for an insert that has attributes, and each such insert in
    // this drawing holds exactly one.
    EXPECT_EQ(I->GetCount(), Attribs == Want.end() ? 0 : 1);
    if (Attribs != Want.end() && I->GetCount() == 1) {
      EXPECT_NEAR(I->GetAttrib(0)->GetHeight(), std::stod(Attribs->second.at(0)), 1e-9);
      EXPECT_EQ(I->GetAttrib(0)->GetTag(), Attribs->second.at(1));
      EXPECT_EQ(I->GetAttrib(0)->GetValue(), Attribs->second.at(2));
    }
  }
  auto* Block1 = ByHandle<TqdDXFInsert>(Doc, 0x36);
  ASSERT_NE(Block1, nullptr);
  ExpectNear(Block1->GetPoint(), {6, 1, 3});

  auto* Shape = ByHandle<TqdDXFShape>(Doc, 0x39);
  ASSERT_NE(Shape, nullptr);
  ExpectNear(Shape->GetPoint(), Point("shape", 0));
  EXPECT_DOUBLE_EQ(Shape->GetHeight(), Num("shape", 3));
  EXPECT_NEAR(Shape->GetRotation(), Num("shape", 4), 1e-5);
  ASSERT_NE(Shape->GetStyle(), nullptr);

  auto* Def = ByHandle<TqdDXFAttdef>(Doc, 0x3B);
  ASSERT_NE(Def, nullptr);
  ExpectNear(Def->GetPoint(), Point("attdef", 0));
  EXPECT_DOUBLE_EQ(Def->GetHeight(), Num("attdef", 3));
  EXPECT_NEAR(Def->GetRotation(), Num("attdef", 4), 1e-5);
  EXPECT_EQ(Def->GetTag(), Str("attdef", 5));
  EXPECT_EQ(Def->GetValue(), Str("attdef", 6));

  auto* LW = ByHandle<TqdDXFLWPolyline>(Doc, 0x44);
  ASSERT_NE(LW, nullptr);
  EXPECT_DOUBLE_EQ(LW->GetElevation(), Num("lwpolyline", 0));
  // The lwpolyline list holds the elevation followed by X and Y for each vertex, so it has 2 *
  // count + 1 entries.
  ASSERT_EQ(std::size_t(LW->GetCount()) * 2 + 1, Want.at("lwpolyline").size());
  for (int32_t I = 0; I < LW->GetCount(); ++I)
    ExpectNear(LW->GetVertex(I)->GetPoint(), {Num("lwpolyline", 1 + 2 * I), Num("lwpolyline", 2 + 2 * I), 0});

  auto* Dim = ByHandle<TqdDXFDimension>(Doc, 0x45);
  ASSERT_NE(Dim, nullptr);
  // For the dimension the values are the type at 0, then the three definition points at 1, 4 and
  // 7, and the block name at 10.
  EXPECT_EQ(Dim->GetDimType(), int(Num("dimension", 0)));
  ExpectNear(Dim->GetDefPoint(), Point("dimension", 1), 1e-9);
  ExpectNear(Dim->GetLinDefPoint1(), Point("dimension", 4), 1e-9);
  ExpectNear(Dim->GetLinDefPoint2(), Point("dimension", 7), 1e-9);
  ASSERT_NE(Dim->GetBlock(), nullptr);
  EXPECT_EQ(Dim->GetBlock()->GetName(), Str("dimension", 10));
}

// The example drawing, the same in every release.  Polylines of R13 are
// classic ones; later releases keep the 2-D ones as lightweight polylines.
void CheckExampleDrawing(TqdDXFConverter& Doc, TqdDWGVersion V) {
  // Only model space (layout 0) is counted here; its entities are grouped by the kind each
  // reports.
  std::map<TqdEntType, int32_t> Kinds;
  const TqdDXFBlock* Model = Doc.GetLayout(0)->GetBlock();
  for (int32_t I = 0; I < Model->GetCount(); ++I) {
    const TqdDXFEntity* E = Model->GetEntity(I);
    // A table is an insert of its "*T" block; it is no insert record.
    const auto* Insert = dynamic_cast<const TqdDXFInsert*>(E);
    // Inserts of blocks whose names start with "*T" are skipped, so the insert count below covers
    // real inserts only.
    if (Insert != nullptr && Insert->GetBlock() != nullptr && Insert->GetBlock()->GetName().starts_with("*T")) continue;
    ++Kinds[E->GetEntType()];
  }
  // In each release 13 polylines are counted: R13 keeps all 13 as classic polylines, while later
  // releases keep 2 classic and 11 lightweight.
  if (V == acR13) {
    EXPECT_EQ(Kinds[cePolyline], 13);
    EXPECT_EQ(Kinds[ceLWPolyline], 0);
    EXPECT_EQ(Kinds[ceInsert], 12);
  } else {
    EXPECT_EQ(Kinds[cePolyline], 2);
    EXPECT_EQ(Kinds[ceLWPolyline], 11);
    EXPECT_EQ(Kinds[ceInsert], 10);
  }
  EXPECT_EQ(Kinds[ceDimension], 9);

  // The long closed polyline and the bulged one.
  auto* Long = ByHandle<TqdDXFPolyline>(Doc, 0x75B);
  ASSERT_NE(Long, nullptr);
  EXPECT_TRUE(Long->IsClosed());
  // Checking a count of 3635 vertices proves that a very long vertex chain is read to its end.
  EXPECT_EQ(Long->GetCount(), 3635);
  auto* Bulged = ByHandle<TqdDXFPolyline>(Doc, 0x156);
  ASSERT_NE(Bulged, nullptr);
  ASSERT_EQ(Bulged->GetCount(), 25);
  // Every one of the 25 vertices must carry a bulge, so a reader that dropped bulges anywhere
  // along the chain would fail here.
  for (int32_t I = 0; I < 25; ++I) EXPECT_NE(Bulged->GetVertex(I)->GetBulge(), 0.0) << I;

  auto* P3 = ByHandle<TqdDWGPolyline>(Doc, 0x41A);
  ASSERT_NE(P3, nullptr);
  EXPECT_TRUE(P3->GetIs3D());
  // The third vertex alone lies at Z 5, which shows that 3-D coordinates survive and are not
  // flattened.
  const TFPoint Want3D[] = {{1945.932, 4029.762, 0}, {2263.009, 4198.777, 0}, {4263.009, 5198.777, 5}, {3869.534, 4177.65, 0}};
  ASSERT_EQ(P3->GetCount(), 4);
  for (int32_t I = 0; I < 4; ++I) ExpectNear(P3->GetVertex(I)->GetPoint(), Want3D[I], 1e-3);

  auto* Face = ByHandle<TqdDWGPolyline>(Doc, 0x4E4);
  ASSERT_NE(Face, nullptr);
  EXPECT_EQ(Face->GetFlags(), TqdCADBasePolyline::FlagPolyFaceMesh);
  int32_t Faces = 0;
  // A polyface mesh holds both position vertices and face records; requiring a count strictly
  // between zero and the total proves that both kinds are present.
  for (int32_t I = 0; I < Face->GetCount(); ++I) Faces += Face->GetVertex(I)->IsFaceRecord();
  EXPECT_GT(Faces, 0);
  EXPECT_LT(Faces, Face->GetCount());

  auto* Simple = ByHandle<TqdDXFText>(Doc, 0x17B);
  ASSERT_NE(Simple, nullptr);
  EXPECT_EQ(Simple->GetText(), "teksto simpla");
  EXPECT_DOUBLE_EQ(Simple->GetHeight(), 100.0);
  // "xx" is fitted between its points (alignment 3): the document derives
  // its drawn height from them; the stored height is checked framed.
  auto* XX = ByHandle<TqdDXFText>(Doc, 0x4E3);
  ASSERT_NE(XX, nullptr);
  EXPECT_EQ(XX->GetText(), "xx");
  // The rotation of about 18.4 degrees comes from the two fit points; the stored height is checked
  // framed in the test that calls this function.
  EXPECT_NEAR(XX->GetRotation(), 18.4255, 1e-4);

  auto* M = ByHandle<TqdDXFMText>(Doc, 0x179);
  ASSERT_NE(M, nullptr);
  EXPECT_DOUBLE_EQ(M->GetHeight(), 50.0);
  // Paragraphs are counted as one more than the "\P" separators; with two separators there are 3
  // paragraphs.
  int32_t Paragraphs = 1;
  // The search resumes two characters after each hit, past the two-character code, so a separator
  // is never counted twice.
  for (std::size_t At = M->GetText().find("\\P"); At != std::string::npos; At = M->GetText().find("\\P", At + 2))
    ++Paragraphs;
  EXPECT_EQ(Paragraphs, 3);

  auto* Bloko = ByHandle<TqdDXFInsert>(Doc, 0x190);
  ASSERT_NE(Bloko, nullptr);
  ASSERT_NE(Bloko->GetBlock(), nullptr);
  // The name is compared in upper case, so a block stored as "Bloko" or "bloko" still matches.
  EXPECT_EQ(UpperCaseName(Bloko->GetBlock()->GetName()), "BLOKO");
  ASSERT_EQ(Bloko->GetCount(), 1);
  EXPECT_EQ(Bloko->GetAttrib(0)->GetTag(), "ETIKEDO");
  EXPECT_EQ(Bloko->GetAttrib(0)->GetValue(), "valoro de la teksto en bloko");
  auto* Scaled = ByHandle<TqdDXFInsert>(Doc, 0x756);
  ASSERT_NE(Scaled, nullptr);
  // The negative Y scale is a mirrored insert; its sign must survive the read.
  ExpectNear(Scaled->GetScale(), {3256.518, -1843.492, 3256.518}, 1e-3);
  EXPECT_NEAR(Scaled->GetAngle(), 311.344, 1e-3);
  // The CIRKLO_PUNKTOJ inserts are gathered from every block and layout, and their X and Y values
  // are kept once each to within 1e-6.
  std::vector<double> Xs, Ys;
  for (TqdDXFEntity* E : AllEntities(Doc))
    if (auto* I = dynamic_cast<TqdDXFInsert*>(E); I != nullptr && I->GetBlock() != nullptr &&
                                                  I->GetBlock()->GetName() == "CIRKLO_PUNKTOJ") {
      const auto Add = [](std::vector<double>& L, double V) {
        for (double W : L)
          if (std::fabs(W - V) < 1e-6) return;
        L.push_back(V);
      };
      Add(Xs, I->GetPoint().X);
      Add(Ys, I->GetPoint().Y);
    }
  // Four distinct X values and two distinct Y values mean the inserts sit on a grid of 4 columns
  // by 2 rows.
  EXPECT_EQ(Xs.size(), 4u);
  EXPECT_EQ(Ys.size(), 2u);

  // The dimensions by handle.  The ordinate dimension 430 stores the X-type
  // bit, which the type byte carries as 64.
  const std::pair<uint64_t, int> Dims[] = {{0x37E, 33}, {0x420, 38}, {0x430, 102}, {0x43B, 34}, {0x453, 38},
                                           {0x467, 32}, {0x47F, 32}, {0x497, 32},   {0x4AF, 32}};
  for (const auto& [Handle, Type] : Dims) {
    auto* D = ByHandle<TqdDXFDimension>(Doc, Handle);
    ASSERT_NE(D, nullptr) << Handle;
    EXPECT_EQ(D->GetDimType(), Type) << Handle;
    ASSERT_NE(D->GetBlock(), nullptr) << Handle;
    // A dimension's block name starts with "*D", and each dimension must also have a style.
    EXPECT_EQ(D->GetBlock()->GetName().substr(0, 2), "*D") << Handle;
    EXPECT_NE(D->GetStyle(), nullptr) << Handle;
  }

  // The hatch is checked only from R14 on.
  if (V >= acR14) {
    auto* H = ByHandle<TqdCADHatch>(Doc, 0x24F);
    ASSERT_NE(H, nullptr);
    // The ANGLE pattern has two families, at 0 and 90 degrees, each with a dash of 10.16 and a gap
    // of -3.81; negative lengths are gaps in the DXF pattern convention.
    EXPECT_EQ(H->GetPatternName(), "ANGLE");
    EXPECT_DOUBLE_EQ(H->GetPatternScale(), 2.0);
    ASSERT_EQ(H->GetPatternLineCount(), 2);
    for (int32_t I = 0; I < 2; ++I) {
      const TqdHatchPatternLine* L = H->GetPatternLine(I);
      EXPECT_NEAR(L->Angle, 90.0 * I, 1e-9);
      ASSERT_NE(L->Dashes, nullptr);
      ASSERT_EQ(L->Dashes->GetCount(), 2);
      EXPECT_NEAR(L->Dashes->GetItem(0), 10.16, 1e-9);
      EXPECT_NEAR(L->Dashes->GetItem(1), -3.81, 1e-9);
    }
  }
  // The two wipeouts differ in clip point count, 12 and 4, so a reader that mixed up their
  // boundaries would fail.
  for (const auto& [Handle, Count] : {std::pair<uint64_t, int32_t>{0x258, 12}, {0x75A, 4}}) {
    auto* W = ByHandle<TqdCADWipeout>(Doc, Handle);
    ASSERT_NE(W, nullptr) << Handle;
    EXPECT_EQ(W->GetClipPointCount(), Count) << Handle;
  }
  auto* ML = ByHandle<TqdCADMLine>(Doc, 0x75C);
  ASSERT_NE(ML, nullptr);
  EXPECT_EQ(ML->GetCount(), 4);
  EXPECT_DOUBLE_EQ(ML->GetScale(), 20.0);

  // Both paper-space viewports share one centre and size, and neither may carry the
  // clipped-by-entity status bit.
  for (const uint64_t Handle : {0x84u, 0x88u}) {
    auto* VP = ByHandle<TqdDXFViewport>(Doc, Handle);
    ASSERT_NE(VP, nullptr) << Handle;
    ExpectNear(VP->GetCenter(), {133.35, 101.6, 0}, 1e-3);
    EXPECT_NEAR(VP->GetWidth(), 428.29, 1e-2);
    EXPECT_NEAR(VP->GetHeight(), 228.42, 1e-2);
    EXPECT_EQ(VP->GetStatusFlags() & TqdDXFViewport::StatusClippedByEntity, 0) << Handle;
  }
}

TEST(DWGEntityFiles2, TheExampleDrawingInEveryRelease) {
  const std::pair<const char*, TqdDWGVersion> Files[] = {
      {"example_r13.dwg", acR13},   {"example_r14.dwg", acR14},   {"example_2000.dwg", acR2000},
      {"example_2004.dwg", acR2004}, {"example_2007.dwg", acR2007}, {"example_2010.dwg", acR2010},
      {"example_2013.dwg", acR2013}};
  // ASSERT_NO_THROW ends the test at the first release that throws, so the releases after it are
  // not checked.
  for (const auto& [Name, V] : Files) {
    SCOPED_TRACE(Name);
    std::unique_ptr<TqdDWGImage> Image;
    ASSERT_NO_THROW(Image = LoadDrawing(Name));
    CheckExampleDrawing(*Image->GetConverter(), V);
  }
  // The stored height of the fitted text.
  TFramedDrawing D("example_2000.dwg", acR2000);
  auto XX = ReadFramed<TdwgText, TqdDXFText>(D, 0x4E3);
  EXPECT_NEAR(XX->GetHeight(), 280.7367, 1e-4);
  EXPECT_EQ(XX->GetHAlign(), 3);
}

// ---------------------------------------------------------------- built records

// A record built with Fields (its field declaration run with the writer)
// and read back by the reader TReader into a new TItem.
template <class TReader, class TItem>
struct TRecordRead {
  // The members are built in declaration order: Doc first, because Reader takes the address of
  // Doc.Reader, and Owned last.
  TRecordRead(const TEntitySpec& S, const std::function<void(TdwgFieldWriter&)>& Fields)
      : Doc(S.Version), Reader(&Doc.Reader, nullptr), Owned(new TItem()) {
    // The reader fills the item it is given, so Item must point at the owned object before the
    // record loads.
    Reader.Item = Owned.get();
    LoadBuiltObject(Reader, BuildEntity(S, Fields), S.Handle);
    // A solid hatch gives way to a new item while it reads.
    if (Reader.Item != Owned.get()) {
      (void)Owned.release();
      Owned.reset(Reader.Item);
    }
  }
  // After a swap to another class, Get returns nullptr instead of a wrongly typed pointer.
  TItem* Get() const { return dynamic_cast<TItem*>(Reader.Item); }
  TDocReader Doc;
  TReader Reader;
  std::unique_ptr<TqdDXFEntity> Owned;
};

// The message of the EReadError that reading the record raises, "" when it
// reads.
template <class TReader, class TItem>
std::string ReadError(const TEntitySpec& S, const std::function<void(TdwgFieldWriter&)>& Fields) {
  // Only EReadError becomes a message; any other exception passes to the test and fails it, and
  // success returns "".
  TDocReader Doc(S.Version);
  TReader Reader(&Doc.Reader, nullptr);
  std::unique_ptr<TqdDXFEntity> Item(new TItem());
  Reader.Item = Item.get();
  try {
    LoadBuiltObject(Reader, BuildEntity(S, Fields), S.Handle);
  } catch (const EReadError& E) {
    return E.GetMessage();
  }
  return "";
}

// A spec with only the release set; every other field keeps the default that TEntitySpec gives it.
TEntitySpec Spec(TqdDWGVersion V) {
  TEntitySpec S;
  S.Version = V;
  return S;
}

// A record of release V whose own handles are Handles (the declaration of
// the reader's handles, run with the writer).
TEntitySpec Spec(TqdDWGVersion V, std::function<void(TdwgFieldWriter&)> Handles) {
  // Handles is stored as a function and runs when the record is built, with the writer's state as
  // the caller sets it up.
  TEntitySpec S = Spec(V);
  S.RecordHandles = std::move(Handles);
  return S;
}

// The polyline's handle fields with no owned vertices, because the writer's first, last and owned
// lists are left at their defaults.
void NoOwned(TdwgFieldWriter& f) { PolylineHandleFields(f); }
void Style11(TdwgFieldWriter& f) {
  // The text style handle is 0x11, which the tests read back from StyleHandle.
  uint64_t Style = 0x11;
  TextHandleFields(f, Style);
}
void Block2A(TdwgFieldWriter& f) {
  // The insert's block handle is 0x2A, and the false argument writes no attribute handles.
  uint64_t Block = 0x2A;
  InsertHandleFields(f, Block, false);
}

// ---------------------------------------------------------------- polylines

TEST(DWGEntityRecords2, PolylineKindsAndTheirVertexHandles) {
  TdwgPolylineData D;
  D.Flags = 1;
  D.StartWidth = 0.5;
  D.EndWidth = 0.75;
  D.Thickness = 2;
  D.Elevation = 3;
  D.Extrusion = {0, 1, 0};
  // The versions cover both handle forms: R14 and R2000 store only the first and last owned
  // handle, while R2004 and R2010 also store the counted list.
  for (const TqdDWGVersion V : {acR14, acR2000, acR2004, acR2010}) {
    SCOPED_TRACE(int(V));
    TEntitySpec S = Spec(V);
    const std::vector<uint64_t> Owned{0x50, 0x51, 0x52};
    // The writer's owned-handle state is set before PolylineHandleFields runs, because that
    // function writes whichever form the release uses.
    S.RecordHandles = [&](TdwgFieldWriter& f) {
      f.FirstOwned = 0x50;
      f.LastOwned = 0x52;
      f.OwnedHandles = Owned;
      PolylineHandleFields(f);
    };
    TdwgPolylineData W = D;
    // The owned count in the data must match the three handles of the list, since from R2004 the
    // count decides how many handles are read.
    W.OwnedCount = 3;
    TRecordRead<TdwgPolyline, TqdDWGPolyline> R(S, [&](TdwgFieldWriter& f) { Polyline2DFields(f, W); });
    const TqdDWGPolyline* P = R.Get();
    EXPECT_TRUE(P->IsClosed());
    EXPECT_DOUBLE_EQ(P->GetStartWidth(), 0.5);
    EXPECT_DOUBLE_EQ(P->GetEndWidth(), 0.75);
    EXPECT_DOUBLE_EQ(P->GetThickness(), 2);
    EXPECT_DOUBLE_EQ(P->GetElevation(), 3);
    ExpectNear(P->GetExtrusion(), {0, 1, 0});
    EXPECT_EQ(R.Reader.FirstOwned, 0x50u);
    EXPECT_EQ(R.Reader.LastOwned, 0x52u);
    if (V >= acR2004) {
      EXPECT_EQ(R.Reader.OwnedHandles, Owned);
    }
  }
  {
    // R2004 with no vertices: no owned handles are read.
    TEntitySpec S = Spec(acR2004, NoOwned);
    TdwgPolylineData W;
    TRecordRead<TdwgPolyline3D, TqdDWGPolyline> R(S, [&](TdwgFieldWriter& f) { Polyline3DFields(f, W); });
    EXPECT_TRUE(R.Reader.OwnedHandles.empty());
    EXPECT_EQ(R.Get()->GetCount(), 0);
    EXPECT_TRUE(R.Get()->GetIs3D());
    EXPECT_FALSE(R.Get()->IsClosed());
  }
  {
    TdwgPolylineData W;
    // For a polyface mesh, M and N hold the vertex and face counts; both must come back unchanged.
    W.M = 8;
    W.N = 3;
    TRecordRead<TdwgPFace, TqdDWGPolyline> R(Spec(acR2000, NoOwned), [&](TdwgFieldWriter& f) { PolyfaceFields(f, W); });
    EXPECT_EQ(R.Get()->GetFlags(), TqdCADBasePolyline::FlagPolyFaceMesh);
    EXPECT_EQ(R.Get()->GetM(), 8);
    EXPECT_EQ(R.Get()->GetN(), 3);
  }
  {
    // A zero density keeps the count, another replaces it.
    TdwgPolylineData W;
    // Flag 1 closes the mesh and Flag3DMesh marks it as a 3-D mesh; M density stays 0 and N
    // density is 6.
    W.Flags = TqdCADBasePolyline::Flag3DMesh | 1;
    W.M = 4;
    W.N = 3;
    W.NDensity = 6;
    TRecordRead<TdwgMesh, TqdDWGPolyline> R(Spec(acR2000, NoOwned), [&](TdwgFieldWriter& f) { MeshFields(f, W); });
    EXPECT_EQ(R.Get()->GetM(), 4);
    // N density 6 replaces N = 3, while the zero M density leaves M at 4.
    EXPECT_EQ(R.Get()->GetN(), 6);
    EXPECT_TRUE(R.Get()->IsClosed());
    EXPECT_TRUE(R.Get()->GetIsMesh3D());
  }
  {
    // An owned-handle count the object cannot hold.
    TEntitySpec S = Spec(acR2004);
    TdwgPolylineData W;
    // Reading 0x10000000 owned handles would need far more bits than the built object holds, so
    // the read must fail before it allocates any list.
    W.OwnedCount = 0x10000000;
    const auto Fields = [&](TdwgFieldWriter& f) { Polyline2DFields(f, W); };
    EXPECT_NE((ReadError<TdwgPolyline, TqdDWGPolyline>(S, Fields)), "");
  }
}

TEST(DWGEntityRecords2, VertexRecords) {
  {
    // A negative start width stands for both widths; the bulge follows.
    TdwgVertexData D;
    D.Flags = 1;
    D.Point = {1, 2, 3};
    // Equal widths are stored as one negated start width; the reader sees the negative value and
    // sets both widths from it.
    D.StartWidth = D.EndWidth = 2.5;
    D.Bulge = 0.4;
    D.Id = 77;
    D.Tangent = 0.25;
    for (const TqdDWGVersion V : {acR2000, acR2010}) {
      SCOPED_TRACE(int(V));
      // Copy goes through a bare writer once before the record is built, and that write's output
      // is not used.
      TdwgBitWriter Probe;
      TdwgFieldWriter PW(Probe, V);
      TdwgVertexData Copy = D;
      Vertex2DFields(PW, Copy);
      TRecordRead<TdwgVertex2D, TqdDXFVertex> R(Spec(V), [&](TdwgFieldWriter& f) { Vertex2DFields(f, Copy); });
      EXPECT_EQ(R.Get()->GetFlags(), 1);
      ExpectNear(R.Get()->GetPoint(), {1, 2, 3});
      EXPECT_DOUBLE_EQ(R.Get()->GetStartWidth(), 2.5);
      EXPECT_DOUBLE_EQ(R.Get()->GetEndWidth(), 2.5);
      EXPECT_DOUBLE_EQ(R.Get()->GetBulge(), 0.4);
    }
    // Only one width was stored: the record is one BD shorter than with two.
    TdwgBitWriter One, Two;
    TdwgFieldWriter F1(One, acR2000), F2(Two, acR2000);
    TdwgVertexData Same = D, Different = D;
    Different.EndWidth = 3.5;
    Vertex2DFields(F1, Same);
    Vertex2DFields(F2, Different);
    EXPECT_EQ(Two.BitCount() - One.BitCount(), 66u);
  }
  {
    TdwgVertexData D;
    // Even with every face index at its default, the record reads as a face record that has a
    // face.
    TRecordRead<TdwgVertexFace, TqdDXFVertex> R(Spec(acR2000), [&](TdwgFieldWriter& f) { VertexFaceFields(f, D); });
    EXPECT_TRUE(R.Get()->IsFaceRecord());
    EXPECT_NE(R.Get()->GetFace(), nullptr);
    D.Face[0] = 1;
    // A negative face index must keep its sign; in the polyface convention the sign marks a hidden
    // edge.
    D.Face[1] = -2;
    D.Face[2] = 3;
    D.Face[3] = 4;
    TRecordRead<TdwgVertexFace, TqdDXFVertex> R2(Spec(acR2000), [&](TdwgFieldWriter& f) { VertexFaceFields(f, D); });
    EXPECT_EQ(R2.Get()->GetFaceIndex2(), -2);
    EXPECT_EQ(R2.Get()->GetFaceIndex4(), 4);
  }
  {
    TdwgVertexData D;
    // Flag 32 is the DXF flag of a 3-D polyline vertex.
    D.Flags = 32;
    D.Point = {4, 5, 6};
    TRecordRead<TdwgVertex, TqdDXFVertex> R(Spec(acR14), [&](TdwgFieldWriter& f) { VertexFields(f, D); });
    EXPECT_EQ(R.Get()->GetFlags(), 32);
    ExpectNear(R.Get()->GetPoint(), {4, 5, 6});
  }
}

TdwgLWPlineData SampleLWPline() {
  // Three points with a bulge and a width pair each; the flags announce bulges and widths but no
  // vertex ids, which the next test adds.
  TdwgLWPlineData D;
  D.Points = {{1, 2}, {3, 2.5}, {3, 7}};
  D.Bulges = {0.5, 0, -1};
  D.Widths = {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}};
  D.Flags = dwgLWBulges | dwgLWWidths;
  return D;
}

TEST(DWGEntityRecords2, LightweightPolylineWithIdsAndWidths) {
  // From R2010 the vertex identifiers stand between the bulges and the
  // widths (their count between the two counts): the widths stay widths.
  TdwgLWPlineData D = SampleLWPline();
  // Turning on the id flag makes R2010 and later store the ids, which must then not be read as
  // widths.
  D.Flags |= dwgLWVertexIds;
  D.Ids = {1000, 2000, 3000};
  for (const TqdDWGVersion V : {acR2010, acR2013}) {
    SCOPED_TRACE(int(V));
    TRecordRead<TdwgLWPline, TqdDXFLWPolyline> R(Spec(V), [&](TdwgFieldWriter& f) { LWPlineFields(f, D); });
    const TqdDXFLWPolyline* P = R.Get();
    ASSERT_EQ(P->GetCount(), 3);
    for (int32_t I = 0; I < 3; ++I) {
      ExpectNear(P->GetVertex(I)->GetPoint(), {D.Points[I].X, D.Points[I].Y, 0});
      EXPECT_DOUBLE_EQ(P->GetVertex(I)->GetBulge(), D.Bulges[I]);
      EXPECT_DOUBLE_EQ(P->GetVertex(I)->GetStartWidth(), D.Widths[I].X);
      EXPECT_DOUBLE_EQ(P->GetVertex(I)->GetEndWidth(), D.Widths[I].Y);
    }
  }
  // The record as the bits lie: after the counts (points, bulges, ids,
  // widths) come the points, the bulges, the ids, the widths: one point,
  // one bulge, two ids, one width pair.
  TdwgBitWriter W;
  // The flags come first, then four BL counts: one point, one bulge, two ids and one width pair.
  // The id count differs from the point count so that each count is shown to be read on its own.
  W.BS(int16_t(dwgLWBulges | dwgLWWidths | dwgLWVertexIds)).BL(1).BL(1).BL(2).BL(1);
  // The data follows in the same order as the counts: the point as two RD, the bulge as BD, the
  // two ids as BL, and the width pair as two BD.
  W.RD(4).RD(5).BD(0.25).BL(42).BL(43).BD(1.5).BD(2.5);
  TdwgLWPlineData Read;
  TDocReader Doc(acR2010);
  TdwgLWPline Reader(&Doc.Reader, nullptr);
  // The field declaration runs straight on a cursor over the bare bits, without the common entity
  // data or the handles around it.
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  TdwgFieldReader f(C, Reader);
  LWPlineFields(f, Read);
  EXPECT_EQ(Read.Ids, (std::vector<uint32_t>{42, 43}));
  ASSERT_EQ(Read.Widths.size(), 1u);
  EXPECT_DOUBLE_EQ(Read.Widths[0].X, 1.5);
  EXPECT_DOUBLE_EQ(Read.Widths[0].Y, 2.5);
  // The cursor must end exactly at the last bit written, so nothing was skipped or read twice.
  EXPECT_EQ(C.Pos, W.BitCount());
}

TEST(DWGEntityRecords2, LightweightPolylineFields) {
  {
    // R14 stores every point as 2RD, R2000 later points as DD.
    TdwgLWPlineData D = SampleLWPline();
    // Every optional field is flagged: closed, linetype generation, constant width, elevation,
    // thickness and extrusion.
    D.Flags = dwgLWClosed | dwgLWPlineGen | dwgLWConstWidth | dwgLWElevation | dwgLWThickness | dwgLWExtrusion;
    D.ConstWidth = 0.3;
    D.Elevation = 2;
    D.Thickness = 1.5;
    D.Extrusion = {0, 0, -1};
    for (const TqdDWGVersion V : {acR14, acR2000}) {
      SCOPED_TRACE(int(V));
      TRecordRead<TdwgLWPline, TqdDXFLWPolyline> R(Spec(V), [&](TdwgFieldWriter& f) { LWPlineFields(f, D); });
      const TqdDXFLWPolyline* P = R.Get();
      EXPECT_TRUE(P->IsClosed());
      // The dwgLWPlineGen flag is what GetContinuousLineType reports.
      EXPECT_TRUE(P->GetContinuousLineType());
      EXPECT_DOUBLE_EQ(P->GetConstantWidth(), 0.3);
      EXPECT_DOUBLE_EQ(P->GetElevation(), 2);
      EXPECT_DOUBLE_EQ(P->GetThickness(), 1.5);
      ExpectNear(P->GetExtrusion(), {0, 0, -1});
      ASSERT_EQ(P->GetCount(), 3);
      ExpectNear(P->GetVertex(2)->GetPoint(), {3, 7, 0});
    }
    // Three equal points: R14 stores each in 128 bits, R2000 the later two
    // as DD of their default (2 bits a coordinate).
    D.Points = {{1, 2}, {1, 2}, {1, 2}};
    TdwgBitWriter R14, R2000;
    TdwgFieldWriter F14(R14, acR14), F2000(R2000, acR2000);
    LWPlineFields(F14, D);
    LWPlineFields(F2000, D);
    EXPECT_EQ(R14.BitCount() - R2000.BitCount(), 2u * (128 - 4));
  }
  {
    // Five bulges for three points: the last two are read and dropped.
    TdwgLWPlineData D = SampleLWPline();
    D.Flags = dwgLWBulges;
    // Bulges 0.4 and 0.5 have no vertex; they must still be consumed, or the handles after them
    // would be read from the wrong bits.
    D.Bulges = {0.1, 0.2, 0.3, 0.4, 0.5};
    TRecordRead<TdwgLWPline, TqdDXFLWPolyline> R(Spec(acR2000), [&](TdwgFieldWriter& f) { LWPlineFields(f, D); });
    ASSERT_EQ(R.Get()->GetCount(), 3);
    EXPECT_DOUBLE_EQ(R.Get()->GetVertex(2)->GetBulge(), 0.3);
    // The layer handle 0x10 comes from the handle stream, so reading it right shows that the
    // reader ended the data at the right bit.
    EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
  }
  // Counts the object cannot hold fail before any list is sized.
  for (const int Which : {0, 1, 2, 3}) {
    SCOPED_TRACE(Which);
    const std::string Message = ReadError<TdwgLWPline, TqdDXFLWPolyline>(Spec(acR2010), [&](TdwgFieldWriter& f) {
      TdwgBitWriter& W = f.Cursor();
      W.BS(int16_t(dwgLWBulges | dwgLWWidths | dwgLWVertexIds));
      for (int I = 0; I < 4; ++I) W.BL(I == Which ? 0x40000000u : 1u);
    });
    EXPECT_EQ(Message, "DWG record count does not fit the object");
  }
}

TEST(DWGEntityRecords2, MultilineVerticesAndParameters) {
  TdwgMLineData D;
  D.Scale = 20;
  D.Justification = 2;
  D.BasePoint = {1, 1, 0};
  D.Flags = 3;
  D.LineCount = 2;
  D.Vertices = {{{1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {{5, 1, 0}, {1, 0, 0}, {0, 1, 0}}};
  // Vertex 0: lines of 2 and 1 parameters; vertex 1: 3 and 2; every line
  // one fill parameter.
  D.ParamCounts = {2, 1, 3, 2};
  D.Params = {0.5, 0, -0.5, 0.5, 1, 2, -0.5, 0};
  D.FillCounts = {1, 1, 1, 1};
  D.FillParams = {9, 9, 9, 9};
  TEntitySpec S = Spec(acR2000);
  S.RecordHandles = [](TdwgFieldWriter& f) {
    uint64_t Style = 0x99;
    MLineHandleFields(f, Style);
  };
  TRecordRead<TdwgMLine, TqdCADMLine> R(S, [&](TdwgFieldWriter& f) { MLineFields(f, D); });
  const TqdCADMLine* M = R.Get();
  EXPECT_EQ(R.Reader.StyleHandle, 0x99u);
  EXPECT_DOUBLE_EQ(M->GetScale(), 20);
  EXPECT_EQ(M->GetJustification(), 2);
  EXPECT_EQ(M->GetFlags(), 3);
  ExpectNear(M->GetStartPoint(), {1, 1, 0});
  ASSERT_EQ(M->GetCount(), 2);
  const TqdMVertex* V1 = M->GetVertex(1);
  ExpectNear(V1->GetPosition(), {5, 1, 0});
  ExpectNear(V1->GetMiter(), {0, 1, 0});
  ASSERT_EQ(V1->GetElementCount(), 2);
  EXPECT_EQ(V1->GetParamCount(0), 3);
  EXPECT_DOUBLE_EQ(V1->GetParam(0, 2), 2.0);
  EXPECT_DOUBLE_EQ(V1->GetParam(1, 0), -0.5);
  // A single parameter is padded to two.
  EXPECT_EQ(M->GetVertex(0)->GetParamCount(1), 2);

  // Vertices times lines, and parameter counts, beyond the object.
  for (const bool Vertices : {true, false}) {
    SCOPED_TRACE(Vertices);
    const std::string Message = ReadError<TdwgMLine, TqdCADMLine>(Spec(acR2000), [&](TdwgFieldWriter& f) {
      TdwgBitWriter& W = f.Cursor();
      // Scale BD, justification RC, base point, extrusion, flags BS, then 200 lines as an RC.
      W.BD(1).RC(0).BD3({0, 0, 0}).BD3({0, 0, 1}).BS(0).RC(200);
      // 30000 vertices times 200 lines far exceeds the object. Otherwise one vertex with its three
      // points is written, followed by a parameter count of 30000.
      W.BS(Vertices ? 30000 : 1);
      if (!Vertices) W.BD3({0, 0, 0}).BD3({0, 0, 0}).BD3({0, 0, 0}).BS(30000);
    });
    EXPECT_EQ(Message, "DWG record count does not fit the object");
  }
}

// ---------------------------------------------------------------- texts

TEST(DWGEntityRecords2, TextAtItsElevationInEveryLayout) {
  // R13 and R14 store the elevation as in R2000: both points lie at it.
  TdwgTextData D;
  // Both points are written at Z 0, so the Z of 10 on the points read back can only come from the
  // elevation.
  D.Elevation = 10;
  D.Insertion = {1, 2, 0};
  D.Alignment = {4, 2, 0};
  D.Height = 2.5;
  D.Rotation = Pi / 2;
  D.Oblique = Pi / 12;
  D.WidthFactor = 0.8;
  D.Text = "at ten";
  D.HAlign = 2;
  for (const TqdDWGVersion V : {acR13, acR14, acR2000, acR2007}) {
    SCOPED_TRACE(int(V));
    TdwgTextData W = D;
    TRecordRead<TdwgText, TqdDXFText> R(Spec(V, Style11), [&](TdwgFieldWriter& f) { TextFields(f, W); });
    const TqdDXFText* T = R.Get();
    ExpectNear(T->GetPoint(), {1, 2, 10});
    ExpectNear(T->GetPoint2(), {4, 2, 10});
    EXPECT_DOUBLE_EQ(T->GetHeight(), 2.5);
    // The record stores angles in radians and the item gives degrees: pi/2 is 90, and the oblique
    // angle pi/12 is 15.
    EXPECT_NEAR(T->GetRotation(), 90.0, 1e-5);
    EXPECT_NEAR(T->GetObliqueAngle(), 15.0, 1e-9);
    EXPECT_NEAR(T->GetWidthFactor(), 0.8, 1e-6);
    EXPECT_EQ(T->GetText(), "at ten");
    EXPECT_EQ(T->GetHAlign(), 2);
  }
}

TEST(DWGEntityRecords2, TextWithEveryFieldAtItsDefault) {
  // Data flags 0xFF: no elevation, alignment, angles, width factor,
  // generation or alignment fields; the alignment point is the insertion
  // point at Z 0, and the rest keeps what the text had.
  TdwgTextData D;
  D.Insertion = {3, 4, 0};
  D.Alignment = D.Insertion;
  D.Height = 1;
  D.Text = "plain";
  // 0xFF is the flag byte the helper derives when every optional field holds its default; with it
  // set, none of those fields is written.
  EXPECT_EQ(DWGTextDataFlags(D), 0xFF);
  TRecordRead<TdwgText, TqdDXFText> R(Spec(acR2000, Style11), [&](TdwgFieldWriter& f) { TextFields(f, D); });
  // A newly built text supplies the defaults that the fields left out must keep.
  const TqdDXFText Fresh;
  // With no alignment point stored, the insertion point (3, 4) stands in for it.
  ExpectNear(R.Get()->GetPoint2(), {3, 4, 0});
  EXPECT_EQ(R.Get()->GetRotation(), Fresh.GetRotation());
  EXPECT_EQ(R.Get()->GetWidthFactor(), Fresh.GetWidthFactor());
  EXPECT_EQ(R.Get()->GetHAlign(), Fresh.GetHAlign());
  EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
}

TEST(DWGEntityRecords2, AttributesDefinitionsAndShapes) {
  for (const TqdDWGVersion V : {acR14, acR2000, acR2010}) {
    SCOPED_TRACE(int(V));
    TdwgAttribData D;
    D.Text.Text = "word";
    D.Text.Height = 0.2;
    D.Tag = "TAG";
    // Attribute flag 2 is constant in the DXF attribute flags, and flag 1 below is invisible.
    D.Flags = 2;
    D.Prompt = "PROMPT";
    D.Version = 1;
    const TEntitySpec S = Spec(V, Style11);
    TRecordRead<TdwgAttdef, TqdDXFAttdef> Def(S, [&](TdwgFieldWriter& f) { AttdefFields(f, D); });
    EXPECT_EQ(Def.Get()->GetTag(), "TAG");
    EXPECT_EQ(Def.Get()->GetValue(), "word");
    // A definition shows its tag as its text, while an attribute shows its value.
    EXPECT_EQ(Def.Get()->GetText(), "TAG");
    EXPECT_TRUE(Def.Get()->IsConstant());
    EXPECT_EQ(Def.Reader.StyleHandle, 0x11u);

    D.Flags = 1;
    TRecordRead<TdwgAttrib, TqdDXFAttrib> A(S, [&](TdwgFieldWriter& f) { AttribFields(f, D); });
    EXPECT_EQ(A.Get()->GetTag(), "TAG");
    EXPECT_EQ(A.Get()->GetValue(), "word");
    EXPECT_EQ(A.Get()->GetText(), "word");
    EXPECT_TRUE(A.Get()->IsInvisible());
    EXPECT_EQ(A.Reader.StyleHandle, 0x11u);
  }
  TdwgShapeData D;
  D.Insertion = {6, 6, 1};
  D.Scale = 1.5;
  D.Rotation = Pi / 6;
  D.WidthFactor = 0.5;
  D.ShapeNumber = 131;
  D.Extrusion = {0, 0, -1};
  TRecordRead<TdwgShape, TqdDXFShape> Sh(Spec(acR2000, Style11), [&](TdwgFieldWriter& f) { ShapeFields(f, D); });
  ExpectNear(Sh.Get()->GetPoint(), {6, 6, 1});
  EXPECT_DOUBLE_EQ(Sh.Get()->GetHeight(), 1.5);
  // The rotation pi/6 comes back in degrees as 30.
  EXPECT_NEAR(Sh.Get()->GetRotation(), 30.0, 1e-5);
  EXPECT_EQ(Sh.Get()->GetShapeNumber(), 131);
  ExpectNear(Sh.Get()->GetExtrusion(), {0, 0, -1});
}

TEST(DWGEntityRecords2, MultilineTextInEveryRelease) {
  TdwgMTextData D;
  D.Insertion = {1, 2, 3};
  D.Direction = {0, 1, 0};
  D.RefWidth = 13;
  D.Height = 0.2;
  D.Attachment = 7;
  D.Text = "one^Itwo^Jthree";
  D.LineSpacingStyle = 2;
  D.LineSpacingFactor = 1.5;
  D.BackgroundFlags = 1;
  D.BackgroundColor = TqdColorCAD{0, 5, {}};
  // R14 has no line spacing factor field, so the factor is checked only from R2000.
  for (const TqdDWGVersion V : {acR14, acR2000, acR2004, acR2007, acR2013}) {
    SCOPED_TRACE(int(V));
    const TEntitySpec S = Spec(V, Style11);
    TRecordRead<TdwgMText, TqdDXFMText> R(S, [&](TdwgFieldWriter& f) { MTextFields(f, D); });
    const TqdDXFMText* M = R.Get();
    ExpectNear(M->GetPoint(), {1, 2, 3});
    ExpectNear(M->GetDirection(), {0, 1, 0});
    EXPECT_FLOAT_EQ(float(M->GetRefWidth()), 13.f);
    EXPECT_DOUBLE_EQ(M->GetHeight(), 0.2);
    EXPECT_EQ(M->GetAttachmentPoint(), 7);
    EXPECT_EQ(M->GetText(), "one^Itwo^Jthree");
    if (V >= acR2000) {
      EXPECT_FLOAT_EQ(float(M->GetLineSpacingFactor()), 1.5f);
    }
    EXPECT_EQ(R.Reader.StyleHandle, 0x11u);
  }
}

// ---------------------------------------------------------------- inserts and dimensions

TEST(DWGEntityRecords2, InsertScalesAndAttributes) {
  struct TCase {
    TFPoint Scale;
    uint64_t Bits;  // of the scale after the flags (R2000)
  };
  // Trace of the R2000 scale form, after 2 flag bits: (1,1,1) needs nothing more; a uniform 2.5 is
  // one RD of 64 bits; (1,2,3) has X at 1, with Y and Z each a DD of 2 + 64 bits; (2,3,4) has X as
  // RD plus two DD, 64 + 132.
  const TCase Cases[] = {{{1, 1, 1}, 0}, {{2.5, 2.5, 2.5}, 64}, {{1, 2, 3}, 2 * 66}, {{2, 3, 4}, 64 + 2 * 66}};
  for (const TCase& T : Cases) {
    TdwgInsertData D;
    D.Point = {6, 1, 3};
    D.Scale = T.Scale;
    D.Rotation = Pi / 6;
    for (const TqdDWGVersion V : {acR14, acR2000}) {
      SCOPED_TRACE(::testing::Message() << T.Scale.X << " " << T.Scale.Y << " " << int(V));
      TRecordRead<TdwgInsert, TqdDXFInsert> R(Spec(V, Block2A), [&](TdwgFieldWriter& f) { InsertFields(f, D); });
      ExpectNear(R.Get()->GetPoint(), {6, 1, 3});
      ExpectNear(R.Get()->GetScale(), T.Scale);
      EXPECT_NEAR(R.Get()->GetAngle(), 30.0, 1e-5);
      // No attribute flag was written, so the reader must not expect owned attributes.
      EXPECT_FALSE(R.Reader.HasAttributes);
    }
    TdwgBitWriter W;
    TdwgFieldWriter F(W, acR2000);
    InsertScaleFields(F, D.Scale);
    EXPECT_EQ(W.BitCount(), 2 + T.Bits);
  }
  // Attribute handles after the block handle: first and last before R2004,
  // the counted list from R2004.
  for (const TqdDWGVersion V : {acR2000, acR2004}) {
    SCOPED_TRACE(int(V));
    TdwgInsertData D;
    D.HasAttributes = true;
    D.OwnedCount = 2;
    TEntitySpec S = Spec(V);
    S.RecordHandles = [](TdwgFieldWriter& f) {
      uint64_t Block = 0x2A;
      f.FirstOwned = 0x42;
      f.LastOwned = 0x43;
      f.OwnedHandles = {0x42, 0x43};
      InsertHandleFields(f, Block, true);
    };
    TRecordRead<TdwgInsert, TqdDXFInsert> R(S, [&](TdwgFieldWriter& f) { InsertFields(f, D); });
    EXPECT_TRUE(R.Reader.HasAttributes);
    EXPECT_EQ(R.Reader.BlockHandle, 0x2Au);
    EXPECT_EQ(R.Reader.FirstOwned, 0x42u);
    EXPECT_EQ(R.Reader.LastOwned, 0x43u);
  }
  // A multiple insert: a row count of 0 keeps one row.
  TdwgInsertData M;
  M.Columns = 3;
  // A row count of 0 is read as one row; the columns and spacings pass through unchanged.
  M.Rows = 0;
  M.ColumnSpacing = 2.5;
  M.RowSpacing = 4;
  TRecordRead<TdwgMInsert, TqdCADMInsert> R(Spec(acR2000, Block2A), [&](TdwgFieldWriter& f) { MInsertFields(f, M); });
  EXPECT_EQ(R.Get()->GetColCount(), 3);
  EXPECT_EQ(R.Get()->GetRowCount(), 1);
  EXPECT_DOUBLE_EQ(R.Get()->GetColSpacing(), 2.5);
  EXPECT_DOUBLE_EQ(R.Get()->GetRowSpacing(), 4);
}

template <class TReader>
std::unique_ptr<TqdDXFDimension> ReadDimension(TqdDWGVersion V, const TdwgDimensionData& D,
                                               void (*Fields)(TdwgFieldWriter&, TdwgDimensionData&),
                                               uint64_t* StyleHandle = nullptr, uint64_t* BlockHandle = nullptr) {
  TEntitySpec S = Spec(V);
  // The dimension style handle 0x61 is written first and the block handle 0x62 after it, so
  // swapping the two would show in the handles read back.
  S.RecordHandles = [](TdwgFieldWriter& f) {
    uint64_t Style = 0x61, Block = 0x62;
    DimensionHandleFields(f, Style, Block);
  };
  TdwgDimensionData W = D;
  TRecordRead<TReader, TqdDXFDimension> R(S, [&](TdwgFieldWriter& f) { Fields(f, W); });
  if (StyleHandle != nullptr) *StyleHandle = R.Reader.DimStyleHandle;
  if (BlockHandle != nullptr) *BlockHandle = R.Reader.BlockHandle;
  (void)R.Owned.release();
  return std::unique_ptr<TqdDXFDimension>(R.Get());
}

// Reads a dimension of the kind TReader from an R2000 record.
template <class TReader>
std::function<std::unique_ptr<TqdDXFDimension>(const TdwgDimensionData&)> DimKind(
    void (*Fields)(TdwgFieldWriter&, TdwgDimensionData&)) {
  // The returned reader always uses R2000; the other releases go through ReadDimension directly.
  return [Fields](const TdwgDimensionData& X) { return ReadDimension<TReader>(acR2000, X, Fields); };
}

TEST(DWGEntityRecords2, DimensionKindsAndTheirTypeBytes) {
  TdwgDimensionData D;
  D.Point10 = {8, 8, 0};
  D.Point13 = {6, 8, 2};
  D.Point14 = {7, 7, 2};
  D.Point15 = {1, 1, 1};
  D.Point16 = {2, 3, 0};
  D.TextMiddle = {7.5, 8.5, 0};
  D.UserText = "<>";
  D.InsertScale = {1, 1, 1};
  D.InsertPoint = {1, 2, 0};
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TqdDXFDimension>(const TdwgDimensionData&)> Read;
    uint8_t Flags, OrdinateFlags;
    int Type;
  };
  // Trace of the flag byte: bit 0 clear adds 128 (text moved by the user) and bit 1 set adds 32;
  // flags 3 give 32, 1 gives neither, and 2 gives 128 + 32. An ordinate flag of 1 adds 64, so
  // ordinate X is 6 + 64 = 70.
  const TCase Cases[] = {
      {"linear, text moved", DimKind<TdwgDimLinear>(DimLinearFields<TdwgFieldWriter>), 0, 0, 128},
      {"linear, default text", DimKind<TdwgDimLinear>(DimLinearFields<TdwgFieldWriter>), 3, 0, 32},
      {"aligned", DimKind<TdwgDimAligned>(DimAlignedFields<TdwgFieldWriter>), 3, 0, 33},
      {"angular 2 lines", DimKind<TdwgDimAngular2L>(DimAngular2LFields<TdwgFieldWriter>), 1, 0, 2},
      {"angular 3 points", DimKind<TdwgDimAngular3P>(DimAngular3PFields<TdwgFieldWriter>), 1, 0, 5},
      {"radius", DimKind<TdwgDimRadius>(DimRadiusFields<TdwgFieldWriter>), 1, 0, 4},
      {"diameter", DimKind<TdwgDimDiameter>(DimRadiusFields<TdwgFieldWriter>), 1, 0, 3},
      {"ordinate X", DimKind<TdwgDimOrdinate>(DimOrdinateFields<TdwgFieldWriter>), 1, 1, 70},
      {"ordinate Y, text moved", DimKind<TdwgDimOrdinate>(DimOrdinateFields<TdwgFieldWriter>), 2, 0, 166},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TdwgDimensionData X = D;
    X.Flags = T.Flags;
    X.OrdinateFlags = T.OrdinateFlags;
    auto Dim = T.Read(X);
    EXPECT_EQ(Dim->GetDimType(), T.Type);
    EXPECT_EQ(Dim->GetTextOverride(), "<>");
    ExpectNear(Dim->GetMiddlePoint(), {7.5, 8.5, 0});
    ExpectNear(Dim->GetPoint(), {1, 2, 0});
  }
  // The points each kind stores.
  auto Aligned = ReadDimension<TdwgDimAligned>(acR2010, D, DimAlignedFields<TdwgFieldWriter>);
  ExpectNear(Aligned->GetDefPoint(), {8, 8, 0});
  ExpectNear(Aligned->GetLinDefPoint1(), {6, 8, 2});
  ExpectNear(Aligned->GetLinDefPoint2(), {7, 7, 2});
  // An aligned dimension stores no radius point, so it keeps the value of a new dimension.
  ExpectNear(Aligned->GetRadDefPoint(), TqdDXFDimension().GetRadDefPoint());
  auto Two = ReadDimension<TdwgDimAngular2L>(acR2007, D, DimAngular2LFields<TdwgFieldWriter>);
  // An angular dimension of two lines takes point 16 as its arc point and point 15 as its radius
  // point.
  ExpectNear(Two->GetArcDefPoint(), {2, 3, 0});
  ExpectNear(Two->GetRadDefPoint(), {1, 1, 1});
  uint64_t Style = 0, Block = 0;
  auto Radius = ReadDimension<TdwgDimRadius>(acR14, D, DimRadiusFields<TdwgFieldWriter>, &Style, &Block);
  ExpectNear(Radius->GetRadDefPoint(), {1, 1, 1});
  // The style's handle comes first, the block's second.
  EXPECT_EQ(Style, 0x61u);
  EXPECT_EQ(Block, 0x62u);
}

// ---------------------------------------------------------------- hatches

// A hatch of one path of every edge kind (and an unknown edge type, which
// holds nothing), a polyline path with bulges and a derived path, two
// pattern families and two seed points.
TdwgHatchData SampleHatch() {
  TdwgHatchData D;
  D.PatternName = "ANSI31";
  D.Elevation = 2;
  D.Extrusion = {0, 0, 1};
  TdwgHatchPath Edges;
  Edges.Flags = 1;
  // The path declares five edges; the type-5 edge among them holds no data.
  Edges.EdgeCount = 5;
  Edges.BoundaryObjects = 0;
  D.Paths.push_back(Edges);
  TdwgHatchEdge Line;
  Line.Type = 1;
  Line.P1 = {0, 0};
  Line.P2 = {10, 0};
  TdwgHatchEdge Arc;
  Arc.Type = 2;
  Arc.P1 = {10, 5};
  Arc.Radius = 5;
  Arc.StartAngle = -Pi / 2;
  Arc.EndAngle = Pi / 2;
  TdwgHatchEdge Unknown;
  Unknown.Type = 5;
  TdwgHatchEdge Ellipse;
  Ellipse.Type = 3;
  Ellipse.P1 = {5, 10};
  Ellipse.P2 = {5, 0};
  Ellipse.Radius = 0.5;
  Ellipse.StartAngle = 0;
  Ellipse.EndAngle = Pi;
  Ellipse.CounterClockwise = false;
  TdwgHatchEdge Spline;
  Spline.Type = 4;
  Spline.Degree = 2;
  // A rational spline carries one weight per control point, so there are three weights here.
  Spline.Rational = true;
  Spline.KnotCount = 6;
  Spline.ControlCount = 3;
  Spline.FitCount = 2;
  D.Edges = {Line, Arc, Unknown, Ellipse, Spline};
  D.Knots = {0, 0, 0, 1, 1, 1};
  D.Controls = {{0, 10}, {-2, 5}, {0, 0}};
  D.Weights = {1, 0.5, 1};
  D.Fits = {{0, 10}, {0, 0}};
  D.Tangents = {{-1, 0}, {1, 0}};
  TdwgHatchPath Poly;
  // A polyline path marked as derived; from the MPOLYGON test below, a derived path is what makes
  // a hatch record store the pixel size.
  Poly.Flags = dwgPathPolyline | dwgPathDerived;
  Poly.HasBulges = true;
  Poly.Closed = true;
  Poly.VertexCount = 3;
  D.Paths.push_back(Poly);
  D.Vertices = {{20, 0}, {30, 0}, {25, 5}};
  D.Bulges = {0.5, 0, -0.25};
  D.PixelSize = 0.125;
  D.PatternAngle = Pi / 4;
  D.PatternScale = 2;
  TdwgPatternLineData Solid;
  Solid.Angle = Pi / 4;
  Solid.Offset = {-0.5, 0.5, 0};
  TdwgPatternLineData Dashed;
  Dashed.Angle = Pi / 2;
  Dashed.BasePoint = {1, 0, 0};
  Dashed.Offset = {0, 1, 0};
  // Only the second family has dashes, so the first must come back without a dash list.
  Dashed.DashCount = 2;
  D.PatternLines = {Solid, Dashed};
  D.Dashes = {10.16, -3.81};
  // Two seed points come last in the data; reading them in place lets the handles that follow line
  // up.
  D.Seeds = {{5, 5}, {25, 2}};
  return D;
}

TEST(DWGEntityRecords2, HatchPathsEdgesAndPattern) {
  for (const TqdDWGVersion V : {acR14, acR2000, acR2004, acR2007, acR2010}) {
    SCOPED_TRACE(int(V));
    TdwgHatchData D = SampleHatch();
    TRecordRead<TdwgHatch, TqdCADHatch> R(Spec(V), [&](TdwgFieldWriter& f) { HatchFields(f, D); });
    const TqdCADHatch* H = R.Get();
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(H->GetPatternName(), "ANSI31");
    EXPECT_DOUBLE_EQ(H->GetElevation().Z, 2);
    ASSERT_EQ(H->GetBoundaryListCount(), 2);
    // The unknown edge adds nothing; the next byte was the next edge's type.
    const Tqd2DBoundaryList* E = H->GetBoundaryList(0);
    // Five edges were declared and four remain, because the unknown type-5 edge adds no curve and
    // the byte after it is the ellipse's type.
    ASSERT_EQ(E->GetCount(), 4);
    EXPECT_EQ(E->GetCurve(0)->GetEdgeType(), Tqd2DCurve::EdgeLine);
    const auto* A = dynamic_cast<const Tqd2DArc*>(E->GetCurve(1));
    ASSERT_NE(A, nullptr);
    EXPECT_DOUBLE_EQ(A->Radius, 5);
    // The arc's start angle -pi/2 comes back as -90 in degrees.
    EXPECT_NEAR(A->StartParam, -90, 1e-9);
    EXPECT_TRUE(A->GetCounterClockwise());
    const auto* El = dynamic_cast<const Tqd2DEllipse*>(E->GetCurve(2));
    ASSERT_NE(El, nullptr);
    EXPECT_DOUBLE_EQ(El->MajorPoint.X, 5);
    EXPECT_DOUBLE_EQ(El->Radius, 0.5);
    EXPECT_NEAR(El->EndParam, 180, 1e-9);
    EXPECT_FALSE(El->GetCounterClockwise());
    // The ellipse keeps its stored parameters, so its angles must not be flagged as polar.
    EXPECT_FALSE(El->GetPolarAngles());
    const auto* Sp = dynamic_cast<const Tqd2DSpline*>(E->GetCurve(3));
    ASSERT_NE(Sp, nullptr);
    EXPECT_EQ(Sp->GetDegree(), 2);
    EXPECT_TRUE(Sp->GetRational());
    EXPECT_EQ(Sp->GetKnotCount(), 6);
    ASSERT_EQ(Sp->GetControlPointCount(), 3);
    ASSERT_EQ(Sp->GetWeightCount(), 3);
    EXPECT_DOUBLE_EQ(Sp->GetWeight(1), 0.5);
    // The polyline path: one bulge per vertex, closed.
    const Tqd2DBoundaryList* P = H->GetBoundaryList(1);
    ASSERT_EQ(P->GetCount(), 1);
    const auto* Poly = dynamic_cast<const Tqd2DPolyline*>(P->GetCurve(0));
    ASSERT_NE(Poly, nullptr);
    EXPECT_TRUE(Poly->GetClosed());
    ASSERT_EQ(Poly->GetVertexCount(), 3);
    ASSERT_EQ(Poly->GetBulgeCount(), 3);
    EXPECT_DOUBLE_EQ(Poly->GetBulge(2), -0.25);
    // Pattern: angle and scale as stored; a family without dashes has no
    // list, one with two has exactly two.
    EXPECT_NEAR(H->GetPatternAngle(), 45, 1e-9);
    EXPECT_DOUBLE_EQ(H->GetPatternScale(), 2);
    ASSERT_EQ(H->GetPatternLineCount(), 2);
    EXPECT_EQ(H->GetPatternLine(0)->Dashes, nullptr);
    EXPECT_EQ(H->GetPatternLine(0)->HasDashes, 0);
    EXPECT_NEAR(H->GetPatternLine(0)->Angle, 45, 1e-9);
    ExpectNear(H->GetPatternLine(0)->Offset, {-0.5, 0.5, 0});
    ASSERT_NE(H->GetPatternLine(1)->Dashes, nullptr);
    EXPECT_EQ(H->GetPatternLine(1)->Dashes->GetCount(), 2);
    EXPECT_DOUBLE_EQ(H->GetPatternLine(1)->Dashes->GetItem(1), -3.81);
    // Everything up to the seeds was read in place: the handles follow.
    EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
  }
}

TEST(DWGEntityRecords2, SolidHatchBecomesAFilledRegionEverywhere) {
  // The hatch's map entry (what draw-order tables and groups resolve
  // handles through) holds the filled region after the swap; the hatch is
  // gone (the sanitizers see any use of it).
  TdwgHatchData D = SampleHatch();
  D.SolidFill = true;
  D.PatternName = "SOLID";
  TEntitySpec S = Spec(acR2000);
  S.Handle = 0x4B;
  // The objects map gets an entry for handle 0x4B at index 0 that holds the hatch, just as a
  // loaded file would, so the swap can be seen there.
  TDocReader Doc(acR2000);
  Doc.Reader.ObjectsMap.Add(0, nullptr, 0x4B);
  Doc.Reader.ObjectsMap.Sort();
  TdwgHatch Reader(&Doc.Reader, nullptr);
  auto* Hatch = new TqdCADHatch();
  Hatch->SetHandle(0x4B);
  Reader.Item = Hatch;
  Doc.Reader.ObjectsMap.SetObject(0, Hatch);
  LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) { HatchFields(f, D); }), S.Handle);
  // The reader may have replaced the item, so ownership is taken from Reader.Item and not from the
  // hatch pointer.
  std::unique_ptr<TqdDXFEntity> Owned(Reader.Item);
  ASSERT_NE(Reader.Item, nullptr);
  // A solid fill comes back as a TqdCADCurvePolygon that keeps the hatch's handle, its two
  // boundary paths and its elevation.
  EXPECT_TRUE(Reader.Item->IsClass(TqdCADCurvePolygon::StaticClassInfo()));
  EXPECT_EQ(Reader.Item->GetHandle(), 0x4Bu);
  TqdObjectsMapItem Entry{};
  // Entry 0 must now point at the new item, so anything that resolves 0x4B after loading reaches
  // the region and not the deleted hatch.
  Doc.Reader.ObjectsMap.GetItem(0, Entry);
  EXPECT_EQ(Entry.Obj, Reader.Item);
  const auto* Region = static_cast<const TqdCADCurvePolygon*>(Reader.Item);
  EXPECT_EQ(Region->GetBoundaryListCount(), 2);
  EXPECT_DOUBLE_EQ(Region->GetElevation().Z, 2);
  // No pattern data was read, and the seeds were read in their place.
  EXPECT_EQ(Reader.LayerHandle, 0x10u);
}

TEST(DWGEntityRecords2, GradientHatchKeepsItsColours) {
  TdwgHatchData D = SampleHatch();
  D.GradientFlag = 1;
  D.GradientAngle = Pi / 2;
  D.GradientShift = 0;
  D.Colors = {TqdColorCAD{1, 0x0000FF, {}}, TqdColorCAD{1, 0x00FF00, {}}, TqdColorCAD{1, 0xFF0000, {}}};
  D.ColorValues = {0, 0.5, 1};
  D.GradientName = "LINEAR";
  TEntitySpec S = Spec(acR2004);
  // Colour word 1 sets colour index 1, which a gradient hatch must not take as its own colour.
  S.Common.ColorWord = 1;
  TRecordRead<TdwgHatch, TqdCADHatch> R(S, [&](TdwgFieldWriter& f) { HatchFields(f, D); });
  // Link runs the reader's step after loading, where the colour is settled.
  R.Reader.Link();
  const TqdCADHatch* H = R.Get();
  EXPECT_NE(H->GetGradientType(), 0);
  EXPECT_NEAR(H->GetGradientAngle(), 90, 1e-9);
  // With a gradient shift of 0, GetCentered reports 1.
  EXPECT_EQ(H->GetCentered(), 1);
  TqdColorCAD First{}, Second{};
  H->GetGradientColorCAD(0, First);
  H->GetGradientColorCAD(1, Second);
  // The gradient colours are true colours: Active 1 with the RGB values as written.
  EXPECT_EQ(First.Active, 1);
  EXPECT_EQ(First.Color, 0x0000FF);
  EXPECT_EQ(Second.Color, 0x00FF00);
  // The colour word (index 1) did not become the entity's colour.
  EXPECT_FALSE(H->GetColorCAD().Active == 0 && H->GetColorCAD().Color == 1);
  EXPECT_EQ(R.Reader.LayerHandle, 0x10u);

  // Without the gradient flag the name is dropped (no gradient) and the
  // colour word stands.
  D.GradientFlag = 0;
  TRecordRead<TdwgHatch, TqdCADHatch> Plain(S, [&](TdwgFieldWriter& f) { HatchFields(f, D); });
  Plain.Reader.Link();
  EXPECT_EQ(Plain.Get()->GetGradientType(), 0);
  EXPECT_EQ(Plain.Get()->GetColorCAD().Color, 1);
}

TEST(DWGEntityRecords2, MPolygonPaths) {
  TdwgHatchData D;
  D.MPolygon = true;
  // An MPOLYGON's path gets the fixed dwgMPolygonPathFlags whatever the path was built with, and
  // its vertices need no bulges.
  D.SolidFill = true;
  TdwgHatchPath P;
  P.Closed = true;
  P.HasBulges = false;
  P.VertexCount = 4;
  D.Paths = {P};
  D.Vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  D.FillColor = TqdColorCAD{0, 3, {}};
  // The offset goes into the record, and GetOffset must return (2, 3, 0).
  D.Offset = {2, 3, 0};
  for (const TqdDWGVersion V : {acR2000, acR2004}) {
    SCOPED_TRACE(int(V));
    TRecordRead<TdwgMPolygon, TqdCADMPolygon> R(Spec(V), [&](TdwgFieldWriter& f) { HatchFields(f, D); });
    const TqdCADMPolygon* M = R.Get();
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(M->IsSolidFill());
    ASSERT_EQ(M->GetBoundaryListCount(), 1);
    EXPECT_EQ(M->GetBoundaryList(0)->GetFlags(), dwgMPolygonPathFlags);
    const auto* Poly = dynamic_cast<const Tqd2DPolyline*>(M->GetBoundaryList(0)->GetCurve(0));
    ASSERT_NE(Poly, nullptr);
    EXPECT_TRUE(Poly->GetClosed());
    EXPECT_EQ(Poly->GetBulgeCount(), 0);
    EXPECT_EQ(Poly->GetVertexCount(), 4);
    TFPoint Offset{};
    M->GetOffset(Offset);
    ExpectNear(Offset, {2, 3, 0});
    EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
  }
}

// An MPOLYGON laid out bit by bit as the format stores it (not through the
// field declarations): after the style comes the fill colour, no pixel
// size, although every path of an MPOLYGON counts as derived.  Reading a
// pixel size there took the fill colour's bits and misread the colour,
// offset and seeds.
TEST(DWGEntityRecords2, AnMPolygonStoresNoPixelSize) {
  for (const TqdDWGVersion V : {acR2000, acR2004}) {
    SCOPED_TRACE(int(V));
    const TdwgBuiltObject B = BuildDWGObject(V, 0x51, [&](TdwgFieldWriter& f) {
      TdwgBitWriter& D = f.Cursor();
      // Common entity data: no graphics, model space, no reactors, no
      // links, colour by layer, line-type scale 1, line type and plot
      // style by layer, visible, line weight by layer.
      D.B(false).BB(2).BL(0).B(true).BS(256).BD(1.0).BB(0).BB(0).BS(0).RC(29);
      D.BL(1);  // MPOLYGON version
      if (V >= acR2004) {
        // No gradient: flag, reserved, angle, shift, single colour, tint,
        // no colours, empty name.
        D.BL(0).BL(0).BD(0).BD(0).BL(0).BD(0).BL(0).TV8("");
      }
      D.BD(0.0).BD(0).BD(0).BD(1.0);  // elevation, extrusion
      D.TV8("SOLID");
      D.B(true);  // solid fill
      D.BL(1);    // one path: closed, no bulges, three vertices
      // One path that is closed and has no bulges, with three vertices: (0,0), (4,0) and (4,3).
      D.B(true).B(false).BL(3).RD(0).RD(0).RD(4).RD(0).RD(4).RD(3);
      D.BS(1);                     // style
      // The fill colour follows the style directly, so a reader that took a pixel size here would
      // eat these bits.
      D.BS(3);                     // fill colour: index 3
      D.RD(2.5).RD(-1.25);         // offset
      D.BL(1).RD(1).RD(1);         // one seed
      // Before R2004 the extension dictionary handle comes before the layer; from R2004 it is left
      // out here.
      if (V < acR2004) f.H(0, 3);  // extension dictionary (none)
      f.H(0x10, 5);                // layer
    });
    TDocReader Doc(V);
    TdwgMPolygon Reader(&Doc.Reader, nullptr);
    auto M = std::make_unique<TqdCADMPolygon>();
    Reader.Item = M.get();
    LoadBuiltObject(Reader, B, 0x51);
    // An MPOLYGON is not swapped out, so the item read must still be M.
    ASSERT_EQ(Reader.Item, M.get());
    EXPECT_EQ(M->GetBoundaryListCount(), 1);
    TqdColorCAD Fill{};
    M->GetFillColor(Fill);
    EXPECT_EQ(Fill.Active, 0);
    EXPECT_EQ(Fill.Color, 3);
    TFPoint Offset{};
    M->GetOffset(Offset);
    ExpectNear(Offset, {2.5, -1.25, 0});
    EXPECT_EQ(Reader.LayerHandle, 0x10u);
  }
}

TEST(DWGEntityRecords2, HatchCountsBeyondTheObjectFail) {
  // Each count in turn too large for the object: an EReadError before any
  // list is sized.
  const auto Room = [](TdwgFieldWriter& f, int Which) {
    TdwgBitWriter& W = f.Cursor();
    W.BD(0).BD3({0, 0, 1}).TV8("X").B(false).B(false);
    W.BL(Which == 0 ? 0x20000000u : 1u);  // paths
    W.BL(1);                               // path flags: edges
    W.BL(Which == 1 ? 0x20000000u : 1u);  // edges
    // A spline edge (type 4) of degree 3, neither rational nor periodic, so its knot and control
    // counts are read.
    W.RC(4).BL(3).B(false).B(false);       // a spline edge
    W.BL(Which == 2 ? 0x20000000u : 0u);  // knots
    W.BL(Which == 3 ? 0x20000000u : 0u);  // control points
    W.BL(0).BS(1).BS(1);                   // boundary objects, style, pattern type
    // The pattern angle and scale, a flag, and the pattern line count, which is 30000 when Which
    // is 4.
    W.BD(0).BD(1).B(false).BS(Which == 4 ? 30000 : 1);
    // One pattern line, with its angle, base point and offset, then its dash count, which is 30000
    // when Which is 5.
    W.BD(0).BD(0).BD(0).BD(0).BD(0).BS(Which == 5 ? 30000 : 0);
    W.BL(Which == 6 ? 0x20000000u : 0u);  // seeds
  };
  for (int Which = 0; Which < 7; ++Which) {
    SCOPED_TRACE(Which);
    EXPECT_EQ((ReadError<TdwgHatch, TqdCADHatch>(Spec(acR2000), [&](TdwgFieldWriter& f) { Room(f, Which); })),
              "DWG record count does not fit the object");
  }
  // With Which at -1 no count is large and the record reads, so each failure above comes from its
  // one count alone.
  EXPECT_EQ((ReadError<TdwgHatch, TqdCADHatch>(Spec(acR2000), [&](TdwgFieldWriter& f) { Room(f, -1); })), "");
}

// ---------------------------------------------------------------- wipeouts, images, OLE frames

TEST(DWGEntityRecords2, WipeoutClipBoundaries) {
  struct TCase {
    int16_t Type;
    std::size_t Stored, Want;
  };
  // Type 1 is a rectangle of 2 points, type 2 a polygon of 5 points, and type 0 has no points.
  for (const TCase& T : {TCase{1, 2, 2}, TCase{2, 5, 5}, TCase{0, 0, 0}}) {
    for (const TqdDWGVersion V : {acR2000, acR2010}) {
      SCOPED_TRACE(::testing::Message() << T.Type << " " << int(V));
      TdwgWipeOutData D;
      D.Point = {1, 2, 0};
      D.UVector = {0.5, 0, 0};
      D.VVector = {0, 0.5, 0};
      D.ImageSize = {640, 480, 0};
      D.DisplayFlags = 3;
      D.Clipping = true;
      D.ClipType = T.Type;
      for (std::size_t I = 0; I < T.Stored; ++I) D.ClipPoints.push_back({double(I), double(I * I)});
      TRecordRead<TdwgWipeOut, TqdCADWipeout> R(Spec(V), [&](TdwgFieldWriter& f) { WipeOutFields(f, D); });
      const TqdCADWipeout* W = R.Get();
      EXPECT_EQ(std::size_t(W->GetClipPointCount()), T.Want);
      EXPECT_EQ(W->GetClipBoundaryType(), T.Type);
      // Clipping is on in all three cases, so the clipping state is 1 even for the type-0 boundary
      // with no points.
      EXPECT_EQ(W->GetClippingState(), 1);
      ExpectNear(W->GetImageSize(), {640, 480, 0});
      EXPECT_EQ(W->GetFlags(), 3);
      TF2DPoint Last{};
      if (T.Want > 0) {
        ASSERT_TRUE(W->GetClipPoint(int32_t(T.Want - 1), Last));
        EXPECT_DOUBLE_EQ(Last.Y, double((T.Want - 1) * (T.Want - 1)));
      }
      EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
    }
  }
  // An image: the definition's handle after the common ones.
  TdwgWipeOutData D;
  TEntitySpec S = Spec(acR2000, [](TdwgFieldWriter& f) {
    uint64_t Def = 0x77;
    ImageHandleFields(f, Def);
  });
  TRecordRead<TdwgImageEnt, TqdDXFImageEnt> R(S, [&](TdwgFieldWriter& f) { WipeOutFields(f, D); });
  EXPECT_EQ(R.Reader.ImageDefHandle, 0x77u);
  // Link finds no object for handle 0x77, so the image keeps no definition rather than pointing at
  // something else.
  R.Reader.Link();
  EXPECT_EQ(R.Get()->GetImageDef(), nullptr);
}

TEST(DWGEntityRecords2, GroupCodedImage) {
  // A class version that the class list maps to IMAGE: codes and values
  // (R2007 on), ending after the last clip point.
  TEntitySpec S = Spec(acR2007);
  TDocReader Doc(acR2007);
  // The entry at index 2 of the class types is what the record's class 502 maps to.
  Doc.Reader.ClassTypes = {0, 0, 54};  // class 502 is IMAGE
  TdwgImageEnt Reader(&Doc.Reader, nullptr);
  std::unique_ptr<TqdDXFImageEnt> Item(new TqdDXFImageEnt());
  Reader.Item = Item.get();
  S.RecordHandles = [](TdwgFieldWriter& f) {
    uint64_t Def = 0;
    ImageHandleFields(f, Def);
  };
  LoadBuiltObject(Reader, BuildEntity(S, [](TdwgFieldWriter& f) {
                    TdwgBitWriter& W = f.Cursor();
                    // The class number 502 comes first, followed by 103 filler bits, then the
                    // group-coded pairs.
                    W.BL(502);
                    for (int I = 0; I < 103; ++I) W.B(I % 2 == 0);
                    // The pairs give code 10 for the insertion point, 13 for the image size, 71
                    // for clip type 2 and 91 for a count of 2, then two code-14 clip points.
                    W.BS(10).BD3({3, 4, 0});
                    W.BS(13).BD3({100, 50, 0});
                    W.BS(71).BS(2);
                    W.BS(91).BL(2);
                    W.BS(14).BD3({0, 0, 0});
                    W.BS(14).BD3({100, 50, 0});
                    // Not read: the clip points are all there.
                    W.BS(10).BD3({9, 9, 9});
                  }),
                  S.Handle);
  ExpectNear(Item->GetPoint(), {3, 4, 0});
  ExpectNear(Item->GetImageSize(), {100, 50, 0});
  EXPECT_EQ(Item->GetClipBoundaryType(), 2);
  // The reader stops after the second clip point that the count announced, so the extra code 10
  // leaves the insertion point at (3, 4, 0).
  EXPECT_EQ(Item->GetClipPointCount(), 2);
}

TEST(DWGEntityRecords2, OleFrameDataLengths) {
  struct TCase {
    uint32_t Length;
    bool Corners;
    std::size_t Data;
  };
  // Under 128 bytes nothing is kept; at 128 or more the header gives the corners and only the
  // bytes after it are kept, so 140 gives 140 - 128 = 12.
  for (const TCase& T : {TCase{100, false, 0}, TCase{128, true, 0}, TCase{140, true, 12}}) {
    for (const TqdDWGVersion V : {acR14, acR2000}) {
      SCOPED_TRACE(::testing::Message() << T.Length << " " << int(V));
      TEntitySpec S = Spec(V);
      const auto Fields = [&](TdwgFieldWriter& f) {
        TdwgBitWriter& W = f.Cursor();
        W.BS(2);
        // From R2000 an extra BS follows the type, and a trailing byte follows the data.
        if (V >= acR2000) W.BS(1);
        W.BL(T.Length);
        if (T.Length >= 128) {
          // The 128-byte header: 2 bytes, four RD3 corners of 24 bytes each, 22 bytes, the draw
          // aspect byte 4, and 7 bytes, which adds up to 2 + 96 + 22 + 1 + 7 = 128.
          W.RC(0).RC(0).RD3({1, 2, 0}).RD3({5, 2, 0}).RD3({5, 6, 0}).RD3({1, 6, 0});
          for (int I = 0; I < 22; ++I) W.RC(0);
          W.RC(4);
          for (int I = 0; I < 7; ++I) W.RC(0);
        }
        // The data bytes continue the count from the end of the header, so the total always equals
        // Length.
        for (uint32_t I = T.Length >= 128 ? 128 : 0; I < T.Length; ++I) W.RC(uint8_t(I));
        if (V >= acR2000) W.RC(0x5A);
      };
      TRecordRead<TdwgOLE2Frame, TqdDXFOle2Frame> R(S, Fields);
      const TqdDXFOle2Frame* O = R.Get();
      EXPECT_EQ(O->GetOleType(), 2);
      EXPECT_EQ(O->GetOleData().size(), T.Data);
      if (T.Corners) {
        ExpectNear(O->GetPoint(), {1, 2, 0});
        // Point comes from the first corner (1, 2) and Point1 from the third (5, 6).
        ExpectNear(O->GetPoint1(), {5, 6, 0});
        EXPECT_EQ(O->GetDrawAspect(), 4);
      } else {
        ExpectNear(O->GetPoint(), TqdDXFOle2Frame().GetPoint());
        ExpectNear(O->GetPoint1(), TqdDXFOle2Frame().GetPoint1());
      }
      EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
    }
  }
  // A length past the object fails before the data is sized.
  EXPECT_NE((ReadError<TdwgOLE2Frame, TqdDXFOle2Frame>(Spec(acR2000), [](TdwgFieldWriter& f) {
              // A length of 0x7FFFFFF0 bytes is far past the bits of the object, so the read must
              // fail before the data is sized.
              f.Cursor().BS(2).BS(1).BL(0x7FFFFFF0u);
            })),
            "");
}

// ---------------------------------------------------------------- viewports

TEST(DWGEntityRecords2, ViewportFrozenLayersAfterTheShadePlotMode) {
  // R2004: the shade-plot mode is a BS; with mode 2 the frozen layers and
  // the clipping boundary that follow are read in place.
  for (const TqdDWGVersion V : {acR2000, acR2004, acR2007}) {
    SCOPED_TRACE(int(V));
    TdwgViewportData D;
    D.Center = {133.35, 101.6, 0};
    D.Width = 428.29;
    D.Height = 228.42;
    D.ViewTarget = {1, 2, 3};
    D.ViewDirection = {0, 0, 1};
    D.Twist = Pi / 2;
    D.ViewHeight = 300;
    D.ViewCenter = {50, 60, 0};
    D.FrozenLayerCount = 3;
    // Status flags 0x8020 have no clipped-by-entity bit; the checks below prove the reader adds
    // none.
    D.StatusFlags = 0x8020;
    D.StyleSheet = "mono.ctb";
    D.ShadePlotMode = 2;
    const std::vector<uint64_t> Frozen{0x71, 0x72, 0x73};
    TEntitySpec S = Spec(V, [&](TdwgFieldWriter& f) {
      std::vector<uint64_t> L = Frozen;
      uint64_t Clip = 0, Header = 0;
      // Three frozen layer handles are written, with no clipping boundary and no header handle.
      ViewportHandleFields(f, 3, L, Clip, Header);
    });
    TRecordRead<TdwgViewport, TqdDXFViewport> R(S, [&](TdwgFieldWriter& f) { ViewportFields(f, D); });
    R.Reader.Link();
    const TqdDXFViewport* VP = R.Get();
    ExpectNear(VP->GetCenter(), {133.35, 101.6, 0});
    EXPECT_DOUBLE_EQ(VP->GetViewHeight(), 300);
    ExpectNear(VP->GetViewCenter(), {50, 60, 0});
    ASSERT_EQ(VP->GetFrozenLayers()->GetCount(), 3);
    // Each frozen layer keeps the handle that was written, in the same order.
    for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(uint64_t(VP->GetFrozenLayers()->GetItem(I)), Frozen[std::size_t(I)]);
    // No clipping boundary: no clipped-by-entity bit.
    EXPECT_EQ(VP->GetStatusFlags(), 0x8020);
    EXPECT_EQ(R.Reader.ClipHandle, 0u);
  }
  // A clipping boundary that names no object sets no bit either.
  TdwgViewportData D;
  TEntitySpec S = Spec(acR2000, [](TdwgFieldWriter& f) {
    std::vector<uint64_t> None;
    // The boundary handle 0x999 matches no object in the document, so Link finds nothing to clip
    // by.
    uint64_t Clip = 0x999, Header = 0;
    ViewportHandleFields(f, 0, None, Clip, Header);
  });
  TRecordRead<TdwgViewport, TqdDXFViewport> R(S, [&](TdwgFieldWriter& f) { ViewportFields(f, D); });
  R.Reader.Link();
  EXPECT_EQ(R.Reader.ClipHandle, 0x999u);
  EXPECT_EQ(R.Get()->GetStatusFlags() & TqdDXFViewport::StatusClippedByEntity, 0);
  // A frozen-layer count the object cannot hold.
  TdwgViewportData Many;
  // 0x1000000 frozen layer handles cannot fit in the object, so the read fails with the count
  // message.
  Many.FrozenLayerCount = 0x1000000;
  EXPECT_EQ((ReadError<TdwgViewport, TqdDXFViewport>(Spec(acR2000), [&](TdwgFieldWriter& f) { ViewportFields(f, Many); })),
            "DWG record count does not fit the object");
}

TEST(DWGEntityRecords2, R14ViewportTakesItsViewFromTheExtendedData) {
  TdwgViewportData D;
  D.Center = {10, 20, 0};
  D.Width = 40;
  D.Height = 30;
  TEntitySpec S = Spec(acR14, [](TdwgFieldWriter& f) {
    std::vector<uint64_t> None;
    uint64_t Clip = 0, Header = 0x30;
    ViewportHandleFields(f, 0, None, Clip, Header);
  });
  TRecordRead<TdwgViewport, TqdDXFViewport> R(S, [&](TdwgFieldWriter& f) { ViewportFields(f, D); });
  // In R14 the view data is not in the record; only the header handle is read there.
  EXPECT_EQ(R.Reader.EntityHeaderHandle, 0x30u);
  // The centre is saved here because the extended data moves the view centre by offsets from it.
  const TFPoint CentreBefore = R.Get()->GetViewCenter();
  // The items of the "ACAD" viewport list: target, direction, twist, view
  // height, centre X and Y offsets, lens, front and back clip; frozen
  // layers; a handle item 1005, which does not change the record's handle.
  TqdCADExtendedData Data;
  // The 1001 item names the application handle 0x12, which ApplyEEDApp is given below.
  Data.AddInt64(1001, 0x12, 1005);
  Data.AddFPoint(1010, TFPoint{1, 2, 3});
  Data.AddFPoint(1010, TFPoint{0, 0, 1});
  Data.AddFPoint(1010, TFPoint{9, 9, 9});
  Data.AddDouble(1040, Pi / 2);
  Data.AddDouble(1040, 250);
  Data.AddDouble(1040, 5);
  Data.AddDouble(1040, 7);
  Data.AddDouble(1040, 50);
  Data.AddDouble(1040, -1);
  Data.AddDouble(1040, 1);
  // The 1003 item is a frozen layer handle, 0x81, and it adds one layer to the list.
  Data.AddInt64(1003, 0x81, 1005);
  Data.AddInt64(1005, 0x4444, 1005);
  R.Reader.ApplyEEDApp(Data, 0x12);
  const TqdDXFViewport* VP = R.Get();
  ExpectNear(VP->GetViewTarget(), {1, 2, 3});
  ExpectNear(VP->GetViewDirection(), {0, 0, 1});
  EXPECT_NEAR(VP->GetTwistAngle(), 90, 1e-4);
  EXPECT_DOUBLE_EQ(VP->GetViewHeight(), 250);
  // The doubles 5 and 7 are added to the saved centre's X and Y; Z is left as it was.
  ExpectNear(VP->GetViewCenter(), {CentreBefore.X + 5, CentreBefore.Y + 7, CentreBefore.Z});
  EXPECT_FLOAT_EQ(float(VP->GetFrontClip()), -1.f);
  EXPECT_FLOAT_EQ(float(VP->GetBackClip()), 1.f);
  ASSERT_EQ(VP->GetFrozenLayers()->GetCount(), 1);
  EXPECT_EQ(VP->GetFrozenLayers()->GetItem(0), 0x81);
  EXPECT_EQ(R.Reader.Handle, S.Handle);
  // The extended data must not move the viewport's own centre, which comes from the record.
  ExpectNear(VP->GetCenter(), {10, 20, 0});
}

// ---------------------------------------------------------------- blocks that insert themselves

// A block of the fixture: its name and first and last entity; it goes into
// the document's blocks.
class TFixtureBlock : public TdwgObject {
public:
  using TdwgObject::TdwgObject;
  // The fixture's own record is the block name followed by its first and last entity handles,
  // which the loader uses to gather the entities.
  void ReadData(TdwgCursor& C) override {
    std::string Name;
    ReadText(C, Name);
    FirstOwned = ReadHandle(C);
    LastOwned = ReadHandle(C);
    // Without an item the name is read and dropped, so the cursor still moves past it.
    if (Item != nullptr) Item->SetName(Name);
  }
  // Blocks of the fixture belong to the document's blocks table, where FindEntByName finds them
  // later.
  TqdDXFEntity* GetOwner() override { return Reader->GetConverter()->GetTable(tiBlocks); }
};

// An R2000 object as the file holds it: MS size, type, data size in bits,
// then the built object.
void AppendObject(std::vector<uint8_t>& File, TqdObjectsMap& Map, uint64_t Handle, int16_t Type,
                  const TdwgBuiltObject& B) {
  // Head serves only to measure how many bits the type takes as a BS.
  TdwgBitWriter Head;
  Head.BS(Type);
  TdwgBitWriter W;
  // The size covers the type, the 32-bit size field itself and the object's data bits, so it gives
  // where the data ends.
  W.BS(Type).RL(uint32_t(Head.BitCount() + 32 + B.DataBits));
  // The built object's bits are copied with the most significant bit first, so they follow the
  // type and the size without any byte alignment in between.
  for (uint64_t I = 0; I < B.TotalBits; ++I) W.B(((B.Bytes[I / 8] >> (7 - I % 8)) & 1u) != 0);
  W.Align();
  // The map records the offset of the MS size, which is where the reader starts the object.
  Map.Add(int32_t(File.size()), nullptr, Handle);
  // The MS size is written as two bytes, low byte first; this fits only while the object stays
  // under 0x8000 bytes.
  File.push_back(uint8_t(W.Bytes.size()));
  File.push_back(uint8_t(W.Bytes.size() >> 8));
  File.insert(File.end(), W.Bytes.begin(), W.Bytes.end());
}

TEST(DWGEntityLoad2, BlocksThatInsertThemselvesLoadAndDraw) {
  // Block B holds a line, an insert of B itself and an insert of C; C
  // holds an insert of B; model space inserts B.  Loading links each
  // insert to the block that is still loading (the loader hands out its
  // item) and nothing recurses; drawing stops at the ring.
  TqdDWGImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  TMemoryReader Reader(Doc);
  TdwgTypeTable Table = DWGTypeTable();
  // Object type 49 is mapped to the fixture block class, so the blocks built below load through
  // TFixtureBlock.
  Table[49] = DWGTypeEntryOf<TFixtureBlock, TqdDXFBlock>();
  Reader.TypeTable = &Table;
  std::vector<uint8_t> File(16, 0);
  const auto Block = [&](uint64_t Handle, const std::string& Name, uint64_t First, uint64_t Last) {
    const TdwgBuiltObject B = test::BuildDWGObject(acR2000, Handle, [&](TdwgFieldWriter& f) {
      f.Cursor().TV8(Name).H(5, First).H(5, Last);
    });
    AppendObject(File, Reader.ObjectsMap, Handle, 49, B);
  };
  const auto Entity = [&](uint64_t Handle, uint64_t Owner, int16_t Type,
                          const std::function<void(TdwgFieldWriter&)>& Fields, uint64_t BlockHandle) {
    TEntitySpec S = Spec(acR2000);
    S.Handle = Handle;
    // An entity with an owner is tied to its block by that handle (mode 0); one without an owner
    // goes to model space (mode 2).
    S.Common.EntityMode = Owner != 0 ? 0 : 2;
    S.Common.NoLinks = false;
    S.Handles.Owner = Owner;
    // Type 7 is an insert, which needs the block handle written after the common handles; the line
    // (type 19) needs no handles of its own.
    if (Type == 7)
      S.RecordHandles = [BlockHandle](TdwgFieldWriter& f) {
        uint64_t H = BlockHandle;
        InsertHandleFields(f, H, false);
      };
    AppendObject(File, Reader.ObjectsMap, Handle, Type, BuildEntity(S, Fields));
  };
  const auto InsertOf = [&](uint64_t Handle, uint64_t Owner, uint64_t Of, double X) {
    TdwgInsertData D;
    D.Point = {X, 0, 0};
    // Every level of nesting halves the size, so the ring shrinks as it is drawn.
    D.Scale = {0.5, 0.5, 0.5};
    Entity(Handle, Owner, 7, [D](TdwgFieldWriter& f) mutable { InsertFields(f, D); }, Of);
  };
  // B's entities run from 0x30 to 0x32, its line and its two inserts; C holds only 0x33.
  Block(0x20, "B", 0x30, 0x32);
  Block(0x21, "C", 0x33, 0x33);
  TdwgLineData Line;
  Line.End = {10, 10, 0};
  Entity(0x30, 0x20, 19, [Line](TdwgFieldWriter& f) mutable { LineFields(f, Line); }, 0);
  InsertOf(0x31, 0x20, 0x20, 10);
  InsertOf(0x32, 0x20, 0x21, 20);
  InsertOf(0x33, 0x21, 0x20, 5);
  InsertOf(0x40, 0, 0x20, 0);
  // The map must be sorted by handle before the reader looks objects up in it.
  Reader.ObjectsMap.Sort();
  Reader.UseData(std::move(File));
  ASSERT_NO_THROW(Reader.ReadContents());

  auto* B = dynamic_cast<TqdDXFBlock*>(Doc->GetTable(tiBlocks)->FindEntByName("B"));
  auto* C = dynamic_cast<TqdDXFBlock*>(Doc->GetTable(tiBlocks)->FindEntByName("C"));
  ASSERT_NE(B, nullptr);
  ASSERT_NE(C, nullptr);
  ASSERT_EQ(B->GetCount(), 3);
  ASSERT_EQ(C->GetCount(), 1);
  EXPECT_TRUE(B->IsLoaded());
  EXPECT_TRUE(C->IsLoaded());
  // The insert inside B points at B itself, which was still loading when the insert was read.
  EXPECT_EQ(static_cast<TqdDXFInsert*>(B->GetEntity(1))->GetBlock(), B);
  EXPECT_EQ(static_cast<TqdDXFInsert*>(B->GetEntity(2))->GetBlock(), C);
  EXPECT_EQ(static_cast<TqdDXFInsert*>(C->GetEntity(0))->GetBlock(), B);
  const TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  ASSERT_EQ(Model->GetCount(), 1);
  EXPECT_EQ(static_cast<TqdDXFInsert*>(Model->GetEntity(0))->GetBlock(), B);

  // Drawing the ring ends, and shows the line.
  Image.SetCurrentLayout(Doc->GetLayout(0));
  Image.RecalcExtents();
  TBitmap Target(200, 200);
  Image.Draw(Target.GetCanvas(), TRect{0, 0, 200, 200});
  int32_t Ink = 0;
  for (int32_t Y = 0; Y < 200; ++Y) {
    const uint8_t* Row = Target.GetScanLine(Y);
    // A 200-pixel row of three bytes per pixel is 600 bytes; any byte other than white counts as
    // ink.
    for (int32_t X = 0; X < 200 * 3; ++X) Ink += Row[X] != 0xFF;
  }
  EXPECT_GT(Ink, 0);
}

// ---------------------------------------------------------------- a picture to look at

TEST(DWGEntityLoad2, ExampleDrawingAsAPicture) {
  // example_2000.dwg's model space drawn by our image, written for people
  // to look at.  The view is the drawing's content: the insert scaled by
  // thousands (756) would shrink everything else to a dot.
  const std::filesystem::path OutDir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "pictures";
  std::filesystem::create_directories(OutDir);
  auto Image = LoadDrawing("example_2000.dwg");
  TqdDXFConverter* Doc = Image->GetConverter();
  Image->SetCurrentLayout(Doc->GetLayout(0));
  // The fixed extents frame the content so that the insert scaled by thousands does not set the
  // view.
  Image->SetFixedExtents(TFRect{{-3500, 12000, 0}, {10000, -2800, 0}});
  constexpr int32_t W = 1500, H = 1640;
  TBitmap Target(W, H);
  Image->Draw(Target.GetCanvas(), TRect{0, 0, W, H});
  // Ink in every quarter of the picture.
  int64_t Ink[2][2] = {{0, 0}, {0, 0}};
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Row = Target.GetScanLine(Y);
    for (int32_t X = 0; X < W; ++X)
      if (Row[3 * X] != 0xFF || Row[3 * X + 1] != 0xFF || Row[3 * X + 2] != 0xFF) ++Ink[Y * 2 / H][X * 2 / W];
  }
  for (const auto& Half : Ink)
    for (const int64_t Quarter : Half) EXPECT_GT(Quarter, 500);
  TPngImage Png;
  Png.Assign(&Target);
  // The picture is written under the output directory for people to look at; nothing in the test
  // reads it back.
  Png.SaveToFile((OutDir / "example_2000_model.png").string());
}

}  // namespace
}  // namespace qd
