// The SHX shape interpreter, the cache of shape paths and string layout.

#include <algorithm>
#include <cmath>
#include <limits>

#include "fonts/SHX.h"

namespace qd {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Root2Half = 0.70710678118654752440;

// Unit vectors of the eight octant directions (multiples of 45 degrees),
// exact on the axes.
constexpr double OctantCos[8] = {1, Root2Half, 0, -Root2Half, -1, -Root2Half, 0, Root2Half};
constexpr double OctantSin[8] = {0, Root2Half, 1, Root2Half, 0, -Root2Half, -1, -Root2Half};

// Wraps any octant number into 0..7, negative ones included: -3 gives ((-3 % 8) + 8) % 8 = 5.
int32_t Octant(int32_t K) { return ((K % 8) + 8) % 8; }

// Direction vectors of the one-byte vector commands.
constexpr double VectorDX[16] = {1, 1, 1, 0.5, 0, -0.5, -1, -1, -1, -1, -1, -0.5, 0, 0.5, 1, 1};
// Indexed by the low nibble of a vector byte. The diagonal-ish entries use 0.5 so that, for
// example, direction 1 moves (1, 0.5) per unit of length.
constexpr double VectorDY[16] = {0, 0.5, 1, 1, 1, 1, 1, 0.5, 0, -0.5, -1, -1, -1, -1, -1, -0.5};

// The box of the drawn segments of a path: both ends of every drawn
// segment and, for arcs, points along the arc.
void ComputeBox(TqdSHXShapePath& Path) {
  // Starts from the widest possible sentinels so the first point taken sets every bound.
  constexpr double Big = std::numeric_limits<double>::max();
  double MinX = Big, MinY = Big, MaxX = -Big, MaxY = -Big;
  bool Any = false;
  auto Take = [&](double X, double Y) {
    MinX = std::min(MinX, X);
    MaxX = std::max(MaxX, X);
    MinY = std::min(MinY, Y);
    MaxY = std::max(MaxY, Y);
    Any = true;
  };
  const TqdSHXPoints& P = Path.Points;
  // Starts at 1 because a drawn segment runs from the previous point to this one. A pen-up point
  // counts only as the start of a following drawn segment.
  for (size_t I = 1; I < P.size(); ++I) {
    if (!P[I].PenDown) continue;
    const TqdSHXPoint& A = P[I - 1];
    const TqdSHXPoint& B = P[I];
    Take(A.X, A.Y);
    Take(B.X, B.Y);
    const double Bulge = B.Bulge;
    // A straight segment is bounded by its two ends, already taken.
    if (Bulge == 0) continue;
    const double DX = B.X - A.X, DY = B.Y - A.Y;
    const double Chord = std::hypot(DX, DY);
    // A zero-length chord has no centre, and a NaN or infinite bulge has no usable arc; both keep
    // only their ends.
    if (!(Chord > 0) || !std::isfinite(Bulge)) continue;
    // The centre lies on the chord's left normal, (1/b - b)/2 half chords
    // from its middle; the arc turns by 4·atan(b).
    const double K = (1.0 / Bulge - Bulge) / 2 * (Chord / 2);
    const double CX = (A.X + B.X) / 2 - DY / Chord * K;
    const double CY = (A.Y + B.Y) / 2 + DX / Chord * K;
    const double Angle = 4 * std::atan(Bulge);
    // Arcs with |bulge| >= 0.5 (turning about 106 degrees or more) get 15 samples, flatter ones 5.
    // The last sample lands on B.
    const int32_t N = std::fabs(Bulge) >= 0.5 ? 15 : 5;
    for (int32_t Step = 1; Step <= N; ++Step) {
      const double T = Angle * Step / N;
      const double C = std::cos(T), S = std::sin(T);
      // A rotated about the centre by T.
      Take(CX + (A.X - CX) * C - (A.Y - CY) * S, CY + (A.X - CX) * S + (A.Y - CY) * C);
    }
  }
  // A path with no drawn segment, such as a space, gets an all-zero box.
  if (!Any) {
    Path.MinX = Path.MaxX = Path.MinY = Path.MaxY = 0;
    return;
  }
  Path.MinX = MinX;
  Path.MaxX = MaxX;
  Path.MinY = MinY;
  Path.MaxY = MaxY;
  // A top beyond ±90000 zeroes both vertical bounds, while MinX and MaxX stay as measured.
  if (Path.MaxY > 90000 || Path.MaxY < -90000) Path.MaxY = Path.MinY = 0;
}

bool HasStyle(TrkFontStyles Style, TrkFontStyle S) { return (Style & rkFontStyles(S)) != 0; }

// The single-byte characters of a string with big-font characters take the
// big font's height; a main font without Above (a shape library) or a big
// font without one keeps the size.
double BigFontRatio(const TqdSHXFont* Font, const TqdSHXFont* BigFont) {
  // Falls back to 1 without a big font or when either Above is not positive. For example, a
  // big-font Above of 8 over a main Above of 6 gives 1.333.
  if (!BigFont || Font->GetAbove() <= 0 || BigFont->GetAbove() <= 0) return 1.0;
  return double(BigFont->GetAbove()) / Font->GetAbove();
}

}  // namespace

