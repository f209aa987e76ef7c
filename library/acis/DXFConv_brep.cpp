// The solid-model entity classes.

#include "acis/DXFConv_brep.h"

#include <initializer_list>
#include <stdexcept>

#include "acis/qdBrepConverter.h"
#include "acis/qdSATBinToTextConv.h"
#include "document/DXFConv_converter.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Streams.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdBrepEntity, TqdDXFGroup)
QD_CLASS_INFO_CREATABLE(TqdDXFACISEntity, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFRegion, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFBody, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXF3dSolid, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFACISIndexFace, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdBrepGroup, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdBrepGroupChild, TqdBrepGroup)
QD_CLASS_INFO_CREATABLE(TqdBrepIndexFace, TqdBrepGroupChild)
QD_CLASS_INFO_CREATABLE(TqdDXFSurface, TqdDXFProxy)

std::string EncodeSATText(std::string_view Plain) {
  // Every byte is combined with SATTextMask by exclusive or, which is its own inverse: encoding an
  // encoded string gives the plain text back, and the length never changes.
  std::string S(Plain);
  for (char& C : S) C = char(uint8_t(C) ^ SATTextMask);
  return S;
}

// ---------------------------------------------------------------- TqdBrepEntity

TqdBrepEntity::TqdBrepEntity() : PenLine(std::make_unique<TqdDXFPenLine>()) {}
TqdBrepEntity::~TqdBrepEntity() = default;

// The drawing-property getters and setters read from and write to the pen line, not to fields of
// the group itself.
TqdColorCAD TqdBrepEntity::GetColorCAD() const { return PenLine->GetColorCAD(); }
TFPoint TqdBrepEntity::GetExtrusion() const { return PenLine->GetExtrusion(); }
TqdLines* TqdBrepEntity::GetLines() const { return PenLine->GetLines(); }
TqdDXFLineType* TqdBrepEntity::GetLineType() const { return PenLine->GetLineType(); }
double TqdBrepEntity::GetLineTypeScale() const { return PenLine->GetLineTypeScale(); }
void TqdBrepEntity::SetLineType(TqdDXFLineType* ALineType) { PenLine->SetLineType(ALineType); }
void TqdBrepEntity::SetLineTypeScale(double Value) {
  if (PenLine) PenLine->SetLineTypeScale(Value);
}

int32_t TqdBrepEntity::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                               const TqdEntityProc& FinishProc) {
  // The lambda captures by reference; it runs inside this call, so the converter and both
  // procedures outlive it.
  return IterateAlwaysExpanded(EntityProc, FinishProc,
                               [&] { IterateItems(AConverter, EntityProc, FinishProc); });
}

void TqdBrepEntity::SetColorCAD(const TqdColorCAD& Color) {
  // The pen line is set first because GetColorCAD reads it; the children then get the colour the
  // pen line now reports, not the argument itself.
  PenLine->SetColorCAD(Color);
  TqdDXFGroup::SetColorCAD(Color);
  const TqdColorCAD Own = GetColorCAD();
  for (TqdDXFEntity* C : Items) C->SetColorCAD(Own);
}

void TqdBrepEntity::AssignEntity(const TqdDXFEntity* Source) {
  // The base copy always runs, even for a null source; the pen line is copied only when the source
  // is itself a solid entity.
  TqdDXFObjectEntity::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdBrepEntity>())
    PenLine->AssignEntity(static_cast<const TqdBrepEntity*>(Source)->PenLine.get());
}

// Each derived BuildMesh that calls this does so last, so faces and groups made while meshing end
// up with the entity's colour.
void TqdBrepEntity::BuildMesh(TqdMeshParams&, const TqdMeshSource&, double) { SetColorCAD(GetColorCAD()); }

void TqdBrepEntity::CreateMesh(const TqdMeshSource& Source, double Tolerance) {
  // Without the mesh library nothing is built and BuildMesh is not called at all.
  if (!QuorvexAvailable()) return;
  // Value-initialised, so every parameter not copied below stays zero.
  TqdMeshParams Params{};
  Params.UserData1 = Source.UserData1;
  Params.UserData2 = Source.UserData2;
  Params.SegmentCallback1 = Source.SegmentCallback1;
  Params.SegmentCallback2 = Source.SegmentCallback2;
  Params.Callback3 = Source.Callback3;
  Params.Extra = Source.Extra;
  Params.Tolerance = Tolerance;
  BuildMesh(Params, Source, Tolerance);
}

// ---------------------------------------------------------------- TqdDXFACISEntity

TqdDXFACISEntity::TqdDXFACISEntity() = default;

