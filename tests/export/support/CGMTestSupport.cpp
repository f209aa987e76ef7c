/*
 * Reads the binary CGM the writer produces and samples what a reader would fill, for the writer's
 * tests. WalkCGM splits the bytes into elements and checks each one's framing, length, nesting and
 * points, then gathers the VDC extents, decoded cell arrays and a text of findings into a
 * TCgmFile. The colour mode, colour table and extent flag it tracks start afresh at each BEGIN
 * PICTURE. FilledRings and ElementRings turn POLYGON and POLYGON SET elements into rings, FileInk
 * fills them into a TInkGrid one element at a time, and InkDifferences compares such a grid with
 * another while ignoring pixels close to edges.
 */
#include "CGMTestSupport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>

#include "DXFTestSupport.h"
#include "PDFTestSupport.h"

namespace qd::test {

int32_t TCgmElement::Word(std::size_t I) const {
  if (Params.size() < 2 * I + 2) return 0;
  return int16_t(uint16_t(uint8_t(Params[2 * I]) << 8 | uint8_t(Params[2 * I + 1])));
}

int32_t TCgmFile::Count(int32_t Class, int32_t Id) const {
  return int32_t(std::count_if(Elements.begin(), Elements.end(), [&](const TCgmElement& E) { return E.Is(Class, Id); }));
}

// The pointers point into Elements and stay valid only while that vector is left unchanged.
std::vector<const TCgmElement*> TCgmFile::All(int32_t Class, int32_t Id) const {
  std::vector<const TCgmElement*> Out;
  for (const TCgmElement& E : Elements)
    if (E.Is(Class, Id)) Out.push_back(&E);
  return Out;
}

std::vector<std::vector<TPoint>> FilledRings(const TCgmFile& F) {
  std::vector<std::vector<TPoint>> Out;
  for (const TCgmElement& E : F.Elements) {
    // POLYGON parameters are (X, Y) word pairs, and the loop stops before a lone trailing word: 10
    // bytes (5 words) give two points.
    if (E.Is(4, 7)) {
      Out.emplace_back();
      for (std::size_t I = 0; I + 1 < E.Params.size() / 2; I += 2) Out.back().push_back(TPoint{E.Word(I), E.Word(I + 1)});
    } else if (E.Is(4, 8)) {
      std::vector<TPoint> Ring;
      for (std::size_t I = 0; I + 2 < E.Params.size() / 2; I += 3) {
        Ring.push_back(TPoint{E.Word(I), E.Word(I + 1)});
        // Flags 2 and 3 close the ring.
        if (E.Word(I + 2) & 2) Out.push_back(std::move(Ring)), Ring.clear();
      }
      if (!Ring.empty()) Out.push_back(std::move(Ring));  // an unclosed last ring
    }
  }
  return Out;
}

// Uses FilledRings on a one-element file, so a single element is split by the same rules; the
// element is copied into that file.
std::vector<std::vector<TPoint>> ElementRings(const TCgmElement& E) {
  TCgmFile One;
  One.Elements.push_back(E);
  return FilledRings(One);
}

// Worked case with Unit 1, origin (0, 0) and a square from (0, 0) to (4, 4): rows and columns 0 to
// 3 are worked on. The left edge flips column 0 and the right edge flips column 4, which lies past
// the last column scanned, so 16 pixels are inked.
void TInkGrid::FillEvenOdd(const std::vector<std::vector<TPoint>>& Rings) {
  // Each edge flips the pixels of every row whose centre line it crosses
  // from the first pixel centre right of the crossing on; a running XOR
  // along the row then gives each pixel centre's parity.  Only the pixels
  // of the rings' box are worked on: left of it no row is flipped yet,
  // right of it every row is back to even.
  if (Rings.empty()) return;
  // (Points relative to the origin in doubles: rings may reach the ends
  // of the integer range.)
  double Left = INFINITY, Top = INFINITY, Right = -INFINITY, Bottom = -INFINITY;
  for (const auto& R : Rings)
    for (const TPoint& P : R) {
      Left = std::min(Left, double(P.X) - Origin.X);
      Top = std::min(Top, double(P.Y) - Origin.Y);
      Right = std::max(Right, double(P.X) - Origin.X);
      Bottom = std::max(Bottom, double(P.Y) - Origin.Y);
    }
  // Holds only when every ring is empty, because the bounds then keep their infinite start values.
  if (Left > Right) return;
  // Cell(V) is the smallest index whose centre (index + 0.5) * Unit lies strictly beyond V: with
  // Unit 1, Cell(2.3) = 2 and Cell(2.5) = 3.
  auto Cell = [this](double V) { return std::floor(V / Unit - 0.5) + 1; };  // the first centre beyond V
  // The clamps keep a box that lies partly or wholly off the grid within range, so rows and
  // columns off the grid are never touched.
  const int32_t Row0 = int32_t(std::clamp(Cell(Top), 0.0, double(Height)));
  const int32_t Row1 = int32_t(std::clamp(Cell(Bottom), 0.0, double(Height)));  // rows Row0 .. Row1 - 1
  const int32_t Col0 = int32_t(std::clamp(Cell(Left), 0.0, double(Width)));
  const int32_t Col1 = int32_t(std::clamp(Cell(Right), 0.0, double(Width)));
  // There is nothing to fill when the box holds no pixel centre, for instance a ring that fits
  // between two centre lines.
  if (Row0 >= Row1 || Col0 >= Col1) return;
  // There is one more slot than columns: an edge right of every centre in the box flips at Col1,
  // and the scan never reads that slot.
  const std::size_t Stride = std::size_t(Col1 - Col0) + 1;
  std::vector<uint8_t> Flips(Stride * std::size_t(Row1 - Row0), 0);
  for (const auto& R : Rings)
    for (std::size_t I = 0; I < R.size(); ++I) {
      const TPoint& PA = R[I];
      const TPoint& PB = R[(I + 1) % R.size()];
      const double AX = double(PA.X) - Origin.X, AY = double(PA.Y) - Origin.Y;
      const double BX = double(PB.X) - Origin.X, BY = double(PB.Y) - Origin.Y;
      // A horizontal edge crosses no centre line, and it would divide by zero below.
      if (AY == BY) continue;
      // Rows whose centre lies at or above the lower end, below the upper.
      const int32_t J0 = int32_t(std::clamp(Cell(std::min(AY, BY) - 1e-9 * Unit), double(Row0), double(Row1)));
      const int32_t J1 = int32_t(std::clamp(Cell(std::max(AY, BY) - 1e-9 * Unit), double(Row0), double(Row1)));
      for (int32_t J = J0; J < J1; ++J) {
        const double Yc = (J + 0.5) * Unit;
        const double Xc = AX + (Yc - AY) * (BX - AX) / (BY - AY);
        // A crossing left of the grid clamps to Col0, so the whole row right of it still flips; a
        // crossing right of the box lands in the spare slot.
        const double K = std::clamp(Cell(Xc), double(Col0), double(Col1));
        Flips[std::size_t(J - Row0) * Stride + std::size_t(K - Col0)] ^= 1;
      }
    }
  for (int32_t J = Row0; J < Row1; ++J) {
    uint8_t Parity = 0;
    const uint8_t* F = &Flips[std::size_t(J - Row0) * Stride];
    uint8_t* Row = &Ink[std::size_t(J) * std::size_t(Width)];
    for (int32_t X = Col0; X < Col1; ++X) {
      Parity ^= F[X - Col0];
      // The running XOR turns flip marks into inside or outside. The OR keeps earlier ink, so
      // successive calls build a union.
      Row[X] |= Parity;
    }
  }
}

// FillEvenOdd writes only 0 or 1, so for grids filled that way the sum is the number of inked
// pixels.
int64_t TInkGrid::Count() const {
  int64_t N = 0;
  const uint8_t* P = Ink.data();
  for (std::size_t I = 0, End = Ink.size(); I < End; ++I) N += P[I];
  return N;
}

// Each element gets its own fill call, so where two elements overlap the pixels stay inked instead
// of cancelling as they would in one even-odd fill.
TInkGrid FileInk(const TCgmFile& F, int32_t Width, int32_t Height, double Unit, TPoint Origin) {
  TInkGrid G(Width, Height, Unit, Origin);
  for (const TCgmElement& E : F.Elements)
    if (E.Is(4, 7) || E.Is(4, 8)) G.FillEvenOdd(ElementRings(E));
  return G;
}

// Written is indexed with Drawn's width and height, so it must be at least that large and share
// Unit and Origin for its pixels to line up.
int64_t InkDifferences(const TInkGrid& Drawn, const TInkGrid& Written, const std::vector<std::vector<TPoint>>& Rings,
                       double Near, std::vector<TPoint>* Where) {
  // The pixel centres near each edge: row by row, the stretch of the row's
  // centre line within Near of the edge (a convex capsule around it, so
  // one stretch).
  const int32_t W = Drawn.Width, H = Drawn.Height;
  const double U = Drawn.Unit;
  std::vector<uint8_t> NearEdge(std::size_t(W) * std::size_t(H), 0);
  for (const auto& R : Rings)
    for (std::size_t I = 0; I < R.size(); ++I) {
      const TPoint& PA = R[I];
      const TPoint& PB = R[(I + 1) % R.size()];
      const double AX = double(PA.X) - Drawn.Origin.X, AY = double(PA.Y) - Drawn.Origin.Y;
      const double BX = double(PB.X) - Drawn.Origin.X, BY = double(PB.Y) - Drawn.Origin.Y;
      const double DX = BX - AX, DY = BY - AY, L2 = DX * DX + DY * DY, L = std::sqrt(L2);
      // Only rows whose centre lies within Near of the edge's vertical span can meet its capsule.
      // J0 is the first centre at or past minY - Near and J1 the last at or before maxY + Near;
      // for an edge above the grid, J1 clamps to -1 and the loop is empty.
      const int32_t J0 = int32_t(std::clamp(std::ceil((std::min(AY, BY) - Near) / U - 0.5), 0.0, double(H)));
      const int32_t J1 = int32_t(std::clamp(std::floor((std::max(AY, BY) + Near) / U - 0.5), -1.0, double(H - 1)));
      for (int32_t J = J0; J <= J1; ++J) {
        const double Y = (J + 0.5) * U;
        double Lo = INFINITY, Hi = -INFINITY;
        auto Take = [&](double A, double B) {
          if (A <= B) Lo = std::min(Lo, A), Hi = std::max(Hi, B);
        };
        // A circle of radius Near at each end meets the row's centre line in a chord of half-width
        // S: for Near 2 and a row 1.2 from the end, S = sqrt(4 - 1.44) = 1.6.
        for (const auto& [CX, CY] : {std::pair{AX, AY}, std::pair{BX, BY}})
          if (std::abs(Y - CY) <= Near) {
            const double S = std::sqrt(Near * Near - (Y - CY) * (Y - CY));
            Take(CX - S, CX + S);
          }
        if (L2 > 0) {
          // Points whose foot lies on the edge and whose distance from its
          // line is at most Near.
          double SLo = -INFINITY, SHi = INFINITY;
          // Narrows [SLo, SHi] to the X that meet both bounds. When A is 0 the value does not
          // depend on X, so the interval is either kept or emptied.
          auto Within = [&](double A, double B, double C0, double C1) {  // C0 <= A * X + B <= C1
            if (A == 0) {
              if (B < C0 || B > C1) SLo = INFINITY, SHi = -INFINITY;
              return;
            }
            const double X0 = (C0 - B) / A, X1 = (C1 - B) / A;
            SLo = std::max(SLo, std::min(X0, X1));
            SHi = std::min(SHi, std::max(X0, X1));
          };
          // (X - AX) * DX + (Y - AY) * DY is the projection onto the edge scaled by L, and it lies
          // in 0 to L2 exactly when the foot falls between A and B.
          Within(DX, DY * (Y - AY) - DX * AX, 0, L2);              // the foot on the edge
          // DX * (Y - AY) - DY * (X - AX) is L times the signed distance from the edge's line, so
          // bounding it by Near * L bounds the distance by Near.
          Within(-DY, DX * (Y - AY) + DY * AX, -Near * L, Near * L);  // near its line
          // Taking the hull of the three stretches equals taking their union, because the
          // capsule's slice of one row is a single interval.
          Take(SLo, SHi);
        }
        if (Lo > Hi) continue;
        // Keeps the columns whose centre lies in [Lo, Hi], clamped to the grid in the same way as
        // the rows.
        const int32_t I0 = int32_t(std::clamp(std::ceil(Lo / U - 0.5), 0.0, double(W)));
        const int32_t I1 = int32_t(std::clamp(std::floor(Hi / U - 0.5), -1.0, double(W - 1)));
        for (int32_t X = I0; X <= I1; ++X) NearEdge[std::size_t(J) * std::size_t(W) + std::size_t(X)] = 1;
      }
    }
  int64_t N = 0;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      if (Drawn.At(X, Y) == Written.At(X, Y) || NearEdge[std::size_t(Y) * std::size_t(W) + std::size_t(X)]) continue;
      bool Border = false;
      for (int32_t DY = -1; DY <= 1 && !Border; ++DY)
        for (int32_t DX = -1; DX <= 1; ++DX) {
          const int32_t NX = X + DX, NY = Y + DY;
          // Neighbours off the grid are skipped, so the grid's own edge does not make a pixel a
          // border pixel.
          if (NX >= 0 && NY >= 0 && NX < W && NY < H && Drawn.At(NX, NY) != Drawn.At(X, Y)) {
            Border = true;
            break;
          }
        }
      if (Border) continue;
      ++N;
      // Where is capped at eight entries, counting any it already held, while N still counts every
      // difference.
      if (Where != nullptr && Where->size() < 8)
        Where->push_back(TPoint{int32_t(std::lround(Drawn.Origin.X + (X + 0.5) * U)),
                                int32_t(std::lround(Drawn.Origin.Y + (Y + 0.5) * U))});
    }
  return N;
}

