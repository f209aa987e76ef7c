// ACIS, proxy, leader and tolerance records built bit by bit; a leader's
// arrow blocks found through a real drawing's object map.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_proxy.h"
#include "dwg/DWG_datastore.h"
#include "dwg/DWG_undefined.h"
#include "dwg/support/DwgEntityBuild.h"
#include "foundation/ExtData.h"

namespace qd {
namespace {

using test::BuildEntity;
using test::ExpectNear;
using test::LoadBuiltObject;
using test::TdwgFieldWriter;
using test::TDocReader;
using test::TEntitySpec;

// A solid record of release V: the format, then Body writes the rest.
template <class TBody>
std::unique_ptr<TqdDXF3dSolid> ReadSolid(TDocReader& Doc, TqdDWGVersion V, uint8_t Format, TBody Body) {
  TEntitySpec S;
  S.Version = V;
  Tdwg3dSolid Reader(&Doc.Reader, nullptr);
  auto Item = std::make_unique<TqdDXF3dSolid>();
  Reader.Item = Item.get();
  LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) {
                    TdwgACISHead H;
                    H.Format = Format;
                    ACISFormatField(f, H);
                    Body(f, H);
                  }),
                  S.Handle);
  return Item;
}

TEST(DWGACISRecord, SATTextBlocksAreDecoded) {
  TDocReader Doc(acR2000);
  auto Solid = ReadSolid(Doc, acR2000, 1, [](TdwgFieldWriter& f, TdwgACISHead& H) {
    ACISVersionFields(f, H);
    f.Cursor().BL(5).RC(0x5D).RC(0x50).RC(0x5B).RC(0x45).RC(9);
    f.Cursor().BL(2).RC(0x01).RC(0x5D);  // a control byte is dropped
    f.Cursor().BL(0);
  });
  std::string Plain;
  for (char C : Solid->GetSATData()) Plain += char(uint8_t(C) ^ SATTextMask);
  EXPECT_EQ(Plain, std::string("BODZ\x7F" "B"));
  EXPECT_EQ(Solid->FormatFlag, 1);
}

TEST(DWGACISRecord, UnexpectedVersionGivesNoData) {
  TDocReader Doc(acR2000);
  auto Solid = ReadSolid(Doc, acR2000, 1, [](TdwgFieldWriter& f, TdwgACISHead&) {
    f.Cursor().RC(0x41).BD(1).BL(1).RC(0x5D).BL(0);
  });
  EXPECT_TRUE(Solid->GetSATData().empty());
}

// Binary data read in chunks stops at the record's end: a solid whose data
// ends less than a chunk after its marker loads.
TEST(DWGACISRecord, BinaryChunksStayInTheRecord) {
  const std::string Sab = test::SatToSab(test::BoxSolid(1, 2, 3).Sat(700));
  const std::string Marker(ACISBinaryEndMarker, ACISBinaryEndMarkerSize);
  const std::string Body = Sab.substr(0, Sab.find(Marker));
  // The data ends short of a whole chunk: reading a full last chunk would
  // pass the record's end.
  ASSERT_NE((Body.size() + Marker.size()) % 1024, 0u);
  for (std::size_t Pad : {std::size_t(0), std::size_t(500)}) {
    SCOPED_TRACE(Pad);
    for (TqdDWGVersion V : {acR2004, acR2007}) {
      TDocReader Doc(V);
      // Bytes after the marker are not kept.
      std::string Data = Body + Marker + std::string(Pad, 'x');
      auto Solid = ReadSolid(Doc, V, 0, [&](TdwgFieldWriter& f, TdwgACISHead& H) {
        ACISVersionFields(f, H);
        for (char C : Data) f.Cursor().RC(uint8_t(C));
      });
      EXPECT_FALSE(Solid->GetSATData().empty());
      EXPECT_EQ(Solid->FormatFlag, 0);
    }
  }
}

