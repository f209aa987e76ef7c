// The ENTITIES section of the DXF writer and the records of the geometric,
// text, annotation and block-reference kinds (also used inside blocks).

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "foundation/qdFunction_geometry.h"

namespace qd {

namespace {

// Both views refer to string literals, so every table entry stays valid for the whole run and can
// be handed to the group writers without copying.
struct TRecordNames {
  std::string_view Record;
  std::string_view Subclass;
};

// Record name (group 0) and subclass (100 "AcDb" + name) by entity kind.
constexpr std::array<TRecordNames, 49> RecordNames{{
    {"#ENTITY", "#Entity"},        {"POINT", "Point"},
    {"LINE", "Line"},              {"SOLID", "Trace"},
    {"TRACE", "Trace"},            {"CIRCLE", "Circle"},
    {"ARC", "Circle"},             {"ELLIPSE", "Ellipse"},
    {"POLYLINE", "3dPolyline"},    {"LWPOLYLINE", "Polyline"},
    {"SPLINE", "Spline"},          {"SPLINE", "Spline"},
    {"LEADER", "Leader"},          {"INSERT", "BlockReference"},
    {"DIMENSION", "Dimension"},    {"TOLERANCE", "Fcf"},
    {"MTEXT", "MText"},            {"SHAPE", "Shape"},
    {"TEXT", "Text"},              {"ATTDEF", "Text"},
    {"ATTRIB", "Text"},            {"3DFACE", "Face"},
    {"IMAGE", "RasterImage"},      {"VIEWPORT", "Viewport"},
    {"REGION", "ModelerGeometry"}, {"BODY", "ModelerGeometry"},
    {"3DSOLID", "ModelerGeometry"}, {"#PATTERN", "#Pattern"},
    {"HATCH", "Hatch"},            {"OLE2FRAME", "Ole2Frame"},
    {"HATCH", "Hatch"},            {"HATCH", "Hatch"},
    {"HATCH", "Hatch"},            {"HATCH", "Hatch"},
    {"INSERT", "BlockReference"},  {"LWPOLYLINE", "Polyline"},
    {"HATCH", "Hatch"},            {"XREF", "Xref"},
    {"ACAD_PROXY_ENTITY", "ProxyEntity"}, {"POLYLINE", "3dPolyline"},
    {"WIPEOUT", "Wipeout"},        {"MLINE", "Mline"},
    {"MPOLYGON", "MPolygon"},      {"SURFACE", "Surface"},
    {"ENDSEC", "Endsec"},          {"#ENTITY", "#Entity"},
    {"3DSOLID", "ModelerGeometry"}, {"3DSOLID", "ModelerGeometry"},
    {"3DSOLID", "ModelerGeometry"},
}};

// Keeps the low seven bits of the kind and falls back to entry 0 ("#ENTITY") for anything past the
// table. For example, kind 0x85 masks to 5 and gives CIRCLE/Circle, while kind 60 gives
// #ENTITY/#Entity.
const TRecordNames& NamesOf(const TqdDXFEntity* E) {
  const size_t Kind = static_cast<size_t>(E->GetEntType() & 0x7F);
  return RecordNames[Kind < RecordNames.size() ? Kind : 0];
}

// Records that readers of pre-R13 files recognise only by their subclass
// markers: they keep them in every version.
bool KeepsSubclasses(TqdEntType Kind) {
  // WriteEntity reads this to raise ForceSubclasses, so these records get their markers even in
  // files before AC1012.
  switch (Kind) {
    case ceMText:
    case ceLeader:
    case ceTolerance:
    case ceMLine:
    case ceImageEnt:
    case ceOle2Frame:
    case cePolyPolygon:
    case ceGradientPolygon:
    case ceCurvePolygon:
    case ceHatch:
    case ceFlatHatch:
    case ceWipeout:
    case ceMPolygon:
      return true;
    default:
      return false;
  }
}

// The subclass of each dimension kind after "Dimension"; kind 0 (rotated)
// adds "RotatedDimension" after "AlignedDimension".
constexpr std::array<std::string_view, 7> DimensionSubclasses{
    "AlignedDimension", "AlignedDimension", "2LineAngularDimension", "DiametricDimension",
    "RadialDimension",  "3PointAngularDimension", "OrdinateDimension"};

// A record's text with its line breaks as MTEXT paragraph codes.
std::string MTextValue(const std::string& Text) {
  // Each "\r\n" pair, lone "\r" or lone "\n" becomes one "\P". For example, "A\r\nB\nC" gives
  // "A\PB\PC", but "\n\r" gives two breaks.
  std::string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\r' || C == '\n') {
      if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
      R += "\\P";
    } else {
      R += C;
    }
  }
  return R;
}

// The byte length of the first Count code points of S (UTF-8; a stray
// continuation byte counts as a character of its own).
size_t CodePointPrefix(std::string_view S, size_t Count) {
  // Each step takes one byte whatever its value, then skips the continuation bytes behind it. For
  // example, with "aéb" (é is two bytes), Count 2 returns 3. A Count beyond the text returns
  // S.size(), and Count 0 returns 0.
  size_t I = 0;
  while (I < S.size() && Count > 0) {
    ++I;
    while (I < S.size() && (static_cast<unsigned char>(S[I]) & 0xC0) == 0x80) ++I;
    --Count;
  }
  return I;
}

}  // namespace

// ---------------------------------------------------------------- entity opening

void TqdCADtoDXF::WriteEntityStart(const TqdDXFEntity* Entity, std::string_view RecordName,
                                   std::string_view LayerName) {
  // This gives only the opening, without the shared groups. VERTEX and SEQEND records pass no
  // entity and get just the name, handle, owner, marker, space and layer.
  WriteEntityOpening(Entity, RecordName, LayerName, false);
}

