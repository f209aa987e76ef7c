/*
 * Provides a flat drawing API that returns status codes and draws through Cairo, over matrices,
 * paths, brushes, pens, images, image attributes and graphics objects. Callers create these
 * objects on the heap through Make and free them with the matching delete call. Every drawing call
 * opens a TPass, which points a Cairo context at the graphics' bitmap or device context and
 * applies, in order, the device clip, the graphics' clip path, the pixel offset, the page-unit
 * scale and the world transform. The call then builds its path, sets the brush or pen source, and
 * fills, strokes or paints. End flushes the pixels, or, for a context without a surface,
 * rasterises the recorded drawing into a temporary layer and alpha-blends it in, while Guard turns
 * exceptions into status codes.
 */
#include "platform/GdipFlat.h"

#include "platform/BoundCairo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Bmp.h"
#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Jpeg.h"
#include "platform/Metafile.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "platform/Surface.h"

namespace qd {

namespace {

constexpr double Pi = 3.14159265358979323846;

// A 2 x 3 matrix with row vectors, computed in doubles.
struct TAffine {
  // Defaults to the identity; a point (x, y) maps to (x*M11 + y*M21 + DX, x*M12 + y*M22 + DY).
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, DX = 0, DY = 0;
};

// A applied first, then B.
TAffine Compose(const TAffine& A, const TAffine& B) {
  // Multiplies the row-vector matrices as A*B, so a point goes through A and then B; for example,
  // A = translate (5, 0) and B = scale 2 give DX = 5*2 = 10, so the origin lands on (10, 0).
  return {A.M11 * B.M11 + A.M12 * B.M21, A.M11 * B.M12 + A.M12 * B.M22,
          A.M21 * B.M11 + A.M22 * B.M21, A.M21 * B.M12 + A.M22 * B.M22,
          A.DX * B.M11 + A.DY * B.M21 + B.DX, A.DX * B.M12 + A.DY * B.M22 + B.DY};
}

double Determinant(const TAffine& A) { return A.M11 * A.M22 - A.M12 * A.M21; }

// True when every element is finite as a float (matrices keep floats).
bool FiniteAffine(const TAffine& A) {
  // Set narrows each element to float, so a double above float max would become infinity there;
  // rejecting it here keeps stored matrices finite.
  auto fits = [](double V) { return std::isfinite(V) && std::fabs(V) <= double(std::numeric_limits<float>::max()); };
  return fits(A.M11) && fits(A.M12) && fits(A.M21) && fits(A.M22) && fits(A.DX) && fits(A.DY);
}

bool Invert(TAffine& A) {
  const double det = Determinant(A);
  // A near-singular or non-finite determinant fails and leaves A untouched, which the
  // invertibility checks on matrices, the world transform and the brush transform rely on.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  // Closed-form inverse of the 2 x 3 affine; for a pure translation (DX, DY) det is 1 and the new
  // offset works out to (-DX, -DY).
  const TAffine r{A.M22 / det, -A.M12 / det, -A.M21 / det, A.M11 / det,
                  (A.M21 * A.DY - A.M22 * A.DX) / det, (A.M12 * A.DX - A.M11 * A.DY) / det};
  A = r;
  return true;
}

cairo_matrix_t ToCairo(const TAffine& A) {
  cairo_matrix_t m;
  // Cairo's order xx, yx, xy, yy, x0, y0 matches M11, M12, M21, M22, DX, DY, because Cairo
  // computes x' = xx*x + xy*y + x0, the same row-vector mapping.
  cairo_matrix_init(&m, A.M11, A.M12, A.M21, A.M22, A.DX, A.DY);
  return m;
}

bool Finite(float V) { return std::isfinite(V); }
bool Finite(const TGpPointF& P) { return std::isfinite(P.X) && std::isfinite(P.Y); }
bool AllFinite(const TGpPointF* Points, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i)
    if (!Finite(Points[i])) return false;
  return true;
}

// Runs Body and turns exceptions into status codes (nothing raises out of
// this layer).
template <class F>
TGpStatus Guard(F&& Body) noexcept {
  // Body must return a TGpStatus; read and argument errors become InvalidParameter, so a malformed
  // stream or a bad value is reported rather than propagated, and anything else becomes
  // GenericError.
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    return TGpStatus::OutOfMemory;
  } catch (const EReadError&) {
    return TGpStatus::InvalidParameter;
  } catch (const EArgumentError&) {
    return TGpStatus::InvalidParameter;
  } catch (...) {
    return TGpStatus::GenericError;
  }
}

struct TColorF {
  double R, G, B, A;
};
TColorF Channels(TGpARGB C) {
  // Unpacks straight (not premultiplied) ARGB, with alpha in the top byte, into 0..1 channels as
  // Cairo's rgba setters expect; 0x80FF0000 gives R = 1, G = B = 0 and A = 128/255, about 0.502.
  return {((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0, ((C >> 24) & 0xFF) / 255.0};
}
TGpARGB Lerp(TGpARGB A, TGpARGB B, double T) {
  // Interpolates each of the four bytes, alpha included, and rounds the result; T outside 0..1 is
  // clamped per channel. Example: 0xFF000000 to 0xFFFFFFFF at T = 0.5 gives 127.5 per colour
  // channel, rounded to 128, so 0xFF808080.
  TGpARGB r = 0;
  for (int s = 0; s < 32; s += 8) {
    const double a = (A >> s) & 0xFF, b = (B >> s) & 0xFF;
    const double v = std::clamp(a + (b - a) * T, 0.0, 255.0);
    r |= static_cast<TGpARGB>(std::lround(v)) << s;
  }
  return r;
}

bool ValidMode(int32_t V, int32_t Lo, int32_t Hi) { return V >= Lo && V <= Hi; }

}  // namespace

// ---------------------------------------------------------------- objects

struct TGpMatrix {
  // Stored as floats in TAffine's order: M11, M12, M21, M22, DX, DY. Get widens to doubles for
  // arithmetic and Set narrows back, so a result is rounded to float precision each time a matrix
  // is stored.
  float E[6] = {1, 0, 0, 1, 0, 0};
  TAffine Get() const { return {E[0], E[1], E[2], E[3], E[4], E[5]}; }
  void Set(const TAffine& A) {
    E[0] = static_cast<float>(A.M11);
    E[1] = static_cast<float>(A.M12);
    E[2] = static_cast<float>(A.M21);
    E[3] = static_cast<float>(A.M22);
    E[4] = static_cast<float>(A.DX);
    E[5] = static_cast<float>(A.DY);
  }
};

// A list of figures in point/type form: Points and Types grow together, one type byte per point,
// whose low bits hold the kind under GpPathPointTypeMask and whose close flag ends a figure.
struct TGpPath {
  TGpFillMode Fill = TGpFillMode::Alternate;
  std::vector<TGpPointF> Points;
  std::vector<uint8_t> Types;
  // While true, the next appended point begins a new figure; adding a non-empty run makes it
  // false, so a later run joins the current figure through a line.
  bool StartNew = true;

  // Appends an open run: Types[0] of Run is replaced by Start or Line.
  void AddRun(const TGpPointF* P, const uint8_t* T, size_t Count) {
    for (size_t i = 0; i < Count; ++i) {
      uint8_t t = T[i];
      // The first point's tag decides whether the run opens a figure or continues one; two
      // GpAddPathLines calls in a row give one figure whose second run starts with a Line point.
      if (i == 0) t = StartNew ? GpPathPointStart : GpPathPointLine;
      Points.push_back(P[i]);
      Types.push_back(t);
    }
    if (Count > 0) StartNew = false;
  }
  void AddClosed(const TGpPointF* P, const uint8_t* T, size_t Count) {
    // Forcing StartNew before and after keeps a closed shape as its own figure, joined neither to
    // the previous run nor to the next.
    StartNew = true;
    AddRun(P, T, Count);
    // The close flag goes on the run's last point, which AppendToCairo turns into a close_path
    // after that point.
    if (Count > 0) Types.back() |= GpPathPointCloseFlag;
    StartNew = true;
  }
};

// Selects which TGpBrush fields are in use. Solid reads Color and Hatch reads Hatch, Fore and
// Back. Linear reads P0/P1, C1/C2, Wrap, Transform and the blend, and PathGradient reads Boundary,
// Center, Surround, CenterPoint and the blend.
enum class TKind { Solid, Hatch, Linear, PathGradient };

// One type serves every brush kind; fields that belong to other kinds keep their defaults and
// SetSource does not read them.
struct TGpBrush {
  TKind Kind = TKind::Solid;
  TGpARGB Color = 0xFF000000u;
  // Hatch.
  TGpHatchStyle Hatch = TGpHatchStyle::Horizontal;
  TGpARGB Fore = 0, Back = 0;
  // Linear: the gradient runs from P0 (T = 0) to P1 (T = 1) in brush space.
  double P0X = 0, P0Y = 0, P1X = 1, P1Y = 0;
  TGpARGB C1 = 0, C2 = 0;
  TGpWrapMode Wrap = TGpWrapMode::Tile;
  // Maps brush space to user space, for linear brushes only; SetSource hands Cairo its inverse,
  // and GpMultiplyLinearBrushTransform keeps it invertible.
  TAffine Transform;
  // Blend factors (position, factor) or preset colours (position, colour).
  std::vector<std::pair<float, float>> Blend;
  // At most one of Blend and Preset is non-empty, because SetBlend and SetPreset clear both before
  // filling one; GradientColorAt checks Preset first.
  std::vector<std::pair<float, TGpARGB>> Preset;
  // Path gradient.
  TGpPath Boundary;
  TGpARGB Center = 0xFFFFFFFFu;
  // Colours at the boundary points; when there are fewer entries than points, the last entry is
  // reused for the remaining points.
  std::vector<TGpARGB> Surround{0xFFFFFFFFu};
  // Set to the boundary's centroid when the brush is made; GpSetPathGradientCenterPoint may move
  // it to any finite point.
  TGpPointF CenterPoint;
};

struct TGpPen {
  TGpARGB Color = 0xFF000000u;
  float Width = 1.0f;
  TGpUnit Unit = TGpUnit::World;
  // When set, strokes use this brush instead of Color. GpSetPenBrush stores its own copy, and
  // cloning a pen copies the shared_ptr, so a pen and its clones point at the same brush copy.
  std::shared_ptr<TGpBrush> Brush;
  TGpDashStyle Dash = TGpDashStyle::Solid;
  // Custom dash lengths in multiples of the line width; GpSetPenDashArray keeps the count even.
  std::vector<float> DashArray;
  float DashOffset = 0.0f;
  TGpLineJoin Join = TGpLineJoin::Miter;
  TGpLineCap StartCap = TGpLineCap::Flat, EndCap = TGpLineCap::Flat;
  float MiterLimit = 10.0f;
};

// A bitmap keeps premultiplied pixels in Pixels; a metafile keeps Meta and is rasterised on demand
// by ImagePixels. Width and Height are the image's nominal size in both cases.
struct TGpImage {
  TGpImageType Type = TGpImageType::Bitmap;
  TSurface Pixels;  // bitmaps
  // Shared, so a cloned metafile image refers to the same metafile object as the original.
  std::shared_ptr<TMetafile> Meta;
  int32_t Width = 0, Height = 0;
};

struct TGpImageAttributes {
  struct TKey {
    bool Enabled = false;
    TGpARGB Low = 0, High = 0;
  };
  // One colour key per colour-adjust type, indexed by the type's value 0..4; drawing consults
  // index 1 when it is enabled and otherwise index 0.
  std::array<TKey, 5> Keys;
};

// Draws either into a device context or into a bitmap image, whichever the create call set. Both
// are plain pointers and GpDeleteGraphics frees only this struct, so the target must outlive the
// graphics.
struct TGpGraphics {
  TDeviceContext* DC = nullptr;
  TGpImage* Image = nullptr;
  TGpUnit PageUnit = TGpUnit::Pixel;
  TGpSmoothingMode Smoothing = TGpSmoothingMode::AntiAlias;
  TGpInterpolationMode Interpolation = TGpInterpolationMode::Bilinear;
  TGpPixelOffsetMode PixelOffset = TGpPixelOffsetMode::Default;
  // World-to-page transform; every setter keeps it finite and invertible.
  TAffine World;
  bool HasClip = false;
  TGpPath Clip;  // in page pixels (before the context's origin)
  // Dots per inch used by UnitScale: 96 for image targets, and the context's logical DPI (at least
  // 1) otherwise.
  double DpiX = 96, DpiY = 96;
};

namespace {

template <class T, class... A>
TGpStatus Make(T** Out, A&&... Args) {
  // Clears *Out before allocating, so if new throws (the caller's Guard catches it) the caller
  // still sees null. Brace initialisation copies an existing object member by member when one is
  // passed, which is how the clone calls work.
  if (!Out) return TGpStatus::InvalidParameter;
  *Out = nullptr;
  *Out = new T{std::forward<A>(Args)...};
  return TGpStatus::Ok;
}

// ---------------------------------------------------------------- geometry

// The Bezier chain of the part of an ellipse (first point, then triples).
std::vector<TGpPointF> ArcBeziers(double X, double Y, double W, double H, double Start, double Sweep) {
  // rx and ry are the radii and (cx, cy) the centre of the ellipse inscribed in the X, Y, W, H
  // box.
  const double rx = W / 2, ry = H / 2, cx = X + rx, cy = Y + ry;
  Sweep = std::clamp(Sweep, -360.0, 360.0);
  // Turns a polar angle in degrees into the ellipse's parametric angle t. The point (rx cos t, ry
  // sin t) lies in direction Deg from the centre, so tan t = rx tan a / ry.
  auto param = [&](double Deg) {
    const double a = Deg * Pi / 180.0;
    double t = std::atan2(rx * std::sin(a), ry * std::cos(a));
    // atan2 returns t in (-pi, pi]; adding whole turns puts t in the same turn as a. So 370
    // degrees gives about 0.17 + 2 pi rather than 0.17, and a start angle several turns out keeps
    // its turns.
    t += 2 * Pi * std::round((a - t) / (2 * Pi));
    return t;
  };
  const double t0 = param(Start);
  // A full sweep is taken as exactly one turn from t0 in the sweep's direction instead of being
  // derived from the end angle.
  double t1 = std::fabs(Sweep) >= 360.0 ? t0 + (Sweep > 0 ? 2 * Pi : -2 * Pi) : param(Start + Sweep);
  // One cubic per quarter turn or less; the 1e-9 keeps an exact quarter from rounding up to two. A
  // full ellipse has |t1 - t0| = 2 pi, so n = 4 and the chain has 13 points.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(t1 - t0) / (Pi / 2) - 1e-9)));
  const double dt = (t1 - t0) / n;
  // Distance of each control point along the tangent, as a fraction of the radius, for a cubic
  // that approximates an arc of dt radians; for dt = pi/2 it is about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(dt / 4);
  auto pt = [&](double t) { return TGpPointF{float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t))}; };
  std::vector<TGpPointF> out;
  out.push_back(pt(t0));
  for (int i = 0; i < n; ++i) {
    const double ta = t0 + dt * i, tb = ta + dt;
    const double ax = cx + rx * std::cos(ta), ay = cy + ry * std::sin(ta);
    const double bx = cx + rx * std::cos(tb), by = cy + ry * std::sin(tb);
    // The control points step from each end along the tangent (-rx sin t, ry cos t): forward from
    // the start and backward from the end.
    out.push_back({float(ax - k * rx * std::sin(ta)), float(ay + k * ry * std::cos(ta))});
    out.push_back({float(bx + k * rx * std::sin(tb)), float(by - k * ry * std::cos(tb))});
    out.push_back(pt(tb));
  }
  return out;
}

