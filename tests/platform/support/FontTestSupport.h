#pragma once
// Pins the fonts the font tests see: fontconfig reads tests/fonts/fonts.conf
// (the Liberation 2 faces and the DejaVu faces of fonts-dejavu-core) instead
// of the machine's configuration.

namespace qd::test {

// Sets FONTCONFIG_FILE to the test configuration.  Call it before the first
// use of the font layer in the program (the font layer reads the
// configuration once); later calls change nothing that is already loaded.
void UseTestFonts();

}  // namespace qd::test