// The end marker straddles two chunks, beginning Lead bytes before the
// first one's end: it is found once the second chunk is read, and only the
// bytes before it are handed over.
TEST(DWGACISRecord, EndMarkerAcrossTwoChunks) {
  const std::string Sab = test::SatToSab(test::BoxSolid(1, 2, 3).Sat(700));
  const std::string Marker(ACISBinaryEndMarker, ACISBinaryEndMarkerSize);
  const std::string Body = Sab.substr(0, Sab.find(Marker));
  // The header's writer name (a string with a four-byte length in front)
  // is lengthened so that the marker lands where the case wants it.
  const std::string Writer = "test writer";
  const std::size_t At = Body.find(Writer);
  ASSERT_NE(At, std::string::npos);
  ASSERT_GE(At, 4u);
  for (std::size_t Lead : {std::size_t(1), std::size_t(9), ACISBinaryEndMarkerSize - 1}) {
    SCOPED_TRACE(Lead);
    const std::size_t Grow = (2 * 1024 - Lead - Body.size() % 1024) % 1024;
    std::string Padded = Body;
    Padded.insert(At + Writer.size(), Grow, 'w');
    const auto Length = uint32_t(Writer.size() + Grow);
    for (int K = 0; K < 4; ++K) Padded[At - 4 + std::size_t(K)] = char(uint8_t(Length >> (8 * K)));
    ASSERT_EQ((Padded.size() + Lead) % 1024, 0u);
    TqdDXF3dSolid Expected;
    Expected.Separator = ' ';
    Expected.LoadFromBuffer(Padded.data(), int64_t(Padded.size()), 0);
    ASSERT_FALSE(Expected.GetSATData().empty());
    // After the marker: another copy of the records, which the conversion
    // would take in were the marker missed.
    const std::string Data = Padded + Marker + Body.substr(Body.find("body") - 2);
    TDocReader Doc(acR2004);
    auto Solid = ReadSolid(Doc, acR2004, 0, [&](TdwgFieldWriter& f, TdwgACISHead& H) {
      ACISVersionFields(f, H);
      for (char C : Data) f.Cursor().RC(uint8_t(C));
    });
    EXPECT_EQ(Solid->GetSATData(), Expected.GetSATData());
  }
}

TEST(DWGACISRecord, DataStoreRecordsByKind) {
  const std::string Sab = test::SatToSab(test::BoxSolid(1, 2, 3).Sat(700));
  for (int32_t Kind : {dsKindACIS, dsKindPNG}) {
    SCOPED_TRACE(Kind);
    TDocReader Doc(acR2013);
    auto* Store = new TqdSegmentedFile(nullptr);
    Doc.Reader.DataStore = {Store, [](TqdSegmentedFile* S) { delete S; }};
    Doc.Reader.DataStoreRead = true;
    Store->Data.assign(Sab.begin(), Sab.end());
    Store->DataEntries.Items.push_back(
        TqdDatSegEntry{0, 0x40, 0, Store->Data.data(), int32_t(Sab.size()), Kind, -1});
    auto Solid = ReadSolid(Doc, acR2013, 0, [](TdwgFieldWriter&, TdwgACISHead&) {});
    EXPECT_EQ(Solid->GetSATData().empty(), Kind != dsKindACIS);
  }
}

// ---------------------------------------------------------------- proxy

