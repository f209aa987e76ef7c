// The PDF writer's raster images: sample formats and colour spaces, the
// size limits, and the placement of upright, rotated and mirrored images.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoPDF.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"

namespace qd {
namespace {

constexpr uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

// A bitmap of W x H pixels and BitCount bits: the top half red, the bottom
// half blue; with Quadrant the top-left quarter green.
std::unique_ptr<TBitmap> MakeBitmap(int32_t W, int32_t H, uint16_t BitCount, bool Mask565 = false,
                                    bool Quadrant = false) {
  TDib Dib(W, H, BitCount);
  if (Mask565) Dib.SetMasks(Masks565);
  if (BitCount == 1) {
    const uint32_t Two[] = {0xFF0000, 0x0000FF};
    Dib.SetColors(Two, 2);
  }
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Dib.SetPixel(X, Y, Y < H / 2 ? (Quadrant && X < W / 2 ? Green : Red) : Blue);
  auto B = std::make_unique<TBitmap>();
  B->SetDib(std::move(Dib));
  return B;
}

// A PDF writer that draws its images on each page after the drawing.
class TImagePDF : public TqdPDFExport {
public:
  using TqdPDFExport::TqdPDFExport;
  std::function<void(TImagePDF&)> OnPage;
  void EndPage(int32_t Index) override {
    if (OnPage) OnPage(*this);
    TqdPDFExport::EndPage(Index);
  }
};

// The decompressed samples of image object N.
std::string ImageSamples(const std::string& Bytes, int N) {
  const std::size_t Obj = Bytes.find("\r\n" + std::to_string(N) + " 0 obj\r\n<< /Type /XObject");
  if (Obj == std::string::npos) return {};
  const std::size_t LengthAt = Bytes.find("/Length ", Obj);
  const std::size_t Length = std::stoul(Bytes.substr(LengthAt + 8));
  const std::size_t Data = Bytes.find("stream\r\n", LengthAt) + 8;
  std::string Out(1 << 20, '\0');
  uLongf Size = uLongf(Out.size());
  if (uncompress(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Bytes.data() + Data),
                 uLong(Length)) != Z_OK)
    return {};
  Out.resize(Size);
  return Out;
}

// The fields of the image lines of pdfimages -list.
std::vector<std::vector<std::string>> ImageList(const std::string& Path) {
  std::istringstream In(test::RunTool("pdfimages -list '" + Path + "'").Output);
  std::vector<std::vector<std::string>> Rows;
  std::string Line;
  int LineNo = 0;
  while (std::getline(In, Line)) {
    if (++LineNo <= 2) continue;
    std::istringstream F(Line);
    std::vector<std::string> Fields;
    for (std::string W; F >> W;) Fields.push_back(W);
    if (!Fields.empty()) Rows.push_back(Fields);
  }
  return Rows;
}

class PDFImages : public testing::Test {
protected:
  void SetUp() override {
    Missing = test::MissingPDFTools();
    Image = test::NewImage();
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(TFPoint{0, 0, 0});
    L->SetPoint1(TFPoint{10, 10, 0});
    test::Place(*Image, std::move(L));
    Image->RecalcExtents();
  }
  std::string Path(const std::string& Name) const { return test::OutputFolder() + "/pdfimage_" + Name + ".pdf"; }
  std::string Save(TImagePDF& E, const std::string& Name) {
    std::string Bytes = test::SavePDF(E);
    if (Missing.empty())
      EXPECT_EQ(test::PDFProblems(Path(Name), Bytes), "") << Name;
    else
      test::WriteFile(Path(Name), Bytes);
    return Bytes;
  }
  // A pixel of page unit point (X, Y) in a render of Dpi (row 0 on top).
  static uint32_t PixelAt(const test::TRendered& R, double X, double Y, int Dpi) {
    const double K = 0.025 * Dpi / 72.0;
    return R.At(int32_t(std::lround(X * K)), R.Height - 1 - int32_t(std::lround(Y * K)));
  }

