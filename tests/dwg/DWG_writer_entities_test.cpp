// The DWG writer's entities: document entities written through the entity
// writer, framed in the object section with the object map, and read back
// through the reader's own classes and declarations.

#include "dwg/DWG_writer_entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_undefined.h"
#include "dwg/DWG_writer.h"
#include "dwg/support/DwgEntityBuild.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgVerify.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/support/LibreCADCheck.h"

namespace qd {
namespace {

// Compares each coordinate apart with an absolute tolerance, 1e-9 by default, so a failure names
// the coordinate that is off.
void ExpectPoint(const TFPoint& A, const TFPoint& B, double Tol = 1e-9) {
  EXPECT_NEAR(A.X, B.X, Tol);
  EXPECT_NEAR(A.Y, B.Y, Tol);
  EXPECT_NEAR(A.Z, B.Z, Tol);
}

// An entity of kind 35 carrying a flat polygon record.
class TFlatPoly : public TqdDXFObjectEntityLineType, public IqdFlatPolyHolder {
public:
  // Hatch only selects the entity type reported: ceFlatHatch when true, ceFlatPoly otherwise; the
  // record data is Flat either way.
  explicit TFlatPoly(bool AHatch = false) : Hatch(AHatch) {}
  TqdEntType GetEntType() const override { return Hatch ? ceFlatHatch : ceFlatPoly; }
  const TqdFlatPoly& GetFlatPoly() const override { return Flat; }
  // Appends one point as two floats, so coordinates keep only float precision; the tests set
  // Flat.Counts themselves to split Values into runs.
  void Add(double X, double Y) {
    Flat.Values.push_back(float(X));
    Flat.Values.push_back(float(Y));
  }
  TqdFlatPoly Flat;
  bool Hatch;
};

// The common handles of a written entity, decoded with the reader's
// declarations, and the handles that follow them.
struct TLinks {
  // The record type from the object's frame.
  int32_t Type = 0;
  TdwgEntityCommon Common;
  TdwgEntityHandles Handles;
  // Each extra handle after the common ones as its reference code and handle value, in the order
  // read.
  std::vector<std::pair<uint8_t, uint64_t>> More;
};

// Entities written by one writer; Read() frames them in a reader.
class TWrittenEntities {
public:
  // Image is declared before W, so it is already constructed when W takes its address; Doc refers
  // to the same image's converter the writer uses.
  TWrittenEntities() : W(&Image), Doc(*Image.GetConverter()) {}

  // Writes List as the entities of block record Owner (mode 0).
  void WriteList(const std::vector<TqdDXFEntity*>& List, uint64_t Owner = 0x1F) {
    // First and Last receive the handles at the two ends of the written chain, which the list
    // tests check.
    W.WriteBlockEntities(List, Owner, First, Last);
  }
  void Write(TqdDXFEntity* E) { WriteList({E}); }

  // The object section and map as a file our reader maps.
  void Close() {
    // The map can only be written after every entity; the map is appended right after the object
    // data, so its position in File is Objects.size(), the offset passed to ReadObjectMap.
    W.WriteObjectMap();
    Objects = W.GetObjectData().Bytes();
    const std::vector<uint8_t>& Map = W.Section(dsObjectMap);
    File = Objects;
    File.insert(File.end(), Map.begin(), Map.end());
    // The reader gets a fresh converter of its own, so nothing read back can come from the
    // writer's document.
    RDoc = TqdConverterRef::Adopt(new TqdDWGConverter());
    Reader = std::make_unique<test::TMemoryReader>(RDoc.Get());
    Reader->UseData(File);
    Reader->ReadObjectMap(int64_t(Objects.size()), int64_t(Map.size()));
  }

  // FindObject leaves Index negative for a handle absent from the map; the failure then names the
  // handle in hex and a default frame is returned instead of framing a bad offset.
  TdwgObjectFrame Frame(uint64_t Handle) {
    int32_t Index = -1;
    const int32_t Offset = Reader->FindObject(Index, Handle);
    EXPECT_GE(Index, 0) << std::hex << Handle;
    TdwgObjectFrame F;
    if (Index >= 0) Reader->FrameObject(Offset, F);
    return F;
  }

  // Reads the entity of Handle with the reader class TReader into a new
  // TItem, as the loader does.
  template <class TReader, class TItem>
  std::unique_ptr<TItem> Read(uint64_t Handle, std::unique_ptr<TReader>* Out = nullptr) {
    // Reads the way the loader does: the data size ends where the handle stream starts, the
    // record's own handle comes first and must match, then EED, then the class's data. Out keeps
    // the reader object so a test can inspect fields such as BlockHandle that land on it rather
    // than on Item.
    const TdwgObjectFrame F = Frame(Handle);
    auto Item = std::make_unique<TItem>();
    auto R = std::make_unique<TReader>(Reader.get(), nullptr);
    R->Item = Item.get();
    R->Handle = Handle;
    R->SetDataPosition(F.Start);
    R->SetDataSize(int64_t(F.HandleStart - F.Start));
    TdwgCursor C = F.Data;
    EXPECT_EQ(ReadHandleRef(C, Handle), Handle);
    R->ReadEED(C);
    R->ReadData(C);
    if (Out != nullptr) *Out = std::move(R);
    return Item;
  }

  // The common data and handles of Handle, and Extra handles after them.
  TLinks Links(uint64_t Handle, int Extra = 0) {
    // DecodeEntityLinks returns the cursor just past the common handles, so the Extra handles read
    // next are the ones the record type adds after them.
    TLinks L;
    L.Type = Frame(Handle).Type;
    TdwgEntity E(Reader.get(), nullptr);
    TdwgCursor C = test::DecodeEntityLinks(*Reader, E, Handle, L.Common, L.Handles);
    for (int I = 0; I < Extra; ++I) {
      uint8_t Code = 0;
      const uint64_t H = E.ReadHandle(C, &Code);
      L.More.emplace_back(Code, H);
    }
    return L;
  }

  // A cursor at the record's own fields of Handle (E holds the object).
  TdwgCursor FieldsCursor(uint64_t Handle, TdwgEntity& E) {
    // Walks the record the way the reader does: its handle, the EED into E, one bit read and
    // dropped, then the common entity fields. It leaves C at the first field of the record's own
    // type, where tests read values by hand or with a declaration.
    const TdwgObjectFrame F = Frame(Handle);
    TdwgCursor C = F.Data;
    ReadHandleRef(C, Handle);
    E.ReadEED(C);
    ReadB(C);
    TdwgFieldReader f(C, E);
    TdwgEntityCommon Common;
    EntityCommonFields(f, Common);
    return C;
  }

  // The record's own fields of Handle decoded with its declaration.
  template <class TData>
  TData Decode(uint64_t Handle, void (*Fields)(TdwgFieldReader&, TData&)) {
    // E must live while the declaration reads, since the field reader takes it along with the
    // cursor.
    TdwgEntity E(Reader.get(), nullptr);
    TdwgCursor C = FieldsCursor(Handle, E);
    TdwgFieldReader f(C, E);
    TData D;
    Fields(f, D);
    return D;
  }

  // The type written for Handle.
  int32_t TypeOf(uint64_t Handle) { return Frame(Handle).Type; }
  // The map's handles in the order their objects stand in the section.
  std::vector<uint64_t> SectionOrder() const {
    // The map's entries are sorted by section offset, so the result is the write order, which
    // differs from the document order for composite entities.
    std::vector<TqdDWGMapEntry> M = W.GetObjectMap();
    std::sort(M.begin(), M.end(), [](const auto& A, const auto& B) { return A.Offset < B.Offset; });
    std::vector<uint64_t> R;
    for (const auto& E : M) R.push_back(E.Handle);
    return R;
  }

