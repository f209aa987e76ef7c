/*
 * Checks that drawing through a metafile canvas produces records that, played back, match direct
 * drawing pixel for pixel, and that the recorded bytes, header and object handles are as expected.
 * Helpers run a TDrawing lambda either straight onto a TSurface (Drawn) or into a TMetafile
 * through TMetafileCanvas (Record), then replay the metafile (Played), so the two pixel vectors
 * can be compared. Other tests walk the raw record bytes by type and size. They also corrupt
 * single fields of a good recording or of sample files on disk, and expect playback either to
 * raise EReadError with a matching message or to run without throwing. The canvas writes its
 * metafile when closed or destroyed, so the tests read the metafile only after that.
 */
#include "platform/MetafileCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/TextOut.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;
using TDrawing = std::function<void(TDeviceContext&)>;

// Size of every recording and of the direct surfaces, unless a call passes another size.
constexpr int32_t W = 48, H = 36;

// Reads a 32-bit field in host byte order; memcpy avoids an unaligned load, and At + 4 must stay
// within B.
uint32_t Get32(const TBytes& B, size_t At) {
  uint32_t V;
  std::memcpy(&V, B.data() + At, 4);
  return V;
}
// Writes a field the same way; used to corrupt a copy of recorded bytes.
void Put32(TBytes& B, size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }

// The record types of a metafile in order, header and end record included.
std::vector<uint32_t> RecordTypes(const TMetafile& M) {
  const TBytes& B = M.GetData();
  std::vector<uint32_t> Types;
  // Each record's size sits at offset 4, so adding it steps to the next record; the walk stops
  // when fewer than 8 bytes remain.
  for (size_t Off = 0; Off + 8 <= B.size(); Off += Get32(B, Off + 4)) {
    Types.push_back(Get32(B, Off));
    // A zero size would never advance Off, so the walk ends after pushing that record's type.
    if (Get32(B, Off + 4) == 0) break;
  }
  return Types;
}

// The offset of the first record of Type (0 when there is none).
size_t FindRecord(const TMetafile& M, uint32_t Type) {
  const TBytes& B = M.GetData();
  // Zero-size records end the search for the same reason; callers treat a result of 0 as missing.
  for (size_t Off = 0; Off + 8 <= B.size() && Get32(B, Off + 4) != 0; Off += Get32(B, Off + 4))
    if (Get32(B, Off) == Type) return Off;
  return 0;
}

// Reference rendering: Draw runs on a context over a fresh Width x Height surface, and its pixels
// are copied out row by row.
std::vector<uint32_t> Drawn(const TDrawing& Draw, int32_t Width = W, int32_t Height = H) {
  TSurface S(Width, Height);
  TDeviceContext DC(&S);
  Draw(DC);
  return {S.Data(), S.Data() + size_t(Width) * size_t(Height)};
}

// Draw recorded on a canvas opened on a metafile of W x H pixels.
void Record(TMetafile& M, const TDrawing& Draw) {
  // The size is set before the canvas opens, so the canvas keeps that frame; the canvas is
  // destroyed on return, which writes M.
  M.SetWidth(W);
  M.SetHeight(H);
  TMetafileCanvas Canvas(M);
  Draw(Canvas);
}

// Replays M scaled into R on a fresh surface of the given size and copies the pixels out.
std::vector<uint32_t> Played(const TMetafile& M, const TRect& R, int32_t Width = W, int32_t Height = H) {
  TSurface S(Width, Height);
  TDeviceContext DC(&S);
  M.Draw(DC, R);
  return {S.Data(), S.Data() + size_t(Width) * size_t(Height)};
}

// Counts differing pixels over the common length and adds the length difference, e.g. sizes 4 and
// 6 with one mismatch give 3.
int32_t Differences(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B) {
  int32_t N = 0;
  for (size_t I = 0; I < A.size() && I < B.size(); ++I) N += A[I] != B[I];
  return N + static_cast<int32_t>(A.size() > B.size() ? A.size() - B.size() : B.size() - A.size());
}

// Counts pixels other than opaque white 0xFFFFFFFF, to tell that a drawing left marks.
int32_t NonWhite(const std::vector<uint32_t>& P) {
  int32_t N = 0;
  for (uint32_t V : P) N += V != 0xFFFFFFFFu;
  return N;
}

// A 5 x 4, 24-bit bitmap: bits 16..23 grow by 50 per column, bits 8..15 by 60 per row, and the low
// byte stays 0x30, so pixel (4, 3) is 0xFFC8B430.
TDib SmallDib() {
  TDib D(5, 4, 24);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 5; ++X) D.SetPixel(X, Y, 0xFF000000u | uint32_t(X * 50) << 16 | uint32_t(Y * 60) << 8 | 0x30);
  return D;
}

// One named drawing; the name is streamed into every failure message of the loop that uses it.
struct TCase {
  const char* Name;
  TDrawing Draw;
};

