#pragma once
// Compares what a device reads with a golden object: the same keys at every level (an absent key is
// really absent), texts and flags equal, numbers equal as numbers whether the writer wrote them
// with or without a fraction.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>

namespace corvane::test {

inline ::testing::AssertionResult sameJson(const boost::json::value& got, const boost::json::value& want,
                                           const std::string& where = "$") {
  if (got.is_number() && want.is_number()) {
    if (got.to_number<double>() == want.to_number<double>()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << got << " != " << want;
  }
  if (got.kind() != want.kind()) return ::testing::AssertionFailure() << where << ": " << got << " vs " << want;
  if (got.is_object()) {
    const auto& g = got.as_object();
    const auto& w = want.as_object();
    for (const auto& kv : g) {
      if (!w.contains(kv.key())) return ::testing::AssertionFailure() << where << ": unexpected key " << kv.key();
    }
    for (const auto& kv : w) {
      const auto* v = g.if_contains(kv.key());
      if (!v) return ::testing::AssertionFailure() << where << ": missing key " << kv.key();
      if (auto r = sameJson(*v, kv.value(), where + "." + std::string(kv.key())); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (got.is_array()) {
    const auto& g = got.as_array();
    const auto& w = want.as_array();
    if (g.size() != w.size()) return ::testing::AssertionFailure() << where << ": " << g.size() << " items, want " << w.size();
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (auto r = sameJson(g[i], w[i], where + "[" + std::to_string(i) + "]"); !r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": " << got << " != " << want;
}

}  // namespace corvane::test
