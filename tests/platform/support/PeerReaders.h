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

// Every finding of ezdxf's audit counts, also the SEQEND it makes for an
// INSERT or POLYLINE and deletes again when that entity names no owner.
TPeerResult ReadWithPeers(const std::vector<std::string>& Paths);

}  // namespace qd::test
