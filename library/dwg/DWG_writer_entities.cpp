// The entity side of the DWG writer (see DWG_writer.h): every drawable
// object of the document as one entity record, a group of records or a
// placeholder point, with the values the reader's declarations
// (DWG_entity*.h) take.
//
// The walk over a block's list chains the records it writes: each record
// names the previous and the next record of its owner's list.  Every
// document entity writes at least one top-level record, and its first
// record carries the entity's own handle (or its save-local one), so the
// next handle of a record is always known before the record is written:
// the following entity's handle, or, inside an entity that becomes several
// records (group parts, flattened runs), a handle drawn for its next part.
//
// Records written on behalf of an entity (vertices, attributes, SEQEND,
// image definitions) go to the object section before the entity's own
// record, whose handles name them; the object map makes the order
// irrelevant to readers.
//
// Nothing of the document changes: entities and vertices without a handle
// get save-local handles (FreshHandleOf), names the tables lack resolve to
// save-local entries (TableItemHandle), and the writer's temporary
// entities are its own.

#include <cmath>

#include "document/DXFConv.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_writer.h"
#include "dwg/DWG_writer_entities.h"
#include "export/CADtoDXF.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_geometry.h"

namespace qd {

namespace {

// Document angles are in degrees and records take radians, so every angle written here is
// multiplied by this: 90 degrees becomes about 1.5708.
constexpr double Pi = 3.14159265358979323846;
constexpr double DegToRad = Pi / 180.0;

// Each coordinate is compared on its own within Eps, a box rather than a distance: with Eps 1e-9,
// (0,0,1) and (1e-10,0,1) match.
bool SamePoint(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  return std::fabs(A.X - B.X) <= Eps && std::fabs(A.Y - B.Y) <= Eps && std::fabs(A.Z - B.Z) <= Eps;
}

// Only an extrusion equal to +Z within 1e-9 counts as the default; (0,0,-1) does not, and goes
// through the conversion below.
bool IsDefaultExtrusion(const TFPoint& N) noexcept { return SamePoint(N, TFPoint{0, 0, 1}, 1e-9); }

// The point is taken by value, so the caller's point is never changed; the conversion runs only
// for a non-default normal, so points under +Z come back as they went in.
TFPoint OCSToWCS(TFPoint P, const TFPoint& N) noexcept {
  if (!IsDefaultExtrusion(N)) PointOCSToWCS(P, N);
  return P;
}

}  // namespace

// ---------------------------------------------------------------- record type

uint16_t DWGRecordTypeOf(const TqdDXFEntity* Entity) {
  // A null entity still maps to a record type, the placeholder, rather than to nothing.
  if (Entity == nullptr) return dwgWritePlaceholder;
  // Composite entities are tested before the switch, so one whose low type bits match a case below
  // still goes out as its parts; here and below only the low seven bits of the type are compared.
  if (IsMadeOfChildren(Entity->GetEntType() & 0x7F)) return dwgWriteGroupParts;
  switch (int32_t(Entity->GetEntType() & 0x7F)) {
    case cePoint:
      return 27;
    case ceLine:
      return 19;
    case ceSolid:
      return 31;
    case ceTrace:
      return 32;
    case ceCircle:
      return 18;
    case ceArc:
      return 17;
    case ceEllipse:
      return 35;
    case cePolyline: {
      // The casts in this switch guard against an entity whose type code and class disagree: a
      // mismatch gets a placeholder instead of a record read through the wrong class.
      const auto* P = dynamic_cast<const TqdDXFPolyline*>(Entity);
      if (P == nullptr) return dwgWritePlaceholder;
      // Mesh is tested before polyface and both before the 3D flag, so a polyline that answers yes
      // to more than one is written by the first that matches.
      if (P->GetIsMesh3D()) return 30;
      if (P->IsPolyFaceMesh()) return 29;
      return P->GetIs3D() ? 16 : 15;
    }
    case ceLWPolyline:
      return dynamic_cast<const TqdDXFPolyline*>(Entity) != nullptr ? 77 : dwgWritePlaceholder;
    case ceSpline:
    case ceHelix:
      return 36;
    case ceInsert:
      // An insert whose object is a multiple insert takes type 8 and its grid fields; any other
      // insert, like a table below, takes 7.
      return dynamic_cast<const TqdCADMInsert*>(Entity) != nullptr ? 8 : 7;
    case ceAcadTable:
      return 7;
    case ceDimension: {
      const auto* D = dynamic_cast<const TqdDXFDimension*>(Entity);
      if (D == nullptr) return dwgWritePlaceholder;
      // The dimension kind is the low four bits of its type, so higher bits never change the
      // record: type 0x21 gives kind 1 and record 22, while kind 0 or any kind above 6 falls to
      // 21.
      switch (D->GetDimType() & 0x0F) {
        case 1:
          return 22;
        case 2:
          return 24;
        case 3:
          return 26;
        case 4:
          return 25;
        case 5:
          return 23;
        case 6:
          return 20;
        default:
          return 21;
      }
    }
    case ceMText:
      return 44;
    case ceShape:
      return 33;
    case ceText:
      return 1;
    case ceAttdef:
      return 3;
    case ceAttrib:
      return 2;
    case ce3dFace:
      return 28;
    case ceFlatPoly:
      // Flat polylines and flat hatches are not one record each; their own routines split them
      // into several.
      return dwgWriteFlatRuns;
    case ceFlatHatch:
      return dwgWriteFlatHatch;
    case 28:
    case cePolyPolygon:
    case ceGradientPolygon:
    case ceCurvePolygon:
    case ceHatch:
      // A pattern fill calls itself solid: its tiles are written as its picture.
      if (dynamic_cast<const TqdCADFill*>(Entity) != nullptr) return dwgWriteFill;
      // Any other polygon class becomes record 78 when it is a polypolygon, and a placeholder
      // otherwise.
      return dynamic_cast<const TqdCADPolyPolygon*>(Entity) != nullptr ? 78 : dwgWritePlaceholder;
    case ceMPolygon:
      return dynamic_cast<const TqdCADCurvePolygon*>(Entity) != nullptr ? dwgWriteMPolygon : dwgWritePlaceholder;
    case ceImageEnt:
      if (dynamic_cast<const TqdDXFImageEnt*>(Entity) == nullptr) return dwgWritePlaceholder;
      // An image whose orientation value is 0 goes out as an image record; any other orientation
      // takes the picture path instead.
      return TqdCADtoDXF::GetImageOrientationOf(static_cast<const TqdDXFImageEnt*>(Entity)) == 0 ? dwgWriteImage
                                                                                                : dwgWritePicture;
    case ceWipeout:
      return dynamic_cast<const TqdCADWipeout*>(Entity) != nullptr ? dwgWriteWipeout : dwgWritePlaceholder;
    case ceOle2Frame:
      return 74;
    case ceViewport:
      return 34;
    case ceMLine:
      return 47;
    case ceLeader:
      return 45;
    case ceTolerance:
      return 46;
    default:
      return dwgWritePlaceholder;
  }
}

// ---------------------------------------------------------------- the writer

TdwgEntityWriter::TdwgEntityWriter(TqdCADtoDWG& AWriter) : W(AWriter) {}

// An entity without a layer borrows its parent's, so a part of a group or an attribute of an
// insert lands on its owner's layer; with no parent the entity itself is passed, layer or not.
uint64_t TdwgEntityWriter::LayerOf(const TqdDXFEntity* E, const TqdDXFEntity* Parent) {
  if (E != nullptr && E->GetLayer() == nullptr && Parent != nullptr) E = Parent;
  return W.LayerHandleOf(E);
}

uint64_t TdwgEntityWriter::StyleHandleOf(const TqdDXFEntity* Style, bool IsDim) {
  // A style with a handle is named by it; otherwise the style's name, or the standard name for a
  // null style, is looked up in the dimension style or text style table, which resolves it to a
  // save-local entry if the table lacks it.
  if (Style != nullptr && Style->GetHandle() != 0) return Style->GetHandle();
  const std::string Name = Style != nullptr ? Style->GetName() : std::string(sStandard);
  return IsDim ? W.TableItemHandle(tiDimStyles, Name, dwgCodeDimStyle)
               : W.TableItemHandle(tiStyles, Name, dwgCodeStyle);
}

// Opens a record and writes everything before the entity's own data: the type code, extended data,
// the no-graphics bit and the common fields. The returned encoder lives in Enc until Finish, so
// each Begin must be closed by EndCommon and Finish before the next Begin; RecordHandle keeps this
// record's handle for the hook in EndCommon.
TdwgFieldEncoder& TdwgEntityWriter::Begin(uint16_t Type, uint64_t Handle, TqdDXFEntity* Props, uint8_t Mode,
                                          bool Invisible) {
  uint16_t Code = Type;
  // The image, wipeout and mpolygon kinds have no fixed code: each takes the class number
  // registered under its name.
  if (Type == dwgWriteImage) Code = uint16_t(W.ClassNumber("IMAGE"));
  if (Type == dwgWriteWipeout) Code = uint16_t(W.ClassNumber("WIPEOUT"));
  if (Type == dwgWriteMPolygon) Code = uint16_t(W.ClassNumber("MPOLYGON"));
  TqdDWGBits& B = W.BeginObject(Code, Handle);
  RecordHandle = Handle;
  const TqdCADExtendedData* Eed = nullptr;
  // Extended data goes into the shared Ext buffer, cleared first so one entity's data never leaks
  // into the next; records of type 34 and records without properties write none.
  if (Props != nullptr && Type != 34) {
    Ext.Clear();
    if (Props->GetExtData(&Ext) && Ext.GetCount() > 0) Eed = &Ext;
  }
  W.WriteEED(B, Eed);
  B.WriteB(false);  // no graphics
  // Common and LineTypeHandle are reset for each record, so a value set for one entity never
  // carries into the next.
  Common = TdwgEntityCommon{};
  Common.EntityMode = Mode;
  Common.ReactorCount = 0;
  Common.NoLinks = false;
  LineTypeHandle = 0;
  if (Props != nullptr) {
    // A colour without an ACI index in 0..256 falls back to 256: an index of -1 or 300 is written
    // as 256.
    const int32_t Index = ColorCADToACIEx(Props->GetColorCAD(), false, nullptr);
    Common.ColorWord = uint16_t(Index >= 0 && Index <= 256 ? Index : 256);
    Common.LineTypeScale = Props->GetLineTypeScale();
    Common.LineTypeFlags = LineTypeFlagsOf(Props);
    // Invisibility is set when the caller asks for it, as placeholders do, or when the entity is
    // hidden.
    Common.Invisibility = int16_t(Invisible || !Props->GetVisible() ? 1 : 0);
    // Only the low five bits of the converted line weight are kept.
    Common.LineWeight = uint8_t(W.ConvertLineWeight(true, Props->GetLineWeight()) & 0x1F);
  } else {
    // Without properties only visibility is set; colour, scale, line type and weight stay at the
    // defaults of TdwgEntityCommon.
    Common.Invisibility = Invisible ? 1 : 0;
  }
  // The encoder is rebuilt on the writer's bits with the writer's code page for strings; emplace
  // replaces any encoder still held.
  Enc.emplace(B, W.CodePage);
  EntityCommonFields(*Enc, Common);
  return *Enc;
}

// Names compare in upper case, so a lower-case by-layer name matches too. Flags: 0 for by layer,
// an empty name or no line type, 1 for by block, 2 for continuous and 3 for a named type; only 3
// sets LineTypeHandle, which EndCommon writes. Begin calls this after clearing LineTypeHandle, so
// a record without a named line type writes 0.
uint8_t TdwgEntityWriter::LineTypeFlagsOf(const TqdDXFEntity* E) {
  const TqdDXFLineType* L = E->GetLineType();
  if (L == nullptr) return 0;
  const std::string Name = UpperAscii(L->GetName());
  if (Name == sByLayer || Name.empty()) return 0;
  if (Name == sByBlock) return 1;
  if (Name == sContinuous) return 2;
  LineTypeHandle = W.HandleOrFresh(L);
  return 3;
}

// Closes the data part and writes the handle part: owner, layer, line type and the list neighbours
// taken from the link. Writers that name further handles (style, block, vertices, SEQEND) add them
// after this call and before Finish.
void TdwgEntityWriter::EndCommon(const TLink& L, uint64_t Layer) {
  W.EndObjectData();
  TdwgEntityHandles H;
  H.Owner = L.Owner;
  H.Layer = Layer;
  H.LayerCode = 5;
  H.LineType = LineTypeHandle;
  H.Previous = L.Prev;
  H.Next = L.Next;
  // The optional hook hears every record written here, vertices and SEQEND included, with its
  // handle and next link.
  if (W.OnEntityNextLink) W.OnEntityNextLink(RecordHandle, H.Next);
  EntityHandleFields(*Enc, Common, H);
}

// Closes the record under its handle and drops the encoder, so the next Begin starts from nothing.
void TdwgEntityWriter::Finish(uint64_t Handle) {
  W.FinishObject(Handle);
  Enc.reset();
}

// ---------------------------------------------------------------- the walk

void TdwgEntityWriter::WriteList(const std::vector<TqdDXFEntity*>& Entities, uint64_t Owner, uint8_t Mode,
                                 uint64_t& First, uint64_t& Last) {
  // With no entities, or only nulls, First and Last stay 0.
  First = Last = 0;
  const std::size_t N = Entities.size();
  std::size_t I = 0;
  while (I < N && Entities[I] == nullptr) ++I;
  uint64_t Prev = 0;
  while (I < N) {
    std::size_t J = I + 1;
    while (J < N && Entities[J] == nullptr) ++J;
    TqdDXFEntity* E = Entities[I];
    // The next entity's handle is drawn now and again on the following pass, so the chain holds
    // only while HandleOrFresh gives the same entity the same handle each time.
    const uint64_t H = W.HandleOrFresh(E);
    const uint64_t Next = J < N ? W.HandleOrFresh(Entities[J]) : 0;
    if (First == 0) First = H;
    // Only block-owned lists (mode 0) name their owner; model and paper space entities carry owner
    // 0 and say where they are by mode. Write returns the last top-level record it wrote, which
    // becomes the next entity's previous: for a group of three parts, the third part's handle.
    Prev = Write(E, TLink{Mode == 0 ? Owner : 0, Mode, Prev, Next}, H, nullptr);
    I = J;
  }
  // Last is the last record written, which for a composite at the end of the list is its last part
  // rather than the entity's own handle.
  Last = Prev;
}

// Maps each record type that one member writes through the shared signature; the other kinds
// (pictures, fills, OLE frames, parts, runs and placeholders) return null and Write dispatches
// them itself.
TdwgEntityWriter::TRecordWriter TdwgEntityWriter::RecordWriterOf(uint16_t Type) noexcept {
  switch (Type) {
    case 27: return &TdwgEntityWriter::WritePoint;
    case 19: return &TdwgEntityWriter::WriteLine;
    case 17: case 18: return &TdwgEntityWriter::WriteCircle;
    case 35: return &TdwgEntityWriter::WriteEllipse;
    case 28: case 31: case 32: return &TdwgEntityWriter::WriteSolid;
    case 36: return &TdwgEntityWriter::WriteSpline;
    case 77: return &TdwgEntityWriter::WriteLWPolyline;
    case 15: case 16: case 29: case 30: return &TdwgEntityWriter::WritePolyline;
    case 1: case 2: case 3: return &TdwgEntityWriter::WriteText;
    case 44: return &TdwgEntityWriter::WriteMText;
    case 33: return &TdwgEntityWriter::WriteShape;
    case 7: case 8: return &TdwgEntityWriter::WriteInsert;
    case 20: case 21: case 22: case 23: case 24: case 25: case 26: return &TdwgEntityWriter::WriteDimension;
    case 78: case dwgWriteMPolygon: return &TdwgEntityWriter::WriteHatch;
    case dwgWriteImage: case dwgWriteWipeout: return &TdwgEntityWriter::WriteImage;
    case 34: return &TdwgEntityWriter::WriteViewport;
    case 47: return &TdwgEntityWriter::WriteMLine;
    case 45: return &TdwgEntityWriter::WriteLeader;
    case 46: return &TdwgEntityWriter::WriteTolerance;
    default: return nullptr;
  }
}

// Returns the handle of the last top-level record written, for the caller to chain as the next
// record's previous; writers of a single record return H.
uint64_t TdwgEntityWriter::Write(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent) {
  const uint16_t Type = DWGRecordTypeOf(E);
  if (const TRecordWriter Record = RecordWriterOf(Type)) {
    (this->*Record)(E, L, H, Parent, Type);
    return H;
  }
  switch (Type) {
    case dwgWritePicture:
      return WritePicture(E, L, H, Parent);
    case dwgWriteFill:
      return WriteFill(E, L, H, Parent);
    case 74:
      // The static cast relies on type 74 being given only to the OLE frame entity type.
      WriteOleFrame(*static_cast<const TqdDXFOle2Frame*>(E), L, H, E, Parent);
      return H;
    case dwgWriteGroupParts:
      return WriteChildren(E, L, H);
    case dwgWriteFlatRuns:
      return WriteFlatRuns(E, L, H);
    case dwgWriteFlatHatch:
      return WriteFlatHatch(E, L, H);
    default:
      WritePlaceholder(E, L, H, Parent);
      return H;
  }
}

// ---------------------------------------------------------------- placeholder and parts

void TdwgEntityWriter::WritePlaceholder(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent) {
  // Pen lines and vertices keep their point; any other entity sits at the default position of
  // TdwgPointData.
  TdwgPointData D;
  if (const auto* P = dynamic_cast<const TqdDXFPenLine*>(E))
    D.Position = P->GetPoint();
  else if (const auto* V = dynamic_cast<const TqdDXFVertex*>(E))
    D.Position = V->GetPoint();
  // The point record is begun with Invisible set, so the placeholder keeps the entity's handle and
  // list slot but is not drawn.
  auto& f = Begin(27, H, E, L.Mode, true);
  PointFields(f, D);
  EndCommon(L, LayerOf(E, Parent));
  Finish(H);
}

uint64_t TdwgEntityWriter::WriteChildren(TqdDXFEntity* E, const TLink& L, uint64_t H) {
  // Children of solids and proxies in order, chained between the entity's
  // neighbours; the first takes the entity's handle, so references to the
  // entity name its first part.
  const int32_t N = E->GetCount();
  int32_t I = 0;
  while (I < N && E->GetEntity(I) == nullptr) ++I;
  if (I >= N) {
    WritePlaceholder(E, L, H, nullptr);
    return H;
  }
  uint64_t Prev = L.Prev, Own = H;
  while (I < N) {
    int32_t J = I + 1;
    while (J < N && E->GetEntity(J) == nullptr) ++J;
    // Each part but the last draws a new handle for its successor, and the last links to the
    // entity's own next: for parts a, b and c, a takes H, b and c take fresh handles, and c's next
    // is L.Next.
    const uint64_t Next = J < N ? W.NextHandle() : L.Next;
    // Parts pass the entity as parent for the layer fallback; a part may be a group itself, and
    // Write hands back its last nested record as the next previous.
    Prev = Write(E->GetEntity(I), TLink{L.Owner, L.Mode, Prev, Next}, Own, E);
    Own = Next;
    I = J;
  }
  return Prev;
}

uint64_t TdwgEntityWriter::WriteFlatRuns(TqdDXFEntity* E, const TLink& L, uint64_t H) {
  // Each run of two points becomes a LINE, a longer one an LWPLINE; runs
  // stop at the end of the point list whatever the counts say.
  const TqdFlatPoly* F = FlatPolyOf(E);
  // FlatRuns is a member buffer that WriteFlatHatch reuses too, so it is cleared before each fill.
  std::vector<std::pair<int32_t, int32_t>>& Runs = FlatRuns;
  Runs.clear();
  if (F != nullptr) {
    const int32_t Points = F->GetPointCount();
    int32_t At = 0;
    for (int32_t Run : F->Counts) {
      if (At >= Points) break;
      // Negative counts count as zero and a run is cut to the points left: with 5 points and
      // counts {2, 4}, the runs are (0,2) and (2,3). A run of one point is dropped but still
      // advances the position.
      const int32_t N = std::min(std::max(Run, 0), Points - At);
      if (N >= 2) Runs.emplace_back(At, N);
      At += N;
    }
  }
  if (Runs.empty()) {
    WritePlaceholder(E, L, H, nullptr);
    return H;
  }
  uint64_t Prev = L.Prev, Own = H;
  for (std::size_t R = 0; R < Runs.size(); ++R) {
    // As for group parts, each run but the last draws a fresh handle for its successor, and the
    // first takes the entity's handle.
    const uint64_t Next = R + 1 < Runs.size() ? W.NextHandle() : L.Next;
    const TLink Link{L.Owner, L.Mode, Prev, Next};
    const auto [At, N] = Runs[R];
    if (N == 2) {
      TdwgLineData D;
      D.Start = F->PointAt(At);
      D.End = F->PointAt(At + 1);
      // Lines are flattened to Z 0, as the LWPLINE branch keeps only X and Y.
      D.Start.Z = D.End.Z = 0.0;
      auto& f = Begin(19, Own, E, L.Mode);
      LineFields(f, D);
    } else {
      // LWData is a member buffer, so its lists are cleared before the run's points go in.
      TdwgLWPlineData& D = LWData;
      D.Flags = 0;
      D.Points.clear();
      D.Bulges.clear();
      D.Widths.clear();
      D.Ids.clear();
      for (int32_t K = 0; K < N; ++K) {
        const TFPoint P = F->PointAt(At + K);
        D.Points.push_back(TF2DPoint{P.X, P.Y});
      }
      auto& f = Begin(77, Own, E, L.Mode);
      LWPlineFields(f, D);
    }
    // Runs take the flat entity's own layer, with no parent to fall back on.
    EndCommon(Link, LayerOf(E, nullptr));
    Finish(Own);
    Prev = Own;
    Own = Next;
  }
  return Prev;
}

uint64_t TdwgEntityWriter::WriteFlatHatch(TqdDXFEntity* E, const TLink& L, uint64_t H) {
  // Groups: a boundary count k (0 ends the list), then k point counts;
  // counts past the end of either list are cut to what is there.
  const TqdFlatPoly* F = FlatPolyOf(E);
  // Each pair holds the index in Counts of the group's first point count and the number of point
  // counts the group has.
  std::vector<std::pair<int32_t, int32_t>>& Groups = FlatRuns;  // first count, count of lists
  Groups.clear();
  const std::size_t Size = F != nullptr ? F->Counts.size() : 0;
  // Counts {2, 3, 4, 1, 5} give a group of two boundaries with 3 and 4 points, then a group of one
  // with 5; a boundary count past the end keeps what is there, and a zero or negative one ends the
  // scan.
  for (std::size_t I = 0; I < Size && F->Counts[I] > 0;) {
    const std::size_t Begin = I + 1;
    const std::size_t End = std::min(Size, Begin + std::size_t(F->Counts[I]));
    Groups.emplace_back(int32_t(Begin), int32_t(End - Begin));
    I = End;
  }
  if (Groups.empty()) {
    WritePlaceholder(E, L, H, nullptr);
    return H;
  }
  const int32_t Points = F->GetPointCount();
  int32_t At = 0;
  uint64_t Prev = L.Prev, Own = H;
  for (std::size_t G = 0; G < Groups.size(); ++G) {
    const uint64_t Next = G + 1 < Groups.size() ? W.NextHandle() : L.Next;
    TdwgHatchData& D = HatchData;
    // HatchData is reset for each group, so one group's vertices and paths never carry into the
    // next.
    D = TdwgHatchData{};
    D.PatternName = "SOLID";
    D.SolidFill = true;
    for (int32_t B = 0; B < Groups[G].second; ++B) {
      // Point counts are clamped to the points left, so a short point list gives shorter or empty
      // boundaries; At runs across all groups, so the points are used in order.
      const int32_t M = std::min(std::max(F->Counts[std::size_t(Groups[G].first + B)], 0), std::max(Points - At, 0));
      TdwgHatchPath P;
      P.Flags = dwgPathPolyline;
      P.Closed = true;
      P.VertexCount = uint32_t(M);
      for (int32_t K = 0; K < M; ++K) {
        const TFPoint Q = F->PointAt(At + K);
        D.Vertices.push_back(TF2DPoint{Q.X, Q.Y});
        D.Bulges.push_back(0.0);
      }
      D.Paths.push_back(P);
      At += M;
    }
    // Each group becomes one solid hatch record, chained like the runs above.
    WriteRecord(
        78, Own, E, TLink{L.Owner, L.Mode, Prev, Next}, nullptr, [&](TdwgFieldEncoder& f) { HatchFields(f, D); },
        NoHandles);
    Prev = Own;
    Own = Next;
  }
  return Prev;
}

// ---------------------------------------------------------------- plain geometry

void TdwgEntityWriter::WritePoint(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* P = static_cast<const TqdDXFPoint*>(E);
  TdwgPointData D;
  // The point's values go out as stored, with no OCS conversion.
  D.Position = P->GetPoint();
  D.Thickness = P->GetThickness();
  D.Extrusion = P->GetExtrusion();
  WriteRecord(27, H, E, L, Parent, [&](TdwgFieldEncoder& f) { PointFields(f, D); }, NoHandles);
}

void TdwgEntityWriter::WriteLine(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* P = static_cast<const TqdDXFLine*>(E);
  TdwgLineData D;
  D.Start = P->GetPoint();
  D.End = P->GetPoint1();
  D.Thickness = P->GetThickness();
  D.Extrusion = P->GetExtrusion();
  WriteRecord(19, H, E, L, Parent, [&](TdwgFieldEncoder& f) { LineFields(f, D); }, NoHandles);
}

void TdwgEntityWriter::WriteCircle(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                   uint16_t Type) {
  const auto* C = static_cast<const TqdDXFCircle*>(E);
  TdwgCircleData D;
  D.Center = C->GetPoint();
  D.Radius = C->GetRadius();
  D.Thickness = C->GetThickness();
  D.Extrusion = C->GetExtrusion();
  auto& f = Begin(Type, H, E, L.Mode);
  // Arcs share this routine because they are read through the circle's accessors first; only type
  // 17 casts to the arc for its angles, in radians.
  if (Type == 17) {
    const auto* A = static_cast<const TqdDXFArc*>(E);
    D.StartAngle = A->GetStartAngle() * DegToRad;
    D.EndAngle = A->GetEndAngle() * DegToRad;
    ArcFields(f, D);
  } else {
    CircleFields(f, D);
  }
  EndCommon(L, LayerOf(E, Parent));
  Finish(H);
}

void TdwgEntityWriter::WriteEllipse(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* El = static_cast<const TqdDXFEllipse*>(E);
  TdwgEllipseData D;
  D.Extrusion = El->GetExtrusion();
  // Centre and major axis go out in world coordinates, converted from the entity's OCS only when
  // its extrusion is not +Z.
  D.Center = OCSToWCS(El->GetPoint(), D.Extrusion);
  D.MajorAxis = OCSToWCS(El->GetRadPt(), D.Extrusion);
  D.Ratio = El->GetRatio();
  D.StartParam = El->GetStartAngle() * DegToRad;
  D.EndParam = El->GetEndAngle() * DegToRad;
  // Equal parameters stand for the whole ellipse.
  if (D.StartParam == D.EndParam) {
    // So start and end of 30 and 30 degrees become 0 and 2π.
    D.StartParam = 0.0;
    D.EndParam = 2.0 * Pi;
  }
  WriteRecord(35, H, E, L, Parent, [&](TdwgFieldEncoder& f) { EllipseFields(f, D); }, NoHandles);
}

void TdwgEntityWriter::WriteSolid(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t Type) {
  const auto* S = static_cast<const TqdDXFSolid*>(E);
  // The corners are read before the type split, since 3D faces use the same four accessors.
  const TFPoint Corners[4] = {S->GetPoint(), S->GetPoint1(), S->GetPoint2(), S->GetPoint3()};
  auto& f = Begin(Type, H, E, L.Mode);
  if (Type == 28) {
    Tdwg3DFaceData D;
    for (int I = 0; I < 4; ++I) D.Corners[I] = Corners[I];
    const auto* F = static_cast<const TqdDXF3dFace*>(E);
    D.Flags = int16_t(F->GetEdgeFlags());
    // HasFlags tells the declaration whether edge flags follow; with flags 0 none are written.
    D.HasFlags = D.Flags != 0;
    Face3DFields(f, D);
  } else {
    TdwgSolidData D;
    D.Thickness = S->GetThickness();
    // The solid's elevation is its first corner's Z.
    D.Elevation = Corners[0].Z;
    for (int I = 0; I < 4; ++I) D.Corners[I] = Corners[I];
    D.Extrusion = S->GetExtrusion();
    SolidFields(f, D);
  }
  EndCommon(L, LayerOf(E, Parent));
  Finish(H);
}

void TdwgEntityWriter::WriteSpline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  auto* S = static_cast<TqdDXFSpline*>(E);
  const int32_t Controls = S->GetControlCount();
  const int32_t Weights = S->GetWeightCount();
  // The control form needs a complete knot vector and a weight per point
  // (or none); any other spline goes by its fit points or, without them,
  // by its points as drawn.
  const bool ControlForm = Controls > S->GetDegree() && S->GetKnotCount() == Controls + S->GetDegree() + 1 &&
                           (Weights == 0 || Weights == Controls);
  TdwgSplineData D;
  D.Degree = S->GetDegree();
  // Knots, control points and weights are pointed to, not copied, so the spline must outlive the
  // write below.
  D.Knots = &S->GetKnots();
  D.Control = &S->GetControlPoints();
  D.Weights = &S->GetWeights();
  TFPointList Drawn;
  const TFPointList* FitSource = nullptr;
  if (ControlForm) {
    D.Scenario = 1;
    // The record is rational only when weights exist and the spline says it is; bit 0 of the
    // spline's flags marks it periodic.
    D.Rational = Weights > 0 && S->IsRational();
    D.Weighted = Weights > 0;
    D.Closed = S->IsClosed();
    D.Periodic = (S->GetFlags() & 1) != 0;
    D.KnotTolerance = 1e-7;
    D.ControlTolerance = 1e-7;
    D.KnotCount = uint32_t(S->GetKnotCount());
    D.ControlCount = uint32_t(Controls);
  } else {
    D.Scenario = 2;
    D.FitTolerance = 1e-10;
    D.StartTangent = S->GetStartTangent();
    D.EndTangent = S->GetEndTangent();
    // Drawn is a local list: when the drawn points are used, D.Fit points into it, so it is valid
    // only within this call.
    FitSource = S->GetFitCount() > 0 ? &S->GetFitPoints() : &S->GetPointsInto(Drawn);
    // Written only: the declaration reads the points from the list.
    D.Fit = const_cast<TFPointList*>(FitSource);
    D.FitCount = uint32_t(D.Fit->GetCount());
  }
  WriteRecord(36, H, E, L, Parent, [&](TdwgFieldEncoder& f) { SplineFields(f, D); }, NoHandles);
}

