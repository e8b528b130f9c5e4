#include "TethraKit/Client/HostMessageRead.h"

#include <cmath>

namespace tethra::hm {

namespace json = boost::json;

std::optional<int64_t> integer(const json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= uint64_t(INT64_MAX)) return int64_t(v.get_uint64());
  return std::nullopt;
}
std::optional<int64_t> intAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? std::nullopt : integer(it->value());
}
std::optional<int64_t> wholeAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (auto n = integer(it->value())) return n;
  if (!it->value().is_double()) return std::nullopt;
  double d = it->value().get_double();
  // Whole, and inside [-2^63, 2^63).
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::floor(d) != d) return std::nullopt;
  return static_cast<int64_t>(d);
}
std::optional<bool> boolAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_bool()) return std::nullopt;
  return it->value().get_bool();
}
std::optional<std::string> textAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}
std::optional<double> numberAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  return number(it->value());
}
std::optional<double> number(const json::value& v) {
  double d;
  if (v.is_double()) d = v.get_double();
  else if (v.is_int64()) d = double(v.get_int64());
  else if (v.is_uint64()) d = double(v.get_uint64());
  else return std::nullopt;
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}
const json::array* arrayAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_array() ? &it->value().get_array() : nullptr;
}
const json::array* objectsAt(const json::object& o, std::string_view key) {
  const auto* list = arrayAt(o, key);
  if (!list) return nullptr;
  for (const auto& v : *list)
    if (!v.is_object()) return nullptr;
  return list;
}
const json::object* objectAt(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_object() ? &it->value().get_object() : nullptr;
}
std::optional<std::vector<std::string>> textsAt(const json::object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const auto& v : *a) {
    if (!v.is_string()) return std::nullopt;
    out.emplace_back(v.get_string());
  }
  return out;
}
std::optional<std::set<int64_t>> intSetAt(const json::object& o, std::string_view key) {
  const auto* a = arrayAt(o, key);
  if (!a) return std::nullopt;
  std::set<int64_t> out;
  for (const auto& v : *a) {
    auto n = integer(v);
    if (!n) return std::nullopt;
    out.insert(*n);
  }
  return out;
}

}  // namespace tethra::hm
