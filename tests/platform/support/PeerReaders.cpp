/*
 * Hands a list of files to outside readers in one python3 run and turns their findings into a
 * verdict per file. ReadWithPeers puts a line that sets sys.argv to the paths in front of the
 * fixed script and runs the whole through RunPython. It then splits the printed "C
 * <path>\t<complaint>" and "N <path>\t<count>" lines back onto the paths. The map is filled with
 * every path before the run, so a path the script never mentions still has its default verdict.
 */
#include "platform/support/PeerReaders.h"

#include <sstream>

#include "platform/support/PythonTestSupport.h"

namespace qd::test {

namespace {

// One line per finding: "C <path>\t<complaint>" or "N <path>\t<features>".
const char* const sPeerScript = R"PY(
import sys
try:
    import ezdxf
    from osgeo import gdal, ogr
except ImportError:
    sys.exit(3)
gdal.DontUseExceptions()
ogr.DontUseExceptions()
errors = []
def handler(cls, num, msg):
    if cls >= gdal.CE_Failure:
        errors.append(msg.replace('\n', ' '))
gdal.PushErrorHandler(handler)

for path in sys.argv[1:]:
    if path.lower().endswith('.dxf'):
        try:
            doc = ezdxf.readfile(path)
            audit = doc.audit()
            owners = (doc.loaded_dxfversion or '') >= 'AC1012'
            for e in list(audit.errors) + list(audit.fixes):
                if not owners and e.message.startswith('Deleted SEQEND(') and 'with invalid owner handle' in e.message:
                    continue
                print('C %s\tezdxf: %d %s' % (path, int(e.code), e.message))
        except Exception as x:
            print('C %s\tezdxf: %s %s' % (path, type(x).__name__, x))
    errors.clear()
    count = -1
    try:
        ds = ogr.Open(path)
        if ds is not None:
            count = sum(1 for layer in ds for f in layer)
    except Exception as x:
        errors.append('%s %s' % (type(x).__name__, x))
    for m in errors:
        print('C %s\tgdal: %s' % (path, m))
    print('N %s\t%d' % (path, count))
)PY";

}  // namespace

TPeerResult ReadWithPeers(const std::vector<std::string>& Paths) {
  TPeerResult R;
  // With no paths, python3 is not started and the result keeps Ran false.
  if (Paths.empty()) return R;
  std::string Script = "import sys\nsys.argv = ['peers'";
  for (const std::string& P : Paths) {
    // Each path goes into a raw triple-quoted literal, so its backslashes reach Python unchanged.
    Script += ", r'''" + P + "'''";
    // Adds a default verdict (GdalFeatures -1); a path given twice shares one entry.
    R.Files[P];
  }
  Script += "]\n";
  Script += sPeerScript;
  int Status = 0;
  const auto Out = RunPython(Script, &Status);
  // Exit code 3 is the script's sign that ezdxf or the osgeo bindings cannot be imported.
  if (!Out || Status == 3) return R;
  R.Ran = true;
  R.Output = *Out;
  std::istringstream In(*Out);
  std::string Line;
  while (std::getline(In, Line)) {
    const std::size_t Tab = Line.find('\t');
    // Lines without a one-letter tag, a space and a tab are skipped, for example a Python
    // traceback.
    if (Line.size() < 3 || Line[1] != ' ' || Tab == std::string::npos) continue;
    // The path runs from position 2 to the tab: "N /a.dxf\t5" gives Path "/a.dxf" and Rest "5".
    const std::string Path = Line.substr(2, Tab - 2);
    const auto It = R.Files.find(Path);
    if (It == R.Files.end()) continue;
    const std::string Rest = Line.substr(Tab + 1);
    if (Line[0] == 'C') It->second.Complaints.push_back(Rest);
    if (Line[0] == 'N') It->second.GdalFeatures = std::stoi(Rest);
  }
  // Any other nonzero exit is added to the complaints of every file.
  if (Status != 0)
    for (auto& [Path, V] : R.Files) V.Complaints.push_back("python3 ended with " + std::to_string(Status));
  return R;
}

}  // namespace qd::test
