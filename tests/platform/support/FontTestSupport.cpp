#include "platform/support/FontTestSupport.h"

#include <cstdlib>
#include <string>

namespace qd::test {

void UseTestFonts() { setenv("FONTCONFIG_FILE", (std::string(QD_SOURCE_DIR) + "/tests/fonts/fonts.conf").c_str(), 1); }

namespace {
// Before main, so before the first font lookup of any test.
const bool TestFontsPinned = (UseTestFonts(), true);
}  // namespace

}  // namespace qd::test
