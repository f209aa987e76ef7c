// The proxy-graphics decoder and the pass that completes proxies against
// the drawing's tables, on graphics blocks built byte by byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_types.h"
#include "dwg/DWG_proxy.h"
#include "dwg/support/DwgEntityBuild.h"

namespace qd {
namespace {

using test::ExpectNear;
using test::TDocReader;

// A proxy-graphics block: commands appended, then Block() with the total
// size and the count in front.
class TGraphics {
public:
  // The fields of one command.
  struct TBody {
    std::vector<uint8_t> B;
    TBody& RL(uint32_t V) {
      // Writes the low byte first, so 0x01020304 becomes 04 03 02 01, the order the decoder reads
      // an RL in.
      for (int I = 0; I < 4; ++I) B.push_back(uint8_t(V >> (8 * I)));
      return *this;
    }
    TBody& RS(uint16_t V) {
      // Low byte, then high byte, as for RL.
      B.push_back(uint8_t(V));
      B.push_back(uint8_t(V >> 8));
      return *this;
    }
    TBody& RD(double V) {
      uint8_t Raw[8];
      // Copies the eight bytes of the double as they lie in memory, so the block carries the
      // host's byte order for doubles.
      std::memcpy(Raw, &V, 8);
      B.insert(B.end(), Raw, Raw + 8);
      return *this;
    }
    // Three doubles, 24 bytes; the shell test relies on this size to find the end of the point
    // list.
    TBody& P(const TFPoint& V) { return RD(V.X).RD(V.Y).RD(V.Z); }
    // Appends the characters with no terminating zero; callers push the zero themselves where a
    // command needs one.
    TBody& Bytes(const std::string& S) {
      B.insert(B.end(), S.begin(), S.end());
      return *this;
    }
  };