// The state of one run of a definition.
struct TqdSHXFont::TRun {
  // Pen position in the units of the path being built. Nested extended sub-shapes move the same
  // position.
  double X;
  double Y;
  // Multiplied and divided by codes 4 and 3. Starts at 1 for each build.
  double Scale;
  bool Vertical;
  // The list the run appends to. It is not owned by the run.
  TqdSHXPoints* Points;
  // Nesting level of the run, checked against SHXMaxShapeDepth before each sub-shape.
  int32_t Depth;
  // Command bytes the run (with its nested extended sub-shapes) may still
  // read: a shape that calls long sub-shapes many times fails instead of
  // running for minutes.
  int64_t Budget;
};

namespace {
// 2^22 = 4194304 command bytes per build. A non-extended sub-shape gets a fresh budget from its
// own BuildPath.
constexpr int64_t SHXRunBudget = int64_t(1) << 22;
}

// Reads one definition's command bytes and appends points to Run.Points. Each point carries a
// bulge and whether the segment leading to it is drawn. Running past the bytes or hitting code 0
// ends the shape successfully with the points so far. Exceeding the point limit, the budget, the
// depth, or meeting a missing or failing sub-shape returns false.
bool TqdSHXFont::InterpretShape(TqdSHXRecord& Record, TRun& Run) {
  if (!Record.Data) return false;
  // The bytes stay while they run: definitions are only read when absent
  // and only dropped by the build of their own shape, which a shape being
  // run cannot reach (it is marked as building).
  const std::vector<uint8_t>& D = *Record.Data;
  const bool Extended = IsExtended;
  const size_t N = D.size();
  // Commands begin one byte past the position ParseShapeName returns.
  size_t P = static_cast<size_t>(ParseShapeName(Record)) + 1;
  TqdSHXPoints& Out = *Run.Points;
  // Once SHXMaxShapePoints points exist, every further point fails the whole run.
  auto Emit = [&](double Bulge, bool Down) {
    if (Out.size() >= size_t(SHXMaxShapePoints)) return false;
    Out.push_back({Run.X, Run.Y, Bulge, Down});
    return true;
  };
  // A pen-up point at the start position gives the first drawn segment its start.
  if (!Emit(0, false)) return false;

  bool PenDown = true;
  // Code 14 sets Skip for the next command only. It is copied to Skipped and cleared before the
  // switch, so a skipped command still consumes its parameter bytes.
  bool Skip = false;
  double StackX[4], StackY[4];
  int32_t Top = 0;
  // A command whose parameters run past the definition ends the shape.
  auto Has = [&](size_t Count) { return Count <= N - P; };
  // Reads a parameter as signed, so 0xFF gives -1.
  auto SByte = [&]() { return static_cast<double>(static_cast<int8_t>(D[P++])); };

  while (P < N) {
    // Each command byte costs one unit of budget, whether or not it is skipped.
    if (--Run.Budget < 0) return false;
    const uint8_t Cmd = D[P++];
    if (Cmd == 0) break;
    const bool Skipped = Skip;
    Skip = false;
    switch (Cmd) {
      case 1:
        if (!Skipped) PenDown = true;
        break;
      case 2:
        if (!Skipped) PenDown = false;
        break;
      case 3: {
        if (!Has(1)) return true;
        const uint8_t V = D[P++];
        // A zero divisor leaves the scale as it is.
        if (!Skipped && V != 0) Run.Scale /= V;
        break;
      }
      case 4: {
        if (!Has(1)) return true;
        const uint8_t V = D[P++];
        if (!Skipped) Run.Scale *= V;
        break;
      }
      case 5:
        if (!Skipped) {
          // A fifth push ends the shape as a success, keeping what was drawn.
          if (Top == 4) return true;  // the stack holds four positions
          StackX[Top] = Run.X;
          StackY[Top] = Run.Y;
          ++Top;
        }
        break;
      case 6:
        // A pop on an empty stack does nothing. A successful pop emits a pen-up point, so the next
        // segment starts at the restored position.
        if (!Skipped && Top > 0) {
          --Top;
          Run.X = StackX[Top];
          Run.Y = StackY[Top];
          if (!Emit(0, false)) return false;
        }
        break;
      case 7: {
        if (Extended) {
          // An unused byte, the sub-shape's number (high byte first), its
          // origin and its (unused) width and height.
          if (!Has(7)) return true;
          // Bytes P+1 and P+2 hold the number, and P+3 and P+4 the origin as unsigned bytes. The
          // origin replaces the pen position rather than being added to it.
          const uint32_t Sub = (uint32_t(D[P + 1]) << 8) | D[P + 2];
          const double OX = D[P + 3], OY = D[P + 4];
          P += 7;
          if (Skipped) break;
          Run.X = OX * Run.Scale;
          Run.Y = OY * Run.Scale;
          const int32_t Index = FindShapeIndex(Sub);
          if (Index < 0) return false;
          if (Run.Depth >= SHXMaxShapeDepth) {
            ++DepthFailures;
            return false;
          }
          // Run is shared with the sub-shape, so its pen position, scale and points carry straight
          // back into this shape.
          TqdSHXRecord& SubRecord = Shapes[Index];
          if (!SubRecord.Data && !LoadShapeDefinition(Index)) return false;
          ++Run.Depth;
          const bool Ok = InterpretShape(SubRecord, Run);
          --Run.Depth;
          if (!Ok) return false;
        } else {
          // Shape libraries name a sub-shape in one byte, other fonts in two bytes, high byte
          // first. The sub-shape is built and cached as its own path, then copied in at the pen
          // position by GetShapePointsAt.
          const size_t Bytes = FontType == SHXFontShapes ? 1 : 2;
          if (!Has(Bytes)) return true;
          const uint32_t Sub = Bytes == 1 ? D[P] : ((uint32_t(D[P]) << 8) | D[P + 1]);
          P += Bytes;
          if (Skipped) break;
          if (!GetShapePointsAt(Sub, Run.X, Run.Y, Run.Scale, Run.Vertical, Out, Run.Depth + 1)) return false;
          // GetShapePointsAt appends without checking the point limit, so the check happens here.
          if (Out.size() > size_t(SHXMaxShapePoints)) return false;
        }
        break;
      }
      case 8: {
        if (!Has(2)) return true;
        // For example, bytes 3 and 0xFE at scale 2 move the pen by (6, -4).
        const double DX = SByte(), DY = SByte();
        if (!Skipped) {
          Run.X += DX * Run.Scale;
          Run.Y += DY * Run.Scale;
          if (!Emit(0, PenDown)) return false;
        }
        break;
      }
      case 9:
        // Pairs follow until a (0, 0) pair. Each pair costs budget, and a list cut short ends the
        // shape.
        for (;;) {
          if (--Run.Budget < 0) return false;
          if (!Has(2)) return true;
          const double DX = SByte(), DY = SByte();
          if (DX == 0 && DY == 0) break;
          if (!Skipped) {
            Run.X += DX * Run.Scale;
            Run.Y += DY * Run.Scale;
            if (!Emit(0, PenDown)) return false;
          }
        }
        break;
      case 10: {
        if (!Has(2)) return true;
        // R is the radius byte times the scale. In SC, bit 7 is clockwise, bits 4-6 the start
        // octant and bits 0-3 the octant count.
        const double R = D[P] * Run.Scale;
        const uint8_t SC = D[P + 1];
        P += 2;
        if (Skipped) break;
        const bool Clockwise = (SC & 0x80) != 0;
        const int32_t S = (SC >> 4) & 7;
        const int32_t C = SC & 0x0F;
        // The pen lies on the circle at the start octant, so the centre is R back along that
        // direction.
        const double CX = Run.X - R * OctantCos[S];
        const double CY = Run.Y - R * OctantSin[S];
        if (C > 0) {
          const int32_t End = Octant(Clockwise ? S - C : S + C);
          Run.X = CX + R * OctantCos[End];
          Run.Y = CY + R * OctantSin[End];
          // An arc of C octants turns C·45 degrees, and its bulge is tan(angle / 4). For example,
          // SC 0x12 runs from octant 1 to octant 3 with bulge tan(22.5°) ≈ 0.414.
          const double Bulge = std::tan(C * Pi / 16);
          if (!Emit(Clockwise ? -Bulge : Bulge, PenDown)) return false;
        } else {
          // A full circle as two half circles.
          const int32_t Opposite = Octant(Clockwise ? S - 4 : S + 4);
          const double Bulge = Clockwise ? 1.0 : -1.0;
          const double SX = Run.X, SY = Run.Y;
          Run.X = CX + R * OctantCos[Opposite];
          Run.Y = CY + R * OctantSin[Opposite];
          if (!Emit(Bulge, PenDown)) return false;
          Run.X = SX;
          Run.Y = SY;
          if (!Emit(Bulge, PenDown)) return false;
        }
        break;
      }
      case 11: {
        if (!Has(5)) return true;
        // The five bytes are the start offset, end offset, radius high byte, radius low byte and
        // SC. SC packs like code 10, but a count of 0 means all 8 octants.
        const int32_t StartOffset = D[P], EndOffset = D[P + 1];
        const double R = (D[P + 2] * 256.0 + D[P + 3]) * Run.Scale;
        const uint8_t SC = D[P + 4];
        P += 5;
        if (Skipped) break;
        const bool Clockwise = (SC & 0x80) != 0;
        const int32_t S = (SC >> 4) & 7;
        int32_t C = SC & 0x0F;
        if (C == 0) C = 8;
        // Offsets are in 256ths of an octant, taken as whole degrees
        // rounded up; an end offset of no degree stands for a whole octant.
        const double StartDeg = (StartOffset * 45 + 255) / 256;
        double EndDeg = (EndOffset * 45 + 255) / 256;
        if (EndDeg < 0.9) EndDeg = 45;
        const double Sign = Clockwise ? -1.0 : 1.0;
        // Start and end angles on the circle. The pen moves by the difference of the two circle
        // points, so the centre is never needed. For example, S 0, C 1 and both offsets 0 give A0
        // = 0 and A1 = 45 degrees.
        const double A0 = (S * 45 + Sign * StartDeg) * Pi / 180;
        const double A1 = (S * 45 + Sign * ((C - 1) * 45 + EndDeg)) * Pi / 180;
        Run.X += R * (std::cos(A1) - std::cos(A0));
        Run.Y += R * (std::sin(A1) - std::sin(A0));
        if (!Emit(std::tan((A1 - A0) / 4), PenDown)) return false;
        break;
      }
      case 12: {
        if (!Has(3)) return true;
        // The third byte is the bulge in 127ths: 127 draws a half circle to the left and 0 a
        // straight line.
        const double DX = SByte(), DY = SByte(), B = SByte();
        if (!Skipped) {
          Run.X += DX * Run.Scale;
          Run.Y += DY * Run.Scale;
          if (!Emit(B / 127, PenDown)) return false;
        }
        break;
      }
      case 13:
        // Like code 12 repeated. The (0, 0) terminator has no bulge byte after it.
        for (;;) {
          if (--Run.Budget < 0) return false;
          if (!Has(2)) return true;
          const double DX = SByte(), DY = SByte();
          if (DX == 0 && DY == 0) break;
          if (!Has(1)) return true;
          const double B = SByte();
          if (!Skipped) {
            Run.X += DX * Run.Scale;
            Run.Y += DY * Run.Scale;
            if (!Emit(B / 127, PenDown)) return false;
          }
        }
        break;
      case 14:
        // The next command belongs to vertical text only.
        Skip = !Run.Vertical;
        break;
      case 15:
        break;
      default:
        if (!Skipped) {
          // The high nibble is the length and the low nibble the direction. For example, 0x34
          // moves 3 units along direction 4, which is (0, 1).
          const double L = Cmd >> 4;
          const int32_t Dir = Cmd & 0x0F;
          Run.X += L * VectorDX[Dir] * Run.Scale;
          Run.Y += L * VectorDY[Dir] * Run.Scale;
          if (!Emit(0, PenDown)) return false;
        }
        break;
    }
  }
  // Bytes ending without a 0 command also end the shape successfully.
  return true;
}

