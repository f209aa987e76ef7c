// The entity readers (see DWG_entity.h).

#include "dwg/DWG_entity.h"

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_wipeout.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_tables.h"
#include "dwg/DWG_types.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_colors.h"
#include "platform/Exception.h"

namespace qd {

namespace {

// Read angles are multiplied by this before they reach the items' angle setters, so an angle of pi
// becomes 180.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;
// Messages of the EReadError raised when a size or count read from a record needs more bits than
// the record has left.
constexpr const char* sGraphicsSizeInvalid = "DWG entity graphics size is invalid";
constexpr const char* sDataSizeInvalid = "DWG entity data size does not fit the object";
constexpr const char* sSplineCountsInvalid = "DWG spline point counts do not fit the object";
constexpr const char* sListCountInvalid = "DWG record count does not fit the object";

// Bits between Pos and End. Cursor positions count bits, as SkipGraphics shows. The result is 0
// when Pos is at or past End, so the checks against it cannot wrap.
uint64_t BitsLeft(const TdwgCursor& C) noexcept { return C.End > C.Pos ? C.End - C.Pos : 0; }

// The four corners in stream order: Point, Point1, Point2, Point3.
void SetCorners(TqdDXFSolid& S, const TFPoint (&Corners)[4]) {
  S.SetPoint(Corners[0]);
  S.SetPoint1(Corners[1]);
  S.SetPoint2(Corners[2]);
  S.SetPoint3(Corners[3]);
}

}  // namespace

// ---------------------------------------------------------------- common entity data

void CheckDWGListRoom(const TdwgCursor& C, uint64_t Count, uint64_t BitsEach) {
  // Counts come from 32-bit fields and items take at most a few thousand
  // bits, so the product cannot wrap.
  if (Count > (uint64_t(1) << 32) || Count * BitsEach > BitsLeft(C)) throw EReadError(sListCountInvalid);
}

// When DWGColorHasRGB accepts the word, the colour is stored as kind 1 with the RGB value swapped
// to BGR. Otherwise it is stored as kind 0 with the low 12 bits of the word, so a word of 0x1003
// without the RGB flag gives 3.
TqdColorCAD DWGEncodedColor(uint16_t Word, uint32_t RGB) noexcept {
  TqdColorCAD C{};
  if (DWGColorHasRGB(Word))
    MakeColorCAD(1, int32_t(SwapRGBToBGR(RGB)), C);
  else
    MakeColorCAD(0, Word & 0xFFF, C);
  return C;
}

// The steps run in stream order: the graphics flag bit and any graphics, the common fields, the
// type's own fields in ReadEntityData, then the handles. Any other order would read the handle
// fields from the wrong bits.
void TdwgEntity::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  if (ReadB(C) != 0) SkipGraphics(C);
  TdwgEntityCommon E;
  EntityCommonFields(f, E);
  const TqdDWGVersion V = GetVersion();
  // Before R2000 the common data carries the data size. It is kept here so the cursor can be moved
  // to the handles after the type's fields.
  if (V <= acR14) SetDataSize(int64_t(E.DataSizeR13));
  EntityMode = E.EntityMode;
  ReactorCount = int32_t(E.ReactorCount);
  HasXDictionary = false;
  LineTypeFlags = E.LineTypeFlags;
  // A true colour from the record's extended data stands.
  if (Color.Active != 1) Color = DWGEncodedColor(E.ColorWord, E.ColorRGB);
  if (Item != nullptr) {
    Item->SetLineTypeScale(E.LineTypeScale);
    // Only an invisibility value of 1 hides the item; every other value shows it.
    Item->SetVisible(E.Invisibility != 1);
  }
  // The line weight code is applied only from R2000 on; earlier releases keep the item's own
  // weight.
  if (V >= acR2000) ApplyLineWeightCode(E.LineWeight);

  ReadEntityData(C);