// ---------------------------------------------------------------- polylines

void TdwgEntityWriter::WriteLWPolyline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* P = static_cast<const TqdDXFPolyline*>(E);
  // LWData is reused between records, so its lists are cleared before this polyline's vertices go
  // in.
  TdwgLWPlineData& D = LWData;
  D.Points.clear();
  D.Bulges.clear();
  D.Widths.clear();
  D.Ids.clear();
  int16_t Flags = 0;
  D.ConstWidth = P->GetConstantWidth();
  D.Elevation = P->GetElevation();
  D.Thickness = P->GetThickness();
  D.Extrusion = P->GetExtrusion();
  // Each optional field sets its flag only when its value is not zero, so a zero elevation or
  // thickness sets no flag.
  if (D.ConstWidth != 0.0) Flags |= dwgLWConstWidth;
  if (D.Elevation != 0.0) Flags |= dwgLWElevation;
  if (D.Thickness != 0.0) Flags |= dwgLWThickness;
  if (P->IsClosed()) Flags |= dwgLWClosed;
  if (P->GetContinuousLineType()) Flags |= dwgLWPlineGen;
  if (!IsDefaultExtrusion(D.Extrusion)) Flags |= dwgLWExtrusion;
  bool Bulges = false, Widths = false;
  // The first pass decides only whether any vertex has a bulge or width, so those lists cover
  // every vertex or none: one nonzero bulge among ten vertices writes ten bulges.
  for (const TqdDXFVertex* V : P->GetVertices()) {
    Bulges = Bulges || V->GetBulge() != 0.0;
    Widths = Widths || V->GetStartWidth() != 0.0 || V->GetEndWidth() != 0.0;
  }
  if (Bulges) Flags |= dwgLWBulges;
  if (Widths) Flags |= dwgLWWidths;
  D.Flags = Flags;
  for (const TqdDXFVertex* V : P->GetVertices()) {
    D.Points.push_back(TF2DPoint{V->GetPoint().X, V->GetPoint().Y});
    if (Bulges) D.Bulges.push_back(V->GetBulge());
    if (Widths) D.Widths.push_back(TF2DPoint{V->GetStartWidth(), V->GetEndWidth()});
  }
  // An empty polyline keeps the two points readers expect.
  if (D.Points.empty()) D.Points.assign(2, TF2DPoint{0, 0});
  WriteRecord(77, H, E, L, Parent, [&](TdwgFieldEncoder& f) { LWPlineFields(f, D); }, NoHandles);
}

