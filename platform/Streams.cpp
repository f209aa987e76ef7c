/*
 * Implements byte streams in which TStream's helpers (GetSize, ReadBuffer, WriteBuffer, CopyFrom)
 * rest only on the virtual Read, Write and Seek. Each derived stream supplies those and SetSize.
 * TMemoryStream keeps a vector plus a position that may lie past its end. TFileStream wraps a
 * stdio FILE opened in binary mode and turns failures into EStreamError or EWriteError carrying
 * the errno text. The Load and Save methods move whole contents between the two kinds.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace qd {

int64_t TStream::GetSize() {
  // The position is saved and restored; the size is the offset of the end.
  int64_t pos = Seek(0, TSeekOrigin::Current);
  int64_t size = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Beginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("Stream read error: negative count");
  // A short read raises, leaving the stream where the read stopped.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EStreamError("Stream write error: negative count");
  if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count 0 means the whole source from its start, so Source is rewound.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // The buffer is capped at 64 KiB; e.g. Count 100000 copies 65536 bytes, then 34464.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 16)));
  int64_t done = 0;
  while (done < Count) {
    int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // At or past the end nothing is read; otherwise the read is clipped, e.g. size 10, Pos 8, Count
  // 5 copies 2 bytes.
  if (Count <= 0 || Pos >= GetSize()) return 0;
  int64_t n = std::min(Count, GetSize() - Pos);
  std::memcpy(Buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t end = Pos + Count;
  // resize zero-fills, e.g. writing 3 bytes at Pos 12 of a 10-byte buffer gives 15 bytes with
  // bytes 10 and 11 zero.
  if (end > GetSize()) Data.resize(static_cast<size_t>(end));
  std::memcpy(Data.data() + Pos, Buffer, static_cast<size_t>(Count));
  Pos = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // End is taken from the current size, so Seek(0, End) gives the size.
  int64_t base = Origin == TSeekOrigin::Beginning ? 0 : Origin == TSeekOrigin::Current ? Pos : GetSize();
  int64_t p = base + Offset;
  if (p < 0) throw EStreamError("Stream seek error: negative position");
  Pos = p;  // past the end is allowed; a later write fills the gap with zeros
  return Pos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Stream size error: negative size");
  Data.resize(static_cast<size_t>(NewSize));
  // A position beyond the new end is pulled back to it.
  if (Pos > NewSize) Pos = NewSize;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  // Source is read from its start whatever its position was, and is left at its end.
  Source.SetPosition(0);
  int64_t size = Source.GetSize();
  Data.resize(static_cast<size_t>(size));
  Source.ReadBuffer(Data.data(), size);
  Pos = 0;
}

void TMemoryStream::SaveToStream(TStream& Target) const {
  Target.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, TFileMode::OpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream f(FileName, TFileMode::Create);
  SaveToStream(f);
  // Close is called explicitly so that a failed flush raises; the destructor would close without
  // reporting.
  f.Close();
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : Name(FileName) {
  // "w+b" creates or truncates for Create; "rb" and "r+b" fail when the file is missing.
  const char* m = Mode == TFileMode::OpenRead ? "rb" : Mode == TFileMode::OpenReadWrite ? "r+b" : "w+b";
  File = std::fopen(FileName.c_str(), m);
  if (!File)
    throw EStreamError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
  // A folder opens for reading, and then reads as nothing: say what it is,
  // as a missing file says it is missing.
  struct stat Info;
  if (::fstat(::fileno(File), &Info) == 0 && S_ISDIR(Info.st_mode)) {
    std::fclose(File);
    // File is reset before raising, so the destructor does not close it a second time.
    File = nullptr;
    throw EStreamError("Cannot open file \"" + FileName + "\". " + std::strerror(EISDIR));
  }
}

TFileStream::~TFileStream() {
  if (File) std::fclose(File);
}

void TFileStream::Close() {
  if (!File) return;
  int flushed = std::fflush(File);
  int closed = std::fclose(File);
  // File is cleared before any raise, so the stream counts as closed even when closing failed.
  File = nullptr;
  if (flushed != 0 || closed != 0)
    throw EWriteError("Cannot write file \"" + Name + "\". " + std::strerror(errno));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  // A closed file reads nothing, so ReadBuffer reports the failure as a read error.
  if (!File || Count <= 0) return 0;
  return static_cast<int64_t>(std::fread(Buffer, 1, static_cast<size_t>(Count), File));
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  if (!File) throw EStreamError("Stream write error: file is closed");
  if (Count <= 0) return 0;
  size_t n = std::fwrite(Buffer, 1, static_cast<size_t>(Count), File);
  if (n != static_cast<size_t>(Count))
    throw EWriteError("Cannot write file \"" + Name + "\". " + std::strerror(errno));
  return Count;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!File) throw EStreamError("Stream seek error: file is closed");
  int whence = Origin == TSeekOrigin::Beginning ? SEEK_SET : Origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  if (fseeko(File, static_cast<off_t>(Offset), whence) != 0) throw EStreamError("Stream seek error");
  // The returned value is the new absolute position, as ftello reports it.
  return static_cast<int64_t>(ftello(File));
}

void TFileStream::SetSize(int64_t NewSize) {
  if (!File) throw EStreamError("Stream size error: file is closed");
  if (NewSize < 0) throw EStreamError("Stream size error: negative size");
  // Buffered bytes are flushed first, so they reach the file before it is cut to NewSize.
  std::fflush(File);
  if (ftruncate(fileno(File), static_cast<off_t>(NewSize)) != 0)
    throw EWriteError("Cannot resize file \"" + Name + "\". " + std::strerror(errno));
  // The position is pulled back to the new end, as in TMemoryStream.
  if (GetPosition() > NewSize) SetPosition(NewSize);
}

}  // namespace qd