  // A command; Size overrides the size field (else 8 + the body).
  TGraphics& Cmd(uint32_t Opcode, const TBody& Body = {}, int64_t Size = -1) {
    // Header of every command: the size, then the opcode, each an RL. The default size counts the
    // 8 header bytes, so a two-point line (4 + 2 * 24 = 52 body bytes) gets size 60. A forced size
    // still writes the full body, which is how the malformed-size cases disagree with their own
    // fields.
    TBody H;
    H.RL(Size >= 0 ? uint32_t(Size) : uint32_t(8 + Body.B.size())).RL(Opcode);
    Commands.insert(Commands.end(), H.B.begin(), H.B.end());
    Commands.insert(Commands.end(), Body.B.begin(), Body.B.end());
    // Counts every command appended, including those with a forced size.
    ++Count;
    return *this;
  }
  std::vector<uint8_t> Block(int64_t CountOverride = -1) const {
    TBody H;
    // The block's size field counts its own 8 bytes of size and count plus all commands. A
    // CountOverride of 0 or more replaces the real number of commands, so a block can claim more
    // commands than it holds.
    H.RL(uint32_t(8 + Commands.size())).RL(CountOverride >= 0 ? uint32_t(CountOverride) : Count);
    H.B.insert(H.B.end(), Commands.begin(), Commands.end());
    return H.B;
  }

private:
  std::vector<uint8_t> Commands;
  uint32_t Count = 0;
};

using TBody = TGraphics::TBody;

// The point list of opcodes 6, 7 and 32 and of the shell: a count as RL, then each point as three
// doubles.
TBody Points(const std::vector<TFPoint>& Ps) {
  TBody B;
  B.RL(uint32_t(Ps.size()));
  for (const TFPoint& P : Ps) B.P(P);
  return B;
}

// Decodes into a fresh proxy with code page 1252 for 8-bit text; Count is passed on to Block as
// the count override.
std::unique_ptr<TqdDXFProxy> Decode(const TGraphics& G, int64_t Count = -1) {
  auto P = std::make_unique<TqdDXFProxy>();
  const std::vector<uint8_t> B = G.Block(Count);
  DecodeProxyGraphics(B.data(), B.size(), *P, 1252);
  return P;
}

// An 8-bit text command: the text padded with its zero to 4 bytes, Length,
// height 2, width 1, oblique 0, then the font file.
TBody TextBody(const TFPoint& At, const std::string& Text, int32_t Length, const std::string& Font = "") {
  // Position, normal (0, 0, 1), then direction (0, 1, 0), the direction that gives the transform
  // test its 90 degree rotation.
  TBody B;
  B.P(At).P({0, 0, 1}).P({0, 1, 0}).Bytes(Text);
  // The text's terminating zero; the padding that follows is counted from the start of the body.
  // For "a": 72 + 1 + 1 = 74 bytes, padded to 76.
  B.B.push_back(0);
  while (B.B.size() % 4 != 0) B.B.push_back(0);
  // After the text: Length, an RL of 0, height, width, oblique, a zero point, an RL of 0, then the
  // font name with its own zero.
  B.RL(uint32_t(Length)).RL(0).RD(2).RD(1).RD(0).P({0, 0, 0}).RL(0).Bytes(Font);
  B.B.push_back(0);
  return B;
}

// A unicode text command (opcode 36) of the given codes.
TBody UnicodeBody(const std::vector<uint16_t>& Codes) {
  TBody B;
  // Position (1, 2, 0), normal, direction along X, height 3, width 1, oblique 0; then one RS per
  // UTF-16 code and a zero code.
  B.P({1, 2, 0}).P({0, 0, 1}).P({1, 0, 0}).RD(3).RD(1).RD(0);
  for (uint16_t C : Codes) B.RS(C);
  B.RS(0);
  return B;
}

// Each case turns fill mode on or off with opcode 20 before a single point command; only the point
// command makes an entity.
TEST(DWGProxyGraphics, PointCommandsMakeLinesPolylinesAndFills) {
  const TFPoint A{0, 0, 0}, B{10, 0, 0}, C{10, 5, 1};
  struct TCase {
    const char* Name;
    bool Fill;
    uint32_t Opcode;
    std::vector<TFPoint> Points;
    const TClassInfo* Class;
    bool Closed;
  };
  const TCase Cases[] = {
      {"two points", false, 6, {A, B}, &TqdDXFLine::StaticClassInfo(), false},
      {"three points", false, 6, {A, B, C}, &TqdDXFPolyline::StaticClassInfo(), false},
      {"with normal", false, 32, {A, B}, &TqdDXFLine::StaticClassInfo(), false},
      {"polygon", false, 7, {A, B, C}, &TqdDXFPolyline::StaticClassInfo(), true},
      {"filled polygon", true, 7, {A, B, C}, &TqdCADPolyPolygon::StaticClassInfo(), false},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TGraphics G;
    // Opcode 20 carries one RL: 1 fills the polygon that follows, 0 leaves it an outline.
    G.Cmd(20, TBody().RL(T.Fill ? 1 : 0));
    TBody Body = Points(T.Points);
    // Opcode 32 carries a normal after its points.
    if (T.Opcode == 32) Body.P({0, 0, 1});
    G.Cmd(T.Opcode, Body);
    auto P = Decode(G);
    ASSERT_EQ(P->GetCount(), 1);
    // One attribute snapshot is kept per child entity; the fill command adds none.
    ASSERT_EQ(P->GetAttributes().size(), 1u);
    const TqdDXFEntity* E = P->GetEntity(0);
    EXPECT_TRUE(E->IsClass(*T.Class)) << E->ClassName();
    // Every polyline case has three points, so vertex 2 is C, including its Z of 1.
    if (auto* L = dynamic_cast<const TqdDXFPolyline*>(E)) {
      EXPECT_EQ(L->GetCount(), int32_t(T.Points.size()));
      EXPECT_EQ(L->IsClosed(), T.Closed);
      ExpectNear(L->GetVertex(2)->GetPoint(), C);
    }
    // The filled polygon becomes one boundary of all three points, not a closed polyline.
    if (auto* F = dynamic_cast<const TqdCADPolyPolygon*>(E)) {
      ASSERT_EQ(F->GetBoundaryCount(), 1);
      EXPECT_EQ(F->GetBoundary(0)->GetCount(), 3);
    }
  }
}

TEST(DWGProxyGraphics, AttributesAreSnapshotsPerChild) {
  TGraphics G;
  // Opcodes 14, 16 and 18 set colour, layer and line type. The second child keeps layer 2 from
  // before its own commands, and the first child's line type, never set, reads -1.
  G.Cmd(14, TBody().RL(1)).Cmd(16, TBody().RL(2)).Cmd(11, TextBody({0, 0, 0}, "a", -1));
  G.Cmd(14, TBody().RL(3)).Cmd(18, TBody().RL(1)).Cmd(11, TextBody({0, 0, 0}, "b", -1));
  auto P = Decode(G);
  ASSERT_EQ(P->GetCount(), 2);
  const TdwgProxyAttributes A = GetProxyAttributes(*P, 0), B = GetProxyAttributes(*P, 1);
  EXPECT_EQ(A.Color, 1);
  EXPECT_EQ(A.Layer, 2);
  EXPECT_EQ(A.LineType, -1);
  EXPECT_EQ(B.Color, 3);
  EXPECT_EQ(B.Layer, 2);
  EXPECT_EQ(B.LineType, 1);
}

TEST(DWGProxyGraphics, TrueColorCommandReadsItsMethod) {
  struct TCase {
    uint32_t Value;
    int32_t Color;
    bool True;
    uint32_t RGB;
  };
  // The top byte picks the method: 0xC3 takes the index in the low byte, 0xC0 and 0xC1 give colour
  // 0, 0xC2 gives a true colour with colour -1. The RGB in the low three bytes is stored reversed:
  // 0xC2FF0000 becomes 0x0000FF.
  const TCase Cases[] = {
      {0xC3000004, 4, false, 0},
      {0xC0000000, 0, false, 0},
      {0xC1000000, 0, false, 0},
      {0xC2FF0000, -1, true, 0x0000FF},  // red, as 0x00BBGGRR
      {0xC2000080, -1, true, 0x800000},  // blue in the low byte
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Value);
    TGraphics G;
    G.Cmd(22, TBody().RL(T.Value)).Cmd(6, Points({{0, 0, 0}, {1, 1, 0}}));
    auto P = Decode(G);
    ASSERT_EQ(P->GetCount(), 1);
    const TdwgProxyAttributes A = GetProxyAttributes(*P, 0);
    EXPECT_EQ(A.Color, T.Color);
    EXPECT_EQ(A.HasTrueColor != 0, T.True);
    if (T.True) {
      EXPECT_EQ(A.TrueColor, T.RGB);
    }
  }
}

TEST(DWGProxyGraphics, TransformAppliesBetweenPushAndPop) {
  TGraphics G;
  TBody M;
  // Scale 2, then move by (100, 50, 0); rows of a 4 x 4 matrix.
  for (double V : {2.0, 0.0, 0.0, 100.0, 0.0, 2.0, 0.0, 50.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 1.0}) M.RD(V);
  // Opcode 29 pushes the matrix; it applies to every command until the pop.
  G.Cmd(29, M);
  // Circle command: centre (1, 1, 0), radius 3, normal (0, 0, 1). The centre maps to (2 * 1 + 100,
  // 2 * 1 + 50) = (102, 52).
  G.Cmd(2, TBody().P({1, 1, 0}).RD(3).P({0, 0, 1}));
  // Text at the origin maps to (100, 50, 0); its height 2 is scaled to 4.
  G.Cmd(11, TextBody({0, 0, 0}, "t", -1));
  // Opcode 31 pops the transform, so the next line keeps its stored points.
  G.Cmd(31);
  G.Cmd(6, Points({{1, 1, 0}, {2, 2, 0}}));
  auto P = Decode(G);
  ASSERT_EQ(P->GetCount(), 3);
  auto* Circle = dynamic_cast<TqdDXFPolyline*>(P->GetEntity(0));
  ASSERT_NE(Circle, nullptr);
  // The circle comes out as a polyline of more than four vertices.
  ASSERT_GT(Circle->GetCount(), 4);
  // The centre moved; the radius stays as stored.
  const TFPoint First = Circle->GetVertex(0)->GetPoint();
  EXPECT_NEAR(std::hypot(First.X - 102, First.Y - 52), 3, 1e-9);
  auto* T = dynamic_cast<TqdDXFText*>(P->GetEntity(1));
  ASSERT_NE(T, nullptr);
  EXPECT_NEAR(T->GetHeight(), 4, 1e-12);
  ExpectNear(T->GetPoint(), {100, 50, 0});
  // The text's direction (0, 1, 0) is unchanged by a uniform scale, so the rotation is 90.
  EXPECT_NEAR(T->GetRotation(), 90, 1e-6);
  auto* L = dynamic_cast<TqdDXFLine*>(P->GetEntity(2));
  ASSERT_NE(L, nullptr);
  ExpectNear(L->GetPoint(), {1, 1, 0});
}

TEST(DWGProxyGraphics, TextLengthAndUnicodeCodes) {
  struct TCase {
    int32_t Length;
    const char* Expected;
  };
  // A Length of -1 or one past the text keeps the whole text; 3 cuts it to three characters.
  for (const TCase& T : {TCase{-1, "abcdef"}, TCase{3, "abc"}, TCase{20, "abcdef"}}) {
    TGraphics G;
    G.Cmd(11, TextBody({5, 6, 0}, "abcdef", T.Length, "romans.shx"));
    auto P = Decode(G);
    ASSERT_EQ(P->GetCount(), 1);
    auto* Text = dynamic_cast<TqdDXFText*>(P->GetEntity(0));
    ASSERT_NE(Text, nullptr);
    EXPECT_EQ(Text->GetText(), T.Expected);
    EXPECT_NEAR(Text->GetHeight(), 2, 1e-12);
  }
  TGraphics G;
  // Codes outside printable ASCII come out as \U+ and four hex digits: 9 gives \U+0009.
  G.Cmd(36, UnicodeBody({'a', ' ', '~', 9, 233, 0x4E2D}));
  auto P = Decode(G);
  ASSERT_EQ(P->GetCount(), 1);
  auto* Text = dynamic_cast<TqdDXFText*>(P->GetEntity(0));
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Text->GetText(), "a ~\\U+0009\\U+00E9\\U+4E2D");
  // The unicode command's height is read from its own field, 3.
  EXPECT_NEAR(Text->GetHeight(), 3, 1e-12);
}

