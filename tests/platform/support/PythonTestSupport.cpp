#include "platform/support/PythonTestSupport.h"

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
      std::filesystem::temp_directory_path() / ("qd_test_py_" + std::to_string(::getpid()) + ".py");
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

std::string EzdxfScript(const std::string& Body) {
  return "import sys\n"
         "try:\n"
         "    import ezdxf\n"
         "except ImportError:\n"
         "    sys.exit(3)\n" +
         Body;
}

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