void TqdCADtoDXF::WriteEntityOpening(const TqdDXFEntity* Entity, std::string_view RecordName,
                                     std::string_view LayerName, bool Shared) {
  WriteString(0, RecordName);
  // The handle is cleared first so that a record written without a handle (before AC1012) leaves
  // 0, and an owner scope opened after it then names no owner.
  LastEntityHandle = 0;
  // The override is used up even when the version writes no handles, so it can never pass on to a
  // later record.
  if (HandleOverride != 0) {
    // A record made from part of an entity (a tile, a run) takes the
    // handle the caller drew for it.
    if (HasHandles()) {
      WriteHex(5, HandleOverride);
      LastEntityHandle = HandleOverride;
    }
    HandleOverride = 0;
  } else if (HasHandles()) {
    // The handle is kept in LastEntityHandle so that OwnedByLastEntity can make this record the
    // owner of the records that follow it.
    LastEntityHandle = HandleOrFresh(Entity);
    WriteHex(5, LastEntityHandle);
  }
  // The owner is written only from AC1012 on, and only inside a space or block. With EntityOwner 0
  // the record gets no 330 group.
  if (HasHandles() && EntityOwner != 0) WriteHex(330, EntityOwner);
  // From AC1012 on the groups every entity shares follow the AcDbEntity
  // marker.  Before, only the records that keep their markers in every
  // version have one, and readers of such files look for the shared
  // groups (layer, space, colour...) ahead of the first marker only: there
  // they come first.
  const bool SharedFirst = Version < acR13;
  if (!SharedFirst) WriteSubclass("Entity");
  // Group 67 is written only for paper-space records; model-space records write nothing here.
  if (InPaperSpace) WriteInteger(67, 1);
  // An explicit layer name wins: vertices pass their polyline's layer and a polyline's SEQEND
  // passes "0". An empty name takes the layer from GetLayerName on the entity.
  if (!LayerName.empty()) {
    WriteString(8, LayerName);
  } else {
    std::string Name;
    GetLayerName(Entity, Name);
    WriteString(8, Name);
  }
  if (SharedFirst) {
    if (Shared) WriteSharedGroups(Entity);
    WriteSubclass("Entity");
  }
}

// Groups 60 and 48 appear only when they differ from their defaults (hidden, and a scale other
// than 1). A line type is written only for pen-line entities.
void TqdCADtoDXF::WriteSharedGroups(const TqdDXFEntity* Entity) {
  if (!Entity->GetVisible()) WriteInteger(60, 1);
  WriteLineWeightOf(Entity->GetLineWeight());
  // HeaderColor, when set, replaces the entity's own colour for this one record.
  WriteColor(HeaderColor != nullptr ? *HeaderColor : Entity->GetColorCAD(), true);
  if (Entity->GetLineTypeScale() != 1.0) WriteFloat(48, Entity->GetLineTypeScale());
  if (dynamic_cast<const TqdDXFPenLine*>(Entity) != nullptr) WriteLineTypeRef(Entity->GetLineType());
}

// Before AC1012 the shared groups go inside the opening, ahead of the AcDbEntity marker. From
// AC1012 on they follow the record's own subclass marker.
void TqdCADtoDXF::WriteEntityHeader(const TqdDXFEntity* Entity, std::string_view RecordName,
                                    std::string_view SubclassName) {
  const bool SharedFirst = Version < acR13;
  WriteEntityOpening(Entity, RecordName, "", SharedFirst);
  WriteSubclass(SubclassName);
  const TqdEntType Kind = Entity->GetEntType();
  // An MPOLYGON writes 70 = 1 right behind its marker, ahead of the shared groups.
  if (Kind == ceMPolygon) WriteInteger(70, 1);
  if (!SharedFirst) WriteSharedGroups(Entity);
  // These four kinds get their 210 here, which is why WriteSolidEnt and WriteEllipseEnt write no
  // second extrusion for them.
  if (Kind == ceArc || Kind == ceCircle || Kind == ceEllipse || Kind == ceSolid)
    WriteExtrusion(Entity->GetExtrusion());
}

void TqdCADtoDXF::WriteEntityHeaderOf(const TqdDXFEntity* Entity) {
  const TRecordNames& N = NamesOf(Entity);
  WriteEntityHeader(Entity, N.Record, N.Subclass);
}

// ---------------------------------------------------------------- ENTITIES

void TqdCADtoDXF::WriteEntitiesSection() {
  // The model layout is written first, then the paper layout if GetPaperLayout returns one.
  TqdDXFConverter* Doc = GetConverter();
  WriteSectionStart("ENTITIES");
  WriteLayoutEntities(Doc->GetLayout(0));
  if (TqdDXFLayout* Paper = GetPaperLayout()) WriteLayoutEntities(Paper);
  // The paper-space flag and the owner are cleared so that records written after this section do
  // not carry the 67 or 330 of the last layout.
  InPaperSpace = false;
  EntityOwner = 0;
  WriteSectionEnd();
}

void TqdCADtoDXF::WriteLayoutEntities(TqdDXFLayout* Layout) {
  if (Layout == nullptr) return;
  // The flag is reset for each layout; WriteViewportEnt sets it when it writes a viewport with ID
  // 1.
  PaperViewportSeen = false;
  // Every layout other than layout 0 counts as paper space, so its records get group 67.
  InPaperSpace = Layout != GetConverter()->GetLayout(0);
  std::string Space;
  if (InPaperSpace)
    GetPaperSpaceName(Space);
  else
    GetModelSpaceName(Space);
  // Every top-level record of this layout names this block record as its owner. Polylines and
  // inserts change the owner for their own sub-records only.
  EntityOwner = BlockRecordHandle(LayoutBlockOf(Layout), Space);
  if (const TqdDXFBlock* Block = LayoutBlockOf(Layout))
    for (TqdDXFEntity* E : Block->GetItems()) WriteEntity(E);
  // When the paper layout held no viewport with ID 1, a viewport made for the layout is written
  // last, under the same owner. The unique_ptr frees it after writing.
  if (InPaperSpace && !PaperViewportSeen) {
    std::unique_ptr<TqdDXFViewport> V = MakeLayoutViewport(Layout, 0);
    WriteEntity(V.get());
  }
}