std::vector<uint8_t> BezierTypes(size_t Count) {
  std::vector<uint8_t> t(Count, GpPathPointBezier);
  if (!t.empty()) t[0] = GpPathPointStart;
  return t;
}

void AppendToCairo(cairo_t* Cr, const TGpPath& P) {
  const size_t n = P.Points.size();
  for (size_t i = 0; i < n; ++i) {
    // Reads the kind without the close flag; a Bezier point consumes itself and the next two
    // points as one curve.
    const uint8_t kind = P.Types[i] & GpPathPointTypeMask;
    size_t last = i;
    // With fewer than three points left, a Bezier tag falls back to straight lines, so a truncated
    // curve never reads past the end.
    if (kind == GpPathPointBezier && i + 2 < n) {
      cairo_curve_to(Cr, P.Points[i].X, P.Points[i].Y, P.Points[i + 1].X, P.Points[i + 1].Y, P.Points[i + 2].X,
                     P.Points[i + 2].Y);
      last = i + 2;
    } else if (kind == GpPathPointStart) {
      cairo_move_to(Cr, P.Points[i].X, P.Points[i].Y);
    } else {
      cairo_line_to(Cr, P.Points[i].X, P.Points[i].Y);
    }
    // The close flag is read from the last point consumed, so a curve whose end point carries the
    // flag closes after the curve.
    if (P.Types[last] & GpPathPointCloseFlag) cairo_close_path(Cr);
    // The loop's ++i then moves past every point consumed.
    i = last;
  }
}

// A figure of the flattened path: points and, for each, the parameter
// along the path's points (index of the segment start + fraction).
struct TFlatFigure {
  std::vector<TGpPointF> Points;
  std::vector<double> Param;
};

// Splits the path into figures and turns each cubic into straight points. Each point is tagged
// with a parameter so that PathGradientPattern can look up surround colours by the original point
// indices.
std::vector<TFlatFigure> Flatten(const TGpPath& P) {
  std::vector<TFlatFigure> out;
  const size_t n = P.Points.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t kind = P.Types[i] & GpPathPointTypeMask;
    // A Start point opens a figure, and so does the first point of a path that lacks one.
    if (kind == GpPathPointStart || out.empty()) out.emplace_back();
    TFlatFigure& f = out.back();
    // A curve needs a previous point in its figure as its start; otherwise its three points are
    // copied one by one as plain points.
    if (kind == GpPathPointBezier && i + 2 < n && !f.Points.empty()) {
      const TGpPointF p0 = f.Points.back(), p1 = P.Points[i], p2 = P.Points[i + 1], p3 = P.Points[i + 2];
      const double len = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                         std::hypot(p3.X - p2.X, p3.Y - p2.Y);
      // The step count follows the control polygon's length at about two units per step, bounded
      // to 4..64; a polygon 50 units long gives 25 steps.
      const int steps = std::clamp(static_cast<int>(len / 2.0), 4, 64);
      for (int s = 1; s <= steps; ++s) {
        const double t = double(s) / steps, u = 1 - t;
        const double x = u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X;
        const double y = u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y;
        f.Points.push_back({float(x), float(y)});
        // Maps t to a point index: the curve starts at index i - 1 and ends at i + 2, so t = 1
        // gives exactly i + 2, the end point's own parameter.
        f.Param.push_back(double(i) - 1 + 3 * t);
      }
      // Skips the control and end points already consumed.
      i += 2;
    } else {
      f.Points.push_back(P.Points[i]);
      f.Param.push_back(double(i));
    }
  }
  return out;
}

TGpPointF Centroid(const TGpPath& P) {
  // Computes the area-weighted centroid of the flattened figures, each treated as closed by
  // wrapping to its first point. a holds twice the signed area summed over all figures, so figures
  // wound the opposite way subtract.
  double a = 0, cx = 0, cy = 0, sx = 0, sy = 0;
  size_t count = 0;
  for (const TFlatFigure& f : Flatten(P)) {
    const size_t n = f.Points.size();
    for (size_t i = 0; i < n; ++i) {
      const TGpPointF p = f.Points[i], q = f.Points[(i + 1) % n];
      const double c = double(p.X) * q.Y - double(q.X) * p.Y;
      a += c;
      cx += (p.X + q.X) * c;
      cy += (p.Y + q.Y) * c;
      sx += p.X;
      sy += p.Y;
      ++count;
    }
  }
  // Polygon centroid formula: sum((p + q) * c) / (6 * area), and 6 * area = 3a. For the unit
  // square traced counter-clockwise, a = 2 and the x sum is 3, giving x = 0.5.
  if (std::fabs(a) > 1e-9) return {float(cx / (3 * a)), float(cy / (3 * a))};
  // A zero-area outline, such as collinear points, falls back to the mean of its flattened points;
  // an empty path gives the origin.
  if (count == 0) return {};
  return {float(sx / count), float(sy / count)};
}

// ---------------------------------------------------------------- sources

void AddStop(cairo_pattern_t* Pat, double Offset, TGpARGB C) {
  const TColorF c = Channels(C);
  cairo_pattern_add_color_stop_rgba(Pat, Offset, c.R, c.G, c.B, c.A);
}

cairo_extend_t ExtendOf(TGpWrapMode W) {
  // Tile repeats the gradient and Clamp pads it with the end colours; every other wrap mode
  // mirrors it.
  switch (W) {
    case TGpWrapMode::Tile: return CAIRO_EXTEND_REPEAT;
    case TGpWrapMode::Clamp: return CAIRO_EXTEND_PAD;
    default: return CAIRO_EXTEND_REFLECT;
  }
}

// The colour of a gradient at T in [0, 1] from From (0) to To (1) under
// the blend or preset of Brush.
TGpARGB GradientColorAt(const TGpBrush& B, TGpARGB From, TGpARGB To, double T) {
  // A preset replaces From and To entirely: the colour is interpolated between the preset colours
  // around T, and before the first position or after the last the end colour holds.
  if (!B.Preset.empty()) {
    const auto& p = B.Preset;
    if (T <= p.front().first) return p.front().second;
    for (size_t i = 1; i < p.size(); ++i)
      if (T <= p[i].first) {
        const double span = p[i].first - p[i - 1].first;
        // When two positions are equal the span is 0, and the right-hand colour is taken.
        return Lerp(p[i - 1].second, p[i].second, span > 0 ? (T - p[i - 1].first) / span : 1.0);
      }
    return p.back().second;
  }
  if (!B.Blend.empty()) {
    const auto& b = B.Blend;
    // A blend maps T to a factor f by interpolating between the (position, factor) pairs around
    // it, then mixes From toward To by f. With pairs (0, 0), (0.5, 1) and (1, 0), T = 0.25 gives f
    // = 0.5, and so does T = 0.75.
    double f = b.back().second;
    if (T <= b.front().first) {
      f = b.front().second;
    } else {
      for (size_t i = 1; i < b.size(); ++i)
        if (T <= b[i].first) {
          const double span = b[i].first - b[i - 1].first;
          const double u = span > 0 ? (T - b[i - 1].first) / span : 1.0;
          f = b[i - 1].second + (b[i].second - b[i - 1].second) * u;
          break;
        }
    }
    return Lerp(From, To, f);
  }
  // With neither a preset nor a blend, the mix is linear in T.
  return Lerp(From, To, T);
}

// The positions at which the gradient's colour changes slope.
std::vector<double> GradientStops(const TGpBrush& B) {
  // Always includes both ends. Blend or preset positions are added, sorted, deduplicated and
  // limited to 0..1, so Cairo gets a stop wherever GradientColorAt may change direction.
  std::vector<double> s{0.0, 1.0};
  for (const auto& p : B.Preset) s.push_back(p.first);
  for (const auto& p : B.Blend) s.push_back(p.first);
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  s.erase(std::remove_if(s.begin(), s.end(), [](double v) { return v < 0.0 || v > 1.0; }), s.end());
  return s;
}