TqdDXFACISEntity::~TqdDXFACISEntity() = default;

void TqdDXFACISEntity::SetSATData(const std::string& S) {
  // Dropping Root makes the next Loaded parse the new text; Faces holds pointers into the old
  // tree, so it must go with it.
  SATData = S;
  Root.reset();
  Faces.reset();
}

void TqdDXFACISEntity::LoadFromBuffer(const void* Data, int64_t Size, uint8_t Version) {
  TMemoryStream M;
  // A null pointer or a size of zero or less gives an empty stream, which LoadFromStream turns
  // into empty data with the flags left as they were.
  if (Data != nullptr && Size > 0) M.WriteBuffer(Data, Size);
  M.SetPosition(0);
  LoadFromStream(M, Version);
}

void TqdDXFACISEntity::LoadFromStream(TStream& Stream, uint8_t Version) {
  // Children and old data go first, so even an empty or unreadable stream leaves the entity empty.
  Clear(true);
  SetSATData(std::string());
  const int64_t Keep = Stream.GetPosition();
  struct TRestore {
    TStream& S;
    int64_t P;
    // The destructor restores the caller's position on every way out, including an exception from
    // Read.
    ~TRestore() { S.SetPosition(P); }
  } Restore{Stream, Keep};
  const int64_t Size = Stream.GetSize();
  if (Size <= 0) return;
  std::string Bytes(std::size_t(Size), '\0');
  Stream.SetPosition(0);
  // Trimmed to what Read returned, so a short read keeps only the bytes actually read.
  Bytes.resize(std::size_t(Stream.Read(Bytes.data(), Size)));
  // IsACISBinary takes an int32_t size, so data longer than INT32_MAX bytes is never tested and is
  // taken as text.
  if (Bytes.size() <= std::size_t(INT32_MAX) && IsACISBinary(Bytes.data(), int32_t(Bytes.size()))) {
    TqdSATBinToTxtConv Conv(Bytes.data(), int64_t(Bytes.size()));
    std::string Text;
    // A failed conversion leaves Text empty, so SATData ends empty and the flags below stay
    // untouched.
    if (Conv.Convert(Separator, Terminator)) Conv.GetText(Text);
    SetSATData(Text);
  } else {
    SetSATData(Bytes);
  }
  if (!SATData.empty()) {
    IsPlainText = 1;
    SourceVersion = Version;
    RecordsSplit = 1;
  }
}

void TqdDXFACISEntity::Loaded(TqdDXFConverter* AConverter) {
  Box = EmptyBox;
  if (GetLayer() == nullptr) {
    TqdDXFLayer* L = PenLine->GetLayer();
    if (L == nullptr && AConverter != nullptr) L = AConverter->LayerByName("0");
    SetLayer(L);
  }
  // Parsing happens only while there is no tree; a second Loaded keeps the tree and children it
  // already has.
  if (!Root) {
    Clear(true);
    Root = std::make_unique<TqdBrepRoot>();
    Faces = std::make_unique<std::vector<TqdBrepFace*>>();
    SetConverter(AConverter);
    try {
      TqdSATParser Parser(AConverter);
      Parser.Parse(this);
    } catch (const std::exception&) {
      // A failure of the document itself while the children were built:
      // the entity keeps no half-built children.
      TqdDXFGroup::Clear(true);
    }
  }
  // Runs whether parsing was done, skipped or failed.
  TqdDXFGroup::Loaded(AConverter);
}

void TqdDXFACISEntity::Clear(bool FreeItems) {
  TqdDXFGroup::Clear(FreeItems);
  // Faces is reset before Root because it points at faces owned by the tree.
  Faces.reset();
  Root.reset();
}

void TqdDXFACISEntity::AssignEntity(const TqdDXFEntity* Source) {
  TqdBrepEntity::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFACISEntity>()) return;
  const auto* S = static_cast<const TqdDXFACISEntity*>(Source);
  // Clearing drops the tree, so the copy parses the copied text on its own Loaded; SATData is
  // assigned directly because Root and Faces are already gone.
  Clear(true);
  SATData = S->SATData;
  FormatFlag = S->FormatFlag;
  IsPlainText = S->IsPlainText;
  Separator = S->Separator;
  Terminator = S->Terminator;
  SourceVersion = S->SourceVersion;
  RecordsSplit = S->RecordsSplit;
}

