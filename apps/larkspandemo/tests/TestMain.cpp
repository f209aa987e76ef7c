// The test program's entry: one QApplication for the window tests (the
// offscreen platform unless the caller chose another), then every test.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "larkspan/qdLibrary.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  qd::InitializeLibrary();
  return RUN_ALL_TESTS();
}
