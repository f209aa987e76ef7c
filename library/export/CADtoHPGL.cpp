#include "export/CADtoHPGL.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "drawing/CADImage.h"
#include "export/RingSetSplitter.h"
#include "foundation/qdFunction_angles.h"
#include "graphics/qdBitmap.h"
#include "platform/Numbers.h"
#include "platform/Region.h"

namespace qd {

QD_CLASS_INFO(TqdCADtoHPGL, TqdSimpleExport)

namespace {

constexpr char ESC = '\x1B';
// The raster destination size is the image's page size less this share.
constexpr double RasterDivisor = 3.39;
// The points a ring takes in the polygon buffer: its own and, when its
// last point is not its first, the move back to its start.
int64_t PolygonPoints(const TPoint* P, int32_t Count) {
  return Count + (Count > 0 && (P[Count - 1].X != P[0].X || P[Count - 1].Y != P[0].Y) ? 1 : 0);
}

bool Inside(const TPoint& P) {
  return P.X >= 0 && P.X <= TqdCADtoHPGL::PlotWidth && P.Y >= 0 && P.Y <= TqdCADtoHPGL::PlotHeight;
}

bool AllInside(const TPoint* Points, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I)
    if (!Inside(Points[I])) return false;
  return true;
}

TPoint Plotted(double X, double Y) {
  return TPoint{int32_t(std::clamp<int64_t>(Round(X), 0, TqdCADtoHPGL::PlotWidth)),
                int32_t(std::clamp<int64_t>(Round(Y), 0, TqdCADtoHPGL::PlotHeight))};
}

// Liang-Barsky: the part [T0, T1] of the segment A + t (B - A), t in
// [0, 1], that lies inside the plot area; False when none does.
bool ClipSegment(const TPoint& A, const TPoint& B, double& T0, double& T1) {
  const double Dx = double(B.X) - A.X, Dy = double(B.Y) - A.Y;
  const double P[4] = {-Dx, Dx, -Dy, Dy};
  const double Q[4] = {double(A.X), TqdCADtoHPGL::PlotWidth - double(A.X), double(A.Y),
                       TqdCADtoHPGL::PlotHeight - double(A.Y)};
  T0 = 0;
  T1 = 1;
  for (int I = 0; I < 4; ++I) {
    if (P[I] == 0) {
      if (Q[I] < 0) return false;
      continue;
    }
    const double R = Q[I] / P[I];
    if (P[I] < 0)
      T0 = std::max(T0, R);
    else
      T1 = std::min(T1, R);
    if (T0 > T1) return false;
  }
  return true;
}

}  // namespace

TqdCADtoHPGL::TqdCADtoHPGL(TqdCADImage* Source) : TqdSimpleExport(Source) { LayoutMode = 3; }

TqdCADtoHPGL::~TqdCADtoHPGL() = default;

void TqdCADtoHPGL::Int(int64_t V) {
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  Line.append(Buf, R.ptr);
}

void TqdCADtoHPGL::Emit() {
  Output += Line;
  Output += "\r\n";
  Line.clear();
}

// ---------------------------------------------------------------- the file

void TqdCADtoHPGL::SaveToStreamCustom(TStream& Stream) {
  struct TDrop {
    TqdCADtoHPGL& Self;
    ~TDrop() {
      Self.Output = std::string();
      Self.Line.clear();
      Self.WindowStack.clear();
      Self.RunPoints = std::vector<TPoint>();
      Self.RunCounts = std::vector<int32_t>();
    }
  } Drop{*this};
  Output.clear();
  Line.clear();
  WindowStack.clear();
  Window = "IW;";
  CutSteps = 0;
  Pen = 0x1FFFFFFF;
  Line += ESC;
  Txt("%-12345X@PJL SET RESOLUTION = ");
  Int(300);
  Emit();
  Add("@PJL SET ORIENTATION = LANDSCAPE");
  Add("@PJL ENTER LANGUAGE = HPGL2");
  Line += ESC;
  Add("%1B");
  // The scaling points are the corners of the 9600 x 7100 plot area: "IW;"
  // resets the window to them, so with X and Y swapped (0,0,7100,9600) a
  // reader cuts every page at X = 7100 after the first reset.
  Add("BP5,1;IN;SP1;IW;PS9600,7100;TR0;IP0,0,9600,7100;SC;");
  // Nothing reaches the stream when the pass raises.
  TqdSimpleExport::SaveToStreamCustom(Stream);
  // The universal exit ends the job at once (a printer would otherwise
  // wait for its time-out); no page advance follows the last page.
  Line += ESC;
  Add("%-12345X");
  Stream.WriteBuffer(Output.data(), int64_t(Output.size()));
}