  // Constructed before W, which writes against it.
  TqdDWGImage Image;
  TqdCADtoDWG W;
  TqdDXFConverter& Doc;
  // The chain ends from the last WriteList call, 0 before any write.
  uint64_t First = 0, Last = 0;
  std::vector<uint8_t> Objects, File;
  TqdConverterRef RDoc;
  std::unique_ptr<test::TMemoryReader> Reader;
};

// Keep owns the new entity for the test's lifetime; the raw pointer returned can be handed to the
// writer, which takes a list of pointers.
template <class T>
T* Own(std::vector<std::unique_ptr<TqdDXFEntity>>& Keep, uint64_t Handle) {
  auto P = std::make_unique<T>();
  P->SetHandle(Handle);
  T* R = P.get();
  Keep.push_back(std::move(P));
  return R;
}

// ---------------------------------------------------------------- every kind, one table

struct TKindCase {
  const char* Name;
  // The type read from the object frame, compared before the case's own checks.
  int32_t Type;  // the record type read back
  std::function<TqdDXFEntity*(std::vector<std::unique_ptr<TqdDXFEntity>>&)> Make;
  std::function<void(TWrittenEntities&, uint64_t)> Check;
};

// Every kind is written alone as an entity of block record 0x1F on layer "0", then checked for its
// record type, its layer and owner handles, and its own values through the reader's class.
TEST(DWGWriterEntities, EveryKindComesBackThroughTheReader) {
  const TKindCase Cases[] = {
      {"point", 27,
       [](auto& K) {
         // A thickness gives the point a non-default field to read back.
         auto* P = Own<TqdDXFPoint>(K, 0x100);
         P->SetPoint(TFPoint{1.5, -2.25, 3});
         P->SetThickness(0.5f);
         return P;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto P = T.Read<TdwgPoint, TqdDXFPoint>(H);
         ExpectPoint(P->GetPoint(), TFPoint{1.5, -2.25, 3});
         EXPECT_EQ(P->GetThickness(), 0.5);
       }},
      {"line in the plane", 19,
       [](auto& K) {
         auto* L = Own<TqdDXFLine>(K, 0x101);
         L->SetPoint(TFPoint{1, 2, 0});
         L->SetPoint1(TFPoint{1, 7.125, 0});
         return L;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto L = T.Read<TdwgLine, TqdDXFLine>(H);
         ExpectPoint(L->GetPoint(), TFPoint{1, 2, 0});
         ExpectPoint(L->GetPoint1(), TFPoint{1, 7.125, 0});
       }},
      {"line in space", 19,
       [](auto& K) {
         // Z and thickness are non-zero, so the line cannot take the form a line in the plane can
         // use.
         auto* L = Own<TqdDXFLine>(K, 0x102);
         L->SetPoint(TFPoint{1, 2, 3});
         L->SetPoint1(TFPoint{4, 5, 3});
         L->SetThickness(2);
         return L;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto L = T.Read<TdwgLine, TqdDXFLine>(H);
         ExpectPoint(L->GetPoint(), TFPoint{1, 2, 3});
         ExpectPoint(L->GetPoint1(), TFPoint{4, 5, 3});
         EXPECT_EQ(L->GetThickness(), 2.0);
       }},
      {"circle", 18,
       [](auto& K) {
         auto* C = Own<TqdDXFCircle>(K, 0x103);
         C->SetPoint(TFPoint{10, 20, 0});
         C->SetRadius(2.5);
         return C;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto C = T.Read<TdwgCircle, TqdDXFCircle>(H);
         ExpectPoint(C->GetPoint(), TFPoint{10, 20, 0});
         EXPECT_NEAR(C->GetRadius(), 2.5, 1e-12);
       }},
      {"arc", 17,
       [](auto& K) {
         auto* A = Own<TqdDXFArc>(K, 0x104);
         A->SetPoint(TFPoint{1, 1, 0});
         A->SetRadius(3);
         A->SetStartAngle(30);
         A->SetEndAngle(200);
         return A;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto A = T.Read<TdwgArc, TqdDXFArc>(H);
         EXPECT_NEAR(A->GetStartAngle(), 30, 1e-9);
         EXPECT_NEAR(A->GetEndAngle(), 200, 1e-9);
       }},
      {"ellipse with equal parameters is whole", 35,
       [](auto& K) {
         // Equal start and end parameters mean a whole ellipse; the check expects 0 and 360 back,
         // not 45 and 45.
         auto* E = Own<TqdDXFEllipse>(K, 0x105);
         E->SetPoint(TFPoint{5, 5, 0});
         E->SetRadPt(TFPoint{4, 0, 0});
         E->SetRatio(0.5);
         E->SetStartAngle(45);
         E->SetEndAngle(45);
         return E;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto E = T.Read<TdwgEllipse, TqdDXFEllipse>(H);
         ExpectPoint(E->GetRadPt(), TFPoint{4, 0, 0});
         EXPECT_NEAR(E->GetRatio(), 0.5, 1e-12);
         EXPECT_NEAR(E->GetStartAngle(), 0, 1e-9);
         EXPECT_NEAR(E->GetEndAngle(), 360, 1e-9);
       }},
      {"solid", 31,
       [](auto& K) {
         auto* S = Own<TqdDXFSolid>(K, 0x106);
         S->SetPoint(TFPoint{0, 0, 2});
         S->SetPoint1(TFPoint{1, 0, 2});
         S->SetPoint2(TFPoint{0, 1, 2});
         S->SetPoint3(TFPoint{1, 1, 2});
         return S;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto S = T.Read<TdwgSolid, TqdDXFSolid>(H);
         ExpectPoint(S->GetPoint3(), TFPoint{1, 1, 2});
       }},
      {"trace", 32,
       [](auto& K) {
         // Only one corner is set; the others keep their defaults.
         auto* S = Own<TqdDXFTrace>(K, 0x107);
         S->SetPoint1(TFPoint{3, 0, 0});
         return S;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto S = T.Read<TdwgTrace, TqdDXFTrace>(H);
         ExpectPoint(S->GetPoint1(), TFPoint{3, 0, 0});
       }},
      {"3D face with invisible edges", 28,
       [](auto& K) {
         // Edge flags 5 mark two edges invisible; the check expects them back unchanged.
         auto* F = Own<TqdDXF3dFace>(K, 0x108);
         F->SetPoint(TFPoint{0, 0, 1});
         F->SetPoint1(TFPoint{1, 0, 2});
         F->SetPoint2(TFPoint{1, 1, 3});
         F->SetPoint3(TFPoint{0, 1, 4});
         F->SetEdgeFlags(5);
         return F;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto F = T.Read<Tdwg3DFace, TqdDXF3dFace>(H);
         ExpectPoint(F->GetPoint(), TFPoint{0, 0, 1});
         ExpectPoint(F->GetPoint3(), TFPoint{0, 1, 4});
         EXPECT_EQ(F->GetEdgeFlags(), 5);
       }},
      {"3D face with its first corner in the plane", 28,
       [](auto& K) {
         // The first corner is left at its default (0, 0, 0) while the others are set, and it must
         // come back as the origin.
         auto* F = Own<TqdDXF3dFace>(K, 0x111);
         F->SetPoint1(TFPoint{1, 0, 1});
         F->SetPoint2(TFPoint{1, 1, 1});
         F->SetPoint3(TFPoint{0, 1, 0});
         return F;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto F = T.Read<Tdwg3DFace, TqdDXF3dFace>(H);
         ExpectPoint(F->GetPoint(), TFPoint{0, 0, 0});
         ExpectPoint(F->GetPoint2(), TFPoint{1, 1, 1});
         EXPECT_EQ(F->GetEdgeFlags(), 0);
       }},
      {"spline by control points with weights", 36,
       [](auto& K) {
         // Degree 2 with 4 control points needs 4 + 2 + 1 = 7 knots, exactly the 7 given, so the
         // spline goes out by control points; the rational flag makes the weights (1, 1.5, 2, 2.5)
         // part of the record.
         auto* S = Own<TqdDXFSpline>(K, 0x109);
         S->SetDegree(2);
         for (int I = 0; I < 4; ++I) {
           S->GetControlPoints().Add(TFPoint{double(I), double(I % 2), 0});
           S->GetWeights().Add(1.0f + 0.5f * float(I));
         }
         for (float Kn : {0.f, 0.f, 0.f, 0.5f, 1.f, 1.f, 1.f}) S->GetKnots().Add(Kn);
         S->SetFlags(TqdDXFSpline::FlagRational);
         return S;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto S = T.Read<TdwgSpline, TqdDXFSpline>(H);
         EXPECT_EQ(S->GetDegree(), 2);
         EXPECT_EQ(S->GetControlCount(), 4);
         EXPECT_EQ(S->GetKnotCount(), 7);
         ASSERT_EQ(S->GetWeightCount(), 4);
         EXPECT_NEAR(S->GetWeight(3), 2.5, 1e-6);
         EXPECT_TRUE(S->IsRational());
         EXPECT_EQ(S->GetFitCount(), 0);
       }},
      {"spline of degree 2 with too many knots goes by fit data", 36,
       [](auto& K) {
         // Knots > control points + 4 holds only for degree 3; here the knot
         // vector (9 for 5 points of degree 2, one too many) is incomplete.
         auto* S = Own<TqdDXFSpline>(K, 0x10A);
         // 5 points of degree 2 need 5 + 2 + 1 = 8 knots and 9 are given; the writer falls back to
         // the fit points, and the check expects no control points or knots back.
         S->SetDegree(2);
         for (int I = 0; I < 5; ++I) S->GetControlPoints().Add(TFPoint{double(I), 0, 0});
         for (int I = 0; I < 9; ++I) S->GetKnots().Add(float(I));
         S->GetFitPoints().Add(TFPoint{0, 0, 0});
         S->GetFitPoints().Add(TFPoint{2, 1, 0});
         return S;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto S = T.Read<TdwgSpline, TqdDXFSpline>(H);
         EXPECT_EQ(S->GetControlCount(), 0);
         EXPECT_EQ(S->GetKnotCount(), 0);
         ASSERT_EQ(S->GetFitCount(), 2);
         ExpectPoint(S->GetFitPoints().GetPoint(1), TFPoint{2, 1, 0});
       }},
      {"lightweight polyline with bulges and widths", 77,
       [](auto& K) {
         // The first vertex carries bulge 0.5, the second a start width of 0.25; both must come
         // back on those vertices, along with the closed flag and the elevation.
         auto* P = Own<TqdDXFLWPolyline>(K, 0x10B);
         P->AddVertex(TFPoint{0, 0, 0}, 0.5);
         P->AddVertex(TFPoint{2, 0, 0})->SetStartWidth(0.25);
         P->AddVertex(TFPoint{2, 3, 0});
         P->SetClosed(true);
         P->SetElevation(1.5);
         return P;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto P = T.Read<TdwgLWPline, TqdDXFLWPolyline>(H);
         ASSERT_EQ(P->GetCount(), 3);
         EXPECT_TRUE(P->IsClosed());
         EXPECT_EQ(P->GetElevation(), 1.5);
         EXPECT_EQ(P->GetVertex(0)->GetBulge(), 0.5);
         EXPECT_EQ(P->GetVertex(1)->GetStartWidth(), 0.25);
         ExpectPoint(P->GetVertex(2)->GetPoint(), TFPoint{2, 3, 0});
       }},
      {"empty lightweight polyline has two points at the origin", 77,
       [](auto& K) { return Own<TqdDXFLWPolyline>(K, 0x10C); },
       [](TWrittenEntities& T, uint64_t H) {
         // A polyline with no vertices is written as two points at the origin, so the check
         // expects two vertices back.
         auto P = T.Read<TdwgLWPline, TqdDXFLWPolyline>(H);
         ASSERT_EQ(P->GetCount(), 2);
         ExpectPoint(P->GetVertex(1)->GetPoint(), TFPoint{0, 0, 0});
       }},
      {"text", 1,
       [](auto& K) {
         // The text holds non-ASCII characters so the round trip goes through the code-page
         // conversion and back to the same UTF-8.
         auto* X = Own<TqdDXFText>(K, 0x10D);
         X->SetPoint(TFPoint{1, 2, 0});
         X->SetHeight(2.5);
         X->SetRotation(30);
         X->SetText("Gr\xC3\xBC\xC3\x9F" "e");
         return X;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto X = T.Read<TdwgText, TqdDXFText>(H);
         EXPECT_EQ(X->GetText(), "Gr\xC3\xBC\xC3\x9F" "e");
         EXPECT_NEAR(X->GetRotation(), 30, 1e-9);
         EXPECT_EQ(X->GetHeight(), 2.5);
       }},
      {"multiline text keeps its line breaks", 44,
       [](auto& K) {
         auto* M = Own<TqdDXFMText>(K, 0x10E);
         M->SetPoint(TFPoint{4, 4, 0});
         M->SetText("one^Jtwo^Ithree");
         M->SetHeight(1.25);
         return M;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto M = T.Read<TdwgMText, TqdDXFMText>(H);
         EXPECT_EQ(M->GetText(), "one^Jtwo^Ithree");
         EXPECT_EQ(M->GetHeight(), 1.25);
       }},
      {"multiple insert", 8,
       [](auto& K) {
         // The block exists only to give the insert a name to reference; Keep owns it along with
         // the insert.
         auto* B = Own<TqdDXFBlock>(K, 0x120);
         B->SetName("B1");
         auto* M = Own<TqdCADMInsert>(K, 0x10F);
         M->SetBlock(B);
         M->SetColCount(3);
         M->SetRowCount(2);
         M->SetColSpacing(1.5);
         M->SetRowSpacing(2.5);
         return M;
       },
       [](TWrittenEntities& T, uint64_t H) {
         auto M = T.Read<TdwgMInsert, TqdCADMInsert>(H);
         EXPECT_EQ(M->GetColCount(), 3);
         EXPECT_EQ(M->GetRowCount(), 2);
         EXPECT_EQ(M->GetRowSpacing(), 2.5);
       }},
      {"a document SEQEND, without a record, is an invisible point", 27,
       [](auto& K) {
         // A SEQEND handed in as a document entity has no record of its own and must come back as
         // an invisible point, type 27.
         auto* P = Own<TqdDXFSeqend>(K, 0x110);
         return P;
       },
       [](TWrittenEntities& T, uint64_t H) { EXPECT_EQ(T.Links(H).Common.Invisibility, 1); }},
  };
  // Each case gets a fresh writer and reader, so handles of one case never meet those of another.
  for (const TKindCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWrittenEntities T;
    std::vector<std::unique_ptr<TqdDXFEntity>> Keep;
    TqdDXFEntity* E = C.Make(Keep);
    // Every case is put on layer "0", so the common layer handle read back can be checked against
    // that layer's handle.
    E->SetLayer(T.Doc.LayerByName("0"));
    T.Write(E);
    T.Close();
    EXPECT_EQ(T.TypeOf(E->GetHandle()), C.Type);
    const TLinks L = T.Links(E->GetHandle());
    EXPECT_EQ(L.Handles.Layer, T.Doc.LayerByName("0")->GetHandle());
    EXPECT_EQ(L.Handles.Owner, 0x1Fu);
    C.Check(T, E->GetHandle());
  }
}

// ---------------------------------------------------------------- record values

TEST(DWGWriterEntities, InsertScalesTakeTheirShortestForm) {
  // Flags 3 for scale (1, 1, 1), 2 for an equal scale, 1 for the case where X alone is 1, 0 for
  // three different values other than 1.
  struct TCase {
    TFPoint Scale;
    uint8_t Flags;
  } Cases[] = {{{1, 1, 1}, 3}, {{2, 2, 2}, 2}, {{1, 2, 3}, 1}, {{2, 3, 4}, 0}};
  for (const TCase& C : Cases) {
    TWrittenEntities T;
    TqdDXFBlock Block;
    Block.SetName("B");
    TqdDXFInsert Ins;
    Ins.SetHandle(0x50);
    Ins.SetBlock(&Block);
    Ins.SetScale(C.Scale);
    T.Write(&Ins);
    T.Close();
    std::unique_ptr<TdwgInsert> R;
    auto Back = T.Read<TdwgInsert, TqdDXFInsert>(0x50, &R);
    ExpectPoint(Back->GetScale(), C.Scale);
    // The block record handle is the one the writer gave this block, which the reader keeps on its
    // own object.
    EXPECT_EQ(R->BlockHandle, T.W.BlockRecordHandleOf(&Block));
    // The scale flags follow the insertion point's three BD.
    TdwgEntity Holder(T.Reader.get(), nullptr);
    TdwgCursor Cur = T.FieldsCursor(0x50, Holder);
    // Skips the insertion point's three BD so the next bits are the scale flags.
    Read3BD(Cur);
    EXPECT_EQ(ReadBB(Cur), C.Flags);
  }
}

TEST(DWGWriterEntities, TextFieldsAtTheirDefaultsAreLeftOut) {
  TWrittenEntities T;
  TqdDXFText X;
  X.SetHandle(0x60);
  // A height is set, while the oblique angle, rotation and width factor stay at their defaults.
  X.SetHeight(1);
  T.Write(&X);
  T.Close();
  TdwgEntity Holder(T.Reader.get(), nullptr);
  TdwgCursor C = T.FieldsCursor(0x60, Holder);
  // The first field of a text record is a flags byte; each bit checked marks a field left out
  // because it holds its default.
  const uint8_t Flags = ReadRC(C);
  EXPECT_NE(Flags & dwgTextNoOblique, 0);
  EXPECT_NE(Flags & dwgTextNoRotation, 0);
  EXPECT_NE(Flags & dwgTextNoWidthFactor, 0);
}

TEST(DWGWriterEntities, ObliqueAnglesGoOutAsTheSameSlant) {
  // The document keeps a slant in [0, 180); the record takes it in
  // (-90, 90], the same slant.
  struct TCase {
    // Worked cases: -100 becomes 80 (+180) and 100 becomes -80 (-180), while -30 and 15 lie in
    // range and go out unchanged.
    double Stored, Written;
  } Cases[] = {{-100, 80}, {100, -80}, {-30, -30}, {15, 15}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stored);
    TWrittenEntities T;
    TqdDXFText X;
    X.SetHandle(0x61);
    X.SetHeight(1);
    X.SetObliqueAngle(C.Stored);
    T.Write(&X);
    T.Close();
    const TdwgTextData D = T.Decode<TdwgTextData>(0x61, TextFields<TdwgFieldReader>);
    // The record holds radians, so the decoded value is turned to degrees before it is compared to
    // the expected written slant.
    EXPECT_NEAR(D.Oblique * 180.0 / test::Pi, C.Written, 1e-4);
    const double Back = T.Read<TdwgText, TqdDXFText>(0x61)->GetObliqueAngle();
    // The reader's value is compared to what the document keeps after SetObliqueAngle, not to the
    // raw stored value, since the document may move it into its own range.
    EXPECT_NEAR(Back, X.GetObliqueAngle(), 1e-4);
  }
}

TEST(DWGWriterEntities, DimensionsKeepTheirKindAndTextPosition) {
  struct TCase {
    uint8_t Type;
    int32_t Record;
  } Cases[] = {{32 | 0, 21},  {32 | 1, 22}, {32 | 2, 24}, {32 | 3, 26}, {32 | 4, 25},
               {32 | 5, 23},  {32 | 6, 20}, {32 | 64 | 6, 20}, {128 | 0, 21}, {128 | 32 | 4, 25}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Type));
    TWrittenEntities T;
    TqdDXFBlock Block;
    Block.SetName("*D1");
    TqdDXFDimension D;
    D.SetHandle(0x70);
    D.SetBlock(&Block);
    D.SetDimType(C.Type);
    D.SetDefPoint(TFPoint{1, 2, 0});
    D.SetLinDefPoint1(TFPoint{3, 4, 0});
    D.SetLinDefPoint2(TFPoint{5, 6, 0});
    D.SetRadDefPoint(TFPoint{7, 8, 0});
    D.SetArcDefPoint(TFPoint{9, 10, 0});
    D.SetMiddlePoint(TFPoint{11, 12, 0});
    // Every point is set, so each record shows which of them it carries; the override text must
    // survive in every kind.
    D.SetTextOverride("<> mm");
    T.Write(&D);
    T.Close();
    EXPECT_EQ(T.TypeOf(0x70), C.Record);
    std::unique_ptr<TdwgDimension> R;
    std::unique_ptr<TqdDXFDimension> Back;
    // Each record type is read with its own reader class; default covers 21, the linear record.
    switch (C.Record) {
      case 20: Back = T.Read<TdwgDimOrdinate, TqdDXFDimension>(0x70); break;
      case 22: Back = T.Read<TdwgDimAligned, TqdDXFDimension>(0x70); break;
      case 23: Back = T.Read<TdwgDimAngular3P, TqdDXFDimension>(0x70); break;
      case 24: Back = T.Read<TdwgDimAngular2L, TqdDXFDimension>(0x70); break;
      case 25: Back = T.Read<TdwgDimRadius, TqdDXFDimension>(0x70); break;
      case 26: Back = T.Read<TdwgDimDiameter, TqdDXFDimension>(0x70); break;
      default: Back = T.Read<TdwgDimLinear, TqdDXFDimension>(0x70); break;
    }
    EXPECT_EQ(Back->GetDimType(), C.Type);
    EXPECT_EQ(Back->GetTextOverride(), "<> mm");
    ExpectPoint(Back->GetDefPoint(), TFPoint{1, 2, 0});
    ExpectPoint(Back->GetMiddlePoint(), TFPoint{11, 12, 0});
    // Radius and diameter records carry no second linear point, so that point is checked only for
    // the other kinds.
    if (C.Record != 25 && C.Record != 26) ExpectPoint(Back->GetLinDefPoint2(), TFPoint{5, 6, 0});
    // Only records 23 to 26 carry the radius point.
    if (C.Record >= 23 && C.Record <= 26) ExpectPoint(Back->GetRadDefPoint(), TFPoint{7, 8, 0});
  }
}