  // R13 and R14 store the data's size in the common data; the handles
  // begin there as in later releases (HandlesBegin moves there for R2000
  // and R2004).
  if (V <= acR14 && DataSize > 0) {
    const uint64_t At = DataPosition + uint64_t(DataSize);
    // At < DataPosition catches a wrapped sum. A size reaching past End raises instead of moving
    // the cursor outside the record. For example, DataPosition 1000 and DataSize 200 make the
    // handles start at bit 1200.
    if (At < DataPosition || At > C.End) throw EReadError(sDataSizeInvalid);
    C.Pos = At;
  }
  TdwgEntityHandles H;
  EntityHandleFields(f, E, H);
  // Only entity mode 0 keeps the owner handle. Other modes leave it 0, so GetOwner falls back to a
  // layout's block.
  OwnerHandle = E.EntityMode == 0 ? H.Owner : 0;
  // The layer handle is used only when its code is 5; otherwise Link leaves the item's layer as it
  // is.
  LayerHandle = H.LayerCode == 5 ? H.Layer : 0;
  LineTypeHandle = H.LineType;
  // With the no-links flag set, the next entity is taken to be the following handle: handle 0x2A
  // gives 0x2B.
  NextHandle = E.NoLinks ? Handle + 1 : H.Next;
  ColorBookHandle = H.ColorBook;
  // Up to R2000 the links are the owner's list in the file.
  if (V <= acR2000 && Reader != nullptr) {
    Reader->NoteNextInList(Handle, NextHandle);
    // When the entity is not owned by a record, the space record for its mode is noted as its
    // owner.
    Reader->NoteOwnerInFile(Handle, E.EntityMode == 0 ? OwnerHandle : Reader->SpaceRecordOf(E.EntityMode));
  }
}

// The base reads nothing. Entity types override this to read their fields between the common data
// and the handles.
void TdwgEntity::ReadEntityData(TdwgCursor& /*C*/) {}

void TdwgEntity::SkipGraphics(TdwgCursor& C) {
  // The size counts bytes: a BLL from R2010 on, an RL before. It is checked against the bytes
  // left, so a size of 12 moves Pos by 96 bits.
  const uint64_t Size = GetVersion() >= acR2010 ? ReadBLL(C) : ReadRL(C);
  if (Size > BitsLeft(C) / 8) throw EReadError(sGraphicsSizeInvalid);
  C.Pos += Size * 8;
}

// Runs after reading and resolves the stored handles into document objects. It does nothing
// without an item or a reader.
void TdwgEntity::Link() {
  if (Item == nullptr || Reader == nullptr) return;
  TqdDXFConverter* Doc = Reader->GetConverter();
  // Without a line type handle, the flags pick the line type: 1 is BYBLOCK, 2 is CONTINUOUS, and
  // any other value sets none.
  if (LineTypeHandle == 0) {
    TqdDXFLineType* LineType = nullptr;
    if (Doc != nullptr && LineTypeFlags == 1) LineType = Doc->LineTypeByName("BYBLOCK");
    if (Doc != nullptr && LineTypeFlags == 2) LineType = Doc->LineTypeByName("CONTINUOUS");
    Item->SetLineType(LineType);
  } else {
    Item->SetLineTypeObject(Reader->ObjectByHandleAs<TqdDXFLineType>(this, LineTypeHandle));
  }
  if (LayerHandle != 0) {
    if (auto* Layer = Reader->ObjectByHandleAs<TqdDXFLayer>(this, LayerHandle)) Item->SetLayer(Layer);
  }
  // A colour book entry overrides the read colour. Without one, the read colour is applied unless
  // it is kind 1 holding dwgColorUnset.
  if (ColorBookHandle != 0) {
    if (auto* Book = Reader->ObjectByHandleAs<TqdDbColor>(this, ColorBookHandle))
      Item->SetColorCAD(Book->GetColorCAD());
  } else if (!(Color.Active == 1 && Color.Color == dwgColorUnset)) {
    Item->SetColorCAD(Color);
  }
}

TqdDXFEntity* TdwgEntity::GetOwner() {
  if (Reader == nullptr) return nullptr;
  // The reader's NextEntityHandle is updated on every call, before any owner lookup.
  Reader->NextEntityHandle = NextHandle;
  if (OwnerHandle != 0) return Reader->ObjectByHandle(this, OwnerHandle);
  TqdDXFConverter* Doc = Reader->GetConverter();
  if (Doc == nullptr) return nullptr;
  // Entity mode 1 takes layout 1 and every other mode takes layout 0. The owner is that layout's
  // block, or null when the layout is missing.
  TqdDXFLayout* Layout = Doc->GetLayout(EntityMode == 1 ? 1 : 0);
  return Layout != nullptr ? Layout->GetBlock() : nullptr;
}