void TdwgEntityWriter::WritePolyline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                     uint16_t Type) {
  auto* P = static_cast<TqdDXFPolyline*>(E);
  const std::vector<TqdDXFVertex*>& Vs = P->GetVertices();
  // The SEQEND handle is drawn first, because the polyline record, written last, names it after
  // the vertices.
  const uint64_t Seqend = W.NextHandle();
  // The vertices, chained among themselves and owned by the polyline; a
  // vertex carries the polyline's colour, line type and weight.
  uint64_t FirstV = 0, LastV = 0, Prev = 0;
  const std::size_t N = Vs.size();
  // Vertex handles chain like the list walk: each vertex knows its successor's handle before it is
  // written.
  uint64_t Own = N > 0 ? W.HandleOrFresh(Vs[0]) : 0;
  for (std::size_t I = 0; I < N; ++I) {
    const TqdDXFVertex* V = Vs[I];
    const uint64_t Next = I + 1 < N ? W.HandleOrFresh(Vs[I + 1]) : 0;
    // The vertex record follows the polyline's: 15 gives 10, 16 gives 11, 30 gives 12 and 29 gives
    // 13, or 14 for a polyface face record.
    uint16_t VType = Type == 15 ? 10 : Type == 16 ? 11 : Type == 30 ? 12 : 13;
    if (Type == 29 && V->IsFaceRecord()) VType = 14;
    TdwgVertexData D;
    D.Flags = V->GetFlags();
    D.Point = V->GetPoint();
    // Vertices take mode 0, as they are owned by the polyline and not by a space.
    auto& f = Begin(VType, Own, P, 0);
    if (VType == 10) {
      D.StartWidth = V->GetStartWidth();
      D.EndWidth = V->GetEndWidth();
      D.Bulge = V->GetBulge();
      Vertex2DFields(f, D);
    } else if (VType == 14) {
      D.Face[0] = int16_t(V->GetFaceIndex1());
      D.Face[1] = int16_t(V->GetFaceIndex2());
      D.Face[2] = int16_t(V->GetFaceIndex3());
      D.Face[3] = int16_t(V->GetFaceIndex4());
      VertexFaceFields(f, D);
    } else {
      VertexFields(f, D);
    }
    // The vertex names the polyline's handle as owner, and a vertex without a layer takes the
    // polyline's.
    EndCommon(TLink{H, 0, Prev, Next}, LayerOf(V, P));
    Finish(Own);
    if (FirstV == 0) FirstV = Own;
    LastV = Own;
    Prev = Own;
    Own = Next;
  }
  // The SEQEND record goes out after the vertices and before the polyline, owned by it.
  WriteSeqend(P, H, Seqend, Parent);

  TdwgPolylineData D;
  D.Flags = int16_t(P->IsClosed() ? 1 : 0);
  auto& f = Begin(Type, H, E, L.Mode);
  switch (Type) {
    case 15:
      // A nonzero constant width overrides both start and end width.
      D.StartWidth = P->GetConstantWidth() != 0.0 ? P->GetConstantWidth() : P->GetStartWidth();
      D.EndWidth = P->GetConstantWidth() != 0.0 ? P->GetConstantWidth() : P->GetEndWidth();
      D.Thickness = P->GetThickness();
      D.Elevation = P->GetElevation();
      D.Extrusion = P->GetExtrusion();
      Polyline2DFields(f, D);
      break;
    case 16:
      Polyline3DFields(f, D);
      break;
    case 29:
      D.M = int16_t(P->GetM());
      D.N = int16_t(P->GetN());
      PolyfaceFields(f, D);
      break;
    default:
      // Meshes keep the low byte of the entity's flags, with the closed bit added.
      D.Flags = int16_t((P->GetFlags() & 0xFF) | (P->IsClosed() ? 1 : 0));
      D.M = int16_t(P->GetM());
      D.N = int16_t(P->GetN());
      MeshFields(f, D);
      break;
  }
  EndCommon(L, LayerOf(E, Parent));
  // The first and last vertex handles, 0 when there are none, go into the handle part after the
  // common handles, and the SEQEND handle follows them.
  f.OwnedFirst = FirstV;
  f.OwnedLast = LastV;
  PolylineHandleFields(f);
  f.H(Seqend, uint8_t(3));
  Finish(H);
}

