#include "export/CADtoCGM.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_bufstream.h"
#include "drawing/CADImage.h"
#include "export/RingSetSplitter.h"
#include "graphics/qdBitmap.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"

namespace qd {

QD_CLASS_INFO(TqdCGMIntegerList, TqdIntegerList)
QD_CLASS_INFO(TqdCADtoCGM, TqdSimpleExport)

namespace {

// Element header words: class * 4096 + id * 32 + parameter length (31:
// the long form, the length in the next word).
constexpr uint16_t BeginMetafileElement = 0x0021;       // empty name
constexpr uint16_t EndMetafileElement = 0x0040;
constexpr uint16_t BeginPicture = 0x0061;        // empty identifier
constexpr uint16_t BeginPictureBody = 0x0080;
constexpr uint16_t EndPicture = 0x00A0;
constexpr uint16_t MetafileVersion = 0x1022;
constexpr uint16_t MetafileDescription = 0x105F;
constexpr uint16_t VdcType = 0x1062;
constexpr uint16_t ColourSelectionMode = 0x2042;
constexpr uint16_t VdcExtent = 0x20C8;
constexpr uint16_t BackgroundColour = 0x20E3;
constexpr uint16_t ClipRectangle = 0x30A8;      // two points
constexpr uint16_t ClipIndicator = 0x30C2;      // 0 off, 1 on
constexpr uint16_t PolylineElement = 0x403F;
constexpr uint16_t PolygonElement = 0x40FF;
constexpr uint16_t PolygonSet = 0x411F;
constexpr uint16_t CellArray = 0x413F;
constexpr uint16_t Rectangle = 0x4168;
constexpr uint16_t LineType = 0x5042;
constexpr uint16_t LineWidth = 0x5064;           // a 16.16 fixed-point real
constexpr uint16_t LineColour = 0x5083;
constexpr uint16_t InteriorStyleElement = 0x52C2;
constexpr uint16_t FillColour = 0x52E3;
constexpr uint16_t EdgeColour = 0x53A3;
constexpr uint16_t EdgeVisibilityElement = 0x53C2;
constexpr uint16_t ColourTable = 0x545F;

// A partition's length word holds at most 32767; these are whole numbers
// of points (4 bytes) and of POLYGON SET vertices (6 bytes).
constexpr int32_t PartBytes = 32704;
constexpr int32_t SetPartBytes = 32700;
constexpr uint16_t MoreFollows = 0x8000;

// Point lists go out in elements of one partition.  LibreOffice refuses
// files whose POLYLINE or POLYGON runs over a few partitions (a zigzag of
// 18,000 points, a circle of 24,529) and whose POLYGON SET holds more than
// about 10,900 vertices; elements of one partition it opens whatever their
// number.
constexpr int32_t MaxListPoints = PartBytes / 4;     // 8176
constexpr int32_t MaxSetVertices = SetPartBytes / 6;  // 5450
// The work the cuts of a ring set's box may do (the vertices they make),
// per vertex of the set: the parts a set leaves when it is used up (only
// rings that lie across nearly every cut get that far) go out whole, each
// in one element of several partitions.
constexpr int64_t CutWorkPerVertex = 64;

// POLYGON SET edge flags.
constexpr int32_t EdgeVisible = 1;
constexpr int32_t CloseVisible = 3;

constexpr int32_t CoordinateLimit = 32767;

bool Inside(const TPoint& P, const TRect& R) {
  return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

int32_t RoundTo(double V) { return int32_t(std::lround(V)); }

// Clips the segment A-B to R (Liang-Barsky); False when nothing is left.
bool ClipSegment(const TPoint& A, const TPoint& B, const TRect& R, TPoint& OutA, TPoint& OutB) {
  const double X0 = A.X, Y0 = A.Y, DX = double(B.X) - A.X, DY = double(B.Y) - A.Y;
  double T0 = 0, T1 = 1;
  const double P[4] = {-DX, DX, -DY, DY};
  const double Q[4] = {X0 - R.Left, R.Right - X0, Y0 - R.Top, R.Bottom - Y0};
  for (int I = 0; I < 4; ++I) {
    if (P[I] == 0) {
      if (Q[I] < 0) return false;
      continue;
    }
    const double T = Q[I] / P[I];
    if (P[I] < 0) {
      if (T > T1) return false;
      T0 = std::max(T0, T);
    } else {
      if (T < T0) return false;
      T1 = std::min(T1, T);
    }
  }
  auto At = [&](double T, const TPoint& End) {
    if (T == 0) return A;
    if (T == 1) return End;
    return TPoint{std::clamp(RoundTo(X0 + T * DX), R.Left, R.Right), std::clamp(RoundTo(Y0 + T * DY), R.Top, R.Bottom)};
  };
  OutA = At(T0, B);
  OutB = At(T1, B);
  return true;
}

// Clips the closed ring In to one edge of R (Sutherland-Hodgman): Edge 0
// left, 1 right, 2 top (low Y), 3 bottom (high Y).  A crossing lies
// exactly on the edge's line and keeps its other coordinate as it falls,
// inside the page or not: the later edges cut it where it is.  (Pulling
// it onto the page here moves the ring's edges: a ring past two edges of
// the page changed shape.)  A crossing is reckoned from the point inside,
// so an edge two rings share is cut at the same point in both.
void ClipRingEdge(const std::vector<TF2DPoint>& In, const TRect& R, int Edge, std::vector<TF2DPoint>& Out) {
  Out.clear();
  if (In.empty()) return;
  const double Line = Edge == 0 ? R.Left : Edge == 1 ? R.Right : Edge == 2 ? R.Top : R.Bottom;
  auto IsIn = [&](const TF2DPoint& P) {
    switch (Edge) {
      case 0: return P.X >= Line;
      case 1: return P.X <= Line;
      case 2: return P.Y >= Line;
      default: return P.Y <= Line;
    }
  };
  auto Cross = [&](const TF2DPoint& A, const TF2DPoint& B) {
    if (Edge < 2) return TF2DPoint{Line, A.Y + (Line - A.X) / (B.X - A.X) * (B.Y - A.Y)};
    return TF2DPoint{A.X + (Line - A.Y) / (B.Y - A.Y) * (B.X - A.X), Line};
  };
  TF2DPoint Prev = In.back();
  bool PrevIn = IsIn(Prev);
  for (const TF2DPoint& P : In) {
    const bool PIn = IsIn(P);
    if (PIn != PrevIn) Out.push_back(PIn ? Cross(P, Prev) : Cross(Prev, P));
    if (PIn) Out.push_back(P);
    Prev = P;
    PrevIn = PIn;
  }
}

bool AllInside(const TPoint* Points, int32_t Count, const TRect& R) {
  for (int32_t I = 0; I < Count; ++I)
    if (!Inside(Points[I], R)) return false;
  return true;
}

// Clips the ring Points (Count points) to R into Out, using Cut and Work:
// the ring is cut by the four edges in doubles and its points are rounded
// to whole units only at the end (they lie on the page then; the clamp
// only keeps a rounding inside it).
void ClipRing(const TPoint* Points, int32_t Count, const TRect& R, std::vector<TPoint>& Out,
              std::vector<TF2DPoint>& Cut, std::vector<TF2DPoint>& Work) {
  Cut.clear();
  for (int32_t I = 0; I < Count; ++I) Cut.push_back(TF2DPoint{double(Points[I].X), double(Points[I].Y)});
  for (int Edge = 0; Edge < 4 && !Cut.empty(); ++Edge) {
    ClipRingEdge(Cut, R, Edge, Work);
    Cut.swap(Work);
  }
  Out.clear();
  for (const TF2DPoint& P : Cut)
    Out.push_back(TPoint{std::clamp(RoundTo(P.X), R.Left, R.Right), std::clamp(RoundTo(P.Y), R.Top, R.Bottom)});
}

// How the cells of a bitmap are written.
enum class TCellKind : uint8_t { None, Indexed, Bgr24, Bgr32, Decoded };

// The colour index of pixel X of a row of 1, 4 or 8 bits.
int32_t IndexAt(const uint8_t* Row, int32_t X, int32_t Bits) noexcept {
  if (Bits == 8) return Row[X];
  if (Bits == 4) return (X & 1) ? Row[X / 2] & 15 : Row[X / 2] >> 4;
  return (Row[X / 8] >> (7 - (X & 7))) & 1;
}

TCellKind CellKind(const TDib& Dib, std::vector<uint32_t>& Table) {
  switch (Dib.GetBitCount()) {
    case 1:
    case 4:
    case 8: {
      const int32_t Bits = Dib.GetBitCount();
      Table = Dib.Colors();
      if (Table.empty()) Table = DefaultColorTable(Bits);
      // The colours are those up to the highest index used (an 8-bit
      // table always has 256 entries), so that the cells take no more
      // bits than they need.
      const int32_t All = 1 << Bits;
      int32_t Used = 0;
      for (int32_t Y = 0; Y < Dib.GetHeight() && Used < All; ++Y) {
        const uint8_t* Row = Dib.ScanLine(Y);
        for (int32_t X = 0; X < Dib.GetWidth(); ++X) Used = std::max(Used, IndexAt(Row, X, Bits) + 1);
      }
      Table.resize(std::min<std::size_t>(Table.size(), std::size_t(std::max(Used, 1))));
      // Index 0 is the background's: the table starts at 1, so an image of
      // 256 colours cannot be indexed in 8 bits and goes out as direct
      // colour.
      return Table.size() <= 255 ? TCellKind::Indexed : TCellKind::Decoded;
    }
    case 24: return TCellKind::Bgr24;
    case 16: return TCellKind::Decoded;
    case 32: return Dib.GetMasks() == Masks888 ? TCellKind::Bgr32 : TCellKind::Decoded;
    default: return TCellKind::None;
  }
}

}  // namespace

// ---------------------------------------------------------------- TqdCGMIntegerList

TqdCGMIntegerList::TqdCGMIntegerList() { SetSorted(false); }

void TqdCGMIntegerList::PutWord(int16_t W) {
  if ((WordCount & 1) == 0) Add(0);
  uint8_t* At = reinterpret_cast<uint8_t*>(GetList()) + std::size_t(WordCount) * 2;
  At[0] = uint8_t(uint16_t(W) >> 8);
  At[1] = uint8_t(uint16_t(W));
  ++WordCount;
}

void TqdCGMIntegerList::PutLong(int32_t V) {
  PutWord(int16_t(uint16_t(uint32_t(V) >> 16)));
  PutWord(int16_t(uint16_t(uint32_t(V))));
}

int32_t TqdCGMIntegerList::PutBytes(std::string_view S, int32_t Count) {
  const std::size_t N = S.size();
  for (std::size_t I = 0; I < N; I += 2) {
    if (Count >= PartBytes) {
      const std::size_t Left = N - I + (N & 1);
      PutWord(int16_t(Left > std::size_t(PartBytes) ? uint16_t(PartBytes | MoreFollows) : uint16_t(Left)));
      Count = 0;
    }
    const uint8_t Hi = uint8_t(S[I]);
    const uint8_t Lo = I + 1 < N ? uint8_t(S[I + 1]) : 0;
    PutWord(int16_t(uint16_t(Hi << 8 | Lo)));
    Count += 2;
  }
  return Count;
}

void TqdCGMIntegerList::WriteTo(TStream& Stream) const {
  if (WordCount > 0) Stream.WriteBuffer(Bytes(), int64_t(WordCount) * 2);
}

void TqdCGMIntegerList::Clear(bool ReleaseMemory) {
  TqdIntegerList::Clear(ReleaseMemory);
  WordCount = 0;
}

// ---------------------------------------------------------------- TqdCADtoCGM

TqdCADtoCGM::TqdCADtoCGM(TqdCADImage* Source)
    : TqdSimpleExport(Source), Buffer(std::make_unique<TqdCGMIntegerList>()) {
  Image->SetTextOutputMode(2);
  ColorMode = 3;
}

TqdCADtoCGM::~TqdCADtoCGM() = default;

void TqdCADtoCGM::Flush() {
  if (Output) Buffer->WriteTo(*Output);
  Buffer->Clear();
}

void TqdCADtoCGM::PutColor(int32_t Color) {
  const uint32_t C = uint32_t(Color);
  Buffer->PutLong(int32_t((C & 0xFF) << 24 | ((C >> 8) & 0xFF) << 16 | ((C >> 16) & 0xFF) << 8));
}

void TqdCADtoCGM::PutPoint(const TPoint& P) {
  Word(P.X);
  Word(P.Y);
}

void TqdCADtoCGM::SetColorMode(int32_t Mode) {
  if (Mode < 0 || Mode == ColorMode) return;
  Header(ColourSelectionMode);
  Buffer->PutWord(int16_t(Mode));
  ColorMode = Mode;
}

void TqdCADtoCGM::LongHeader(uint16_t Word, int64_t Total, int32_t Part) {
  Header(Word);
  PartSize = Part;
  Remaining = Total;
  PartLeft = 0;
}

void TqdCADtoCGM::NextUnit(int32_t Unit) {
  if (PartLeft <= 0) {
    const int32_t Length = int32_t(std::min<int64_t>(Remaining, PartSize));
    Buffer->PutWord(int16_t(uint16_t(Length) | (Remaining > Length ? MoreFollows : 0)));
    Remaining -= Length;
    PartLeft = Length;
  }
  PartLeft -= Unit;
}

// ---------------------------------------------------------------- the file

void TqdCADtoCGM::SaveToStreamCustom(TStream& Target) {
  Buffer->Clear();
  Output = std::make_unique<TBufferedStream>(&Target, 1 << 16);
  Stream = &Target;
  struct TEnd {
    TqdCADtoCGM& Self;
    ~TEnd() {
      Self.Output.reset();
      Self.Stream = nullptr;
      Self.Buffer->Clear();
    }
  } End{*this};
  ColorMode = 3;
  Header(BeginMetafileElement);
  Buffer->PutWord(0);  // an empty name: its count byte and a pad byte
  Header(MetafileVersion);
  Buffer->PutWord(1);
  Header(MetafileDescription);
  Buffer->PutWord(9);
  Buffer->PutBytes(std::string_view("\x08" "CADtoCGM", 9), 0);
  Header(VdcType);
  Buffer->PutWord(0);  // integer coordinates
  Flush();
  try {
    TqdSimpleExport::SaveToStreamCustom(Target);
  } catch (...) {
    // The file still ends with END METAFILE; the failure reaches the
    // caller whatever the stream does now.
    try {
      Buffer->Clear();
      Header(EndMetafileElement);
      Flush();
      Output->Flush();
    } catch (const Exception&) {
    }
    throw;
  }
  Header(EndMetafileElement);
  Flush();
  Output->Flush();
}

// ---------------------------------------------------------------- pages

void TqdCADtoCGM::BeginPage(int32_t Index) {
  Enabled = true;
  // The scale comes from this page's own extents, unfloored, whatever an
  // earlier page or save left: the longer side becomes PageLength units
  // (half a unit more, so that rounding in the division never floors it to
  // one less).
  TFRect Box;
  GetExtents(Box);
  const double W = Box.Right() - Box.Left(), H = std::abs(Box.Top() - Box.Bottom());
  const double M = std::max(W, H);
  Scale = M > 0 && std::isfinite(M) ? (PageLength + 0.5) / M : 1.0;
  TRect R{};
  GetPageRect(R);
  // A page without height or width still gets an extent of one unit: the
  // mapping onto the viewer's window divides by it.
  Page = TRect{0, 0, std::max(R.Right - R.Left, 1), std::max(std::abs(R.Bottom - R.Top), 1)};
  Page.Right = std::min(Page.Right, CoordinateLimit);
  Page.Bottom = std::min(Page.Bottom, CoordinateLimit);

  Header(BeginPicture);
  Buffer->PutWord(0);  // an empty identifier
  ColorMode = 3;       // a picture starts with the default mode
  SetColorMode(1);
  Header(BackgroundColour);
  PutColor(Image->GetBackgroundColor());
  Header(VdcExtent);
  Buffer->PutWord(int16_t(Page.Left));
  Buffer->PutWord(int16_t(Page.Top));
  Buffer->PutWord(int16_t(Page.Right));
  Buffer->PutWord(int16_t(Page.Bottom));
  Header(BeginPictureBody);
  // A picture starts without a region: the format's default indicator is
  // on, but its default rectangle is the VDC extent, which clips nothing
  // that is drawn.
  Clip = TClipState{};
  ClipStack.clear();
  ClipOn = false;
  HasClipBox = false;
  // Some readers draw no line before a LINE WIDTH element: the default,
  // 1.0, is written out.
  Header(LineWidth);
  Buffer->PutLong(0x00010000);
  Flush();
}

void TqdCADtoCGM::EndPage(int32_t) {
  Enabled = false;
  ClipStack.clear();
  Header(EndPicture);
  Flush();
}

// ---------------------------------------------------------------- clipping

void TqdCADtoCGM::WriteClip() {
  bool Any = false;
  if (Clip.On && (!HasClipBox || ClipBox.Left != Clip.Box.Left || ClipBox.Top != Clip.Box.Top ||
                  ClipBox.Right != Clip.Box.Right || ClipBox.Bottom != Clip.Box.Bottom)) {
    Header(ClipRectangle);
    Buffer->PutWord(int16_t(Clip.Box.Left));
    Buffer->PutWord(int16_t(Clip.Box.Top));
    Buffer->PutWord(int16_t(Clip.Box.Right));
    Buffer->PutWord(int16_t(Clip.Box.Bottom));
    ClipBox = Clip.Box;
    HasClipBox = true;
    Any = true;
  }
  if (Clip.On != ClipOn) {
    Header(ClipIndicator);
    Buffer->PutWord(Clip.On ? 1 : 0);
    ClipOn = Clip.On;
    Any = true;
  }
  if (Any) Flush();
}

void TqdCADtoCGM::ClipRects(const TRect* Rects, int32_t Count) {
  if (!Enabled) return;
  // The region's bounding rectangle, inside the page (so inside 16 bits).
  TRect B{Page.Left, Page.Top, Page.Left, Page.Top};
  if (Rects != nullptr && Count > 0) {
    B = TRect{std::min(Rects[0].Left, Rects[0].Right), std::min(Rects[0].Top, Rects[0].Bottom),
              std::max(Rects[0].Left, Rects[0].Right), std::max(Rects[0].Top, Rects[0].Bottom)};
    for (int32_t I = 1; I < Count; ++I) {
      const TRect& R = Rects[I];
      B.Left = std::min({B.Left, R.Left, R.Right});
      B.Top = std::min({B.Top, R.Top, R.Bottom});
      B.Right = std::max({B.Right, R.Left, R.Right});
      B.Bottom = std::max({B.Bottom, R.Top, R.Bottom});
    }
    B.Left = std::clamp(B.Left, Page.Left, Page.Right);
    B.Right = std::clamp(B.Right, Page.Left, Page.Right);
    B.Top = std::clamp(B.Top, Page.Top, Page.Bottom);
    B.Bottom = std::clamp(B.Bottom, Page.Top, Page.Bottom);
  }
  Clip = TClipState{true, B};
  WriteClip();
}

void TqdCADtoCGM::SaveState() {
  if (Enabled) ClipStack.push_back(Clip);
}

void TqdCADtoCGM::RestoreState() {
  if (!Enabled || ClipStack.empty()) return;
  Clip = ClipStack.back();
  ClipStack.pop_back();
  WriteClip();
}

// ---------------------------------------------------------------- primitives

void TqdCADtoCGM::FillAttributes(int32_t Color) {
  EdgeVisibility = 0;
  InteriorStyle = 1;  // solid
  FillColor = EdgeColor = Color;
  Header(FillColour);
  PutColor(FillColor);
  Header(InteriorStyleElement);
  Buffer->PutWord(InteriorStyle);
  Header(EdgeVisibilityElement);
  Buffer->PutWord(EdgeVisibility);
  Header(EdgeColour);
  PutColor(EdgeColor);
}

void TqdCADtoCGM::LineAttributes(int32_t Color) {
  EdgeColor = Color;
  Header(LineType);
  Buffer->PutWord(1);  // solid
  Header(LineColour);
  PutColor(EdgeColor);
}

void TqdCADtoCGM::FillRects(const TRect* Rects, int32_t Count) {
  if (Rects == nullptr || Count <= 0 || !Enabled) return;
  bool Any = false;
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& R = Rects[I];
    const TRect C{std::clamp(std::min(R.Left, R.Right), Page.Left, Page.Right),
                  std::clamp(std::min(R.Top, R.Bottom), Page.Top, Page.Bottom),
                  std::clamp(std::max(R.Left, R.Right), Page.Left, Page.Right),
                  std::clamp(std::max(R.Top, R.Bottom), Page.Top, Page.Bottom)};
    // What lies wholly off the page is left out; an edge on it stays.
    if (std::max(R.Left, R.Right) < Page.Left || std::min(R.Left, R.Right) > Page.Right ||
        std::max(R.Top, R.Bottom) < Page.Top || std::min(R.Top, R.Bottom) > Page.Bottom)
      continue;
    FillAttributes(GetFillColor() & 0xFFFFFF);
    Header(Rectangle);
    Buffer->PutWord(int16_t(C.Left));
    Buffer->PutWord(int16_t(C.Top));
    Buffer->PutWord(int16_t(C.Right));
    Buffer->PutWord(int16_t(C.Bottom));
    Any = true;
  }
  if (Any) Flush();
}

void TqdCADtoCGM::PointList(uint16_t Word, const TPoint* Points, int32_t Count) {
  LongHeader(Word, int64_t(Count) * 4, PartBytes);
  for (int32_t I = 0; I < Count; ++I) PutPoint(Points[I]);
  Flush();
}

void TqdCADtoCGM::Polyline(const TPoint* Points, int32_t Count) {
  if (Count <= 0) return;
  LineAttributes(GetStrokeColor() & 0xFFFFFF);
  // A long polyline is a run of elements, each from the last point of the
  // one before.
  for (int32_t Start = 0;; Start += MaxListPoints - 1) {
    const int32_t N = std::min(MaxListPoints, Count - Start);
    PointList(PolylineElement, Points + Start, N);
    if (Start + N >= Count) break;
  }
}

void TqdCADtoCGM::DrawPolyline(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0 || !Enabled) return;
  if (Count == 1) {
    // A polyline needs two points: a single one is a dot.
    if (!Inside(Points[0], Page)) return;
    const TPoint Dot[] = {Points[0], Points[0]};
    return Polyline(Dot, 2);
  }
  if (AllInside(Points, Count, Page)) return Polyline(Points, Count);
  // The parts on the page, each a polyline of its own.
  Clipped.clear();
  auto Out = [this] {
    if (Clipped.size() >= 2) Polyline(Clipped.data(), int32_t(Clipped.size()));
    Clipped.clear();
  };
  for (int32_t I = 1; I < Count; ++I) {
    TPoint A, B;
    if (!ClipSegment(Points[I - 1], Points[I], Page, A, B)) {
      Out();
      continue;
    }
    if (Clipped.empty() || Clipped.back().X != A.X || Clipped.back().Y != A.Y) {
      Out();
      Clipped.push_back(A);
    }
    Clipped.push_back(B);
    if (B.X != Points[I].X || B.Y != Points[I].Y) Out();
  }
  Out();
}

