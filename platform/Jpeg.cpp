// libjpeg reports fatal errors through a callback that must not return.  The
// callback here records the message and long-jumps back to the routine that
// called into libjpeg.  So that no C++ destructor is skipped by the jump,
// the routines that call setjmp hold no object with a destructor: all state
// (the libjpeg structures, row buffers, the output buffer) lives in a state
// object owned by the caller, whose destructor releases libjpeg's memory.
// C++ exceptions are raised only after control is back in C++ frames.

#include "platform/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/BoundJpeg.h"

#include <jerror.h>

namespace qd {

namespace {

// Progressive files with more scans than this are refused: a tiny hostile
// file can otherwise keep the decoder busy for minutes.
constexpr int MaxJpegScans = 1000;

struct TJpegErrorState {
  jpeg_error_mgr Manager;  // first member: libjpeg's err pointer points here
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpWithMessage(j_common_ptr Info) {
  auto* err = reinterpret_cast<TJpegErrorState*>(Info->err);
  (*Info->err->format_message)(Info, err->Message);
  std::longjmp(err->Jump, 1);
}

void OnJpegError(j_common_ptr Info) {
  JumpWithMessage(Info);
}

void OnJpegMessage(j_common_ptr Info, int Level) {
  // A file that ends before its last scan would decode with the rest of
  // the picture grey; it is reported as an error instead.  Other warnings
  // (stray bytes before a marker and the like) are tolerated.
  if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF) JumpWithMessage(Info);
}

void OnJpegProgress(j_common_ptr Info) {
  if (!Info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(Info);
  if (d->input_scan_number > MaxJpegScans) {
    auto* err = reinterpret_cast<TJpegErrorState*>(Info->err);
    std::snprintf(err->Message, sizeof err->Message, "more than %d scans", MaxJpegScans);
    std::longjmp(err->Jump, 1);
  }
}

void InitErrors(TJpegErrorState& E) {
  jpeg_std_error(&E.Manager);
  E.Manager.error_exit = OnJpegError;
  E.Manager.emit_message = OnJpegMessage;
  E.Message[0] = '\0';
}

struct TJpegDecodeState {
  jpeg_decompress_struct Info{};
  TJpegErrorState Error{};
  jpeg_progress_mgr Progress{};
  bool Created = false;
  std::vector<uint8_t> Row;
  TDib Result;
  char Refusal[160] = {};  // a check of ours failed (no libjpeg error)
  ~TJpegDecodeState() {
    if (Created) jpeg_destroy_decompress(&Info);
  }
};

// Records why a picture is refused for its size (plain C formatting: the
// routines with setjmp build no C++ strings).
bool RefuseSize(char (&Refusal)[160], int64_t W, int64_t H) {
  std::snprintf(Refusal, sizeof Refusal, "a picture of %lld x %lld pixels is larger than the allowed %lld bytes",
                static_cast<long long>(W), static_cast<long long>(H), static_cast<long long>(MaxImageBytes));
  return false;
}

// Returns false with the message in the state on any failure.  Holds no
// object with a destructor (see the note at the top of the file).
bool RunDecode(TJpegDecodeState& S, const uint8_t* Data, std::size_t Size) {
  InitErrors(S.Error);
  S.Info.err = &S.Error.Manager;
  if (setjmp(S.Error.Jump)) return false;
  jpeg_create_decompress(&S.Info);
  S.Created = true;
  S.Progress.progress_monitor = OnJpegProgress;
  S.Info.progress = &S.Progress;
  S.Info.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(MaxImageBytes, 0x7FFFFFFF));
  jpeg_mem_src(&S.Info, Data, static_cast<unsigned long>(Size));
  if (jpeg_read_header(&S.Info, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(S.Refusal, sizeof S.Refusal, "%s", "no picture in the file");
    return false;
  }
  const int comps = S.Info.num_components;
  uint16_t bitCount;
  if (S.Info.jpeg_color_space == JCS_GRAYSCALE && comps == 1) {
    S.Info.out_color_space = JCS_GRAYSCALE;
    bitCount = 8;
  } else if (S.Info.jpeg_color_space == JCS_CMYK || S.Info.jpeg_color_space == JCS_YCCK) {
    S.Info.out_color_space = JCS_CMYK;
    bitCount = 24;
  } else {
    S.Info.out_color_space = JCS_EXT_BGR;
    bitCount = 24;
  }
  const int64_t w = S.Info.image_width, h = S.Info.image_height;
  if (w <= 0 || h <= 0) {
    std::snprintf(S.Refusal, sizeof S.Refusal, "%s", "empty picture");
    return false;
  }
  // Decoded size and, for the decoder's own buffers, the size of all
  // components at full resolution.
  // (w and h are below 2^16: the products cannot overflow.)
  const int64_t pixelBytes = DibRowSize(w, bitCount) * h;
  const int64_t workBytes = w * h * std::max(comps, 1);
  if (pixelBytes > MaxImageBytes || workBytes > MaxImageBytes || pixelBytes > 0xFFFFFFFFll)
    return RefuseSize(S.Refusal, w, h);
  jpeg_start_decompress(&S.Info);
  if (static_cast<int64_t>(S.Info.output_width) != w || static_cast<int64_t>(S.Info.output_height) != h ||
      S.Info.output_components != (S.Info.out_color_space == JCS_GRAYSCALE ? 1
                                   : S.Info.out_color_space == JCS_CMYK ? 4
                                                                        : 3)) {
    std::snprintf(S.Refusal, sizeof S.Refusal, "%s", "unexpected decoder output layout");
    return false;
  }
  S.Result.Create(static_cast<int32_t>(w), static_cast<int32_t>(h), bitCount);
  if (bitCount == 8) {
    auto& t = S.Result.Colors();
    for (uint32_t i = 0; i < 256; ++i) t[i] = i << 16 | i << 8 | i;
  }
  const bool cmyk = S.Info.out_color_space == JCS_CMYK;
  const bool inverted = S.Info.saw_Adobe_marker;  // Adobe writes CMYK inverted
  if (cmyk) S.Row.resize(static_cast<size_t>(w) * 4);
  while (S.Info.output_scanline < S.Info.output_height) {
    const int32_t y = static_cast<int32_t>(S.Info.output_scanline);
    uint8_t* line = S.Result.ScanLine(y);
    JSAMPROW rows[1] = {cmyk ? S.Row.data() : line};
    if (jpeg_read_scanlines(&S.Info, rows, 1) != 1) {
      std::snprintf(S.Refusal, sizeof S.Refusal, "%s", "decoder returned no scan line");
      return false;
    }
    if (cmyk) {
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* p = S.Row.data() + x * 4;
        uint32_t c = p[0], m = p[1], yy = p[2], k = p[3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        line[x * 3 + 0] = uint8_t((yy * k + 127) / 255);
        line[x * 3 + 1] = uint8_t((m * k + 127) / 255);
        line[x * 3 + 2] = uint8_t((c * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&S.Info);
  return true;
}

struct TJpegEncodeState {
  jpeg_compress_struct Info{};
  TJpegErrorState Error{};
  bool Created = false;
  unsigned char* Out = nullptr;  // malloc'ed by libjpeg's memory destination
  unsigned long OutSize = 0;
  std::vector<uint8_t> Row;
  ~TJpegEncodeState() {
    if (Created) jpeg_destroy_compress(&Info);
    std::free(Out);
  }
};

bool RunEncode(TJpegEncodeState& S, const TDib& Dib, int Quality, bool Grayscale) {
  InitErrors(S.Error);
  S.Info.err = &S.Error.Manager;
  if (setjmp(S.Error.Jump)) return false;
  jpeg_create_compress(&S.Info);
  S.Created = true;
  jpeg_mem_dest(&S.Info, &S.Out, &S.OutSize);
  S.Info.image_width = static_cast<JDIMENSION>(Dib.GetWidth());
  S.Info.image_height = static_cast<JDIMENSION>(Dib.GetHeight());
  S.Info.input_components = Grayscale ? 1 : 3;
  S.Info.in_color_space = Grayscale ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&S.Info);
  jpeg_set_quality(&S.Info, Quality, TRUE);
  jpeg_start_compress(&S.Info, TRUE);
  const int32_t w = Dib.GetWidth();
  S.Row.resize(static_cast<size_t>(w) * 3);
  const bool alpha = Dib.HasAlpha();
  while (S.Info.next_scanline < S.Info.image_height) {
    const int32_t y = static_cast<int32_t>(S.Info.next_scanline);
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = Dib.GetPixel(x, y);
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (alpha) {
        uint32_t a = p >> 24;
        r = (r * a + 255 * (255 - a) + 127) / 255;
        g = (g * a + 255 * (255 - a) + 127) / 255;
        b = (b * a + 255 * (255 - a) + 127) / 255;
      }
      if (Grayscale) {
        S.Row[static_cast<size_t>(x)] = uint8_t((r * 299 + g * 587 + b * 114 + 500) / 1000);
      } else {
        uint8_t* q = S.Row.data() + static_cast<size_t>(x) * 3;
        q[0] = uint8_t(b);
        q[1] = uint8_t(g);
        q[2] = uint8_t(r);
      }
    }
    JSAMPROW rows[1] = {S.Row.data()};
    jpeg_write_scanlines(&S.Info, rows, 1);
  }
  jpeg_finish_compress(&S.Info);
  return true;
}

}  // namespace

bool IsJpegSignature(const void* Data, std::size_t Size) noexcept {
  const auto* p = static_cast<const uint8_t*>(Data);
  return Size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF;
}

TDib DecodeJpeg(const uint8_t* Data, std::size_t Size, std::size_t* Used) {
  if (!IsJpegSignature(Data, Size)) throw EReadError("Not a JPEG file: the start-of-image marker is missing");
  auto state = std::make_unique<TJpegDecodeState>();
  if (!RunDecode(*state, Data, Size)) {
    const std::string why = state->Refusal[0] == '\0' ? std::string(state->Error.Message) : std::string(state->Refusal);
    throw EReadError("Invalid JPEG file: " + why);
  }
  if (Used) *Used = Size - state->Info.src->bytes_in_buffer;
  return std::move(state->Result);
}

TDib ReadJpeg(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  const int64_t size = Stream.GetSize() - base;
  if (size <= 0) throw EReadError("Not a JPEG file: the stream is empty");
  if (size > MaxImageBytes)
    throw EReadError("JPEG file larger than the allowed " + std::to_string(MaxImageBytes) + " bytes");
  std::vector<uint8_t> data(static_cast<size_t>(size));
  Stream.ReadBuffer(data.data(), size);
  std::size_t used = 0;
  TDib result = DecodeJpeg(data.data(), data.size(), &used);
  Stream.SetPosition(base + static_cast<int64_t>(used));
  return result;
}

std::vector<uint8_t> EncodeJpeg(const TDib& Dib, int Quality, bool Grayscale) {
  if (Dib.Empty()) throw EArgumentError("Cannot write an empty bitmap as a JPEG file");
  if (Dib.GetWidth() > JPEG_MAX_DIMENSION || Dib.GetHeight() > JPEG_MAX_DIMENSION)
    throw EArgumentError("Bitmap too large for a JPEG file (at most " + std::to_string(JPEG_MAX_DIMENSION) +
                         " pixels a side)");
  Quality = std::clamp(Quality, 1, 100);
  auto state = std::make_unique<TJpegEncodeState>();
  if (!RunEncode(*state, Dib, Quality, Grayscale))
    throw EWriteError(std::string("Cannot encode JPEG: ") + state->Error.Message);
  return std::vector<uint8_t>(state->Out, state->Out + state->OutSize);
}

void WriteJpeg(const TDib& Dib, TStream& Stream, int Quality, bool Grayscale) {
  std::vector<uint8_t> bytes = EncodeJpeg(Dib, Quality, Grayscale);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace qd