void TqdCADtoHPGL::BeginPage(int32_t Index) {
  if (Index > 0) Add("PG;");
}

void TqdCADtoHPGL::GetPageRect(TRect& R) {
  // The page's extents, unrounded, scaled by the largest factor that
  // keeps both sides inside the plot area.
  TFRect Box;
  GetExtents(Box);
  const double W = Box.Right() - Box.Left();
  const double H = std::abs(Box.Top() - Box.Bottom());
  double K = 1.0;
  if (W > 0 && H > 0)
    K = std::min(PlotWidth / W, PlotHeight / H);
  else if (W > 0)
    K = PlotWidth / W;
  else if (H > 0)
    K = PlotHeight / H;
  if (!std::isfinite(K)) K = 1.0;
  PageSize = 0;
  Scale = K;
  TqdSimpleExport::GetPageRect(R);
  R.Right = std::min(R.Right, PlotWidth);
  R.Bottom = std::min(R.Bottom, PlotHeight);
}

// ---------------------------------------------------------------- commands

void TqdCADtoHPGL::PenColor(int32_t Color) {
  if (Color == Pen) return;
  Pen = Color;
  // Red is the low byte of $00BBGGRR.
  Txt("PC1,");
  Int(Color & 0xFF);
  Txt(",");
  Int((Color >> 8) & 0xFF);
  Txt(",");
  Int((Color >> 16) & 0xFF);
  Add(";");
}

void TqdCADtoHPGL::PointList(const TPoint* Points, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) {
    Txt(I == 0 ? "PU" : "PD");
    Int(Points[I].X);
    Txt(",");
    Int(Points[I].Y);
    Add(";");
  }
}

void TqdCADtoHPGL::ClippedLines(const TPoint* Points, int32_t Count) {
  if (Count == 1) {
    // A single point is a dot: a stroke of one plotter unit (a pen-down
    // move to where the pen is draws nothing in some readers).
    if (!Inside(Points[0])) return;
    const TPoint Dot[] = {Points[0], {Points[0].X < PlotWidth ? Points[0].X + 1 : Points[0].X - 1, Points[0].Y}};
    return PointList(Dot, 2);
  }
  if (AllInside(Points, Count)) return PointList(Points, Count);
  Run.clear();
  auto Out = [this] {
    if (Run.size() >= 2) PointList(Run.data(), int32_t(Run.size()));
    Run.clear();
  };
  for (int32_t I = 0; I + 1 < Count; ++I) {
    const TPoint& A = Points[I];
    const TPoint& B = Points[I + 1];
    double T0, T1;
    if (!ClipSegment(A, B, T0, T1)) {
      Out();
      continue;
    }
    const double Dx = double(B.X) - A.X, Dy = double(B.Y) - A.Y;
    const TPoint From = T0 > 0 ? Plotted(A.X + T0 * Dx, A.Y + T0 * Dy) : A;
    const TPoint To = T1 < 1 ? Plotted(A.X + T1 * Dx, A.Y + T1 * Dy) : B;
    if (Run.empty() || Run.back().X != From.X || Run.back().Y != From.Y) {
      Out();
      Run.push_back(From);
    }
    Run.push_back(To);
    if (T1 < 1) Out();
  }
  Out();
}

