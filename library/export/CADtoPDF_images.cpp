// The PDF writer's raster images: image XObjects with their samples and
// their placement in the page content.

#include <cstdio>
#include <optional>

#include "export/CADtoPDF.h"
#include "graphics/qdBitmap.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"

namespace qd {

namespace {

// How the samples of a bitmap are written.
enum class TSampleKind : uint8_t {
  None,     // not written
  Indexed,  // 1, 4 or 8 bits as stored, with the colour table
  Rgb555,   // 16 bits 5-5-5: three 4-bit samples per pixel
  Rgb565,   // 16 bits 5-6-5: three 4-bit samples per pixel
  Bgr24,    // 24 bits: bytes 2, 1, 0
  Bgr32,    // 32 bits with the plain 8-8-8 layout: bytes 2, 1, 0
  Decoded,  // other channel masks: each pixel decoded to 8-bit red, green, blue
};

TSampleKind SampleKind(const TDib& Dib) {
  const TDibMasks& M = Dib.GetMasks();
  switch (Dib.GetBitCount()) {
    case 1:
    case 4:
    case 8: return TSampleKind::Indexed;
    case 16:
      if (M.Red == Masks555.Red && M.Green == Masks555.Green && M.Blue == Masks555.Blue) return TSampleKind::Rgb555;
      if (M.Red == Masks565.Red && M.Green == Masks565.Green && M.Blue == Masks565.Blue) return TSampleKind::Rgb565;
      return TSampleKind::Decoded;
    case 24: return TSampleKind::Bgr24;
    case 32:
      if (M.Red == Masks888.Red && M.Green == Masks888.Green && M.Blue == Masks888.Blue) return TSampleKind::Bgr32;
      return TSampleKind::Decoded;
    default: return TSampleKind::None;
  }
}

// Appends 4-bit samples to a row of bytes.
struct TNibbles {
  std::vector<uint8_t>& Row;
  int64_t Pos = 0;
  void Put(unsigned V) {
    if ((Pos & 1) == 0)
      Row[std::size_t(Pos / 2)] = uint8_t((V & 15) << 4);
    else
      Row[std::size_t(Pos / 2)] |= uint8_t(V & 15);
    ++Pos;
  }
};

}  // namespace

void TqdPDFExport::DrawImage(const TRect& R, const TGraphic* Graphic) {
  const double M[6] = {(double(R.Right) - R.Left) * Unit, 0, 0, (double(R.Bottom) - R.Top) * Unit, R.Left * Unit,
                       R.Top * Unit};
  if (Graphic == nullptr || !Head.StreamOpen()) return;
  if (Graphic->GetWidth() < 6 || Graphic->GetHeight() < 6 || IsMetafileTooLarge(Graphic)) return;
  if (const auto* B = dynamic_cast<const TBitmap*>(Graphic)) return WriteImage(B->GetDib(), M);
  if (const auto* Q = dynamic_cast<const TqdBitmap*>(Graphic)) return WriteImage(Q->GetDib(), M);
  // Other graphics (metafiles, JPEG and PNG images) become a bitmap first.
  TqdBMAdapter Adapter;
  Adapter.Assign(Graphic);
  if (TBitmap* B = Adapter.GetBitmap()) WriteImage(B->GetDib(), M);
}

void TqdPDFExport::DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                                    const TGraphic* Graphic) {
  const bool Parallelogram = P2.X == P1.X + P3.X - P0.X && P2.Y == P1.Y + P3.Y - P0.Y;
  const bool Upright = P1.Y == P0.Y && P3.X == P0.X && P1.X > P0.X && P3.Y > P0.Y;
  if (Upright && Parallelogram) {
    // Upright: the same bytes as an image given by its rectangle.
    TqdSimpleExport::DrawImageCorners(P0, P1, P2, P3, Graphic);
    return;
  }
  if (Graphic == nullptr || !Head.StreamOpen()) return;
  if (Graphic->GetWidth() < 6 || Graphic->GetHeight() < 6 || IsMetafileTooLarge(Graphic)) return;
  // The unit square's X runs along the width side, its Y along the height
  // side; the picture's top row lies at the end of the height side.
  const double M[6] = {(double(P1.X) - P0.X) * Unit, (double(P1.Y) - P0.Y) * Unit, (double(P3.X) - P0.X) * Unit,
                       (double(P3.Y) - P0.Y) * Unit, P0.X * Unit,
                       P0.Y * Unit};
  if (M[0] * M[3] - M[1] * M[2] == 0) return;  // no area to show it on
  if (const auto* B = dynamic_cast<const TBitmap*>(Graphic)) return WriteImage(B->GetDib(), M);
  if (const auto* Q = dynamic_cast<const TqdBitmap*>(Graphic)) return WriteImage(Q->GetDib(), M);
  TqdBMAdapter Adapter;
  Adapter.Assign(Graphic);
  if (TBitmap* B = Adapter.GetBitmap()) WriteImage(B->GetDib(), M);
}