bool TqdSHXFont::InterpretExtendedShape(TqdSHXRecord& Record, TRun& Run) {
  // InterpretShape reads code 7 in the extended form for these fonts.
  return InterpretShape(Record, Run);
}

// Builds the cached path of one shape for one writing direction at the given nesting depth,
// through a fresh run at the origin with scale 1. Once the path is built, its bytes are released.
bool TqdSHXFont::BuildPath(int32_t Index, bool Vertical, int32_t Depth) {
  TqdSHXRecord& R = Shapes[Index];
  TqdSHXShapePath& Path = R.Path(Vertical);
  if (Path.Built) return true;
  // A shape that reaches itself through code 7 finds its path Building and fails.
  if (Path.Failed || Path.Building) return false;
  if (Depth > SHXMaxShapeDepth) {
    ++DepthFailures;
    return false;
  }
  // A font over its point total fails here without marking the path, unlike a failed load.
  if (CachedPoints >= SHXMaxFontPoints) return false;
  if (!R.Data && !LoadShapeDefinition(Index)) {
    Path.Failed = true;
    return false;
  }
  // A failure caused by depth leaves the path unmarked, so a later build from a shallower depth
  // can try again. Any other failure marks it Failed for good.
  const int32_t DepthFailuresBefore = DepthFailures;
  TqdSHXPoints Points;
  TRun Run{0, 0, 1.0, Vertical, &Points, Depth, SHXRunBudget};
  Path.Building = true;
  const bool Ok = IsExtended ? InterpretExtendedShape(R, Run) : InterpretShape(R, Run);
  Path.Building = false;
  if (!Ok) {
    if (DepthFailures == DepthFailuresBefore) Path.Failed = true;
    return false;
  }
  // The advance is where the pen ended, and Scale is the scale the shape ended at.
  // GetShapePointsAt applies both to its caller.
  Path.Points = std::move(Points);
  Path.AdvanceX = Run.X;
  Path.AdvanceY = Run.Y;
  Path.Scale = Run.Scale;
  ComputeBox(Path);
  Path.Built = true;
  CachedPoints += static_cast<int64_t>(Path.Points.size());
  // Once the path is cached, its bytes are dropped, which is why InterpretShape loads absent
  // definitions itself.
  R.Data.reset();
  return true;
}