// Sutherland-Hodgman against each edge of the plot area: the ring's area
// inside it (with edges along the area's edges where it was cut).
void TqdCADtoHPGL::ClipRing(const TPoint* Points, int32_t Count, std::vector<TPoint>& Ring) {
  Ring.clear();
  if (AllInside(Points, Count)) {
    Ring.assign(Points, Points + Count);
    return;
  }
  PassX.clear();
  PassY.clear();
  for (int32_t I = 0; I < Count; ++I) {
    PassX.push_back(Points[I].X);
    PassY.push_back(Points[I].Y);
  }
  for (int32_t Edge = 0; Edge < 4 && !PassX.empty(); ++Edge) {
    // Edge 0: X >= 0, 1: X <= width, 2: Y >= 0, 3: Y <= height.
    const bool OnX = Edge < 2;
    const double Limit = Edge == 1 ? PlotWidth : Edge == 3 ? PlotHeight : 0;
    const bool Below = Edge == 0 || Edge == 2;
    auto In = [&](double X, double Y) {
      const double V = OnX ? X : Y;
      return Below ? V >= Limit : V <= Limit;
    };
    NextX.clear();
    NextY.clear();
    const std::size_t N = PassX.size();
    for (std::size_t I = 0; I < N; ++I) {
      const double Ax = PassX[(I + N - 1) % N], Ay = PassY[(I + N - 1) % N];
      const double Bx = PassX[I], By = PassY[I];
      const bool AIn = In(Ax, Ay), BIn = In(Bx, By);
      if (AIn != BIn) {
        const double T = ((OnX ? Ax : Ay) - Limit) / ((OnX ? Ax : Ay) - (OnX ? Bx : By));
        NextX.push_back(OnX ? Limit : Ax + T * (Bx - Ax));
        NextY.push_back(OnX ? Ay + T * (By - Ay) : Limit);
      }
      if (BIn) {
        NextX.push_back(Bx);
        NextY.push_back(By);
      }
    }
    PassX.swap(NextX);
    PassY.swap(NextY);
  }
  for (std::size_t I = 0; I < PassX.size(); ++I) Ring.push_back(Plotted(PassX[I], PassY[I]));
}

void TqdCADtoHPGL::DrawPolyline(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0) return;
  PenColor(GetStrokeColor());
  ClippedLines(Points, Count);
}

void TqdCADtoHPGL::DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr || Count <= 0) return;
  PenColor(GetStrokeColor());
  for (int32_t I = 0; I < Count; ++I) {
    if (Counts[I] <= 0) continue;
    ClippedLines(Points, Counts[I]);
    Points += Counts[I];
  }
}

void TqdCADtoHPGL::DrawPolygon(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0) return;
  ClipRing(Points, Count, Clipped);
  if (Clipped.empty()) return;
  PenColor(GetFillColor());
  if (Clipped.size() > std::size_t(MaxPolygonPoints)) {
    const int32_t Size = int32_t(Clipped.size());
    return RingGroups(Clipped.data(), &Size, 1, true);
  }
  PointList(Clipped.data(), 1);
  Add("PM0;");
  PointList(Clipped.data(), int32_t(Clipped.size()));
  Add("PM1;PM2;FP;");
}

void TqdCADtoHPGL::DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr || Count <= 0) return;
  // Every ring cut to the plot area; the even-odd fill of the cut rings
  // is the fill of the rings within the area.
  std::vector<TPoint>& All = Clipped;
  All.clear();
  ClippedCounts.clear();
  for (int32_t I = 0; I < Count; ++I) {
    if (Counts[I] <= 0) continue;
    ClipRing(Points, Counts[I], Run);
    Points += Counts[I];
    if (Run.empty()) continue;
    All.insert(All.end(), Run.begin(), Run.end());
    ClippedCounts.push_back(int32_t(Run.size()));
  }
  if (ClippedCounts.empty()) return;
  PenColor(GetFillColor());
  RingGroups(All.data(), ClippedCounts.data(), ClippedCounts.size(), true);
}