void TdwgEntityWriter::WriteSeqend(TqdDXFEntity* Owner, uint64_t OwnerHandle, uint64_t Seqend,
                                   const TqdDXFEntity* Parent) {
  // The SEQEND record has no data of its own: only the common part, with its owner's properties,
  // mode 0 and no list neighbours.
  Begin(6, Seqend, Owner, 0);
  EndCommon(TLink{OwnerHandle, 0, 0, 0}, LayerOf(Owner, Parent));
  Finish(Seqend);
}

// ---------------------------------------------------------------- texts

void TdwgEntityWriter::FillText(const TqdDXFText* T, TdwgTextData& D) {
  D.Insertion = T->GetPoint();
  D.Elevation = D.Insertion.Z;
  // Without a second point the alignment point is the insertion point, and the elevation is taken
  // from the insertion's Z.
  D.Alignment = T->HasPoint2() ? T->GetPoint2() : D.Insertion;
  D.Extrusion = T->GetExtrusion();
  D.Thickness = 0.0;
  // A slant and its opposite by 180 degrees look the same: the angle goes
  // out in (-90, 90], as readers take it.
  double Oblique = std::fmod(T->GetObliqueAngle(), 180.0);
  if (Oblique > 90.0) Oblique -= 180.0;
  if (Oblique <= -90.0) Oblique += 180.0;
  D.Oblique = Oblique * DegToRad;
  D.Rotation = T->GetRotation() * DegToRad;
  D.Height = T->GetHeight();
  D.WidthFactor = T->GetWidthFactor();
  TqdCADDirectExport::GetTextValue(T, D.Text);
  D.Generation = T->GetGenerationFlags();
  D.HAlign = T->GetHAlign();
  D.VAlign = T->GetVAlign();
}

