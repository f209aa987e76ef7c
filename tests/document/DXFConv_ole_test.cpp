// OLE frames and static objects: pictures stored by MakeOleStaticData load
// into a frame and draw back pixel for pixel (at their own size and
// stretched), the reduced bitmap of huge frames, boxes, copies that load
// their own object, registration by name, and frames whose data holds no
// usable object (they load without one and draw nothing).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Ole.h"
#include "platform/support/OleTestSupport.h"
#include "graphics/qdBitmap.h"
#include "graphics/qdOle.h"

namespace qd {
namespace {

constexpr uint32_t White = 0xFFFFFFFFu;

// A 16 x 8 picture with a different colour in every pixel.
uint32_t SourceColor(int32_t X, int32_t Y) {
  return 0xFF000000u | (uint32_t(X * 15) << 16) | (uint32_t(Y * 30) << 8) | uint32_t((X + Y) * 7 + 1);
}

std::unique_ptr<TBitmap> MakePictureBitmap() {
  TDib Dib(16, 8, 24);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 16; ++X) Dib.SetPixel(X, Y, SourceColor(X, Y));
  auto B = std::make_unique<TBitmap>();
  B->SetDib(std::move(Dib));
  return B;
}
const TBitmap& MakePicture() {
  static const std::unique_ptr<TBitmap> Picture = MakePictureBitmap();
  return *Picture;
}

std::string StaticDataOf(const TGraphic& G, uint16_t Format) {
  std::string Data;
  MakeOleStaticData(G, Format, Data);
  return Data;
}

// The compound file of a static bitmap object whose presentation stores no
// extent, so that drawing follows the caller's rectangle.
std::string DataWithoutExtent(const TBitmap& B) {
  TOlePresentation P;
  P.Format = CF_DIB;
  P.Data = WritePackedDib(B.GetDib());
  TCompoundFile F;
  F.GetRoot().Clsid = ClsidStaticDib();
  F.GetRoot().AddStream(u"CONTENTS", WriteOlePresentation(P));
  return F.SaveToString();
}

void ExpectScaledCopy(const TDib& Out, int32_t Scale) {
  ASSERT_EQ(Out.GetWidth(), 16 * Scale);
  ASSERT_EQ(Out.GetHeight(), 8 * Scale);
  for (int32_t Y = 0; Y < Out.GetHeight(); ++Y)
    for (int32_t X = 0; X < Out.GetWidth(); ++X)
      ASSERT_EQ(Out.GetPixel(X, Y), SourceColor(X / Scale, Y / Scale)) << X << "," << Y;
}

// The frame holds an object of Format whose extent is W x H pixels.
void ExpectObject(const TqdDXFOle2Frame& Frame, uint32_t Format, int32_t W, int32_t H) {
  ASSERT_NE(Frame.GetOleObject(), nullptr);
  EXPECT_EQ(Frame.GetOleObject()->GetFormat(), Format);
  int32_t Width = 0, Height = 0;
  ASSERT_TRUE(GetOleExtentPixels(Frame.GetOleObjectInterface(), DVASPECT_CONTENT, Width, Height));
  EXPECT_EQ(Width, W);
  EXPECT_EQ(Height, H);
}

void ExpectAllWhite(const TDib& Out) {
  for (int32_t Y = 0; Y < Out.GetHeight(); ++Y)
    for (int32_t X = 0; X < Out.GetWidth(); ++X) ASSERT_EQ(Out.GetPixel(X, Y), White) << X << "," << Y;
}

TEST(DXFConvOleTest, StaticBitmapLoadsAndDrawsItsPixels) {
  const TBitmap& Picture = MakePicture();
  const std::string Data = StaticDataOf(Picture, CF_BITMAP);
  ASSERT_TRUE(IsCompoundFile(Data.data(), Data.size()));
  EXPECT_EQ(Data.size() % 512, 0u);

  TqdDXFOle2Frame Frame;
  EXPECT_EQ(Frame.GetOleType(), 2);
  EXPECT_EQ(Frame.GetDrawAspect(), DVASPECT_CONTENT);
  Frame.SetOleData(Data);
  Frame.Loaded(nullptr);
  ExpectObject(Frame, CF_DIB, 16, 8);

  // The stored extent decides the bitmap's size, whatever the rectangle.
  TBitmap Out;
  EXPECT_TRUE(Frame.DrawToBitmap(MakeRect(0, 0, 300, 200), Out, 300, 200));
  EXPECT_EQ(Out.GetPixelFormat(), pf24bit);
  ExpectScaledCopy(Out.GetDib(), 1);

  // Loading again (a repeated Loaded) gives a fresh object that draws the same.
  Frame.Loaded(nullptr);
  TBitmap Again;
  EXPECT_TRUE(Frame.DrawToBitmap(MakeRect(0, 0, 1, 1), Again, 1, 1));
  ExpectScaledCopy(Again.GetDib(), 1);
}

TEST(DXFConvOleTest, ObjectWithoutExtentIsStretchedOverTheRectangle) {
  TqdDXFOle2Frame Frame;
  Frame.SetOleData(DataWithoutExtent(MakePicture()));
  Frame.Loaded(nullptr);
  ASSERT_NE(Frame.GetOleObject(), nullptr);
  int32_t W = 0, H = 0;
  EXPECT_FALSE(GetOleExtentPixels(Frame.GetOleObjectInterface(), DVASPECT_CONTENT, W, H));
  TBitmap Out;
  EXPECT_TRUE(Frame.DrawToBitmap(MakeRect(10, 20, 42, 36), Out, 32, 16));
  ExpectScaledCopy(Out.GetDib(), 2);

  // Drawn straight onto a context, into a rectangle away from the origin.
  TBitmap Target(40, 30, pf24bit);
  Target.GetCanvas().FillRect(MakeRect(0, 0, 40, 30), MakeSolidBrush(RGBColor(255, 255, 255)));
  EXPECT_TRUE(Frame.GetOleObject()->Draw(Target.GetCanvas(), MakeRect(5, 4, 37, 28), DVASPECT_CONTENT));
  EXPECT_FALSE(Frame.GetOleObject()->Draw(Target.GetCanvas(), MakeRect(5, 4, 37, 28), DVASPECT_ICON));
  const TDib& D = Target.GetDib();
  for (int32_t Y = 0; Y < 30; ++Y)
    for (int32_t X = 0; X < 40; ++X) {
      const bool Inside = X >= 5 && X < 37 && Y >= 4 && Y < 28;
      ASSERT_EQ(D.GetPixel(X, Y), Inside ? SourceColor((X - 5) / 2, (Y - 4) / 3) : White) << X << "," << Y;
    }
}

TEST(DXFConvOleTest, HugeFramesAreReducedToA4096PixelSide) {
  struct TCase {
    TRect Rect;
    double Width, Height;
    int32_t W, H;
  };
  const TCase Cases[] = {
      {MakeRect(0, 0, 100, 50), 100, 50, 100, 50},
      {MakeRect(0, 0, 8192, 4096), 8192, 4096, 4096, 2048},
      {MakeRect(0, 0, 3000, 9000), 3000, 9000, 1365, 4096},
      // The caller's size alone can ask for the reduction ...
      {MakeRect(0, 0, 600, 300), 1e6, 1e6, 4096, 2048},
      // ... and the rectangle cannot escape it by a small stated size.
      {MakeRect(0, 0, 40000, 20000), 1, 1, 4096, 2048},
      {MakeRect(10, 10, 0, 0), 0, 0, 0, 0},
  };
  TqdDXFOle2Frame Frame;  // no object: the bitmap is only filled
  for (const TCase& C : Cases) {
    TBitmap Out;
    EXPECT_FALSE(Frame.DrawToBitmap(C.Rect, Out, C.Width, C.Height));
    EXPECT_EQ(Out.GetWidth(), C.W);
    EXPECT_EQ(Out.GetHeight(), C.H);
  }
}

TEST(DXFConvOleTest, FramesWithoutAUsableObjectLoadEmptyAndDrawNothing) {
  // Unusable presentations: a Windows metafile, a named format, a bitmap
  // whose data is cut short.
  auto WithPresentation = [](uint32_t Format, std::vector<uint8_t> Payload, bool Cut) {
    TOlePresentation P;
    P.Format = Format;
    P.Width = P.Height = 1000;
    P.Data = std::move(Payload);
    std::vector<uint8_t> Bytes = WriteOlePresentation(P);
    if (Cut) Bytes.resize(Bytes.size() - 10);
    TCompoundFile F;
    F.GetRoot().AddStream(u"\u0002OlePres000", Bytes);
    return F.SaveToString();
  };
  std::string Truncated = StaticDataOf(MakePicture(), CF_BITMAP);
  Truncated.resize(1024);
  std::string Flipped = StaticDataOf(MakePicture(), CF_BITMAP);
  Flipped[48] = '\x7F';  // the directory's sector
  const std::vector<uint8_t> Dib = WritePackedDib(MakePicture().GetDib());
  const std::pair<const char*, std::string> Cases[] = {
      {"empty", std::string()},
      {"text", std::string("not a compound file at all, just some text of a few dozen bytes")},
      {"signature only", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
      {"truncated", Truncated},
      {"broken directory", Flipped},
      {"no presentation", [] {
         TCompoundFile F;
         F.GetRoot().AddStream(u"\u0001Ole", std::string_view("abcd"));
         return F.SaveToString();
       }()},
      {"Windows metafile cut short", WithPresentation(CF_METAFILEPICT, {1, 0, 9, 0, 0, 3}, false)},
      {"native data that is no bitmap", [] {
         TCompoundFile F;
         F.GetRoot().AddStream(u"\u0001Ole10Native", std::string_view("\x06\0\0\0MZ\0\0\0\0", 10));
         return F.SaveToString();
       }()},
      {"native size past its stream", [] {
         std::string Data = test::PaintObjectData(MakePicture().GetDib());
         TCompoundFile F;
         F.LoadFromBytes(Data);
         std::vector<uint8_t>& Native = F.GetRoot().FindStream(u"\u0001Ole10Native")->GetData();
         Native[2] = 0x7F;
         return F.SaveToString();
       }()},
      {"cut presentation", WithPresentation(CF_DIB, Dib, true)},
      {"bitmap bytes of junk", WithPresentation(CF_DIB, std::vector<uint8_t>(60, 0x41), false)},
      {"metafile bytes of junk", WithPresentation(CF_ENHMETAFILE, std::vector<uint8_t>(120, 0x41), false)},
  };
  for (const auto& [Name, Data] : Cases) {
    TqdDXFOle2Frame Frame;
    Frame.SetOleData(Data);
    EXPECT_NO_THROW(Frame.Loaded(nullptr)) << Name;
    EXPECT_EQ(Frame.GetOleObject(), nullptr) << Name;
    EXPECT_EQ(Frame.GetOleObjectInterface(), nullptr) << Name;
    TBitmap Out;
    EXPECT_FALSE(Frame.DrawToBitmap(MakeRect(0, 0, 12, 6), Out, 12, 6)) << Name;
    ASSERT_EQ(Out.GetWidth(), 12) << Name;
    ExpectAllWhite(Out.GetDib());
  }
}

// A paint program's "Bitmap Image" object keeps no presentation, only its
// native data (a BMP file): the frame shows that bitmap at its own size
// (the extent of its pixels on the screen).  An object whose presentation
// is a Windows metafile shows the metafile at its stored extent.  Both
// once loaded as no object.
TEST(DXFConvOleTest, PaintBitmapsAndWindowsMetafilesAreShown) {
  TqdDXFOle2Frame Paint;
  Paint.SetOleData(test::PaintObjectData(MakePicture().GetDib()));
  Paint.Loaded(nullptr);
  ExpectObject(Paint, CF_DIB, 16, 8);
  TBitmap Out;
  EXPECT_TRUE(Paint.DrawToBitmap(MakeRect(0, 0, 48, 24), Out, 48, 24));
  ExpectScaledCopy(Out.GetDib(), 1);

  // 2 x 1 cm: 76 x 38 pixels at 96 pixels per inch.
  TqdDXFOle2Frame Metafile;
  Metafile.SetOleData(test::MetafileObjectData(test::HalvesWindowsMetafile(0x0000FF, 0xFF0000), 2000, 1000));
  Metafile.Loaded(nullptr);
  ExpectObject(Metafile, CF_ENHMETAFILE, 76, 38);
  TBitmap Halves;
  EXPECT_TRUE(Metafile.DrawToBitmap(MakeRect(0, 0, 10, 10), Halves, 10, 10));
  const int32_t W = Halves.GetWidth(), H = Halves.GetHeight();
  ASSERT_EQ(W, 76);
  ASSERT_EQ(H, 38);
  const TDib& D = Halves.GetDib();
  for (int32_t Y = 2; Y < H - 2; Y += 5) {
    EXPECT_EQ(D.GetPixel(3, Y), 0xFFFF0000u) << Y;
    EXPECT_EQ(D.GetPixel(W / 2 - 3, Y), 0xFFFF0000u) << Y;
    EXPECT_EQ(D.GetPixel(W / 2 + 3, Y), 0xFF0000FFu) << Y;
    EXPECT_EQ(D.GetPixel(W - 3, Y), 0xFF0000FFu) << Y;
  }
}

TEST(DXFConvOleTest, BoxCopyAndRegistration) {
  TqdDXFOle2Frame Frame;
  Frame.SetPoint({4, -2, 1});
  Frame.SetPoint1({-1, 3, 0.5});
  const TFRect Box = Frame.GetBox();
  EXPECT_DOUBLE_EQ(Box.Left(), -1);
  EXPECT_DOUBLE_EQ(Box.Right(), 4);
  EXPECT_DOUBLE_EQ(Box.Bottom(), -2);
  EXPECT_DOUBLE_EQ(Box.Top(), 3);
  EXPECT_DOUBLE_EQ(Box.Z1(), 0.5);
  EXPECT_DOUBLE_EQ(Box.Z2(), 1);

  Frame.SetOleType(3);
  Frame.SetDrawAspect(DVASPECT_CONTENT);
  Frame.SetOleData(StaticDataOf(MakePicture(), CF_BITMAP));
  Frame.Loaded(nullptr);
  ASSERT_NE(Frame.GetOleObject(), nullptr);

  // A frame that held another object lets it go when assigned, and loads
  // its own copy of the data afterwards.
  TqdDXFOle2Frame Copy;
  Copy.SetOleData(DataWithoutExtent(MakePicture()));
  Copy.Loaded(nullptr);
  ASSERT_NE(Copy.GetOleObject(), nullptr);
  Copy.AssignEntity(&Frame);
  EXPECT_EQ(Copy.GetOleObject(), nullptr);
  EXPECT_EQ(Copy.GetOleData(), Frame.GetOleData());
  EXPECT_EQ(Copy.GetOleType(), 3);
  EXPECT_EQ(Copy.GetPoint().X, 4);
  EXPECT_EQ(Copy.GetPoint1().Y, 3);
  Copy.Loaded(nullptr);
  ASSERT_NE(Copy.GetOleObject(), nullptr);
  EXPECT_NE(Copy.GetOleObject(), Frame.GetOleObject());
  Frame.SetOleData(std::string());
  Frame.Loaded(nullptr);
  EXPECT_EQ(Frame.GetOleObject(), nullptr);
  TBitmap Out;
  EXPECT_TRUE(Copy.DrawToBitmap(MakeRect(0, 0, 5, 5), Out, 5, 5));
  ExpectScaledCopy(Out.GetDib(), 1);

  InitializeDocumentClasses();
  const TClassInfo* Info = FindEntityClass("OLE2FRAME");
  ASSERT_NE(Info, nullptr);
  std::unique_ptr<TqdDXFEntity> Made = CreateEntityOfClass(*Info);
  ASSERT_TRUE(Made->IsClass(TqdDXFOle2Frame::StaticClassInfo()));
  EXPECT_EQ(Made->GetEntType(), ceOle2Frame);
  EXPECT_TRUE(Made->Is<TqdDXFCustomVertex>());
}

TEST(DXFConvOleTest, StaticDataFormats) {
  const TBitmap& Picture = MakePicture();
  // A TqdBitmap keeps its pixels as they are.
  TqdBitmap Qd;
  Qd.AssignBitmap(Picture);
  {
    TqdDXFOle2Frame Frame;
    Frame.SetOleData(StaticDataOf(Qd, CF_BITMAP));
    Frame.Loaded(nullptr);
    TBitmap Out;
    EXPECT_TRUE(Frame.DrawToBitmap(MakeRect(0, 0, 1, 1), Out, 1, 1));
    ExpectScaledCopy(Out.GetDib(), 1);
  }
  // A metafile as format 14, and a bitmap as format 3 (recorded into an
  // enhanced metafile): both load as metafile objects that draw the picture.
  TMetafile Meta;
  Meta.SetWidth(16);
  Meta.SetHeight(8);
  {
    TMetafileCanvas Canvas(Meta);
    Picture.Draw(Canvas, MakeRect(0, 0, 16, 8));
    Canvas.Close();
  }
  ASSERT_FALSE(Meta.GetEmpty());
  for (const std::string& Data : {StaticDataOf(Meta, CF_ENHMETAFILE), StaticDataOf(Picture, CF_METAFILEPICT)}) {
    TqdDXFOle2Frame Frame;
    Frame.SetOleData(Data);
    Frame.Loaded(nullptr);
    ASSERT_NE(Frame.GetOleObject(), nullptr);
    EXPECT_EQ(Frame.GetOleObject()->GetFormat(), CF_ENHMETAFILE);
    TBitmap Out;
    EXPECT_TRUE(Frame.DrawToBitmap(MakeRect(0, 0, 1, 1), Out, 1, 1));
    ExpectScaledCopy(Out.GetDib(), 1);
  }
  // Refusals leave the output alone.
  std::string Data = "unchanged";
  EXPECT_THROW(MakeOleStaticData(Picture, CF_ENHMETAFILE, Data), EConvertError);
  EXPECT_THROW(MakeOleStaticData(Picture, 5, Data), EArgumentError);
  EXPECT_THROW(MakeOleStaticData(TBitmap(), CF_BITMAP, Data), EConvertError);
  EXPECT_EQ(Data, "unchanged");
}

}  // namespace
}  // namespace qd