// Appends the cached path offset by (X, Y) and scaled by Scale, then moves the pen by the scaled
// advance. For example, an advance of (6, 0) at scale 2 from X = 10 leaves X = 22. A shape that
// changed its own scale passes that change on through Scale.
bool TqdSHXFont::GetShapePointsAt(uint32_t Code, double& X, double& Y, double& Scale, bool Vertical,
                                  TqdSHXPoints& Points, int32_t Depth) {
  const int32_t Index = FindShapeIndex(Code);
  if (Index < 0 || !BuildPath(Index, Vertical, Depth)) return false;
  const TqdSHXShapePath& Path = Shapes[Index].Path(Vertical);
  Points.reserve(Points.size() + Path.Points.size());
  for (const TqdSHXPoint& P : Path.Points) Points.push_back({P.X * Scale + X, P.Y * Scale + Y, P.Bulge, P.PenDown});
  X += Path.AdvanceX * Scale;
  Y += Path.AdvanceY * Scale;
  Scale *= Path.Scale;
  return true;
}

bool TqdSHXFont::GetShapePoints(uint32_t Code, double& X, double& Y, double& Scale, bool Vertical,
                                TqdSHXPoints& Points) {
  return GetShapePointsAt(Code, X, Y, Scale, Vertical, Points, 0);
}