// ---------------------------------------------------------------- line

void TdwgLine::ReadEntityData(TdwgCursor& C) {
  // The record is always read so the cursor advances, even when the item is not a line.
  const TdwgLineData D = ReadRecord(C, LineFields<TdwgFieldReader>);
  if (auto* L = ItemAs<TqdDXFLine>()) {
    L->SetPoint(D.Start);
    L->SetPoint1(D.End);
    L->SetThickness(D.Thickness);
    L->SetExtrusion(D.Extrusion);
  }
}

// Extended data is accepted only for application handles that the reader's IsAcadApp accepts.
bool TdwgLine::AcceptsEEDApp(uint64_t AppHandle) { return Reader != nullptr && Reader->IsAcadApp(AppHandle); }

void TdwgLine::ApplyEEDApp(TqdCADExtendedData& Data, uint64_t /*AppHandle*/) {
  int32_t Index = -1;
  // A 1071 integer is taken as an RGB value and stored in Color as a kind 1 colour with BGR order,
  // like an RGB colour in DWGEncodedColor.
  if (Data.FindCode(1071, Index)) MakeColorCAD(1, int32_t(SwapRGBToBGR(uint32_t(Data.GetInteger(Index)))), Color);
}

// ---------------------------------------------------------------- point

void TdwgPoint::ReadEntityData(TdwgCursor& C) {
  const TdwgPointData D = ReadRecord(C, PointFields<TdwgFieldReader>);
  if (auto* P = ItemAs<TqdDXFPoint>()) {
    P->SetPoint(D.Position);
    // The point item takes its thickness as a float, so the double read is narrowed here.
    P->SetThickness(float(D.Thickness));
    P->SetExtrusion(D.Extrusion);
  }
}

// ---------------------------------------------------------------- circle and arc

void TdwgCircle::ApplyCircle(const TdwgCircleData& D) {
  // Shared by circles and arcs. It sets nothing when the item is not a TqdDXFCircle.
  if (auto* Circle = ItemAs<TqdDXFCircle>()) {
    Circle->SetPoint(D.Center);
    Circle->SetRadius(D.Radius);
    Circle->SetThickness(D.Thickness);
    Circle->SetExtrusion(D.Extrusion);
  }
}

void TdwgCircle::ReadEntityData(TdwgCursor& C) {
  const TdwgCircleData D = ReadRecord(C, CircleFields<TdwgFieldReader>);
  ApplyCircle(D);
}

void TdwgArc::ReadEntityData(TdwgCursor& C) {
  const TdwgCircleData D = ReadRecord(C, ArcFields<TdwgFieldReader>);
  ApplyCircle(D);
  if (auto* Arc = ItemAs<TqdDXFArc>()) {
    // The start and end angles are read in radians and converted, so pi/2 becomes 90.
    Arc->SetStartAngle(D.StartAngle * RadToDeg);
    Arc->SetEndAngle(D.EndAngle * RadToDeg);
  }
}

// ---------------------------------------------------------------- ellipse

void TdwgEllipse::ReadEntityData(TdwgCursor& C) {
  const TdwgEllipseData D = ReadRecord(C, EllipseFields<TdwgFieldReader>);
  if (auto* E = ItemAs<TqdDXFEllipse>()) {
    E->SetPoint(D.Center);
    // The major axis vector is passed as RadPt. The start and end parameters are scaled by
    // RadToDeg, like arc angles.
    E->SetRadPt(D.MajorAxis);
    E->SetExtrusion(D.Extrusion);
    E->SetRatio(D.Ratio);
    E->SetStartAngle(D.StartParam * RadToDeg);
    E->SetEndAngle(D.EndParam * RadToDeg);
  }
}

// ---------------------------------------------------------------- solid, trace, 3D face