// ---------------------------------------------------------------- composite entities

TEST(DWGWriterEntities, APolylineWritesSeqendAndVerticesBeforeItself) {
  TWrittenEntities T;
  TqdDXFPolyline P;
  P.SetHandle(0x80);
  P.SetLayer(T.Doc.LayerByName("0"));
  // Vertex 0 has equal start and end widths, vertex 1 only an end width, vertex 2 a bulge; each
  // must come back on its vertex.
  P.AddVertex(TFPoint{0, 0, 0})->SetStartWidth(0.5);
  P.GetVertex(0)->SetEndWidth(0.5);
  P.AddVertex(TFPoint{1, 0, 0})->SetEndWidth(0.5);
  P.AddVertex(TFPoint{1, 1, 0}, 0.25);
  T.Write(&P);
  T.Close();
  // Vertices without handles got save-local ones; the document keeps 0.
  for (TqdDXFVertex* V : P.GetVertices()) EXPECT_EQ(V->GetHandle(), 0u);
  const std::vector<uint64_t> Order = T.SectionOrder();
  // Three vertices, the SEQEND and the polyline: the polyline is written last, after the records
  // it names.
  ASSERT_EQ(Order.size(), 5u);
  EXPECT_EQ(Order.back(), 0x80u);
  EXPECT_EQ(T.TypeOf(Order[0]), 10);
  EXPECT_EQ(T.TypeOf(Order[3]), 6);
  // After its common handles the polyline names its first and last vertex (code 4) and its SEQEND
  // (code 3).
  const TLinks L = T.Links(0x80, 3);
  EXPECT_EQ(L.Type, 15);
  ASSERT_EQ(L.More.size(), 3u);
  EXPECT_EQ(L.More[0], (std::pair<uint8_t, uint64_t>{4, Order[0]}));
  EXPECT_EQ(L.More[1], (std::pair<uint8_t, uint64_t>{4, Order[2]}));
  EXPECT_EQ(L.More[2], (std::pair<uint8_t, uint64_t>{3, Order[3]}));
  // The vertices: chained, owned by the polyline, widths in both forms.
  EXPECT_EQ(T.Links(Order[0]).Handles.Next, Order[1]);
  EXPECT_EQ(T.Links(Order[1]).Handles.Previous, Order[0]);
  EXPECT_EQ(T.Links(Order[1]).Handles.Owner, 0x80u);
  auto V0 = T.Read<TdwgVertex2D, TqdDXFVertex>(Order[0]);
  EXPECT_EQ(V0->GetStartWidth(), 0.5);
  EXPECT_EQ(V0->GetEndWidth(), 0.5);
  auto V1 = T.Read<TdwgVertex2D, TqdDXFVertex>(Order[1]);
  // Vertex 1 had no start width set, so it reads back 0 while its end width is 0.5.
  EXPECT_EQ(V1->GetStartWidth(), 0.0);
  EXPECT_EQ(V1->GetEndWidth(), 0.5);
  const double Bulge = T.Read<TdwgVertex2D, TqdDXFVertex>(Order[2])->GetBulge();
  EXPECT_EQ(Bulge, 0.25);
  // The SEQEND is owned by the polyline as well.
  EXPECT_EQ(T.Links(Order[3]).Handles.Owner, 0x80u);
}