void TqdCADtoHPGL::RingGroups(const TPoint* Points, const int32_t* Counts, std::size_t N, bool Pieces) {
  // Rings are grouped into runs whose X ranges overlap; runs apart in X
  // cannot change each other's even-odd fill, so each is a polygon of its
  // own.  Readers such as hp2xx fill one polygon of many rings (a line of
  // text) with stray bars across it; the glyphs of a text are apart.
  // (The lists are the call's own: the pieces of a run come back here.)
  std::vector<int32_t> Start(N), Left(N), Right(N), Order(N);
  int64_t At = 0;
  for (std::size_t I = 0; I < N; ++I) {
    Start[I] = int32_t(At);
    int32_t L = Points[At].X, R = L;
    for (int32_t J = 0; J < Counts[I]; ++J) {
      L = std::min(L, Points[At + J].X);
      R = std::max(R, Points[At + J].X);
    }
    Left[I] = L;
    Right[I] = R;
    Order[I] = int32_t(I);
    At += Counts[I];
  }
  std::stable_sort(Order.begin(), Order.end(),
                   [&Left](int32_t A, int32_t B) { return Left[std::size_t(A)] < Left[std::size_t(B)]; });
  std::size_t First = 0;
  while (First < N) {
    std::size_t Last = First + 1;
    int32_t Reach = Right[std::size_t(Order[First])];
    for (; Last < N && Left[std::size_t(Order[Last])] <= Reach; ++Last)
      Reach = std::max(Reach, Right[std::size_t(Order[Last])]);
    int64_t Size = 0;
    for (std::size_t K = First; K < Last; ++K) {
      const std::size_t Ring = std::size_t(Order[K]);
      Size += PolygonPoints(Points + Start[Ring], Counts[Ring]);
    }
    if (Size <= MaxPolygonPoints) {
      PolygonOfRings(Points, Counts, Start, Order, First, Last);
    } else if (Pieces) {
      // The run whole first: what the pieces may cost is measured by it,
      // and it stays where they would cost more.
      const std::size_t Whole = Output.size();
      PolygonOfRings(Points, Counts, Start, Order, First, Last);
      RunPoints.clear();
      RunCounts.clear();
      for (std::size_t K = First; K < Last; ++K) {
        const std::size_t Ring = std::size_t(Order[K]);
        RunPoints.insert(RunPoints.end(), Points + Start[Ring], Points + Start[Ring] + Counts[Ring]);
        RunCounts.push_back(Counts[Ring]);
      }
      SplitRun(Whole);
    } else {
      // A piece the splitter left whole at its bound (its lists are the
      // splitter's, kept until the sink returns).
      std::vector<TPoint> Piece;
      std::vector<int32_t> PieceCounts;
      for (std::size_t K = First; K < Last; ++K) {
        const std::size_t Ring = std::size_t(Order[K]);
        Piece.insert(Piece.end(), Points + Start[Ring], Points + Start[Ring] + Counts[Ring]);
        PieceCounts.push_back(Counts[Ring]);
      }
      LeftOver(Piece.data(), PieceCounts.data(), PieceCounts.size());
    }
    First = Last;
  }
}