// Returns null for an unknown code or a path that cannot be built.
const TqdSHXShapePath* TqdSHXFont::GetShapePath(uint32_t Code, bool Vertical) {
  const int32_t Index = FindShapeIndex(Code);
  if (Index < 0 || !BuildPath(Index, Vertical, 0)) return nullptr;
  return &Shapes[Index].Path(Vertical);
}

bool TqdSHXFont::AddCharPolylines(uint32_t Code, bool Vertical, double& X, double& Y, TqdSHXPoints& Points,
                                  bool Overline, bool Underline) {
  const double X0 = X, Y0 = Y;
  double Scale = 1.0;
  if (!GetShapePoints(Code, X, Y, Scale, Vertical, Points)) return false;
  // W is the character's horizontal advance. Both lines are shifted left by 0.15·W.
  const double W = X - X0;
  const double A = Above;
  // Each line is a pen-up point and a pen-down point. The underline sits at -0.2·Above and the
  // overline at 1.2·Above of this font: with Above 10 and W 8, the underline is at Y0 - 2 from X0
  // - 1.2 to X0 + 6.8.
  if (Underline) {
    Points.push_back({X0 - 0.15 * W, Y0 - 0.2 * A, 0, false});
    Points.push_back({X - 0.15 * W, Y0 - 0.2 * A, 0, true});
  }
  if (Overline) {
    Points.push_back({X0 - 0.15 * W, Y0 + 1.2 * A, 0, false});
    Points.push_back({X - 0.15 * W, Y0 + 1.2 * A, 0, true});
  }
  return true;
}

