#pragma once
// A value of a system dictionary (window-list records, the login session
// dictionary, capture attachments) as the system hands it over: possibly absent
// and possibly of another type than the reader expects. The readers below give
// nothing for a value of the wrong type, so callers treat it as missing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "platform/Geometry.h"

namespace platform {

// A dictionary of numbers only, as a rectangle is stored in a window record
// ("X", "Y", "Width", "Height"). A key whose value was not a number is absent.
struct NumberDictionary {
  std::map<std::string, double> entries;

  std::optional<double> number(const std::string& key) const {
    auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  // The rectangle the dictionary makes: all four keys must be present.
  std::optional<Rect> rect() const {
    auto x = number("X"), y = number("Y"), w = number("Width"), h = number("Height");
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect{*x, *y, *w, *h};
  }
  static NumberDictionary of(const Rect& r) {
    return {{{"X", r.x}, {"Y", r.y}, {"Width", r.width}, {"Height", r.height}}};
  }
  friend bool operator==(const NumberDictionary&, const NumberDictionary&) = default;
};

// Integer and real numbers are distinct types, as the system's number objects
// report them; a flag is not a number.
using PropertyValue = std::variant<std::monostate, int64_t, double, bool, std::string, NumberDictionary>;

inline bool isPresent(const PropertyValue& v) { return !std::holds_alternative<std::monostate>(v); }

inline std::optional<int64_t> integerValue(const PropertyValue& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  return std::nullopt;
}
// A real reads both real and integer numbers.
inline std::optional<double> realValue(const PropertyValue& v) {
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<int64_t>(&v)) return static_cast<double>(*p);
  return std::nullopt;
}
inline std::optional<bool> flagValue(const PropertyValue& v) {
  if (auto p = std::get_if<bool>(&v)) return *p;
  return std::nullopt;
}
inline std::optional<std::string> textValue(const PropertyValue& v) {
  if (auto p = std::get_if<std::string>(&v)) return *p;
  return std::nullopt;
}
inline std::optional<NumberDictionary> dictionaryValue(const PropertyValue& v) {
  if (auto p = std::get_if<NumberDictionary>(&v)) return *p;
  return std::nullopt;
}
inline std::optional<Rect> rectValue(const PropertyValue& v) {
  if (auto p = std::get_if<NumberDictionary>(&v)) return p->rect();
  return std::nullopt;
}

using PropertyDictionary = std::map<std::string, PropertyValue>;

}  // namespace platform