// A null entity writes nothing.
void TqdCADtoDXF::WriteEntity(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  // The scope puts ForceSubclasses back on every exit, exceptions included, so the flag raised for
  // one record does not outlive that record.
  struct TSubclassScope {
    bool& Flag;
    bool Old;
    ~TSubclassScope() { Flag = Old; }
  } Scope{ForceSubclasses, ForceSubclasses};
  const auto Kind = static_cast<TqdEntType>(Entity->GetEntType() & 0x7F);
  // The flag is only ever raised here, never cleared. Records written inside a record that keeps
  // its markers (the parts of a multiline before AC1012, for example) therefore keep theirs too.
  if (KeepsSubclasses(Kind)) ForceSubclasses = true;
  switch (static_cast<int32_t>(Kind)) {  // the kinds 39, 46 and 47 have no enumerator
    case cePoint:
      WritePointEnt(Entity);
      break;
    case ceLine:
      WriteLineEnt(Entity);
      break;
    case ceSolid:
    case ceTrace:
      WriteSolidEnt(Entity);
      break;
    case ceCircle:
    case ceArc:
      WriteCircleEnt(Entity);
      break;
    case ceEllipse:
      WriteEllipseEnt(Entity);
      break;
    case cePolyline:
    case ceLWPolyline:
    // Kind 39 is written like the polyline kinds; its table entry is POLYLINE/3dPolyline.
    case 39:
      WritePolylineEnt(Entity);
      break;
    case ceSpline:
    case ceHelix:
      WriteSplineEnt(Entity);
      break;
    case ceLeader:
      WriteLeaderEnt(Entity);
      break;
    case ceInsert:
      WriteInsertEnt(Entity);
      break;
    case ceDimension:
      WriteDimensionEnt(Entity);
      break;
    case ceTolerance:
      WriteToleranceEnt(Entity);
      break;
    case ceMText:
      WriteMTextEnt(Entity);
      break;
    case ceShape:
      WriteShapeEnt(Entity);
      break;
    case ceText:
    case ceAttdef:
    case ceAttrib:
      WriteTextEnt(Entity);
      break;
    case ce3dFace:
      Write3dFaceEnt(Entity);
      break;
    case ceViewport:
      WriteViewportEnt(Entity);
      break;
    case ceMLine:
      WriteMLineEnt(Entity);
      break;
    case ceImageEnt:
      WriteImageEnt(Entity);
      break;
    case ceWipeout:
      // Wipeouts are written through the image record writer, not through a writer of their own.
      WriteImageRecord(Entity);
      break;
    case cePolyPolygon:
    case ceGradientPolygon:
    case ceCurvePolygon:
    case ceHatch:
    case ceMPolygon:
      WriteHatchEnt(Entity);
      break;
    case ceOle2Frame:
      WriteOle2FrameEnt(Entity);
      break;
    case ceAcadTable:
      WriteTableEnt(Entity);
      break;
    case ceFlatPoly:
      WriteFlatPolyEnt(Entity);
      break;
    case ceFlatHatch:
      WriteFlatHatchEnt(Entity);
      break;
    default:
      // Solids and proxies are written as their content; other kinds
      // without a record of their own leave no trace.
      if (IsWrittenAsChildren(Kind)) WriteChildren(Entity);
      break;
  }
}

// This forwards to IsMadeOfChildren, so the ENTITIES writer and that test agree on which kinds are
// written as their content.
bool TqdCADtoDXF::IsWrittenAsChildren(int32_t Kind) { return IsMadeOfChildren(Kind); }

void TqdCADtoDXF::WriteChildren(TqdDXFEntity* E) {
  // Only proxy children go through the full dispatch. For other kinds, any polyline object is sent
  // straight to WritePolylineEnt, whatever kind it reports.
  const bool Solid = E->GetEntType() != ceProxy;
  for (int32_t I = 0; I < E->GetCount(); ++I) {
    TqdDXFEntity* Child = E->GetEntity(I);
    // Null children are skipped, so a gap in the list writes no record.
    if (Child == nullptr) continue;
    if (Solid && dynamic_cast<TqdDXFPolyline*>(Child) != nullptr)
      WritePolylineEnt(Child);
    else
      WriteEntity(Child);
  }
}

// ---------------------------------------------------------------- simple records

void TqdCADtoDXF::WritePointEnt(TqdDXFEntity* E) {
  auto* P = static_cast<TqdDXFPoint*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, P->GetPoint());
}

void TqdCADtoDXF::WriteLineEnt(TqdDXFEntity* E) {
  auto* L = static_cast<TqdDXFLine*>(E);
  WriteEntityHeaderOf(E);
  // A line is not in the header's extrusion list, so its 210 is written here, after the points.
  WriteThickness(L->GetThickness());
  WritePoint(10, L->GetPoint());
  WritePoint(11, L->GetPoint1());
  WriteExtrusion(L->GetExtrusion());
}

void TqdCADtoDXF::WriteSolidEnt(TqdDXFEntity* E) {
  auto* S = static_cast<TqdDXFSolid*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, S->GetPoint());
  WritePoint(11, S->GetPoint1());
  WritePoint(12, S->GetPoint2());
  WritePoint(13, S->GetPoint3());
  // A solid's extrusion is part of its header already: one 210 only.
  if (E->GetEntType() != ceSolid) WriteExtrusion(S->GetExtrusion());
}

void TqdCADtoDXF::WriteCircleEnt(TqdDXFEntity* E) {
  auto* C = static_cast<TqdDXFCircle*>(E);
  WriteEntityHeaderOf(E);
  WriteThickness(C->GetThickness());
  WritePoint(10, C->GetPoint());
  WriteFloat(40, C->GetRadius());
  // An ARC is a circle record plus the Arc marker and its two angles, written as stored.
  if (E->GetEntType() == ceArc) {
    auto* A = static_cast<TqdDXFArc*>(E);
    WriteSubclass("Arc");
    WriteFloat(50, A->GetStartAngle());
    WriteFloat(51, A->GetEndAngle());
  }
}

