// Whether the programs and the layer of this build hold the test seam (the
// CMake option QLT_TEST_SEAM, on in the test builds): a release holds none, so
// a test that fails an operation through the seam, or reads its log, is
// skipped there and says why.
#pragma once

#include <gtest/gtest.h>

namespace test_support {

inline constexpr bool kTestSeam = QLT_TEST_SEAM != 0;

inline constexpr const char* kNoTestSeam =
    "needs the test seam, which this build leaves out as a release does (QLT_TEST_SEAM=OFF)";

}  // namespace test_support

// First in a test that needs the seam throughout.
#define SKIP_WITHOUT_TEST_SEAM() \
  if (!::test_support::kTestSeam) GTEST_SKIP() << ::test_support::kNoTestSeam
