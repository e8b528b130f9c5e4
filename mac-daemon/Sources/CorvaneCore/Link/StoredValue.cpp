#include "CorvaneCore/Link/StoredValue.h"

#include <boost/json.hpp>

#include <cmath>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

std::optional<bool> StoredValue::flag() const {
  if (auto* b = as<bool>()) return *b;
  return std::nullopt;
}

std::optional<int64_t> StoredValue::integer() const {
  if (auto* i = as<int64_t>()) return *i;
  return std::nullopt;
}

std::optional<double> StoredValue::real() const {
  if (auto* d = as<double>()) return *d;
  if (auto* i = as<int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<std::string_view> StoredValue::text() const {
  if (auto* s = as<std::string>()) return std::string_view(*s);
  return std::nullopt;
}

std::optional<StoredValue::Date> StoredValue::date() const {
  if (auto* d = as<Date>()) return *d;
  return std::nullopt;
}

bool StoredValue::boolReading() const {
  if (auto* b = as<bool>()) return *b;
  if (auto* i = as<int64_t>()) return *i != 0;
  if (auto* d = as<double>()) return *d != 0 && !std::isnan(*d);
  if (auto* s = as<std::string>()) {
    std::size_t i = 0;
    while (i < s->size() && ((*s)[i] == ' ' || (*s)[i] == '\t' || (*s)[i] == '\n' || (*s)[i] == '\r')) ++i;
    if (i < s->size() && ((*s)[i] == '+' || (*s)[i] == '-')) ++i;
    while (i < s->size() && (*s)[i] == '0') ++i;
    if (i >= s->size()) return false;
    const char c = (*s)[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

boost::json::value StoredValue::json() const {
  boost::json::object o;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          o["flag"] = v;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          o["int"] = v;
        } else if constexpr (std::is_same_v<T, double>) {
          o["real"] = v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          o["text"] = v;
        } else if constexpr (std::is_same_v<T, Bytes>) {
          o["data"] = Base64::encode(v);
        } else if constexpr (std::is_same_v<T, Date>) {
          o["date"] = referenceSeconds(v);
        } else if constexpr (std::is_same_v<T, StoredList>) {
          boost::json::array a;
          for (const auto& e : v) a.push_back(e.json());
          o["list"] = std::move(a);
        } else {
          boost::json::object d;
          for (const auto& [k, e] : v) d[k] = e.json();
          o["dict"] = std::move(d);
        }
      },
      value);
  return o;
}

std::optional<StoredValue> StoredValue::from(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o || o->size() != 1) return std::nullopt;
  const auto& [key, inner] = *o->begin();
  if (key == "flag") {
    if (auto* b = inner.if_bool()) return StoredValue(*b);
  } else if (key == "int") {
    if (inner.is_int64()) return StoredValue(inner.get_int64());
    if (inner.is_uint64() && inner.get_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
      return StoredValue(static_cast<int64_t>(inner.get_uint64()));
    }
  } else if (key == "real") {
    if (auto r = jr::real(inner); r && !inner.is_bool()) return StoredValue(*r);
  } else if (key == "text") {
    if (auto* s = inner.if_string()) return StoredValue(std::string(*s));
  } else if (key == "data") {
    if (auto* s = inner.if_string()) {
      if (auto b = Base64::decode(std::string_view(*s))) return StoredValue(Bytes(b->begin(), b->end()));
    }
  } else if (key == "date") {
    if (auto r = jr::real(inner); r && !inner.is_bool()) return StoredValue(fromReferenceSeconds(*r));
  } else if (key == "list") {
    if (auto* a = inner.if_array()) {
      StoredList list;
      list.reserve(a->size());
      for (const auto& e : *a) {
        auto pv = from(e);
        if (!pv) return std::nullopt;
        list.push_back(std::move(*pv));
      }
      return StoredValue(std::move(list));
    }
  } else if (key == "dict") {
    if (auto* d = inner.if_object()) {
      StoredDictionary dict;
      for (const auto& [k, e] : *d) {
        auto pv = from(e);
        if (!pv) return std::nullopt;
        dict.emplace(std::string(k), std::move(*pv));
      }
      return StoredValue(std::move(dict));
    }
  }
  return std::nullopt;
}

bool StoredValue::operator==(const StoredValue& other) const { return value == other.value; }

}  // namespace corvane