bool TqdSHXFont::AddScaledCharPolylines(uint32_t Code, bool Vertical, double& X, double& Y, TqdSHXPoints& Points,
                                        bool Overline, bool Underline, double Factor) {
  TqdSHXPoints Scratch;
  double SX = 0, SY = 0;
  // Laid out at the origin so that Factor scales the character, its lines and its advance together
  // before the offset by (X, Y) is added.
  if (!AddCharPolylines(Code, Vertical, SX, SY, Scratch, Overline, Underline)) return false;
  Points.reserve(Points.size() + Scratch.size());
  for (const TqdSHXPoint& P : Scratch) Points.push_back({X + Factor * P.X, Y + Factor * P.Y, P.Bulge, P.PenDown});
  X += Factor * SX;
  Y += Factor * SY;
  return true;
}

// ---------------------------------------------------------------- strings

std::vector<TqdSHXChar> BuildSHXWideText(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                                         std::u16string_view Wide, bool& UsedBig) {
  (void)Font;
  UsedBig = false;
  // Extended big fonts are never used for pairing.
  const bool UseBig = BigFont && BigFont->IsLoaded() && !BigFont->GetIsExtended();
  std::vector<TqdSHXChar> Chars;
  // An engaged Text wins even when empty; Wide is read only without one.
  if (Text) {
    const std::string_view S = *Text;
    Chars.reserve(S.size());
    for (size_t I = 0; I < S.size(); ++I) {
      const uint8_t Lead = static_cast<uint8_t>(S[I]);
      // A byte pair the big font accepts becomes one character coded Lead * 256 + Trail: 0x81 then
      // 0x40 gives 0x8140. The last byte of the string is always single.
      if (UseBig && I + 1 < S.size()) {
        const uint8_t Trail = static_cast<uint8_t>(S[I + 1]);
        if (BigFont->IsBigFontChar(Lead, Trail)) {
          Chars.push_back({true, static_cast<uint16_t>(Lead * 256 + Trail)});
          UsedBig = true;
          ++I;
          continue;
        }
      }
      Chars.push_back({false, Lead});
    }
  } else {
    Chars.reserve(Wide.size());
    // Each UTF-16 unit is classified alone.
    for (const char16_t C : Wide) {
      const bool Big = UseBig && BigFont->IsBigFontCode(static_cast<uint16_t>(C));
      UsedBig = UsedBig || Big;
      Chars.push_back({Big, static_cast<uint16_t>(C)});
    }
  }
  return Chars;
}