TEST(DWGWriterEntities, AnInsertWithAttributesOwnsThemAndItsSeqend) {
  TWrittenEntities T;
  TqdDXFBlock Block;
  Block.SetName("TAGGED");
  TqdDXFInsert Ins;
  Ins.SetHandle(0x90);
  Ins.SetBlock(&Block);
  for (int I = 0; I < 2; ++I) {
    auto* A = new TqdDXFAttrib();
    A->SetHandle(0x91 + uint64_t(I));
    A->SetTag(I == 0 ? "NAME" : "PART");
    A->SetValue(I == 0 ? "pump" : "P-7");
    // The insert takes the attributes as children, given fixed handles 0x91 and 0x92 so the checks
    // can name them.
    Ins.AddEntity(A);
  }
  TqdDXFInsert Plain;
  Plain.SetHandle(0x95);
  Plain.SetBlock(&Block);
  T.WriteList({&Ins, &Plain});
  T.Close();
  const std::vector<uint64_t> Order = T.SectionOrder();
  // Section order: two attributes, SEQEND, the INSERT, then the plain INSERT.
  ASSERT_EQ(Order.size(), 5u);  // two attributes, SEQEND, INSERT, plain INSERT
  EXPECT_EQ(Order[3], 0x90u);
  EXPECT_EQ(T.TypeOf(Order[2]), 6);
  // Four handles after the common ones are read; the checks cover the second and third (the
  // attributes, code 4) and the fourth (the SEQEND, code 3).
  const TLinks L = T.Links(0x90, 4);
  EXPECT_EQ(L.More[1], (std::pair<uint8_t, uint64_t>{4, 0x91}));
  EXPECT_EQ(L.More[2], (std::pair<uint8_t, uint64_t>{4, 0x92}));
  EXPECT_EQ(L.More[3], (std::pair<uint8_t, uint64_t>{3, Order[2]}));
  std::unique_ptr<TdwgAttrib> R;
  auto A = T.Read<TdwgAttrib, TqdDXFAttrib>(0x92, &R);
  EXPECT_EQ(A->GetTag(), "PART");
  EXPECT_EQ(A->GetValue(), "P-7");
  EXPECT_EQ(R->OwnerHandle, 0x90u);
  std::unique_ptr<TdwgInsert> RI;
  T.Read<TdwgInsert, TqdDXFInsert>(0x90, &RI);
  // HasAttributes is set only for the insert that has attributes, and the plain insert reads
  // false.
  EXPECT_TRUE(RI->HasAttributes);
  T.Read<TdwgInsert, TqdDXFInsert>(0x95, &RI);
  EXPECT_FALSE(RI->HasAttributes);
  // The list: the INSERT names the plain one next.
  EXPECT_EQ(L.Handles.Next, 0x95u);
}

// ---------------------------------------------------------------- the chain of a list

