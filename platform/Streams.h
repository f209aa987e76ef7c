#pragma once
// Byte streams: an abstract stream with position and size, a memory stream
// that owns a growable buffer, and a file stream.  Read and Write return the
// number of bytes moved; ReadBuffer and WriteBuffer move all or raise.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace qd {

QD_DECLARE_EXCEPTION(EStreamError, Exception);
// A file that cannot be created (missing or unwritable folder, ...).
QD_DECLARE_EXCEPTION(EFCreateError, EStreamError);

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
  virtual ~TStream() = default;

  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::Beginning); }
  int64_t Remaining() { return GetSize() - GetPosition(); }

  // Reads exactly Count bytes or raises EStreamError (stream left where the
  // short read ended).
  void ReadBuffer(void* Buffer, int64_t Count);
  // Writes exactly Count bytes or raises EStreamError.
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source (all of it from its start when Count is 0);
  // returns the number of bytes copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);

  template <class T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof(T));
    return v;
  }
  template <class T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof(T));
  }
  void WriteString(const std::string& s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
};

// A stream over an owned byte buffer.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : Data(std::move(bytes)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(Data.size()); }
  void SetSize(int64_t NewSize) override;

  void Clear() { Data.clear(); Pos = 0; }
  uint8_t* Memory() noexcept { return Data.data(); }
  const uint8_t* Memory() const noexcept { return Data.data(); }
  const std::vector<uint8_t>& Bytes() const noexcept { return Data; }
  void LoadFromStream(TStream& Source);
  void SaveToStream(TStream& Target) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

private:
  std::vector<uint8_t> Data;
  int64_t Pos = 0;
};

enum class TFileMode { OpenRead, OpenReadWrite, Create };

// A stream over a file.  Create makes the file or truncates it.  Failed
// writes and a failed flush on close raise EStreamError / EWriteError.
class TFileStream : public TStream {
public:
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Flushes and closes; raises EWriteError when buffered bytes cannot be
  // written.  The destructor closes silently.
  void Close();
  const std::string& FileName() const noexcept { return Name; }

private:
  std::FILE* File = nullptr;
  std::string Name;
};

}  // namespace qd
