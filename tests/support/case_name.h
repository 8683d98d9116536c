// Names each case of a parameterised test after its `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace test {

struct case_name {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& param_info) const {
    return std::string(param_info.param.name);
  }
};

}  // namespace test