cairo_pattern_t* HatchPattern(const TGpBrush& B) {
  static const uint8_t Bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                      {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                      {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                      {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  // Coverage percentages for the percent styles, in order from style 6; style 6 + i uses
  // Percent[i].
  static const int Percent[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
  // An 8 x 8 tile that the pattern repeats; ARGB32 data is premultiplied, hence the
  // PremultiplyPixel call when writing.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  // Flushing before writing the data directly and marking the surface dirty afterwards is what
  // Cairo requires for direct pixel access.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int style = static_cast<int>(B.Hatch);
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (style) {
        // Styles 0 to 5 draw one-pixel lines in the tile: the top row, the left column, each of
        // the two diagonals, the row and column together as a grid, and both diagonals as a cross.
        case 0: on = y == 0; break;
        case 1: on = x == 0; break;
        case 2: on = x == y; break;
        case 3: on = x + y == 7; break;
        case 4: on = x == 0 || y == 0; break;
        case 5: on = x == y || x + y == 7; break;
        // A percent style turns a cell on when its table entry is below percent * 64 / 100; style
        // 12 takes 50 percent, a threshold of 32.
        default: on = Bayer[y][x] < Percent[style - 6] * 64 / 100; break;
      }
      // A failed surface returns null data, and the pixel writes are then skipped.
      if (data) row[x] = PremultiplyPixel(on ? B.Fore : B.Back);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  // The pattern holds its own reference, so the local reference can be dropped.
  cairo_surface_destroy(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  // Nearest filtering keeps the tile's cells hard-edged instead of blending neighbouring cells.
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  return p;
}

cairo_pattern_t* PathGradientPattern(const TGpBrush& B) {
  // Builds a Cairo mesh. For every flattened boundary edge and every pair of consecutive gradient
  // stops, one four-sided patch shrinks the edge toward CenterPoint, with colours running from the
  // surround colour at t = 0 to Center at t = 1.
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  const std::vector<double> rings = GradientStops(B);
  const TGpPointF c = B.CenterPoint;
  const int32_t pointCount = static_cast<int32_t>(B.Boundary.Points.size());
  // Surround colour at a Flatten parameter: Param 2.5 mixes the colours of boundary points 2 and 3
  // half and half, and indices past the last Surround entry reuse that entry.
  auto surround = [&](double Param) {
    auto at = [&](int32_t i) {
      // Clamps to the boundary's point range before indexing, so parameters at either end stay in
      // range.
      i = std::clamp(i, 0, std::max(0, pointCount - 1));
      return B.Surround[std::min<size_t>(size_t(i), B.Surround.size() - 1)];
    };
    const int32_t i = static_cast<int32_t>(std::floor(Param));
    const double f = Param - i;
    return f <= 0 ? at(i) : Lerp(at(i), at(i + 1), f);
  };
  for (const TFlatFigure& fig : Flatten(B.Boundary)) {
    const size_t n = fig.Points.size();
    // A figure with fewer than two points has no edge to shade.
    if (n < 2) continue;
    for (size_t i = 0; i < n; ++i) {
      // The last edge wraps to the figure's first point, which closes the outline.
      const size_t j = (i + 1) % n;
      const TGpPointF a = fig.Points[i], b = fig.Points[j];
      const TGpARGB ca = surround(fig.Param[i]), cb = surround(j == 0 ? fig.Param[0] : fig.Param[j]);
      for (size_t r = 0; r + 1 < rings.size(); ++r) {
        const double t0 = rings[r], t1 = rings[r + 1];
        // Moves a boundary point a fraction t of the way to the centre: t = 0 is the boundary and
        // t = 1 is the centre.
        auto q = [&](TGpPointF p, double t) {
          return std::pair<double, double>(p.X + (c.X - p.X) * t, p.Y + (c.Y - p.Y) * t);
        };
        // The patch corners go in the order a0, b0, b1, a1, and corner colours 0..3 below follow
        // the same order.
        const auto a0 = q(a, t0), b0 = q(b, t0), b1 = q(b, t1), a1 = q(a, t1);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, a0.first, a0.second);
        cairo_mesh_pattern_line_to(mesh, b0.first, b0.second);
        cairo_mesh_pattern_line_to(mesh, b1.first, b1.second);
        cairo_mesh_pattern_line_to(mesh, a1.first, a1.second);
        // Each corner's colour comes from the blend or preset at its ring's t, between that
        // boundary point's surround colour and Center.
        const TGpARGB cs[4] = {GradientColorAt(B, ca, B.Center, t0), GradientColorAt(B, cb, B.Center, t0),
                               GradientColorAt(B, cb, B.Center, t1), GradientColorAt(B, ca, B.Center, t1)};
        for (unsigned k = 0; k < 4; ++k) {
          const TColorF f = Channels(cs[k]);
          cairo_mesh_pattern_set_corner_color_rgba(mesh, k, f.R, f.G, f.B, f.A);
        }
        cairo_mesh_pattern_end_patch(mesh);
      }
    }
  }
  return mesh;
}

// Makes Brush the source of Cr (in the current user space).
void SetSource(cairo_t* Cr, const TGpBrush& B) {
  // Cairo fixes a source pattern to the user space current when it is set, so a later change of
  // the matrix does not move the brush; ApplyPen depends on this.
  cairo_pattern_t* p = nullptr;
  switch (B.Kind) {
    case TKind::Solid: {
      const TColorF c = Channels(B.Color);
      cairo_set_source_rgba(Cr, c.R, c.G, c.B, c.A);
      return;
    }
    case TKind::Hatch: {
      p = HatchPattern(B);
      cairo_matrix_t m;
      cairo_get_matrix(Cr, &m);  // pattern space = device pixels
      // Setting the pattern matrix to the context matrix makes the tile ignore the world
      // transform, so each hatch cell stays one device pixel at any scale.
      cairo_pattern_set_matrix(p, &m);
      break;
    }
    case TKind::Linear: {
      p = cairo_pattern_create_linear(B.P0X, B.P0Y, B.P1X, B.P1Y);
      // Adds one colour stop per gradient stop, each coloured by evaluating the blend or preset at
      // that position between C1 and C2.
      for (double s : GradientStops(B)) AddStop(p, s, GradientColorAt(B, B.C1, B.C2, s));
      cairo_pattern_set_extend(p, ExtendOf(B.Wrap));
      // Cairo's pattern matrix maps user space to pattern space, the reverse of Transform, so the
      // inverse is installed; a non-invertible transform leaves the pattern untransformed.
      TAffine inv = B.Transform;
      if (Invert(inv)) {
        const cairo_matrix_t m = ToCairo(inv);
        cairo_pattern_set_matrix(p, &m);
      }
      break;
    }
    case TKind::PathGradient: p = PathGradientPattern(B); break;
  }
  cairo_set_source(Cr, p);
  // cairo_set_source takes its own reference, so the local one is released.
  cairo_pattern_destroy(p);
}

// ---------------------------------------------------------------- passes

double UnitScale(TGpUnit Unit, double Dpi) {
  // Returns device pixels per page unit at Dpi dots per inch: at 96 dpi a Point is 96 / 72, about
  // 1.333 pixels, and a Millimeter about 3.78. Any other unit counts as one pixel.
  switch (Unit) {
    case TGpUnit::Point: return Dpi / 72.0;
    case TGpUnit::Inch: return Dpi;
    case TGpUnit::Document: return Dpi / 300.0;
    case TGpUnit::Millimeter: return Dpi / 25.4;
    default: return 1.0;
  }
}

TGpStatus FromCairo(cairo_status_t S) {
  // Only the memory and matrix errors keep their meaning; every other Cairo error becomes
  // GenericError.
  if (S == CAIRO_STATUS_SUCCESS) return TGpStatus::Ok;
  if (S == CAIRO_STATUS_NO_MEMORY) return TGpStatus::OutOfMemory;
  if (S == CAIRO_STATUS_INVALID_MATRIX) return TGpStatus::InvalidParameter;
  return TGpStatus::GenericError;
}

// The largest layer drawn for a context without a surface, in pixels.
constexpr int64_t MaxLayerPixels = int64_t(1) << 24;

// One drawing operation on a graphics' target: a Cairo context whose user
// space is the graphics' world space.
class TPass {
public:
  // Each drawing call makes one TPass, calls Begin, draws through Cr and then calls End. The
  // destructor frees the context and surface whether or not End ran, so early returns do not leak.
  explicit TPass(TGpGraphics& G) : Graphics(G) {}
  ~TPass() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
  }
  TPass(const TPass&) = delete;
  TPass& operator=(const TPass&) = delete;

  // False when nothing can be drawn (no target or an empty clip).
  bool Begin() {
    // Picks the target: an image's pixels, a context's surface or, for a context without a
    // surface, a recording surface that End rasterises.
    TSurface* target = nullptr;
    if (Graphics.Image) {
      target = &Graphics.Image->Pixels;
    } else if (Graphics.DC) {
      // Origin is where the context's logical origin falls in device pixels; everything drawn is
      // shifted by it.
      Origin = Graphics.DC->LPtoDP(TPoint{0, 0});
      target = Graphics.DC->GetSurface();
      if (!target) Layered = true;
    } else {
      return false;
    }
    if (Layered) {
      // A recording surface has no bounds, so the drawing is kept as commands and End rasterises
      // only its ink extents.
      Surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    } else {
      if (target->GetWidth() <= 0 || target->GetHeight() <= 0) return false;
      // Draws straight into the target's premultiplied ARGB memory without Cairo owning it, so the
      // target's pixels must stay alive until the surface is destroyed.
      Surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target->Data()),
                                                    CAIRO_FORMAT_ARGB32, target->GetWidth(), target->GetHeight(),
                                                    target->GetStride());
    }
    Cr = cairo_create(Surface);
    if (Graphics.DC && !Layered) {
      const std::vector<TRect>& rects = Graphics.DC->GetDeviceClipRects();
      // An empty device clip means nothing can show, so the pass reports that there is nothing to
      // draw.
      if (rects.empty()) return false;
      // The union of the device clip rectangles becomes Cairo's clip.
      for (const TRect& r : rects) cairo_rectangle(Cr, r.Left, r.Top, r.Width(), r.Height());
      cairo_clip(Cr);
    }
    if (Graphics.HasClip) {
      // The clip path is stored in page pixels, so only the origin shift applies before clipping.
      // The identity reset afterwards clears that shift, so the transform chain below starts
      // clean.
      cairo_translate(Cr, Origin.X, Origin.Y);
      AppendToCairo(Cr, Graphics.Clip);
      cairo_set_fill_rule(Cr, Graphics.Clip.Fill == TGpFillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                                           : CAIRO_FILL_RULE_EVEN_ODD);
      cairo_clip(Cr);
      cairo_identity_matrix(Cr);
    }
    const bool half = Graphics.PixelOffset == TGpPixelOffsetMode::Half ||
                      Graphics.PixelOffset == TGpPixelOffsetMode::HighQuality;
    // Without a half-pixel offset, integer coordinates move onto pixel centres: a one-pixel line
    // at x = 3 covers device pixel 3 fully instead of half of pixels 2 and 3.
    const double shift = half ? 0.0 : 0.5;
    cairo_translate(Cr, Origin.X + shift, Origin.Y + shift);
    // Order matters: each of these calls applies to user coordinates before what came earlier. A
    // point therefore goes through World, then the page-unit scale, then the offset and origin.
    cairo_scale(Cr, UnitScale(Graphics.PageUnit, Graphics.DpiX), UnitScale(Graphics.PageUnit, Graphics.DpiY));
    const cairo_matrix_t w = ToCairo(Graphics.World);
    cairo_transform(Cr, &w);
    // Only the four anti-aliasing modes turn smoothing on; every other mode draws aliased.
    const bool aa = Graphics.Smoothing == TGpSmoothingMode::HighQuality ||
                    Graphics.Smoothing == TGpSmoothingMode::AntiAlias ||
                    Graphics.Smoothing == TGpSmoothingMode::AntiAlias8x4 ||
                    Graphics.Smoothing == TGpSmoothingMode::AntiAlias8x8;
    cairo_set_antialias(Cr, aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // A failed context, such as one that ran out of memory, is treated as nothing to draw.
    return cairo_status(Cr) == CAIRO_STATUS_SUCCESS;
  }

  // Finishes the drawing: flushes the pixels, or blends the layer onto a
  // context without a surface.
  TGpStatus End() {
    // An error recorded by any drawing on the context comes back here as the call's status.
    const TGpStatus s = FromCairo(cairo_status(Cr));
    if (s != TGpStatus::Ok) return s;
    cairo_surface_flush(Surface);
    if (!Layered) return TGpStatus::Ok;
    double x, y, w, h;
    // The recorded drawing's bounds in device pixels.
    cairo_recording_surface_ink_extents(Surface, &x, &y, &w, &h);
    // A context without a surface bounds drawing by its clip only.
    TRect clip = MakeRect(-DeviceCoordLimit, -DeviceCoordLimit, DeviceCoordLimit, DeviceCoordLimit);
    // The default clip rectangle spans the whole coordinate range; a clip region whose box is
    // empty means nothing shows.
    if (Graphics.DC->HasClipRgn() && Graphics.DC->GetClipBox(clip) == TRegionKind::Null) return TGpStatus::Ok;
    // Intersects the ink extents, rounded outward to whole pixels, with the clip box shifted by
    // Origin. Ink at x = 10.3 with width 5 gives l = 10 and r = 16, a layer 6 pixels wide.
    const double l = std::max(std::floor(x), double(clip.Left) + Origin.X);
    const double t = std::max(std::floor(y), double(clip.Top) + Origin.Y);
    const double r = std::min(std::ceil(x + w), double(clip.Right) + Origin.X);
    const double b = std::min(std::ceil(y + h), double(clip.Bottom) + Origin.Y);
    if (!(r > l && b > t)) return TGpStatus::Ok;
    // Refuses layers over 2^24 pixels (4096 x 4096) rather than allocating them.
    if ((r - l) * (b - t) > double(MaxLayerPixels)) return TGpStatus::OutOfMemory;
    const int32_t L = static_cast<int32_t>(l), T = static_cast<int32_t>(t);
    const int32_t W = static_cast<int32_t>(r - l), H = static_cast<int32_t>(b - t);
    // A transparent layer that receives the recording, shifted so that its top-left pixel is (L,
    // T).
    TSurface layer(W, H, 0u);
    cairo_surface_t* s2 = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(layer.Data()),
                                                              CAIRO_FORMAT_ARGB32, W, H, layer.GetStride());
    cairo_t* c2 = cairo_create(s2);
    cairo_set_source_surface(c2, Surface, -L, -T);
    cairo_paint(c2);
    const TGpStatus s3 = FromCairo(cairo_status(c2));
    cairo_destroy(c2);
    cairo_surface_flush(s2);
    cairo_surface_destroy(s2);
    if (s3 != TGpStatus::Ok) return s3;
    // Blends the layer back at its position relative to the context's origin.
    Graphics.DC->AlphaBlendSurface(L - Origin.X, T - Origin.Y, W, H, layer, 0, 0, W, H);
    return TGpStatus::Ok;
  }

  cairo_t* Cr = nullptr;

private:
  TGpGraphics& Graphics;
  cairo_surface_t* Surface = nullptr;
  TPoint Origin;
  bool Layered = false;
};

template <class BuildPath>
TGpStatus DoFill(TGpGraphics* G, const TGpBrush* B, TGpFillMode Mode, BuildPath&& Build) {
  // A null graphics or brush is an argument error; an unusable target or an empty clip is not, and
  // returns Ok with nothing drawn.
  if (!G || !B) return TGpStatus::InvalidParameter;
  return Guard([&] {
    TPass pass(*G);
    if (!pass.Begin()) return TGpStatus::Ok;
    // The path is built first in world space; SetSource then fixes the brush to that same user
    // space.
    Build(pass.Cr);
    SetSource(pass.Cr, *B);
    cairo_set_fill_rule(pass.Cr, Mode == TGpFillMode::Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(pass.Cr);
    return pass.End();
  });
}

const double* DashPattern(TGpDashStyle S, int& Count) {
  // Dash and gap lengths are in multiples of the pen width, which ApplyPen multiplies in, so Dash
  // at width 2 becomes 6 on and 2 off.
  static const double dash[] = {3, 1}, dot[] = {1, 1}, dashDot[] = {3, 1, 1, 1}, dashDotDot[] = {3, 1, 1, 1, 1, 1};
  switch (S) {
    case TGpDashStyle::Dash: Count = 2; return dash;
    case TGpDashStyle::Dot: Count = 2; return dot;
    case TGpDashStyle::DashDot: Count = 4; return dashDot;
    case TGpDashStyle::DashDotDot: Count = 6; return dashDotDot;
    default: Count = 0; return nullptr;
  }
}

void ApplyPen(cairo_t* Cr, const TGpPen& P) {
  if (P.Brush) {
    SetSource(Cr, *P.Brush);
  } else {
    const TColorF c = Channels(P.Color);
    cairo_set_source_rgba(Cr, c.R, c.G, c.B, c.A);
  }
  cairo_matrix_t m;
  cairo_get_matrix(Cr, &m);
  // The square root of the absolute determinant is the average number of device pixels per user
  // unit: 2 for a uniform scale of 2.
  const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  double width = P.Width;
  // Pixel-unit pens, and world pens thinner than one device pixel, are stroked under an identity
  // matrix, so their width is in device pixels and at least 1. Cairo keeps the built path in
  // device space, so the reset moves no geometry, and the source was set earlier, so the brush
  // stays put. A 0.2-unit world pen at scale 2 is 0.4 pixels and becomes 1.
  if (P.Unit != TGpUnit::World || width * scale < 1.0) {
    // Stroke in device pixels (the path is kept in device space).
    width = P.Unit == TGpUnit::World ? std::max(1.0, width * scale) : std::max(1.0, double(P.Width));
    cairo_identity_matrix(Cr);
  }
  cairo_set_line_width(Cr, width);
  std::vector<double> dashes;
  if (P.Dash == TGpDashStyle::Custom) {
    // Custom lengths are also in pen widths.
    for (float d : P.DashArray) dashes.push_back(d * width);
  } else {
    int n = 0;
    const double* d = DashPattern(P.Dash, n);
    for (int i = 0; i < n; ++i) dashes.push_back(d[i] * width);
  }
  // The dash offset is also scaled by the pen width.
  if (!dashes.empty()) cairo_set_dash(Cr, dashes.data(), int(dashes.size()), P.DashOffset * width);
  switch (P.Join) {
    case TGpLineJoin::Bevel: cairo_set_line_join(Cr, CAIRO_LINE_JOIN_BEVEL); break;
    case TGpLineJoin::Round: cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND); break;
    default: cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER); break;
  }
  cairo_set_miter_limit(Cr, P.MiterLimit);
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  // Cairo has one cap for both ends, so caps apply only without dashes and when both ends match.
  // Triangle is drawn as Round, and Flat or mismatched ends as butt.
  if (dashes.empty() && P.StartCap == P.EndCap) {
    if (P.StartCap == TGpLineCap::Square) cap = CAIRO_LINE_CAP_SQUARE;
    if (P.StartCap == TGpLineCap::Round || P.StartCap == TGpLineCap::Triangle) cap = CAIRO_LINE_CAP_ROUND;
  }
  cairo_set_line_cap(Cr, cap);
}