void TqdCADtoCGM::DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr) return;
  for (int32_t I = 0; I < Count; ++I) {
    DrawPolyline(Points, Counts[I]);
    Points += std::max(Counts[I], 0);
  }
}

void TqdCADtoCGM::Polygon(const TPoint* Points, int32_t Count) {
  if (Count < 3) return;
  if (Count > MaxListPoints) return RingSet(std::vector<TPoint>(Points, Points + Count), {Count});
  FillAttributes(GetFillColor() & 0xFFFFFF);
  PointList(PolygonElement, Points, Count);
}

void TqdCADtoCGM::RingSet(const std::vector<TPoint>& All, const std::vector<int32_t>& Counts) {
  if (Counts.empty()) return;
  FillAttributes(GetFillColor() & 0xFFFFFF);
  if (All.size() <= std::size_t(MaxSetVertices) || (Counts.size() == 1 && All.size() <= std::size_t(MaxListPoints)) ||
      All.size() >= std::size_t(INT32_MAX))
    return FilledElement(All.data(), Counts.data(), Counts.size());
  // Too many vertices for one element: pieces of the fill, each an
  // element of one partition (see TRingSetSplitter).
  TRingSetSplitter Splitter(MaxSetVertices, MaxListPoints, CutWorkPerVertex * (int64_t(All.size()) + MaxSetVertices));
  Splitter.Split(All.data(), Counts.data(), Counts.size(),
                 [this](const TPoint* Points, const int32_t* Rings, std::size_t RingCount) {
                   FilledElement(Points, Rings, RingCount);
                 });
}

