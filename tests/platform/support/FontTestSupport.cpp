#include "platform/support/FontTestSupport.h"

#include <cstdlib>

namespace qd::test {

void UseTestFonts() { setenv("FONTCONFIG_FILE", QD_SOURCE_DIR "/tests/fonts/fonts.conf", 1); }

}  // namespace qd::test