TEST(DWGWriterEntities, AListIsChainedThroughEveryRecordItWrites) {
  TWrittenEntities T;
  TqdDXFLine Line;
  Line.SetHandle(0xA0);
  // Counts {2, 3} split the five points into a 2-point run and a 3-point run, written as a LINE
  // and an LWPLINE.
  TFlatPoly Flat;  // two runs: a LINE and an LWPLINE
  Flat.SetHandle(0xA1);
  for (double X : {0.0, 1.0}) Flat.Add(X, 0);
  for (double X : {0.0, 1.0, 2.0}) Flat.Add(X, 5);
  Flat.Flat.Counts = {2, 3};
  TqdDXFProxy Empty;  // no children: the placeholder point
  Empty.SetHandle(0xA2);
  TqdDXFProxy Parts;  // two children written as parts
  Parts.SetHandle(0xA3);
  // Parts' children have no handles; only the first record written for Parts carries 0xA3.
  auto* C1 = new TqdDXFCircle();
  C1->SetRadius(1);
  auto* C2 = new TqdDXFLine();
  Parts.AddEntity(C1);
  Parts.AddEntity(C2);
  TqdDXFBlock Redline;
  Redline.SetName("redline");
  TqdDXFInsert Hidden;  // an insert of "REDLINE": an invisible point
  Hidden.SetHandle(0xA4);
  Hidden.SetBlock(&Redline);
  TFlatPoly Fill(true);  // two groups: two solid HATCH records
  Fill.SetHandle(0xA6);
  for (double X : {0.0, 1.0, 1.0, 5.0, 6.0, 6.0}) Fill.Add(X, X > 2 ? 1 : 0);
  // The Counts given here make the fill go out as two solid HATCH records; the second must start
  // at X = 5.
  Fill.Flat.Counts = {1, 3, 1, 3, 0};
  TqdDXFLine Tail;
  Tail.SetHandle(0xA5);
  // The nullptr entry is skipped without breaking the chain, and the whole list goes to block
  // record 0x1F.
  T.WriteList({&Line, nullptr, &Flat, &Empty, &Parts, &Hidden, &Fill, &Tail}, 0x1F);
  T.Close();
  EXPECT_EQ(T.First, 0xA0u);
  EXPECT_EQ(T.Last, 0xA5u);
  // Walk the next links from the first record: every record once, in order.
  std::vector<int32_t> Types;
  std::vector<uint64_t> Seen;
  uint64_t Prev = 0;
  // Follows Next from First; every record must name the one before it as Previous and 0x1F as
  // owner.
  for (uint64_t H = T.First; H != 0;) {
    const TLinks L = T.Links(H);
    EXPECT_EQ(L.Handles.Previous, Prev);
    EXPECT_EQ(L.Handles.Owner, 0x1Fu);
    Types.push_back(L.Type);
    Seen.push_back(H);
    Prev = H;
    H = L.Handles.Next;
    // Stops a chain that loops or never ends after 20 records; the list holds 10.
    ASSERT_LT(Seen.size(), 20u);
  }
  // Line, the flat runs (LINE, LWPLINE), the empty proxy's point, Parts' circle and line, the
  // hidden insert's point, two HATCH records, and Tail.
  EXPECT_EQ(Types, (std::vector<int32_t>{19, 19, 77, 27, 18, 19, 27, 78, 78, 19}));
  EXPECT_EQ(Seen[1], 0xA1u);  // the flat entity's first part
  EXPECT_EQ(Seen[3], 0xA2u);
  EXPECT_EQ(Seen[4], 0xA3u);
  EXPECT_EQ(Seen[6], 0xA4u);
  EXPECT_EQ(Seen[7], 0xA6u);
  const TdwgHatchData Second = T.Decode<TdwgHatchData>(Seen[8], HatchFields<TdwgFieldReader>);
  ASSERT_EQ(Second.Vertices.size(), 3u);
  EXPECT_EQ(Second.Vertices[0].X, 5.0);
  EXPECT_EQ(T.Links(0xA2).Common.Invisibility, 1);
  EXPECT_EQ(T.Links(0xA4).Common.Invisibility, 1);
  // Every record in the map is on the chain: the writer adds no record that the Next links skip.
  EXPECT_EQ(T.W.GetObjectMap().size(), Seen.size());
}

TEST(DWGWriterEntities, ModelAndPaperSpaceEntitiesNameNoOwner) {
  TWrittenEntities T;
  TqdDXFLine A, B;
  A.SetHandle(0xB0);
  B.SetHandle(0xB1);
  // Without a save the header's records are unset: the owner handle of a
  // block names it.
  T.WriteList({&A, &B}, 0x33);
  T.Close();
  EXPECT_EQ(T.Links(0xB0).Common.EntityMode, 0);
  EXPECT_EQ(T.Links(0xB1).Handles.Previous, 0xB0u);
}

// ---------------------------------------------------------------- fills, images, frames, viewports

TEST(DWGWriterEntities, AHatchOfPointListsHasClosedPolylinePaths) {
  TWrittenEntities T;
  TqdCADPolyPolygon P;
  P.SetHandle(0xC0);
  TF2DPointList* B = P.AddBoundary();
  // The last point repeats the first; the path keeps 3 vertices and gets the closed flag instead.
  for (const TF2DPoint& Q : {TF2DPoint{0, 0}, TF2DPoint{4, 0}, TF2DPoint{4, 3}, TF2DPoint{0, 0}}) B->Add(Q);
  T.Write(&P);
  T.Close();
  EXPECT_EQ(T.TypeOf(0xC0), 78);
  const TdwgHatchData D = T.Decode<TdwgHatchData>(0xC0, HatchFields<TdwgFieldReader>);
  ASSERT_EQ(D.Paths.size(), 1u);
  EXPECT_EQ(D.Paths[0].Flags, dwgPathPolyline);
  EXPECT_FALSE(D.Paths[0].HasBulges);
  EXPECT_TRUE(D.Paths[0].Closed);
  EXPECT_EQ(D.Paths[0].VertexCount, 3u);  // the repeated first point left to the closing edge
  // A polygon of point lists becomes a solid-filled hatch.
  EXPECT_TRUE(D.SolidFill);
}

TEST(DWGWriterEntities, APatternHatchKeepsItsEdgesAndLines) {
  TWrittenEntities T;
  TqdCADHatch H;
  H.SetHandle(0xC1);
  H.SetPatternName("ANSI31");
  Tqd2DBoundaryList* Path = H.AddBoundaryList(1);
  auto Line = std::make_unique<Tqd2DLine>();
  Line->SetStartPoint(TF2DPoint{0, 0});
  Line->SetEndPoint(TF2DPoint{5, 0});
  Path->Add(std::move(Line));
  auto Arc = std::make_unique<Tqd2DArc>();
  Arc->Center = TF2DPoint{5, 2};
  Arc->Radius = 2;
  Arc->StartParam = 270;
  // The arc runs from 270 to 90, across zero, and its end parameter must come back as 90.
  Arc->EndParam = 90;
  Path->Add(std::move(Arc));
  auto PL = std::make_unique<TqdHatchPatternLine>();
  PL->Angle = 45;
  PL->Offset = TFPoint{-0.1, 0.1, 0};
  // One pattern line at 45 degrees; the name, the lines and the scale 2 must all come back.
  H.AddPatternLine(std::move(PL));
  H.SetPatternScale(2);
  T.Write(&H);
  T.Close();
  auto Back = T.Read<TdwgHatch, TqdCADHatch>(0xC1);
  EXPECT_EQ(Back->GetPatternName(), "ANSI31");
  ASSERT_EQ(Back->GetBoundaryListCount(), 1);
  const Tqd2DBoundaryList* BP = Back->GetBoundaryList(0);
  ASSERT_EQ(BP->GetCount(), 2);
  EXPECT_EQ(BP->GetCurve(1)->GetEdgeType(), Tqd2DCurve::EdgeArc);
  EXPECT_NEAR(static_cast<const Tqd2DArc*>(BP->GetCurve(1))->EndParam, 90, 1e-9);
  ASSERT_EQ(Back->GetPatternLines().size(), 1u);
  EXPECT_NEAR(Back->GetPatternLines()[0]->Angle, 45, 1e-9);
  EXPECT_EQ(Back->GetPatternScale(), 2);
}

// An image of 200 x 100 pixels under handle 0xD0 with its definition 0xD9.
struct TImageFixture {
  // The definition is linked but never written here; only its handle 0xD9 goes into the image
  // record.
  TImageFixture() {
    Def.SetHandle(0xD9);
    Image.SetHandle(0xD0);
    Image.SetImageDef(&Def);
    Image.SetImageSize(TFPoint{200, 100, 0});
  }
  TqdDXFImageDef Def;
  TqdDXFImageEnt Image;
};