// Built once on first call, as a function-local static; each lambda must leave more than 20
// non-white pixels for its comparison to count.
const std::vector<TCase>& Drawings() {
  static const std::vector<TCase> Cases = {
      {"lines with pens",
       [](TDeviceContext& DC) {
         DC.SelectPen(MakePen(TPenStyle::Dash, 1, RGBColor(200, 0, 0)));
         DC.MoveTo(2, 3);
         DC.LineTo(45, 20);
         const TPoint P[] = {{3, 30}, {20, 10}, {40, 33}, {46, 2}};
         DC.SelectPen(MakePen(TPenStyle::Solid, 5, RGBColor(0, 0, 180)));
         DC.Polyline(P, 4);
         DC.SetBkMode(TBkMode::Transparent);
         DC.SelectPen(MakePen(TPenStyle::DashDot, 0, RGBColor(0, 120, 0)));
         const TPoint Q[] = {{1, 1}, {47, 1}, {1, 34}, {47, 34}, {30, 5}};
         const int32_t Counts[] = {2, 3};
         // Counts {2, 3} split Q into a two-point line and a three-point line.
         DC.PolyPolyline(Q, Counts, 2);
       }},
      {"filled polygons with hatch brushes",
       [](TDeviceContext& DC) {
         DC.SetBkColor(RGBColor(255, 255, 0));
         DC.SelectBrush(MakeHatchBrush(THatchStyle::DiagCross, RGBColor(255, 0, 0)));
         const TPoint P[] = {{4, 4}, {40, 8}, {30, 32}, {6, 25}};
         DC.Polygon(P, 4);
         DC.SetBkMode(TBkMode::Transparent);
         // Winding fill set here governs the PolyPolygon of two squares below.
         DC.SetPolyFillMode(TPolyFillMode::Winding);
         DC.SelectPen(MakePen(TPenStyle::Null, 0, 0));
         DC.SelectBrush(MakeHatchBrush(THatchStyle::Vertical, RGBColor(0, 0, 255)));
         const TPoint Q[] = {{20, 2}, {46, 2}, {46, 20}, {20, 20}, {25, 5}, {40, 5}, {40, 15}, {25, 15}};
         // Counts {4, 4}: an outer square and an inner square, drawn with a null pen so only the
         // hatch fill shows.
         const int32_t Counts[] = {4, 4};
         DC.PolyPolygon(Q, Counts, 2);
       }},
      {"rectangles, ellipses and arcs",
       [](TDeviceContext& DC) {
         DC.SelectBrush(MakeSolidBrush(RGBColor(10, 200, 30)));
         DC.Rectangle(2, 2, 20, 14);
         DC.SelectPen(MakePen(TPenStyle::InsideFrame, 3, RGBColor(90, 0, 90)));
         DC.Ellipse(15, 8, 46, 34);
         DC.SelectPen(MakePen(TPenStyle::Solid, 2, 0));
         DC.Arc(3, 16, 30, 35, 30, 16, 3, 35);
         DC.SetPixel(47, 0, RGBColor(1, 2, 3));
       }},
      {"bitmap through StretchDIBits",
       [](TDeviceContext& DC) {
         const TDib D = SmallDib();
         // The whole 5 x 4 bitmap stretched to 20 x 16 at (3, 2).
         StretchDIBits(DC, 3, 2, 20, 16, 0, 0, 5, 4, D, SRCCOPY);
         // A 3 x 2 part starting at source (1, 1), drawn 15 x 12 leftward from x 45.
         StretchDIBits(DC, 45, 20, -15, 12, 1, 1, 3, 2, D, SRCCOPY);  // mirrored part
         DC.SetStretchBltMode(TStretchMode::Halftone);
         // SRCINVERT under halftone stretching, shrinking 5 x 4 to 3 x 3, so the result depends on
         // the pixels drawn before.
         StretchDIBits(DC, 25, 2, 3, 3, 0, 0, 5, 4, D, SRCINVERT);
       }},
      {"clipping",
       [](TDeviceContext& DC) {
         DC.IntersectClipRect(4, 4, 40, 30);
         DC.ExcludeClipRect(10, 10, 20, 20);
         const TRect Rs[] = {{0, 0, 30, 8}, {25, 12, 48, 36}};
         const TRegion Extra = TRegion::FromRects(Rs, 2);
         // The clip becomes the intersection minus the excluded square, combined by XOR with two
         // more rectangles.
         DC.ExtSelectClipRgn(&Extra, TRegionOp::Xor);
         DC.SelectBrush(MakeSolidBrush(RGBColor(0, 90, 200)));
         DC.Ellipse(0, 0, W, H);
         // Shifting the clip by (3, -2) must be recorded too, or the hatched fill would land on
         // other pixels.
         DC.OffsetClipRgn(3, -2);
         DC.FillRect(MakeRect(0, 0, W, H), MakeHatchBrush(THatchStyle::Horizontal, RGBColor(200, 0, 0)));
         // A null region removes clipping, so the last strip fills the full width.
         DC.SelectClipRgn(nullptr);
         DC.FillRect(MakeRect(0, 33, W, H), MakeSolidBrush(0x00AA00));
       }},
      {"saved states and origins",
       [](TDeviceContext& DC) {
         DC.SelectPen(MakePen(TPenStyle::Solid, 3, RGBColor(255, 0, 0)));
         DC.SaveDC();
         DC.SelectPen(MakePen(TPenStyle::Solid, 1, RGBColor(0, 0, 255)));
         DC.SelectBrush(MakeHatchBrush(THatchStyle::Cross, RGBColor(0, 128, 0)));
         // A window origin and a clip set inside the first saved level must both vanish at the
         // restore below.
         DC.SetWindowOrg(-5, -3);
         DC.IntersectClipRect(0, 0, 30, 20);
         DC.SaveDC();
         DC.SetViewportOrg(2, 1);
         DC.Rectangle(0, 0, 30, 25);
         DC.RestoreDC(1);  // both levels at once
         DC.Rectangle(4, 20, 44, 34);
         DC.SaveDC();
         DC.SelectPen(MakePen(TPenStyle::Dot, 0, 0));
         // -1 restores only the latest saved state, undoing the dotted pen.
         DC.RestoreDC(-1);
         DC.MoveTo(0, 0);
         DC.LineTo(47, 35);
       }},
      {"paths",
       [](TDeviceContext& DC) {
         DC.SelectBrush(MakeSolidBrush(RGBColor(250, 180, 0)));
         DC.SelectPen(MakePen(TPenStyle::Solid, 2, RGBColor(0, 0, 0)));
         // One path holds a closed triangle figure and an ellipse figure, stroked and filled
         // together; the second path is only stroked.
         DC.BeginPath();
         DC.MoveTo(5, 5);
         DC.LineTo(40, 8);
         DC.LineTo(20, 30);
         DC.CloseFigure();
         DC.Ellipse(30, 18, 46, 34);
         DC.EndPath();
         DC.StrokeAndFillPath();
         DC.BeginPath();
         DC.Rectangle(2, 25, 14, 34);
         DC.EndPath();
         DC.StrokePath();
       }},
      {"fractional outlines, region fills and inversion",
       [](TDeviceContext& DC) {
         DC.SelectBrush(MakeSolidBrush(RGBColor(0, 0, 160)));
         // Two triangles with fractional vertices, counts {3, 3}.
         const TPointF F[] = {{2.3, 1.7}, {30.55, 4.1}, {12.2, 28.93}, {20.0, 10.0}, {24.5, 12.0}, {21.0, 15.5}};
         const int32_t Counts[] = {3, 3};
         DC.FillPolyPolygonF(F, Counts, 2);
         // A glyph fill is kept as the same outline (nothing in it is thin).
         const TPointF G[] = {{33.4, 22.6}, {44.7, 22.6}, {44.7, 27.2}, {33.4, 27.2}};
         const int32_t Four = 4;
         DC.FillGlyphPolyPolygonF(G, &Four, 1);
         const TPoint P[] = {{25, 5}, {46, 14}, {30, 34}};
         // A triangle region under the alternate rule, filled with a hatch; PaintRgn below uses
         // the selected brush instead.
         const TRegion Tri = TRegion::FromPolygon(P, 3, TPolyFillMode::Alternate);
         DC.FillRgn(Tri, MakeHatchBrush(THatchStyle::BDiagonal, RGBColor(0, 150, 0)));
         DC.SelectBrush(MakeSolidBrush(RGBColor(240, 0, 240)));
         DC.PaintRgn(TRegion::FromRect(0, 30, 10, 36));
         // Inverts pixels already drawn, so playback must match every earlier fill exactly.
         DC.InvertRect(MakeRect(8, 8, 40, 20));
       }},
      {"blits",
       [](TDeviceContext& DC) {
         // A one-color 6 x 5 source with two marked pixels, so shifted or mirrored copies show in
         // the comparison.
         TSurface Src(6, 5, 0xFF204080u);
         Src.SetPixel(1, 1, 0xFFFF0000u);
         Src.SetPixel(4, 3, 0xFF00FF00u);
         TDeviceContext SrcDC(&Src);
         DC.SelectBrush(MakeHatchBrush(THatchStyle::FDiagonal, RGBColor(0, 0, 255)));
         DC.PatBlt(0, 0, 20, 12, PATCOPY);
         DC.BitBlt(2, 14, 6, 5, &SrcDC, 0, 0, SRCCOPY);
         DC.StretchBlt(10, 14, 18, 15, &SrcDC, 1, 1, 4, 3, SRCCOPY);
         // Negative extents from (47, 35) mirror the copy on both axes.
         DC.StretchBlt(47, 35, -12, -10, &SrcDC, 0, 0, 6, 5, SRCPAINT);
         DC.PatBlt(30, 0, 10, 36, DSTINVERT);
         TSurface Half(4, 4, 0x80400000u);  // premultiplied half-transparent red
         // The 4 x 4 source is stretched to 12 x 12 while blending.
         DC.AlphaBlendSurface(20, 2, 12, 12, Half, 0, 0, 4, 4);
       }},
      {"text-like fills through a canvas transform",
       [](TDeviceContext& DC) {
         DC.SetWindowOrg(3, -2);
         // Window and brush origins shift where the hatch and the fractional outline land;
         // playback must reproduce both.
         DC.SetBrushOrg(2, 5);
         DC.SelectBrush(MakeHatchBrush(THatchStyle::Cross, 0x0000FF));
         const TPointF F[] = {{-1.25, 0.5}, {44.75, 3.0625}, {20.1, 33.3}};
         const int32_t Count = 3;
         DC.FillPolyPolygonF(F, &Count, 1);
         DC.FillRect(MakeRect(30, 20, 45, 30), MakeHatchBrush(THatchStyle::DiagCross, 0x008000));
       }},
      {"texts and Bezier curves",
       [](TDeviceContext& DC) {
         TLogFont LF;
         LF.lfHeight = -12;
         LF.lfFaceName = "Liberation Sans";
         const TFontHandle Font = CreateFontIndirect(LF);
         // ASSERT inside the lambda returns only from the lambda; the failure still marks the
         // test.
         ASSERT_TRUE(Font);
         DC.SetTextColor(RGBColor(0, 0, 160));
         ExtTextOut(DC, *Font, 2, 1, 0, nullptr, std::u16string_view(u"Ab\u00E9"));
         DC.SetBkMode(TBkMode::Transparent);
         DC.SetTextAlign(taBaseline | taRight);
         // In GDI's tenths of a degree, 900 turns the second string a quarter turn.
         LF.lfEscapement = 900;
         // The returned handle is a temporary that lives until the end of this statement.
         ExtTextOut(DC, *CreateFontIndirect(LF), 44, 34, 0, nullptr, std::string_view("xy"));
         DC.SetTextAlign(taTop | taLeft);
         DC.SelectPen(MakePen(TPenStyle::Solid, 2, RGBColor(200, 0, 0)));
         // 7 points = 1 + 3 x 2, two cubic segments joined at (30, 30).
         const TPoint B[] = {{2, 34}, {2, 14}, {30, 14}, {30, 30}, {30, 34}, {20, 34}, {14, 28}};
         DC.PolyBezier(B, 7);
         DC.MoveTo(4, 20);
         const TPoint T[] = {{10, 10}, {20, 30}, {36, 18}};
         // One cubic segment from the current position (4, 20); it ends at (36, 18), where LineTo
         // continues.
         DC.PolyBezierTo(T, 3);
         DC.LineTo(40, 4);
       }},
  };
  return Cases;
}