namespace {

// The walk's place in the nesting: Start, then Metafile at BEGIN METAFILE, PictureHead at BEGIN
// PICTURE, Body at BEGIN PICTURE BODY, back to Metafile at END PICTURE, and Ended at END METAFILE.
enum class TState { Start, Metafile, PictureHead, Body, Ended };

// Reads a big-endian unsigned word; the caller checks first that two bytes remain.
uint16_t WordAt(const std::string& B, std::size_t At) { return uint16_t(uint8_t(B[At]) << 8 | uint8_t(B[At + 1])); }

// The length rule of each element the writer uses: exact (> 0), or a
// multiple of Step of at least Min, or a string (-1).
struct TRule {
  int32_t Exact, Step, Min;
};
const std::map<std::pair<int32_t, int32_t>, TRule>& Rules() {
  // Keyed by (class, id). POLYGON {4, 7} has step 4 and min 12, meaning whole (X, Y) pairs and at
  // least three points. POLYGON SET takes 6-byte triples, at least three, and CELL ARRAY takes any
  // length of 20 or more. An Exact of 0 asks for no parameters at all.
  static const std::map<std::pair<int32_t, int32_t>, TRule> R{
      {{0, 1}, {-1, 0, 0}}, {{0, 2}, {0, 0, 0}},   {{0, 3}, {-1, 0, 0}}, {{0, 4}, {0, 0, 0}},  {{0, 5}, {0, 0, 0}},
      {{1, 1}, {2, 0, 0}},  {{1, 2}, {-1, 0, 0}},  {{1, 3}, {2, 0, 0}},  {{2, 2}, {2, 0, 0}},  {{2, 6}, {8, 0, 0}},
      {{2, 7}, {3, 0, 0}},  {{3, 5}, {8, 0, 0}},  {{3, 6}, {2, 0, 0}},  {{4, 1}, {-2, 4, 8}},  {{4, 7}, {-2, 4, 12}}, {{4, 8}, {-2, 6, 18}}, {{4, 9}, {-2, 1, 20}},
      {{4, 11}, {8, 0, 0}}, {{5, 2}, {2, 0, 0}},   {{5, 3}, {4, 0, 0}},  {{5, 4}, {3, 0, 0}},  {{5, 22}, {2, 0, 0}},
      {{5, 23}, {3, 0, 0}}, {{5, 29}, {3, 0, 0}},  {{5, 30}, {2, 0, 0}}, {{5, 34}, {-2, 3, 4}},
  };
  return R;
}

}  // namespace