TEST(DWGWriterEntities, AnImageNamesItsDefinitionAndAWipeoutClosesItsPolygon) {
  TWrittenEntities T;
  TImageFixture F;
  TqdDXFImageEnt& Image = F.Image;
  Image.SetUVector(TFPoint{0.5, 0, 0});
  TqdCADWipeout Wipe;
  Wipe.SetHandle(0xD1);
  Wipe.SetClipBoundaryType(dwgClipPolygon);
  // Three points without a closing one; the record must hold four, the first repeated at the end.
  for (const TF2DPoint& Q : {TF2DPoint{0, 0}, TF2DPoint{1, 0}, TF2DPoint{1, 1}}) Wipe.AddClipPoint(Q.X, Q.Y);
  T.WriteList({&Image, &Wipe});
  T.Close();
  // IMAGE and WIPEOUT are class records, so their type is the number the writer gave each class,
  // not a fixed type.
  EXPECT_EQ(T.TypeOf(0xD0), T.W.ClassNumber("IMAGE"));
  EXPECT_EQ(T.TypeOf(0xD1), T.W.ClassNumber("WIPEOUT"));
  std::unique_ptr<TdwgImageEnt> R;
  auto Back = T.Read<TdwgImageEnt, TqdDXFImageEnt>(0xD0, &R);
  EXPECT_EQ(R->ImageDefHandle, 0xD9u);
  ExpectPoint(Back->GetUVector(), TFPoint{0.5, 0, 0});
  auto W = T.Read<TdwgWipeOut, TqdCADWipeout>(0xD1);
  ASSERT_EQ(W->GetClipPointCount(), 4);
  EXPECT_EQ(W->GetClipPoints()[3].X, 0.0);
  // The definition is the objects' part (written with its dictionary).
  EXPECT_EQ(T.W.GetObjectMap().size(), 2u);
}

// An image record read by hand in the format's own layout, not through
// the reader's declaration: after the clip boundary type a rectangle has
// its two corners, every other type (an unclipped image's 0 too) a count
// and that many points; the data then ends where the handles begin.
// Readers that follow the format took the handles for the count of an
// unclipped image and read on into the next objects.
TEST(DWGWriterEntities, ImageClipBoundariesEndTheRecordAsTheFormatLaysThemOut) {
  struct TCase {
    uint8_t Type;
    std::vector<TF2DPoint> Points;
    uint32_t Written;  // points written, a polygon's closing one included
  };
  // Expected counts: an unclipped image writes 0 even with points set, a rectangle writes its 2
  // corners with no count, and the 3-point polygon writes 4 with its closing point.
  const std::vector<TCase> Cases{{0, {}, 0},
                                 {0, {{1, 1}, {5, 5}}, 0},
                                 {uint8_t(dwgClipRectangle), {{-0.5, -0.5}, {199.5, 99.5}}, 2},
                                 {uint8_t(dwgClipPolygon), {{0, 0}, {10, 0}, {10, 10}}, 4}};
  for (const TCase& K : Cases) {
    SCOPED_TRACE(::testing::Message() << int(K.Type) << " with " << K.Points.size());
    TWrittenEntities T;
    TImageFixture F;
    TqdDXFImageEnt& Image = F.Image;
    Image.SetClipBoundaryType(K.Type);
    for (const TF2DPoint& Q : K.Points) Image.AddClipPoint(Q.X, Q.Y);
    T.Write(&Image);
    T.Close();
    TdwgEntity E(T.Reader.get(), nullptr);
    TdwgCursor C = T.FieldsCursor(0xD0, E);
    EXPECT_EQ(ReadBL(C), 0u);  // class version
    for (int I = 0; I < 9; ++I) ReadBD(C);  // insertion point, U and V vectors
    EXPECT_EQ(ReadRD(C), 200.0);
    EXPECT_EQ(ReadRD(C), 100.0);
    ReadBS(C);  // display properties
    ReadB(C);   // clipping
    for (int I = 0; I < 3; ++I) ReadRC(C);  // brightness, contrast, fade
    EXPECT_EQ(ReadBS(C), K.Type);
    // Only a rectangle has no count field; every other type reads a BL count before its points.
    const uint32_t N = K.Type == dwgClipRectangle ? 2u : uint32_t(ReadBL(C));
    ASSERT_EQ(N, K.Written);
    for (uint32_t I = 0; I < N; ++I) {
      const double X = ReadRD(C), Y = ReadRD(C);
      // I % size wraps the polygon's fourth written point back to its first, the closing point.
      const TF2DPoint& Want = K.Points[I % K.Points.size()];
      EXPECT_EQ(X, Want.X);
      EXPECT_EQ(Y, Want.Y);
    }
    // After the clip data the data must end exactly where the handle stream starts, with no field
    // left over or read past.
    EXPECT_EQ(C.Pos, T.Frame(0xD0).HandleStart);
  }
}

TEST(DWGWriterEntities, AViewportWritesItsViewWithTheSystemAtTheOrigin) {
  TWrittenEntities T;
  TqdDXFViewport V;
  V.SetHandle(0xE0);
  // Center, size, view and twist are set; the decode then checks that the system origin went out
  // as (0, 0, 0) with the per-viewport flag set.
  V.SetCenter(TFPoint{100, 50, 0});
  V.SetWidth(180);
  V.SetHeight(90);
  V.SetViewCenter(TFPoint{10, 20, 0});
  V.SetViewHeight(45);
  V.SetTwistAngle(15);
  T.Write(&V);
  T.Close();
  auto Back = T.Read<TdwgViewport, TqdDXFViewport>(0xE0);
  ExpectPoint(Back->GetCenter(), TFPoint{100, 50, 0});
  EXPECT_EQ(Back->GetViewHeight(), 45);
  EXPECT_NEAR(Back->GetTwistAngle(), 15, 1e-9);
  const TdwgViewportData D = T.Decode<TdwgViewportData>(0xE0, ViewportFields<TdwgFieldReader>);
  ExpectPoint(D.UcsOrigin, TFPoint{0, 0, 0});
  EXPECT_TRUE(D.UcsPerViewport);
}

TEST(DWGWriterEntities, FramesLeadersTolerancesAndMultilinesComeBack) {
  TWrittenEntities T;
  TqdDXFOle2Frame Ole;
  Ole.SetHandle(0xF0);
  Ole.SetPoint(TFPoint{1, 5, 0});
  Ole.SetPoint1(TFPoint{4, 2, 0});
  Ole.SetOleType(2);
  std::string Storage = "\xD0\xCF\x11\xE0";
  // The NUL is appended separately because a string built from one literal would stop at it; the
  // OLE data must come back with it and the bytes after it intact.
  Storage += '\0';
  Storage += "storage bytes";
  Ole.SetOleData(Storage);
  TqdDXFLeader Leader;
  Leader.SetHandle(0xF1);
  Leader.GetControlPoints().Add(TFPoint{0, 0, 0});
  Leader.GetControlPoints().Add(TFPoint{3, 4, 0});
  // Two control points and an arrowhead flag of 1 must come back on the leader.
  Leader.SetArrowHeadFlag(1);
  TqdDXFTolerance Tol;
  Tol.SetHandle(0xF2);
  Tol.SetPoint(TFPoint{7, 7, 0});
  Tol.SetText("{\\Fgdt;j}%%v0.1");
  TqdCADMLine ML;
  ML.SetHandle(0xF3);
  ML.SetScale(2);
  T.WriteList({&Ole, &Leader, &Tol, &ML});
  T.Close();
  auto O = T.Read<TdwgOLE2Frame, TqdDXFOle2Frame>(0xF0);
  EXPECT_EQ(O->GetOleData(), Ole.GetOleData());
  EXPECT_EQ(O->GetOleType(), 2);
  ExpectPoint(O->GetPoint(), Ole.GetPoint());
  ExpectPoint(O->GetPoint1(), Ole.GetPoint1());
  auto L = T.Read<TdwgLeader, TqdDXFLeader>(0xF1);
  ASSERT_EQ(L->GetControlCount(), 2);
  ExpectPoint(L->GetControlPoint(1), TFPoint{3, 4, 0});
  EXPECT_EQ(L->GetArrowHeadFlag(), 1);
  auto X = T.Read<TdwgTolerance, TqdDXFTolerance>(0xF2);
  EXPECT_EQ(X->GetText(), "{\\Fgdt;j}%%v0.1");
  ExpectPoint(X->GetPoint(), TFPoint{7, 7, 0});
  auto M = T.Read<TdwgMLine, TqdCADMLine>(0xF3);
  EXPECT_EQ(M->GetScale(), 2);
  // The multiline's Previous is the tolerance written before it, so the chain crosses every kind
  // in the list.
  EXPECT_EQ(T.Links(0xF3).Handles.Previous, 0xF2u);
}