void TqdCADtoDXF::WriteEllipseEnt(TqdDXFEntity* E) {
  auto* El = static_cast<TqdDXFEllipse*>(E);
  // Before AC1012 an ellipse is written as a POLYLINE through the points it draws.
  if (Version < acR13) {
    WritePointsAsPolyline(El);
    return;
  }
  WriteEntityHeaderOf(E);
  const TFPoint N = El->GetExtrusion();
  WriteWCSPoint(10, El->GetPoint(), N);
  // The object system has no origin of its own: the relative axis end
  // turns like any point.
  WriteWCSPoint(11, El->GetRadPt(), N);
  WriteFloat(40, El->GetRatio());
  // The angles are written only when start and end differ by more than 1e-6, so a full ellipse
  // writes neither. A start of 90 becomes 1.5707963… radians.
  if (std::fabs(El->GetStartAngle() - El->GetEndAngle()) > 1e-6) {
    constexpr double ToRadians = 3.14159265358979323846 / 180.0;
    WriteFloat(41, El->GetStartAngle() * ToRadians);
    WriteFloat(42, El->GetEndAngle() * ToRadians);
  }
}

void TqdCADtoDXF::WriteShapeEnt(TqdDXFEntity* E) {
  auto* S = static_cast<TqdDXFShape*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, S->GetPoint());
  WriteFloat(40, S->GetHeight());
  WriteString(2, S->GetShapeName());
  WriteFloat(50, S->GetRotation());
  WriteFloat(41, S->GetWidthFactor());
  WriteFloat(51, S->GetObliqueAngle());
}

void TqdCADtoDXF::Write3dFaceEnt(TqdDXFEntity* E) {
  auto* F = static_cast<TqdDXF3dFace*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, F->GetPoint());
  WritePoint(11, F->GetPoint1());
  WritePoint(12, F->GetPoint2());
  WritePoint(13, F->GetPoint3());
  // The edge flags are written as stored.
  WriteInteger(70, F->GetEdgeFlags());
}

// ---------------------------------------------------------------- polylines

void TqdCADtoDXF::WritePointsAsPolyline(TqdCADBasePolyline* E) {
  const TFPointList& Points = E->GetPoints();
  // An empty point list writes no record at all, not even an empty POLYLINE.
  if (Points.GetCount() == 0) return;
  std::string Layer;
  GetLayerName(E, Layer);
  WriteEntityHeader(E, "POLYLINE", "3dPolyline");
  // Group 66 = 1 tells readers that VERTEX records follow, up to the SEQEND.
  WriteInteger(66, 1);
  WritePoint(10, TFPoint{0, 0, 0});
  WriteThickness(E->GetThickness());
  // The flags are the low byte of the entity's flags with the bit of value 8 always set, so a
  // flags value of 1 writes 9.
  WriteInteger(70, (E->GetFlags() & 0xFF) | 8);
  // The scope is opened after the header, so the POLYLINE names its space while each VERTEX and
  // the SEQEND name the POLYLINE. The scope ends when the function returns, after the SEQEND.
  const TOwnerScope Owner = OwnedByLastEntity();
  for (int32_t I = 0; I < Points.GetCount(); ++I) {
    WriteEntityStart(nullptr, "VERTEX", Layer);
    WriteSubclass("Vertex");
    WriteSubclass("3dPolylineVertex");
    WritePoint(10, Points.GetPoint(I));
    WriteInteger(70, 32);
  }
  WriteEntityStart(nullptr, "SEQEND", "0");
}