template <class BuildPath>
TGpStatus DoStroke(TGpGraphics* G, const TGpPen* P, BuildPath&& Build) {
  if (!G || !P) return TGpStatus::InvalidParameter;
  return Guard([&] {
    TPass pass(*G);
    if (!pass.Begin()) return TGpStatus::Ok;
    // The path comes first and ApplyPen second: the pen may reset the matrix, which must not
    // happen before the path is laid down in world space.
    Build(pass.Cr);
    ApplyPen(pass.Cr, *P);
    cairo_stroke(pass.Cr);
    return pass.End();
  });
}

void PolyToCairo(cairo_t* Cr, const TGpPointF* Points, int32_t Count, bool Close) {
  // The first point moves and the rest draw lines; Close joins the last point back to the first.
  for (int32_t i = 0; i < Count; ++i)
    (i == 0 ? cairo_move_to : cairo_line_to)(Cr, Points[i].X, Points[i].Y);
  if (Close) cairo_close_path(Cr);
}

bool ValidFillMode(TGpFillMode M) { return ValidMode(int32_t(M), 0, 1); }
bool ValidOrder(TGpMatrixOrder O) { return ValidMode(int32_t(O), 0, 1); }

// The largest side of the bitmap a metafile image is played onto.
constexpr int32_t MaxPlaySide = 4096;

// The pixels of an image ready to be drawn at about DevW x DevH device
// pixels: a bitmap's own, or a metafile played at that size.  Scale
// receives raster pixels per image pixel.
const TSurface* ImagePixels(const TGpImage& I, double DevW, double DevH, TSurface& Scratch, double& SX,
                            double& SY) {
  // The returned pointer is either I.Pixels or Scratch, so Scratch must outlive every use of it.
  SX = SY = 1.0;
  if (I.Type == TGpImageType::Bitmap) return &I.Pixels;
  auto side = [](double V) {
    V = std::fabs(V);
    // Rounds each side up to whole pixels within 1..MaxPlaySide; a metafile drawn 250.3 pixels
    // wide plays at 251.
    return V >= 1.0 ? (V < MaxPlaySide ? static_cast<int32_t>(std::ceil(V)) : MaxPlaySide) : 1;
  };
  const int32_t w = side(DevW), h = side(DevH);
  Scratch.Resize(w, h, 0u);
  TDeviceContext dc(&Scratch);
  I.Meta->Draw(dc, MakeRect(0, 0, w, h));
  // Raster pixels per image unit, used to convert the source rectangle; a 100-wide metafile played
  // at 251 pixels gives 2.51.
  SX = I.Width > 0 ? double(w) / I.Width : 1.0;
  SY = I.Height > 0 ? double(h) / I.Height : 1.0;
  return &Scratch;
}

void ApplyColorKey(TSurface& S, const TGpImageAttributes::TKey& K) {
  // Tests one channel of the unpremultiplied pixel against the same channel of Low and High, both
  // bounds inclusive.
  auto in = [&](int shift, uint32_t p) {
    const uint32_t v = (p >> shift) & 0xFF;
    return v >= ((K.Low >> shift) & 0xFF) && v <= ((K.High >> shift) & 0xFF);
  };
  for (int32_t y = 0; y < S.GetHeight(); ++y) {
    uint32_t* row = S.Row(y);
    for (int32_t x = 0; x < S.GetWidth(); ++x) {
      const uint32_t p = UnpremultiplyPixel(row[x]);
      // Alpha plays no part; a pixel whose red, green and blue all fall in range becomes fully
      // transparent.
      if (in(16, p) && in(8, p) && in(0, p)) row[x] = 0;
    }
  }
}

TGpStatus DrawImageImpl(TGpGraphics* G, const TGpImage* I, const TGpPointF* Pts, double SrcX, double SrcY,
                        double SrcW, double SrcH, const TGpImageAttributes* A) {
  // The pixels outlive the pass: a layer (a context without a surface)
  // records the drawing and still refers to them when the pass ends.
  TSurface scratch;
  TSurface keyed;
  TPass pass(*G);
  if (!pass.Begin()) return TGpStatus::Ok;
  cairo_t* cr = pass.Cr;
  // Device size of the parallelogram's sides (for metafile playback).
  double ux = Pts[1].X - Pts[0].X, uy = Pts[1].Y - Pts[0].Y;
  double vx = Pts[2].X - Pts[0].X, vy = Pts[2].Y - Pts[0].Y;
  // Pts hold the destination's upper-left, upper-right and lower-left corners in world space; the
  // two side vectors are measured here in device pixels.
  cairo_user_to_device_distance(cr, &ux, &uy);
  cairo_user_to_device_distance(cr, &vx, &vy);
  // Gives the device size of the whole image, not just the source part: a 50-pixel source of a
  // 100-wide image drawn 200 pixels wide plays at 400.
  const double devW = std::hypot(ux, uy) * (I->Width > 0 ? I->Width / SrcW : 1.0);
  const double devH = std::hypot(vx, vy) * (I->Height > 0 ? I->Height / SrcH : 1.0);
  double sx = 1, sy = 1;
  const TSurface* pixels = ImagePixels(*I, devW, devH, scratch, sx, sy);
  if (A) {
    // Key type 1 wins when it is enabled; otherwise type 0's key is used if that one is enabled.
    const auto& k = A->Keys[A->Keys[1].Enabled ? 1 : 0];
    if (k.Enabled) {
      // Keying works on a copy, so the image's own pixels stay unchanged.
      keyed = *pixels;
      ApplyColorKey(keyed, k);
      pixels = &keyed;
    }
  }
  // An empty raster draws nothing, but End still runs so that errors are reported.
  if (pixels->GetWidth() <= 0 || pixels->GetHeight() <= 0) return pass.End();
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels->Data())), CAIRO_FORMAT_ARGB32,
      pixels->GetWidth(), pixels->GetHeight(), pixels->GetStride());
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
  // Raster pixel (u, v) to user space.
  const double sw = SrcW * sx, sh = SrcH * sy, x0 = SrcX * sx, y0 = SrcY * sy;
  // sw, sh, x0 and y0 give the source rectangle in raster pixels. a maps a raster pixel to world
  // space, so the rectangle's corner (x0, y0) lands on Pts[0] and its far corners on Pts[1] and
  // Pts[2]; each raster pixel moves 1/sw of the top side.
  TAffine a{(Pts[1].X - Pts[0].X) / sw, (Pts[1].Y - Pts[0].Y) / sw, (Pts[2].X - Pts[0].X) / sh,
            (Pts[2].Y - Pts[0].Y) / sh, 0, 0};
  a.DX = Pts[0].X - x0 * a.M11 - y0 * a.M21;
  a.DY = Pts[0].Y - x0 * a.M12 - y0 * a.M22;
  TGpStatus status = TGpStatus::Ok;
  // Cairo needs the world-to-raster direction, which is the inverse. Collinear points cannot be
  // inverted; then nothing is drawn and Ok is returned.
  if (Invert(a)) {
    const cairo_matrix_t m = ToCairo(a);
    cairo_pattern_set_matrix(pat, &m);
    // Samples past the raster's edge repeat its border instead of fading to transparent.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    switch (G->Interpolation) {
      case TGpInterpolationMode::NearestNeighbor: cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST); break;
      case TGpInterpolationMode::HighQuality:
      case TGpInterpolationMode::Bicubic:
      case TGpInterpolationMode::HighQualityBicubic:
      case TGpInterpolationMode::HighQualityBilinear: cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD); break;
      default: cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR); break;
    }
    cairo_set_source(cr, pat);
    cairo_move_to(cr, Pts[0].X, Pts[0].Y);
    cairo_line_to(cr, Pts[1].X, Pts[1].Y);
    // The fourth corner completes the parallelogram: Pts[1] + Pts[2] - Pts[0].
    cairo_line_to(cr, Pts[1].X + Pts[2].X - Pts[0].X, Pts[1].Y + Pts[2].Y - Pts[0].Y);
    cairo_line_to(cr, Pts[2].X, Pts[2].Y);
    cairo_close_path(cr);
    cairo_fill(cr);
    status = pass.End();
  }
  // The pattern and surface are released only after End, which may still read them while blending
  // a layer.
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(img);
  return status;
}

// Plain globals shared by every GpStartup and GpShutdown call.
int32_t StartupCount = 0;
uint64_t NextToken = 1;

}  // namespace

// ---------------------------------------------------------------- start-up

TGpStatus GpStartup(uint64_t* Token) noexcept {
  if (!Token) return TGpStatus::InvalidParameter;
  *Token = NextToken++;
  // Each call hands out the next token, starting at 1, and adds one to the count.
  ++StartupCount;
  return TGpStatus::Ok;
}

void GpShutdown(uint64_t Token) noexcept {
  // Any non-zero token lowers the count, which never goes below zero; the token is not matched
  // against the ones handed out.
  if (Token != 0 && StartupCount > 0) --StartupCount;
}

int32_t GpStartupCount() noexcept { return StartupCount; }

// ---------------------------------------------------------------- matrices

TGpStatus GpCreateMatrix(TGpMatrix** Matrix) noexcept {
  // A new matrix is the identity.
  return Guard([&] { return Make(Matrix); });
}

TGpStatus GpCreateMatrixFromElements(float M11, float M12, float M21, float M22, float DX, float DY,
                                     TGpMatrix** Matrix) noexcept {
  return Guard([&] {
    const TGpStatus s = Make(Matrix);
    // Set runs only after Make succeeded, so *Matrix is valid there.
    if (s == TGpStatus::Ok) GpSetMatrixElements(*Matrix, M11, M12, M21, M22, DX, DY);
    return s;
  });
}

TGpStatus GpCloneMatrix(const TGpMatrix* Matrix, TGpMatrix** Clone) noexcept {
  if (!Matrix) return TGpStatus::InvalidParameter;
  return Guard([&] { return Make(Clone, *Matrix); });
}

TGpStatus GpDeleteMatrix(TGpMatrix* Matrix) noexcept {
  if (!Matrix) return TGpStatus::InvalidParameter;
  delete Matrix;
  return TGpStatus::Ok;
}

TGpStatus GpSetMatrixElements(TGpMatrix* Matrix, float M11, float M12, float M21, float M22, float DX,
                              float DY) noexcept {
  if (!Matrix) return TGpStatus::InvalidParameter;
  const float e[6] = {M11, M12, M21, M22, DX, DY};
  // Elements are in the order M11, M12, M21, M22, DX, DY, the same order Get and
  // GpGetMatrixElements use.
  std::memcpy(Matrix->E, e, sizeof e);
  return TGpStatus::Ok;
}

TGpStatus GpGetMatrixElements(const TGpMatrix* Matrix, float* Elements) noexcept {
  if (!Matrix || !Elements) return TGpStatus::InvalidParameter;
  std::memcpy(Elements, Matrix->E, sizeof Matrix->E);
  return TGpStatus::Ok;
}

namespace {
TGpStatus Combine(TGpMatrix* Matrix, const TAffine& M, TGpMatrixOrder Order) {
  // Prepend applies M before the current matrix and Append applies it after. With the matrix a
  // scale of 2, prepending a translation (5, 0) sends (0, 0) to (10, 0), while appending it sends
  // (0, 0) to (5, 0).
  if (!Matrix || !ValidOrder(Order)) return TGpStatus::InvalidParameter;
  const TAffine r = Order == TGpMatrixOrder::Prepend ? Compose(M, Matrix->Get()) : Compose(Matrix->Get(), M);
  // A result outside float range is refused and the matrix keeps its old value.
  if (!FiniteAffine(r)) return TGpStatus::InvalidParameter;
  Matrix->Set(r);
  return TGpStatus::Ok;
}
TAffine Rotation(double Deg) {
  const double a = Deg * Pi / 180.0;
  double c = std::cos(a), s = std::sin(a);
  // Quarter turns exactly.
  const double q = Deg / 90.0;
  // cos and sin of a multiple of pi/2 are not exact in doubles, where cos(pi/2) is about 6e-17, so
  // an exact quarter turn takes its values from the table.
  if (std::fabs(q - std::round(q)) < 1e-9) {
    static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    // Reduces the turn count to 0..3, negatives included: -90 degrees gives q = -1 and k = 3, so c
    // = 0 and s = -1.
    const int k = static_cast<int>(((static_cast<long long>(std::llround(q)) % 4) + 4) % 4);
    c = cs[k][0];
    s = cs[k][1];
  }
  // In row form (1, 0) maps to (c, s), so a positive angle turns the x axis toward +y.
  return {c, s, -s, c, 0, 0};
}
}  // namespace

