#pragma once
// The look the owner chose for the Mac's Terminal app (font, colours, cursor, palette), as a
// device draws its terminal sessions with it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct TerminalProfile {
  struct Cursor {
    enum Value : uint8_t { block, underline, bar };
    constexpr Cursor(Value v = block) : value(v) {}
    constexpr operator Value() const { return value; }
    static std::optional<Cursor> fromRaw(std::string_view raw);
    // The Terminal app's cursor-type number: 1 underline, 2 bar, anything else (or none) block.
    static Cursor fromType(std::optional<int64_t> type);
    std::string_view raw() const;
    Value value;
  };

  std::string name;
  std::string fontName;
  double fontSize = 11;
  std::string foreground;
  std::string bold;
  std::string background;
  std::string cursorColor;
  std::string selection;
  Cursor cursor;
  bool blink = false;
  std::array<std::string, 16> ansi;
  std::string user;

  static constexpr std::string_view defaultFont = "SFMono-Regular";
  static constexpr double defaultFontSize = 11;
  static constexpr std::string_view defaultForeground = "#000000FF";
  static constexpr std::string_view defaultBackground = "#FFFFFFFF";
  static constexpr std::string_view defaultCursorColor = "#929292FF";
  static constexpr std::string_view defaultSelection = "#B4D5FEFF";
  // The Terminal app's standard palette: black, red, green, yellow, blue, magenta, cyan, white,
  // then the bright variants.
  static constexpr std::array<std::string_view, 16> terminalAppANSI{
      "#000000FF", "#C23621FF", "#25BC24FF", "#ADAD27FF", "#492EE1FF", "#D338D3FF", "#33BBC8FF", "#CBCCCDFF",
      "#818383FF", "#FC391FFF", "#31E722FF", "#EAEC23FF", "#5833FFFF", "#F935F8FF", "#14F0F0FF", "#E9EBEBFF"};

  // "#RRGGBBAA": each component clamped to 0...1, times 255, rounded half away from zero.
  static std::string hex(double red, double green, double blue, double alpha);

  // The twelve keys: "name", "font", "size", "foreground", "bold", "background", "cursorColor",
  // "selection", "cursor", "blink", "ansi", "user".
  boost::json::object fields() const;

  bool operator==(const TerminalProfile&) const = default;
};

}  // namespace corvane
