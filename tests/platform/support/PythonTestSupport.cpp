/*
 * Runs Python scripts for the tests and collects what they print. RunPython writes one script to
 * the process's temporary folder, runs /usr/bin/python3 on it through popen with standard error
 * merged, and returns the text and exit code. RunPythonScripts writes one file per script, then
 * runs them all through RunPython by way of a driver. The driver frames each script's output with
 * a header line, and the frames are parsed back into one result per script. EzdxfScript and
 * GdalDxfScript put import lines that exit with 3 in front of a body.
 */
#include "platform/support/PythonTestSupport.h"
#include "platform/support/FileTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qd::test {

std::optional<std::string> RunPython(const std::string& Script, int* Status) {
  *Status = -1;
  if (!std::filesystem::exists("/usr/bin/python3")) return std::nullopt;
  const std::filesystem::path File =
      ProcessTempFolder() / "script.py";
  std::ofstream(File) << Script;
  FILE* P = ::popen(("/usr/bin/python3 '" + File.string() + "' 2>&1").c_str(), "r");
  if (P == nullptr) {
    std::filesystem::remove(File);
    return std::nullopt;
  }
  std::string Out;
  char Buf[4096];
  size_t N;
  while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0) Out.append(Buf, N);
  const int Raw = ::pclose(P);
  std::filesystem::remove(File);
  *Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return Out;
}

std::optional<std::vector<TPythonRun>> RunPythonScripts(const std::vector<std::string>& Scripts) {
  const std::string Stem =
      (ProcessTempFolder() / "script_").string();
  std::vector<std::string> Files;
  for (std::size_t I = 0; I < Scripts.size(); ++I) {
    Files.push_back(Stem + std::to_string(I) + ".py");
    std::ofstream(Files.back()) << Scripts[I];
  }
  // Each script's output follows a line "@@qd-script <index> <status>
  // <bytes>" and is that many bytes long, so whatever a library prints
  // outside the scripts cannot be taken for theirs.
  std::string Driver = "import contextlib, io, sys, traceback\nfiles = [";
  // Paths go into raw triple-quoted literals so backslashes survive; in the driver each script
  // runs with a fresh globals dict, and sys.exit(None) maps to 0, an int to itself, and anything
  // else to 1.
  for (const std::string& F : Files) Driver += "r'''" + F + "''', ";
  Driver += R"PY(]
for n, path in enumerate(files):
    out = io.StringIO()
    status = 0
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
        try:
            with open(path) as f:
                code = compile(f.read(), path, 'exec')
            exec(code, {'__name__': '__main__'})
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
        except BaseException:
            traceback.print_exc()
            status = 1
    data = out.getvalue().encode('utf-8', 'replace')
    sys.stdout.flush()
    sys.stdout.buffer.write(b'\n@@qd-script %d %d %d\n' % (n, status, len(data)) + data)
    sys.stdout.buffer.flush()
)PY";
  int Status = 0;
  const std::optional<std::string> Out = RunPython(Driver, &Status);
  for (const std::string& F : Files) std::filesystem::remove(F);
  if (!Out) return std::nullopt;
  std::vector<TPythonRun> Runs(Scripts.size());
  const std::string Mark = "\n@@qd-script ";
  // For example, "\n@@qd-script 1 0 5\nhello" gives Runs[1] the Output "hello" and Status 0.
  for (std::size_t At = Out->find(Mark); At != std::string::npos; At = Out->find(Mark, At)) {
    const std::size_t LineEnd = Out->find('\n', At + Mark.size());
    if (LineEnd == std::string::npos) break;
    std::size_t Index = 0, Bytes = 0;
    int Code = 0;
    // A malformed header, an index out of range or data cut short stops the parsing, and the
    // remaining runs keep Status -1.
    if (std::sscanf(Out->c_str() + At + Mark.size(), "%zu %d %zu", &Index, &Code, &Bytes) != 3 ||
        Index >= Runs.size() || LineEnd + 1 + Bytes > Out->size())
      break;
    Runs[Index].Output = Out->substr(LineEnd + 1, Bytes);
    Runs[Index].Status = Code;
    // The next search starts after the data, so a mark printed by a script cannot be read as a
    // header.
    At = LineEnd + 1 + Bytes;
  }
  for (TPythonRun& R : Runs)
    if (R.Status == -1) R.Output = "python3 ended with " + std::to_string(Status) + " before this script:\n" + *Out;
  return Runs;
}

std::string EzdxfScript(const std::string& Body) {
  return "import sys\n"
         "try:\n"
         "    import ezdxf\n"
         "except ImportError:\n"
         "    sys.exit(3)\n" +
         Body;
}

// The body can use ds, gdal, ogr, os, sys and Counter; with UseExceptions, GDAL errors raise
// Python exceptions.
std::string GdalDxfScript(const std::string& Path, const std::string& Body) {
  return "import os, sys\n"
         "try:\n"
         "    from osgeo import ogr, gdal\n"
         "except ImportError:\n"
         "    sys.exit(3)\n"
         "gdal.SetConfigOption('DXF_INLINE_BLOCKS', 'FALSE')\n"
         "gdal.UseExceptions()\n"
         "ds = ogr.Open('" +
         Path +
         "')\n"
         "from collections import Counter\n" +
         Body;
}

}  // namespace qd::test