void TqdCADtoCGM::FilledElement(const TPoint* Points, const int32_t* Counts, std::size_t RingCount) {
  int64_t Total = 0;
  for (std::size_t R = 0; R < RingCount; ++R) Total += Counts[R];
  if (RingCount == 1 && Total > MaxSetVertices && Total <= MaxListPoints)
    return PointList(PolygonElement, Points, int32_t(Total));
  // More than one partition only for rings that no cut separated.
  LongHeader(PolygonSet, Total * 6, SetPartBytes);
  for (std::size_t R = 0; R < RingCount; ++R)
    for (int32_t I = 0; I < Counts[R]; ++I) {
      PutPoint(*Points++);
      Word(I == Counts[R] - 1 ? CloseVisible : EdgeVisible);
    }
  Flush();
}

void TqdCADtoCGM::DrawPolygon(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0 || !Enabled) return;
  if (AllInside(Points, Count, Page)) return Polygon(Points, Count);
  ClipRing(Points, Count, Page, Clipped, Cut, Work);
  Polygon(Clipped.data(), int32_t(Clipped.size()));
}

void TqdCADtoCGM::DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr || Count <= 0 || !Enabled) return;
  // The rings clipped to the page one by one: inside the page every point
  // keeps its even-odd parity.
  int64_t Total = 0;
  for (int32_t I = 0; I < Count; ++I) Total += std::max(Counts[I], 0);
  const bool Whole = AllInside(Points, int32_t(std::min<int64_t>(Total, INT32_MAX)), Page);
  std::vector<TPoint> Ring;
  Clipped.clear();
  Rings.clear();
  const TPoint* P = Points;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t N = std::max(Counts[I], 0);
    if (N >= 3) {
      if (Whole) {
        Clipped.insert(Clipped.end(), P, P + N);
        Rings.push_back(N);
      } else {
        ClipRing(P, N, Page, Ring, Cut, Work);
        if (Ring.size() >= 3) {
          Clipped.insert(Clipped.end(), Ring.begin(), Ring.end());
          Rings.push_back(int32_t(Ring.size()));
        }
      }
    }
    P += N;
  }
  RingSet(Clipped, Rings);
}

