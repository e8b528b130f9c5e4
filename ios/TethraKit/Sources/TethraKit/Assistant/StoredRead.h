#pragma once
// Reads the device's own stored forms strictly: a missing key or null is
// absent, a present key of another type spoils the whole record (`ok` false),
// and nothing is defaulted. Unlike the lenient readers of the Mac's messages.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Assistant/SharedBytes.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

struct StoredRead {
  const boost::json::object& o;
  bool ok = true;

  const boost::json::value* present(std::string_view key) const {
    const auto* v = o.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
  }
  std::optional<std::string> text(std::string_view key) {
    const auto* v = present(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return fail<std::string>();
    return std::string(v->get_string());
  }
  std::optional<int64_t> integer(std::string_view key) {
    const auto* v = present(key);
    if (!v) return std::nullopt;
    auto n = hm::integer(*v);
    if (!n) return fail<int64_t>();
    return n;
  }
  std::optional<double> number(std::string_view key) {
    const auto* v = present(key);
    if (!v) return std::nullopt;
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return static_cast<double>(v->get_int64());
    if (v->is_uint64()) return static_cast<double>(v->get_uint64());
    return fail<double>();
  }
  std::optional<bool> flag(std::string_view key) {
    const auto* v = present(key);
    if (!v) return std::nullopt;
    if (!v->is_bool()) return fail<bool>();
    return v->get_bool();
  }
  std::optional<SharedBytes> bytes(std::string_view key) {
    auto t = text(key);
    if (!t) return std::nullopt;
    auto decoded = corvane::Base64::decode(*t);
    if (!decoded) return fail<SharedBytes>();
    return SharedBytes(std::move(*decoded));
  }
  std::optional<std::vector<std::string>> texts(std::string_view key) {
    const auto* v = present(key);
    if (!v) return std::nullopt;
    const auto* a = v->if_array();
    if (!a) return fail<std::vector<std::string>>();
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
      if (!e.is_string()) return fail<std::vector<std::string>>();
      out.emplace_back(e.get_string());
    }
    return out;
  }
  const boost::json::object* object(std::string_view key) {
    const auto* v = present(key);
    if (!v) return nullptr;
    if (!v->is_object()) ok = false;
    return v->if_object();
  }
  std::string required(std::string_view key) {
    auto t = text(key);
    if (!t) ok = false;
    return t.value_or("");
  }
  bool requiredFlag(std::string_view key) {
    auto f = flag(key);
    if (!f) ok = false;
    return f.value_or(false);
  }
  template <class T>
  std::optional<T> fail() {
    ok = false;
    return std::nullopt;
  }
};

}  // namespace tethra