void TdwgSolid::ReadEntityData(TdwgCursor& C) {
  const TdwgSolidData D = ReadRecord(C, SolidFields<TdwgFieldReader>);
  if (auto* S = ItemAs<TqdDXFSolid>()) {
    S->SetThickness(D.Thickness);
    // Corners keep stream order, so stream corner 3 becomes Point3.
    SetCorners(*S, D.Corners);
    S->SetExtrusion(D.Extrusion);
  }
}

void Tdwg3DFace::ReadEntityData(TdwgCursor& C) {
  const Tdwg3DFaceData D = ReadRecord(C, Face3DFields<TdwgFieldReader>);
  if (auto* Face = ItemAs<TqdDXF3dFace>()) {
    SetCorners(*Face, D.Corners);
    // Edge flags are set only when the record carries them; otherwise the face's flags are left
    // unchanged.
    if (D.HasFlags) Face->SetEdgeFlags(D.Flags);
  }
}

// ---------------------------------------------------------------- spline

void CheckSplineCounts(const TdwgCursor& C, const TdwgSplineData& D) {
  // Every count is below 2^32, so the sum cannot wrap.
  const uint64_t Need = uint64_t(D.KnotCount) * 2 + uint64_t(D.ControlCount) * (D.Weighted ? 8 : 6) +
                        uint64_t(D.FitCount) * 6;
  // Each item needs a minimum number of bits: 2 per knot, 6 per control point (8 when weighted)
  // and 6 per fit point. For example, 10 knots and 4 weighted control points need 52 bits. Counts
  // that cannot fit raise before any list grows.
  if (Need > BitsLeft(C)) throw EReadError(sSplineCountsInvalid);
}

// Each list grows its capacity by its count above what it already holds. A null list or a zero
// count is skipped, and weights are reserved only for weighted splines.
void ReserveSplineLists(TdwgSplineData& D) {
  const auto Reserve = [](TqdBaseList* L, uint32_t N) {
    if (L != nullptr && N > 0) L->SetCapacity(L->GetCount() + int32_t(N));
  };
  Reserve(D.Knots, D.KnotCount);
  Reserve(D.Control, D.ControlCount);
  if (D.Weighted) Reserve(D.Weights, D.ControlCount);
  Reserve(D.Fit, D.FitCount);
}

void TdwgSpline::ReadEntityData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  auto* S = ItemAs<TqdDXFSpline>();
  // Without a spline item the lists are read into these and dropped.
  TqdSingleList Knots, Weights;
  TFPointList Control, Fit;
  TdwgSplineData D;
  D.Knots = S != nullptr ? &S->GetKnots() : &Knots;
  D.Control = S != nullptr ? &S->GetControlPoints() : &Control;
  D.Weights = S != nullptr ? &S->GetWeights() : &Weights;
  D.Fit = S != nullptr ? &S->GetFitPoints() : &Fit;
  // SplineFields fills the four lists through the pointers in D and sets the scalar fields of D.
  SplineFields(f, D);
  if (S == nullptr) return;
  S->SetDegree(uint8_t(D.Degree));
  // Scenario bit 2 carries tangents and bit 1 carries the closed, rational and periodic flags;
  // both bits may be set. Periodic sets bit 1 of the item's flags.
  if ((D.Scenario & 2) != 0) {
    S->SetStartTangent(D.StartTangent);
    S->SetEndTangent(D.EndTangent);
  }
  if ((D.Scenario & 1) != 0) {
    S->SetClosed(D.Closed);
    int32_t Flags = S->GetFlags();
    if (D.Rational) Flags |= TqdDXFSpline::FlagRational;
    if (D.Periodic) Flags |= 1;
    S->SetFlags(Flags);
  }
}

// ---------------------------------------------------------------- registration

