#pragma once
// Running python3 scripts from tests: the checks against libraries we did
// not write (ezdxf, GDAL's bindings) go through it.

#include <optional>
#include <string>
#include <vector>

namespace qd::test {

// Runs Script with the system's python3 (/usr/bin/python3, whatever else is
// first on PATH) and returns what it printed (standard error included) with
// its exit code in Status; nullopt when python3 is missing or cannot be
// started.  A script exits 3 when the library it checks against is missing.
std::optional<std::string> RunPython(const std::string& Script, int* Status);

// What one script of RunPythonScripts printed and its exit code.
struct TPythonRun {
  std::string Output;
  int Status = -1;
};

// Runs every script of Scripts in one python3 process, one after the
// other, each in a namespace of its own with its output (standard error
// included) kept apart: what each printed and the code it exited with
// (sys.exit's, 1 after an exception it did not catch, whose trace it
// printed).  One process spares a start of python3 and of the libraries
// each script imports.  Nullopt when python3 is missing or cannot be
// started; a script the process did not come to (it died) has Status -1
// and the process's own output.
std::optional<std::vector<TPythonRun>> RunPythonScripts(const std::vector<std::string>& Scripts);

// Body behind the lines that import ezdxf, or end the script with exit code
// 3 when it is not installed.
std::string EzdxfScript(const std::string& Body);

// Body behind the lines that import GDAL's bindings (exit code 3 without
// them) and open the DXF file at Path as "ds" with its blocks kept apart
// (DXF_INLINE_BLOCKS FALSE) and with "Counter" imported.
std::string GdalDxfScript(const std::string& Path, const std::string& Body);

}  // namespace qd::test