TGpStatus GpMultiplyMatrix(TGpMatrix* Matrix, const TGpMatrix* Other, TGpMatrixOrder Order) noexcept {
  if (!Other) return TGpStatus::InvalidParameter;
  return Combine(Matrix, Other->Get(), Order);
}

TGpStatus GpTranslateMatrix(TGpMatrix* Matrix, float DX, float DY, TGpMatrixOrder Order) noexcept {
  return Combine(Matrix, {1, 0, 0, 1, DX, DY}, Order);
}

TGpStatus GpScaleMatrix(TGpMatrix* Matrix, float SX, float SY, TGpMatrixOrder Order) noexcept {
  return Combine(Matrix, {SX, 0, 0, SY, 0, 0}, Order);
}

TGpStatus GpRotateMatrix(TGpMatrix* Matrix, float Angle, TGpMatrixOrder Order) noexcept {
  if (!Finite(Angle)) return TGpStatus::InvalidParameter;
  return Combine(Matrix, Rotation(Angle), Order);
}

TGpStatus GpShearMatrix(TGpMatrix* Matrix, float ShearX, float ShearY, TGpMatrixOrder Order) noexcept {
  // x' = x + ShearX * y and y' = ShearY * x + y.
  return Combine(Matrix, {1, ShearY, ShearX, 1, 0, 0}, Order);
}

TGpStatus GpInvertMatrix(TGpMatrix* Matrix) noexcept {
  if (!Matrix) return TGpStatus::InvalidParameter;
  TAffine a = Matrix->Get();
  // A singular matrix is refused and left unchanged.
  if (!Invert(a)) return TGpStatus::InvalidParameter;
  Matrix->Set(a);
  return TGpStatus::Ok;
}

TGpStatus GpTransformMatrixPoints(const TGpMatrix* Matrix, TGpPointF* Points, int32_t Count) noexcept {
  if (!Matrix || !Points || Count <= 0) return TGpStatus::InvalidParameter;
  const TAffine a = Matrix->Get();
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Points[i].X, y = Points[i].Y;
    Points[i] = {float(x * a.M11 + y * a.M21 + a.DX), float(x * a.M12 + y * a.M22 + a.DY)};
  }
  return TGpStatus::Ok;
}

TGpStatus GpTransformMatrixVectors(const TGpMatrix* Matrix, TGpPointF* Points, int32_t Count) noexcept {
  if (!Matrix || !Points || Count <= 0) return TGpStatus::InvalidParameter;
  const TAffine a = Matrix->Get();
  for (int32_t i = 0; i < Count; ++i) {
    const double x = Points[i].X, y = Points[i].Y;
    // Vectors ignore DX and DY, so only their direction and length change.
    Points[i] = {float(x * a.M11 + y * a.M21), float(x * a.M12 + y * a.M22)};
  }
  return TGpStatus::Ok;
}

TGpStatus GpIsMatrixIdentity(const TGpMatrix* Matrix, bool* Result) noexcept {
  if (!Matrix || !Result) return TGpStatus::InvalidParameter;
  const float id[6] = {1, 0, 0, 1, 0, 0};
  *Result = std::equal(Matrix->E, Matrix->E + 6, id);
  return TGpStatus::Ok;
}

TGpStatus GpIsMatrixInvertible(const TGpMatrix* Matrix, bool* Result) noexcept {
  if (!Matrix || !Result) return TGpStatus::InvalidParameter;
  TAffine a = Matrix->Get();
  *Result = Invert(a);
  return TGpStatus::Ok;
}

// ---------------------------------------------------------------- paths

TGpStatus GpCreatePath(TGpFillMode Mode, TGpPath** Path) noexcept {
  if (!ValidFillMode(Mode)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const TGpStatus s = Make(Path);
    if (s == TGpStatus::Ok) (*Path)->Fill = Mode;
    return s;
  });
}

TGpStatus GpClonePath(const TGpPath* Path, TGpPath** Clone) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  return Guard([&] { return Make(Clone, *Path); });
}

TGpStatus GpDeletePath(TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  delete Path;
  return TGpStatus::Ok;
}

TGpStatus GpResetPath(TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  // Keeps the fill mode while clearing the points, the types and the figure state.
  const TGpFillMode m = Path->Fill;
  *Path = TGpPath();
  Path->Fill = m;
  return TGpStatus::Ok;
}

TGpStatus GpSetPathFillMode(TGpPath* Path, TGpFillMode Mode) noexcept {
  if (!Path || !ValidFillMode(Mode)) return TGpStatus::InvalidParameter;
  Path->Fill = Mode;
  return TGpStatus::Ok;
}

TGpStatus GpGetPathFillMode(const TGpPath* Path, TGpFillMode* Mode) noexcept {
  if (!Path || !Mode) return TGpStatus::InvalidParameter;
  *Mode = Path->Fill;
  return TGpStatus::Ok;
}

TGpStatus GpStartPathFigure(TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  Path->StartNew = true;
  return TGpStatus::Ok;
}

TGpStatus GpClosePathFigure(TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  // Closing an empty path only makes the next point start a figure.
  if (!Path->Types.empty()) Path->Types.back() |= GpPathPointCloseFlag;
  Path->StartNew = true;
  return TGpStatus::Ok;
}

TGpStatus GpAddPathLine(TGpPath* Path, float X1, float Y1, float X2, float Y2) noexcept {
  const TGpPointF p[2] = {{X1, Y1}, {X2, Y2}};
  return GpAddPathLines(Path, p, 2);
}

TGpStatus GpAddPathLines(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept {
  // Every point but the first becomes a Line; the first one joins or starts a figure according to
  // StartNew.
  if (!Path || !Points || Count < 1 || !AllFinite(Points, Count)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const std::vector<uint8_t> t(size_t(Count), GpPathPointLine);
    Path->AddRun(Points, t.data(), size_t(Count));
    return TGpStatus::Ok;
  });
}

TGpStatus GpAddPathBeziers(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept {
  // A chain of cubics has one start point plus three points per curve, so counts of 4, 7, 10 and
  // so on.
  if (!Path || !Points || Count < 4 || (Count - 1) % 3 != 0 || !AllFinite(Points, Count))
    return TGpStatus::InvalidParameter;
  return Guard([&] {
    const std::vector<uint8_t> t = BezierTypes(size_t(Count));
    Path->AddRun(Points, t.data(), size_t(Count));
    return TGpStatus::Ok;
  });
}

TGpStatus GpAddPathArc(TGpPath* Path, float X, float Y, float Width, float Height, float StartAngle,
                       float SweepAngle) noexcept {
  if (!Path || !(Width > 0) || !(Height > 0) || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height) ||
      !Finite(StartAngle) || !Finite(SweepAngle))
    return TGpStatus::InvalidParameter;
  return Guard([&] {
    // Added as an open run, so when a figure is open a line joins its last point to the arc's
    // start.
    const std::vector<TGpPointF> pts = ArcBeziers(X, Y, Width, Height, StartAngle, SweepAngle);
    const std::vector<uint8_t> t = BezierTypes(pts.size());
    Path->AddRun(pts.data(), t.data(), pts.size());
    return TGpStatus::Ok;
  });
}

TGpStatus GpAddPathEllipse(TGpPath* Path, float X, float Y, float Width, float Height) noexcept {
  if (!Path || !Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    // A full 360-degree sweep of four curves, added as its own closed figure.
    const std::vector<TGpPointF> pts = ArcBeziers(X, Y, Width, Height, 0, 360);
    const std::vector<uint8_t> t = BezierTypes(pts.size());
    Path->AddClosed(pts.data(), t.data(), pts.size());
    return TGpStatus::Ok;
  });
}

TGpStatus GpAddPathRectangle(TGpPath* Path, float X, float Y, float Width, float Height) noexcept {
  const TGpPointF p[4] = {{X, Y}, {X + Width, Y}, {X + Width, Y + Height}, {X, Y + Height}};
  return GpAddPathPolygon(Path, p, 4);
}

TGpStatus GpAddPathPolygon(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept {
  if (!Path || !Points || Count < 3 || !AllFinite(Points, Count)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const std::vector<uint8_t> t(size_t(Count), GpPathPointLine);
    Path->AddClosed(Points, t.data(), size_t(Count));
    return TGpStatus::Ok;
  });
}

TGpStatus GpGetPathPointCount(const TGpPath* Path, int32_t* Count) noexcept {
  if (!Path || !Count) return TGpStatus::InvalidParameter;
  *Count = static_cast<int32_t>(Path->Points.size());
  return TGpStatus::Ok;
}

TGpStatus GpGetPathPoints(const TGpPath* Path, TGpPointF* Points, int32_t Count) noexcept {
  // Count must equal the point count exactly, as GpGetPathPointCount reports it.
  if (!Path || !Points || Count != static_cast<int32_t>(Path->Points.size())) return TGpStatus::InvalidParameter;
  std::copy(Path->Points.begin(), Path->Points.end(), Points);
  return TGpStatus::Ok;
}

TGpStatus GpGetPathTypes(const TGpPath* Path, uint8_t* Types, int32_t Count) noexcept {
  if (!Path || !Types || Count != static_cast<int32_t>(Path->Types.size())) return TGpStatus::InvalidParameter;
  std::copy(Path->Types.begin(), Path->Types.end(), Types);
  return TGpStatus::Ok;
}

TGpStatus GpGetPathBounds(const TGpPath* Path, TGpRectF* Bounds) noexcept {
  if (!Path || !Bounds) return TGpStatus::InvalidParameter;
  if (Path->Points.empty()) {
    *Bounds = {};
    return TGpStatus::Ok;
  }
  // The bounds cover every stored point, Bezier control points included, so a curve's box may be
  // larger than the curve.
  float l = Path->Points[0].X, t = Path->Points[0].Y, r = l, b = t;
  for (const TGpPointF& p : Path->Points) {
    l = std::min(l, p.X);
    r = std::max(r, p.X);
    t = std::min(t, p.Y);
    b = std::max(b, p.Y);
  }
  *Bounds = {l, t, r - l, b - t};
  return TGpStatus::Ok;
}

TGpStatus GpTransformPath(TGpPath* Path, const TGpMatrix* Matrix) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  // A null matrix leaves the path alone and still succeeds.
  if (!Matrix || Path->Points.empty()) return TGpStatus::Ok;
  return GpTransformMatrixPoints(Matrix, Path->Points.data(), static_cast<int32_t>(Path->Points.size()));
}

// ---------------------------------------------------------------- brushes

TGpStatus GpCloneBrush(const TGpBrush* Brush, TGpBrush** Clone) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  return Guard([&] { return Make(Clone, *Brush); });
}

TGpStatus GpDeleteBrush(TGpBrush* Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  delete Brush;
  return TGpStatus::Ok;
}

TGpStatus GpGetBrushType(const TGpBrush* Brush, TGpBrushType* Type) noexcept {
  if (!Brush || !Type) return TGpStatus::InvalidParameter;
  switch (Brush->Kind) {
    case TKind::Solid: *Type = TGpBrushType::SolidColor; break;
    case TKind::Hatch: *Type = TGpBrushType::HatchFill; break;
    case TKind::Linear: *Type = TGpBrushType::LinearGradient; break;
    case TKind::PathGradient: *Type = TGpBrushType::PathGradient; break;
  }
  return TGpStatus::Ok;
}

TGpStatus GpCreateSolidBrush(TGpARGB Color, TGpBrush** Brush) noexcept {
  return Guard([&] {
    const TGpStatus s = Make(Brush);
    if (s == TGpStatus::Ok) (*Brush)->Color = Color;
    return s;
  });
}

TGpStatus GpGetSolidBrushColor(const TGpBrush* Brush, TGpARGB* Color) noexcept {
  if (!Brush || !Color || Brush->Kind != TKind::Solid) return TGpStatus::InvalidParameter;
  *Color = Brush->Color;
  return TGpStatus::Ok;
}

TGpStatus GpSetSolidBrushColor(TGpBrush* Brush, TGpARGB Color) noexcept {
  if (!Brush || Brush->Kind != TKind::Solid) return TGpStatus::InvalidParameter;
  Brush->Color = Color;
  return TGpStatus::Ok;
}

TGpStatus GpCreateHatchBrush(TGpHatchStyle Style, TGpARGB ForeColor, TGpARGB BackColor, TGpBrush** Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  *Brush = nullptr;
  // Style values up to 52 are accepted, but only those up to Percent90 are drawn; the rest report
  // NotImplemented.
  if (int32_t(Style) < 0 || int32_t(Style) > 52) return TGpStatus::InvalidParameter;
  if (int32_t(Style) > int32_t(TGpHatchStyle::Percent90)) return TGpStatus::NotImplemented;
  return Guard([&] {
    const TGpStatus s = Make(Brush);
    if (s == TGpStatus::Ok) {
      (*Brush)->Kind = TKind::Hatch;
      (*Brush)->Hatch = Style;
      (*Brush)->Fore = ForeColor;
      (*Brush)->Back = BackColor;
    }
    return s;
  });
}

