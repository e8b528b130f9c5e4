#pragma once
// Numbers in the messages viewers send: the shared reading rules, except that
// JSON true and false read as 1 and 0 where a number is asked. Files, records
// and answers read with the shared rules alone.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "CorvaneCore/JsonRead.h"

namespace corvane::jr::viewer {

inline std::optional<int64_t> integer(const boost::json::value& v) {
  if (v.is_bool()) return v.get_bool() ? 1 : 0;
  return jr::integer(v);
}

inline std::optional<int64_t> integer(const boost::json::object& o, std::string_view key) {
  const auto* v = jr::find(o, key);
  return v ? integer(*v) : std::nullopt;
}

inline std::optional<double> real(const boost::json::value& v) {
  if (v.is_bool()) return v.get_bool() ? 1.0 : 0.0;
  return jr::real(v);
}

inline std::optional<double> real(const boost::json::object& o, std::string_view key) {
  const auto* v = jr::find(o, key);
  return v ? real(*v) : std::nullopt;
}

// Absent as a whole when a row is no list or one of its elements no number.
inline std::optional<std::vector<std::vector<double>>> realListList(const boost::json::object& o,
                                                                    std::string_view key) {
  const auto* rows = jr::arrayAt(o, key);
  if (!rows) return std::nullopt;
  std::vector<std::vector<double>> out(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto* row = (*rows)[i].if_array();
    if (!row) return std::nullopt;
    for (const auto& e : *row) {
      auto d = real(e);
      if (!d) return std::nullopt;
      out[i].push_back(*d);
    }
  }
  return out;
}

}  // namespace corvane::jr::viewer