void TqdCADtoDXF::WritePolylineEnt(TqdDXFEntity* E) {
  auto* Base = dynamic_cast<TqdCADBasePolyline*>(E);
  if (Base == nullptr) return;
  auto* Poly = dynamic_cast<TqdDXFPolyline*>(E);
  // A polyline with neither vertices nor points writes nothing.
  if ((Poly == nullptr || Poly->GetCount() == 0) && Base->GetPointCount() == 0) return;
  TqdEntType Kind = static_cast<TqdEntType>(E->GetEntType() & 0x7F);
  // Before AC1014, LWPOLYLINE is written as POLYLINE.
  if (Kind == ceLWPolyline && Version < acR14) Kind = cePolyline;
  // Objects that are not TqdDXFPolyline, and kinds other than the two polyline kinds (such as kind
  // 39), are written by their drawn points.
  if (Poly == nullptr || (Kind != cePolyline && Kind != ceLWPolyline)) {
    WritePointsAsPolyline(Base);
    return;
  }
  const int32_t Flags = Poly->GetFlags() & 0xFF;  // the bits above are the library's own
  if (Kind == ceLWPolyline) {
    WriteEntityHeaderOf(E);
    WriteThickness(Poly->GetThickness());
    if (Poly->GetCount() > 0) WriteFloat(38, Poly->GetElevation());
    // Group 90 holds the vertex count; readers expect exactly that many 10 groups to follow.
    WriteInteger(90, Poly->GetCount());
    WriteInteger(70, Flags);
    if (Poly->GetConstantWidth() != 0.0) WriteFloat(43, Poly->GetConstantWidth());
    // Widths go on every vertex or on none: readers that take the width
    // lists as long as the vertex list refuse a polyline whose lists differ.
    const auto& Vertices = Poly->GetVertices();
    // For example, with widths (0,0), (2,2) and (0,0), Widths is true and all three vertices write
    // 40 and 41, zeros included.
    const bool Widths = std::any_of(Vertices.begin(), Vertices.end(), [](const TqdDXFVertex* V) {
      return V->GetStartWidth() != 0.0 || V->GetEndWidth() != 0.0;
    });
    for (const TqdDXFVertex* V : Vertices) {
      Write2DPointOf(10, V->GetPoint());
      if (Widths) {
        WriteFloat(40, V->GetStartWidth());
        WriteFloat(41, V->GetEndWidth());
      }
      // A bulge is written only when it is not zero; a missing 42 reads as a straight segment.
      if (V->GetBulge() != 0.0) WriteFloat(42, V->GetBulge());
    }
    WriteExtrusion(Poly->GetExtrusion());
    return;
  }
  // When both flags are set, polyface wins: Mesh excludes polyface meshes.
  const bool Mesh = Poly->IsMesh() && !Poly->IsPolyFaceMesh();
  const bool Face = Poly->IsPolyFaceMesh();
  // A 2-D polyline (no 3-D, mesh or polyface flag) keeps its vertices in
  // the coordinates of its extrusion, which the record carries.
  const bool Plane = !Mesh && !Face && (Flags & (TqdCADBasePolyline::Flag3DPolyline | TqdCADBasePolyline::Flag3DMesh |
                                                 TqdCADBasePolyline::FlagPolyFaceMesh)) == 0;
  std::string Layer;
  GetLayerName(E, Layer);
  // The subclass is chosen in the order mesh, polyface, plane, 3-D. The same tests pick each
  // vertex's marker below.
  WriteEntityHeader(E, "POLYLINE", Mesh ? "PolygonMesh" : Face ? "PolyFaceMesh" : Plane ? "2dPolyline" : "3dPolyline");
  const TOwnerScope Owner = OwnedByLastEntity();
  WriteInteger(66, 1);
  // The elevation travels as the Z of the dummy point at the origin.
  WritePoint(10, TFPoint{0, 0, Poly->GetElevation()});
  WriteThickness(Poly->GetThickness());
  WriteInteger(70, Flags);
  if (Mesh || Face) {
    // Meshes have no widths.
  } else if (Poly->GetConstantWidth() != 0.0) {
    WriteFloat(40, Poly->GetConstantWidth());
    WriteFloat(41, Poly->GetConstantWidth());
  } else {
    WriteFloat(40, Poly->GetStartWidth());
    WriteFloat(41, Poly->GetEndWidth());
  }
  // Groups 71 and 72 are written only when positive; for polyface meshes they hold the counts the
  // reader needs.
  if (Poly->GetM() > 0) WriteInteger(71, Poly->GetM());
  if (Poly->GetN() > 0) WriteInteger(72, Poly->GetN());
  const TFPoint N = Poly->GetExtrusion();
  // Only 2-D polylines carry a 210; 3-D, mesh and polyface vertices are turned into world
  // coordinates below instead.
  if (Plane) WriteExtrusion(N);
  // The colour is read once and repeated on every vertex.
  const TqdColorCAD Color = Poly->GetColorCAD();
  for (const TqdDXFVertex* V : Poly->GetVertices()) {
    WriteEntityStart(nullptr, "VERTEX", Layer);
    // A face record needs flags equal to FlagFaceRecord exactly; a vertex with extra bits is
    // written as an ordinary vertex.
    const bool FaceRecord = Face && V->GetFlags() == TqdDXFVertex::FlagFaceRecord;
    if (FaceRecord) {
      WriteSubclass("FaceRecord");
    } else {
      WriteSubclass("Vertex");
      // A mesh vertex without the 64 bit falls past every test, because Plane is false for meshes,
      // and is marked "3dPolylineVertex".
      WriteSubclass(Mesh && (V->GetFlags() & 64) != 0 ? "PolygonMeshVertex"
                    : Face                             ? "PolyFaceMeshVertex"
                    : Plane                            ? "2dVertex"
                                                       : "3dPolylineVertex");
    }
    WriteColor(Color, true);
    if (Plane)
      WritePoint(10, V->GetPoint());
    else
      WriteWCSPoint(10, V->GetPoint(), N);
    if (V->GetStartWidth() != 0.0) WriteFloat(40, V->GetStartWidth());
    if (V->GetEndWidth() != 0.0) WriteFloat(41, V->GetEndWidth());
    if (V->GetBulge() != 0.0) WriteFloat(42, V->GetBulge());
    WriteInteger(70, V->GetFlags());
    if (FaceRecord) {
      // The four face indices are written as stored.
      WriteInteger(71, V->GetFaceIndex1());
      WriteInteger(72, V->GetFaceIndex2());
      WriteInteger(73, V->GetFaceIndex3());
      WriteInteger(74, V->GetFaceIndex4());
    }
  }
  WriteEntityStart(nullptr, "SEQEND", "0");
}

// ---------------------------------------------------------------- splines and leaders

void TqdCADtoDXF::WriteSplineEnt(TqdDXFEntity* E) {
  auto* S = static_cast<TqdDXFSpline*>(E);
  // Before AC1012 a spline is written as a POLYLINE through its drawn points.
  if (Version < acR13) {
    WritePointsAsPolyline(S);
    return;
  }
  const int32_t Controls = S->GetControlCount();
  const int32_t Weights = S->GetWeightCount();
  // The control form needs a complete knot vector and a weight per point
  // (or none); any other spline is written by its fit or drawn points.
  const bool ControlForm = Controls > S->GetDegree() && S->GetKnotCount() == Controls + S->GetDegree() + 1 &&
                           (Weights == 0 || Weights == Controls);
  const bool Fit = S->IsFitSpline();
  int32_t Flags = S->GetFlags() & 0xFF;
  // The rational flag is cleared when no weights will be written, so readers never expect 41
  // groups that are missing.
  if (!ControlForm || Weights == 0) Flags &= ~TqdDXFSpline::FlagRational;
  if (!ControlForm) {
    WriteSplineByPoints(S, Flags, Fit);
    return;
  }
  WriteEntityHeaderOf(E);
  WriteInteger(70, Flags);
  WriteInteger(71, S->GetDegree());
  WriteInteger(72, S->GetKnotCount());
  WriteInteger(73, Controls);
  if (Fit) {
    WriteInteger(74, S->GetFitCount());
    WritePoint(12, S->GetStartTangent());
    WritePoint(13, S->GetEndTangent());
  }
  // The groups go out in this order: knots (40), control points (10), weights (41), then fit
  // points (11).
  for (int32_t I = 0; I < S->GetKnotCount(); ++I) WriteFloat(40, S->GetKnot(I));
  for (int32_t I = 0; I < Controls; ++I) WritePoint(10, S->GetControlPoint(I));
  for (int32_t I = 0; I < Weights; ++I) WriteFloat(41, S->GetWeight(I));
  if (Fit)
    for (int32_t I = 0; I < S->GetFitCount(); ++I) WritePoint(11, S->GetFitPoints().GetPoint(I));
}