bool HasBigFontChars(TqdSHXFont* BigFont, std::optional<std::string_view> Text, std::u16string_view Wide) {
  if (!BigFont || !BigFont->IsLoaded() || BigFont->GetIsExtended()) return false;
  if (Text) {
    const std::string_view S = *Text;
    // Tests every adjacent byte pair, without skipping past pairs already accepted.
    for (size_t I = 0; I + 1 < S.size(); ++I)
      if (BigFont->IsBigFontChar(static_cast<uint8_t>(S[I]), static_cast<uint8_t>(S[I + 1]))) return true;
    return false;
  }
  for (const char16_t C : Wide)
    if (BigFont->IsBigFontCode(static_cast<uint16_t>(C))) return true;
  return false;
}

void GetFontAboveBelow(const TqdSHXFont* Font, const TqdSHXFont* BigFont, bool UsedBig, double& Above, double& Below) {
  Above = Font ? Font->GetAbove() : 0;
  Below = Font ? Font->GetBelow() : 0;
  // The big font's non-zero values replace the main font's only when big-font characters were
  // used.
  if (UsedBig && BigFont) {
    if (BigFont->GetAbove() != 0) Above = BigFont->GetAbove();
    if (BigFont->GetBelow() != 0) Below = BigFont->GetBelow();
  }
}

void BuildSHXStringPolylines(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                             bool& UsedBig, TqdSHXPoints& Points, double& X, double& Y, TrkFontStyles Style,
                             bool Vertical, std::u16string_view Wide) {
  UsedBig = false;
  if (!Font) return;
  const std::vector<TqdSHXChar> Chars = BuildSHXWideText(Font, BigFont, Text, Wide, UsedBig);
  const bool Under = HasStyle(Style, fmUnderline);
  // Strike-out is drawn as the overline at 1.2·Above.
  const bool Over = HasStyle(Style, fmStrikeOut);
  if (!UsedBig) {
    // A character that cannot be built is replaced by "?". A failing "?" adds nothing.
    for (const TqdSHXChar& C : Chars)
      if (!Font->AddCharPolylines(C.Code, Vertical, X, Y, Points, Over, Under))
        Font->AddCharPolylines('?', Vertical, X, Y, Points, Over, Under);
    return;
  }
  // Single-byte characters next to big-font ones take the big font's height.
  const double Ratio = BigFontRatio(Font, BigFont);
  for (const TqdSHXChar& C : Chars) {
    if (C.Big) {
      if (!BigFont->AddCharPolylines(C.Code, Vertical, X, Y, Points, Over, Under))
        Font->AddScaledCharPolylines('?', Vertical, X, Y, Points, Over, Under, Ratio);
    } else if (!Font->AddScaledCharPolylines(C.Code, Vertical, X, Y, Points, Over, Under, Ratio)) {
      Font->AddScaledCharPolylines('?', Vertical, X, Y, Points, Over, Under, Ratio);
    }
  }
}