TEST(DWGProxyGraphics, ShellFacesAndMeshes) {
  TGraphics G;
  TBody S = Points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  // A face of 4, a hole of 3 (negative: no face), a face of 3.
  for (int32_t V : {4, 0, 1, 2, 3, -3, 0, 1, 2, 3, 1, 2, 3}) S.RL(uint32_t(V));
  TBody Shell;
  Shell.B = S.B;
  // The face-list length goes between the points and the entries.
  Shell.B.insert(Shell.B.begin() + 4 + 4 * 24, {13, 0, 0, 0});
  G.Cmd(9, Shell);
  TBody Mesh;
  // Mesh command: M 2, N 3, then M * N = 6 points.
  Mesh.RL(2).RL(3);
  for (int I = 0; I < 6; ++I) Mesh.P({double(I), 0, 0});
  G.Cmd(8, Mesh);
  auto P = Decode(G);
  ASSERT_EQ(P->GetCount(), 2);
  auto* L = dynamic_cast<TqdDXFPolyline*>(P->GetEntity(0));
  ASSERT_NE(L, nullptr);
  // Flags 64 marks the polyline as a polyface mesh.
  EXPECT_EQ(L->GetFlags(), 64);
  // Four point vertices and two face records; the hole adds no record.
  ASSERT_EQ(L->GetCount(), 6);
  EXPECT_TRUE(L->GetVertex(4)->IsFaceRecord());
  // Face indices are one-based: the first face's last point, index 3, is stored as 4.
  EXPECT_EQ(L->GetVertex(4)->GetFaceIndex4(), 4);
  EXPECT_EQ(L->GetVertex(5)->GetFaceIndex1(), 2);
  EXPECT_EQ(L->GetVertex(5)->GetFaceIndex3(), 4);
  // A three-point face leaves its fourth index 0.
  EXPECT_EQ(L->GetVertex(5)->GetFaceIndex4(), 0);
  auto* M = dynamic_cast<TqdDXFPolyline*>(P->GetEntity(1));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->GetM(), 2);
  EXPECT_EQ(M->GetN(), 3);
  EXPECT_EQ(M->GetCount(), 6);
}