TEST(MetafileCanvas, RecordedDrawingsPlayBackPixelForPixel) {
  // Each case is recorded, its size checked, and its playback compared with direct drawing at the
  // same place.
  for (const TCase& C : Drawings()) {
    TMetafile M;
    Record(M, C.Draw);
    ASSERT_FALSE(M.GetEmpty()) << C.Name;
    ASSERT_EQ(M.GetWidth(), W) << C.Name;
    ASSERT_EQ(M.GetHeight(), H) << C.Name;
    const std::vector<uint32_t> Direct = Drawn(C.Draw);
    EXPECT_GT(NonWhite(Direct), 20) << C.Name;  // the case draws something worth comparing
    EXPECT_EQ(Differences(Played(M, MakeRect(0, 0, W, H)), Direct), 0) << C.Name;

    // Played elsewhere, the picture moves whole: clip regions, brush
    // origins and bitmaps included.
    const std::vector<uint32_t> Moved = Played(M, MakeRect(7, 5, 7 + W, 5 + H), W + 10, H + 10);
    // Compares the W x H window at offset (7, 5) of the larger surface with the direct picture;
    // pixels outside the window are not checked.
    int32_t Off = 0;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        Off += Moved[size_t(Y + 5) * (W + 10) + size_t(X + 7)] != Direct[size_t(Y) * W + size_t(X)];
    EXPECT_EQ(Off, 0) << C.Name;
  }
}