// Computes the box, advance and width of a string as BuildSHXStringPolylines would draw it, from
// cached paths alone and without producing points.
void MeasureSHXString(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                      std::u16string_view Wide, bool Vertical, TrkFontStyles Style, TqdSHXStringMetrics& Metrics) {
  Metrics = TqdSHXStringMetrics{};
  if (!Font) return;
  bool UsedBig = false;
  const std::vector<TqdSHXChar> Chars = BuildSHXWideText(Font, BigFont, Text, Wide, UsedBig);
  if (Chars.empty()) return;
  const double Ratio = BigFontRatio(Font, BigFont);
  // Single-byte characters are drawn at Ratio only when the string holds big-font characters.
  const double DBig = UsedBig ? Ratio : 1.0;

  // Each character as it is drawn: its path, the factor it is drawn at and
  // the Above (times that factor) its under- and overline are placed by.
  struct TItem {
    const TqdSHXShapePath* Path;
    double D;
    double LineAbove;
    bool Space;
  };
  std::vector<TItem> Items;
  Items.reserve(Chars.size());
  for (const TqdSHXChar& C : Chars) {
    const TqdSHXShapePath* Path = nullptr;
    TItem It{nullptr, 1.0, 0, false};
    if (C.Big) {
      Path = BigFont->GetShapePath(C.Code, Vertical);
      It.D = 1.0;
      It.LineAbove = BigFont->GetAbove();
      It.Space = C.Code == 32;
      if (!Path) {
        // Drawn as the main font's "?" at the big font's height.
        Path = Font->GetShapePath('?', Vertical);
        It.D = Ratio;
        It.LineAbove = Font->GetAbove() * Ratio;
        It.Space = false;
      }
    } else {
      Path = Font->GetShapePath(C.Code, Vertical);
      It.D = DBig;
      It.LineAbove = Font->GetAbove() * DBig;
      It.Space = C.Code == 32;
      if (!Path) {
        Path = Font->GetShapePath('?', Vertical);
        It.Space = false;
      }
    }
    if (!Path) continue;  // not even "?": the character is left out
    It.Path = Path;
    Items.push_back(It);
  }
  GetFontAboveBelow(Font, BigFont, UsedBig, Metrics.Above, Metrics.Below);
  if (Items.empty()) return;
  const bool Under = HasStyle(Style, fmUnderline);
  const bool Over = HasStyle(Style, fmStrikeOut);

  // Vertical text sums the vertical advances into Bottom and takes the widest horizontal extent.
  // Top keeps its value from the reset, and under- and overlines are not counted.
  if (Vertical) {
    double Left = 100000, Right = -100000, Bottom = 0;
    for (const TItem& It : Items) {
      Left = std::min(Left, It.Path->MinX * It.D);
      Right = std::max(Right, It.Path->MaxX * It.D);
      Bottom += It.Path->AdvanceY * It.D;
    }
    Metrics.Left = Left;
    Metrics.Right = Right;
    Metrics.Bottom = Bottom;
    Metrics.Width = Right - Left;
    Metrics.Height = Metrics.Top - Metrics.Bottom;
    return;
  }

  double Bottom = 100000, Top = -100000, SumA = 0, SumW = 0;
  int32_t LastDir = 1;
  const size_t Count = Items.size();
  for (size_t I = 0; I < Count; ++I) {
    const TItem& It = Items[I];
    const TqdSHXShapePath& P = *It.Path;
    const double D = It.D;
    const bool First = I == 0, Last = I + 1 == Count;
    Bottom = std::min(Bottom, P.MinY * D);
    if (Under) Bottom = std::min(Bottom, -0.2 * It.LineAbove);
    Top = std::max(Top, P.MaxY * D);
    if (Over) Top = std::max(Top, 1.2 * It.LineAbove);
    // Forward advances, or ones within 0.01 of zero, count as left to right.
    if (P.AdvanceX >= 0 || std::fabs(P.AdvanceX) <= 0.01) {
      LastDir = 1;
      double A, L, R;
      if (It.Space && (First || Last)) {
        // A leading or trailing space counts by its advance, not its box.
        A = P.AdvanceX * D;
        L = 0;
        R = A;
      } else {
        R = P.MaxX * D;
        // A glyph whose ink reaches past its advance widens the string by its box.
        A = std::max(R, P.AdvanceX * D);
        L = P.MinX * D;
      }
      // A one-character string only takes this branch, so its width is A, not R.
      if (First) {
        Metrics.Left = L;
        SumA = A;
        SumW = A;
        Metrics.Advance = A;
        Metrics.Right = R;
      } else if (!Last) {
        SumA += A;
        SumW += A;
      } else {
        SumA += A;
        SumW += R;
        Metrics.Right = SumW;
        Metrics.Advance = SumA;
      }
    } else {
      // A backward advance shifts Left by the advance, or by the ink left for a final non-space
      // character.
      LastDir = -1;
      if (Last && !It.Space)
        Metrics.Left += P.MinX * D;
      else
        Metrics.Left += P.AdvanceX * D;
    }
  }
  Metrics.Bottom = Bottom;
  Metrics.Top = Top;
  // Ending on a backward character makes the width negative.
  Metrics.Width = LastDir == 1 ? SumW : -(Metrics.Right - Metrics.Left);
  Metrics.Height = Top - Bottom;
}

}  // namespace qd
