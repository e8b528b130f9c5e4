#pragma once
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Hex.h"

namespace pairing_test {

// Vectors computed independently (data/make_vectors.py, Python hashlib/hmac).
inline const boost::json::object& vectors() {
  static const boost::json::value v = [] {
    auto text = corvane::Files::read(std::string(VORN_SOURCE_DIR) +
                                     "/mac-daemon/Tests/CorvaneCoreTests/Pairing/data/vectors.json");
    return text ? boost::json::parse(*text) : boost::json::value();
  }();
  return v.as_object();
}

inline std::string str(const boost::json::value& v) { return std::string(v.as_string()); }
inline std::vector<uint8_t> hexBytes(const boost::json::value& v) { return *corvane::Hex::decode(str(v)); }

}  // namespace pairing_test
