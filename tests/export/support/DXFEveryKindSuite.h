#pragma once
// A parameterised suite sharing one drawing with every kind
// (BuildEveryKind), built once for the suite.

#include <gtest/gtest.h>

#include <memory>

#include "export/support/DXFTestSupport.h"

namespace qd::test {

template <class TParam>
class TEveryKindSuite : public ::testing::TestWithParam<TParam> {
protected:
  static void SetUpTestSuite() {
    Image = NewImage();
    BuildEveryKind(*Image);
  }
  static void TearDownTestSuite() { Image.reset(); }
  static inline std::unique_ptr<TqdCADImage> Image;
};

}  // namespace qd::test