void TqdCADtoDXF::WriteSplineByPoints(TqdDXFSpline* S, int32_t Flags, bool Fit) {
  // Readers that take a spline by its control points only (GDAL's) get
  // them too: a fit spline's are those of the cubic B-spline the fit points
  // are drawn with, written beside the fit data; any other spline is
  // written as the points it draws, joined by a spline of degree 1.
  const TFPointList& Points = Fit ? S->GetFitPoints() : S->GetPoints();
  std::vector<TFPoint> Controls;
  std::vector<double> Knots;
  int32_t Degree = S->GetDegree();
  if (Fit) {
    // When GetFitControlForm fails, Controls and Knots stay empty and the spline's own degree is
    // kept, so only the fit points are written.
    if (S->GetFitControlForm(Controls, Knots)) Degree = 3;
  } else if (Points.GetCount() >= 2) {
    const int32_t N = Points.GetCount();
    Controls.reserve(std::size_t(N));
    Knots.reserve(std::size_t(N) + 2);
    Knots.push_back(0.0);
    for (int32_t I = 0; I < N; ++I) {
      Controls.push_back(Points.GetPoint(I));
      Knots.push_back(double(I));
    }
    Knots.push_back(double(N - 1));
    Degree = 1;
  }
  WriteEntityHeaderOf(S);
  WriteInteger(70, Flags);
  WriteInteger(71, Degree);
  WriteInteger(72, int32_t(Knots.size()));
  WriteInteger(73, int32_t(Controls.size()));
  // Without control points the drawn points stand as fit points.
  const bool FitData = Fit || Controls.empty();
  WriteInteger(74, FitData ? Points.GetCount() : 0);
  if (Fit) {
    WritePoint(12, S->GetStartTangent());
    WritePoint(13, S->GetEndTangent());
  }
  for (const double K : Knots) WriteFloat(40, K);
  for (const TFPoint& C : Controls) WritePoint(10, C);
  if (FitData)
    for (int32_t I = 0; I < Points.GetCount(); ++I) WritePoint(11, Points.GetPoint(I));
}

void TqdCADtoDXF::WriteLeaderEnt(TqdDXFEntity* E) {
  auto* L = static_cast<TqdDXFLeader*>(E);
  WriteEntityHeaderOf(E);
  // When there is no dimension style, the leader names sStandard.
  WriteString(3, L->GetDimStyle() != nullptr ? L->GetDimStyle()->GetName() : std::string(sStandard));
  WriteInteger(71, L->GetArrowHeadFlag());
  WriteInteger(72, L->GetSplinePath());
  // Groups 73 to 41 are written as fixed values, not taken from the leader.
  WriteInteger(73, 3);
  WriteInteger(74, 0);
  WriteFloat(40, 1.0);
  WriteFloat(41, 1.0);
  WriteInteger(76, L->GetControlCount());
  for (int32_t I = 0; I < L->GetControlCount(); ++I) WritePoint(10, L->GetControlPoint(I));
  // From AC1012 on, a 340 group with the value "0" is written.
  if (HasHandles()) WriteString(340, "0");
  WriteExtendedData(L);
}

// ---------------------------------------------------------------- block references

void TqdCADtoDXF::WriteInsertEnt(TqdDXFEntity* E) {
  auto* Ins = static_cast<TqdDXFInsert*>(E);
  TqdDXFBlock* Block = Ins->GetBlock();
  // An insert without a block, or whose block name IsRedline accepts, writes no record.
  if (Block == nullptr || IsRedline(Block->GetName())) return;
  std::string Name;
  MapBlockName(Block->GetName(), Name);
  WriteEntityHeaderOf(E);
  // The scope is opened right after the header, so the ATTRIB records and the SEQEND name this
  // INSERT as their owner.
  const TOwnerScope Owner = OwnedByLastEntity();
  WriteLineTypeRef(Ins->GetLineType());
  if (Ins->HasAttribs()) WriteInteger(66, 1);
  // The block name is mapped first and then upper-cased, the same way WriteDimensionEnt names its
  // block.
  WriteString(2, UpperAscii(Name));
  WritePoint(10, Ins->GetPoint());
  WriteFloat(41, Ins->GetScale().X);
  WriteFloat(42, Ins->GetScale().Y);
  WriteFloat(43, Ins->GetScale().Z);
  // The angle is written only when it is not zero.
  if (Ins->GetAngle() != 0.0) WriteFloat(50, Ins->GetAngle());
  WriteExtrusion(Ins->GetExtrusion());
  // Extended data is written only when AppName is set.
  if (!AppName.empty()) WriteExtendedData(Ins);
  if (const auto* M = dynamic_cast<const TqdCADMInsert*>(Ins)) {
    WriteInteger(70, M->GetColCount());
    WriteInteger(71, M->GetRowCount());
    WriteFloat(44, M->GetColSpacing());
    WriteFloat(45, M->GetRowSpacing());
  }
  // Without attributes there is no SEQEND, matching the missing 66 group.
  if (!Ins->HasAttribs()) return;
  for (int32_t I = 0; I < Ins->GetCount(); ++I)
    if (TqdDXFEntity* A = Ins->GetEntity(I)) WriteTextEnt(A);
  WriteEntityStart(nullptr, "SEQEND", "");
}