TEST(DWGProxyRecord, GraphicsAreDecodedAndTheHandlesFound) {
  for (TqdDWGVersion V : {acR2000, acR2004, acR2010}) {
    SCOPED_TRACE(int(V));
    TEntitySpec S;
    S.Version = V;
    S.Padding = 37;  // the proxy's own data, not read
    TDocReader Doc(V);
    TdwgProxy Reader(&Doc.Reader, nullptr);
    auto Item = std::make_unique<TqdDXFProxy>();
    Reader.Item = Item.get();
    // One line command in the graphics block.
    std::vector<uint8_t> G{0, 0, 0, 0, 1, 0, 0, 0, 60, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0};
    G.resize(G.size() + 48, 0);
    G[G.size() - 8 - 2] = 0xF0;  // the second point's Y: 1.0 -> 0x3FF0...
    G[G.size() - 8 - 1] = 0x3F;
    auto Built = test::BuildDWGObject(
        V, S.Handle,
        [&](TdwgFieldWriter& f) {
          f.Cursor().B(true);
          if (V >= acR2010)
            f.Cursor().BLL(G.size());
          else
            f.Cursor().RL(uint32_t(G.size()));
          for (uint8_t C : G) f.Cursor().RC(C);
          TdwgEntityCommon Common = S.Common;
          TdwgEntityHandles H = S.Handles;
          Common.DataSizeR13 = 0;
          EntityCommonFields(f, Common);
          for (unsigned I = 0; I < S.Padding; ++I) f.Cursor().B(true);
          EntityHandleFields(f, Common, H);
        },
        &S.EED);
    LoadBuiltObject(Reader, Built, S.Handle);
    ASSERT_EQ(Item->GetCount(), 1);
    EXPECT_EQ(Reader.LayerHandle, 0x10u);
  }
}

// ---------------------------------------------------------------- leader

TEST(DWGLeaderRecord, LayoutsOfR14R2000AndR2010) {
  for (TqdDWGVersion V : {acR14, acR2000, acR2010}) {
    SCOPED_TRACE(int(V));
    TEntitySpec S;
    S.Version = V;
    TDocReader Doc(V);
    TdwgLeader Reader(&Doc.Reader, nullptr);
    auto L = std::make_unique<TqdDXFLeader>();
    Reader.Item = L.get();
    TFPointList Points;
    Points.Add(TFPoint{0, 0, 0});
    Points.Add(TFPoint{10, 5, 0});
    Points.Add(TFPoint{20, 5, 0});
    TdwgLeaderData D;
    D.AnnotationType = 1;
    D.PathType = 1;
    D.Count = 3;
    D.Vertices = &Points;
    D.Gap = 0.5;
    D.BoxWidth = 7;
    D.HookLineFlag = false;
    D.ArrowHeadOn = true;
    D.ArrowSize = 2.5;
    D.XDirection = TFPoint{1, 0, 0};
    S.RecordHandles = [](TdwgFieldWriter& f) {
      uint64_t A = 0, Style = 0;
      LeaderHandleFields(f, A, Style);
    };
    LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) { LeaderFields(f, D); }), S.Handle);
    EXPECT_EQ(L->GetSplinePath(), 1);
    EXPECT_EQ(L->GetArrowHeadFlag(), 1);
    EXPECT_EQ(Reader.AnnotationType, 1);
    EXPECT_EQ(Reader.HookLineFlag, 0);
    EXPECT_EQ(Reader.BoxWidth, V < acR2010 ? 7.0 : 0.0);
    EXPECT_EQ(Reader.Gap, V < acR2000 ? 0.5 : 0.0);
    EXPECT_EQ(Reader.RecordArrowSize, V < acR2000 ? 2.5 : 0.0);
    EXPECT_EQ(Reader.LayerHandle, 0x10u);
    // No style by handle: "STANDARD", made in the document.
    Reader.Link();
    ASSERT_NE(L->GetDimStyle(), nullptr);
    EXPECT_EQ(L->GetDimStyle()->GetName(), "STANDARD");
  }
}

// The style-override list of the extended data.
void Overrides(TqdCADExtendedData& D, const std::vector<std::pair<int16_t, double>>& Reals,
               const std::vector<std::pair<int16_t, uint64_t>>& Handles,
               const std::vector<std::pair<int16_t, std::string>>& Names = {}) {
  D.AddInt64(1001, 0x12, 1005);
  D.AddString(1000, "DSTYLE", 1000);
  D.AddByte(1002, 0, 1070);
  for (const auto& [Code, V] : Reals) {
    D.AddSmallInt(1070, Code, 1070);
    D.AddDouble(1040, V, 1040);
  }
  for (const auto& [Code, H] : Handles) {
    D.AddSmallInt(1070, Code, 1070);
    D.AddInt64(1005, int64_t(H), 1005);
  }
  for (const auto& [Code, N] : Names) {
    D.AddSmallInt(1070, Code, 1070);
    D.AddString(1000, N, 1000);
  }
  D.AddSmallInt(1070, 77, 1070);
  D.AddSmallInt(1070, 1, 1070);
  D.AddByte(1002, 1, 1070);
}

