#pragma once
// One value of the kind that user defaults and the iCloud key-value store hold
// (a property-list value): flag, integer, real, text, bytes, date, list or
// dictionary. Readers that want one type treat any other type as missing.
// The tagged JSON form keeps the type, so bytes never turn into text on disk.
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct StoredValue;
using StoredList = std::vector<StoredValue>;
using StoredDictionary = std::map<std::string, StoredValue, std::less<>>;

struct StoredValue {
  using Bytes = std::vector<uint8_t>;
  using Date = HostClock::WallTime;
  std::variant<bool, int64_t, double, std::string, Bytes, Date, StoredList, StoredDictionary> value;

  StoredValue() : value(false) {}
  StoredValue(bool v) : value(v) {}
  StoredValue(int v) : value(int64_t{v}) {}
  StoredValue(int64_t v) : value(v) {}
  StoredValue(double v) : value(v) {}
  StoredValue(std::string v) : value(std::move(v)) {}
  StoredValue(const char* v) : value(std::string(v)) {}
  StoredValue(Bytes v) : value(std::move(v)) {}
  StoredValue(Date v) : value(v) {}
  StoredValue(StoredList v) : value(std::move(v)) {}
  StoredValue(StoredDictionary v) : value(std::move(v)) {}

  static StoredValue bytes(std::string_view s) { return StoredValue(Bytes(s.begin(), s.end())); }

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // Typed readers: a value of another type gives nothing (no conversion).
  std::optional<bool> flag() const;
  std::optional<int64_t> integer() const;
  std::optional<double> real() const;  // integers read as reals too
  std::optional<std::string_view> text() const;
  const Bytes* data() const { return as<Bytes>(); }
  std::optional<Date> date() const;

  // The boolean reading of user defaults: a flag as is; a number true when not
  // zero; a text true when, after leading white space, an optional sign and
  // leading zeros, it begins with Y, y, T, t or a digit 1 to 9; anything else false.
  bool boolReading() const;

  // Tagged JSON: {"flag": true}, {"int": 3}, {"real": 0.5}, {"text": "..."},
  // {"data": "<base64>"}, {"date": <seconds since 2001>}, {"list": [...]}, {"dict": {...}}.
  boost::json::value json() const;
  static std::optional<StoredValue> from(const boost::json::value& v);

  bool operator==(const StoredValue& other) const;
};

}  // namespace corvane
