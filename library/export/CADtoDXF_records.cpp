// The DXF records of the hatch family (hatches, polygon fills, gradients,
// multi-polygons), fills written as raster images, raster images and
// wipeouts, OLE frames, tables and the flat kinds.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "foundation/qdFunction_colors.h"

namespace qd {

namespace {

constexpr double ToRadians = std::numbers::pi / 180.0;

// A colour index as the hatch and table groups take it: the index of an
// index colour, the nearest index of a true colour.
int32_t ColorIndexOf(const TqdColorCAD& C) { return C.Active == 0 ? C.Color : ColorCADToACI(C); }

// A colour value (0x00BBGGRR) as 0x00RRGGBB.
int32_t SwapRedBlue(TColor C) {
  const auto V = static_cast<uint32_t>(C);
  return static_cast<int32_t>(((V & 0xFF) << 16) | (V & 0xFF00) | ((V >> 16) & 0xFF));
}

// The number of edges a path's curve gives in an edge path: a polyline
// edge (which edge paths do not know) goes out as its segments.
int32_t EdgeCountOf(const Tqd2DCurve* C) {
  const auto* P = dynamic_cast<const Tqd2DPolyline*>(C);
  if (P == nullptr) return 1;
  const int32_t N = P->GetVertexCount();
  return N < 2 ? 0 : N - 1 + (P->GetClosed() ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- raster images and wipeouts

void TqdCADtoDXF::WriteImageEnt(TqdDXFEntity* E) {
  auto* Image = static_cast<TqdDXFImageEnt*>(E);
  if (GetImageOrientationOf(Image) == 0) {
    // Files before AC1012 have no raster images: the record would name a
    // definition that such files cannot hold, and readers fail on it.
    if (HasHandles()) WriteImageRecord(E);
    return;
  }
  // A picture of the entity's own becomes OLE frames, each written while
  // the conversion holds it: the first takes the image's handle, the
  // others handles of their own.
  const uint64_t First = HasHandles() ? HandleOrFresh(E) : 0;
  bool IsFirst = true;
  ConvertPictureToOle(
      Image, nullptr, false,
      [&](void*, TqdDXFOle2Frame& Frame, TObject*) {
        const uint64_t Handle = HasHandles() ? (IsFirst ? First : NextHandle()) : 0;
        IsFirst = false;
        WriteOle2Frame(Frame, Handle);
        return 1;
      },
      this);
}

void TqdCADtoDXF::WriteImageRecord(TqdDXFEntity* E) {
  auto* W = static_cast<TqdCADWipeout*>(E);
  WriteEntityHeaderOf(E);
  WritePoint(10, W->GetPoint());
  WritePoint(11, W->GetUVector());
  WritePoint(12, W->GetVVector());
  Write2DPointOf(13, W->GetImageSize());
  if (HasHandles()) {
    const TqdDXFImageDef* Def = GetImageDefOf(E);
    WriteHex(340, Def != nullptr ? HandleOrFresh(Def) : 0);
  }
  WriteInteger(70, W->GetFlags());
  WriteInteger(280, W->GetClippingState());
  WriteInteger(281, 50);
  WriteInteger(282, 50);
  WriteInteger(283, 0);
  if (HasHandles()) WriteHex(360, 0);
  if (W->GetClipBoundaryType() == 0) return;
  WriteInteger(71, W->GetClipBoundaryType());
  WriteInteger(91, GetWipeoutClipCount(W));
  for (const TF2DPoint& P : W->GetClipPoints()) Write2DPoint(14, P);
  if (NeedsClosingPoint(W)) Write2DPoint(14, W->GetClipPoints().front());
}

void TqdCADtoDXF::WriteFillEnt(TqdCADFill* Fill) {
  // The scan made the fill's image (none with ExportRoundTrip set); it is
  // written as a raster image and freed.
  const auto It = FillImages.find(Fill);
  if (It == FillImages.end()) return;
  std::unique_ptr<TqdDXFImageEnt> Image = std::move(It->second);
  FillImages.erase(It);
  // The fill's handle names the image's first record.
  if (HasHandles()) Image->SetHandle(HandleOrFresh(Fill));
  WriteImageEnt(Image.get());
}

// ---------------------------------------------------------------- OLE frames

void TqdCADtoDXF::WriteOle2FrameEnt(TqdDXFEntity* E) {
  WriteOle2Frame(*static_cast<TqdDXFOle2Frame*>(E), 0);
}

void TqdCADtoDXF::WriteOle2Frame(const TqdDXFOle2Frame& Frame, uint64_t Handle) {
  HandleOverride = Handle;
  WriteEntityHeader(&Frame, "OLE2FRAME", "Ole2Frame");
  HandleOverride = 0;
  WriteInteger(70, 2);
  const TFPoint P = Frame.GetPoint(), P1 = Frame.GetPoint1();
  WritePoint(10, TFPoint{P.X, P.Y, 0});
  WritePoint(11, TFPoint{P1.X, P1.Y, 0});
  WriteInteger(71, Frame.GetOleType());
  WriteInteger(72, 1);
  const std::string& Data = Frame.GetOleData();
  WriteInteger(90, static_cast<int32_t>(Data.size() + 128));
  std::array<uint8_t, 128> Header{};
  FillOleHeader(Frame, ++OleFrameCounter, &Header);
  WriteOleData(Header, Data);
  WriteString(1, "OLE");
}

void TqdCADtoDXF::WriteOleData(const std::array<uint8_t, 128>& Header, const std::string& Data) {
  // "310" lines of 32 bytes each; the header's 128 bytes come first.  Data
  // read from another file need not end on a whole line: its last line is
  // shorter.  Lines are gathered and written in blocks.
  static constexpr char Hex[] = "0123456789ABCDEF";
  static constexpr size_t LineBytes = 32;
  static constexpr size_t BlockLines = 1024;
  std::string Block;
  Block.reserve(BlockLines * (5 + 2 * LineBytes + 2));
  const size_t Total = Header.size() + Data.size();
  auto ByteAt = [&](size_t I) {
    return I < Header.size() ? Header[I] : static_cast<uint8_t>(Data[I - Header.size()]);
  };
  for (size_t At = 0; At < Total; At += LineBytes) {
    Block += "310\r\n";
    const size_t End = std::min(Total, At + LineBytes);
    for (size_t I = At; I < End; ++I) {
      const uint8_t B = ByteAt(I);
      Block += Hex[B >> 4];
      Block += Hex[B & 15];
    }
    Block += "\r\n";
    if (Block.size() >= BlockLines * (5 + 2 * LineBytes + 2)) {
      WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
      Block.clear();
    }
  }
  WriteBuffer(Block.data(), static_cast<int64_t>(Block.size()));
}

// ---------------------------------------------------------------- the hatch family

void TqdCADtoDXF::WriteBoundaryPath(const Tqd2DBoundaryList* Path, bool MPolygon) {
  const Tqd2DCurve* First = Path->GetCount() > 0 ? Path->GetCurve(0) : nullptr;
  const auto* Poly = dynamic_cast<const Tqd2DPolyline*>(First);
  // A path marked as polyline holds one polyline edge; one that does not is
  // written as an edge path.
  if ((Path->GetFlags() & Tqd2DBoundaryList::FlagPolyline) != 0 && Poly != nullptr) {
    WriteInteger(92, Path->GetFlags());
    const bool Bulges = Poly->GetBulgeCount() > 0;
    if (MPolygon) {
      WriteInteger(73, 1);
      WriteInteger(72, Bulges ? 1 : 0);
    } else {
      WriteInteger(72, Bulges ? 1 : 0);
      WriteInteger(73, Poly->GetClosed() ? 1 : 0);
    }
    WriteInteger(93, Poly->GetVertexCount());
    for (int32_t I = 0; I < Poly->GetVertexCount(); ++I) {
      TF2DPoint P;
      Poly->GetVertex(I, P);
      Write2DPoint(10, P);
      if (Bulges) WriteFloat(42, Poly->GetBulge(I));
    }
    if (!MPolygon) WriteInteger(97, 0);
    return;
  }
  WriteInteger(92, Path->GetFlags() & ~Tqd2DBoundaryList::FlagPolyline);
  int32_t Edges = 0;
  for (const Tqd2DCurve* C : Path->GetCurves())
    if (C != nullptr) Edges += EdgeCountOf(C);
  WriteInteger(93, Edges);
  auto Line = [this](const TF2DPoint& A, const TF2DPoint& B) {
    WriteInteger(72, 1);
    Write2DPoint(10, A);
    Write2DPoint(11, B);
  };
  for (const Tqd2DCurve* C : Path->GetCurves()) {
    if (C == nullptr) continue;
    switch (C->GetEdgeType()) {
      case Tqd2DCurve::EdgeLine: {
        const auto* L = static_cast<const Tqd2DLine*>(C);
        Line(L->StartPoint, L->EndPoint);
        break;
      }
      case Tqd2DCurve::EdgeArc:
      case Tqd2DCurve::EdgeEllipse: {
        const auto* A = static_cast<const Tqd2DArc*>(C);
        const auto* El = dynamic_cast<const Tqd2DEllipse*>(C);
        WriteInteger(72, El != nullptr ? 3 : 2);
        Write2DPoint(10, A->Center);
        if (El != nullptr) Write2DPoint(11, El->MajorPoint);
        WriteFloat(40, A->Radius);
        WriteFloat(50, A->StartParam);
        WriteFloat(51, A->EndParam);
        WriteInteger(73, A->GetCounterClockwise() ? 1 : 0);
        break;
      }
      case Tqd2DCurve::EdgeSpline: {
        const auto* S = static_cast<const Tqd2DSpline*>(C);
        WriteInteger(72, 4);
        WriteInteger(94, S->GetDegree());
        WriteInteger(73, 0);
        WriteInteger(74, 0);
        WriteInteger(95, S->GetKnotCount());
        WriteInteger(96, S->GetControlPointCount());
        for (int32_t I = 0; I < S->GetKnotCount(); ++I) WriteFloat(40, S->GetKnot(I));
        for (int32_t I = 0; I < S->GetControlPointCount(); ++I) {
          TF2DPoint P;
          S->GetControlPoint(I, P);
          Write2DPoint(10, P);
        }
        break;
      }
      case Tqd2DCurve::EdgePolyline: {
        const auto* P = static_cast<const Tqd2DPolyline*>(C);
        P->ForEachSegment(Line);
        break;
      }
      default: {
        // An edge of an unknown kind keeps its place as a line between its
        // ends, so the edge count holds.
        TF2DPoint A, B;
        C->GetStartPoint(A);
        C->GetEndPoint(B);
        Line(A, B);
        break;
      }
    }
  }
  WriteInteger(97, 0);
}

void TqdCADtoDXF::WritePatternData(const TqdDXFEntity* E) {
  const auto* H = static_cast<const TqdCADHatch*>(E);
  WriteInteger(76, UpperAscii(H->GetPatternName()) == "USER" ? 0 : 1);
  WriteFloat(52, H->GetPatternAngle());
  WriteFloat(41, H->GetPatternScale());
  WriteInteger(77, 0);
  WriteInteger(78, H->GetPatternLineCount());
  for (const auto& L : H->GetPatternLines()) {
    WriteFloat(53, L->Angle);
    WriteFloat(43, L->BasePoint.X);
    WriteFloat(44, L->BasePoint.Y);
    WriteFloat(45, L->Offset.X);
    WriteFloat(46, L->Offset.Y);
    const int32_t Dashes = L->HasDashes != 0 ? GetHatchDashCount(*L) : 0;
    WriteInteger(79, Dashes);
    for (int32_t I = 0; I < Dashes; ++I) WriteFloat(49, L->Dashes->GetItem(I));
  }
}

void TqdCADtoDXF::WriteHatchEnt(TqdDXFEntity* E) {
  if (auto* Fill = dynamic_cast<TqdCADFill*>(E)) {
    WriteFillEnt(Fill);
    return;
  }
  const auto Kind = static_cast<TqdEntType>(E->GetEntType() & 0x7F);
  const bool MPolygon = Kind == ceMPolygon;
  auto* Poly = static_cast<TqdCADPolyPolygon*>(E);
  auto* Curve = dynamic_cast<TqdCADCurvePolygon*>(E);
  const bool Gradient = IsGradientFill(E);

  // Older files know no gradients: the first gradient colour stands for the
  // entity's colour in the header (the entity keeps its own).
  TqdColorCAD GradientColor;
  if (Version <= acR2000 && Gradient) {
    static_cast<const TqdCADGradientPolygon*>(E)->GetGradientColorCAD(0, GradientColor);
    HeaderColor = &GradientColor;
  }
  struct THeaderColorScope {
    const TqdColorCAD*& Color;
    ~THeaderColorScope() { Color = nullptr; }
  } Scope{HeaderColor};
  WriteEntityHeaderOf(E);
  HeaderColor = nullptr;

  if (Curve != nullptr) {
    WritePoint(10, Curve->GetElevation());
    WritePoint(210, Curve->GetExtrusion());
  } else {
    WritePoint(10, TFPoint{0, 0, 0});
    WritePoint(210, TFPoint{0, 0, 1});
  }
  WriteString(2, Poly->GetPatternName());
  if (MPolygon) {
    WriteInteger(71, Poly->IsSolidFill() ? 1 : 0);
  } else {
    WriteInteger(70, Poly->IsSolidFill() ? 1 : 0);
    WriteInteger(71, 0);
  }
  bool Derived = false;
  if (Curve != nullptr) {
    int32_t Paths = 0;
    for (int32_t I = 0; I < Curve->GetBoundaryListCount(); ++I)
      if (Curve->GetBoundaryList(I) != nullptr) ++Paths;
    WriteInteger(91, Paths);
    for (int32_t I = 0; I < Curve->GetBoundaryListCount(); ++I) {
      const Tqd2DBoundaryList* Path = Curve->GetBoundaryList(I);
      if (Path == nullptr) continue;
      Derived = Derived || (Path->GetFlags() & Tqd2DBoundaryList::FlagDerived) != 0;
      WriteBoundaryPath(Path, MPolygon);
    }
    if (!MPolygon) WriteInteger(75, 0);
    const auto* Hatch = dynamic_cast<const TqdCADHatch*>(E);
    if (Poly->IsSolidFill() || Hatch == nullptr || Hatch->GetPatternLineCount() == 0)
      WriteInteger(76, 1);
    else
      WritePatternData(E);
  } else {
    int32_t Lists = 0;
    for (const auto& B : Poly->GetBoundaries())
      if (B != nullptr) ++Lists;
    WriteInteger(91, Lists);
    for (const auto& B : Poly->GetBoundaries()) {
      if (B == nullptr) continue;
      // The loaded polygon repeats its first point at the end; the path's
      // last edge closes it already.
      int32_t N = B->GetCount();
      if (N > 1 && B->GetPoint(0).X == B->GetPoint(N - 1).X && B->GetPoint(0).Y == B->GetPoint(N - 1).Y) --N;
      WriteInteger(92, 1);
      WriteInteger(93, N);
      for (int32_t I = 0; I < N; ++I) {
        WriteInteger(72, 1);
        Write2DPoint(10, B->GetPoint(I));
        Write2DPoint(11, B->GetPoint(I + 1 < N ? I + 1 : 0));
      }
      WriteInteger(97, 0);
    }
    WriteInteger(75, 0);
    WriteInteger(76, 1);
  }
  if (MPolygon) {
    TqdColorCAD Fill;
    Curve->GetFillColor(Fill);
    WriteInteger(Version >= acR2004 ? 63 : 94, ColorIndexOf(Fill));
    TFPoint Offset;
    Curve->GetOffset(Offset);
    Write2DPointOf(11, Offset);
    WriteInteger(99, 0);
  } else {
    if (Derived) WriteFloat(47, 1e-6);
    WriteInteger(98, 0);
  }
  if (Version > acR2000 && (MPolygon || Gradient)) {
    const auto* G = static_cast<const TqdCADGradientPolygon*>(E);
    WriteInteger(450, MPolygon ? 0 : 1);
    WriteInteger(451, 0);
    WriteFloat(460, G->GetGradientAngle() * ToRadians);
    WriteFloat(461, G->GetCentered() != 0 ? 0.0 : 1.0);
    // Two colours follow: a two-colour gradient (a 1 here would tell
    // readers to make the second colour from the first by a tint).
    WriteInteger(452, 0);
    WriteFloat(462, 1.0);
    WriteInteger(453, 2);
    WriteFloat(463, 0.0);
    WriteInteger(421, SwapRedBlue(G->GetGradientColor(0)));
    WriteFloat(463, 1.0);
    WriteInteger(421, SwapRedBlue(G->GetGradientColor(1)));
    WriteString(470, G->GetGradientName());
  }
}

// ---------------------------------------------------------------- tables

void TqdCADtoDXF::WriteTableCell(const TqdDXFAcadTable* Table, const TqdAcadTableCell* Cell) {
  (void)Table;
  if (Cell == nullptr) {
    // A cell the table never made: an empty text cell.
    for (int32_t Code : {171, 172, 173, 174}) WriteInteger(Code, Code == 171 ? 1 : 0);
    WriteInteger(175, 1);
    WriteInteger(176, 1);
    WriteInteger(177, 0);
    WriteInteger(178, 0);
    WriteFloat(145, 0.0);
    WriteString(1, "");
    return;
  }
  WriteInteger(171, Cell->GetCellType());
  WriteInteger(172, Cell->GetFlagValue());
  WriteInteger(173, Cell->IsMainCell() ? 0 : 1);
  WriteInteger(174, Cell->GetAutofit());
  WriteInteger(175, Cell->GetColSpan());
  WriteInteger(176, Cell->GetRowSpan());
  WriteInteger(177, Cell->GetOverrideFlags());
  WriteInteger(178, Cell->GetVirtualEdge());
  WriteFloat(145, Cell->GetRotation());
  if (Cell->GetCellType() == 1) WriteString(1, Cell->GetText());
  if (const TqdDXFStyle* S = Cell->GetTextStyle()) WriteString(7, SanitizedName(S->GetName()));
  if ((Cell->GetOverrideFlags() & 0x20) != 0 || !Cell->HasTableStyle()) WriteFloat(140, Cell->GetTextHeight());
  if (Cell->IsPropertyOverridden(cpAlignment) || !Cell->HasTableStyle()) WriteInteger(170, Cell->GetAlignment());
  if (Cell->IsPropertyOverridden(cpTextColor) || !Cell->HasTableStyle())
    WriteInteger(64, ColorIndexOf(Cell->GetTextColor()));
  if (Cell->IsFillEnabled()) WriteInteger(63, ColorIndexOf(Cell->GetFillColor()));
  for (int32_t B : {cbTop, cbRight, cbBottom, cbLeft}) {
    if ((Cell->GetFlagValue() & TqdAcadTableCell::GetBorderFlagBit(B)) == 0) continue;
    TqdColorCAD Color;
    Cell->GetBorderColor(B, Color);
    WriteInteger(274 + B, ConvertLineWeight(false, Cell->GetBorderLineWeight(B)));
    WriteInteger(284 + B, Cell->GetBorderVisible(B) ? 1 : 0);
    WriteInteger(64 + B, ColorIndexOf(Color));
  }
}

void TqdCADtoDXF::WriteTableEnt(TqdDXFEntity* E) {
  auto* T = static_cast<TqdDXFAcadTable*>(E);
  TqdDXFAcadTableStyle* Style = T->GetStyleRef();
  if (Style == nullptr) {
    WriteInsertEnt(E);
    return;
  }
  TqdDXFBlock* Block = T->GetBlock();
  if (Block == nullptr) return;
  ForceSubclasses = true;  // restored by WriteEntity
  std::string Name;
  MapBlockName(Block->GetName(), Name);
  WriteEntityHeader(E, "ACAD_TABLE", "BlockReference");
  WriteLineTypeRef(T->GetLineType());
  if (T->HasAttribs()) WriteInteger(66, 1);
  WriteString(2, UpperAscii(Name));
  WritePoint(10, T->GetPoint());
  const TFPoint S = T->GetScale();
  if (!(S.X == 1.0 && S.Y == 1.0 && S.Z == 1.0)) {
    WriteFloat(41, S.X);
    WriteFloat(42, S.Y);
    WriteFloat(43, S.Z);
  }
  if (T->GetAngle() != 0.0) WriteFloat(50, T->GetAngle());
  WriteSubclass("Table");
  if (HasHandles()) {
    WriteHex(342, HandleOrFresh(Style));
    WriteHex(343, GetHandleOf(Block));
  }
  WriteInteger(90, T->GetTableFlags());
  const int32_t Rows = T->GetRowCount(), Cols = T->GetColumnCount();
  WriteInteger(91, Rows);
  WriteInteger(92, Cols);
  for (int32_t R = 0; R < Rows; ++R) WriteFloat(141, T->GetRowHeight(R));
  for (int32_t C = 0; C < Cols; ++C) WriteFloat(142, T->GetColumnWidth(C));
  for (int32_t R = 0; R < Rows; ++R)
    for (int32_t C = 0; C < Cols; ++C) WriteTableCell(T, T->FindCell(C, R));
}

// ---------------------------------------------------------------- flat kinds

void TqdCADtoDXF::WriteFlatPolyEnt(TqdDXFEntity* E) {
  const TqdFlatPoly* F = FlatPolyOf(E);
  if (F == nullptr) return;
  const int32_t Points = F->GetPointCount();
  std::string Layer;
  bool First = true;
  int32_t At = 0;
  // Runs stop at the end of the point list, whatever the counts say.
  for (int32_t Run : F->Counts) {
    if (At >= Points) break;
    const int32_t N = std::min(std::max(Run, 0), Points - At);
    if (N >= 2) {
      // The entity's handle names its first record, the others draw their own.
      HandleOverride = First ? 0 : (HasHandles() ? NextHandle() : 0);
      First = false;
      if (N == 2) {
        WriteEntityHeader(E, "LINE", "Line");
        Write2DPointOf(10, F->PointAt(At));
        Write2DPointOf(11, F->PointAt(At + 1));
      } else if (Version >= acR14) {
        WriteEntityHeader(E, "LWPOLYLINE", "Polyline");
        WriteInteger(90, N);
        for (int32_t I = 0; I < N; ++I) Write2DPointOf(10, F->PointAt(At + I));
      } else {
        // Files before AC1014 know no LWPOLYLINE.
        if (Layer.empty()) GetLayerName(E, Layer);
        WriteEntityHeader(E, "POLYLINE", "2dPolyline");
        WriteInteger(66, 1);
        WritePoint(10, TFPoint{0, 0, 0});
        WriteInteger(70, 0);
        const TOwnerScope Owner = OwnedByLastEntity();
        for (int32_t I = 0; I < N; ++I) {
          WriteEntityStart(nullptr, "VERTEX", Layer);
          WriteSubclass("Vertex");
          WriteSubclass("2dVertex");
          Write2DPointOf(10, F->PointAt(At + I));
        }
        WriteEntityStart(nullptr, "SEQEND", Layer);
      }
    }
    At += N;
  }
  HandleOverride = 0;
}

void TqdCADtoDXF::WriteFlatHatchEnt(TqdDXFEntity* E) {
  const TqdFlatPoly* F = FlatPolyOf(E);
  if (F == nullptr) return;
  const std::vector<int32_t>& Counts = F->Counts;
  const int32_t Points = F->GetPointCount();
  const size_t Size = Counts.size();
  size_t I = 0;
  int32_t At = 0;
  bool First = true;
  // Groups: a boundary count k (0 ends the list), then k point counts.
  // Counts past the end of either list are cut to what is there.
  while (I < Size && Counts[I] > 0) {
    const size_t Begin = I + 1;
    const size_t End = std::min(Size, Begin + static_cast<size_t>(Counts[I]));
    I = End;
    HandleOverride = First ? 0 : (HasHandles() ? NextHandle() : 0);
    First = false;
    WriteEntityHeaderOf(E);
    WritePoint(10, TFPoint{0, 0, 0});
    WritePoint(210, TFPoint{0, 0, 1});
    WriteString(2, "SOLID");
    WriteInteger(70, 1);
    WriteInteger(71, 0);
    WriteInteger(91, static_cast<int32_t>(End - Begin));
    for (size_t B = Begin; B < End; ++B) {
      const int32_t M = std::min(std::max(Counts[B], 0), Points - At);
      WriteInteger(92, 1);
      WriteInteger(93, M);
      for (int32_t J = 0; J < M; ++J) {
        WriteInteger(72, 1);
        Write2DPointOf(10, F->PointAt(At + J));
        Write2DPointOf(11, F->PointAt(At + (J + 1 < M ? J + 1 : 0)));
      }
      WriteInteger(97, 0);
      At += M;
    }
    WriteInteger(75, 0);
    WriteInteger(76, 1);
    WriteInteger(98, 0);
  }
  HandleOverride = 0;
}

}  // namespace qd
