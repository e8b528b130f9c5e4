#pragma once
// Tests that start a program or use a facility of the real system (a daemon,
// namespaces, a terminal multiplexer) skip only where it truly cannot run,
// saying why. In CI (the CI variable set) such a skip fails the run instead:
// the install step brings everything those tests need, so a skip there means
// the real thing went untested.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace corvane::test {

inline bool inContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string_view(ci) != "0" && std::string_view(ci) != "false";
}

}  // namespace corvane::test

#define SKIP_UNLESS_CI(why)                                                        \
  do {                                                                             \
    const std::string skipReason_ = (why);                                         \
    if (::corvane::test::inContinuousIntegration())                                \
      GTEST_FAIL() << "cannot run here, and CI must run it: " << skipReason_;      \
    else                                                                           \
      GTEST_SKIP() << skipReason_;                                                 \
  } while (0)