// ---------------------------------------------------------------- cell arrays

void TqdCADtoCGM::DrawImage(const TRect& R, const TGraphic* Graphic) {
  DrawImageCorners(TPoint{R.Left, R.Top}, TPoint{R.Right, R.Top}, TPoint{R.Right, R.Bottom},
                   TPoint{R.Left, R.Bottom}, Graphic);
}

void TqdCADtoCGM::DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                                   const TGraphic* Graphic) {
  if (Graphic == nullptr || !Enabled) return;
  if (Graphic->GetWidth() < 6 || Graphic->GetHeight() < 6 || IsMetafileTooLarge(Graphic)) return;
  // Corners beyond 16 bits cannot be written (the cells are not cut).
  for (const TPoint& C : {P1, P2, P3})
    if (std::abs(C.X) > CoordinateLimit || std::abs(C.Y) > CoordinateLimit) return;
  // The first row is the top one, at the end of the height side: P is its
  // first corner, R the end of that row, Q the corner opposite P.
  if (const auto* B = dynamic_cast<const TBitmap*>(Graphic)) return WriteCells(B->GetDib(), P3, P1, P2);
  if (const auto* Q = dynamic_cast<const TqdBitmap*>(Graphic)) return WriteCells(Q->GetDib(), P3, P1, P2);
  // Other graphics (metafiles, JPEG and PNG images) become a bitmap first.
  TqdBMAdapter Adapter;
  Adapter.Assign(Graphic);
  if (TBitmap* B = Adapter.GetBitmap()) WriteCells(B->GetDib(), P3, P1, P2);
}