void TdwgEntityWriter::WriteText(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                 uint16_t Type) {
  const auto* T = static_cast<const TqdDXFText*>(E);
  auto& f = Begin(Type, H, E, L.Mode);
  // Types 2 and 3 both read the entity as an attribute definition for its tag and flags; only the
  // field layout differs.
  if (Type == 1) {
    TdwgTextData D;
    FillText(T, D);
    TextFields(f, D);
  } else {
    const auto* A = static_cast<const TqdDXFAttdef*>(E);
    TdwgAttribData D;
    FillText(T, D.Text);
    D.Tag = A->GetTag();
    D.Flags = A->GetFlags();
    if (Type == 2)
      AttribFields(f, D);
    else
      AttdefFields(f, D);
  }
  EndCommon(L, LayerOf(E, Parent));
  // The text style handle comes after the common handles.
  uint64_t Style = StyleHandleOf(T->GetStyle(), false);
  TextHandleFields(f, Style);
  Finish(H);
}

void TdwgEntityWriter::WriteShape(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* S = static_cast<const TqdDXFShape*>(E);
  TdwgShapeData D;
  D.Insertion = S->GetPoint();
  // The shape's height goes out as its scale, and its angles in radians.
  D.Scale = S->GetHeight();
  D.Rotation = S->GetRotation() * DegToRad;
  D.WidthFactor = S->GetWidthFactor();
  D.Oblique = S->GetObliqueAngle() * DegToRad;
  D.ShapeNumber = S->GetShapeNumber();
  D.Extrusion = S->GetExtrusion();
  WriteRecord(
      33, H, E, L, Parent, [&](TdwgFieldEncoder& f) { ShapeFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        uint64_t Style = StyleHandleOf(S->GetStyle(), false);
        TextHandleFields(f, Style);
      });
}