// A bad command ends the decoding; what came before stays.
TEST(DWGProxyGraphics, MalformedCommandsStopTheDecoding) {
  // Each case puts its bad command between two good lines, so only the first line may survive.
  const TBody Line = Points({{0, 0, 0}, {1, 0, 0}});
  struct TCase {
    const char* Name;
    uint32_t Opcode;
    TBody Body;
    int64_t Size;
  };
  TBody Huge;
  // A mesh claiming 0x10000 * 0x10000 vertices while holding one point.
  Huge.RL(0x10000).RL(0x10000).P({0, 0, 0});
  TBody HugeShell;
  // One point, then a face list of 0x40000000 entries in a command far shorter than that.
  HugeShell.RL(1).P({0, 0, 0}).RL(0x40000000).RL(1);
  TBody Circle;
  // A circle with a zero normal.
  Circle.P({0, 0, 0}).RD(1).P({0, 0, 0});
  TBody NaNArc;
  // An arc whose radius is NaN.
  NaNArc.P({0, 0, 0}).RD(std::nan("")).P({0, 0, 1}).P({1, 0, 0}).RD(1).RL(0);
  const TCase Cases[] = {
      {"size 0", 6, Line, 0},
      {"size 7", 6, Line, 7},
      {"size past the block", 6, Line, 8 + int64_t(Line.B.size()) + 100},
      {"size shorter than the fields", 6, Line, 8 + 20},
      {"mesh of 0x10000 x 0x10000", 8, Huge, -1},
      {"shell face list past the command", 9, HugeShell, -1},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TGraphics G;
    G.Cmd(6, Line).Cmd(T.Opcode, T.Body, T.Size).Cmd(6, Line);
    auto P = Decode(G);
    EXPECT_EQ(P->GetCount(), 1);
    EXPECT_EQ(P->GetAttributes().size(), 1u);
  }
  // A zero normal or a non-finite radius makes no arc; decoding goes on.
  TGraphics G;
  G.Cmd(2, Circle).Cmd(4, NaNArc).Cmd(6, Line);
  // Both bad shapes are skipped without stopping, so the final line is the only entity.
  EXPECT_EQ(Decode(G)->GetCount(), 1);
  // A count larger than the commands present stops at the block's end.
  TGraphics Few;
  Few.Cmd(6, Line);
  // The block claims 0x7FFFFFFF commands but holds one; decoding stops at the block's end with
  // that one line.
  EXPECT_EQ(Decode(Few, 0x7FFFFFFF)->GetCount(), 1);
}

