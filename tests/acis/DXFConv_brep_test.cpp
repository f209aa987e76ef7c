// The solid-model entity classes: their place in the class tree, their kind
// codes, their children and their walk.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv.h"
#include "platform/Streams.h"

namespace qd {
namespace {

// Each case pairs a class with the kind code a fresh instance reports and the parent named in its
// class info. TqdDXFACISIndexFace reports ce3dSolid although its parent is TqdBrepEntity rather
// than TqdDXFACISEntity.
TEST(SolidClasses, KindCodesAndBases) {
  struct Case {
    const TClassInfo* Class;
    TqdEntType Kind;
    const TClassInfo* Base;
  };
  const Case Cases[] = {
      {&TqdDXFRegion::StaticClassInfo(), ceRegion, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXFBody::StaticClassInfo(), ceBody, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXF3dSolid::StaticClassInfo(), ce3dSolid, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXFACISIndexFace::StaticClassInfo(), ce3dSolid, &TqdBrepEntity::StaticClassInfo()},
      {&TqdBrepIndexFace::StaticClassInfo(), ceBrepIndexFace, &TqdBrepGroupChild::StaticClassInfo()},
      {&TqdBrepGroupChild::StaticClassInfo(), ceNone, &TqdBrepGroup::StaticClassInfo()},
      {&TqdBrepGroup::StaticClassInfo(), ceNone, &TqdBrepEntity::StaticClassInfo()},
      {&TqdDXFACISEntity::StaticClassInfo(), ceNone, &TqdBrepEntity::StaticClassInfo()},
      {&TqdBrepEntity::StaticClassInfo(), ceNone, &TqdDXFGroup::StaticClassInfo()},
      {&TqdDXFSurface::StaticClassInfo(), ceSurface, &TqdDXFProxy::StaticClassInfo()},
  };
  // Every entity is made through its class info, so each case checks CreateEntityOfClass,
  // GetEntType, the Parent link and IsClass on the entity's own class together.
  for (const Case& C : Cases) {
    std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(*C.Class);
    EXPECT_EQ(E->GetEntType(), C.Kind) << C.Class->Name;
    EXPECT_EQ(C.Class->Parent, C.Base) << C.Class->Name;
    EXPECT_TRUE(E->IsClass(*C.Class));
  }
  // The chains the document and the viewports rely on.
  TqdBrepIndexFace Face;
  // Is<> follows the parent chain upward: TqdBrepIndexFace, TqdBrepGroupChild, TqdBrepGroup,
  // TqdBrepEntity, then TqdDXFGroup, so an index face passes each of these tests.
  EXPECT_TRUE(Face.Is<TqdBrepGroup>());
  EXPECT_TRUE(Face.Is<TqdBrepEntity>());
  EXPECT_TRUE(Face.Is<TqdDXFGroup>());
  TqdDXFSurface Surface;
  // TqdDXFSurface has TqdDXFProxy as parent and must count as a TqdDXFPenLine but never as a
  // TqdBrepEntity.
  EXPECT_TRUE(Surface.Is<TqdDXFPenLine>());
  EXPECT_FALSE(Surface.Is<TqdBrepEntity>());
}

// A region starts with no children and keeps its boundary pieces in an internal group; Clear(true)
// drops both added pieces, bringing the count back to zero.
TEST(SolidClasses, ARegionCountsItsBoundaryPieces) {
  TqdDXFRegion Region;
  EXPECT_EQ(Region.GetCount(), 0);
  EXPECT_TRUE(Region.UsesInternalGroup());
  Region.AddEntity(new TqdDXFObjectEntityLineType());
  Region.AddEntity(new TqdDXFObjectEntityLineType());
  EXPECT_EQ(Region.GetCount(), 2);
  EXPECT_NE(Region.GetEntity(1), nullptr);
  Region.Clear(true);
  EXPECT_EQ(Region.GetCount(), 0);
}

// A solid and a surface must each visit themselves first and their child second, then call Finish
// exactly once with the container itself, whatever Proc returns.
TEST(SolidClasses, ASolidShowsItsContentWhateverTheCallbackAnswers) {
  struct Case {
    std::function<std::unique_ptr<TqdDXFEntity>()> Make;
    const char* Name;
  };
  const Case Cases[] = {
      {[] { return std::unique_ptr<TqdDXFEntity>(new TqdDXF3dSolid()); }, "solid"},
      {[] { return std::unique_ptr<TqdDXFEntity>(new TqdDXFSurface()); }, "surface"},
  };
  for (const Case& C : Cases) {
    std::unique_ptr<TqdDXFEntity> Solid = C.Make();
    auto* Child = new TqdDXFObjectEntityLineType();
    ASSERT_GE(Solid->AddEntity(Child), 0);
    std::vector<const TqdDXFEntity*> Log;
    TqdEntityProc Proc = [&](TqdDXFEntity* E) {
      Log.push_back(E);
      return int32_t(0);
    };
    int Finished = 0;
    TqdEntityProc Finish = [&](TqdDXFEntity* E) {
      EXPECT_EQ(E, Solid.get());
      ++Finished;
      return int32_t(0);
    };
    Solid->Iterate(nullptr, Proc, Finish);
    EXPECT_EQ(Log, (std::vector<const TqdDXFEntity*>{Solid.get(), Child})) << C.Name;
    EXPECT_EQ(Finished, 1) << C.Name;

    // A child that raises: the solid still finishes, the exception passes.
    TqdEntityProc Raising = [&](TqdDXFEntity* E) -> int32_t {
      // Raising answers 1 for the container and throws only on the child, so Finish still runs for
      // the container while the exception reaches the caller; Finished goes from 1 to 2.
      if (E == Child) throw Exception("child");
      return 1;
    };
    EXPECT_THROW(Solid->Iterate(nullptr, Raising, Finish), Exception);
    EXPECT_EQ(Finished, 2) << C.Name;
  }
}

TEST(SolidClasses, SolidClassesAreFoundByTypeName) {
  // After registration, FindEntityClass resolves the lower-case DXF type names and the C++ class
  // name of TqdBrepIndexFace.
  InitializeSolidClasses();
  EXPECT_EQ(FindEntityClass("region"), &TqdDXFRegion::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("3dsolid"), &TqdDXF3dSolid::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("surface"), &TqdDXFSurface::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("TqdBrepIndexFace"), &TqdBrepIndexFace::StaticClassInfo());
}

}  // namespace
}  // namespace qd