namespace {
bool ValidWrap(TGpWrapMode W) { return ValidMode(int32_t(W), 0, 4); }

TGpStatus MakeLinear(TGpBrush** Brush, double P0X, double P0Y, double P1X, double P1Y, TGpARGB C1, TGpARGB C2,
                     TGpWrapMode Wrap) {
  return Guard([&] {
    const TGpStatus s = Make(Brush);
    if (s == TGpStatus::Ok) {
      TGpBrush& b = **Brush;
      b.Kind = TKind::Linear;
      b.P0X = P0X;
      b.P0Y = P0Y;
      b.P1X = P1X;
      b.P1Y = P1Y;
      b.C1 = C1;
      b.C2 = C2;
      b.Wrap = Wrap;
    }
    return s;
  });
}
}  // namespace

TGpStatus GpCreateLinearBrush(TGpPointF Point1, TGpPointF Point2, TGpARGB Color1, TGpARGB Color2, TGpWrapMode Wrap,
                              TGpBrush** Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  *Brush = nullptr;
  // Equal points give the gradient no direction and are refused.
  if (!ValidWrap(Wrap) || !Finite(Point1) || !Finite(Point2) || (Point1.X == Point2.X && Point1.Y == Point2.Y))
    return TGpStatus::InvalidParameter;
  return MakeLinear(Brush, Point1.X, Point1.Y, Point2.X, Point2.Y, Color1, Color2, Wrap);
}

TGpStatus GpCreateLinearBrushFromRectWithAngle(const TGpRectF& Rect, TGpARGB Color1, TGpARGB Color2, float Angle,
                                               bool IsAngleScalable, TGpWrapMode Wrap, TGpBrush** Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  *Brush = nullptr;
  if (!ValidWrap(Wrap) || !(Rect.Width > 0) || !(Rect.Height > 0) || !Finite(Rect.X) || !Finite(Rect.Y) ||
      !Finite(Rect.Width) || !Finite(Rect.Height) || !Finite(Angle))
    return TGpStatus::InvalidParameter;
  // The gradient value f is affine; find it in the space where the angle
  // applies (the unit square when scalable, the rectangle otherwise).
  const TAffine rot = Rotation(Angle);
  // (dx, dy) is the angle's unit direction.
  const double dx = rot.M11, dy = rot.M12;
  // In scalable mode the angle is measured in the unit square, so it stretches with the
  // rectangle's aspect; otherwise it is measured in the rectangle itself.
  const double sw = IsAngleScalable ? 1.0 : Rect.Width, sh = IsAngleScalable ? 1.0 : Rect.Height;
  const double cx[4] = {0, sw, 0, sw}, cy[4] = {0, 0, sh, sh};
  int lo = 0, hi = 0;
  // Finds the corners with the lowest and highest projection onto the direction; the 1e-12 makes
  // ties keep the earlier corner.
  for (int i = 1; i < 4; ++i) {
    const double p = cx[i] * dx + cy[i] * dy;
    if (p < cx[lo] * dx + cy[lo] * dy - 1e-12) lo = i;
    if (p > cx[hi] * dx + cy[hi] * dy + 1e-12) hi = i;
  }
  // range is the span of the projections, so f = ((p - lo corner) . d) / range runs from 0 at the
  // lo corner to 1 at the hi corner.
  const double range = (cx[hi] - cx[lo]) * dx + (cy[hi] - cy[lo]) * dy;
  if (!(range > 0)) return TGpStatus::InvalidParameter;
  // Gradient of f in rectangle coordinates.
  const double gx = dx / range * (sw / Rect.Width), gy = dy / range * (sh / Rect.Height);
  // gx and gy follow the chain rule through the map from the rectangle to angle space, which
  // scales x by sw / Width and y by sh / Height; g2 is |g| squared.
  const double g2 = gx * gx + gy * gy;
  // P0 is the lo corner in rectangle coordinates, and P1 = P0 + g / |g|^2 is where f reaches 1
  // along the gradient. For a 200 x 100 rectangle at angle 0, scalable: lo is (0, 0), range = 1
  // and g = (0.005, 0), so P1 = (200, 0).
  const double p0x = Rect.X + cx[lo] / sw * Rect.Width, p0y = Rect.Y + cy[lo] / sh * Rect.Height;
  return MakeLinear(Brush, p0x, p0y, p0x + gx / g2, p0y + gy / g2, Color1, Color2, Wrap);
}

TGpStatus GpCreateLinearBrushFromRect(const TGpRectF& Rect, TGpARGB Color1, TGpARGB Color2,
                                      TGpLinearGradientMode Mode, TGpWrapMode Wrap, TGpBrush** Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  *Brush = nullptr;
  // The horizontal, vertical, forward-diagonal and backward-diagonal modes as angles, always
  // measured in scalable mode.
  static const float Angles[4] = {0, 90, 45, 135};
  if (!ValidMode(int32_t(Mode), 0, 3)) return TGpStatus::InvalidParameter;
  return GpCreateLinearBrushFromRectWithAngle(Rect, Color1, Color2, Angles[int32_t(Mode)], true, Wrap, Brush);
}

namespace {
// Checks positions: Count entries from 0 to 1, not decreasing; Ends asks
// for the first to be 0 and the last 1.
bool ValidPositions(const float* Positions, int32_t Count, bool Ends) {
  for (int32_t i = 0; i < Count; ++i) {
    if (!Finite(Positions[i]) || Positions[i] < 0 || Positions[i] > 1) return false;
    if (i > 0 && Positions[i] < Positions[i - 1]) return false;
  }
  return !Ends || (Positions[0] == 0.0f && Positions[Count - 1] == 1.0f);
}

TGpStatus SetBlend(TGpBrush* Brush, TKind Kind, const float* Factors, const float* Positions, int32_t Count) {
  if (!Brush || Brush->Kind != Kind || !Factors || !Positions || Count < 1) return TGpStatus::InvalidParameter;
  // A single position need not lie at an end; two or more positions must start at 0 and end at 1.
  if (!ValidPositions(Positions, Count, Count > 1)) return TGpStatus::InvalidParameter;
  for (int32_t i = 0; i < Count; ++i)
    if (!Finite(Factors[i])) return TGpStatus::InvalidParameter;
  return Guard([&] {
    // Preset has to be cleared, because GradientColorAt checks Preset first.
    Brush->Blend.clear();
    Brush->Preset.clear();
    // A single factor applies over the whole gradient, whatever its position.
    if (Count == 1) {
      Brush->Blend = {{0.0f, Factors[0]}, {1.0f, Factors[0]}};
    } else {
      for (int32_t i = 0; i < Count; ++i) Brush->Blend.emplace_back(Positions[i], Factors[i]);
    }
    return TGpStatus::Ok;
  });
}

TGpStatus SetPreset(TGpBrush* Brush, TKind Kind, const TGpARGB* Colors, const float* Positions, int32_t Count) {
  // A preset needs at least two colours, with positions starting at 0 and ending at 1.
  if (!Brush || Brush->Kind != Kind || !Colors || !Positions || Count < 2) return TGpStatus::InvalidParameter;
  if (!ValidPositions(Positions, Count, true)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    Brush->Blend.clear();
    Brush->Preset.clear();
    for (int32_t i = 0; i < Count; ++i) Brush->Preset.emplace_back(Positions[i], Colors[i]);
    return TGpStatus::Ok;
  });
}
}  // namespace

TGpStatus GpSetLinearBrushBlend(TGpBrush* Brush, const float* Factors, const float* Positions,
                                int32_t Count) noexcept {
  return SetBlend(Brush, TKind::Linear, Factors, Positions, Count);
}

TGpStatus GpSetLinearBrushPresetBlend(TGpBrush* Brush, const TGpARGB* Colors, const float* Positions,
                                      int32_t Count) noexcept {
  return SetPreset(Brush, TKind::Linear, Colors, Positions, Count);
}

TGpStatus GpMultiplyLinearBrushTransform(TGpBrush* Brush, const TGpMatrix* Matrix, TGpMatrixOrder Order) noexcept {
  if (!Brush || Brush->Kind != TKind::Linear || !Matrix || !ValidOrder(Order)) return TGpStatus::InvalidParameter;
  const TAffine m = Matrix->Get();
  const TAffine r = Order == TGpMatrixOrder::Prepend ? Compose(m, Brush->Transform) : Compose(Brush->Transform, m);
  TAffine inv = r;
  // The result must be invertible, because SetSource installs its inverse as the pattern matrix.
  if (!FiniteAffine(r) || !Invert(inv)) return TGpStatus::InvalidParameter;
  Brush->Transform = r;
  return TGpStatus::Ok;
}

TGpStatus GpSetLinearBrushWrapMode(TGpBrush* Brush, TGpWrapMode Wrap) noexcept {
  if (!Brush || Brush->Kind != TKind::Linear || !ValidWrap(Wrap)) return TGpStatus::InvalidParameter;
  Brush->Wrap = Wrap;
  return TGpStatus::Ok;
}

TGpStatus GpCreatePathGradientFromPath(const TGpPath* Path, TGpBrush** Brush) noexcept {
  if (!Brush) return TGpStatus::InvalidParameter;
  *Brush = nullptr;
  // At least two points are needed to have an edge to shade.
  if (!Path || Path->Points.size() < 2) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const TGpStatus s = Make(Brush);
    if (s == TGpStatus::Ok) {
      TGpBrush& b = **Brush;
      b.Kind = TKind::PathGradient;
      // The brush keeps its own copy of the path, so later changes to Path do not reach it.
      b.Boundary = *Path;
      b.CenterPoint = Centroid(*Path);
    }
    return s;
  });
}

TGpStatus GpSetPathGradientCenterColor(TGpBrush* Brush, TGpARGB Color) noexcept {
  if (!Brush || Brush->Kind != TKind::PathGradient) return TGpStatus::InvalidParameter;
  Brush->Center = Color;
  return TGpStatus::Ok;
}

TGpStatus GpGetPathGradientCenterColor(const TGpBrush* Brush, TGpARGB* Color) noexcept {
  if (!Brush || !Color || Brush->Kind != TKind::PathGradient) return TGpStatus::InvalidParameter;
  *Color = Brush->Center;
  return TGpStatus::Ok;
}

TGpStatus GpGetPathGradientPointCount(const TGpBrush* Brush, int32_t* Count) noexcept {
  if (!Brush || !Count || Brush->Kind != TKind::PathGradient) return TGpStatus::InvalidParameter;
  *Count = static_cast<int32_t>(Brush->Boundary.Points.size());
  return TGpStatus::Ok;
}

TGpStatus GpSetPathGradientSurroundColors(TGpBrush* Brush, const TGpARGB* Colors, int32_t* Count) noexcept {
  if (!Brush || !Colors || !Count || Brush->Kind != TKind::PathGradient) return TGpStatus::InvalidParameter;
  const int32_t n = static_cast<int32_t>(Brush->Boundary.Points.size());
  // Takes between one colour and one per boundary point; *Count is read, not written. With fewer
  // colours than points, the last colour covers the rest.
  if (*Count < 1 || *Count > n) return TGpStatus::InvalidParameter;
  return Guard([&] {
    Brush->Surround.assign(Colors, Colors + *Count);
    return TGpStatus::Ok;
  });
}

TGpStatus GpSetPathGradientCenterPoint(TGpBrush* Brush, TGpPointF Point) noexcept {
  if (!Brush || Brush->Kind != TKind::PathGradient || !Finite(Point)) return TGpStatus::InvalidParameter;
  Brush->CenterPoint = Point;
  return TGpStatus::Ok;
}

TGpStatus GpGetPathGradientCenterPoint(const TGpBrush* Brush, TGpPointF* Point) noexcept {
  if (!Brush || !Point || Brush->Kind != TKind::PathGradient) return TGpStatus::InvalidParameter;
  *Point = Brush->CenterPoint;
  return TGpStatus::Ok;
}

TGpStatus GpSetPathGradientBlend(TGpBrush* Brush, const float* Factors, const float* Positions,
                                 int32_t Count) noexcept {
  return SetBlend(Brush, TKind::PathGradient, Factors, Positions, Count);
}

TGpStatus GpSetPathGradientPresetBlend(TGpBrush* Brush, const TGpARGB* Colors, const float* Positions,
                                       int32_t Count) noexcept {
  return SetPreset(Brush, TKind::PathGradient, Colors, Positions, Count);
}

// ---------------------------------------------------------------- pens

namespace {
// Pens accept only World and Pixel, the two units ApplyPen handles.
bool ValidPenUnit(TGpUnit U) { return U == TGpUnit::World || U == TGpUnit::Pixel; }
}  // namespace

TGpStatus GpCreatePen(TGpARGB Color, float Width, TGpUnit Unit, TGpPen** Pen) noexcept {
  if (!Pen) return TGpStatus::InvalidParameter;
  *Pen = nullptr;
  // A zero width is allowed; ApplyPen strokes it one device pixel wide.
  if (!Finite(Width) || Width < 0 || !ValidPenUnit(Unit)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const TGpStatus s = Make(Pen);
    if (s == TGpStatus::Ok) {
      (*Pen)->Color = Color;
      (*Pen)->Width = Width;
      (*Pen)->Unit = Unit;
    }
    return s;
  });
}

TGpStatus GpCreatePenFromBrush(const TGpBrush* Brush, float Width, TGpUnit Unit, TGpPen** Pen) noexcept {
  if (!Pen) return TGpStatus::InvalidParameter;
  *Pen = nullptr;
  if (!Brush) return TGpStatus::InvalidParameter;
  const TGpStatus s = GpCreatePen(0xFF000000u, Width, Unit, Pen);
  if (s != TGpStatus::Ok) return s;
  // If copying the brush fails, the new pen is deleted, so the caller gets null rather than a
  // half-made pen.
  const TGpStatus s2 = GpSetPenBrush(*Pen, Brush);
  if (s2 != TGpStatus::Ok) {
    delete *Pen;
    *Pen = nullptr;
  }
  return s2;
}