TEST(DWGLeaderRecord, ExtendedDataOverrides) {
  {
    // DIMASZ without DIMSCALE: the current scale becomes the override.
    TDocReader Doc(acR2000);
    TdwgLeader Reader(&Doc.Reader, nullptr);
    auto L = std::make_unique<TqdDXFLeader>();
    Reader.Item = L.get();
    TqdCADExtendedData D;
    Overrides(D, {{41, 0.25}, {147, 0.75}}, {});
    Reader.ApplyEEDApp(D, 0x12);
    EXPECT_EQ(Reader.ArrowSizeOverride, 0.25);
    EXPECT_EQ(Reader.Gap, 0.75);
    EXPECT_EQ(Reader.TextAbove, 1);
    const double Scale = L->GetScale();
    Reader.Link();
    EXPECT_EQ(L->GetArrowSize(), 0.25);
    EXPECT_EQ(Reader.ScaleOverride, Scale);
  }
  {
    // DIMBLK1 and DIMBLK2 by handle: both kinds 0, the leader's arrow 0.
    TDocReader Doc(acR2000);
    TdwgLeader Reader(&Doc.Reader, nullptr);
    auto L = std::make_unique<TqdDXFLeader>();
    Reader.Item = L.get();
    TqdCADExtendedData D;
    Overrides(D, {}, {{343, 0x70}, {344, 0x71}});
    Reader.ApplyEEDApp(D, 0x12);
    EXPECT_EQ(Reader.ArrowBlock1Handle, 0x70u);
    EXPECT_EQ(Reader.ArrowKind1, 0);
    EXPECT_EQ(Reader.ArrowKind2, 0);
    Reader.Link();
    EXPECT_EQ(int(L->GetLeaderArrowKind()), 0);
  }
  {
    // Arrow kinds by block name; an empty name leaves the kind unset.
    TDocReader Doc(acR2000);
    TdwgLeader Reader(&Doc.Reader, nullptr);
    TqdCADExtendedData D;
    Overrides(D, {}, {}, {{5, "_DOT"}, {6, ""}});
    Reader.ApplyEEDApp(D, 0x12);
    EXPECT_EQ(Reader.ArrowKind, uint8_t(GetArrowTypeByName("_DOT", -1)));
    EXPECT_EQ(Reader.ArrowKind1, 255);
  }
}

// Arrow blocks named by handle in the extended data are found through the
// object map of a real drawing: the block headers of example_2000.dwg's
// blocks "bloko" (0x17D, 5 entities) and "CIRKLO_PUNKTOJ" (0x1B8, 13) load
// with their entities; 0x1B9 is the latter's BLOCK entity and 0x10 a layer,
// neither a block.
TEST(DWGLeaderRecord, ArrowBlocksThroughTheObjectMap) {
  constexpr const char* Closed = "_CLOSEDFILLED";
  struct TCase {
    const char* Name;
    std::vector<std::pair<int16_t, uint64_t>> Handles;
    // The leader's arrow blocks DIMBLK1, DIMBLK2, DIMLDRBLK (the default
    // arrow's block where the data names none).
    const char* Arrow1;
    const char* Arrow2;
    const char* Leader;
  };
  const TCase Cases[] = {
      {"DIMBLK1 and DIMBLK2", {{343, 0x17D}, {344, 0x1B8}}, "bloko", "CIRKLO_PUNKTOJ", Closed},
      {"DIMLDRBLK", {{341, 0x1B8}}, Closed, Closed, "CIRKLO_PUNKTOJ"},
      {"DIMLDRBLK naming a BLOCK entity", {{341, 0x1B9}}, Closed, Closed, Closed},
      {"DIMLDRBLK naming a layer", {{341, 0x10}}, Closed, Closed, Closed},
  };
  const auto NameOf = [](const TqdDXFBlock* B) { return B != nullptr ? B->GetName() : std::string(); };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    test::TFramedDrawing D("example_2000.dwg", acR2000);
    TdwgLeader Reader(&D.Reader, nullptr);
    auto L = std::make_unique<TqdDXFLeader>();
    Reader.Item = L.get();
    TqdCADExtendedData E;
    Overrides(E, {}, C.Handles);
    Reader.ApplyEEDApp(E, 0x12);
    Reader.Link();
    TqdDXFDimensionProperties* P = L->GetDimProperties();
    const TqdDXFBlock* Own[] = {P->GetArrowBlockOf(2), P->GetArrowBlockOf(3), P->GetArrowBlockOf(4)};
    EXPECT_EQ(NameOf(Own[0]), C.Arrow1);
    EXPECT_EQ(NameOf(Own[1]), C.Arrow2);
    EXPECT_EQ(NameOf(Own[2]), C.Leader);
    // The blocks came loaded, with their entities.
    for (const TqdDXFBlock* B : Own) {
      if (NameOf(B) != Closed) {
        EXPECT_EQ(B->GetCount(), NameOf(B) == "bloko" ? 5 : 13);
      }
    }
  }
}