void RegisterDWGEntityReaders(TdwgTypeTable& Table) {
  // Each slot, indexed by object type number, pairs a reader class with the item class it builds.
  // Types 11 to 13 share TdwgVertex, and types 15, 16, 29 and 30 all build TqdDWGPolyline. Numbers
  // not named here keep whatever entry they already have.
  Table[17] = DWGTypeEntryOf<TdwgArc, TqdDXFArc>();
  Table[18] = DWGTypeEntryOf<TdwgCircle, TqdDXFCircle>();
  Table[19] = DWGTypeEntryOf<TdwgLine, TqdDXFLine>();
  Table[27] = DWGTypeEntryOf<TdwgPoint, TqdDXFPoint>();
  Table[28] = DWGTypeEntryOf<Tdwg3DFace, TqdDXF3dFace>();
  Table[31] = DWGTypeEntryOf<TdwgSolid, TqdDXFSolid>();
  Table[32] = DWGTypeEntryOf<TdwgTrace, TqdDXFTrace>();
  Table[35] = DWGTypeEntryOf<TdwgEllipse, TqdDXFEllipse>();
  Table[36] = DWGTypeEntryOf<TdwgSpline, TqdDXFSpline>();
  // Polylines, their vertices, lightweight polylines and multilines.
  Table[10] = DWGTypeEntryOf<TdwgVertex2D, TqdDXFVertex>();
  Table[11] = DWGTypeEntryOf<TdwgVertex, TqdDXFVertex>();
  Table[12] = DWGTypeEntryOf<TdwgVertex, TqdDXFVertex>();
  Table[13] = DWGTypeEntryOf<TdwgVertex, TqdDXFVertex>();
  Table[14] = DWGTypeEntryOf<TdwgVertexFace, TqdDXFVertex>();
  Table[15] = DWGTypeEntryOf<TdwgPolyline, TqdDWGPolyline>();
  Table[16] = DWGTypeEntryOf<TdwgPolyline3D, TqdDWGPolyline>();
  Table[29] = DWGTypeEntryOf<TdwgPFace, TqdDWGPolyline>();
  Table[30] = DWGTypeEntryOf<TdwgMesh, TqdDWGPolyline>();
  Table[77] = DWGTypeEntryOf<TdwgLWPline, TqdDXFLWPolyline>();
  Table[47] = DWGTypeEntryOf<TdwgMLine, TqdCADMLine>();
  // Texts.
  Table[1] = DWGTypeEntryOf<TdwgText, TqdDXFText>();
  Table[2] = DWGTypeEntryOf<TdwgAttrib, TqdDXFAttrib>();
  Table[3] = DWGTypeEntryOf<TdwgAttdef, TqdDXFAttdef>();
  Table[33] = DWGTypeEntryOf<TdwgShape, TqdDXFShape>();
  Table[44] = DWGTypeEntryOf<TdwgMText, TqdDXFMText>();
  // Inserts and dimensions.
  Table[7] = DWGTypeEntryOf<TdwgInsert, TqdDXFInsert>();
  Table[8] = DWGTypeEntryOf<TdwgMInsert, TqdCADMInsert>();
  Table[20] = DWGTypeEntryOf<TdwgDimOrdinate, TqdDXFDimension>();
  Table[21] = DWGTypeEntryOf<TdwgDimLinear, TqdDXFDimension>();
  Table[22] = DWGTypeEntryOf<TdwgDimAligned, TqdDXFDimension>();
  Table[23] = DWGTypeEntryOf<TdwgDimAngular3P, TqdDXFDimension>();
  Table[24] = DWGTypeEntryOf<TdwgDimAngular2L, TqdDXFDimension>();
  Table[25] = DWGTypeEntryOf<TdwgDimRadius, TqdDXFDimension>();
  Table[26] = DWGTypeEntryOf<TdwgDimDiameter, TqdDXFDimension>();
  // Hatches, images, wipeouts, OLE frames, viewports.
  Table[78] = DWGTypeEntryOf<TdwgHatch, TqdCADHatch>();
  Table[87] = DWGTypeEntryOf<TdwgMPolygon, TqdCADMPolygon>();
  Table[85] = DWGTypeEntryOf<TdwgWipeOut, TqdCADWipeout>();
  Table[54] = DWGTypeEntryOf<TdwgImageEnt, TqdDXFImageEnt>();
  Table[74] = DWGTypeEntryOf<TdwgOLE2Frame, TqdDXFOle2Frame>();
  Table[34] = DWGTypeEntryOf<TdwgViewport, TqdDXFViewport>();
}

}  // namespace qd
