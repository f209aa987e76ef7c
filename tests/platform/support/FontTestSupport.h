#pragma once
// Pins the fonts the font tests see: fontconfig reads tests/fonts/fonts.conf
// (the Liberation 2 faces and the DejaVu faces of fonts-dejavu-core) instead
// of the machine's configuration.
//
// The font layer reads the configuration once per process, so a test
// program that holds font tests pins the fonts for all of its tests: every
// program linking this file sets FONTCONFIG_FILE as it starts, before any
// test runs, and a test program run whole sees the same fonts as each of
// its suites run alone.  A test that wants the machine's fonts unsets the
// variable in a fresh process of its own (QD_IN_FRESH_PROCESS).

namespace qd::test {

// Sets FONTCONFIG_FILE to the test configuration (done already at the
// program's start; fresh processes that changed the variable call it
// again).  Later calls change nothing that is already loaded.
void UseTestFonts();

}  // namespace qd::test