void TqdCADtoHPGL::SplitRun(std::size_t Whole) {
  // The run's rings are inside the plot area and fewer than 2^31 points
  // (the area's size bounds what the clipping gives).
  if (RunPoints.size() >= std::size_t(INT32_MAX) || Cutting != nullptr) return;
  const std::size_t WholeBytes = Output.size() - Whole;
  const int64_t Measure = int64_t(RunPoints.size()) + MaxPolygonPoints;
  // Pieces of the run's fill, each filled even-odd on its own, whose union
  // is the run's fill.  A ring adds at most one point to the buffer (the
  // move back to its start) and has three points or more, so pieces of
  // 3/4 of the bound fit; one ring of a piece alone fits with its move
  // back.  The splitter's steps are bounded; what it has not parted then
  // comes back as it is.
  TRingSetSplitter Splitter(MaxPolygonPoints / 4 * 3, MaxPolygonPoints - 1, INT64_MAX, CutStepsPerPoint * Measure);
  Splitter.SetPointBudget(MaxCutPointsPerPoint * Measure);
  TCut Cut;
  Cut.Splitter = &Splitter;
  Cut.ByteLimit = Output.size() + MaxPieceBytesPerPolygonByte * WholeBytes;
  Cut.ScanLeft = RectangleScanPerPoint * Measure;
  struct TClear {
    TqdCADtoHPGL& Self;
    ~TClear() { Self.Cutting = nullptr; }
  } Clear{*this};
  Cutting = &Cut;
  const bool Done = Splitter.Split(RunPoints.data(), RunCounts.data(), RunCounts.size(),
                                   [this, &Cut](const TPoint* P, const int32_t* C, std::size_t R) {
                                     RingGroups(P, C, R, false);
                                     if (Cut.GaveUp || Output.size() > Cut.ByteLimit) Cut.Splitter->Stop();
                                   });
  CutSteps += Splitter.GetSteps();
  if (Done && !Cut.GaveUp && Output.size() <= Cut.ByteLimit) {
    // The pieces in the run's place.
    Output.erase(Whole, WholeBytes);
  } else {
    // Too dear: the run whole, as readers without a bound on the polygon
    // buffer read it.
    Output.resize(Whole + WholeBytes);
  }
}

void TqdCADtoHPGL::LeftOver(const TPoint* Points, const int32_t* Counts, std::size_t RingCount) {
  TCut* Cut = Cutting;
  if (Cut == nullptr || Cut->GaveUp) return;
  // The rectangles of the fill's unit squares, at most the runs of each
  // unit row: half the edges crossing the row's middle and half its width.
  // Where they or the region scan of the crossings would cost more than
  // the cut allows, the run goes out whole.
  int64_t Total = 0;
  for (std::size_t R = 0; R < RingCount; ++R) Total += Counts[R];
  const TRect Box = PointBounds(Points, std::size_t(Total));
  const int32_t Rows = std::max(Box.Bottom - Box.Top, 0);
  std::vector<int32_t> Across(std::size_t(Rows) + 1, 0);
  const TPoint* P = Points;
  for (std::size_t R = 0; R < RingCount; ++R) {
    const int32_t N = Counts[R];
    for (int32_t I = 0; I < N; ++I) {
      const int32_t A = P[I].Y, B = P[I + 1 == N ? 0 : I + 1].Y;
      // Rows Y with min <= Y < max (their middles Y + 0.5 lie across).
      ++Across[std::size_t(std::min(A, B) - Box.Top)];
      --Across[std::size_t(std::max(A, B) - Box.Top)];
    }
    P += N;
  }
  int64_t Scan = 0, Rects = 0, Crossing = 0;
  const int64_t Widest = (int64_t(Box.Right) - Box.Left + 1) / 2 + 1;
  for (int32_t Y = 0; Y < Rows; ++Y) {
    Crossing += Across[std::size_t(Y)];
    Scan += Crossing + 1;
    Rects += std::min<int64_t>(Crossing / 2, Widest);
  }
  // "PUx,y;" and "RAx,y;" of four digits each, with their line ends.
  constexpr int64_t RectBytes = 28;
  if (Scan > Cut->ScanLeft || Output.size() + std::size_t(Rects * RectBytes) > Cut->ByteLimit) {
    Cut->GaveUp = true;
    return;
  }
  Cut->ScanLeft -= Scan;
  FillAsRectangles(Points, Counts, RingCount);
}

