#pragma once
// The lowest layer of the library: records, makers, small helpers, constant
// tables, process-wide options and message texts.
//
// Default records whose types belong to later units are defined beside
// those types, not here: DefaultHeadVars with the document's header record
// (document/DXFConv_types.h); the empty glyph metrics (TTFZeroMetrics) and
// the default and A4 plot settings (DefaultPlotSettings, A4PlotSettings)
// come with the text-metrics and plot-settings records.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/qdTypes.h"

namespace qd {

class TStringList;

// ---------------------------------------------------------------- records

// A colour as the drawing stores it.  Active 0: Color is a colour index
// (0 BYBLOCK, 1..255, 256 BYLAYER); Active 1: Color is an RGB value
// 0x00BBGGRR.  AlbumString is the colour-book name, usually empty.
// An in-memory record: files get its fields one by one.
struct TqdColorCAD {
  uint8_t Active;
  int32_t Color;
  std::string AlbumString;
  friend bool operator==(const TqdColorCAD&, const TqdColorCAD&) = default;
};

// Message record handed to the log listeners.  Kind 2 is export progress:
// Source is then the document being exported (its address widened to 64
// bits) and Value the progress value.
struct TqdLogParam {
  uint8_t Kind;
  uint64_t Source;
  int32_t Value;
  std::string Text;
};

// DWG format releases, ordered: the library compares them with < and >.
enum TqdDWGVersion : uint8_t {
  acR9 = 0,
  acR10 = 1,
  acR11 = 2,
  acR12 = 3,
  acR13 = 4,
  acR14 = 5,
  acR2000 = 6,
  acR2004 = 7,
  acR2007 = 8,
  acR2010 = 9,
  acR2013 = 10,
};

// ---------------------------------------------------------------- colour and line-weight codes

// Colours that travel as one 32-bit value: either an RGB value 0x00BBGGRR or
// one of these codes.
inline constexpr TColor ColorCodeDefault = 0x1FFFFFFF;  // index 7, the foreground colour
inline constexpr TColor ColorCodeByLayer = 0x2FFFFFFF;  // index 256
inline constexpr TColor ColorCodeByBlock = 0x3FFFFFFF;  // index 0

// Line weights are millimetres; these negative values are codes.
inline constexpr double LineWeightByLayer = -1.0;  // the entity default
inline constexpr double LineWeightByBlock = -2.0;
inline constexpr double LineWeightDefault = -3.0;  // the layer default

// ---------------------------------------------------------------- makers

inline TFPoint MakeFPoint(double X, double Y, double Z = 0.0) noexcept { return {X, Y, Z}; }
inline TF2DPoint MakeF2DPoint(double X, double Y) noexcept { return {X, Y}; }
inline TFRect MakeFRect(double Left, double Top, double Z1, double Right, double Bottom, double Z2) noexcept {
  return {{Left, Top, Z1}, {Right, Bottom, Z2}};
}
inline TFRect MakeFRect2D(double Left, double Top, double Right, double Bottom) noexcept {
  return {{Left, Top, 0.0}, {Right, Bottom, 0.0}};
}
inline TFRect MakeFRectFromPoints(const TFPoint& TopLeft, const TFPoint& BottomRight) noexcept {
  return {TopLeft, BottomRight};
}
inline TF2DRect MakeF2DRect(double Left, double Top, double Right, double Bottom) noexcept {
  return {Left, Top, Right, Bottom};
}
inline TF2DPoint FPointToF2DPoint(const TFPoint& P) noexcept { return {P.X, P.Y}; }
inline TFPoint F2DPointToFPoint(const TF2DPoint& P) noexcept { return {P.X, P.Y, 0.0}; }
inline TF2DPoint PointToF2DPoint(const TPoint& P) noexcept { return {double(P.X), double(P.Y)}; }
inline TFPoint PointToFPoint(const TPoint& P) noexcept { return {double(P.X), double(P.Y), 0.0}; }

// A point on the heap, for point-allocator callbacks; the caller deletes it.
inline TFPoint* NewFPoint(double X, double Y, double Z = 0.0) { return new TFPoint{X, Y, Z}; }

// ---------------------------------------------------------------- geometry constants

inline constexpr TFMatrix IdentityMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
// Start value of every extents computation: each side beyond the opposite
// limit, so that the first point widens it to that point.
inline constexpr TFRect EmptyBox{{1e20, -1e20, 1e20}, {-1e20, 1e20, -1e20}};
inline constexpr TF2DRect EmptyBox2D{1e20, -1e20, -1e20, 1e20};
inline constexpr TFPoint ZeroFPoint{0, 0, 0};
inline constexpr TFPoint UnitScaleFPoint{1, 1, 1};
inline constexpr TFPoint AxisXFPoint{1, 0, 0};
inline constexpr TFPoint AxisYFPoint{0, 1, 0};
inline constexpr TFPoint AxisZFPoint{0, 0, 1};
inline constexpr TFPoint DefaultExtrusion{0, 0, 1};
inline constexpr TF2DPoint ZeroF2DPoint{0, 0};
inline constexpr TF2DPoint DefaultF2DPoint{0, 0};
// Marks an optional point as not set; users compare X and Y with it in
// single precision.
inline constexpr TFPoint UnsetPoint{-93823560581120.0, -93823560581120.0, 0.0};
// Four point indices, all "unset".
inline constexpr std::array<int32_t, 4> MinusTwoQuad{-2, -2, -2, -2};
inline constexpr std::array<int32_t, 4> MinusOneQuad{-1, -1, -1, -1};
// Device coordinate limits: 16-bit and 2^27 - 1, and the widest integer box.
inline constexpr TRect GDIRect16{32767, 32767, -32767, -32767};
inline constexpr TRect GDIRect27{134217727, 134217727, -134217727, -134217727};
inline constexpr TRect EmptyIntRect{2147483647, 2147483647, -2147483647, -2147483647};
inline constexpr long double RadToDegFactor = 180.0L / 3.14159265358979323846264338327950288L;
inline constexpr long double DegToRadFactor = 3.14159265358979323846264338327950288L / 180.0L;
// 16.16 fixed-point to floating point.
inline constexpr double FixedToFloat = 1.0 / 65536.0;

inline TFRect GetEmptyBox() noexcept { return EmptyBox; }

// ---------------------------------------------------------------- colour records and tables

inline const TqdColorCAD DefaultColorCAD{0, 256, {}};        // BYLAYER
inline const TqdColorCAD ColorCADByBlock{0, 0, {}};
inline const TqdColorCAD ColorCADLayerDefault{0, 7, {}};     // a new layer's colour
inline const TqdColorCAD ColorCADWhiteRGB{1, 0x00FFFFFF, {}};
inline const TqdColorCAD ColorCADDimDefault{0, 256, {}};
// Separates the fields of a colour record's text form.
inline constexpr char ColorCADSeparator = ';';

namespace detail {

// HSV to RGB with every component computed in real numbers and truncated.
// Hue is a whole number of degrees in [0, 360).
constexpr TColor HSVToTruncatedRGB(int32_t Hue, double Sat, double V) noexcept {
  const double Max = V;
  const double Min = V * (1.0 - Sat);
  const int32_t Sector = Hue / 60;
  const double F = double(Hue % 60) / 60.0;
  const double Rising = Min + (Max - Min) * F;
  const double Falling = Max - (Max - Min) * F;
  double R = 0, G = 0, B = 0;
  switch (Sector) {
    case 0: R = Max; G = Rising; B = Min; break;
    case 1: R = Falling; G = Max; B = Min; break;
    case 2: R = Min; G = Max; B = Rising; break;
    case 3: R = Min; G = Falling; B = Max; break;
    case 4: R = Rising; G = Min; B = Max; break;
    default: R = Max; G = Min; B = Falling; break;
  }
  return RGBColor(uint8_t(int32_t(R)), uint8_t(int32_t(G)), uint8_t(int32_t(B)));
}

constexpr std::array<TColor, 256> BuildACIPalette() noexcept {
  std::array<TColor, 256> P{};
  P[0] = RGBColor(0, 0, 0);
  P[1] = RGBColor(255, 0, 0);
  P[2] = RGBColor(255, 255, 0);
  P[3] = RGBColor(0, 255, 0);
  P[4] = RGBColor(0, 255, 255);
  P[5] = RGBColor(0, 0, 255);
  P[6] = RGBColor(255, 0, 255);
  P[7] = RGBColor(255, 255, 255);
  P[8] = RGBColor(128, 128, 128);
  P[9] = RGBColor(192, 192, 192);
  constexpr double Values[5] = {255, 204, 153, 127, 76};
  for (int32_t I = 10; I <= 249; ++I) {
    const int32_t Group = I / 10 - 1;
    const int32_t K = I % 10;
    P[std::size_t(I)] = HSVToTruncatedRGB(Group * 15, (K % 2 == 0) ? 1.0 : 0.5, Values[K / 2]);
  }
  constexpr uint8_t Greys[6] = {51, 91, 132, 173, 214, 255};
  for (int32_t I = 0; I < 6; ++I) P[std::size_t(250 + I)] = RGBColor(Greys[I], Greys[I], Greys[I]);
  return P;
}

// CRC-16/ARC: reflected polynomial 0xA001.
constexpr std::array<uint16_t, 256> BuildCRC16Table() noexcept {
  std::array<uint16_t, 256> T{};
  for (uint32_t I = 0; I < 256; ++I) {
    uint32_t C = I;
    for (int B = 0; B < 8; ++B) C = (C & 1u) ? (C >> 1) ^ 0xA001u : C >> 1;
    T[I] = uint16_t(C);
  }
  return T;
}

constexpr std::array<uint16_t, 61> BuildDWGCodePageTable() noexcept {
  std::array<uint16_t, 61> T{};
  T[28] = 1250; T[29] = 1251; T[30] = 1252; T[32] = 1253; T[33] = 1254; T[34] = 1255;
  T[35] = 1256; T[36] = 1257; T[37] = 874;  T[38] = 932;  T[39] = 936;  T[40] = 949;
  T[41] = 950;  T[44] = 1258;
  return T;
}

}  // namespace detail

// The colour index palette (0x00BBGGRR), indexes 0..255.
inline constexpr std::array<TColor, 256> ACIPalette = detail::BuildACIPalette();

// ---------------------------------------------------------------- other typed constants

// Standard line weights in hundredths of a millimetre, increasing.
inline constexpr std::array<int32_t, 24> LineWeightTable{
    0, 5, 9, 13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
// Above this many points line-type patterns are not applied.
inline constexpr int32_t LineTypePointLimit = 8000;
// Initial options of a new image.
inline constexpr double ImageDefaultFactor = 0.125;
inline constexpr bool ImageDefaultOptionA = true;
inline constexpr bool ImageDefaultOptionB = true;
// Device text height = text height * FontHeightFactor * Y scale.
inline constexpr long double FontHeightFactor = 1.6L;

// Version code bytes of the DWG writer, indexed by TqdDWGVersion.
inline constexpr std::array<uint8_t, 12> DWGVersionBytes{
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F, 0x90};
// XORed into the R13-R2000 file-header CRC for 3, 4, 5 or 6 section locators.
inline constexpr std::array<uint16_t, 4> DWGHeaderCRCXorTable{0xA598, 0x8101, 0x3CC4, 0x8461};
// Table of the CRC-16 of DWG sections.
inline constexpr std::array<uint16_t, 256> CRC16Table = detail::BuildCRC16Table();
// Windows code page of each DWG code-page index 0..60 (0 where undefined).
inline constexpr std::array<uint16_t, 61> DWGCodePageTable = detail::BuildDWGCodePageTable();

// ---------------------------------------------------------------- DWG sentinels

using TqdDWGSentinel = std::array<uint8_t, 16>;
inline constexpr TqdDWGSentinel DWGFileHeaderEndSentinel{
    0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5, 0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
inline constexpr TqdDWGSentinel DWGHeaderBeginSentinel{
    0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9, 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
inline constexpr TqdDWGSentinel DWGHeaderEndSentinel{
    0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56, 0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
inline constexpr TqdDWGSentinel DWGClassesBeginSentinel{
    0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5, 0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
inline constexpr TqdDWGSentinel DWGClassesEndSentinel{
    0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A, 0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
inline constexpr TqdDWGSentinel DWGPreviewBeginSentinel{
    0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
inline constexpr TqdDWGSentinel DWGPreviewEndSentinel{
    0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7, 0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};
inline constexpr TqdDWGSentinel DWGSecondHeaderBeginSentinel{
    0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF, 0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
inline constexpr TqdDWGSentinel DWGSecondHeaderEndSentinel{
    0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40, 0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

// ---------------------------------------------------------------- name tables

// Arrow-head block names indexed by arrow-head kind + 1 (kind -1: no name).
inline constexpr std::array<std::string_view, 22> ArrowBlockNames{
    "",          "_CLOSEDFILLED", "_CLOSEDBLANK", "_CLOSED",      "_DOT",        "_ARCHTICK",
    "_OBLIQUE",  "_OPEN",         "_ORIGIN",      "_ORIGIN2",     "_OPEN90",     "_OPEN30",
    "_DOTSMALL", "_DOTBLANK",     "_SMALL",       "_BOXBLANK",    "_BOXFILLED",  "_DATUMBLANK",
    "_DATUMFILLED", "_INTEGRAL",  "_USERARROW",   "_NONE"};
inline constexpr std::array<std::string_view, 9> GradientNames{
    "CURVED", "CYLINDER", "HEMISPHERICAL", "LINEAR", "SPHERICAL",
    "INVCURVED", "INVCYLINDER", "INVHEMISPHERICAL", "INVSPHERICAL"};
inline constexpr std::array<std::string_view, 12> NamedObjectDictNames{
    "DICTIONARY (NAMED OBJECTS)", "ACAD_GROUP", "ACAD_MATERIAL", "ACAD_MLINESTYLE",
    "ACAD_LAYOUT", "ACAD_SCALELIST", "AcDbVariableDictionary", "ACAD_MLEADERSTYLE",
    "ACAD_WIPEOUT_VARS", "DWGPROPS", "ACAD_IMAGE_DICT", "ACAD_IMAGE_VARS"};
inline constexpr std::array<std::string_view, 4> SizeModeNames{"Actual", "Maximum", "Custom", "Same"};
inline constexpr std::string_view ACISBinarySignature = "ACIS BinaryFile";
// Keywords of ACIS solid files.
inline constexpr std::array<std::string_view, 4> SATCurveNames{
    "ellipse-curve", "intcurve-curve", "straight-curve", "helix"};
inline constexpr std::array<std::string_view, 5> SATSurfaceNames{
    "cone-surface", "plane-surface", "torus-surface", "sphere-surface", "spline-surface"};
inline constexpr std::array<std::string_view, 3> SATIntCurveNames{"exactcur", "surfintcur", "int_int_cur"};
inline constexpr std::array<std::string_view, 2> SATSplineSurfaceNames{"exactsur", "sweepsur"};
inline constexpr std::array<std::string_view, 3> SATClosureNames{"open", "closed", "periodic"};
inline constexpr std::array<std::string_view, 4> SATSurfaceClosureNames{"open", "closed", "periodic", "unknown"};
inline constexpr std::array<std::string_view, 3> SATBSplineKindNames{"nullbs", "nurbs", "nubs"};
inline constexpr std::array<std::string_view, 4> SATSingularityNames{"none", "low", "high", "both"};

// ---------------------------------------------------------------- message texts

inline constexpr const char* sDWGFileHeaderCorrupted = "DWG file header is corrupted";
inline constexpr const char* sDWGDecompressError = "Unexpected error has occurred while DWG file decompressing";
inline constexpr const char* sDWG2007HeaderError = "Error in DWG 2007 header";
inline constexpr const char* sDataSegFileNotInitialized = "Data segment file in not initialized";
inline constexpr const char* sIndexesHeaderReadError = "Indexes header read error";
inline constexpr const char* sSegmentIndexInvalid = "Segment index is invalid";
inline constexpr const char* sEncryptedByPassword = "Encrypted by password";
inline constexpr const char* sRSBlockSizeError = "Block size error";
inline constexpr const char* sRSDecoderError = "RS decoder error. DWG file is corrupted!";
inline constexpr const char* sRSTooManyErrors = "The number of errors cannot be more than %d";
inline constexpr const char* sUnsupportedNewDWGVersion = "Unsupported new DWG version ID:";
inline constexpr const char* sUnsupportedOldDWGVersion = "Unsupported old DWG version ID:";
inline constexpr const char* sHatchMemoryLimit = "Hatch Memory Limit";

// ---------------------------------------------------------------- process-wide options

// Segment counts of flattened curves, read through GetCirclePartCount and
// GetSplinePartCount.
inline int32_t DefaultCirclePartCount = 48;
inline int32_t DefaultSplinePartCount = 24;

// Each is read when it matters; set them before drawings are built or loaded.
inline bool UseACADFontPaths = true;        // new documents search the installed profile's support folders
inline bool TransformRasterImages = true;   // off: raster images are always drawn axis-aligned
inline bool RawDoubleByteText = false;      // on: texts in SHX styles use their SHX fonts
inline bool DWGPreviewOnly = false;         // the DWG reader reads only the preview picture
inline bool KeepSourceStream = false;       // the image keeps the stream it was loaded from
inline std::string DefaultSHXFont = "simplex.shx";
inline std::string SHXSearchPath;           // extra ";"-separated SHX font folders
inline double LineWeightFactor = 1.0;       // factor of screen line weights
inline std::string QuorvexLibraryDir;       // folder of the solid-mesh library
inline bool QuorvexLoadTried = false;       // set after the one loading attempt
inline bool QuorvexDisabled = false;        // the solid-mesh library is off for the process

// DefaultCirclePartCount when it is above 4, else 48.
inline int32_t GetCirclePartCount() noexcept { return DefaultCirclePartCount > 4 ? DefaultCirclePartCount : 48; }
// DefaultSplinePartCount when it is above 4, else 24.
inline int32_t GetSplinePartCount() noexcept { return DefaultSplinePartCount > 4 ? DefaultSplinePartCount : 24; }

// ---------------------------------------------------------------- tolerant helpers

// True when |Value| <= Eps; an Eps of exactly 0 means 1e-9.
inline bool IsZeroEps(double Value, double Eps) noexcept {
  if (Eps == 0.0) Eps = 1e-9;
  return std::fabs(Value) <= Eps;
}
// IsZeroEps of the X, Y and Z differences, in that order.
inline bool IsEqualFPointEps(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  return IsZeroEps(A.X - B.X, Eps) && IsZeroEps(A.Y - B.Y, Eps) && IsZeroEps(A.Z - B.Z, Eps);
}
// Relative tolerance scaled by the smaller magnitude, never tighter than Eps.
inline bool IsEqualEps(double A, double B, double Eps) noexcept {
  double m = std::fmin(std::fabs(A), std::fabs(B)) * Eps;
  return std::fabs(A - B) <= std::fmax(m, Eps);
}
inline bool IsEqualEpsExt(long double A, long double B, long double Eps) noexcept {
  long double m = std::fmin(std::fabs(A), std::fabs(B)) * Eps;
  return std::fabs(A - B) <= std::fmax(m, Eps);
}
// Distance of two points; 0 when the SQUARED distance is not above Eps.
inline double DistanceFPointEps(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  double dx = A.X - B.X, dy = A.Y - B.Y, dz = A.Z - B.Z;
  double s = dx * dx + dy * dy + dz * dz;
  return s <= Eps ? 0.0 : std::sqrt(s);
}

// ---------------------------------------------------------------- small helpers

// Lowers Min and raises Max (unsigned) so that the range includes Value.
inline void UpdateUInt64Range(uint64_t& Min, uint64_t& Max, uint64_t Value) noexcept {
  if (Value < Min) Min = Value;
  if (Value > Max) Max = Value;
}

inline void SwapIntegerVars(int32_t& A, int32_t& B) noexcept { std::swap(A, B); }

// 0 gives 0, 1 gives 1, anything else 2.
inline uint8_t ClampTo3State(int32_t V) noexcept { return V == 0 ? 0 : (V == 1 ? 1 : 2); }

// An arrow-head kind byte: 255 is "none" (-1), 0..20 are kept, anything else
// becomes 0.
inline int8_t CheckArrowIndex(uint8_t V) noexcept {
  if (V == 255) return -1;
  return V <= 20 ? int8_t(V) : int8_t(0);
}

// V when V is at most 3 (negative values included), else 0.
inline int32_t Clamp4State(int32_t V) noexcept { return V <= 3 ? V : 0; }

// Two ASCII digits packed in a word, tens digit in the low byte.
inline int32_t TwoDigitsToInt(uint16_t W) noexcept { return int32_t(W & 15u) * 10 + int32_t((W >> 8) & 15u); }

// ---------------------------------------------------------------- freeing helpers

// Sets the variable to nullptr first, then deletes the object it held.
template <class T>
void FreeObjectAndNil(T*& Obj) {
  T* P = Obj;
  Obj = nullptr;
  delete P;
}

// A zero-filled character buffer with room for Size characters and the
// terminating zero (a negative Size counts as 0).  Released with
// FreePCharAndNil.
inline char* AllocPChar(int32_t Size) { return new char[std::size_t(Size > 0 ? Size : 0) + 1](); }
// Releases a buffer of AllocPChar when not nullptr, then sets the variable
// to nullptr.
inline void FreePCharAndNil(char*& P) noexcept {
  char* Buffer = P;
  P = nullptr;
  delete[] Buffer;
}

// Releases a memory block when not nullptr, then sets the variable to
// nullptr.  An untyped block comes from std::malloc and goes with std::free;
// a record is allocated with new of its type and released with delete (as
// the list helpers below release records).  Character buffers of AllocPChar
// go with FreePCharAndNil.
inline void FreeMemAndNil(void*& P) noexcept {
  void* Block = P;
  P = nullptr;
  std::free(Block);
}
template <class T>
void FreeMemAndNil(T*& P) noexcept {
  static_assert(!std::is_void_v<T>, "untyped blocks take the void* overload");
  T* Block = P;
  P = nullptr;
  delete Block;
}

namespace detail {

template <class T>
void DeleteListItems(std::vector<T*>& List, bool Backwards) {
  static_assert(!std::is_void_v<T>, "items must have a type to be deleted");
  // Each slot is emptied before its item goes, so a destructor that looks at
  // the list never meets a freed item.
  if (Backwards) {
    for (std::size_t I = List.size(); I > 0; --I)
      if (I - 1 < List.size()) FreeObjectAndNil(List[I - 1]);
  } else {
    for (std::size_t I = 0; I < List.size(); ++I) FreeObjectAndNil(List[I]);
  }
}

// ClearList releases the storage too; otherwise only the count becomes 0.
template <class T>
void EmptyList(std::vector<T*>& List, bool ClearList) {
  List.clear();
  if (ClearList) List.shrink_to_fit();
}

template <class T>
void FreeNested(std::vector<std::vector<T*>*>& List, bool ClearList) {
  for (std::size_t I = List.size(); I > 0; --I) {
    if (I - 1 >= List.size()) continue;
    std::vector<T*>* Inner = List[I - 1];
    List[I - 1] = nullptr;
    if (Inner != nullptr) {
      DeleteListItems(*Inner, true);
      delete Inner;
    }
  }
  EmptyList(List, ClearList);
}

}  // namespace detail

// Deletes every item, first to last, then clears the list (ClearList) or
// only sets its count to 0.  A null list is ignored.
template <class T>
void FreeListObjects(std::vector<T*>* List, bool ClearList) {
  if (List == nullptr) return;
  detail::DeleteListItems(*List, false);
  detail::EmptyList(*List, ClearList);
}
template <class T>
void FreeListObjects(std::vector<T*>& List, bool ClearList) { FreeListObjects(&List, ClearList); }

// Each item is a list of objects: last to first, deletes its objects (last
// to first) and then the item list; then clears or empties the outer list.
template <class T>
void FreeNestedLists(std::vector<std::vector<T*>*>* List, bool ClearList) {
  if (List != nullptr) detail::FreeNested(*List, ClearList);
}
template <class T>
void FreeNestedLists(std::vector<std::vector<T*>*>& List, bool ClearList) { detail::FreeNested(List, ClearList); }

// The same for lists of records: records are allocated with new of their
// type, so they are released with delete as well.
template <class T>
void FreeListMemory(std::vector<T*>* List, bool ClearList) { FreeListObjects(List, ClearList); }
template <class T>
void FreeListMemory(std::vector<T*>& List, bool ClearList) { FreeListObjects(&List, ClearList); }
template <class T>
void FreeNestedListMemory(std::vector<std::vector<T*>*>* List, bool ClearList) { FreeNestedLists(List, ClearList); }
template <class T>
void FreeNestedListMemory(std::vector<std::vector<T*>*>& List, bool ClearList) { FreeNestedLists(&List, ClearList); }

// The helpers above with ClearList set, then the list itself is freed and its
// variable set to nullptr.
template <class T>
void FreeListAndObjects(std::vector<T*>*& List) {
  FreeListObjects(List, true);
  FreeObjectAndNil(List);
}
template <class T>
void FreeNestedListsAndNil(std::vector<std::vector<T*>*>*& List) {
  FreeNestedLists(List, true);
  FreeObjectAndNil(List);
}
template <class T>
void FreeListMemoryAndNil(std::vector<T*>*& List) {
  FreeListMemory(List, true);
  FreeObjectAndNil(List);
}
template <class T>
void FreeNestedListMemoryAndNil(std::vector<std::vector<T*>*>*& List) {
  FreeNestedListMemory(List, true);
  FreeObjectAndNil(List);
}

// Deletes the object attached to every entry of List and sets the entry's
// object to nullptr (so a list that owns its objects does not free them a
// second time); then clears List when ClearList.  A null list is ignored.
void FreeStringListObjects(TStringList* List, bool ClearList);

// Mode 1 appends Source's pointers to Dest; any other Mode makes Dest an
// exact copy of Source.  Dest and Source may be the same list.
template <class T>
void AppendTList(std::vector<T*>& Dest, const std::vector<T*>& Source, int32_t Mode) {
  if (Mode == 1) {
    const std::size_t N = Source.size();
    Dest.reserve(Dest.size() + N);  // no reallocation below, even when Source is Dest
    for (std::size_t I = 0; I < N; ++I) Dest.push_back(Source[I]);
  } else if (&Dest != &Source) {
    Dest = Source;
  }
}

// ---------------------------------------------------------------- decimal separator

// The process-wide decimal separator of number formatting ('.' at start).
char GetDecimalSeparator() noexcept;
// Sets it and returns the separator that was in force before.
char SetDecimalSeparator(char C) noexcept;

// Sets the decimal separator for the guard's lifetime and puts the previous
// one back when the guard goes, also when an exception passes.
class TDecimalSeparatorGuard {
public:
  explicit TDecimalSeparatorGuard(char C) noexcept : Saved(SetDecimalSeparator(C)) {}
  ~TDecimalSeparatorGuard() { SetDecimalSeparator(Saved); }
  TDecimalSeparatorGuard(const TDecimalSeparatorGuard&) = delete;
  TDecimalSeparatorGuard& operator=(const TDecimalSeparatorGuard&) = delete;

private:
  char Saved;
};

// ---------------------------------------------------------------- log listeners

// Receives the log messages broadcast by the library.
class IqdLogListener {
public:
  virtual ~IqdLogListener() = default;
  virtual void Notify(const TqdLogParam& Param) = 0;
};

// The registered listeners, owned by the list; empty at start (the library
// itself registers none).
inline std::vector<std::unique_ptr<IqdLogListener>> LogListeners;

// Hands Param to every listener, in list order.
void BroadcastLogMessage(const TqdLogParam& Param);

// ---------------------------------------------------------------- DWG version identifiers

// Decodes a DWG version string (the first six characters of a drawing file).
// Results: 0 decoded (Version set); 1 not a version string; 2 unsupported
// old version; 3 unsupported new version.  Version is changed only on 0.
// The two characters after "AC2." or "AC10" must be ASCII digits: anything
// else is not a version string (1), where taking the low four bits of each
// character would let a damaged header such as "AC10A5" pass for a
// supported release.  Reading the string cannot fail, so the result 255
// (failure while reading) is never returned.
int32_t DecodeDWGVersionID(std::string_view ID, TqdDWGVersion& Version) noexcept;
// The version string written for Version; "AC10" for a value outside the
// enumeration.
void GetDWGVersionID(TqdDWGVersion Version, std::string& ID);

}  // namespace qd