void TqdCADtoDXF::WriteDimensionEnt(TqdDXFEntity* E) {
  auto* D = static_cast<TqdDXFDimension*>(E);
  TqdDXFBlock* Block = D->GetBlock();
  // A dimension without a block writes nothing, since its record must name the block that draws
  // it.
  if (Block == nullptr) return;
  const uint8_t Type = D->GetDimType() & 0x0F;
  // Types 7 to 15 fall back to kind 0 (rotated). For example, DimType 0x45 gives kind 5, so group
  // 70 is 5 | 64 | 32 = 101.
  const uint8_t Kind = Type < DimensionSubclasses.size() ? Type : 0;
  std::string Name;
  MapBlockName(Block->GetName(), Name);
  WriteEntityHeaderOf(E);
  if (!D->GetTextOverride().empty()) WriteString(1, D->GetTextOverride());
  if (D->GetStyle() != nullptr) WriteString(3, D->GetStyle()->GetName());
  WriteString(2, UpperAscii(Name));
  WritePoint(10, D->GetDefPoint());
  WritePoint(11, D->GetMiddlePoint());
  WriteExtrusion(D->GetExtrusion());
  // The dimension's own kind, with the bit that says the block is its
  // picture; the ordinate X-type bit (64) is kept.
  WriteInteger(70, Kind | (D->GetDimType() & 64) | 32);
  if (D->GetTextRotation() != 0.0) WriteFloat(53, D->GetTextRotation());
  // The text point is written in the object coordinate system of the dimension's extrusion.
  WriteOCSPoint(12, D->GetPoint(), D->GetExtrusion());
  WriteSubclass(DimensionSubclasses[Kind]);
  switch (Kind) {
    case 0:
    case 1:
      WritePoint(13, D->GetLinDefPoint1());
      WritePoint(14, D->GetLinDefPoint2());
      if (Kind == 0) {
        WriteFloat(50, D->GetAngle());
        WriteSubclass("RotatedDimension");
      }
      break;
    case 2:
      WritePoint(13, D->GetLinDefPoint1());
      WritePoint(14, D->GetLinDefPoint2());
      WritePoint(15, D->GetRadDefPoint());
      WritePoint(16, D->GetArcDefPoint());
      break;
    case 3:
    case 4:
      WritePoint(15, D->GetRadDefPoint());
      // Radial and diametric kinds write a fixed 40 of 0.
      WriteFloat(40, 0.0);
      break;
    case 5:
      WritePoint(13, D->GetLinDefPoint1());
      WritePoint(14, D->GetLinDefPoint2());
      WritePoint(15, D->GetRadDefPoint());
      break;
    case 6:
      WritePoint(13, D->GetLinDefPoint1());
      WritePoint(14, D->GetLinDefPoint2());
      break;
    default:
      break;
  }
  WriteExtendedData(D);
}

// ---------------------------------------------------------------- texts

void TqdCADtoDXF::WriteToleranceEnt(TqdDXFEntity* E) {
  auto* T = static_cast<TqdDXFTolerance*>(E);
  WriteEntityHeaderOf(E);
  // When there is no dimension style, the tolerance names sStandard.
  WriteString(3, T->GetDimStyle() != nullptr ? T->GetDimStyle()->GetName() : std::string(sStandard));
  WritePoint(10, T->GetPoint());
  WriteString(1, T->GetText());
  // The direction is written only when the tolerance has one.
  if (T->HasDirection()) WritePoint(11, T->GetDirection());
  WriteExtrusion(T->GetExtrusion());
  WriteExtendedData(T);
}

void TqdCADtoDXF::WriteMTextEnt(TqdDXFEntity* E) {
  auto* M = static_cast<TqdDXFMText*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, M->GetPoint());
  WriteFloat(40, M->GetHeight());
  std::string Raw;
  GetTextValue(M, Raw);
  const std::string Text = MTextValue(Raw);
  // Pieces of 250 characters, cut between code points: while at least 250
  // remain, the next 250 go out as a 3 group.
  std::string_view Rest = Text;
  // For example, 600 characters give two 3 groups of 250 and a 1 group of 100. Exactly 250
  // characters give one 3 group and an empty 1 group, while 249 go whole into group 1.
  while (CodePointPrefix(Rest, 249) < Rest.size()) {
    const size_t Cut = CodePointPrefix(Rest, 250);
    WriteString(3, Rest.substr(0, Cut));
    Rest.remove_prefix(Cut);
  }
  WriteString(1, Rest);
  WriteFloat(50, M->GetAngle());
  WriteFloat(41, M->GetRefWidth());
  // The style name is passed through SanitizedName, as in WriteTextEnt.
  if (M->GetStyle() != nullptr) WriteString(7, SanitizedName(M->GetStyle()->GetName()));
  WriteInteger(71, M->GetAttachmentPoint());
  if (M->HasDirection()) WritePoint(11, M->GetDirection());
  WriteExtrusion(M->GetExtrusion());
  WriteInteger(73, M->GetLineSpacingStyle());
  WriteFloat(44, M->GetLineSpacingFactor());
}

void TqdCADtoDXF::WriteTextEnt(TqdDXFEntity* E) {
  auto* T = static_cast<TqdDXFText*>(E);
  const TqdEntType Kind = E->GetEntType();
  WriteEntityHeaderOf(E);
  WritePoint(10, T->GetPoint());
  WriteFloat(40, T->GetHeight());
  std::string Value;
  GetTextValue(T, Value);
  // Only TEXT values get this, not ATTRIB or ATTDEF. Each '^' is followed by a space ("A^B"
  // becomes "A^ B"), keeping a literal caret apart from the caret form that control characters are
  // written in.
  if (Kind == ceText && Value.find('^') != std::string::npos) {
    std::string Escaped;
    for (char C : Value) {
      Escaped += C;
      if (C == '^') Escaped += ' ';
    }
    Value.swap(Escaped);
  }
  WriteString(1, Value);
  WriteFloat(50, T->GetRotation());
  WriteFloat(41, T->GetWidthFactor());
  WriteFloat(51, T->GetObliqueAngle());
  if (T->GetStyle() != nullptr) WriteString(7, SanitizedName(T->GetStyle()->GetName()));
  WriteInteger(71, T->GetGenerationFlags());
  WriteInteger(72, T->GetHAlign());
  if (T->HasPoint2()) WritePoint(11, T->GetPoint2());
  WriteExtrusion(T->GetExtrusion());
  // TEXT repeats the Text marker before 73, while attributes put their own marker, tag and flags
  // before 74.
  if (Kind == ceText) {
    WriteSubclass("Text");
    WriteInteger(73, T->GetVAlign());
  } else {
    auto* A = static_cast<TqdDXFAttdef*>(E);
    if (Kind == ceAttrib) {
      WriteSubclass("Attribute");
      WriteString(2, A->GetTag());
    } else {
      WriteSubclass("AttributeDefinition");
      // An ATTDEF writes its tag twice, as 3 and as 2.
      WriteString(3, A->GetTag());
      WriteString(2, A->GetTag());
    }
    WriteInteger(70, A->GetFlags());
    WriteInteger(74, A->GetVAlign());
  }
  WriteExtendedData(T);
}