TEST(MetafileCanvas, HeaderDescribesTheRecording) {
  TMetafile M;
  {
    // No size is set, so the header is derived from what is drawn.
    TMetafileCanvas Canvas(M);
    // The canvas reports 96 dpi, which the frame arithmetic below relies on.
    EXPECT_EQ(Canvas.GetDeviceCaps(TDeviceCap::LogPixelsX), 96);
    Canvas.SelectPen(MakePen(TPenStyle::Solid, 1, RGBColor(255, 0, 0)));
    Canvas.Rectangle(2, 3, 12, 8);
    Canvas.SetPixel(20, 1, 0);
  }  // freeing the canvas writes the metafile
  const TEnhMetaHeader& Hd = M.GetHeader();
  // Bounds: the rectangle's pixels 2..11 x 3..7 and the pixel (20, 1).
  EXPECT_EQ(Hd.rclBounds.left, 2);
  EXPECT_EQ(Hd.rclBounds.top, 1);
  EXPECT_EQ(Hd.rclBounds.right, 20);
  EXPECT_EQ(Hd.rclBounds.bottom, 7);
  // Frame: the bounds in 0.01 mm at 96 dpi (2540 / 96 per pixel), right and
  // bottom exclusive: 2 -> 52.9, 1 -> 26.5, 21 -> 555.6, 8 -> 211.7.
  EXPECT_EQ(Hd.rclFrame.left, 53);
  EXPECT_EQ(Hd.rclFrame.top, 26);
  EXPECT_EQ(Hd.rclFrame.right, 556);
  EXPECT_EQ(Hd.rclFrame.bottom, 212);
  // Width and height follow the inclusive bounds: 20 - 2 + 1 = 19 and 7 - 1 + 1 = 7.
  EXPECT_EQ(M.GetWidth(), 19);
  EXPECT_EQ(M.GetHeight(), 7);
  // Header, pen creation, selection, rectangle, pixel, end.
  const std::vector<uint32_t> Types = RecordTypes(M);
  EXPECT_EQ(Types, (std::vector<uint32_t>{EMR_HEADER, EMR_CREATEPEN, EMR_SELECTOBJECT, EMR_RECTANGLE,
                                          EMR_SETPIXELV, EMR_EOF}));
  // nRecords counts the header and end records as well; nBytes is the whole byte size.
  EXPECT_EQ(Hd.nRecords, Types.size());
  EXPECT_EQ(Hd.nHandles, 2);  // the reserved entry and the pen
  EXPECT_EQ(Hd.nBytes, M.GetData().size());
  EXPECT_EQ(M.GetSizeInBytes(), M.GetData().size());
  // Cross-multiplied to stay integral: device / millimeters = 960 / 254 = 96 / 25.4 pixels per
  // millimeter.
  EXPECT_EQ(Hd.szlDevice.cx * 254, Hd.szlMillimeters.cx * 960);  // exactly 96 dpi
  EXPECT_EQ(Hd.szlDevice.cy * 254, Hd.szlMillimeters.cy * 960);

  // A canvas opened on a metafile of a given size keeps that frame.
  TMetafile Sized;
  // The size is set before opening, so the frame comes from the metafile's millimeter size rather
  // than from the drawing.
  Sized.SetSize(300, 200);
  const int32_t MMW = Sized.GetMMWidth(), MMH = Sized.GetMMHeight();
  TMetafileCanvas Canvas(Sized);
  Canvas.Rectangle(10, 10, 20, 20);
  // Close writes the metafile now, without waiting for the destructor.
  Canvas.Close();
  EXPECT_TRUE(Canvas.IsClosed());
  EXPECT_EQ(Sized.GetHeader().rclFrame.right, MMW);
  EXPECT_EQ(Sized.GetHeader().rclFrame.bottom, MMH);
  EXPECT_EQ(Sized.GetWidth(), 300);
  EXPECT_EQ(Sized.GetHeight(), 200);
  // Drawing after closing keeps the metafile as written.
  const TBytes Before = Sized.GetData();
  // After Close, further drawing and a second Close leave the bytes as they were.
  Canvas.Ellipse(0, 0, 50, 50);
  Canvas.Close();
  EXPECT_EQ(Sized.GetData(), Before);

  // Nothing drawn: empty bounds, no frame.
  TMetafile Empty;
  { TMetafileCanvas Nothing(Empty); }
  EXPECT_FALSE(Empty.GetEmpty());
  EXPECT_EQ(Empty.GetHeader().rclBounds.right, -1);
  EXPECT_EQ(Empty.GetWidth(), 0);
  EXPECT_EQ(RecordTypes(Empty), (std::vector<uint32_t>{EMR_HEADER, EMR_EOF}));
}