TCgmFile WalkCGM(const std::string& B) {
  TCgmFile F;
  std::ostringstream Out;
  std::size_t Pos = 0;
  TState State = TState::Start;
  int32_t Picture = -1;
  int32_t ColourMode = 0;
  bool HasExtent = false;
  TRect Extent{};
  std::map<int32_t, uint32_t> Table;
  auto Problem = [&](std::size_t At, const std::string& What) { Out << "@" << At << ": " << What << "\n"; };

  while (Pos < B.size()) {
    TCgmElement E;
    E.Offset = Pos;
    if (Pos + 2 > B.size()) {
      Problem(Pos, "truncated header");
      break;
    }
    const uint16_t H = WordAt(B, Pos);
    Pos += 2;
    // The class sits in the top 4 bits, the id in the next 7 and the length in the low 5, where 31
    // announces the long form. A POLYGON of 12 bytes has the header 4 << 12 | 7 << 5 | 12 =
    // 0x40EC.
    E.Class = H >> 12;
    E.Id = (H >> 5) & 127;
    int32_t Length = H & 31;
    bool Truncated = false;
    if (Length == 31) {
      E.LongForm = true;
      for (bool More = true; More;) {
        if (Pos + 2 > B.size()) {
          Truncated = true;
          break;
        }
        const uint16_t L = WordAt(B, Pos);
        Pos += 2;
        // Bit 15 of each partition word says another partition follows, and the low 15 bits give
        // this partition's length: 0x8010 means 16 bytes with more to come.
        More = (L & 0x8000) != 0;
        const int32_t N = L & 0x7FFF;
        E.Partitions.push_back(N);
        if (More && (N & 1)) Problem(E.Offset, "a partition of odd length is followed by another");
        if (Pos + std::size_t(N) > B.size()) {
          Truncated = true;
          break;
        }
        E.Params.append(B, Pos, std::size_t(N));
        Pos += std::size_t(N);
        // A zero pad byte after an odd length keeps the next word on an even offset. Pos steps
        // over the pad even when it is missing or non-zero.
        if (N & 1) {
          if (Pos >= B.size() || B[Pos] != 0) Problem(E.Offset, "missing or non-zero pad byte");
          ++Pos;
        }
      }
    } else {
      if (Pos + std::size_t(Length) > B.size()) {
        Truncated = true;
      } else {
        E.Params.assign(B, Pos, std::size_t(Length));
        Pos += std::size_t(Length);
        if (Length & 1) {
          if (Pos >= B.size() || B[Pos] != 0) Problem(E.Offset, "missing or non-zero pad byte");
          ++Pos;
        }
      }
    }
    if (Truncated) {
      Problem(E.Offset, "element runs past the end of the file");
      break;
    }
    const std::string Name = "element " + std::to_string(E.Class) + "/" + std::to_string(E.Id);
    const int32_t Len = int32_t(E.Params.size());

    // The length each element must have.
    const auto Rule = Rules().find({E.Class, E.Id});
    // An element outside the table is reported but is still walked, checked for nesting and kept.
    if (Rule == Rules().end()) {
      Problem(E.Offset, "unexpected " + Name);
    } else if (Rule->second.Exact == -1) {
      // A string is one count byte followed by that many bytes, so a count of 5 needs 6 bytes.
      if (Len < 1 || Len != 1 + uint8_t(E.Params[0])) Problem(E.Offset, Name + ": string length differs from its count");
    } else if (Rule->second.Exact >= 0) {
      if (Len != Rule->second.Exact) Problem(E.Offset, Name + ": length " + std::to_string(Len));
    } else if (Len < Rule->second.Min || (E.Id == 34 ? (Len - 1) % 3 : Len % Rule->second.Step) != 0) {
      Problem(E.Offset, Name + ": length " + std::to_string(Len));
    }
    // LINE COLOUR, FILL COLOUR, 5/29 and BACKGROUND COLOUR are checked against the mode last set
    // in this picture, which BEGIN PICTURE resets to 0. Only mode 1 passes.
    if (E.Is(5, 4) || E.Is(5, 23) || E.Is(5, 29) || E.Is(2, 7))
      if (ColourMode != 1) Problem(E.Offset, Name + ": a direct colour while the mode is indexed");

    // Nesting.
    auto Expect = [&](bool Ok, const char* What) {
      if (!Ok) Problem(E.Offset, Name + " " + What);
    };
    // The nesting checks only report a problem; State still moves as each element says, and the
    // walk goes on from there.
    if (State == TState::Ended) Problem(E.Offset, Name + " after END METAFILE");
    if (E.Class == 0) {
      switch (E.Id) {
        case 1: Expect(State == TState::Start, "is not first"); State = TState::Metafile; break;
        case 2: Expect(State == TState::Metafile, "inside a picture"); State = TState::Ended; break;
        case 3:
          Expect(State == TState::Metafile, "inside a picture");
          State = TState::PictureHead;
          // Picture counts up from -1, so the first picture is 0. The picture's colour mode,
          // extent flag and colour table start afresh here.
          ++Picture;
          ColourMode = 0;
          HasExtent = false;
          Table.clear();
          break;
        case 4:
          Expect(State == TState::PictureHead, "outside a picture head");
          Expect(HasExtent, "before a VDC EXTENT");
          State = TState::Body;
          break;
        case 5: Expect(State == TState::Body, "outside a picture body"); State = TState::Metafile; break;
        default: break;
      }
    } else if (E.Class == 1) {
      // Metafile descriptor elements are allowed only before the first BEGIN PICTURE.
      Expect(State == TState::Metafile && Picture < 0, "outside the metafile head");
    } else if (E.Class == 2) {
      // COLOUR SELECTION MODE also switches to indexed colour for a cell
      // array inside the body and back (LibreOffice reads it there).
      Expect(State == TState::PictureHead || (E.Id == 2 && State == TState::Body), "outside a picture head");
    } else {
      Expect(State == TState::Body, "outside a picture body");
    }
    E.Picture = Picture;

    if (E.Is(2, 2)) ColourMode = E.Word(0);
    // A four-word VDC EXTENT sets the box that later points of this picture are checked against.
    // CheckPoint uses the min and max of each pair, so the order of the corners does not matter.
    if (E.Is(2, 6) && Len == 8) {
      Extent = TRect{E.Word(0), E.Word(1), E.Word(2), E.Word(3)};
      HasExtent = true;
      F.Extents.push_back(Extent);
      if (Extent.Left == Extent.Right || Extent.Top == Extent.Bottom) Problem(E.Offset, "VDC EXTENT without area");
    }
    auto CheckPoint = [&](int32_t X, int32_t Y) {
      const bool In = X >= std::min(Extent.Left, Extent.Right) && X <= std::max(Extent.Left, Extent.Right) &&
                      Y >= std::min(Extent.Top, Extent.Bottom) && Y <= std::max(Extent.Top, Extent.Bottom);
      if (!In) Problem(E.Offset, Name + ": point " + std::to_string(X) + "," + std::to_string(Y) + " outside the VDC EXTENT");
    };
    // Points are checked one by one only when the length is a whole number of pairs; the length
    // check above reports any other length.
    if ((E.Is(4, 1) || E.Is(4, 7)) && Len % 4 == 0)
      for (int32_t I = 0; I < Len / 4; ++I) CheckPoint(E.Word(2 * I), E.Word(2 * I + 1));
    if (E.Is(4, 8) && Len % 6 == 0)
      for (int32_t I = 0; I < Len / 6; ++I) {
        CheckPoint(E.Word(3 * I), E.Word(3 * I + 1));
        // Flags 0 to 3 pass here, and FilledRings treats 2 and 3 as closing a ring.
        if (E.Word(3 * I + 2) < 0 || E.Word(3 * I + 2) > 3) Problem(E.Offset, "POLYGON SET: bad edge flag");
      }
    if (E.Is(3, 6) && Len == 2 && E.Word(0) != 0 && E.Word(0) != 1) Problem(E.Offset, "CLIP INDICATOR: not 0 or 1");
    if ((E.Is(4, 11) || E.Is(3, 5)) && Len == 8) {
      CheckPoint(E.Word(0), E.Word(1));
      CheckPoint(E.Word(2), E.Word(3));
    }
    if (E.Is(5, 34) && Len >= 4) {
      // (LibreOffice paints the whole page in a colour given to index 0.)
      const int32_t Start = uint8_t(E.Params[0]);
      // Start is one byte, 0 to 255. Each following whole triple is stored as 0xRRGGBB at Start,
      // Start + 1 and so on, and a later table overwrites the same indices.
      if (Start < 1) Problem(E.Offset, "COLOUR TABLE starts at the background's index 0");
      for (int32_t I = 0; 1 + 3 * I + 2 < Len; ++I)
        Table[Start + I] = uint32_t(uint8_t(E.Params[1 + 3 * I])) << 16 | uint32_t(uint8_t(E.Params[2 + 3 * I])) << 8 |
                           uint8_t(E.Params[3 + 3 * I]);
    }
    // The first 20 bytes are ten words: corners P, Q and R, the cell counts, the local precision
    // and the representation mode. The cells follow them.
    if (E.Is(4, 9) && Len >= 20) {
      TCgmCells C;
      C.P = TPoint{E.Word(0), E.Word(1)};
      C.Q = TPoint{E.Word(2), E.Word(3)};
      C.R = TPoint{E.Word(4), E.Word(5)};
      for (const TPoint& P : {C.P, C.Q, C.R}) CheckPoint(P.X, P.Y);
      C.Width = E.Word(6);
      C.Height = E.Word(7);
      const int32_t Precision = E.Word(8), Mode = E.Word(9);
      // The cells count as indexed when the picture's colour mode is 0, and as direct otherwise.
      C.Indexed = ColourMode == 0;
      C.Precision = Precision;
      // Packed cells: indices of 1, 2, 4 or 8 bits (the first cell in the
      // high bits of a byte), direct colours of three 8-bit components;
      // every row starts on a word.
      const bool Valid = C.Indexed ? (Precision == 1 || Precision == 2 || Precision == 4 || Precision == 8)
                                   : Precision == 8;
      if (!Valid || Mode != 1 || C.Width <= 0 || C.Height <= 0) {
        Problem(E.Offset, "CELL ARRAY: not packed cells of a precision we read");
      } else {
        // Bytes per row, rounded up to even. Five 4-bit cells take (20 + 7) / 8 = 3 bytes, padded
        // to 4, so two rows need 20 + 8 = 28 bytes; five direct cells take 15 bytes, padded to 16.
        const int64_t Row = C.Indexed ? (int64_t(C.Width) * Precision + 7) / 8 : int64_t(C.Width) * 3;
        const int64_t Padded = Row + (Row & 1);
        if (int64_t(Len) != 20 + Padded * C.Height) {
          Problem(E.Offset, "CELL ARRAY: data length " + std::to_string(Len - 20) + " for " + std::to_string(C.Width) +
                                " x " + std::to_string(C.Height));
        } else {
          bool BadIndex = false;
          for (int32_t Y = 0; Y < C.Height; ++Y)
            for (int32_t X = 0; X < C.Width; ++X) {
              if (C.Indexed) {
                const int64_t Bit = int64_t(X) * Precision;
                const uint8_t Byte = uint8_t(E.Params[std::size_t(20 + Padded * Y + Bit / 8)]);
                // A cell's bits start Bit % 8 below the top of its byte: at precision 4, cell 0
                // shifts by 4 (high nibble) and cell 1 by 0 (low nibble).
                const int32_t Index = (Byte >> (8 - Precision - Bit % 8)) & ((1 << Precision) - 1);
                const auto It = Table.find(Index);
                if (It == Table.end()) BadIndex = true;
                // An index missing from the table becomes 0, and the element is reported once
                // however many cells miss.
                C.Rgb.push_back(It == Table.end() ? 0 : It->second);
              } else {
                const std::size_t At = std::size_t(20 + Padded * Y + 3 * X);
                C.Rgb.push_back(uint32_t(uint8_t(E.Params[At])) << 16 | uint32_t(uint8_t(E.Params[At + 1])) << 8 |
                                uint8_t(E.Params[At + 2]));
              }
            }
          if (BadIndex) Problem(E.Offset, "CELL ARRAY: an index outside the colour table");
        }
      }
      // Rejected cell arrays are kept too, with an empty Rgb, so Images gets one entry for each
      // CELL ARRAY of 20 bytes or more.
      F.Images.push_back(std::move(C));
    }
    F.Elements.push_back(std::move(E));
  }
  // Findings are one "@offset: text" line each, and a file that stops without END METAFILE gets
  // one more at the final position.
  if (State != TState::Ended) Problem(Pos, "no END METAFILE at the end");
  F.Problems = Out.str();
  return F;
}

// The shell's command -v succeeds only when it finds soffice on the path.
bool HasLibreOffice() { return RunTool("command -v soffice").Status == 0; }

std::string LibreOfficeCommand() {
  // A profile of our own: no first-start dialogs, no clash with a running
  // office or with the office of another test program running beside this
  // one.  One for the whole program: a new profile costs LibreOffice a
  // second start on its first call.
  static const std::string Profile = OutputFolder() + "/.lo-profile";
  // The limit only ends a hang: a call takes seconds alone and can take
  // minutes on a busy machine.
  return "timeout 600 soffice -env:UserInstallation=file://" + Profile + " --headless --norestore";
}

// Runs one conversion over every matching file of Folder, from inside Folder. Only the call's
// output text is returned, not its status.
std::string ConvertWithLibreOffice(const std::string& Folder, bool Pdf, const std::string& Extension) {
  const TToolResult R = RunTool("cd '" + Folder + "' && " + LibreOfficeCommand() + " --convert-to " +
                                (Pdf ? "pdf" : "png") + " --outdir '" + Folder + "' *." + Extension);
  return R.Output;
}

}  // namespace qd::test