// ---------------------------------------------------------------- viewports and multilines

void TqdCADtoDXF::WriteViewportEnt(TqdDXFEntity* E) {
  auto* V = static_cast<TqdDXFViewport*>(E);
  // A viewport with ID 1 counts as the layout's own, so WriteLayoutEntities makes none at the end.
  if (V->GetID() == 1) PaperViewportSeen = true;
  WriteEntityHeaderOf(E);
  WritePoint(10, V->GetCenter());
  WriteFloat(40, V->GetWidth());
  WriteFloat(41, V->GetHeight());
  WriteInteger(68, V->GetStatus());
  WriteInteger(69, V->GetID());
  // Before AC1015 the view groups from 12 on are not written; the same data goes into extended
  // data instead.
  if (Version < acR2000) {
    WriteViewportXData(*V);
    return;
  }
  Write2DPointOf(12, V->GetViewCenter());
  WritePoint(16, V->GetViewDirection());
  WritePoint(17, V->GetViewTarget());
  // Group 42 is a fixed 50, the lens length also written in the extended data.
  WriteFloat(42, 50.0);
  WriteFloat(43, V->GetFrontClip());
  WriteFloat(44, V->GetBackClip());
  WriteFloat(45, V->GetViewHeight());
  WriteFloat(51, V->GetTwistAngle());
  WriteInteger(90, V->GetStatusFlags());
  const TqdDXFEntity* Clip = V->GetClipEntity(GetConverter());
  // Without a clip entity, 340 is written as handle 0.
  WriteHex(340, Clip != nullptr ? HandleOrFresh(Clip) : 0);
}

void TqdCADtoDXF::WriteViewportXData(const TqdDXFViewport& V) {
  // Before AC1015 a viewport keeps its view in extended data; readers take
  // the whole list or nothing, so it is written complete.
  WriteString(1001, "ACAD");
  WriteString(1000, "MVIEW");
  WriteString(1002, "{");
  // The list opens with a fixed 1070 of 16, and everything after it follows a fixed order with
  // fixed values wherever the viewport holds none.
  WriteInteger(1070, 16);
  WritePoint(1010, V.GetViewTarget());
  WritePoint(1010, V.GetViewDirection());
  WriteFloat(1040, V.GetTwistAngle());
  WriteFloat(1040, V.GetViewHeight());
  WriteFloat(1040, V.GetViewCenter().X);
  WriteFloat(1040, V.GetViewCenter().Y);
  WriteFloat(1040, 50.0);  // lens length
  WriteFloat(1040, V.GetFrontClip());
  WriteFloat(1040, V.GetBackClip());
  for (int32_t Value : {0, 100, 1, 3, 0, 0, 0, 0}) WriteInteger(1070, Value);  // view mode .. snap isopair
  for (double Value : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) WriteFloat(1040, Value);  // snap and grid
  WriteInteger(1070, 0);  // hidden in plot
  WriteString(1002, "{");
  WriteString(1002, "}");
  WriteString(1002, "}");
}

void TqdCADtoDXF::WriteMLineEnt(TqdDXFEntity* E) {
  auto* M = static_cast<TqdCADMLine*>(E);
  if (Version < acR13) {
    // Files before AC1012 know no multilines and no styles for them: the
    // lines (and the fill) it draws stand in for it.
    if (const TqdDXFBlock* Block = M->GetPrivateBlock())
      for (TqdDXFEntity* Part : Block->GetItems()) WriteEntity(Part);
    return;
  }
  const TRecordNames& N = NamesOf(E);
  // This is an opening only, without the shared groups, so the record has no visibility, weight,
  // colour or line-type groups.
  WriteEntityStart(E, N.Record, "");
  WriteSubclass(N.Subclass);
  if (const TqdMLineStyle* Style = M->GetStyle()) {
    WriteString(2, UpperAscii(Style->GetName()));
    WriteHex(340, HandleOrFresh(Style));
  } else {
    WriteString(2, "STANDARD");
    // StandardMLineStyleHandle fixes the default style's handle on first use, so this reference
    // matches the record the OBJECTS section writes later.
    WriteHex(340, StandardMLineStyleHandle());
  }
  WriteFloat(40, M->GetScale());
  WriteInteger(70, M->GetJustification());
  WritePoint(10, M->GetStartPoint());
  // The extrusion is written as a plain 210 point, whatever its value.
  WritePoint(210, M->GetExtrusion());
  WriteInteger(71, M->GetFlags());
  const TqdMVertex* First = M->GetVertex(0);
  // The element count (73) comes from the first vertex, or 0 when it is missing.
  WriteInteger(73, First != nullptr ? First->GetElementCount() : 0);
  // Group 72 is the full vertex count; null vertices are skipped by the loop below.
  WriteInteger(72, M->GetCount());
  for (int32_t I = 0; I < M->GetCount(); ++I) {
    const TqdMVertex* V = M->GetVertex(I);
    if (V == nullptr) continue;
    WritePoint(11, V->GetPosition());
    WritePoint(12, V->GetDirection());
    WritePoint(13, V->GetMiter());
    for (int32_t El = 0; El < V->GetElementCount(); ++El) {
      const auto Params = V->GetParams(El);
      // Each element writes its parameter count (74) and parameters (41), then a 75 of 0 with no
      // area fill parameters.
      WriteInteger(74, static_cast<int32_t>(Params.size()));
      for (float P : Params) WriteFloat(41, P);
      WriteInteger(75, 0);
    }
  }
}

}  // namespace qd