TEST(MetafileCanvas, ObjectsLiveWhileASavedStateUsesThem) {
  TMetafile M;
  {
    TMetafileCanvas C(M);
    C.SelectPen(MakePen(TPenStyle::Solid, 2, 0x0000FF));    // object 1
    C.SaveDC();
    C.SelectPen(MakePen(TPenStyle::Solid, 3, 0x00FF00));    // object 2; 1 stays for the saved state
    C.SelectPen(MakePen(TPenStyle::Solid, 4, 0xFF0000));    // object 3 (2 goes)
    C.SelectBrush(MakeHatchBrush(THatchStyle::Cross, 0));  // object 2 again
    C.RestoreDC(-1);                                         // 3 and the brush go
    C.SelectPen(MakePen(TPenStyle::Null, 0, 0));             // stock; 1 goes
  }
  const std::vector<uint32_t> Types = RecordTypes(M);
  const std::vector<uint32_t> Expected = {
      EMR_HEADER,       EMR_CREATEPEN,     EMR_SELECTOBJECT, EMR_SAVEDC,
      EMR_CREATEPEN,    EMR_SELECTOBJECT,  EMR_CREATEPEN,    EMR_SELECTOBJECT,
      EMR_DELETEOBJECT, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT, EMR_RESTOREDC,
      EMR_DELETEOBJECT, EMR_DELETEOBJECT,  EMR_SELECTOBJECT, EMR_DELETEOBJECT,
      EMR_EOF};
  EXPECT_EQ(Types, Expected);
  // Four table slots: the reserved entry plus objects 1, 2 and 3, which all exist at once before 2
  // is deleted.
  EXPECT_EQ(M.GetHeader().nHandles, 4);
  const size_t Restore = FindRecord(M, EMR_RESTOREDC);
  ASSERT_NE(Restore, 0u);
  // RestoreDC's argument, the first field after the 8-byte type and size, stays relative (-1)
  // rather than being made absolute.
  EXPECT_EQ(static_cast<int32_t>(Get32(M.GetData(), Restore + 8)), -1);
}

TEST(MetafileCanvas, PlaybackScalesOntoTheTargetRectangle) {
  TMetafile M;
  Record(M, [](TDeviceContext& DC) {
    DC.SelectPen(MakePen(TPenStyle::Null, 0, 0));
    DC.SelectBrush(MakeSolidBrush(0x0000FF));
    DC.Rectangle(4, 6, 12, 10);
  });
  // Twice the size, mirrored horizontally.
  const std::vector<uint32_t> P = Played(M, MakeRect(2 * W, 0, 0, 2 * H), 2 * W, 2 * H);
  auto At = [&](int32_t X, int32_t Y) { return P[size_t(Y) * 2 * W + size_t(X)]; };
  const uint32_t Red = ColorToPixel(0x0000FF);
  // Rectangle pixels x 4..11 map to 2W - 24 .. 2W - 9 and y 6..9 to 12..19; the checks below probe
  // just outside those ranges.
  EXPECT_EQ(At(2 * W - 9, 12), Red);
  EXPECT_EQ(At(2 * W - 24, 19), Red);
  EXPECT_NE(At(2 * W - 7, 12), Red);
  EXPECT_NE(At(2 * W - 26, 12), Red);
  EXPECT_NE(At(2 * W - 9, 10), Red);
  EXPECT_NE(At(2 * W - 9, 21), Red);
  // Exactly 16 x 8 = 128 coloured pixels, so nothing else was drawn.
  EXPECT_EQ(NonWhite(P), 16 * 8);
  // An empty target draws nothing.
  EXPECT_EQ(NonWhite(Played(M, MakeRect(5, 5, 5, 30))), 0);
}

TEST(MetafileCanvas, PlaybackLeavesTheContextAsItWas) {
  TMetafile M;
  // The recording leaves a saved state, a clip and an open path; playback must unwind all of them.
  Record(M, [](TDeviceContext& DC) {
    DC.SelectPen(MakePen(TPenStyle::Solid, 3, 0xFF));
    DC.SaveDC();
    DC.IntersectClipRect(0, 0, 10, 10);
    DC.BeginPath();  // left open
    DC.Rectangle(0, 0, 40, 30);
  });
  TSurface S(W, H);
  TDeviceContext DC(&S);
  DC.SelectBrush(MakeHatchBrush(THatchStyle::Cross, 0x123456));
  DC.SetWindowOrg(3, 4);
  const TRegion Clip = TRegion::FromRect(5, 5, 40, 30);
  DC.SelectClipRgn(&Clip);
  M.Draw(DC, MakeRect(0, 0, W, H));
  // The hatched brush is back, and the pen has the width 0 of the context's own pen, since none
  // was selected on it.
  EXPECT_EQ(DC.GetBrush().Style, TBrushStyle::Hatched);
  EXPECT_EQ(DC.GetPen().Width, 0);
  EXPECT_EQ(DC.GetWindowOrg(), (TPoint{3, 4}));
  EXPECT_EQ(DC.GetSaveDepth(), 0);
  EXPECT_FALSE(DC.InPath());
  TRegion After;
  ASSERT_TRUE(DC.GetClipRgn(After));
  // The clip equals the region selected before playback, despite the recorded IntersectClipRect.
  EXPECT_EQ(After, Clip);
}