void TdwgEntityWriter::WriteMText(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* M = static_cast<const TqdDXFMText*>(E);
  TdwgMTextData D;
  D.Insertion = M->GetPoint();
  D.Extrusion = M->GetExtrusion();
  // An explicit direction goes out as it is; otherwise the angle gives a unit X axis in the OCS,
  // converted to world, and angle 0 gives (1,0,0) with no conversion.
  if (M->HasDirection()) {
    D.Direction = M->GetDirection();
  } else {
    const double A = M->GetAngle() * DegToRad;
    D.Direction = A == 0.0 ? TFPoint{1, 0, 0} : OCSToWCS(TFPoint{std::cos(A), std::sin(A), 0}, D.Extrusion);
  }
  D.RefWidth = M->GetRefWidth();
  D.Height = M->GetHeight();
  D.Attachment = M->GetAttachmentPoint();
  D.DrawingDirection = 1;
  TqdCADDirectExport::GetTextValue(M, D.Text);
  D.LineSpacingStyle = M->GetLineSpacingStyle();
  D.LineSpacingFactor = M->GetLineSpacingFactor();
  WriteRecord(
      44, H, E, L, Parent, [&](TdwgFieldEncoder& f) { MTextFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        uint64_t Style = StyleHandleOf(M->GetStyle(), false);
        TextHandleFields(f, Style);
      });
}