TGpStatus GpClonePen(const TGpPen* Pen, TGpPen** Clone) noexcept {
  if (!Pen) return TGpStatus::InvalidParameter;
  return Guard([&] { return Make(Clone, *Pen); });
}

TGpStatus GpDeletePen(TGpPen* Pen) noexcept {
  if (!Pen) return TGpStatus::InvalidParameter;
  delete Pen;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenWidth(TGpPen* Pen, float Width) noexcept {
  if (!Pen || !Finite(Width) || Width < 0) return TGpStatus::InvalidParameter;
  Pen->Width = Width;
  return TGpStatus::Ok;
}

TGpStatus GpGetPenWidth(const TGpPen* Pen, float* Width) noexcept {
  if (!Pen || !Width) return TGpStatus::InvalidParameter;
  *Width = Pen->Width;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenColor(TGpPen* Pen, TGpARGB Color) noexcept {
  if (!Pen) return TGpStatus::InvalidParameter;
  Pen->Color = Color;
  // Dropping the brush lets the plain colour take effect.
  Pen->Brush.reset();
  return TGpStatus::Ok;
}

TGpStatus GpSetPenBrush(TGpPen* Pen, const TGpBrush* Brush) noexcept {
  if (!Pen || !Brush) return TGpStatus::InvalidParameter;
  return Guard([&] {
    // The pen stores a copy, so changing or deleting the caller's brush later does not affect it.
    Pen->Brush = std::make_shared<TGpBrush>(*Brush);
    return TGpStatus::Ok;
  });
}

TGpStatus GpSetPenDashStyle(TGpPen* Pen, TGpDashStyle Style) noexcept {
  if (!Pen || !ValidMode(int32_t(Style), 0, 5)) return TGpStatus::InvalidParameter;
  // Switching to Custom with no lengths set gives one width on and one width off.
  if (Style == TGpDashStyle::Custom && Pen->DashArray.empty()) Pen->DashArray = {1.0f, 1.0f};
  Pen->Dash = Style;
  return TGpStatus::Ok;
}

TGpStatus GpGetPenDashStyle(const TGpPen* Pen, TGpDashStyle* Style) noexcept {
  if (!Pen || !Style) return TGpStatus::InvalidParameter;
  *Style = Pen->Dash;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenDashArray(TGpPen* Pen, const float* Dashes, int32_t Count) noexcept {
  if (!Pen || !Dashes || Count < 1) return TGpStatus::InvalidParameter;
  for (int32_t i = 0; i < Count; ++i)
    if (!Finite(Dashes[i]) || !(Dashes[i] > 0)) return TGpStatus::InvalidParameter;
  return Guard([&] {
    Pen->DashArray.assign(Dashes, Dashes + Count);
    // An odd count is repeated once so that dashes and gaps alternate the same way on every cycle:
    // {3} becomes {3, 3}, and {2, 1, 1} becomes {2, 1, 1, 2, 1, 1}.
    if (Count % 2 == 1) Pen->DashArray.insert(Pen->DashArray.end(), Dashes, Dashes + Count);
    Pen->Dash = TGpDashStyle::Custom;
    return TGpStatus::Ok;
  });
}

TGpStatus GpSetPenDashOffset(TGpPen* Pen, float Offset) noexcept {
  if (!Pen || !Finite(Offset)) return TGpStatus::InvalidParameter;
  Pen->DashOffset = Offset;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenLineJoin(TGpPen* Pen, TGpLineJoin Join) noexcept {
  if (!Pen || !ValidMode(int32_t(Join), 0, 3)) return TGpStatus::InvalidParameter;
  Pen->Join = Join;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenLineCap(TGpPen* Pen, TGpLineCap StartCap, TGpLineCap EndCap) noexcept {
  if (!Pen || !ValidMode(int32_t(StartCap), 0, 3) || !ValidMode(int32_t(EndCap), 0, 3))
    return TGpStatus::InvalidParameter;
  Pen->StartCap = StartCap;
  Pen->EndCap = EndCap;
  return TGpStatus::Ok;
}

TGpStatus GpSetPenMiterLimit(TGpPen* Pen, float Limit) noexcept {
  if (!Pen || !Finite(Limit)) return TGpStatus::InvalidParameter;
  // Limits below 1 are raised to 1.
  Pen->MiterLimit = std::max(1.0f, Limit);
  return TGpStatus::Ok;
}

// ---------------------------------------------------------------- images

TGpStatus GpCreateBitmap(int32_t Width, int32_t Height, TGpImage** Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  *Image = nullptr;
  // The byte size is computed in 64 bits, so large sides cannot overflow before the MaxImageBytes
  // check.
  if (Width <= 0 || Height <= 0 || int64_t(Width) * Height * 4 > MaxImageBytes) return TGpStatus::InvalidParameter;
  return Guard([&] {
    auto img = std::make_unique<TGpImage>();
    img->Pixels.Resize(Width, Height, 0u);
    img->Width = Width;
    img->Height = Height;
    *Image = img.release();
    return TGpStatus::Ok;
  });
}

TGpStatus GpCreateBitmapFromSurface(const TSurface& Surface, TGpImage** Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  *Image = nullptr;
  if (Surface.GetWidth() <= 0 || Surface.GetHeight() <= 0) return TGpStatus::InvalidParameter;
  return Guard([&] {
    auto img = std::make_unique<TGpImage>();
    img->Pixels = Surface;
    img->Width = Surface.GetWidth();
    img->Height = Surface.GetHeight();
    *Image = img.release();
    return TGpStatus::Ok;
  });
}

TGpStatus GpCreateBitmapFromDib(const TDib& Dib, TGpImage** Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  *Image = nullptr;
  if (Dib.Empty()) return TGpStatus::InvalidParameter;
  return Guard([&] { return GpCreateBitmapFromSurface(Dib.ToSurface(), Image); });
}

TGpStatus GpCreateBitmapFromStream(TStream& Stream, TGpImage** Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  *Image = nullptr;
  return Guard([&] {
    const int64_t start = Stream.GetPosition();
    // Reads up to 48 bytes to detect the format, then rewinds so that the chosen reader sees the
    // stream from its start.
    uint8_t head[48] = {};
    const int64_t got = Stream.Read(head, sizeof head);
    Stream.SetPosition(start);
    // A failed or short read leaves fewer bytes to test; a negative count becomes 0.
    const size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    TDib dib;
    if (IsPngSignature(head, n)) {
      dib = ReadPng(Stream);
    } else if (IsJpegSignature(head, n)) {
      dib = ReadJpeg(Stream);
    } else if (IsBmpSignature(head, n)) {
      dib = ReadBmp(Stream);
    } else if (IsEnhMetafileSignature(head, n)) {
      // A metafile read from a stream is rasterised at its own size and returned as a bitmap,
      // while GpCreateMetafileImage keeps a metafile as vector data.
      TMetafile m;
      m.LoadFromStream(Stream);
      TGpImage meta;
      meta.Type = TGpImageType::Metafile;
      meta.Width = m.GetWidth();
      meta.Height = m.GetHeight();
      if (meta.Width <= 0 || meta.Height <= 0) return TGpStatus::InvalidParameter;
      meta.Meta = std::make_shared<TMetafile>();
      meta.Meta->Assign(&m);
      TSurface scratch;
      double sx, sy;
      return GpCreateBitmapFromSurface(*ImagePixels(meta, meta.Width, meta.Height, scratch, sx, sy), Image);
    } else {
      // Unrecognised data is reported as an unknown format; reader errors raised as EReadError
      // become InvalidParameter through Guard.
      return TGpStatus::UnknownImageFormat;
    }
    return GpCreateBitmapFromDib(dib, Image);
  });
}

TGpStatus GpCreateMetafileImage(const TMetafile& Metafile, TGpImage** Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  *Image = nullptr;
  if (Metafile.GetEmpty() || Metafile.GetWidth() <= 0 || Metafile.GetHeight() <= 0)
    return TGpStatus::InvalidParameter;
  return Guard([&] {
    auto img = std::make_unique<TGpImage>();
    img->Type = TGpImageType::Metafile;
    img->Meta = std::make_shared<TMetafile>();
    img->Meta->Assign(&Metafile);
    img->Width = Metafile.GetWidth();
    img->Height = Metafile.GetHeight();
    *Image = img.release();
    return TGpStatus::Ok;
  });
}

TGpStatus GpCloneImage(const TGpImage* Image, TGpImage** Clone) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  // The clone of a metafile image shares the same metafile object through Meta.
  return Guard([&] { return Make(Clone, *Image); });
}

TGpStatus GpDisposeImage(TGpImage* Image) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  delete Image;
  return TGpStatus::Ok;
}

TGpStatus GpGetImageType(const TGpImage* Image, TGpImageType* Type) noexcept {
  if (!Image || !Type) return TGpStatus::InvalidParameter;
  *Type = Image->Type;
  return TGpStatus::Ok;
}

TGpStatus GpGetImageWidth(const TGpImage* Image, int32_t* Width) noexcept {
  if (!Image || !Width) return TGpStatus::InvalidParameter;
  *Width = Image->Width;
  return TGpStatus::Ok;
}

TGpStatus GpGetImageHeight(const TGpImage* Image, int32_t* Height) noexcept {
  if (!Image || !Height) return TGpStatus::InvalidParameter;
  *Height = Image->Height;
  return TGpStatus::Ok;
}

TGpStatus GpGetBitmapPixel(const TGpImage* Image, int32_t X, int32_t Y, TGpARGB* Color) noexcept {
  // Pixels are stored premultiplied, so reads here unpremultiply and GpSetBitmapPixel
  // premultiplies before writing.
  if (!Image || !Color || Image->Type != TGpImageType::Bitmap || !Image->Pixels.Contains(X, Y))
    return TGpStatus::InvalidParameter;
  *Color = UnpremultiplyPixel(Image->Pixels.GetPixel(X, Y));
  return TGpStatus::Ok;
}

TGpStatus GpSetBitmapPixel(TGpImage* Image, int32_t X, int32_t Y, TGpARGB Color) noexcept {
  if (!Image || Image->Type != TGpImageType::Bitmap || !Image->Pixels.Contains(X, Y))
    return TGpStatus::InvalidParameter;
  Image->Pixels.SetPixel(X, Y, PremultiplyPixel(Color));
  return TGpStatus::Ok;
}

TGpStatus GpImageToDib(const TGpImage* Image, TDib* Dib) noexcept {
  if (!Image || !Dib) return TGpStatus::InvalidParameter;
  return Guard([&] {
    TSurface scratch;
    double sx, sy;
    // A metafile image is played at its nominal size, which gives a Width x Height raster.
    const TSurface* s = ImagePixels(*Image, Image->Width, Image->Height, scratch, sx, sy);
    TDib d(s->GetWidth(), s->GetHeight(), 32);
    d.SetMasks(Masks8888);
    d.FromSurface(*s);
    *Dib = std::move(d);
    return TGpStatus::Ok;
  });
}

// ---------------------------------------------------------------- image attributes

TGpStatus GpCreateImageAttributes(TGpImageAttributes** Attributes) noexcept {
  return Guard([&] { return Make(Attributes); });
}

TGpStatus GpCloneImageAttributes(const TGpImageAttributes* Attributes, TGpImageAttributes** Clone) noexcept {
  if (!Attributes) return TGpStatus::InvalidParameter;
  return Guard([&] { return Make(Clone, *Attributes); });
}

TGpStatus GpDisposeImageAttributes(TGpImageAttributes* Attributes) noexcept {
  if (!Attributes) return TGpStatus::InvalidParameter;
  delete Attributes;
  return TGpStatus::Ok;
}

TGpStatus GpSetImageAttributesColorKeys(TGpImageAttributes* Attributes, TGpColorAdjustType Type, bool Enable,
                                        TGpARGB ColorLow, TGpARGB ColorHigh) noexcept {
  if (!Attributes || !ValidMode(int32_t(Type), 0, 4)) return TGpStatus::InvalidParameter;
  // Each call replaces the key for one colour-adjust type; DrawImageImpl consults only types 1 and
  // 0.
  Attributes->Keys[size_t(Type)] = {Enable, ColorLow, ColorHigh};
  return TGpStatus::Ok;
}

// ---------------------------------------------------------------- graphics

TGpStatus GpCreateGraphicsFromDC(TDeviceContext* DC, TGpGraphics** Graphics) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  *Graphics = nullptr;
  if (!DC) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const TGpStatus s = Make(Graphics);
    // The context's logical DPI, at least 1, feeds UnitScale for page units and for the clip path.
    if (s == TGpStatus::Ok) {
      (*Graphics)->DC = DC;
      (*Graphics)->DpiX = std::max(1, DC->GetDeviceCaps(TDeviceCap::LogPixelsX));
      (*Graphics)->DpiY = std::max(1, DC->GetDeviceCaps(TDeviceCap::LogPixelsY));
    }
    return s;
  });
}

TGpStatus GpCreateGraphicsFromImage(TGpImage* Image, TGpGraphics** Graphics) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  *Graphics = nullptr;
  // Only bitmaps can be drawn into; a metafile image has no pixels to target.
  if (!Image || Image->Type != TGpImageType::Bitmap) return TGpStatus::InvalidParameter;
  return Guard([&] {
    const TGpStatus s = Make(Graphics);
    if (s == TGpStatus::Ok) (*Graphics)->Image = Image;
    return s;
  });
}

TGpStatus GpDeleteGraphics(TGpGraphics* Graphics) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  delete Graphics;
  return TGpStatus::Ok;
}