// A metafile recorded for the malformed-record cases: a pen, a polyline, a
// polygon of several outlines, a clip region and a bitmap.
void Sample(TMetafile& M) {
  Record(M, [](TDeviceContext& DC) {
    DC.SelectPen(MakePen(TPenStyle::Solid, 2, 0xFF));
    const TPoint P[] = {{1, 1}, {30, 20}, {5, 30}};
    DC.Polyline(P, 3);
    const TPoint Q[] = {{1, 1}, {10, 1}, {10, 10}, {20, 20}, {30, 20}, {30, 30}};
    const int32_t Counts[] = {3, 3};
    DC.PolyPolygon(Q, Counts, 2);
    const TRegion R = TRegion::FromRect(2, 2, 40, 30);
    DC.SelectClipRgn(&R);
    StretchDIBits(DC, 0, 0, 10, 8, 0, 0, 5, 4, SmallDib(), SRCCOPY);
  });
}

TEST(MetafileCanvas, MalformedRecordsRaiseOrAreSkipped) {
  TMetafile Good;
  Sample(Good);
  // Offsets of the records to corrupt; all must be found, as checked below.
  const size_t Poly = FindRecord(Good, EMR_POLYLINE16), PolyPoly = FindRecord(Good, EMR_POLYPOLYGON16);
  const size_t Clip = FindRecord(Good, EMR_EXTSELECTCLIPRGN), Dib = FindRecord(Good, EMR_STRETCHDIBITS);
  const size_t Select = FindRecord(Good, EMR_SELECTOBJECT);
  ASSERT_TRUE(Poly && PolyPoly && Clip && Dib && Select);
  struct TMutation {
    const char* Name;
    std::function<void(TBytes&)> Change;
    const char* Message;  // nullptr: played without error
  } Cases[] = {
      {"record size not a multiple of 4", [&](TBytes& B) { Put32(B, Poly + 4, Get32(B, Poly + 4) + 2); },
       "a multiple of 4"},
      {"record size past the end", [&](TBytes& B) { Put32(B, Poly + 4, 0x7FFFFFF0); }, "runs past the end"},
      {"record size below 8", [&](TBytes& B) { Put32(B, Poly + 4, 4); }, "at least 8"},
      {"too many points", [&](TBytes& B) { Put32(B, Poly + 24, 0x40000000); }, "points do not fit"},
      {"point counts that do not add up", [&](TBytes& B) { Put32(B, PolyPoly + 32, 4); }, "add up"},
      {"too many polygons", [&](TBytes& B) { Put32(B, PolyPoly + 24, 0x10000000); }, "counts do not fit"},
      {"region with too many rectangles", [&](TBytes& B) { Put32(B, Clip + 16 + 8, 1000); }, "rectangles"},
      {"region data past the record", [&](TBytes& B) { Put32(B, Clip + 8, 4096); }, "region data"},
      {"bitmap pixels outside the record", [&](TBytes& B) { Put32(B, Dib + 56, 0x7FFFFF00); }, "pixels"},
      {"bitmap with a bad bit count", [&](TBytes& B) { Put32(B, Get32(B, Dib + 48) + Dib + 12, 7u << 16 | 1); },
       "bits per pixel"},
      {"bitmap taller than its pixels", [&](TBytes& B) { Put32(B, Get32(B, Dib + 48) + Dib + 8, 5000); },
       "fewer than"},
      {"unknown record type", [&](TBytes& B) { Put32(B, Poly, 0x7777); }, nullptr},
      {"object index beyond the table", [&](TBytes& B) { Put32(B, Select + 8, 60000); }, nullptr},
      {"restoring a state never saved", [&](TBytes& B) {
         // Turns the polyline record into a RestoreDC with argument -5, deeper than any saved
         // state.
         Put32(B, Poly, EMR_RESTOREDC);
         Put32(B, Poly + 8, uint32_t(-5));
       },
       nullptr},
      {"unknown clip mode", [&](TBytes& B) { Put32(B, Clip + 12, 9); }, nullptr},
      {"compressed bitmap", [&](TBytes& B) { Put32(B, Get32(B, Dib + 48) + Dib + 16, BI_RLE8); }, nullptr},
  };
  for (const TMutation& C : Cases) {
    TBytes B = Good.GetData();
    C.Change(B);
    TMetafile M;
    M.SetData(B.data(), B.size());  // the header is intact
    TSurface S(W, H);
    TDeviceContext DC(&S);
    // Cases without a message only require playback not to throw.
    if (C.Message == nullptr) {
      EXPECT_NO_THROW(M.Draw(DC, MakeRect(0, 0, W, H))) << C.Name;
      continue;
    }
    try {
      M.Draw(DC, MakeRect(0, 0, W, H));
      // Reached only if nothing was thrown; only EReadError is caught, so any other exception type
      // fails the test.
      ADD_FAILURE() << C.Name << ": no exception";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << C.Name << ": " << E.what();
    }
    // Even when a record throws, the target's save depth is back to 0.
    EXPECT_EQ(DC.GetSaveDepth(), 0) << C.Name;
  }
}

// QD_TESTDATA_DIR is supplied by the build.
const fs::path EmfDir = fs::path(QD_TESTDATA_DIR) / "emf";
const fs::path BrokenDir = fs::path(QD_TESTDATA_DIR) / "emf-corrupted";

// The picture fitted into at most 300 x 300 pixels.
TRect FitRect(const TMetafile& M) {
  // Clamped to 1 against zero sizes; 600 x 400 gives K = 0.5 and 300 x 200, 100 x 50 stays as is,
  // 0 x 0 becomes 1 x 1.
  const int32_t MW = std::max(M.GetWidth(), 1), MH = std::max(M.GetHeight(), 1);
  const double K = std::min(1.0, 300.0 / std::max(MW, MH));
  return MakeRect(0, 0, std::max(1, int32_t(MW * K)), std::max(1, int32_t(MH * K)));
}