TEST(DWGProxyGraphics, UnterminatedTextsEndAtTheCommand) {
  TGraphics G;
  TBody B;
  // The 8-bit text has no zero, so it runs to the end of the command and leaves no room for Length
  // and the later fields.
  B.P({0, 0, 0}).P({0, 0, 1}).P({1, 0, 0}).Bytes("no zero here");
  G.Cmd(11, B);
  TBody U;
  // No zero code after "xy": the unicode text ends at the command's end and is still used.
  U.P({0, 0, 0}).P({0, 0, 1}).P({1, 0, 0}).RD(1).RD(1).RD(0).RS('x').RS('y');
  G.Cmd(36, U);
  auto P = Decode(G);
  // The 8-bit text lacks its later fields: decoding stops there.
  EXPECT_EQ(P->GetCount(), 0);
  TGraphics G2;
  G2.Cmd(36, U);
  auto P2 = Decode(G2);
  ASSERT_EQ(P2->GetCount(), 1);
  EXPECT_EQ(dynamic_cast<TqdDXFText*>(P2->GetEntity(0))->GetText(), "xy");
}

TEST(DWGProxyGraphics, DirectionAngles) {
  // Degrees counterclockwise from the X axis, reported from 0 up to 270 for the four axes.
  EXPECT_DOUBLE_EQ(ProxyDirectionAngle({1, 0, 0}), 0);
  EXPECT_DOUBLE_EQ(ProxyDirectionAngle({0, 1, 0}), 90);
  EXPECT_DOUBLE_EQ(ProxyDirectionAngle({-1, 0, 0}), 180);
  EXPECT_DOUBLE_EQ(ProxyDirectionAngle({0, -1, 0}), 270);
}