TGpStatus GpSetPageUnit(TGpGraphics* Graphics, TGpUnit Unit) noexcept {
  // Accepts page unit values 1 to 6 only.
  if (!Graphics || !ValidMode(int32_t(Unit), 1, 6)) return TGpStatus::InvalidParameter;
  Graphics->PageUnit = Unit;
  return TGpStatus::Ok;
}

TGpStatus GpGetPageUnit(const TGpGraphics* Graphics, TGpUnit* Unit) noexcept {
  if (!Graphics || !Unit) return TGpStatus::InvalidParameter;
  *Unit = Graphics->PageUnit;
  return TGpStatus::Ok;
}

TGpStatus GpSetSmoothingMode(TGpGraphics* Graphics, TGpSmoothingMode Mode) noexcept {
  if (!Graphics || !ValidMode(int32_t(Mode), 0, 6)) return TGpStatus::InvalidParameter;
  Graphics->Smoothing = Mode;
  return TGpStatus::Ok;
}

TGpStatus GpGetSmoothingMode(const TGpGraphics* Graphics, TGpSmoothingMode* Mode) noexcept {
  if (!Graphics || !Mode) return TGpStatus::InvalidParameter;
  *Mode = Graphics->Smoothing;
  return TGpStatus::Ok;
}

TGpStatus GpSetInterpolationMode(TGpGraphics* Graphics, TGpInterpolationMode Mode) noexcept {
  if (!Graphics || !ValidMode(int32_t(Mode), 0, 7)) return TGpStatus::InvalidParameter;
  Graphics->Interpolation = Mode;
  return TGpStatus::Ok;
}

TGpStatus GpGetInterpolationMode(const TGpGraphics* Graphics, TGpInterpolationMode* Mode) noexcept {
  if (!Graphics || !Mode) return TGpStatus::InvalidParameter;
  *Mode = Graphics->Interpolation;
  return TGpStatus::Ok;
}

TGpStatus GpSetPixelOffsetMode(TGpGraphics* Graphics, TGpPixelOffsetMode Mode) noexcept {
  if (!Graphics || !ValidMode(int32_t(Mode), 0, 4)) return TGpStatus::InvalidParameter;
  Graphics->PixelOffset = Mode;
  return TGpStatus::Ok;
}

TGpStatus GpGetPixelOffsetMode(const TGpGraphics* Graphics, TGpPixelOffsetMode* Mode) noexcept {
  if (!Graphics || !Mode) return TGpStatus::InvalidParameter;
  *Mode = Graphics->PixelOffset;
  return TGpStatus::Ok;
}

TGpStatus GpSetWorldTransform(TGpGraphics* Graphics, const TGpMatrix* Matrix) noexcept {
  if (!Graphics || !Matrix) return TGpStatus::InvalidParameter;
  TAffine a = Matrix->Get();
  // The matrix must be finite and invertible. The check works on a copy because Invert overwrites
  // its argument, and the value stored is the original.
  if (!FiniteAffine(a) || !Invert(a)) return TGpStatus::InvalidParameter;
  Graphics->World = Matrix->Get();
  return TGpStatus::Ok;
}

TGpStatus GpGetWorldTransform(const TGpGraphics* Graphics, TGpMatrix* Matrix) noexcept {
  if (!Graphics || !Matrix) return TGpStatus::InvalidParameter;
  Matrix->Set(Graphics->World);
  return TGpStatus::Ok;
}

TGpStatus GpResetWorldTransform(TGpGraphics* Graphics) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  Graphics->World = TAffine();
  return TGpStatus::Ok;
}

namespace {
TGpStatus CombineWorld(TGpGraphics* G, const TAffine& M, TGpMatrixOrder Order) {
  if (!G || !ValidOrder(Order)) return TGpStatus::InvalidParameter;
  // Same order rule as the matrix calls: Prepend applies M before the current world transform.
  const TAffine r = Order == TGpMatrixOrder::Prepend ? Compose(M, G->World) : Compose(G->World, M);
  TAffine inv = r;
  // The combined transform must stay invertible, as GpSetWorldTransform requires.
  if (!FiniteAffine(r) || !Invert(inv)) return TGpStatus::InvalidParameter;
  G->World = r;
  return TGpStatus::Ok;
}
}  // namespace

TGpStatus GpMultiplyWorldTransform(TGpGraphics* Graphics, const TGpMatrix* Matrix, TGpMatrixOrder Order) noexcept {
  if (!Matrix) return TGpStatus::InvalidParameter;
  return CombineWorld(Graphics, Matrix->Get(), Order);
}

TGpStatus GpTranslateWorldTransform(TGpGraphics* Graphics, float DX, float DY, TGpMatrixOrder Order) noexcept {
  return CombineWorld(Graphics, {1, 0, 0, 1, DX, DY}, Order);
}

TGpStatus GpRotateWorldTransform(TGpGraphics* Graphics, float Angle, TGpMatrixOrder Order) noexcept {
  if (!Finite(Angle)) return TGpStatus::InvalidParameter;
  return CombineWorld(Graphics, Rotation(Angle), Order);
}

TGpStatus GpScaleWorldTransform(TGpGraphics* Graphics, float SX, float SY, TGpMatrixOrder Order) noexcept {
  return CombineWorld(Graphics, {SX, 0, 0, SY, 0, 0}, Order);
}

TGpStatus GpSetClipPath(TGpGraphics* Graphics, const TGpPath* Path) noexcept {
  if (!Graphics || !Path) return TGpStatus::InvalidParameter;
  return Guard([&] {
    // The clip is captured in page pixels now, through the world transform and then the page-unit
    // scale, so later changes to either leave the clip where it is.
    TGpPath clip = *Path;
    const double s = UnitScale(Graphics->PageUnit, Graphics->DpiX), t = UnitScale(Graphics->PageUnit, Graphics->DpiY);
    const TAffine m = Compose(Graphics->World, {s, 0, 0, t, 0, 0});
    TGpMatrix mm;
    mm.Set(m);
    if (!clip.Points.empty())
      GpTransformMatrixPoints(&mm, clip.Points.data(), static_cast<int32_t>(clip.Points.size()));
    Graphics->Clip = std::move(clip);
    Graphics->HasClip = true;
    return TGpStatus::Ok;
  });
}

TGpStatus GpSetClipRect(TGpGraphics* Graphics, float X, float Y, float Width, float Height) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  TGpPath p;
  // The rectangle goes through GpAddPathRectangle, whose polygon step refuses non-finite corners.
  const TGpStatus s = GpAddPathRectangle(&p, X, Y, Width, Height);
  if (s != TGpStatus::Ok) return s;
  return GpSetClipPath(Graphics, &p);
}

TGpStatus GpResetClip(TGpGraphics* Graphics) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  Graphics->HasClip = false;
  Graphics->Clip = TGpPath();
  return TGpStatus::Ok;
}

TGpStatus GpGraphicsClear(TGpGraphics* Graphics, TGpARGB Color) noexcept {
  if (!Graphics) return TGpStatus::InvalidParameter;
  return Guard([&] {
    TPass pass(*Graphics);
    if (!pass.Begin()) return TGpStatus::Ok;
    const TColorF c = Channels(Color);
    // SOURCE replaces the pixels inside the clip, alpha included, instead of blending over them.
    cairo_set_operator(pass.Cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(pass.Cr, c.R, c.G, c.B, c.A);
    cairo_paint(pass.Cr);
    return pass.End();
  });
}

TGpStatus GpDrawLine(TGpGraphics* Graphics, const TGpPen* Pen, float X1, float Y1, float X2, float Y2) noexcept {
  const TGpPointF p[2] = {{X1, Y1}, {X2, Y2}};
  return GpDrawLines(Graphics, Pen, p, 2);
}

TGpStatus GpDrawLines(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept {
  if (!Points || Count < 2 || !AllFinite(Points, Count)) return TGpStatus::InvalidParameter;
  return DoStroke(Graphics, Pen, [&](cairo_t* Cr) { PolyToCairo(Cr, Points, Count, false); });
}

TGpStatus GpDrawPolygon(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept {
  // A polygon is the same point list, closed back to its first point.
  if (!Points || Count < 2 || !AllFinite(Points, Count)) return TGpStatus::InvalidParameter;
  return DoStroke(Graphics, Pen, [&](cairo_t* Cr) { PolyToCairo(Cr, Points, Count, true); });
}

TGpStatus GpDrawRectangle(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width,
                          float Height) noexcept {
  const TGpPointF p[4] = {{X, Y}, {X + Width, Y}, {X + Width, Y + Height}, {X, Y + Height}};
  return GpDrawPolygon(Graphics, Pen, p, 4);
}

TGpStatus GpDrawEllipse(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width,
                        float Height) noexcept {
  TGpPath p;
  const TGpStatus s = GpAddPathEllipse(&p, X, Y, Width, Height);
  return s != TGpStatus::Ok ? s : GpDrawPath(Graphics, Pen, &p);
}

TGpStatus GpDrawArc(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width, float Height,
                    float StartAngle, float SweepAngle) noexcept {
  TGpPath p;
  const TGpStatus s = GpAddPathArc(&p, X, Y, Width, Height, StartAngle, SweepAngle);
  return s != TGpStatus::Ok ? s : GpDrawPath(Graphics, Pen, &p);
}

TGpStatus GpDrawBeziers(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept {
  TGpPath p;
  const TGpStatus s = GpAddPathBeziers(&p, Points, Count);
  return s != TGpStatus::Ok ? s : GpDrawPath(Graphics, Pen, &p);
}

TGpStatus GpDrawPath(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  return DoStroke(Graphics, Pen, [&](cairo_t* Cr) { AppendToCairo(Cr, *Path); });
}

TGpStatus GpFillRectangle(TGpGraphics* Graphics, const TGpBrush* Brush, float X, float Y, float Width,
                          float Height) noexcept {
  if (!Finite(X) || !Finite(Y) || !Finite(Width) || !Finite(Height)) return TGpStatus::InvalidParameter;
  // Rectangles always use the alternate rule; a single rectangle covers the same area under either
  // rule.
  return DoFill(Graphics, Brush, TGpFillMode::Alternate,
                [&](cairo_t* Cr) { cairo_rectangle(Cr, X, Y, Width, Height); });
}

TGpStatus GpFillPolygon(TGpGraphics* Graphics, const TGpBrush* Brush, const TGpPointF* Points, int32_t Count,
                        TGpFillMode Mode) noexcept {
  if (!Points || Count < 3 || !AllFinite(Points, Count) || !ValidFillMode(Mode)) return TGpStatus::InvalidParameter;
  return DoFill(Graphics, Brush, Mode, [&](cairo_t* Cr) { PolyToCairo(Cr, Points, Count, true); });
}

TGpStatus GpFillEllipse(TGpGraphics* Graphics, const TGpBrush* Brush, float X, float Y, float Width,
                        float Height) noexcept {
  TGpPath p;
  const TGpStatus s = GpAddPathEllipse(&p, X, Y, Width, Height);
  return s != TGpStatus::Ok ? s : GpFillPath(Graphics, Brush, &p);
}

TGpStatus GpFillPath(TGpGraphics* Graphics, const TGpBrush* Brush, const TGpPath* Path) noexcept {
  if (!Path) return TGpStatus::InvalidParameter;
  // The path's own fill mode chooses the rule.
  return DoFill(Graphics, Brush, Path->Fill, [&](cairo_t* Cr) { AppendToCairo(Cr, *Path); });
}

TGpStatus GpDrawImageRect(TGpGraphics* Graphics, const TGpImage* Image, float X, float Y, float Width,
                          float Height) noexcept {
  // The upper-left, upper-right and lower-left destination corners, the three-point form
  // GpDrawImagePointsRect takes.
  const TGpPointF p[3] = {{X, Y}, {X + Width, Y}, {X, Y + Height}};
  return GpDrawImagePoints(Graphics, Image, p, 3);
}

TGpStatus GpDrawImagePoints(TGpGraphics* Graphics, const TGpImage* Image, const TGpPointF* Points,
                            int32_t Count) noexcept {
  if (!Image) return TGpStatus::InvalidParameter;
  // The whole image is the source, in pixel units, with no attributes.
  return GpDrawImagePointsRect(Graphics, Image, Points, Count, 0, 0, float(Image->Width), float(Image->Height),
                               TGpUnit::Pixel, nullptr);
}

TGpStatus GpDrawImagePointsRect(TGpGraphics* Graphics, const TGpImage* Image, const TGpPointF* Points,
                                int32_t Count, float SrcX, float SrcY, float SrcWidth, float SrcHeight,
                                TGpUnit SrcUnit, const TGpImageAttributes* Attributes) noexcept {
  if (!Graphics || !Image || !Points) return TGpStatus::InvalidParameter;
  // The four-point form is recognised but not drawn.
  if (Count == 4) return TGpStatus::NotImplemented;
  if (Count != 3 || !AllFinite(Points, 3) || !ValidMode(int32_t(SrcUnit), 1, 6)) return TGpStatus::InvalidParameter;
  // A zero source side is refused; negative sides pass and mirror the image through the pattern
  // matrix.
  if (!Finite(SrcX) || !Finite(SrcY) || !Finite(SrcWidth) || !Finite(SrcHeight) || SrcWidth == 0 || SrcHeight == 0)
    return TGpStatus::InvalidParameter;
  // Source coordinates are converted to pixels at a fixed 96 dpi, so one inch is 96 pixels
  // whatever the target's resolution.
  const double k = UnitScale(SrcUnit, 96.0);
  return Guard([&] {
    return DrawImageImpl(Graphics, Image, Points, SrcX * k, SrcY * k, SrcWidth * k, SrcHeight * k, Attributes);
  });
}

}  // namespace qd