TEST(MetafileCanvas, SampleFilesPlay) {
  int32_t Files = 0;
  for (const auto& E : fs::directory_iterator(EmfDir)) {
    if (E.path().extension() != ".emf") continue;
    ++Files;
    TMetafile M;
    M.LoadFromFile(E.path().string());
    const TRect R = FitRect(M);
    std::vector<uint32_t> P;
    // R starts at the origin, so a surface of R.Right x R.Bottom holds it exactly.
    EXPECT_NO_THROW(P = Played(M, R, R.Right, R.Bottom)) << E.path().filename();
    // One file only selects stock objects.
    if (E.path().filename() != "libemf2svg-test-030.emf") {
      EXPECT_GT(NonWhite(P), 0) << E.path().filename();
    }
  }
  // Guards against an empty or missing data directory passing silently.
  EXPECT_GE(Files, 10);
}

TEST(MetafileCanvas, TextRecordsAreChecked) {
  TMetafile Good;
  Good.LoadFromFile((EmfDir / "test_libuemf_ref.emf").string());
  const size_t Text = FindRecord(Good, EMR_EXTTEXTOUTW);
  ASSERT_NE(Text, 0u);
  // The advances offset must be nonzero, so the third mutation has a field to break.
  ASSERT_NE(Get32(Good.GetData(), Text + 72), 0u);  // it has advances
  struct TMutation {
    const char* Name;
    size_t Field;
    uint32_t Value;
    const char* Message;
  } Cases[] = {
      {"text longer than the record", 44, 0x10000000, "the text"},
      {"text outside the record", 48, 0xFFFFFF00u, "the text"},
      {"advances outside the record", 72, 0xFFFFFF00u, "character advances"},
  };
  for (const TMutation& C : Cases) {
    TBytes B = Good.GetData();
    // Each case overwrites one 32-bit field of the first EXTTEXTOUTW record with an out-of-range
    // value.
    Put32(B, Text + C.Field, C.Value);
    TMetafile M;
    M.SetData(B.data(), B.size());
    try {
      // A 300 x 300 surface holds FitRect's largest result.
      Played(M, FitRect(M), 300, 300);
      ADD_FAILURE() << C.Name << ": no exception";
    } catch (const EReadError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << C.Name << ": " << E.what();
    }
  }
}

TEST(MetafileCanvas, CorruptedFilesAreRefusedOrPlaySafely) {
  int32_t Files = 0, Refused = 0;
  for (const auto& E : fs::directory_iterator(BrokenDir)) {
    if (E.path().extension() != ".emf") continue;
    ++Files;
    // Loading sits inside the try as well, so a file refused by LoadFromFile also counts as
    // refused.
    try {
      TMetafile M;
      M.LoadFromFile(E.path().string());
      const TRect R = FitRect(M);
      Played(M, R, R.Right, R.Bottom);
    } catch (const EReadError&) {
      ++Refused;
    }
  }
  EXPECT_GE(Files, 15);
  // At least one file must be refused, not merely played.
  EXPECT_GT(Refused, 0);
}


TEST(MetafileCanvas, TextAndCurvesAreRecordedAsTheirRecords) {
  TMetafile M;
  TLogFont LF;
  LF.lfHeight = -20;
  LF.lfWeight = 700;
  LF.lfItalic = true;
  LF.lfFaceName = "Liberation Serif";
  const TFontHandle Font = CreateFontIndirect(LF);
  ASSERT_TRUE(Font);
  std::vector<int32_t> Advances;
  // Three code points but four UTF-16 units, since U+1D400 takes a surrogate pair; Advances gets
  // one entry per code point.
  Font->GetCharAdvances(std::u16string_view(u"Q\U0001D400z"), Advances);
  {
    TMetafileCanvas Canvas(M);
    ExtTextOut(Canvas, *Font, 10, 20, 0, nullptr, std::u16string_view(u"Q\U0001D400z"));
    // Reusing the font object should add no second font record.
    ExtTextOut(Canvas, *Font, 10, 60, 0, nullptr, std::u16string_view(u"again"));  // the same font object
    const uint32_t Glyphs[] = {3, 4};
    ExtTextOutGlyphs(Canvas, *Font, 5, 90, 0, nullptr, Glyphs);
    const TPoint B[] = {{0, 0}, {10, 40}, {30, 40}, {40, 0}};
    Canvas.PolyBezier(B, 4);
    // Coordinates beyond the 16-bit range force the 32-bit record form.
    const TPoint Far[] = {{70000, 5}, {80000, 6}, {90000, 7}};
    Canvas.PolyBezierTo(Far, 3);
    // It also records nothing, so only one POLYBEZIER16 appears.
    EXPECT_FALSE(Canvas.PolyBezier(B, 3));  // not 1 + 3k points
  }
  std::vector<uint32_t> Types;
  int Texts = 0;
  M.WalkRecords([&](const TEmfRecord& R) {
    Types.push_back(R.Type);
    if (R.Type == EMR_EXTCREATEFONTINDIRECTW) {
      // The font record has a fixed size of 332 bytes; the fields read next must echo LF's height,
      // weight and italic flag.
      EXPECT_EQ(R.Size, 332u);
      EXPECT_EQ(R.I32(12), -20);
      EXPECT_EQ(R.I32(28), 700);
      EXPECT_EQ(R.U8(32), 1);  // italic
      std::u16string Face;
      // The face name is read as up to 32 UTF-16 units from offset 40, stopping at the first zero.
      for (uint32_t K = 0; K < 32 && R.U16(40 + K * 2) != 0; ++K) Face.push_back(char16_t(R.U16(40 + K * 2)));
      EXPECT_EQ(Face, u"Liberation Serif");
    }
    if (R.Type == EMR_EXTTEXTOUTW) {
      // Character count, text offset, options and advances offset of the text record.
      const uint32_t N = R.U32(44), Off = R.U32(48), Options = R.U32(52), OffDx = R.U32(72);
      R.NeedItems(Off, N, 2, "characters");
      R.NeedItems(OffDx, N, 4, "advances");
      std::u16string Text;
      for (uint32_t K = 0; K < N; ++K) Text.push_back(char16_t(R.U16(Off + K * 2)));
      if (Texts == 0) {
        EXPECT_EQ(R.I32(36), 10);
        EXPECT_EQ(R.I32(40), 20);
        EXPECT_EQ(Text, u"Q\U0001D400z");
        EXPECT_EQ(Options & ETO_GLYPH_INDEX, 0u);
        // A code point's advance sits on the first unit of its pair.
        ASSERT_EQ(Advances.size(), 3u);
        const std::vector<int32_t> Expected = {Advances[0], Advances[1], 0, Advances[2]};
        std::vector<int32_t> Dx;
        for (uint32_t K = 0; K < N; ++K) Dx.push_back(R.I32(OffDx + K * 4));
        EXPECT_EQ(Dx, Expected);
        EXPECT_GT(R.I32(16), R.I32(8));  // the bounds hold the text
      } else if (Texts == 2) {
        EXPECT_EQ(Text, std::u16string(u"\u0003\u0004"));
        EXPECT_NE(Options & ETO_GLYPH_INDEX, 0u);
      }
      ++Texts;
    }
    if (R.Type == EMR_POLYBEZIER16) {
      EXPECT_EQ(R.U32(24), 4u);
      // Points are 16-bit x, y pairs from offset 28, so 28 + 4 is the second point, (10, 40).
      EXPECT_EQ(R.I16(28 + 4), 10);
      EXPECT_EQ(R.I16(28 + 6), 40);
    }
    if (R.Type == EMR_POLYBEZIERTO) {  // coordinates beyond 16 bits
      EXPECT_EQ(R.U32(24), 3u);
      // Points here are 32-bit pairs, so 28 + 16 is the third point's x, 90000.
      EXPECT_EQ(R.I32(28 + 16), 90000);
    }
  });
  // All three texts share the one font record counted below.
  EXPECT_EQ(Texts, 3);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_EXTCREATEFONTINDIRECTW), 1);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_POLYBEZIER16), 1);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_POLYBEZIERTO), 1);
  // No glyph outlines among the records.
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_POLYPOLYGON), 0);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_SETWORLDTRANSFORM), 0);
}