// ---------------------------------------------------------------- holders of solid data

namespace qd {
namespace {

using namespace qd::test;

// AddSolid already parses and meshes, so a further Loads with unchanged data must keep the same
// root pointer and the same single child rather than rebuild them.
TEST(SolidHolder, ParsesOnceUntilItGetsNewData) {
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  const TqdBrepRoot* Root = S->GetRoot();
  const TqdDXFEntity* Child = S->GetEntity(0);
  Doc->Loads(S);
  EXPECT_EQ(S->GetRoot(), Root);
  ASSERT_EQ(S->GetCount(), 1);
  EXPECT_EQ(S->GetEntity(0), Child);
  // New data: the tree goes at once, the next load builds the new model.
  S->SetSATData(CylinderSolid(1, 2).Sat());
  // SetSATData drops the parsed root and the face list at once, before any reload; the next Loads
  // parses the new data and gives a mesh of three faces.
  EXPECT_EQ(S->GetRoot(), nullptr);
  EXPECT_EQ(S->GetFaces(), nullptr);
  Doc->Loads(S);
  ASSERT_NE(S->GetRoot(), nullptr);
  EXPECT_EQ(SummarizeMesh(*S).Faces, 3u);
  EXPECT_EQ(S->GetCount(), 1);
}

// Each data case is loaded twice: once from a buffer, and once from a stream that has two bytes
// "ab" in front and its position set to 1.
TEST(SolidHolder, StreamsOfTextAndOfBinaryData) {
  const std::string Text = BoxSolid(1, 1, 1).Sat();
  const std::string Sab = SatToSab(Text);
  struct TCase {
    const char* Name;
    std::string Data;
    bool Taken;
    bool Converted;
  };
  const TCase Cases[] = {
      {"SAT text", Text, true, false},
      {"SAB", Sab, true, true},
      {"SAB without a body", std::string("ACIS BinaryFile") + "\x0d\x04lump\x11", false, false},
      {"nothing", "", false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (bool Buffer : {false, true}) {
      TqdDXF3dSolid S;
      S.Separator = ' ';
      if (Buffer) {
        // The final 3 is what SourceVersion reports when the data is taken; rejected data leaves
        // it at zero.
        S.LoadFromBuffer(C.Data.data(), int64_t(C.Data.size()), 3);
      } else {
        TMemoryStream M;
        M.WriteBuffer("ab", 2);
        M.WriteBuffer(C.Data.data(), int64_t(C.Data.size()));
        M.SetPosition(1);
        // A stream is read from its start (two bytes of it are no SAT
        // here, so the text one starts with "ab") and keeps its position.
        S.LoadFromStream(M, 3);
        EXPECT_EQ(M.GetPosition(), 1);
        if (!C.Taken && C.Data.empty()) continue;
        // Only plain SAT text is compared byte for byte, with the stream's leading "ab" in front;
        // converted SAB and rejected data skip the comparison.
        if (C.Converted || !C.Taken) continue;
        EXPECT_EQ(S.GetSATData(), "ab" + C.Data);
        continue;
      }
      // Taken data sets IsPlainText and RecordsSplit to 1 and SourceVersion to 3. The empty string
      // and an SAB header with no body leave the text empty and all three fields at zero.
      EXPECT_EQ(!S.GetSATData().empty(), C.Taken);
      EXPECT_EQ(S.IsPlainText, C.Taken ? 1 : 0);
      EXPECT_EQ(S.RecordsSplit, C.Taken ? 1 : 0);
      EXPECT_EQ(S.SourceVersion, C.Taken ? 3 : 0);
      if (C.Taken && !C.Converted) {
        EXPECT_EQ(S.GetSATData(), C.Data);
      }
      if (C.Converted) {
        // rfind with start 0 acts as a prefix test: converted SAB must begin with the header line
        // followed by a body record.
        EXPECT_EQ(S.GetSATData().rfind("ACIS File Header\r\nbody ", 0), 0u);
      }
      // A copy made with AssignEntity is added to a fresh document and loaded; it gets one child,
      // the model insert, only when the data was taken.
      TqdConverterRef Doc = NewSolidDocument();
      auto Own = std::make_unique<TqdDXF3dSolid>();
      Own->AssignEntity(&S);
      TqdDXF3dSolid* L = Own.get();
      Doc->GetCurrentBlock()->AddEntity(std::move(Own));
      Doc->Loads(L);
      EXPECT_EQ(L->GetCount(), C.Taken ? 1 : 0);
    }
  }
}

// Colour, line type and line type scale set on the solid are kept in its pen line and read back
// the same through either. With the thread's meshing turned off, the children are wireframe, and
// every child whose kind is not ceNone takes the colour too.
TEST(SolidHolder, DrawingPropertiesLiveInThePenLine) {
  TqdConverterRef Doc = NewSolidDocument();
  const TqdQuorvexThreadOff Off;
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  ASSERT_GT(S->GetCount(), 0);
  const TqdColorCAD Red{0, 1, {}};
  S->SetColorCAD(Red);
  EXPECT_EQ(S->GetColorCAD().Color, 1);
  EXPECT_EQ(S->GetPenLine()->GetColorCAD().Color, 1);
  for (int32_t I = 0; I < S->GetCount(); ++I) {
    if (S->GetEntity(I)->GetEntType() != ceNone) {
      EXPECT_EQ(S->GetEntity(I)->GetColorCAD().Color, 1);
    }
  }
  TqdDXFLineType* Dashed = Doc->LineTypeByName("CONTINUOUS");
  S->SetLineType(Dashed);
  EXPECT_EQ(S->GetPenLine()->GetLineType(), Dashed);
  EXPECT_EQ(S->GetLineType(), Dashed);
  S->SetLineTypeScale(2.5);
  EXPECT_EQ(S->GetPenLine()->GetLineTypeScale(), 2.5);
  EXPECT_EQ(S->GetLineTypeScale(), 2.5);
  // The wireframe's entities took the layer of the solid, which took "0".
  EXPECT_EQ(S->GetLayer(), Doc->LayerByName("0"));
  EXPECT_EQ(S->GetEntity(1)->GetLayer(), S->GetLayer());
}

// AssignEntity copies the SAT data and the format fields FormatFlag, IsPlainText, RecordsSplit and
// Separator, but no children and no parsed root; the copy builds its own only after Loads.
TEST(SolidHolder, ACopyHasTheDataAndBuildsItsOwnChildren) {
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  S->FormatFlag = 0;
  S->Terminator = '#';
  auto Copy = std::make_unique<TqdDXF3dSolid>();
  Copy->AssignEntity(S);
  EXPECT_EQ(Copy->GetSATData(), S->GetSATData());
  EXPECT_EQ(Copy->FormatFlag, 0);
  EXPECT_EQ(Copy->IsPlainText, 1);
  EXPECT_EQ(Copy->RecordsSplit, 1);
  EXPECT_EQ(Copy->Separator, ' ');
  EXPECT_EQ(Copy->GetCount(), 0);
  EXPECT_EQ(Copy->GetRoot(), nullptr);
  TqdDXF3dSolid* C = Copy.get();
  Doc->GetCurrentBlock()->AddEntity(std::move(Copy));
  Doc->Loads(C);
  const TBlockCensus A = CensusOf(*S), B = CensusOf(*C);
  EXPECT_EQ(A.FaceGroups, B.FaceGroups);
  // The face groups match, but block names are numbered within the document, so the copy's model
  // block takes a different name.
  EXPECT_NE(A.BlockNames.front(), B.BlockNames.front());
}

// Each text is unreadable in its own way. None may throw, and at most the model insert may remain,
// its block empty: no face groups, lines or polylines.
TEST(SolidHolder, DataThatCannotBeReadLeavesNoChildren) {
  const char* Texts[] = {"", "no records at all\r\n", "700 0 1 0 \r\nbody $7 $8 #\r\n",
                         "body $-1 -1 $-1 $0 $-1 $-1 #\r\n", "\x01\x02\x03 body #\r\n"};
  for (const char* T : Texts) {
    SCOPED_TRACE(T);
    TqdConverterRef Doc = NewSolidDocument();
    TqdDXF3dSolid* S = nullptr;
    EXPECT_NO_THROW(S = AddSolid(Doc.Get(), T));
    // At most the model block's insert, its block empty.
    EXPECT_LE(S->GetCount(), 1);
    const TBlockCensus C = CensusOf(*S);
    EXPECT_LE(C.Blocks, 1u);
    EXPECT_EQ(C.FaceGroups + C.Lines + C.Polylines + C.Other, 0u);
  }
}

// A group copy keeps its name and both children. A child group takes its mesh context from
// ParentGroup and returns nullptr without one. An index face copy keeps FaceIndex and ParentGroup
// but copies no children.
TEST(SolidHolder, GroupsCopyTheirChildrenAndShareTheirParentsContext) {
  TqdBrepGroup G;
  G.Name = "G";
  G.AddEntity(std::make_unique<TqdDXFLine>());
  G.AddEntity(std::make_unique<TqdDXFLine>());
  TqdBrepGroup Copy;
  Copy.AssignEntity(&G);
  EXPECT_EQ(Copy.Name, "G");
  EXPECT_EQ(Copy.GetCount(), 2);
  TqdBrepGroupChild Child;
  Child.ParentGroup = &G;
  EXPECT_EQ(Child.GetMeshContext(), G.GetMeshContext());
  TqdBrepIndexFace Face;
  Face.ParentGroup = &G;
  Face.FaceIndex = 7;
  TqdBrepIndexFace FaceCopy;
  FaceCopy.AssignEntity(&Face);
  EXPECT_EQ(FaceCopy.FaceIndex, 7);
  EXPECT_EQ(FaceCopy.ParentGroup, &G);
  EXPECT_EQ(FaceCopy.GetCount(), 0);  // a child group copies no children
  EXPECT_EQ(TqdBrepGroupChild().GetMeshContext(), nullptr);
  // The group's mesh: its context is made once and asked for its mesh.
  TRecordingModule Rec;
  const TQuorvexModuleScope Scope(Rec.Module());
  TqdMeshSource Source{};
  G.CreateMesh(Source, 0.001);
  G.CreateMesh(Source, 0.001);
  EXPECT_EQ(Rec.Names(), (std::vector<std::string>{"qdInitContext", "qdInitParser", "qdFile3DVectFile",
                                                   "qdInitParser", "qdFile3DVectFile"}));
  // Released with the group (the fake library frees it).
  {
    // The group goes out of scope after meshing, and its destructor frees the context, so the last
    // recorded call is qdFreeContext.
    TqdBrepGroup Other;
    Other.CreateMesh(Source, 0.001);
  }
  EXPECT_EQ(Rec.Calls.back().Name, "qdFreeContext");
}

}  // namespace
}  // namespace qd
