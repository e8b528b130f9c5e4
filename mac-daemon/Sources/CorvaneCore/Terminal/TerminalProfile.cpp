#include "CorvaneCore/Terminal/TerminalProfile.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cmath>

namespace corvane {

std::optional<TerminalProfile::Cursor> TerminalProfile::Cursor::fromRaw(std::string_view raw) {
  if (raw == "block") return Cursor(block);
  if (raw == "underline") return Cursor(underline);
  if (raw == "bar") return Cursor(bar);
  return std::nullopt;
}

TerminalProfile::Cursor TerminalProfile::Cursor::fromType(std::optional<int64_t> type) {
  if (type == 1) return Cursor(underline);
  if (type == 2) return Cursor(bar);
  return Cursor(block);
}

std::string_view TerminalProfile::Cursor::raw() const {
  switch (value) {
    case underline: return "underline";
    case bar: return "bar";
    case block: break;
  }
  return "block";
}

std::string TerminalProfile::hex(double red, double green, double blue, double alpha) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (double c : {red, green, blue, alpha}) {
    // NaN compares false both ways and lands on 0 with the first test inverted.
    double clamped = !(c > 0) ? 0.0 : (c > 1 ? 1.0 : c);
    auto v = static_cast<unsigned>(std::round(clamped * 255.0));
    out += digits[(v >> 4) & 0xF];
    out += digits[v & 0xF];
  }
  return out;
}

boost::json::object TerminalProfile::fields() const {
  boost::json::object o;
  o["name"] = name;
  o["font"] = fontName;
  o["size"] = fontSize;
  o["foreground"] = foreground;
  o["bold"] = bold;
  o["background"] = background;
  o["cursorColor"] = cursorColor;
  o["selection"] = selection;
  o["cursor"] = std::string(cursor.raw());
  o["blink"] = blink;
  boost::json::array palette;
  for (const auto& c : ansi) palette.emplace_back(c);
  o["ansi"] = std::move(palette);
  o["user"] = user;
  return o;
}

}  // namespace corvane