namespace {

// The placement record of a body.
TqdShapeStart ShapeStartOf(const TqdBody& Body, const TqdBrepFace& Face) {
  TqdShapeStart S{};
  CopyFPoint(Body.Matrix.M[0], S.AxisX);
  CopyFPoint(Body.Matrix.M[1], S.AxisY);
  CopyFPoint(Body.Matrix.M[2], S.AxisZ);
  CopyFPoint(Body.Matrix.M[3], S.Offset);
  S.Scale = Body.Scale;
  // A face with more than 50 loops is flagged: 51 loops give 1, 50 give 0.
  S.ManyLoops = Face.GetChildren().size() > 50 ? 1 : 0;
  return S;
}

}  // namespace

void TqdDXFACISEntity::BuildMesh(TqdMeshParams& Params, const TqdMeshSource& Source, double Tolerance) {
  // Creator may be null; every block call below checks it.
  auto* Creator = static_cast<TqdCreatorEntityBase*>(Params.UserData2);
  // A local copy, because Finish holds its address; one Word9 is shared by all faces finished in
  // this call.
  int32_t Word9 = Source.Word9;
  const TqdShapeFinish Finish{Source.Mode, &Word9, Source.Word10, Source.Word12, Source.Word13};
  // A face whose context holds its mesh reports it again into a face block
  // of its own, as a face meshed now would.
  auto Report = [&](TqdBrepFace* Face) {
    TqdQuorvexContext* Ctx = &Face->MeshContext;
    Faces->push_back(Face);
    if (Creator != nullptr) Creator->BeginFaceBlock(int32_t(Faces->size() - 1));
    QuorvexInitParser(Ctx, &Params);
    if (QuorvexEndMakeShape(Ctx, &Finish) == -1) {
      ReleaseQuorvexContext(*Ctx);
      // A face whose re-reported mesh fails is taken off the list again, so face-group numbers
      // stay consecutive.
      Faces->pop_back();
    }
    if (Creator != nullptr) Creator->EndFaces();
  };
  // A nonzero Mode re-reports only the face at FaceIndex of an earlier list; no list, an index out
  // of range or an uninitialised context does nothing, and Faces is not changed.
  if (Source.Mode != 0) {
    if (Faces && Source.FaceIndex >= 0 && std::size_t(Source.FaceIndex) < Faces->size()) {
      TqdQuorvexContext* Ctx = &(*Faces)[std::size_t(Source.FaceIndex)]->MeshContext;
      if (Ctx->Initialized != 0) {
        QuorvexInitParser(Ctx, &Params);
        if (QuorvexEndMakeShape(Ctx, &Finish) == -1) ReleaseQuorvexContext(*Ctx);
      }
    }
  } else if (Root) {
    if (!Faces) Faces = std::make_unique<std::vector<TqdBrepFace*>>();
    // In mode 0 the list is rebuilt from scratch; blocks nest as model (-1), then shell (-1), then
    // one numbered block per face, each closed by its own EndFaces.
    Faces->clear();
    if (Creator != nullptr) Creator->BeginFaceBlock(-1);
    for (const auto& Body : Root->GetBodies())
      for (const auto& Lump : Body->GetChildren())
        for (const auto& Shell : Lump->GetChildren()) {
          if (Creator != nullptr) Creator->BeginFaceBlock(-1);
          for (const auto& Node : Shell->GetChildren()) {
            auto* Face = static_cast<TqdBrepFace*>(Node.get());
            // A face without surface opens no block and gets no number.
            if (!Face->Surface) continue;
            TqdQuorvexContext* Ctx = &Face->MeshContext;
            if (Ctx->Initialized != 0) {
              Report(Face);
              continue;
            }
            QuorvexInitContext(Ctx);
            QuorvexInitParser(Ctx, &Params);
            const TqdShapeStart Start = ShapeStartOf(*Body, *Face);
            QuorvexBeginMakeShape(Ctx, &Start);
            if (!Root->AddFaceSurface(Ctx, Face)) {
              const TqdShapeFinish Abandon{};
              // A surface the library rejects ends the shape with a zeroed finish; no face block
              // was opened, so no EndFaces follows.
              QuorvexEndMakeShape(Ctx, &Abandon);
              continue;
            }
            Faces->push_back(Face);
            if (Creator != nullptr) Creator->BeginFaceBlock(int32_t(Faces->size() - 1));
            for (const auto& Loop : Face->GetChildren()) {
              QuorvexBeginWire(Ctx);
              TqdWireEnd End{0, 0};
              bool First = true;
              for (const auto& CoEdge : Loop->GetChildren())
                for (const auto& Edge : CoEdge->GetChildren())
                  if (Root->AddEdgeCurve(Ctx, static_cast<TqdBrepEdge*>(Edge.get()), CoEdge->GetReversed()) &&
                      First) {
                    End = TqdWireEnd{CoEdge->GetReversed(), Edge->GetReversed()};
                    First = false;
                  }
              QuorvexEndWire(Ctx, &End);
            }
            if (QuorvexEndMakeShape(Ctx, &Finish) == -1) ReleaseQuorvexContext(*Ctx);
            if (Creator != nullptr) Creator->EndFaces();
          }
          if (Creator != nullptr) Creator->EndFaces();
        }
    if (Creator != nullptr) Creator->EndFaces();
  }
  // Reached from both branches, and also in mode 0 without a tree.
  TqdBrepEntity::BuildMesh(Params, Source, Tolerance);
}

