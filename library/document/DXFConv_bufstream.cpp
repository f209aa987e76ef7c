// The buffered stream in front of the DXF writer's output.

#include "document/DXFConv_bufstream.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qd {

// Capacity starts at 4096 and doubles until it reaches MinSize. For example, 10000 gives 4096,
// then 8192, then 16384. A zero or negative MinSize keeps 4096. Because 4096 and MaxCapacity are
// both powers of two, checking MinSize first keeps Capacity at or below 2^30, so the doubling
// cannot overflow int32_t.
TBufferedStream::TBufferedStream(TStream* ATarget, int32_t MinSize) : Target(ATarget) {
  if (Target == nullptr) throw EArgumentError("A buffered stream needs a target stream");
  if (MinSize > MaxCapacity)
    throw EArgumentError("Buffer size " + std::to_string(MinSize) + " exceeds the largest buffer of " +
                         std::to_string(MaxCapacity) + " bytes");
  while (Capacity < MinSize) Capacity *= 2;
  // The buffer starts uninitialised. Only bytes inside [Cursor, Limit) or [Limit, Cursor) are ever
  // read back.
  Buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Capacity));
}

TBufferedStream::~TBufferedStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report the failure; writers call Flush first.
  }
}

// When the target raises or takes too few bytes, Cursor, Limit and Writing are left as they were.
// A later Flush then sends only the bytes still pending. On success the buffer is always left
// empty and in read mode.
bool TBufferedStream::Flush() {
  if (Writing) {
    if (Cursor > Limit) {
      const int32_t L = Cursor - Limit;
      int64_t N = Target->Write(Buffer.get() + Limit, L);
      if (N < 0 || N > L) N = 0;  // a nonsensical answer counts as nothing written
      // The bytes taken leave the buffer; the others stay pending for a retry.
      Limit += static_cast<int32_t>(N);
      if (N < L)
        throw EWriteError("Buffered stream: the target took " + std::to_string(N) + " of " + std::to_string(L) +
                          " bytes (disk full or stream closed)");
    }
  } else if (Limit > Cursor) {
    // Give the unread bytes back so the target stands where the reader is.
    Target->Seek(-static_cast<int64_t>(Limit - Cursor), TSeekOrigin::Current);
  }
  Cursor = Limit = 0;
  Writing = false;
  return true;
}

bool TBufferedStream::FillBuffer() {
  // Pending writes go out, and read-ahead is given back, before reading. The new bytes therefore
  // come from the stream's true position and land at Cursor 0.
  Flush();
  int64_t N = Target->Read(Buffer.get(), Capacity);
  if (N < 0) N = 0;
  if (N > Capacity) throw EReadError("Buffered stream: the target reported more bytes than asked for");
  Limit = static_cast<int32_t>(N);
  return N > 0;
}

bool TBufferedStream::ReadByte(uint8_t& B) {
  // In write mode the buffer holds output, not input. FillBuffer flushes that output first and
  // then reads.
  if (Writing || Cursor >= Limit) {
    if (!FillBuffer()) return false;
  }
  B = Buffer[static_cast<size_t>(Cursor++)];
  return true;
}

void TBufferedStream::StartWriting() {
  if (!Writing) {
    Flush();  // read-ahead given back
    Writing = true;
  }
}

bool TBufferedStream::WriteByte(uint8_t B) {
  StartWriting();
  // Flush clears Writing, so write mode has to be set again before the byte is stored.
  if (Cursor >= Capacity) {
    Flush();
    Writing = true;
  }
  Buffer[static_cast<size_t>(Cursor++)] = B;
  return true;
}

int64_t TBufferedStream::Read(void* Buf, int64_t Count) {
  if (Count <= 0) return 0;
  auto* Out = static_cast<uint8_t*>(Buf);
  int64_t Done = 0;
  while (Done < Count) {
    if (Writing || Cursor >= Limit) {
      if (!FillBuffer()) break;
    }
    // Limit - Cursor never exceeds Capacity, so N fits the int32_t casts below.
    const int64_t N = std::min<int64_t>(Count - Done, Limit - Cursor);
    std::memcpy(Out + Done, Buffer.get() + Cursor, static_cast<size_t>(N));
    Cursor += static_cast<int32_t>(N);
    Done += N;
  }
  return Done;
}

int64_t TBufferedStream::Write(const void* Buf, int64_t Count) {
  if (Count <= 0) return 0;
  StartWriting();
  const auto* In = static_cast<const uint8_t*>(Buf);
  int64_t Done = 0;
  while (Done < Count) {
    if (Cursor >= Capacity) {
      Flush();
      Writing = true;
    }
    const int64_t N = std::min<int64_t>(Count - Done, Capacity - Cursor);
    std::memcpy(Buffer.get() + Cursor, In + Done, static_cast<size_t>(N));
    Cursor += static_cast<int32_t>(N);
    Done += N;
  }
  return Done;
}

int64_t TBufferedStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // The flush makes the target's position the stream's position before it moves.
  Flush();
  return Target->Seek(Offset, Origin);
}

int64_t TBufferedStream::GetSize() {
  Flush();
  return Target->GetSize();
}

void TBufferedStream::SetSize(int64_t NewSize) {
  Flush();
  Target->SetSize(NewSize);
}

}  // namespace qd