  std::string Missing;
  std::unique_ptr<TqdCADImage> Image;
};

// Every pixel format: its bits, colour space and samples, red on top of
// blue when rendered.
TEST_F(PDFImages, PixelFormats) {
  struct TCase {
    const char* Name;
    uint16_t Bits;
    bool Mask565;
    const char* Color;  // pdfimages: colour space, components, bits
    const char* Comp;
    const char* Bpc;
    const char* ColorSpace;  // as written
  };
  const TCase Cases[] = {
      {"1bit", 1, false, "index", "1", "1", "/ColorSpace [/Indexed /DeviceRGB 1\r\n< FF0000 0000FF\r\n>]"},
      {"4bit", 4, false, "index", "1", "4", "/ColorSpace [/Indexed /DeviceRGB 15\r\n<\r\n"},
      {"8bit", 8, false, "index", "1", "8", "/ColorSpace [/Indexed /DeviceRGB 255\r\n<\r\n"},
      {"15bit", 16, false, "rgb", "3", "4", "/ColorSpace /DeviceRGB\r\n"},
      {"16bit", 16, true, "rgb", "3", "4", "/ColorSpace /DeviceRGB\r\n"},
      {"24bit", 24, false, "rgb", "3", "8", "/ColorSpace /DeviceRGB\r\n"},
      {"32bit", 32, false, "rgb", "3", "8", "/ColorSpace /DeviceRGB\r\n"},
  };
  for (const TCase& C : Cases) {
    auto Bitmap = MakeBitmap(40, 20, C.Bits, C.Mask565);
    TImagePDF E(Image.get());
    E.OnPage = [&](TImagePDF& W) { W.DrawImage(TRect{8000, 12000, 16000, 16000}, Bitmap.get()); };
    const std::string Bytes = Save(E, C.Name);
    EXPECT_NE(Bytes.find("/Width 40 /Height 20\r\n/BitsPerComponent " + std::string(C.Bpc) + "\r\n" + C.ColorSpace),
              std::string::npos)
        << C.Name;
    EXPECT_NE(Bytes.find("/XObject\r\n<<\r\n /Im7 7 0 R\r\n>>"), std::string::npos) << C.Name;
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    const auto Rows = ImageList(Path(C.Name));
    ASSERT_EQ(Rows.size(), 1u) << C.Name;
    ASSERT_GE(Rows[0].size(), 7u);
    EXPECT_EQ(Rows[0][3], "40");
    EXPECT_EQ(Rows[0][4], "20");
    EXPECT_EQ(Rows[0][5], C.Color) << C.Name;
    EXPECT_EQ(Rows[0][6], C.Comp) << C.Name;
    EXPECT_EQ(Rows[0][7], C.Bpc) << C.Name;
    const test::TRendered R = test::RenderPage(Path(C.Name), 1, 72);
    ASSERT_GT(R.Width, 0);
    EXPECT_EQ(PixelAt(R, 12000, 15000, 72), 0xFF0000u) << C.Name;  // top half
    EXPECT_EQ(PixelAt(R, 12000, 13000, 72), 0x0000FFu) << C.Name;  // bottom half
  }
}

// The sample bytes: 24 bits as red, green, blue; 15 bits as three 4-bit
// samples per pixel with a padding sample after an odd width.
TEST_F(PDFImages, SampleBytes) {
  auto Rgb = MakeBitmap(7, 6, 24);
  auto Rgb15 = MakeBitmap(7, 6, 16);
  TImagePDF E(Image.get());
  E.OnPage = [&](TImagePDF& W) {
    W.DrawImage(TRect{0, 0, 700, 600}, Rgb.get());
    W.DrawImage(TRect{0, 0, 700, 600}, Rgb15.get());
  };
  const std::string Bytes = Save(E, "samples");
  const std::string S24 = ImageSamples(Bytes, 7);
  ASSERT_EQ(S24.size(), 6u * 21u);
  EXPECT_EQ(S24.substr(0, 6), std::string("\xFF\x00\x00\xFF\x00\x00", 6));   // red row first
  EXPECT_EQ(S24.substr(5 * 21, 3), std::string("\x00\x00\xFF", 3));         // blue last row
  const std::string S15 = ImageSamples(Bytes, 8);
  ASSERT_EQ(S15.size(), 6u * 11u);
  // Red is 0x7C00: samples F, 0, 0 per pixel; the row's last byte holds
  // the seventh pixel's blue sample and the padding.
  EXPECT_EQ(S15.substr(0, 3), std::string("\xF0\x0F\x00", 3));
  EXPECT_EQ(uint8_t(S15[10]), 0x00);
  EXPECT_EQ(uint8_t(S15[5 * 11 + 10]), 0xF0);  // blue: 0, 0, F; then the pad
}

// Images under 6 pixels a side are left out; 6 x 6 is written.
TEST_F(PDFImages, SizeLimits) {
  struct TCase {
    int32_t W, H;
    bool Written;
  };
  for (const TCase& C : {TCase{5, 100, false}, TCase{100, 5, false}, TCase{6, 6, true}}) {
    auto Bitmap = MakeBitmap(C.W, C.H, 24);
    TImagePDF E(Image.get());
    E.OnPage = [&](TImagePDF& W) { W.DrawImage(TRect{0, 0, 1000, 1000}, Bitmap.get()); };
    const std::string Name = "size_" + std::to_string(C.W) + "x" + std::to_string(C.H);
    const std::string Bytes = Save(E, Name);
    EXPECT_EQ(Bytes.find("/Subtype /Image") != std::string::npos, C.Written) << Name;
    EXPECT_EQ(Bytes.find(" /Im7 7 0 R\r\n") != std::string::npos, C.Written) << Name;
  }
}

// Images given by corners: upright ones give the bytes of a rectangle;
// rotated and mirrored ones land with each corner of the picture at its
// corner point (top-left green, top-right red, bottom blue).
TEST_F(PDFImages, CornersPlaceRotatedAndMirroredImages) {
  auto Bitmap = MakeBitmap(40, 40, 24, false, true);
  {
    TImagePDF ByRect(Image.get()), ByCorners(Image.get());
    ByRect.OnPage = [&](TImagePDF& W) { W.DrawImage(TRect{8000, 12000, 16000, 20000}, Bitmap.get()); };
    ByCorners.OnPage = [&](TImagePDF& W) {
      W.DrawImageCorners({8000, 12000}, {16000, 12000}, {16000, 20000}, {8000, 20000}, Bitmap.get());
    };
    EXPECT_EQ(test::SavePDF(ByRect), test::SavePDF(ByCorners));
  }
  struct TCase {
    const char* Name;
    double Angle;  // degrees
    bool Mirrored;
  };
  for (const TCase& C : {TCase{"rotated30", 30, false}, TCase{"mirrored", 0, true}, TCase{"rotated30_mirrored", 30, true},
                         TCase{"rotated200", 200, false}}) {
    const double A = C.Angle * M_PI / 180, Side = 8000;
    const double Ux = std::cos(A) * Side * (C.Mirrored ? -1 : 1), Uy = std::sin(A) * Side * (C.Mirrored ? -1 : 1);
    const double Vx = -std::sin(A) * Side, Vy = std::cos(A) * Side;
    const double Ox = 12000, Oy = 16000;
    auto Pt = [&](double U, double V) { return TPoint{int32_t(std::lround(Ox + U * Ux + V * Vx)), int32_t(std::lround(Oy + U * Uy + V * Vy))}; };
    TImagePDF E(Image.get());
    E.OnPage = [&](TImagePDF& W) { W.DrawImageCorners(Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 1), Bitmap.get()); };
    Save(E, C.Name);
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    const test::TRendered R = test::RenderPage(Path(C.Name), 1, 72, Path(C.Name + std::string("_page")));
    ASSERT_GT(R.Width, 0);
    auto At = [&](double U, double V) {
      const TPoint Q = Pt(U, V);
      return PixelAt(R, Q.X, Q.Y, 72);
    };
    EXPECT_EQ(At(0.15, 0.85), 0x00FF00u) << C.Name;  // top-left: green
    EXPECT_EQ(At(0.85, 0.85), 0xFF0000u) << C.Name;  // top-right: red
    EXPECT_EQ(At(0.15, 0.15), 0x0000FFu) << C.Name;  // bottom: blue
    EXPECT_EQ(At(0.85, 0.15), 0x0000FFu) << C.Name;
    // Outside the parallelogram the page stays white.
    EXPECT_EQ(At(-0.2, 0.5), 0xFFFFFFu) << C.Name;
    EXPECT_EQ(At(0.5, 1.2), 0xFFFFFFu) << C.Name;
  }
}

}  // namespace
}  // namespace qd