// ---------------------------------------------------------------- kinds and groups

void TqdDXFRegion::Loaded(TqdDXFConverter* AConverter) {
  // The switch is put back when Off is destroyed, also when Loaded raises.
  const TqdQuorvexThreadOff Off;
  TqdDXFACISEntity::Loaded(AConverter);
}

void TqdDXFACISIndexFace::AssignEntity(const TqdDXFEntity* Source) {
  TqdBrepEntity::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFACISIndexFace>()) return;
  const auto* S = static_cast<const TqdDXFACISIndexFace*>(Source);
  // Target is borrowed, so the copy refers to the same holder as the source.
  Target = S->Target;
  FaceIndex = S->FaceIndex;
}

TqdBrepGroup::~TqdBrepGroup() {
  // Children are freed before the context they may have used is released.
  TqdDXFGroup::Clear(true);
  ReleaseQuorvexContext(MeshContext);
}

void TqdBrepGroup::AssignEntity(const TqdDXFEntity* Source) {
  TqdBrepEntity::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdBrepGroup>()) return;
  const auto* S = static_cast<const TqdBrepGroup*>(Source);
  Name = S->Name;
  // Requiring a different object avoids clearing the children that are about to be copied; the
  // name is copied for any group source.
  if (&S->GetClassInfo() == &GetClassInfo() && S != this) {
    Clear(true);
    AddCopiesOf(S, nullptr);
  }
}

void TqdBrepGroup::BuildMesh(TqdMeshParams& Params, const TqdMeshSource& Source, double) {
  TqdQuorvexContext* Ctx = GetMeshContext();
  // A child group without parent has no context and builds nothing; unlike the holder's BuildMesh,
  // this never ends with the base's colouring.
  if (Ctx == nullptr) return;
  if (Ctx->Initialized == 0) QuorvexInitContext(Ctx);
  QuorvexInitParser(Ctx, &Params);
  int32_t Word9 = Source.Word9;
  const TqdShapeFinish Finish{Source.Mode, &Word9, Source.Word10, Source.Word12, Source.Word13};
  const TqdFile3DVectSource Vect{Source.Word0, Source.Word1, Source.FaceIndex, Source.UserData1, Source.Word9};
  QuorvexFile3DVectFile(Ctx, &Vect, &Finish);
}

void TqdBrepGroupChild::AssignEntity(const TqdDXFEntity* Source) {
  TqdBrepGroup::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdBrepGroupChild>())
    ParentGroup = static_cast<const TqdBrepGroupChild*>(Source)->ParentGroup;
}

TqdQuorvexContext* TqdBrepGroupChild::GetMeshContext() {
  // GetMeshContext is virtual, so a chain of child groups resolves to the context of the first
  // ancestor that owns one.
  return ParentGroup != nullptr ? ParentGroup->GetMeshContext() : nullptr;
}

void TqdBrepIndexFace::AssignEntity(const TqdDXFEntity* Source) {
  TqdBrepGroupChild::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdBrepIndexFace>())
    FaceIndex = static_cast<const TqdBrepIndexFace*>(Source)->FaceIndex;
}

void InitializeSolidClasses() {
  // The same ten classes that are declared creatable above, in the same order.
  for (const TClassInfo* Info :
       {&TqdBrepEntity::StaticClassInfo(), &TqdDXFACISEntity::StaticClassInfo(), &TqdDXFRegion::StaticClassInfo(),
        &TqdDXFBody::StaticClassInfo(), &TqdDXF3dSolid::StaticClassInfo(), &TqdDXFACISIndexFace::StaticClassInfo(),
        &TqdBrepGroup::StaticClassInfo(), &TqdBrepGroupChild::StaticClassInfo(),
        &TqdBrepIndexFace::StaticClassInfo(), &TqdDXFSurface::StaticClassInfo()})
    RegisterPropertyClass(PropertyTypes(), *Info);
}

}  // namespace qd