TEST(DWGLeaderRecord, NoAnnotationMeansNoHookLine) {
  for (int32_t Type : {3, 1}) {
    TDocReader Doc(acR2000);
    TdwgLeader Reader(&Doc.Reader, nullptr);
    auto L = std::make_unique<TqdDXFLeader>();
    Reader.Item = L.get();
    L->AddVertex(TFPoint{0, 0, 0});
    L->AddVertex(TFPoint{10, 0, 0});
    Reader.AnnotationType = Type;
    Reader.BoxWidth = 4;
    Reader.Gap = 1;
    Reader.Link();
    EXPECT_EQ(L->GetControlCount(), Type == 3 ? 2 : 3) << Type;
  }
}

// ---------------------------------------------------------------- tolerance

TEST(DWGToleranceRecord, FieldsAndOverrides) {
  for (TqdDWGVersion V : {acR14, acR2000}) {
    SCOPED_TRACE(int(V));
    TEntitySpec S;
    S.Version = V;
    TDocReader Doc(V);
    TdwgTolerance Reader(&Doc.Reader, nullptr);
    auto T = std::make_unique<TqdDXFTolerance>();
    Reader.Item = T.get();
    TdwgToleranceData D;
    D.Height = 3.5;
    D.Point = TFPoint{1, 2, 0};
    D.Direction = TFPoint{0, 1, 0};
    D.Text = "{\\Fgdt;r}%%v1";
    S.RecordHandles = [](TdwgFieldWriter& f) { f.H(uint64_t(0)); };
    TqdCADExtendedData E;
    E.AddInt64(1001, 0x12, 1005);
    E.AddSmallInt(1070, 147, 1070);
    E.AddDouble(1040, 0.0, 1040);
    E.AddSmallInt(1070, 176, 1070);
    E.AddSmallInt(1070, 3, 1070);
    E.AddSmallInt(1070, 40, 1070);
    E.AddDouble(1040, 2.0, 1040);
    Reader.ApplyEEDApp(E, 0x12);
    LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) { ToleranceFields(f, D); }), S.Handle);
    Reader.Link();
    ExpectNear(T->GetPoint(), D.Point);
    ExpectNear(T->GetDirection(), D.Direction);
    EXPECT_EQ(T->GetText(), D.Text);
    // R2000 records store no height: the tolerance keeps the one it had.
    EXPECT_EQ(T->GetHeight(), V < acR2000 ? 3.5 : TqdDXFTolerance().GetHeight());
    EXPECT_EQ(T->GetScale(), 2.0);
    EXPECT_EQ(T->GetDimLineColor().Color, 3);
    // DIMGAP 0 of an R14 drawing sets no override.
    EXPECT_FALSE(T->GetTextGap().has_value());
  }
}

}  // namespace
}  // namespace qd
