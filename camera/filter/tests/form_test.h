#pragma once

// Tests run once per form: skipped where the machine lacks the form, so
// that an AVX2 test never reports a pass it did not run.

#include <gtest/gtest.h>

#include <string>

#include "filter_test_helpers.h"

namespace tessera::filter_test {

class form_test : public testing::TestWithParam<path> {
 protected:
  void SetUp() override {
    if (!path_available(GetParam())) GTEST_SKIP() << path_name(GetParam()) << " is not available on this machine";
  }
};

inline const auto every_form = testing::Values(path::portable, path::sse, path::avx2);

inline std::string form_test_name(const testing::TestParamInfo<path>& info) { return path_name(info.param); }

}  // namespace tessera::filter_test
