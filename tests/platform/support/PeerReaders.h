#pragma once
// Files we wrote, read in one python3 run by readers we did not write:
// ezdxf's reader and auditor (no recovery) for DXF files, GDAL's drivers
// for DXF and DWG files.

#include <map>
#include <string>
#include <vector>

namespace qd::test {

struct TPeerVerdict {
  // "ezdxf: <code> <message>" for every error and fix of ezdxf's audit
  // (or its reader's failure), "gdal: <message>" for every ERROR GDAL
  // reports while it opens the file and reads its features.
  std::vector<std::string> Complaints;
  // The features GDAL reads from every layer; -1 when it cannot open the
  // file.
  int GdalFeatures = -1;
};

struct TPeerResult {
  // False when python3, ezdxf or GDAL's bindings are missing (the test
  // skips).
  bool Ran = false;
  // By path, for every file given.
  std::map<std::string, TPeerVerdict> Files;
  // What the script printed, for the test's message.
  std::string Output;
};

// ezdxf makes a SEQEND of its own for every INSERT and POLYLINE and its
// auditor deletes it again when that entity names no owner.  Files before
// AC1012 have no owner groups (ezdxf does the same to its own R12 files),
// so there that deletion is no complaint; from AC1012 on it is.
TPeerResult ReadWithPeers(const std::vector<std::string>& Paths);

}  // namespace qd::test
