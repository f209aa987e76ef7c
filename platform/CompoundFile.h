#pragma once
// Compound files (structured storage): a small file system inside one file.
//
// The file is a 512-byte header followed by sectors of 512 bytes (version 3)
// or 4096 bytes (version 4).  A file allocation table (FAT), whose own
// sectors are listed in the header and in DIFAT sectors, chains the sectors
// of every stream.  The directory is a stream of 128-byte entries: the root
// storage, storages and streams, each storage's children kept as a binary
// tree of siblings.  Streams shorter than 4096 bytes live in the mini
// stream (the root entry's stream) in 64-byte mini sectors chained by the
// mini FAT.
//
// TCompoundFile holds a whole storage tree in memory: LoadFromBytes reads a
// file into it, SaveToBytes writes it (version 3).  Loading treats the
// bytes as untrusted: every sector number, chain, directory index, size
// and offset is checked, a sector may belong to one chain only (so chains
// cannot loop or overlap and the streams read never exceed the file), and
// each directory entry may appear once in the tree.  A malformed file
// raises EReadError naming the fault.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace qd {

// The eight bytes every compound file starts with.
inline constexpr std::array<uint8_t, 8> CompoundFileSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// True when Data starts with the signature.
bool IsCompoundFile(const void* Data, std::size_t Size) noexcept;

// A class identifier as stored in the file (16 bytes, the first three
// fields little-endian).
using TClsid = std::array<uint8_t, 16>;
// The identifier of the text form "{D1-D2-D3-D4}" given as its fields.
TClsid MakeClsid(uint32_t D1, uint16_t D2, uint16_t D3, const std::array<uint8_t, 8>& D4) noexcept;

// The longest element name, in UTF-16 code units (the 32nd unit of the
// name field is the terminating zero).
inline constexpr std::size_t MaxStorageNameLength = 31;

// Compares two element names as the format orders siblings: the shorter
// name first, names of equal length by their upper-case code units.
int CompareStorageNames(std::u16string_view A, std::u16string_view B) noexcept;
// True when the names are equal ignoring case (the format's comparison).
bool SameStorageName(std::u16string_view A, std::u16string_view B) noexcept;

// One element of a storage tree: a storage (with children) or a stream
// (with bytes).  A storage owns its children.
class TStorageElement {
public:
  TStorageElement(std::u16string Name, bool Storage) : Name(std::move(Name)), Storage(Storage) {}
  TStorageElement(const TStorageElement&) = delete;
  TStorageElement& operator=(const TStorageElement&) = delete;

  const std::u16string& GetName() const noexcept { return Name; }
  bool IsStorage() const noexcept { return Storage; }
  bool IsStream() const noexcept { return !Storage; }

  TClsid Clsid{};
  uint32_t StateBits = 0;
  uint64_t CreationTime = 0;
  uint64_t ModifiedTime = 0;

  // The bytes of a stream (empty for storages).
  std::vector<uint8_t>& GetData() noexcept { return Data; }
  const std::vector<uint8_t>& GetData() const noexcept { return Data; }
  std::string GetDataString() const { return std::string(Data.begin(), Data.end()); }

  // Children of a storage, in the order they were added or read.
  std::size_t GetCount() const noexcept { return Children.size(); }
  TStorageElement* GetChild(std::size_t Index) const noexcept {
    return Index < Children.size() ? Children[Index].get() : nullptr;
  }
  // The child named Name (compared as the format does: ignoring case), or
  // nullptr.
  TStorageElement* Find(std::u16string_view Name) const noexcept;
  // The child stream or storage named Name, or nullptr when there is none
  // or it is of the other kind.
  TStorageElement* FindStream(std::u16string_view Name) const noexcept;
  TStorageElement* FindStorage(std::u16string_view Name) const noexcept;

  // A new child of this storage.  Raises EArgumentError when this element
  // is a stream, when the name is empty, longer than 31 code units or holds
  // '/', '\', ':' or '!', or when a child of that name exists.
  TStorageElement& AddStorage(std::u16string Name);
  TStorageElement& AddStream(std::u16string Name, std::vector<uint8_t> Bytes);
  TStorageElement& AddStream(std::u16string Name, std::string_view Bytes);
  // Removes (and frees) the child named Name; False when there is none.
  bool Remove(std::u16string_view Name);

private:
  friend class TCompoundFile;
  friend struct TStorageAccess;
  TStorageElement& AddChild(std::u16string Name, bool IsStorage);

  std::u16string Name;
  bool Storage;
  std::vector<uint8_t> Data;
  std::vector<std::unique_ptr<TStorageElement>> Children;
};

class TCompoundFile {
public:
  // An empty root storage named "Root Entry".
  TCompoundFile();

  TStorageElement& GetRoot() noexcept { return *Root; }
  const TStorageElement& GetRoot() const noexcept { return *Root; }

  // Replaces the tree by the one stored in Size bytes at Data (versions 3
  // and 4).  Raises EReadError for a malformed file; the tree is then left
  // as it was.
  void LoadFromBytes(const uint8_t* Data, std::size_t Size);
  void LoadFromBytes(std::string_view Bytes) {
    LoadFromBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  // The tree as a version-3 file: a whole number of 512-byte sectors.
  // Siblings are stored as balanced red-black trees in the format's order.
  std::vector<uint8_t> SaveToBytes() const;
  std::string SaveToString() const;

private:
  std::unique_ptr<TStorageElement> Root;
};

}  // namespace qd
