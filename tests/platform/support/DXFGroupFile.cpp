/*
 * Splits the file's bytes into code and value pairs once, rejecting any line that lacks its CR LF
 * ending or any code line out of form, and keeps them in FGroups; every query after that walks
 * this flat vector. Records cuts one section into records at its 0 groups, and HeaderVar reads
 * those of HEADER. EntityCounts and Handles scan the groups directly. EntityOwnerFaults builds on
 * Records and ValueOf: it maps block record names to handles from TABLES, then walks BLOCKS and
 * ENTITIES, tracking the open block and any open POLYLINE or INSERT to work out the owner each
 * record must name.
 */
#include "platform/support/DXFGroupFile.h"

#include <charconv>
#include <map>
#include <stdexcept>

namespace qd::test {

// ---------------------------------------------------------------- the group reader

TDXFGroupFile::TDXFGroupFile(const std::string& Bytes) {
  size_t Pos = 0;
  int32_t LineNo = 0;
  // Takes the text from Pos up to the next CR LF and moves Pos past both bytes, so
  // "0\r\nSECTION\r\n" gives "0" and then "SECTION". LineNo counts every line read, so errors name
  // the line.
  auto NextLine = [&](std::string& Line) {
    const size_t End = Bytes.find("\r\n", Pos);
    ++LineNo;
    if (End == std::string::npos)
      throw std::runtime_error("line " + std::to_string(LineNo) + " has no CR LF ending");
    Line.assign(Bytes, Pos, End - Pos);
    Pos = End + 2;
    // A lone CR or LF cannot end a line, because only the pair is searched for, so one left inside
    // the taken text is an error.
    if (Line.find('\n') != std::string::npos || Line.find('\r') != std::string::npos)
      throw std::runtime_error("line " + std::to_string(LineNo) + " holds a bare CR or LF");
  };
  std::string CodeLine, Value;
  // Two lines a group: the line ends counted first spare the vector's
  // regrowths (the files of pictures hold hundreds of thousands of groups).
  std::size_t Ends = 0;
  // In a well-formed file there are two line ends per group: 6 ends reserve room for 3 groups.
  for (std::size_t At = Bytes.find("\r\n"); At != std::string::npos; At = Bytes.find("\r\n", At + 2)) ++Ends;
  FGroups.reserve(Ends / 2);
  // Each pass takes a code line and a value line; a file with an odd number of lines throws when
  // the value line finds no CR LF.
  while (Pos < Bytes.size()) {
    NextLine(CodeLine);
    NextLine(Value);
    size_t Lead = 0;
    while (Lead < CodeLine.size() && CodeLine[Lead] == ' ') ++Lead;
    int32_t Code = 0;
    const char* First = CodeLine.data() + Lead;
    const char* Last = CodeLine.data() + CodeLine.size();
    const auto R = std::from_chars(First, Last, Code);
    // Rejects a code line that is empty or all blanks, a line that is not a number, and a line
    // with anything after the number. Leading blanks are allowed only when the line is exactly
    // three wide: "  0" and "1001" pass, " 0" fails. LineNo - 1 names the code line, since the
    // value line has already been counted.
    if (Lead == CodeLine.size() || R.ec != std::errc() || R.ptr != Last || (CodeLine.size() != 3 && Lead != 0))
      throw std::runtime_error("line " + std::to_string(LineNo - 1) + " is no group code: \"" + CodeLine + "\"");
    FGroups.push_back(TDXFGroup{Code, std::move(Value)});
  }
}

bool TDXFGroupFile::HasSection(const std::string& Name) const {
  for (size_t I = 0; I + 1 < FGroups.size(); ++I)
    if (FGroups[I].Code == 0 && FGroups[I].Value == "SECTION" && FGroups[I + 1].Value == Name) return true;
  return false;
}

std::vector<TDXFRecord> TDXFGroupFile::Records(const std::string& Section) const {
  std::vector<TDXFRecord> Out;
  bool In = false;
  for (size_t I = 0; I < FGroups.size(); ++I) {
    const TDXFGroup& G = FGroups[I];
    if (!In) {
      if (G.Code == 0 && G.Value == "SECTION" && I + 1 < FGroups.size() && FGroups[I + 1].Value == Section) {
        In = true;
        // Skips the name group, so it does not become a record of its own.
        ++I;
      }
      continue;
    }
    // Reading stops at the first ENDSEC, so only the first section with that name is read.
    if (G.Code == 0 && G.Value == "ENDSEC") break;
    // A new record starts at each 0 group; groups that come before the section's first 0 group
    // form a record of their own, started because Out is empty.
    if (G.Code == 0 || Out.empty()) Out.emplace_back();
    Out.back().push_back(G);
  }
  return Out;
}

std::vector<TDXFGroup> TDXFGroupFile::HeaderVar(const std::string& Name) const {
  std::vector<TDXFGroup> Out;
  // The header holds no 0 groups between SECTION and ENDSEC, so it is read as one record. For 9
  // $ACADVER followed by 1 AC1009, the result is {1, AC1009}; only the first match is returned.
  for (const TDXFRecord& R : Records("HEADER")) {
    for (size_t I = 0; I < R.size(); ++I) {
      if (R[I].Code != 9 || R[I].Value != Name) continue;
      for (size_t J = I + 1; J < R.size() && R[J].Code != 9; ++J) Out.push_back(R[J]);
      return Out;
    }
  }
  return Out;
}

std::map<std::string, int32_t> TDXFGroupFile::EntityCounts() const {
  // The record starts of the section, counted where they lie (no copy of
  // the records).
  std::map<std::string, int32_t> Counts;
  bool In = false;
  for (size_t I = 0; I < FGroups.size(); ++I) {
    const TDXFGroup& G = FGroups[I];
    if (!In) {
      if (G.Code == 0 && G.Value == "SECTION" && I + 1 < FGroups.size() && FGroups[I + 1].Value == "ENTITIES") {
        In = true;
        ++I;
        // A section whose first group is no 0 group starts a record there
        // (as Records reads it).
        if (I + 1 < FGroups.size() && FGroups[I + 1].Code != 0) ++Counts[FGroups[I + 1].Value];
      }
      continue;
    }
    if (G.Code == 0 && G.Value == "ENDSEC") break;
    if (G.Code == 0) ++Counts[G.Value];
  }
  return Counts;
}

std::vector<uint64_t> TDXFGroupFile::Handles() const {
  std::vector<uint64_t> Out;
  bool InHeader = false;
  for (size_t I = 0; I < FGroups.size(); ++I) {
    const TDXFGroup& G = FGroups[I];
    // The section's name group sets the flag, and any later section name clears it, so only HEADER
    // groups are skipped; header variables such as $HANDSEED also use code 5.
    if (G.Code == 2 && I > 0 && FGroups[I - 1].Value == "SECTION") InHeader = G.Value == "HEADER";
    if (InHeader || (G.Code != 5 && G.Code != 105)) continue;
    uint64_t H = 0;
    // Reads the value as base 16: "1F" gives 31. An empty value or a trailing non-hex character
    // throws.
    const auto R = std::from_chars(G.Value.data(), G.Value.data() + G.Value.size(), H, 16);
    if (R.ec != std::errc() || R.ptr != G.Value.data() + G.Value.size())
      throw std::runtime_error("bad handle \"" + G.Value + "\"");
    Out.push_back(H);
  }
  return Out;
}

std::string ValueOf(const TDXFRecord& Record, int32_t Code, const std::string& Default) {
  for (const TDXFGroup& G : Record)
    if (G.Code == Code) return G.Value;
  return Default;
}

std::vector<std::string> EntityOwnerFaults(const TDXFGroupFile& File) {
  std::vector<std::string> Faults;
  const auto Upper = [](std::string S) {
    for (char& C : S)
      if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return S;
  };
  std::map<std::string, std::string> RecordOf;  // block record name -> handle
  for (const TDXFRecord& R : File.Records("TABLES"))
    if (R.front().Value == "BLOCK_RECORD") RecordOf[Upper(ValueOf(R, 2))] = ValueOf(R, 5);
  if (RecordOf.empty()) return Faults;  // no handles before AC1012
  const auto RecordNamed = [&](const std::string& Name) {
    const auto It = RecordOf.find(Upper(Name));
    // A name that is not in the table gives a placeholder that no handle equals, so each record
    // that expects it is reported with the placeholder in its line.
    return It != RecordOf.end() ? It->second : "<no BLOCK_RECORD " + Name + ">";
  };
  // The 330 groups of the common part (before the first subclass marker).
  const auto Owners = [](const TDXFRecord& R) {
    std::vector<std::string> O;
    // Starts at 1 to skip the 0 group, and stops at the first 100 group.
    for (size_t I = 1; I < R.size() && R[I].Code != 100; ++I)
      if (R[I].Code == 330) O.push_back(R[I].Value);
    return O;
  };
  for (const char* Section : {"BLOCKS", "ENTITIES"}) {
    const bool Blocks = std::string(Section) == "BLOCKS";
    std::string Block;   // the block record of the open block
    std::string Parent;  // the open POLYLINE or INSERT
    std::string Child;   // the record kind it takes before its SEQEND
    for (const TDXFRecord& R : File.Records(Section)) {
      const std::string& Kind = R.front().Value;
      std::string Expected;
      // A child record or a SEQEND expects the open parent's handle; the SEQEND also closes the
      // parent.
      if (!Parent.empty() && (Kind == Child || Kind == "SEQEND")) {
        Expected = Parent;
        if (Kind == "SEQEND") Parent.clear();
      } else {
        // Any other kind while a parent is open is reported, and the parent is closed before the
        // record is checked as an ordinary one.
        if (!Parent.empty()) Faults.push_back(std::string(Section) + " " + Kind + " follows " + Child + "s of " +
                                              Parent + " before their SEQEND");
        Parent.clear();
        // Block is set before Expected is worked out, so the BLOCK record itself must name its own
        // block record. ENDBLK clears it only after its own check.
        if (Kind == "BLOCK") Block = RecordNamed(ValueOf(R, 2));
        Expected = Blocks ? Block : RecordNamed(ValueOf(R, 67, "0") == "1" ? "*PAPER_SPACE" : "*MODEL_SPACE");
        if (Kind == "POLYLINE") {
          Parent = ValueOf(R, 5);
          Child = "VERTEX";
        } else if (Kind == "INSERT" && ValueOf(R, 66, "0") == "1") {
          Parent = ValueOf(R, 5);
          Child = "ATTRIB";
        }
      }
      const std::vector<std::string> Got = Owners(R);
      // An owner list that is empty, holds more than one entry or names the wrong handle is
      // reported, for example "BLOCKS VERTEX 2A: owner [] expected 29".
      if (Got.size() != 1 || Got[0] != Expected) {
        std::string List;
        for (const std::string& O : Got) List += (List.empty() ? "" : " ") + O;
        Faults.push_back(std::string(Section) + " " + Kind + " " + ValueOf(R, 5) + ": owner [" + List +
                         "] expected " + Expected);
      }
      if (Kind == "ENDBLK") Block.clear();
    }
    // Parent is declared inside the loop, so a parent still open at the end of one section is
    // reported and does not carry into the next.
    if (!Parent.empty()) Faults.push_back(std::string(Section) + " ends before the SEQEND of " + Parent);
  }
  return Faults;
}

}  // namespace qd::test