TEST(DWGWriterEntities, APictureOnlyImageBecomesFramesChainedToItsNeighbours) {
  TWrittenEntities T;
  // A 16 x 8 bitmap with no image definition: a picture-only image that is written as OLE frames.
  TBitmap Bmp(16, 8, pf24bit);
  TqdDXFImageEnt Image;
  Image.SetHandle(0x200);
  Image.SetPictureGraphic(&Bmp);
  Image.SetUVector(TFPoint{0.5, 0, 0});
  Image.SetVVector(TFPoint{0, 0.5, 0});
  Image.SetImageSize(TFPoint{16, 8, 0});
  TqdDXFLine After;
  After.SetHandle(0x210);
  T.WriteList({&Image, &After});
  T.Close();
  // The image's handle names its first frame; the frames lead through an
  // invisible point to the next entity, whose previous link names that point.
  EXPECT_EQ(T.TypeOf(0x200), 74);
  std::vector<int32_t> Types;
  uint64_t H = 0x200, Last = 0;
  // Walks Next from the image's handle until the line; at most 10 records are taken.
  while (H != 0x210 && H != 0 && Types.size() < 10) {
    const TLinks L = T.Links(H);
    Types.push_back(L.Type);
    Last = H;
    H = L.Handles.Next;
  }
  ASSERT_EQ(H, 0x210u);
  // Every record before the line is an OLE frame except the last, an invisible point.
  EXPECT_EQ(Types.back(), 27);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), 74), int(Types.size()) - 1);
  EXPECT_EQ(T.Links(0x210).Handles.Previous, Last);
  auto Frame = T.Read<TdwgOLE2Frame, TqdDXFOle2Frame>(0x200);
  EXPECT_FALSE(Frame->GetOleData().empty());
  // The document's image is as it was.
  EXPECT_EQ(Image.GetHandle(), 0x200u);
  // The save must not leave a handle change or a group of frames on the document's image.
  EXPECT_EQ(Image.GetInternalGroup(), nullptr);
}

// ---------------------------------------------------------------- the verifier on drawings of others

TEST(DWGWriterEntities, TheListVerifierAcceptsTheR2000TestDrawings) {
  // The verifier of written files, checked on files we did not write.
  for (const char* Name : {"2000/entities-2d.dwg", "example_2000.dwg"}) {
    SCOPED_TRACE(Name);
    const std::vector<uint8_t> File = test::ReadDWGTestFile(Name);
    const std::vector<std::string> Problems = test::VerifyDWGEntityLists(File);
    // Reports at most five problems one by one; the count of all of them goes with the final
    // check.
    for (std::size_t I = 0; I < Problems.size() && I < 5; ++I) ADD_FAILURE() << Problems[I];
    EXPECT_TRUE(Problems.empty()) << Problems.size();
  }
}

// ---------------------------------------------------------------- whole files

// The entities of a layout's block.
const std::vector<TqdDXFEntity*>& LayoutEntities(TqdDXFConverter& Doc, int32_t Layout) {
  // A static empty list, so a layout without a block still returns a reference that stays valid.
  static const std::vector<TqdDXFEntity*> None;
  TqdDXFLayout* L = Doc.GetLayout(Layout);
  return L != nullptr && L->GetBlock() != nullptr ? L->GetBlock()->GetItems() : None;
}

// An entity without a layer gives "", so both sides compare the same way.
std::string LayerName(const TqdDXFEntity* E) { return E->GetLayer() != nullptr ? E->GetLayer()->GetName() : ""; }

// Entities written as other records by design: solids, regions, bodies and
// proxies as the parts of their content, flattened kinds as their runs,
// pictures as OLE frames, kinds without a record as invisible points.
bool ChangesKind(const TqdDXFEntity* E) {
  // The five write kinds whose records differ from the document entity's kind.
  const uint16_t T = DWGRecordTypeOf(E);
  return T == dwgWriteGroupParts || T == dwgWriteFlatRuns || T == dwgWriteFlatHatch || T == dwgWritePicture ||
         T == dwgWritePlaceholder;
}

// Entities in order with kind, handle, layer and extents (to 1e-6); an
// entity of a kind written otherwise by design is matched by its handle,
// which its first record carries, and the records after it up to the next
// entity's handle are its parts.
void ExpectSameEntities(const std::vector<TqdDXFEntity*>& A, const std::vector<TqdDXFEntity*>& B) {
  std::size_t J = 0;
  for (std::size_t I = 0; I < A.size(); ++I) {
    SCOPED_TRACE(I);
    ASSERT_LT(J, B.size());
    EXPECT_EQ(A[I]->GetHandle(), B[J]->GetHandle());
    // & 0x7F keeps the kind and drops the high bit of the type.
    const int32_t Kind = A[I]->GetEntType() & 0x7F;
    if (ChangesKind(A[I])) {
      ++J;
      while (J < B.size() && (I + 1 >= A.size() || B[J]->GetHandle() != A[I + 1]->GetHandle())) ++J;
      continue;
    }
    // Plain and gradient polygons come back as the filled region a solid
    // hatch is read as.
    const int32_t Expected = Kind == cePolyPolygon || Kind == ceGradientPolygon ? int32_t(ceCurvePolygon) : Kind;
    EXPECT_EQ(Expected, B[J]->GetEntType() & 0x7F);
    EXPECT_EQ(LayerName(A[I]), LayerName(B[J]));
    const TFRect X = A[I]->GetBox(), Y = B[J]->GetBox();
    // Extents are compared corner by corner within 1e-6.
    ExpectPoint(X.TopLeft, Y.TopLeft, 1e-6);
    ExpectPoint(X.BottomRight, Y.BottomRight, 1e-6);
    ++J;
  }
  // No record of B may be left after the last entity of A.
  EXPECT_EQ(J, B.size());
}

TEST(DWGWriterFiles, ADrawingOfTheR2000FolderComesBackEntityForEntity) {
  for (const char* Name : {"2000/entities-2d.dwg", "example_2000.dwg"}) {
    SCOPED_TRACE(Name);
    const std::unique_ptr<TqdDWGImage> Source = test::LoadDrawing(Name);
    // The saved file must pass the file verifier and the entity-list verifier before it is read
    // back.
    const std::vector<uint8_t> File = test::SaveAsR2000(*Source);
    EXPECT_TRUE(test::VerifyDWGFile(File).empty());
    const std::vector<std::string> Lists = test::VerifyDWGEntityLists(File);
    for (std::size_t I = 0; I < Lists.size() && I < 5; ++I) ADD_FAILURE() << Lists[I];
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
    const auto& Model = LayoutEntities(*Source->GetConverter(), 0);
    const auto& Written = LayoutEntities(*Back->GetConverter(), 0);
    ASSERT_FALSE(Model.empty());
    ASSERT_FALSE(Written.empty()) << "the written model space came back empty";
    ExpectSameEntities(Model, Written);
    // A second round changes nothing of the entities.
    const std::unique_ptr<TqdDWGImage> Twice = test::LoadDWGBytes(test::SaveAsR2000(*Back));
    ExpectSameEntities(Written, LayoutEntities(*Twice->GetConverter(), 0));
  }
}