// ---------------------------------------------------------------- inserts and dimensions

void TdwgEntityWriter::WriteInsert(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                   uint16_t Type) {
  auto* Ins = static_cast<TqdDXFInsert*>(E);
  TqdDXFBlock* Block = Ins->GetBlock();
  // An insert of the skipped "REDLINE" block, or of none, names nothing the
  // file holds: an invisible point keeps its place in the list.
  if (Block == nullptr || TqdCADDirectExport::IsRedline(Block->GetName())) {
    WritePlaceholder(E, L, H, Parent);
    return;
  }
  // A table goes out as the plain insert of its block, without attributes.
  const bool Attributes = Ins->HasAttribs() && (E->GetEntType() & 0x7F) == ceInsert;
  // The SEQEND handle and the attribute handles stay 0 when no attributes are written.
  uint64_t FirstA = 0, LastA = 0, Seqend = 0;
  if (Attributes) {
    // The SEQEND handle is drawn before the attributes, whose chain and the insert both come
    // before it in the handle part.
    Seqend = W.NextHandle();
    const int32_t N = Ins->GetCount();
    uint64_t Prev = 0;
    int32_t I = 0;
    while (I < N && Ins->GetEntity(I) == nullptr) ++I;
    while (I < N) {
      int32_t J = I + 1;
      while (J < N && Ins->GetEntity(J) == nullptr) ++J;
      TqdDXFEntity* A = Ins->GetEntity(I);
      const uint64_t Own = W.HandleOrFresh(A);
      const uint64_t Next = J < N ? W.HandleOrFresh(Ins->GetEntity(J)) : 0;
      // Attribute and attribute-definition children are written as attribute records owned by the
      // insert, with the insert as parent; any other child becomes a placeholder so the chain
      // keeps its slot.
      if ((A->GetEntType() & 0x7F) == ceAttrib || (A->GetEntType() & 0x7F) == ceAttdef)
        WriteText(A, TLink{H, 0, Prev, Next}, Own, Ins, 2);
      else
        WritePlaceholder(A, TLink{H, 0, Prev, Next}, Own, Ins);
      if (FirstA == 0) FirstA = Own;
      LastA = Own;
      Prev = Own;
      I = J;
    }
    WriteSeqend(E, H, Seqend, Parent);
  }
  TdwgInsertData D;
  D.Point = Ins->GetPoint();
  D.Scale = Ins->GetScale();
  D.Rotation = Ins->GetAngle() * DegToRad;
  D.Extrusion = Ins->GetExtrusion();
  // HasAttributes needs at least one attribute record: with every child null it is false, and no
  // attribute or SEQEND handle is named.
  D.HasAttributes = Attributes && FirstA != 0;
  auto& f = Begin(Type, H, E, L.Mode);
  if (Type == 8) {
    const auto* M = static_cast<const TqdCADMInsert*>(E);
    // Only a multiple insert writes the grid of columns and rows with their spacings.
    D.Columns = int16_t(M->GetColCount());
    D.Rows = int16_t(M->GetRowCount());
    D.ColumnSpacing = M->GetColSpacing();
    D.RowSpacing = M->GetRowSpacing();
    MInsertFields(f, D);
  } else {
    InsertFields(f, D);
  }
  EndCommon(L, LayerOf(E, Parent));
  // The block is named by its block record handle.
  uint64_t BlockHandle = W.BlockRecordHandleOf(Block);
  f.OwnedFirst = FirstA;
  f.OwnedLast = LastA;
  InsertHandleFields(f, BlockHandle, D.HasAttributes);
  // The SEQEND handle follows the attribute handles only when those are written.
  if (D.HasAttributes) f.H(Seqend, uint8_t(3));
  Finish(H);
}

