// The running test case's name as a folder name ("Suite.Case", with '_' for
// the '/' of parameterised cases), so that the cases of an executable run
// whole in one process each keep their files apart.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vor::testsupport {

// `fallback` when no case is running (a fixture set up outside a case).
inline std::string caseName(std::string fallback = "case") {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return fallback;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterised cases
  return name;
}

}  // namespace vor::testsupport
