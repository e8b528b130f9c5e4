#include "CorvaneCore/Cloud/StrictJson.h"

#include <cmath>
#include <limits>

namespace corvane::StrictJson {

const boost::json::value* member(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return nullptr;
  return &it->value();
}

std::optional<std::string> text(const boost::json::value& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string(v.get_string());
}

std::optional<int64_t> integer(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

std::optional<bool> flag(const boost::json::value& v) {
  if (!v.is_bool()) return std::nullopt;
  return v.get_bool();
}

namespace {
template <class T, class Fn>
bool readRequired(const boost::json::object& o, std::string_view key, T& out, Fn fn) {
  auto* m = member(o, key);
  if (!m) return false;
  auto v = fn(*m);
  if (!v) return false;
  out = std::move(*v);
  return true;
}
template <class T, class Fn>
bool readOptional(const boost::json::object& o, std::string_view key, std::optional<T>& out, Fn fn) {
  auto* m = member(o, key);
  out.reset();
  if (!m) return true;
  out = fn(*m);
  return out.has_value();
}
}  // namespace

bool read(const boost::json::object& o, std::string_view key, std::string& out) { return readRequired(o, key, out, text); }
bool read(const boost::json::object& o, std::string_view key, int64_t& out) { return readRequired(o, key, out, integer); }
bool read(const boost::json::object& o, std::string_view key, bool& out) { return readRequired(o, key, out, flag); }
bool read(const boost::json::object& o, std::string_view key, std::optional<std::string>& out) {
  return readOptional(o, key, out, text);
}
bool read(const boost::json::object& o, std::string_view key, std::optional<bool>& out) {
  return readOptional(o, key, out, flag);
}

}  // namespace corvane::StrictJson
