// libpng reports fatal errors through a callback that must not return; it
// long-jumps back to the routine that called into libpng.  As in the JPEG
// unit, those routines hold no object with a destructor: the libpng
// structures, row tables and buffers live in a state object owned by the
// caller, and C++ exceptions are raised only after control is back.

#include "platform/Png.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/BoundPng.h"

namespace qd {

namespace {

// Largest ancillary chunk libpng may allocate (text, ICC profiles).
constexpr png_alloc_size_t MaxPngChunkBytes = 8u << 20;

// Both states derive from this sink, so the one error callback finds the message through libpng's
// error pointer in either direction.
struct TPngErrorSink {
  char Message[256] = {};
};

// The message goes into fixed storage before the jump because no C++ object may be alive across
// the longjmp; control lands in the setjmp of RunDecode or RunEncode, which then returns false.
void OnPngError(png_structp Png, png_const_charp Msg) {
  auto* sink = static_cast<TPngErrorSink*>(png_get_error_ptr(Png));
  std::snprintf(sink->Message, sizeof sink->Message, "%s", Msg ? Msg : "unknown error");
  png_longjmp(Png, 1);
}

// Warnings are dropped; only errors stop the work.
void OnPngWarning(png_structp, png_const_charp) {}

struct TPngReadState : TPngErrorSink {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  const uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Pos = 0;
  std::vector<png_bytep> Rows;
  TDib Result;
  char Refusal[160] = {};  // a check of ours failed (no libpng error)
  ~TPngReadState() {
    // Freeing the libpng structures here covers every exit, including the one after a long jump.
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
};

void OnPngRead(png_structp Png, png_bytep Out, size_t Count) {
  auto* s = static_cast<TPngReadState*>(png_get_io_ptr(Png));
  // Comparing with the bytes that remain avoids overflow in Pos + Count; a short read becomes a
  // libpng error, so decoding stops through the jump.
  if (Count > s->Size - s->Pos) png_error(Png, "file truncated");
  std::memcpy(Out, s->Data + s->Pos, Count);
  s->Pos += Count;
}

// Records why a picture is refused for its size (plain C formatting: the
// routines with setjmp build no C++ strings).
bool RefuseSize(char (&Refusal)[160], int64_t W, int64_t H) {
  // Returns false so that callers can write "return RefuseSize(...)".
  std::snprintf(Refusal, sizeof Refusal, "a picture of %lld x %lld pixels is larger than the allowed %lld bytes",
                static_cast<long long>(W), static_cast<long long>(H), static_cast<long long>(MaxImageBytes));
  return false;
}

bool RunDecode(TPngReadState& S) {
  // setjmp returns nonzero when a libpng error jumps back here, with the message left in
  // S.Message.
  if (setjmp(png_jmpbuf(S.Png))) return false;
  png_set_read_fn(S.Png, &S, OnPngRead);
  // Caps libpng's allocations for ancillary chunks, so an oversized text or profile chunk raises
  // an error instead of being allocated.
  png_set_chunk_malloc_max(S.Png, MaxPngChunkBytes);
  png_read_info(S.Png, S.Info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(S.Png, S.Info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  // A tRNS chunk is turned into an alpha channel below, so it also calls for 32-bit output.
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(S.Png, S.Info, PNG_INFO_tRNS) != 0;
  const uint16_t bitCount = alpha ? 32 : 24;
  // Sizes above 2^31-1 are refused because the bitmap takes int32_t dimensions.
  if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return RefuseSize(S.Refusal, w, h);
  const int64_t rowSize = DibRowSize(int64_t(w), bitCount);  // below 2^34
  // Dividing instead of multiplying keeps the check from overflowing: row size times height must
  // fit both MaxImageBytes and 32 bits.
  if (rowSize > std::min<int64_t>(MaxImageBytes, 0xFFFFFFFFll) / int64_t(h)) return RefuseSize(S.Refusal, w, h);
  // These transformations turn every PNG colour type and depth into 8-bit samples in
  // blue-green-red order, with alpha when alpha is set.
  if (depth == 16) png_set_strip_16(S.Png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(S.Png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(S.Png);
  if (png_get_valid(S.Png, S.Info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(S.Png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(S.Png);
  png_set_bgr(S.Png);
  // Lets png_read_image run all interlace passes, so rows arrive complete.
  png_set_interlace_handling(S.Png);
  png_read_update_info(S.Png, S.Info);
  const int channels = png_get_channels(S.Png, S.Info);
  // Confirms that the transformations gave exactly the row layout the bitmap expects before libpng
  // writes into its rows.
  if (channels != (alpha ? 4 : 3) || png_get_bit_depth(S.Png, S.Info) != 8 ||
      png_get_rowbytes(S.Png, S.Info) != size_t(w) * size_t(channels)) {
    std::snprintf(S.Refusal, sizeof S.Refusal, "%s", "unexpected decoder output layout");
    return false;
  }
  S.Result.Create(static_cast<int32_t>(w), static_cast<int32_t>(h), bitCount);
  if (alpha) S.Result.SetMasks(Masks8888);
  S.Rows.resize(h);
  // libpng writes directly into the bitmap's scan lines, so the pixels are not copied again.
  for (png_uint_32 y = 0; y < h; ++y) S.Rows[y] = S.Result.ScanLine(static_cast<int32_t>(y));
  png_read_image(S.Png, S.Rows.data());
  // Reading the end consumes the chunks after the image data, so Pos ends past the whole PNG.
  png_read_end(S.Png, nullptr);
  return true;
}

struct TPngWriteState : TPngErrorSink {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::vector<uint8_t> Out;
  bool OutOfMemory = false;
  std::vector<uint8_t> Row;
  ~TPngWriteState() {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

void OnPngWrite(png_structp Png, png_bytep Data, size_t Count) {
  auto* s = static_cast<TPngWriteState*>(png_get_io_ptr(Png));
  try {
    // An exception must not pass through libpng's C frames, so a failed append is caught, flagged
    // and turned into a libpng error that jumps back to RunEncode.
    s->Out.insert(s->Out.end(), Data, Data + Count);
  } catch (...) {
    s->OutOfMemory = true;
  }
  if (s->OutOfMemory) png_error(Png, "out of memory");
}

void OnPngFlush(png_structp) {}

bool RunEncode(TPngWriteState& S, const TDib& Dib) {
  // As in RunDecode, a nonzero return means a libpng error; the message is in S.Message.
  if (setjmp(png_jmpbuf(S.Png))) return false;
  png_set_write_fn(S.Png, &S, OnPngWrite, OnPngFlush);
  const bool alpha = Dib.HasAlpha();
  const auto w = static_cast<png_uint_32>(Dib.GetWidth());
  const auto h = static_cast<png_uint_32>(Dib.GetHeight());
  png_set_IHDR(S.Png, S.Info, w, h, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_bgr(S.Png);
  png_write_info(S.Png, S.Info);
  // 24-bit rows and 8-8-8-8 rows are already in the byte order PNG wants
  // after the BGR swap; other formats are converted row by row.
  const bool direct = (Dib.GetBitCount() == 24) || (alpha && Dib.GetMasks() == Masks8888);
  const int channels = alpha ? 4 : 3;
  // The row buffer lives in the state, so no vector is created inside this setjmp routine.
  S.Row.resize(size_t(w) * size_t(channels));
  for (png_uint_32 y = 0; y < h; ++y) {
    const int32_t row = static_cast<int32_t>(y);
    if (direct) {
      png_write_row(S.Png, Dib.ScanLine(row));
      continue;
    }
    for (png_uint_32 x = 0; x < w; ++x) {
      uint32_t p = Dib.GetPixel(static_cast<int32_t>(x), row);
      uint8_t* q = S.Row.data() + size_t(x) * size_t(channels);
      // The low byte goes first, which gives the blue-first order that png_set_bgr expects.
      q[0] = uint8_t(p);
      q[1] = uint8_t(p >> 8);
      q[2] = uint8_t(p >> 16);
      if (alpha) q[3] = uint8_t(p >> 24);
    }
    png_write_row(S.Png, S.Row.data());
  }
  png_write_end(S.Png, S.Info);
  return true;
}

}  // namespace

bool IsPngSignature(const void* Data, std::size_t Size) noexcept {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return Size >= 8 && std::memcmp(Data, sig, 8) == 0;
}

TDib DecodePng(const uint8_t* Data, std::size_t Size, std::size_t* Used) {
  if (!IsPngSignature(Data, Size)) throw EReadError("Not a PNG file: the signature is missing");
  // The state is owned here, outside the setjmp routine, so its destructor runs normally once
  // control is back.
  auto state = std::make_unique<TPngReadState>();
  state->Data = Data;
  state->Size = Size;
  // The error pointer is passed as the sink base, the type OnPngError casts it back to.
  state->Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, static_cast<TPngErrorSink*>(state.get()),
                                      OnPngError, OnPngWarning);
  if (!state->Png) throw EReadError("Cannot start the PNG decoder");
  state->Info = png_create_info_struct(state->Png);
  if (!state->Info) throw EReadError("Cannot start the PNG decoder");
  if (!RunDecode(*state)) {
    // A refusal of ours comes first; otherwise libpng's message is reported.
    const std::string why = state->Refusal[0] == '\0' ? std::string(state->Message) : std::string(state->Refusal);
    throw EReadError("Invalid PNG file: " + why);
  }
  // The decoder may consume fewer bytes than Size when data follows the PNG.
  if (Used) *Used = state->Pos;
  return std::move(state->Result);
}

TDib ReadPng(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  const int64_t size = Stream.GetSize() - base;
  if (size <= 0) throw EReadError("Not a PNG file: the stream is empty");
  if (size > MaxImageBytes)
    throw EReadError("PNG file larger than the allowed " + std::to_string(MaxImageBytes) + " bytes");
  std::vector<uint8_t> data(static_cast<size_t>(size));
  // The whole rest of the stream is read, then the position is moved to just past the PNG, so any
  // data after it stays readable.
  Stream.ReadBuffer(data.data(), size);
  std::size_t used = 0;
  TDib result = DecodePng(data.data(), data.size(), &used);
  Stream.SetPosition(base + static_cast<int64_t>(used));
  return result;
}

std::vector<uint8_t> EncodePng(const TDib& Dib) {
  // A PNG header needs a nonzero width and height, so an empty bitmap is refused before libpng
  // starts.
  if (Dib.Empty()) throw EArgumentError("Cannot write an empty bitmap as a PNG file");
  auto state = std::make_unique<TPngWriteState>();
  state->Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, static_cast<TPngErrorSink*>(state.get()),
                                       OnPngError, OnPngWarning);
  if (!state->Png) throw EWriteError("Cannot start the PNG encoder");
  state->Info = png_create_info_struct(state->Png);
  if (!state->Info) throw EWriteError("Cannot start the PNG encoder");
  if (!RunEncode(*state, Dib)) throw EWriteError(std::string("Cannot encode PNG: ") + state->Message);
  return std::move(state->Out);
}

void WritePng(const TDib& Dib, TStream& Stream) {
  std::vector<uint8_t> bytes = EncodePng(Dib);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace qd
