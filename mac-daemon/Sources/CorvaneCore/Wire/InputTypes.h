#pragma once
// The small vocabularies of input messages: key modifiers, drag and scroll phases, and the
// finger-lift velocity reported with the last scroll of a gesture.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct KeyModifier {
  enum Value : uint8_t { command, option, control, shift, function };
  static constexpr std::array<Value, 5> allCases{command, option, control, shift, function};

  constexpr KeyModifier(Value v = command) : value(v) {}
  constexpr operator Value() const { return value; }

  // Lower-cases the name and maps the accepted spellings ("cmd", "meta", "alt", "fn", ...).
  static std::optional<KeyModifier> parse(std::string_view name);
  // The five raw values only, exactly as written.
  static std::optional<KeyModifier> fromRaw(std::string_view raw);
  std::string_view raw() const;
  // The modifier's bit in the flags of a synthetic event.
  uint64_t cgFlag() const;

  Value value;
};

// Key "modifiers": a list of text, absent = empty; names that do not parse are skipped; order and
// repeats are kept. Any element of another type makes the whole list absent (so: empty).
std::vector<KeyModifier> modifiers(const boost::json::object& message);

enum class DragPhase : uint8_t { began, moved, ended };
std::optional<DragPhase> dragPhase(std::string_view raw);
std::string_view rawValue(DragPhase p);

enum class ScrollPhase : uint8_t { none, began, changed, ended };
std::optional<ScrollPhase> scrollPhase(std::string_view raw);
std::string_view rawValue(ScrollPhase p);
// The event-field values the injector writes.
int64_t cgScrollPhase(ScrollPhase p);
int64_t cgMomentumPhase(ScrollPhase p);

struct ScrollLift {
  double x = 0;
  double y = 0;
  // "liftX" and "liftY", both reals; otherwise no lift. Never makes a message fail.
  static std::optional<ScrollLift> decode(const boost::json::object& message);
  bool operator==(const ScrollLift&) const = default;
};

}  // namespace corvane
