#pragma once
// A strict reader of DXF group pairs that shares no code with the writer,
// and the checks on written DXF text built on it.  Plain text only, so the
// tests of every layer that writes DXF files can use it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qd::test {

struct TDXFGroup {
  int32_t Code;
  std::string Value;
};

// One record: its groups from the 0 group up to the next 0 group.
using TDXFRecord = std::vector<TDXFGroup>;

// A DXF file read as group pairs.  Every group is two lines ended by CR LF;
// a code line is an integer right-aligned in three columns (longer codes
// take as many as they need).  Anything else raises std::runtime_error
// naming the line.
class TDXFGroupFile {
public:
  explicit TDXFGroupFile(const std::string& Bytes);

  const std::vector<TDXFGroup>& Groups() const noexcept { return FGroups; }
  bool HasSection(const std::string& Name) const;
  // The records of a section (the SECTION and ENDSEC records left out).
  std::vector<TDXFRecord> Records(const std::string& Section) const;
  // The value groups of a header variable; empty when it is absent.
  std::vector<TDXFGroup> HeaderVar(const std::string& Name) const;
  // Record names of the ENTITIES section counted, VERTEX, SEQEND and the
  // ATTRIBs of inserts included.
  std::map<std::string, int32_t> EntityCounts() const;
  // Every value of code 5 and 105 (record handles), parsed as hexadecimal.
  std::vector<uint64_t> Handles() const;

private:
  std::vector<TDXFGroup> FGroups;
};

// The first value of Code in Record, or Default.
std::string ValueOf(const TDXFRecord& Record, int32_t Code, const std::string& Default = std::string());

// Every entity record of BLOCKS and ENTITIES that does not name the owner
// it should, one line each ("BLOCKS VERTEX 2A: owner [] expected 29"):
// from AC1012 on a record holds one 330 group before its first subclass
// marker; BLOCK, ENDBLK and the entities of a block name the BLOCK_RECORD
// entry of the block's name; entities of ENTITIES the entry of
// *MODEL_SPACE, or of *PAPER_SPACE when they carry 67 = 1; the VERTEX
// records and SEQEND after a POLYLINE name the POLYLINE, the ATTRIB
// records and SEQEND after an INSERT with 66 = 1 name the INSERT.  Names
// are compared without regard to case.  A file without handles has none.
std::vector<std::string> EntityOwnerFaults(const TDXFGroupFile& File);

}  // namespace qd::test