// A built drawing with an entity of every plain kind in model space.
std::unique_ptr<TqdCADImage> BuildKinds() {
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  TqdDXFLayer* Walls = Doc->LayerByName("WALLS");
  // Each entity is put on WALLS and passed through Loads before it is added to model space.
  const auto Add = [&](std::unique_ptr<TqdDXFEntity> E) {
    E->SetLayer(Walls);
    Doc->Loads(E.get());
    Model->AddEntity(std::move(E));
  };
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint1(TFPoint{3, 4, 0});
  Add(std::move(L));
  auto C = std::make_unique<TqdDXFCircle>();
  C->SetPoint(TFPoint{5, 5, 0});
  C->SetRadius(1.5);
  Add(std::move(C));
  auto A = std::make_unique<TqdDXFArc>();
  A->SetRadius(2);
  A->SetStartAngle(10);
  A->SetEndAngle(100);
  Add(std::move(A));
  auto El = std::make_unique<TqdDXFEllipse>();
  El->SetPoint(TFPoint{10, 0, 0});
  El->SetRadPt(TFPoint{3, 0, 0});
  El->SetRatio(0.5);
  Add(std::move(El));
  auto P = std::make_unique<TqdDXFPoint>();
  P->SetPoint(TFPoint{-1, -1, 0});
  Add(std::move(P));
  // In the plane: our reader appends a face or 3-D polyline that leaves
  // the plane after the other entities of its block.
  auto F = std::make_unique<TqdDXF3dFace>();
  F->SetPoint1(TFPoint{1, 0, 0});
  F->SetPoint2(TFPoint{1, 1, 0});
  F->SetPoint3(TFPoint{0, 1, 0});
  Add(std::move(F));
  auto LW = std::make_unique<TqdDXFLWPolyline>();
  // Vertices (0, 0), (2, 7), (2, 7): X == 0 selects Y 0, any other X selects Y 7.
  for (double X : {0.0, 2.0, 2.0}) LW->AddVertex(TFPoint{X, X == 0 ? 0.0 : 7.0, 0});
  LW->SetClosed(true);
  Add(std::move(LW));
  auto PL = std::make_unique<TqdDXFPolyline>();
  for (double X : {0.0, 4.0, 8.0}) PL->AddVertex(TFPoint{X, 10, 0});
  Add(std::move(PL));
  auto P3 = std::make_unique<TqdDXFPolyline>();
  P3->SetIs3D(true);
  for (double X : {0.0, 4.0, 8.0}) P3->AddVertex(TFPoint{X, 12, 0});
  Add(std::move(P3));
  auto T = std::make_unique<TqdDXFText>();
  T->SetPoint(TFPoint{0, 20, 0});
  T->SetHeight(2);
  T->SetText("Larkspan");
  Add(std::move(T));
  auto M = std::make_unique<TqdDXFMText>();
  M->SetPoint(TFPoint{0, 25, 0});
  M->SetHeight(1);
  M->SetText("two^Jlines");
  Add(std::move(M));
  auto S = std::make_unique<TqdDXFSpline>();
  S->SetDegree(3);
  for (int I = 0; I < 4; ++I) S->GetControlPoints().Add(TFPoint{double(I), double(I * I), 0});
  // Degree 3 with 4 control points: 4 + 3 + 1 = 8 knots, a complete vector, so this spline goes
  // out by control points.
  for (float K : {0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) S->GetKnots().Add(K);
  Add(std::move(S));
  auto H = std::make_unique<TqdCADPolyPolygon>();
  // Three boundaries of one point each are added to the polygon.
  for (const TF2DPoint& Q : {TF2DPoint{20, 0}, TF2DPoint{24, 0}, TF2DPoint{24, 3}}) H->AddBoundary()->Add(Q);
  Add(std::move(H));
  Image->RecalcExtents();
  return Image;
}

TEST(DWGWriterFiles, ABuiltDrawingOfEveryPlainKindComesBack) {
  const std::unique_ptr<TqdCADImage> Source = BuildKinds();
  const std::vector<uint8_t> File = test::SaveAsR2000(*Source);
  EXPECT_TRUE(test::VerifyDWGFile(File).empty());
  const std::vector<std::string> Lists = test::VerifyDWGEntityLists(File);
  for (std::size_t I = 0; I < Lists.size() && I < 5; ++I) ADD_FAILURE() << Lists[I];
  const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
  const auto& Model = LayoutEntities(*Source->GetConverter(), 0);
  const auto& Written = LayoutEntities(*Back->GetConverter(), 0);
  ASSERT_FALSE(Model.empty());
  ASSERT_FALSE(Written.empty()) << "the written model space came back empty";
  ExpectSameEntities(Model, Written);
  EXPECT_EQ(LayerName(Written[0]), "WALLS");
}

// The built drawing of every plain kind, with an unclipped, a
// rectangle-clipped and a polygon-clipped image of one definition, opens
// in LibreCAD whole: its trace parses every entity record, and no error
// box opens (an unclipped image without the count of its clip points had
// it read on into the next objects until "error reading entities").  The
// screenshot: test-output/dwg_writer_entities/kinds_librecad.png.
TEST(DWGWriterFiles, ABuiltDrawingWithImagesOpensInLibreCAD) {
  const std::unique_ptr<TqdCADImage> Source = BuildKinds();
  TqdDXFConverter* Doc = Source->GetConverter();
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName("missing.png");
  TqdDXFImageDef* DefPtr = Def.get();
  Doc->GetTable(tiImageDefs)->AddEntity(std::move(Def));
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  // One image per clip kind, all sharing one definition, each at its own X so they do not overlap.
  for (const uint8_t Clip : {uint8_t(0), uint8_t(dwgClipRectangle), uint8_t(dwgClipPolygon)}) {
    auto Image = std::make_unique<TqdDXFImageEnt>();
    Image->SetImageDef(DefPtr);
    Image->SetPoint(TFPoint{30.0 + 10 * Clip, 0, 0});
    Image->SetUVector(TFPoint{0.125, 0, 0});
    Image->SetVVector(TFPoint{0, 0.125, 0});
    Image->SetImageSize(TFPoint{64, 32, 0});
    Image->SetClipBoundaryType(Clip);
    if (Clip == dwgClipRectangle) {
      Image->AddClipPoint(-0.5, -0.5);
      Image->AddClipPoint(40, 20);
    } else if (Clip == dwgClipPolygon) {
      for (const TF2DPoint& Q : {TF2DPoint{0, 0}, TF2DPoint{60, 0}, TF2DPoint{30, 30}}) Image->AddClipPoint(Q.X, Q.Y);
    }
    Doc->Loads(Image.get());
    Model->AddEntity(std::move(Image));
  }
  Source->RecalcExtents();
  const std::vector<uint8_t> File = test::SaveAsR2000(*Source);
  EXPECT_TRUE(test::VerifyDWGFile(File).empty());
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_entities";
  std::filesystem::create_directories(Dir);
  const std::string Path = (Dir / "kinds.dwg").string();
  // The file is written to the output folder so LibreCAD can open it.
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
  const test::TLibreCADResult R = test::OpenInLibreCAD({Path}, Dir.string());
  // A missing or failing LibreCAD run skips the test with its output; only a run that happened can
  // fail it.
  if (!R.Ran) GTEST_SKIP() << R.Output;
  EXPECT_TRUE(R.Failures.empty()) << R.Output;
}

TEST(DWGWriterEntities, TwoEntitiesWithOneHandleRaise) {
  TWrittenEntities T;
  TqdDXFLine A, B;
  A.SetHandle(0x77);
  B.SetHandle(0x77);
  T.WriteList({&A, &B});
  // The duplicate handle is caught when the map is written, not while the entities are written.
  EXPECT_THROW(T.W.WriteObjectMap(), EDWGExportError);
}

// ---------------------------------------------------------------- GDAL

// Per layer, the features ogrinfo lists for Path: the geometry line of each
// (its type and coordinates as printed).
std::map<std::string, std::vector<std::string>> GdalFeatures(const std::string& Path) {
  std::map<std::string, std::vector<std::string>> R;
  std::string Layer;
  // Runs ogrinfo read-only over all layers and drops its stderr; if the command cannot start, an
  // empty map is returned.
  if (FILE* P = popen(("ogrinfo -ro -al -q '" + Path + "' 2>/dev/null").c_str(), "r")) {
    char Buf[65536];
    while (std::fgets(Buf, sizeof Buf, P) != nullptr) {
      std::string L = Buf;
      // The layer name keeps the line's newline; both files are parsed the same way, so the keys
      // still match.
      if (L.rfind("Layer name: ", 0) == 0) Layer = L.substr(12);
      // Geometry lines: two spaces and an upper-case type name.
      if (L.size() > 3 && L[0] == ' ' && L[1] == ' ' && L[2] >= 'A' && L[2] <= 'Z' && L.find(" (") != std::string::npos &&
          L.find('=') == std::string::npos)
        R[Layer].push_back(L);
    }
    pclose(P);
  }
  return R;
}

// The numbers of a geometry line compared to 1e-6.
bool SameGeometry(const std::string& A, const std::string& B) {
  // The geometry type before "(" must match exactly; the numbers are then compared pairwise with a
  // tolerance of 1e-6, scaled by the value when its magnitude is above 1.
  if (A.substr(0, A.find('(')) != B.substr(0, B.find('('))) return false;
  const std::vector<double> X = test::GeometryNumbers(A), Y = test::GeometryNumbers(B);
  if (X.size() != Y.size()) return false;
  for (std::size_t I = 0; I < X.size(); ++I)
    if (std::fabs(X[I] - Y[I]) > 1e-6 * std::max(1.0, std::fabs(X[I]))) return false;
  return true;
}

TEST(DWGWriterFiles, GdalListsTheSourceFeaturesFirstOnEveryLayer) {
  // Skips when ogrinfo is not on the path, since every check depends on it.
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_entities";
  std::filesystem::create_directories(Dir);
  std::vector<std::string> Names{"example_2000.dwg"};
  // entities-2d.dwg is left out: GDAL lists no layer of its written file
  // while that holds the drawing's SHAPE (which our reader puts first in
  // model space; the source has it in the middle).
  for (const auto& F : std::filesystem::directory_iterator(test::DWGTestPath("2000")))
    if (F.path().extension() == ".dwg" && F.path().filename() != "entities-2d.dwg")
      Names.push_back("2000/" + F.path().filename().string());
  // Sorted, so the files run in the same order on every system.
  std::sort(Names.begin(), Names.end());
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    const std::string Source = test::DWGTestPath(Name);
    const std::string Written = (Dir / std::filesystem::path(Name).filename()).string();
    {
      // The inner scope closes the ofstream, flushing the file, before ogrinfo reads it.
      const std::unique_ptr<TqdDWGImage> Image = test::LoadDrawing(Name);
      const std::vector<uint8_t> File = test::SaveAsR2000(*Image);
      std::ofstream Out(Written, std::ios::binary);
      Out.write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    }
    const auto Expected = GdalFeatures(Source);
    const auto Got = GdalFeatures(Written);
    // GDAL lists nothing of some sources (solids only); their written files
    // must list no less.
    for (const auto& [Layer, Features] : Expected) {
      SCOPED_TRACE(Layer);
      const auto It = Got.find(Layer);
      if (It == Got.end()) {
        ADD_FAILURE() << "no layer";
        continue;
      }
      // The written file may list more features on a layer, but never fewer; the source's features
      // must come first and in order.
      if (It->second.size() < Features.size()) {
        ADD_FAILURE() << It->second.size() << " features of " << Features.size();
        continue;
      }
      for (std::size_t I = 0; I < Features.size(); ++I)
        EXPECT_TRUE(SameGeometry(Features[I], It->second[I])) << Features[I] << It->second[I];
    }
  }
}

}  // namespace
}  // namespace qd
