#pragma once
// The folders the tests read and write, set when the build is configured:
// the source tree, the shared sample files (../shared/testdata beside it)
// and the test output folder of the build tree.  Every test object gets
// this header ahead of its own text (the build passes it with -include), so
// the three names stay usable as before, while the values live in one
// generated object (TestPaths.cpp in the build tree): no other test
// object's compile command names the checkout, and the compiler cache
// shares them between checkouts.

namespace qd::test {
const char* SourceDir() noexcept;
const char* TestDataDir() noexcept;
const char* TestOutputDir() noexcept;
}  // namespace qd::test

#define QD_SOURCE_DIR (::qd::test::SourceDir())
#define QD_TESTDATA_DIR (::qd::test::TestDataDir())
#define QD_TEST_OUTPUT_DIR (::qd::test::TestOutputDir())