// ---------------------------------------------------------------- completing proxies

TEST(DWGProxyCompletion, ChildrenTakeTableEntriesOrTheProxysValues) {
  // Completion maps a child's layer index to the layers sorted by handle: 0x10 "0", 0x20 "A", 0x21
  // "B", 0x30 "OWN".
  TDocReader D(acR2000);
  TqdDXFConverter& Doc = *D.Doc.Get();
  TqdDXFLayer* Own = Doc.LayerByName("OWN");
  TqdDXFLayer* B = Doc.LayerByName("B");
  TqdDXFLayer* A = Doc.LayerByName("A");
  Own->SetHandle(0x30);
  B->SetHandle(0x21);
  A->SetHandle(0x20);
  Doc.LayerByName("0")->SetHandle(0x10);

  TGraphics G;
  const TBody Line = Points({{0, 0, 0}, {1, 0, 0}});
  // Layer 1 is "A" (handle order), 0 is "0", 9 is beyond the list.
  G.Cmd(16, TBody().RL(1)).Cmd(14, TBody().RL(5)).Cmd(6, Line);
  // Second child: layer 0 and colour 0; colour 0 is replaced by the proxy's colour 6.
  G.Cmd(16, TBody().RL(0)).Cmd(14, TBody().RL(0)).Cmd(6, Line);
  // Third child: index 9 is past the four layers, so it takes the proxy's own layer; its true
  // colour stays active as 0x0000FF.
  G.Cmd(16, TBody().RL(9)).Cmd(22, TBody().RL(0xC2FF0000)).Cmd(6, Line);
  auto P = Decode(G);
  P->SetLayer(Own);
  TqdColorCAD Blue{};
  // Colour 5 + 1 = 6, the value the second child must take.
  MakeColorCAD(0, 5 + 1, Blue);
  P->SetColorCAD(Blue);
  P->SetVisible(false);
  P->SetLineTypeScale(3);
  // CompleteDWGProxies works on the proxies listed in the reader.
  D.Reader.Proxies.push_back(P.get());
  CompleteDWGProxies(D.Reader);
  ASSERT_EQ(P->GetCount(), 3);
  EXPECT_EQ(P->GetEntity(0)->GetLayer(), A);
  EXPECT_EQ(P->GetEntity(0)->GetColorCAD().Color, 5);
  EXPECT_EQ(P->GetEntity(1)->GetLayer()->GetName(), "0");
  EXPECT_EQ(P->GetEntity(1)->GetColorCAD().Color, 6);
  EXPECT_EQ(P->GetEntity(2)->GetLayer(), Own);
  EXPECT_EQ(P->GetEntity(2)->GetColorCAD().Active, 1);
  EXPECT_EQ(P->GetEntity(2)->GetColorCAD().Color, 0x0000FF);
  // Visibility and line-type scale come from the proxy for every child, whatever its commands set.
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_FALSE(P->GetEntity(I)->GetVisible());
    EXPECT_EQ(P->GetEntity(I)->GetLineTypeScale(), 3);
  }
}

}  // namespace
}  // namespace qd