void TqdPDFExport::WriteImage(const TDib& Dib, const double Matrix[6]) {
  const TSampleKind Kind = SampleKind(Dib);
  const int64_t W = Dib.GetWidth(), H = Dib.GetHeight();
  if (Kind == TSampleKind::None || W < 6 || H < 6) return;
  int32_t Bits = 8;
  int64_t RowBytes = 3 * W;  // 64 bits: no product here may wrap
  switch (Kind) {
    case TSampleKind::Indexed:
      Bits = Dib.GetBitCount();
      RowBytes = (W * Bits + 7) / 8;
      break;
    case TSampleKind::Rgb555:
    case TSampleKind::Rgb565:
      Bits = 4;
      RowBytes = (3 * W + 1) / 2;
      break;
    default: break;
  }
  const int64_t N = 2 * int64_t(PageCount) + ImageCount + 5;

  Txt(" /Im");
  Int(N);
  Txt(" ");
  Int(N);
  Txt(" 0 R");
  Emit(Resources);

  Int(N);
  Txt(" 0 obj");
  Emit(Tail);
  Txt("<< /Type /XObject /Subtype /Image /Width ");
  Int(W);
  Txt(" /Height ");
  Int(H);
  Emit(Tail);
  Txt("/BitsPerComponent ");
  Int(Bits);
  Emit(Tail);
  if (Kind == TSampleKind::Indexed) {
    std::vector<uint32_t> Table = Dib.Colors();
    if (Table.empty()) Table = DefaultColorTable(Bits);
    if (Table.size() > 256) Table.resize(256);
    const int32_t C = int32_t(Table.size());
    Txt("/ColorSpace [/Indexed /DeviceRGB ");
    Int(C - 1);
    Emit(Tail);
    const int32_t Mask = C < 17 ? 3 : 15;
    Txt("<");
    char Hex[8];
    for (int32_t Nn = C; Nn >= 1; --Nn) {
      if ((Nn & Mask) == 0) Emit(Tail);
      std::snprintf(Hex, sizeof Hex, " %06X", unsigned(Table[std::size_t(C - Nn)] & 0xFFFFFF));
      Txt(Hex);
    }
    Emit(Tail);
    Tail.Add(">]");
  } else {
    Tail.Add("/ColorSpace /DeviceRGB");
  }

  Tail.BeginStream();
  std::vector<uint8_t> Row(std::size_t(RowBytes), 0);
  for (int32_t Y = 0; Y < int32_t(H); ++Y) {
    const uint8_t* Src = Dib.ScanLine(Y);
    switch (Kind) {
      case TSampleKind::Indexed: std::copy(Src, Src + RowBytes, Row.begin()); break;
      case TSampleKind::Rgb555:
      case TSampleKind::Rgb565: {
        TNibbles Out{Row};
        const bool Six = Kind == TSampleKind::Rgb565;
        for (int64_t X = 0; X < W; ++X) {
          const unsigned V = unsigned(Src[2 * X]) | (unsigned(Src[2 * X + 1]) << 8);
          Out.Put(Six ? V >> 12 : V >> 11);
          Out.Put(Six ? V >> 7 : V >> 6);
          Out.Put(V >> 1);
        }
        if (Out.Pos & 1) Out.Put(0);
        break;
      }
      case TSampleKind::Bgr24:
      case TSampleKind::Bgr32: {
        const int64_t Step = Kind == TSampleKind::Bgr24 ? 3 : 4;
        for (int64_t X = 0; X < W; ++X) {
          Row[std::size_t(3 * X)] = Src[Step * X + 2];
          Row[std::size_t(3 * X + 1)] = Src[Step * X + 1];
          Row[std::size_t(3 * X + 2)] = Src[Step * X];
        }
        break;
      }
      case TSampleKind::Decoded:
        for (int32_t X = 0; X < int32_t(W); ++X) {
          const uint32_t ARGB = Dib.GetPixel(X, Y);
          Row[std::size_t(3 * X)] = uint8_t(ARGB >> 16);
          Row[std::size_t(3 * X + 1)] = uint8_t(ARGB >> 8);
          Row[std::size_t(3 * X + 2)] = uint8_t(ARGB);
        }
        break;
      case TSampleKind::None: break;
    }
    Tail.AddBytes(Row.data(), Row.size());
  }
  Tail.EndStream();

  Head.Add("q");
  for (int32_t I = 0; I < 6; ++I) {
    if ((I == 1 || I == 2) && Matrix[I] == 0)
      Txt("0");
    else
      Num(Matrix[I]);
    Txt(" ");
  }
  Txt("cm");
  Emit(Head);
  Txt("/Im");
  Int(N);
  Txt(" Do");
  Emit(Head);
  Head.Add("Q");
  ++ImageCount;
}

}  // namespace qd