void TqdCADtoHPGL::PolygonOfRings(const TPoint* Points, const int32_t* Counts, const std::vector<int32_t>& Start,
                                  const std::vector<int32_t>& Order, std::size_t First, std::size_t Last) {
  PointList(Points + Start[std::size_t(Order[First])], 1);
  Add("PM0;");
  // Each ring is closed by a pen-down move back to its start before
  // PM1: hp2xx otherwise fills across from one ring to the next.
  for (std::size_t K = First; K < Last; ++K) {
    const std::size_t Ring = std::size_t(Order[K]);
    const TPoint* P = Points + Start[Ring];
    const int32_t Size = Counts[Ring];
    PointList(P, Size);
    if (P[Size - 1].X != P[0].X || P[Size - 1].Y != P[0].Y) {
      Txt("PD");
      Int(P[0].X);
      Txt(",");
      Int(P[0].Y);
      Add(";");
    }
    Add("PM1;");
  }
  Add("PM2;FP;");
}

void TqdCADtoHPGL::FillAsRectangles(const TPoint* Points, const int32_t* Counts, std::size_t RingCount) {
  // Each unit square whose middle lies inside, in rows of rectangles.
  const TRegion Fill =
      TRegion::FromPolyPolygon(Points, Counts, int32_t(RingCount), TPolyFillMode::Alternate);
  for (const TRect& R : Fill.GetRects()) {
    Txt("PU");
    Int(R.Left);
    Txt(",");
    Int(R.Top);
    Add(";");
    Txt("RA");
    Int(R.Right);
    Txt(",");
    Int(R.Bottom);
    Add(";");
  }
}

void TqdCADtoHPGL::FillRects(const TRect* Rects, int32_t Count) {
  if (Rects == nullptr || Count <= 0) return;
  bool Colored = false;
  for (int32_t I = 0; I < Count; ++I) {
    // The part of the rectangle inside the plot area.
    const TRect& R = Rects[I];
    const int32_t Left = std::max(std::min(R.Left, R.Right), 0);
    const int32_t Right = std::min(std::max(R.Left, R.Right), PlotWidth);
    const int32_t Low = std::max(std::min(R.Top, R.Bottom), 0);
    const int32_t High = std::min(std::max(R.Top, R.Bottom), PlotHeight);
    if (Left > Right || Low > High) continue;
    if (!Colored) PenColor(GetFillColor());
    Colored = true;
    Txt("PU");
    Int(Left);
    Txt(",");
    Int(Low);
    Add(";");
    Txt("RA");
    Int(Right);
    Txt(",");
    Int(High);
    Add(";");
  }
}

void TqdCADtoHPGL::ClipRects(const TRect* Rects, int32_t Count) {
  if (Rects == nullptr || Count <= 0) return;
  TRect B = Rects[0];
  for (int32_t I = 1; I < Count; ++I) {
    B.Left = std::min(B.Left, Rects[I].Left);
    B.Top = std::min(B.Top, Rects[I].Top);
    B.Right = std::max(B.Right, Rects[I].Right);
    B.Bottom = std::max(B.Bottom, Rects[I].Bottom);
  }
  // The window never reaches beyond the plot area.
  B.Left = std::clamp(B.Left, 0, PlotWidth);
  B.Right = std::clamp(B.Right, 0, PlotWidth);
  B.Top = std::clamp(B.Top, 0, PlotHeight);
  B.Bottom = std::clamp(B.Bottom, 0, PlotHeight);
  Txt("IW");
  Int(B.Left);
  Txt(",");
  Int(B.Top);
  Txt(",");
  Int(B.Right);
  Txt(",");
  Int(B.Bottom);
  Txt(";");
  Window = Line;
  Emit();
}

void TqdCADtoHPGL::SaveState() { WindowStack.push_back(Window); }

void TqdCADtoHPGL::RestoreState() {
  if (WindowStack.empty()) return;
  Window = std::move(WindowStack.back());
  WindowStack.pop_back();
  Add(Window);
}

// ---------------------------------------------------------------- raster images

