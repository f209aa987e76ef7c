// The PDF writer's deflated streams: one zlib stream whatever its length,
// long streams deflated chunk by chunk on several threads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "export/CADtoPDF.h"

namespace qd {
namespace {

constexpr std::size_t Chunk = std::size_t(1) << 20;

// Content-stream-like text: coordinates that repeat in part, as a page's do.
std::string PageText(std::size_t Size) {
  std::string S;
  S.reserve(Size + 64);
  uint32_t X = 12345;
  while (S.size() < Size) {
    X = X * 1103515245u + 12345u;
    S += std::to_string((X >> 8) % 4000) + ".25 " + std::to_string((X >> 3) % 3000) + ".50 l\r\n";
  }
  S.resize(Size);
  return S;
}

std::string Deflated(const std::string& Text, std::size_t Piece) {
  TpdfStream Stream;
  Stream.Begin();
  for (std::size_t At = 0; At < Text.size(); At += Piece)
    Stream.Append(Text.data() + At, std::min(Piece, Text.size() - At));
  EXPECT_EQ(Stream.GetSize(), Text.size());
  std::string Out;
  Stream.Finish(Out);
  return Out;
}

// zlib's own inflate, checking header and Adler-32 too.
std::string Inflated(const std::string& Z) {
  std::string Out(64, '\0');
  z_stream S{};
  EXPECT_EQ(inflateInit(&S), Z_OK);
  S.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Z.data()));
  S.avail_in = uInt(Z.size());
  int R = Z_OK;
  std::size_t Done = 0;
  while (R == Z_OK) {
    if (Done == Out.size()) Out.resize(Out.size() * 2);
    S.next_out = reinterpret_cast<Bytef*>(Out.data() + Done);
    S.avail_out = uInt(Out.size() - Done);
    R = inflate(&S, Z_NO_FLUSH);
    Done = Out.size() - S.avail_out;
  }
  EXPECT_EQ(R, Z_STREAM_END) << (S.msg ? S.msg : "");
  EXPECT_EQ(S.avail_in, 0u) << "bytes after the zlib stream";
  inflateEnd(&S);
  Out.resize(Done);
  return Out;
}

TEST(PDFStream, EveryLengthInflatesToItsBytes) {
  struct TCase {
    std::size_t Size, Piece;
  } const Cases[] = {
      {0, 1},  {1, 1},  {Chunk - 1, 4096}, {Chunk, 4096}, {Chunk + 1, 4096}, {2 * Chunk + 17, 777},
      // One call bringing several chunks at once.
      {3 * Chunk + 5, 3 * Chunk + 5},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Size);
    const std::string Text = PageText(C.Size);
    const std::string Z = Deflated(Text, C.Piece);
    ASSERT_GE(Z.size(), 6u);
    EXPECT_EQ(uint8_t(Z[0]), 0x78);
    EXPECT_EQ(uint8_t(Z[1]), 0x5E);  // the level class of levels 2 to 5
    EXPECT_TRUE(Inflated(Z) == Text);
  }
}

TEST(PDFStream, BytesDependOnTheTextOnlyAndChunksCostLittle) {
  const std::string Text = PageText(3 * Chunk + 999);
  const std::string A = Deflated(Text, 100);
  EXPECT_TRUE(A == Deflated(Text, 65536)) << "the bytes follow the calls' sizes";
  EXPECT_TRUE(A == Deflated(Text, 100)) << "two runs differ";

  // Against one zlib stream at the same level: each chunk primed with the
  // window before it loses almost nothing.
  std::string One(compressBound(uLong(Text.size())), '\0');
  uLongf OneSize = uLongf(One.size());
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(One.data()), &OneSize,
                      reinterpret_cast<const Bytef*>(Text.data()), uLong(Text.size()), 4),
            Z_OK);
  EXPECT_LT(double(A.size()), double(OneSize) * 1.01);
}

TEST(PDFStream, FinishWithoutBeginRaises) {
  TpdfStream Stream;
  std::string Out;
  EXPECT_THROW(Stream.Finish(Out), Exception);
  EXPECT_THROW(Stream.Append("x"), Exception);
  Stream.Begin();
  Stream.Append("q");
  Stream.Finish(Out);
  EXPECT_EQ(Inflated(Out), "q");
  EXPECT_THROW(Stream.Finish(Out), Exception) << "a finished stream finishes once";
}

}  // namespace
}  // namespace qd
