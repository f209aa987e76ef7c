#pragma once
// A byte buffer in front of another stream.  The DXF writer emits many
// small writes; they go into a buffer of at least 4096 bytes, and the
// target stream is called once per full buffer.  The buffer serves one
// direction at a time: it either holds bytes read ahead from the target or
// bytes written but not yet passed on.
//
// Writes are never lost silently: when the target takes fewer bytes than
// it is given, or raises, Flush raises EWriteError and the bytes it did not
// take stay pending, so a full disk cannot produce a truncated file that
// is reported as saved.  Writers call Flush before they report success;
// the destructor flushes too but cannot report a failure.

#include <cstdint>
#include <memory>

#include "platform/Streams.h"

namespace qd {

class TBufferedStream : public TStream {
public:
  // Capacity 4096, doubled while below MinSize.  Target is borrowed.
  // Raises EArgumentError for a nullptr Target and for a MinSize above
  // MaxCapacity.
  TBufferedStream(TStream* Target, int32_t MinSize);
  // Flushes (a failure is swallowed: call Flush first to learn of it).
  ~TBufferedStream() override;
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  static constexpr int32_t MinCapacity = 4096;
  static constexpr int32_t MaxCapacity = 1 << 30;

  // Pending written bytes go to the target; read-ahead bytes are given back
  // (the target is moved back over them), so the target's position is the
  // stream's.  True when done; raises EWriteError when the target takes
  // fewer bytes than it is given (those it did not take stay pending).
  bool Flush();
  // Flush, then reads up to Capacity bytes ahead.  True when any came.
  bool FillBuffer();
  // One byte from the buffer (refilled when empty).  False at the end of
  // the target.
  bool ReadByte(uint8_t& B);
  // One byte into the buffer (flushed when full).
  bool WriteByte(uint8_t B);

  // Up to Count bytes; fewer at the end of the target.
  int64_t Read(void* Buf, int64_t Count) override;
  // All Count bytes are taken (or EWriteError passes from Flush).
  int64_t Write(const void* Buf, int64_t Count) override;
  // Flush, then the target's Seek.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Flush, then the target's size.
  int64_t GetSize() override;
  // Flush, then the target's SetSize.
  void SetSize(int64_t NewSize) override;

  TStream* GetTarget() const noexcept { return Target; }
  int32_t GetCapacity() const noexcept { return Capacity; }
  // Bytes written and not yet passed to the target.
  int32_t GetPendingCount() const noexcept { return Writing ? Cursor - Limit : 0; }

private:
  // Written bytes are [Limit, Cursor) while Writing; read-ahead bytes are
  // [Cursor, Limit) otherwise.
  void StartWriting();

  TStream* Target;                    // borrowed
  std::unique_ptr<uint8_t[]> Buffer;  // Capacity bytes
  int32_t Cursor = 0;                 // the next byte to read or write
  int32_t Limit = 0;                  // see above
  int32_t Capacity = MinCapacity;
  bool Writing = false;
};

}  // namespace qd