void TdwgEntityWriter::WriteDimension(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                      uint16_t Type) {
  auto* Dim = static_cast<TqdDXFDimension*>(E);
  TdwgDimensionData D;
  D.Extrusion = Dim->GetExtrusion();
  D.TextMiddle = Dim->GetMiddlePoint();
  // The text middle, the insert point and point 16 lose their Z, and the elevation goes out as 0.
  D.TextMiddle.Z = 0.0;
  D.Elevation = 0.0;
  const uint8_t DimType = Dim->GetDimType();
  // Bit 0: the text stands where the style puts it (the type lacks 128);
  // bit 1: the block belongs to this dimension alone (type bit 32).
  D.Flags = uint8_t(((DimType & dwgDimTypeUserText) == 0 ? dwgDimTextAtDefault : 0) |
                    ((DimType & dwgDimTypeFlag32) != 0 ? dwgDimTextFlag32 : 0));
  D.UserText = Dim->GetTextOverride();
  D.InsertScale = Dim->GetScale();
  D.InsertRotation = Dim->GetAngle() * DegToRad;
  D.Measurement = -1.0;
  D.InsertPoint = Dim->GetPoint();
  D.InsertPoint.Z = 0.0;
  D.Point10 = Dim->GetDefPoint();
  D.Point13 = Dim->GetLinDefPoint1();
  D.Point14 = Dim->GetLinDefPoint2();
  D.Point15 = Dim->GetRadDefPoint();
  D.Point16 = Dim->GetArcDefPoint();
  D.Point16.Z = 0.0;
  // Bit 64 of the dimension type goes out as the ordinate flag.
  D.OrdinateFlags = uint8_t((DimType & 64) != 0 ? 1 : 0);
  // The dimension's rotation reuses the insert angle.
  D.DimRotation = D.InsertRotation;
  auto& f = Begin(Type, H, E, L.Mode);
  switch (Type) {
    case 20:
      DimOrdinateFields(f, D);
      break;
    case 22:
      DimAlignedFields(f, D);
      break;
    case 23:
      DimAngular3PFields(f, D);
      break;
    case 24:
      DimAngular2LFields(f, D);
      break;
    case 25:
    case 26:
      DimRadiusFields(f, D);
      break;
    default:
      DimLinearFields(f, D);
      break;
  }
  EndCommon(L, LayerOf(E, Parent));
  uint64_t Style = StyleHandleOf(Dim->GetStyle(), true);
  // A dimension without a block names handle 0.
  uint64_t Block = Dim->GetBlock() != nullptr ? W.BlockRecordHandleOf(Dim->GetBlock()) : 0;
  DimensionHandleFields(f, Style, Block);
  Finish(H);
}

// ---------------------------------------------------------------- the writer's entry points

void TqdCADtoDWG::WriteBlockEntities(const std::vector<TqdDXFEntity*>& Entities, uint64_t OwnerHandle,
                                     uint64_t& First, uint64_t& Last) {
  // Model and paper space entities say so by their mode; others name
  // their block record.
  const uint8_t Mode = OwnerHandle != 0 && OwnerHandle == HeaderHandles.ModelRecord   ? 2
                       : OwnerHandle != 0 && OwnerHandle == HeaderHandles.PaperRecord ? 1
                                                                                       : 0;
  // Mode is 2 for the model space record, 1 for paper space and 0 for any other owner or a zero
  // owner handle. A new writer per call keeps buffers and encoder state from carrying over between
  // lists.
  TdwgEntityWriter Writer(*this);
  Writer.WriteList(Entities, OwnerHandle, Mode, First, Last);
}

void TqdCADtoDWG::WriteEntity(TqdDXFEntity* Entity, const TqdDWGEntityContext& Context, bool /*Temporary*/) {
  // A null entity writes nothing, not even a placeholder.
  if (Entity == nullptr) return;
  TdwgEntityWriter Writer(*this);
  // HandleA is taken as the record's previous and HandleB as its next, and Subject serves as
  // parent for the layer fallback.
  const TdwgEntityWriter::TLink L{uint64_t(Context.OwnerHandle), Context.EntMode, uint64_t(Context.HandleA),
                                  uint64_t(Context.HandleB)};
  Writer.Write(Entity, L, HandleOrFresh(Entity), Context.Subject);
}

}  // namespace qd