void TqdCADtoCGM::WriteCells(const TDib& Dib, const TPoint& P, const TPoint& Q, const TPoint& R) {
  std::vector<uint32_t> Table;
  const TCellKind Kind = CellKind(Dib, Table);
  const int32_t W = Dib.GetWidth(), H = Dib.GetHeight();
  if (Kind == TCellKind::None || W < 6 || H < 6 || W > CoordinateLimit || H > CoordinateLimit) return;
  const bool Indexed = Kind == TCellKind::Indexed;
  // Indexed cells take the fewest bits that hold the table's last index
  // (1, 2, 4 or 8: a 1-bit image of two colours needs 2, as index 0 stays
  // the background's); direct ones three bytes.
  int32_t Precision = 8;
  if (Indexed)
    for (const int32_t P : {1, 2, 4, 8})
      if ((std::size_t(1) << P) > Table.size()) {
        Precision = P;
        break;
      }
  const int64_t RowBytes = Indexed ? (int64_t(W) * Precision + 7) / 8 : int64_t(W) * 3;
  const int64_t Padded = RowBytes + (RowBytes & 1);  // every row starts on a word
  if (Indexed) {
    SetColorMode(0);
    // Start index 1 (0 is the background), then red, green, blue.
    std::string Colors(1 + 3 * Table.size(), '\0');
    Colors[0] = 1;
    for (std::size_t I = 0; I < Table.size(); ++I) {
      Colors[1 + 3 * I] = char(Table[I] >> 16);
      Colors[2 + 3 * I] = char(Table[I] >> 8);
      Colors[3 + 3 * I] = char(Table[I]);
    }
    Header(ColourTable);
    Buffer->PutWord(int16_t(Colors.size()));
    Buffer->PutBytes(Colors, 0);
  } else {
    SetColorMode(1);
  }
  LongHeader(CellArray, 20 + Padded * H, PartBytes);
  PutPoint(P);
  PutPoint(Q);
  PutPoint(R);
  Word(W);
  Word(H);
  Word(Precision);  // local colour precision: bits of an index, or of a component
  Word(1);          // packed cells
  std::vector<uint8_t> Row(std::size_t(Padded), 0);
  const int32_t Bits = Dib.GetBitCount();
  const int32_t Last = int32_t(Table.size()) - 1;
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint8_t* Src = Dib.ScanLine(Y);
    switch (Kind) {
      case TCellKind::Indexed:
        // The first cell in the high bits of its byte.
        std::fill(Row.begin(), Row.end(), uint8_t(0));
        for (int32_t X = 0; X < W; ++X) {
          const int32_t V = std::min(IndexAt(Src, X, Bits), Last) + 1;
          const int64_t Bit = int64_t(X) * Precision;
          Row[std::size_t(Bit / 8)] |= uint8_t(V << (8 - Precision - Bit % 8));
        }
        break;
      case TCellKind::Bgr24:
      case TCellKind::Bgr32: {
        const int32_t Step = Kind == TCellKind::Bgr24 ? 3 : 4;
        for (int32_t X = 0; X < W; ++X) {
          Row[std::size_t(3 * X)] = Src[Step * X + 2];
          Row[std::size_t(3 * X + 1)] = Src[Step * X + 1];
          Row[std::size_t(3 * X + 2)] = Src[Step * X];
        }
        break;
      }
      case TCellKind::Decoded:
        // The channels decoded by their masks come as 0-255 (a 5-bit 31
        // is 255).
        for (int32_t X = 0; X < W; ++X) {
          const uint32_t ARGB = Dib.GetPixel(X, Y);
          Row[std::size_t(3 * X)] = uint8_t(ARGB >> 16);
          Row[std::size_t(3 * X + 1)] = uint8_t(ARGB >> 8);
          Row[std::size_t(3 * X + 2)] = uint8_t(ARGB);
        }
        break;
      case TCellKind::None: break;
    }
    for (std::size_t I = 0; I < Row.size(); I += 2) Word(Row[I] << 8 | Row[I + 1]);
  }
  SetColorMode(1);
  Flush();
}

}  // namespace qd