void TqdCADtoHPGL::DrawImage(const TRect& R, const TGraphic* Graphic) {
  FromDrawImage = true;
  struct TClear {
    bool& Flag;
    ~TClear() { Flag = false; }
  } Clear{FromDrawImage};
  DrawImageCorners(TPoint{R.Left, R.Top}, TPoint{R.Right, R.Top}, TPoint{R.Right, R.Bottom},
                   TPoint{R.Left, R.Bottom}, Graphic);
}

void TqdCADtoHPGL::DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                                    const TGraphic* Graphic) {
  if (Graphic == nullptr || IsMetafileTooLarge(Graphic)) return;
  const TPoint Corners[4] = {P0, P1, P2, P3};
  Raster(PointBounds(Corners, 4), Graphic, P0, P1, P3);
}

void TqdCADtoHPGL::Raster(const TRect& B, const TGraphic* Graphic, const TPoint& P0, const TPoint& P1,
                          const TPoint& P3) {
  const double A1 = GetAngleByXY(double(P1.X) - P0.X, double(P1.Y) - P0.Y);
  const double A2 = GetAngleByXY(double(P3.X) - P0.X, double(P3.Y) - P0.Y);
  // Only images turned by whole quarter turns can go out as raster rows.
  if (std::abs(A1 - 90.0 * std::round(A1 / 90.0)) > 1e-9) return;
  if (Graphic->GetWidth() <= 0 || Graphic->GetHeight() <= 0) return;
  TqdBitmap Bitmap;
  Bitmap.Assign(Graphic);
  if (std::abs(A1) <= 1e-9 && std::abs(A2 - 90.0) <= 1e-9) {
    Bitmap.Rotate(90);
  } else {
    const int32_t K = int32_t(std::lround(A1)) / 90 * 90;
    if (K != 0) Bitmap.Rotate(FromDrawImage ? K + 90 : 360 - K + 90);
  }
  const TDib& Dib = Bitmap.GetDib();
  const int32_t W = Dib.GetWidth(), H = Dib.GetHeight();
  if (W <= 0 || H <= 0) return;

  Txt("PU;PA");
  Int(B.Left);
  Txt(",");
  Int(B.Top);
  Txt(";");
  // PCL with the cursor at the pen; source and pattern opaque; 24-bit
  // direct colour by pixel.
  auto Esc = [this](std::string_view S) {
    Line += ESC;
    Txt(S);
  };
  Esc("%1A");
  Esc("*v1N");
  Esc("*v1O");
  Esc("&a1N");
  Esc("*v6W");
  Line.append("\x00\x03\x08\x08\x08\x08", 6);
  Esc("*r");
  Int(W);
  Txt("S");
  Esc("*r");
  Int(H);
  Txt("T");
  const double Ph = double(B.Bottom) - B.Top, Pw = double(B.Right) - B.Left;
  Esc("*t");
  Int(std::abs(Round(Ph - Ph / RasterDivisor)));
  Txt("H");
  Esc("*t");
  Int(std::abs(Round(Pw - Pw / RasterDivisor)));
  Txt("V");
  Esc("*r3A");
  Esc("*b10M");
  Output += Line;
  Line.clear();
  std::string Row;
  Row.reserve(std::size_t(W) * 4 + 16);
  for (int32_t Y = 0; Y < H; ++Y) {
    Row.clear();
    Row += ESC;
    Row += "*b";
    char Buf[24];
    Row.append(Buf, std::to_chars(Buf, Buf + sizeof Buf, int64_t(W) * 4).ptr);
    Row += 'W';
    for (int32_t X = 0; X < W; ++X) {
      const uint32_t ARGB = Dib.GetPixel(X, Y);
      const uint32_t V = (((ARGB >> 16) & 0xFF) * 65536u + ((ARGB >> 8) & 0xFF) * 256u + (ARGB & 0xFF)) / 2;
      Row += '\0';
      Row += char((V >> 16) & 0xFF);
      Row += char((V >> 8) & 0xFF);
      Row += char(V & 0xFF);
    }
    Output += Row;
  }
  Esc("*rC");
  Esc("%1B");
  Add("PU;");
}

}  // namespace qd