TEST(MetafileCanvas, TinyGlyphFillsAreRecordedAsGlyphFillsAre) {
  // Text too small to read is filled by coverage on surfaces; a recording
  // keeps its outline as it keeps the outlines of other glyph fills.
  const TPointF G[] = {{3.3, 4.1}, {29.6, 4.1}, {29.6, 4.3}, {3.3, 4.3}};
  const int32_t Four = 4;
  // Records a single fill, tiny or normal, and returns its record types.
  auto Recorded = [&](bool Tiny) {
    TMetafile M;
    Record(M, [&](TDeviceContext& DC) {
      DC.SelectBrush(MakeSolidBrush(RGBColor(0, 0, 160)));
      if (Tiny) DC.FillTinyGlyphPolyPolygonF(G, &Four, 1);
      else DC.FillGlyphPolyPolygonF(G, &Four, 1);
    });
    return RecordTypes(M);
  };
  const std::vector<uint32_t> Types = Recorded(true);
  EXPECT_EQ(Types, Recorded(false));
  EXPECT_EQ(std::count(Types.begin(), Types.end(), EMR_POLYPOLYGON), 1);
}

TEST(MetafileCanvas, BezierCurvesAreFlattenedOnSurfaces) {
  // A symmetric arch from (4, 36) to (44, 36) whose top, at t = 1/2, is
  // at (24, 6); an open path keeps the curve as a figure.
  TSurface S(48, 40);
  TDeviceContext DC(&S);
  // At t = 1/2, y = (36 - 12 - 12 + 36) / 8 = 6 and x = (4 + 12 + 132 + 44) / 8 = 24.
  const TPoint B[] = {{4, 36}, {4, -4}, {44, -4}, {44, 36}};
  ASSERT_TRUE(DC.PolyBezier(B, 4));
  EXPECT_EQ(S.GetPixel(24, 6) & 0xFFFFFFu, 0u);
  // Six pixels below the top stays white, so the curve is stroked thin, not filled.
  EXPECT_EQ(S.GetPixel(24, 12) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(S.GetPixel(4, 35) & 0xFFFFFFu, 0u);
  // Two points is not 1 + 3k and four points is not 3k, so both calls are rejected.
  EXPECT_FALSE(DC.PolyBezier(B, 2));
  EXPECT_FALSE(DC.PolyBezierTo(B, 4));
  DC.MoveTo(0, 0);
  const TPoint T[] = {{10, 0}, {20, 0}, {30, 0}};
  // Three collinear points on y = 0; the current position ends at the last one.
  ASSERT_TRUE(DC.PolyBezierTo(T, 3));
  EXPECT_EQ(DC.GetCurrentPosition().X, 30);
  EXPECT_EQ(S.GetPixel(15, 0) & 0xFFFFFFu, 0u);
  DC.BeginPath();
  DC.PolyBezier(B, 4);
  DC.EndPath();
  TSurface F(48, 40);
  TDeviceContext FD(&F);
  FD.BeginPath();
  FD.PolyBezier(B, 4);
  FD.EndPath();
  FD.SelectBrush(MakeSolidBrush(0x0000FF));
  FD.SelectPen(MakePen(TPenStyle::Null, 0, 0));
  FD.FillPath();
  // The brush value 0x0000FF reads back as 0xFF0000 in surface pixels; the path, closed by
  // filling, covers the arch's inside.
  EXPECT_EQ(F.GetPixel(24, 20) & 0xFFFFFFu, 0xFF0000u);  // inside the arch
  // (6, 8) lies outside the arch, so the fill stayed within the flattened curve.
  EXPECT_EQ(F.GetPixel(6, 8) & 0xFFFFFFu, 0xFFFFFFu);   // outside
}

}  // namespace
}  // namespace qd
