// The buffered stream in front of the writers' output.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "document/DXFConv.h"

namespace qd {
namespace {

// A memory stream that takes at most Room more bytes, like a disk that
// fills up; a write beyond it is cut short.
class TFullDiskStream : public TMemoryStream {
public:
  explicit TFullDiskStream(int64_t ARoom) : Room(ARoom) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    ++WriteCalls;
    const int64_t N = Count < Room ? Count : Room;
    Room -= N;
    return N > 0 ? TMemoryStream::Write(Buffer, N) : 0;
  }
  int64_t Room;
  int32_t WriteCalls = 0;
};

std::vector<uint8_t> MakeBytes(std::size_t N) {
  std::vector<uint8_t> B(N);
  uint32_t X = 12345;
  for (auto& V : B) {
    X = X * 1103515245u + 12345u;
    V = static_cast<uint8_t>(X >> 16);
  }
  return B;
}

constexpr int64_t OddChunks[] = {1, 7, 4095, 4096, 4097, 13, 65537, 3, 100001, 511};

TEST(BufferedStream, CapacityIsAPowerOfTwoFrom4096) {
  struct Case {
    int32_t MinSize;
    int32_t Capacity;
  };
  const Case Cases[] = {{0, 4096}, {-5, 4096}, {4096, 4096}, {4097, 8192}, {10000, 16384}, {70000, 131072}};
  TMemoryStream Target;
  for (const Case& C : Cases) {
    TBufferedStream S(&Target, C.MinSize);
    EXPECT_EQ(S.GetCapacity(), C.Capacity) << C.MinSize;
  }
  EXPECT_THROW(TBufferedStream(&Target, TBufferedStream::MaxCapacity + 1), EArgumentError);
  EXPECT_THROW(TBufferedStream(nullptr, 0), EArgumentError);
}

TEST(BufferedStream, TenMegabytesInOddChunksReadBackEqual) {
  const std::vector<uint8_t> Data = MakeBytes(10u * 1024u * 1024u + 17u);
  TMemoryStream Target;
  {
    TBufferedStream S(&Target, 5000);
    std::size_t Pos = 0;
    for (std::size_t K = 0; Pos < Data.size(); ++K) {
      int64_t N = OddChunks[K % std::size(OddChunks)];
      if (N > static_cast<int64_t>(Data.size() - Pos)) N = static_cast<int64_t>(Data.size() - Pos);
      ASSERT_EQ(S.Write(Data.data() + Pos, N), N);
      Pos += static_cast<std::size_t>(N);
      // Bytes stay in the buffer until it is full.
      ASSERT_LT(S.GetPendingCount(), S.GetCapacity() + 1);
    }
    EXPECT_TRUE(S.Flush());
    EXPECT_EQ(S.GetPendingCount(), 0);
  }
  ASSERT_EQ(Target.Bytes().size(), Data.size());
  EXPECT_TRUE(Target.Bytes() == Data);

  // Read back through another buffered stream, again in odd chunks, with a
  // few single bytes in between.
  Target.SetPosition(0);
  TBufferedStream R(&Target, 0);
  std::vector<uint8_t> Back(Data.size());
  std::size_t Pos = 0;
  for (std::size_t K = 0; Pos < Back.size(); ++K) {
    if (K % 5 == 4) {
      uint8_t B = 0;
      ASSERT_TRUE(R.ReadByte(B));
      Back[Pos++] = B;
      continue;
    }
    const int64_t N = R.Read(Back.data() + Pos, OddChunks[K % std::size(OddChunks)]);
    ASSERT_GT(N, 0);
    Pos += static_cast<std::size_t>(N);
  }
  EXPECT_TRUE(Back == Data);
  uint8_t B = 0;
  EXPECT_FALSE(R.ReadByte(B));
  char Extra[4];
  EXPECT_EQ(R.Read(Extra, 4), 0);
}

TEST(BufferedStream, AFullTargetRaisesAndKeepsTheUnwrittenBytes) {
  const std::vector<uint8_t> Data = MakeBytes(20000);
  // A write that fills the buffer twice over meets the full disk while it
  // passes the first block on.
  {
    TFullDiskStream Disk(1000);
    TBufferedStream S(&Disk, 0);
    EXPECT_THROW(S.Write(Data.data(), static_cast<int64_t>(Data.size())), EWriteError);
    EXPECT_EQ(Disk.GetSize(), 1000);
  }
  // Pending bytes that do not fit make the explicit Flush raise; the bytes
  // the disk did not take stay pending, and once there is room again a
  // retry writes the whole file.
  TFullDiskStream Disk(3000);
  TBufferedStream S(&Disk, 0);
  ASSERT_EQ(S.Write(Data.data(), 4000), 4000);
  EXPECT_EQ(Disk.WriteCalls, 0);
  EXPECT_THROW(S.Flush(), EWriteError);
  EXPECT_EQ(Disk.GetSize(), 3000);
  EXPECT_EQ(S.GetPendingCount(), 1000);
  Disk.Room = 1 << 20;
  EXPECT_TRUE(S.Flush());
  ASSERT_EQ(Disk.GetSize(), 4000);
  EXPECT_TRUE(std::equal(Data.begin(), Data.begin() + 4000, Disk.Bytes().begin()));

  // Single bytes: WriteByte raises when the full buffer cannot be passed on.
  TFullDiskStream Closed(0);
  TBufferedStream C(&Closed, 0);
  bool Raised = false;
  for (int32_t I = 0; I <= C.GetCapacity() && !Raised; ++I) {
    try {
      C.WriteByte(static_cast<uint8_t>(I));
    } catch (const EWriteError&) {
      Raised = true;
      EXPECT_EQ(I, C.GetCapacity());  // the byte that found the buffer full
    }
  }
  EXPECT_TRUE(Raised);
}

TEST(BufferedStream, SeekAndMixedDirectionsKeepThePosition) {
  TMemoryStream Target(MakeBytes(10000));
  TBufferedStream S(&Target, 0);
  uint8_t Head[10];
  ASSERT_EQ(S.Read(Head, 10), 10);
  // The target has been read ahead; the stream's position is still 10.
  EXPECT_EQ(S.GetPosition(), 10);
  // A write after a read lands where the reader stopped, and is not lost.
  const uint8_t Mark[3] = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(S.Write(Mark, 3), 3);
  EXPECT_TRUE(S.Flush());
  EXPECT_EQ(Target.Bytes()[10], 0xAA);
  EXPECT_EQ(Target.Bytes()[12], 0xCC);
  EXPECT_EQ(S.GetPosition(), 13);
  EXPECT_EQ(S.GetSize(), 10000);
  // Seek passes pending bytes on first, then moves the target.
  ASSERT_TRUE(S.WriteByte(0x11));
  EXPECT_EQ(S.Seek(2, TSeekOrigin::Beginning), 2);
  EXPECT_EQ(Target.Bytes()[13], 0x11);
  uint8_t B = 0;
  ASSERT_TRUE(S.ReadByte(B));
  EXPECT_EQ(B, Target.Bytes()[2]);
  // Destroying the stream passes pending bytes on and leaves the target.
  {
    TMemoryStream Out;
    {
      TBufferedStream W(&Out, 0);
      W.WriteString("abc");
      EXPECT_EQ(Out.GetSize(), 0);
    }
    EXPECT_EQ(Out.GetSize(), 3);
  }
}

}  // namespace
}  // namespace qd
