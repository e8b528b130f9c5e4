#include "CorvaneCore/Wire/InputTypes.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/ViewerNumbers.h"

namespace corvane {

namespace {
bool equalsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<KeyModifier> KeyModifier::parse(std::string_view name) {
  // Spellings are ASCII; a non-ASCII name lower-cases to something that matches none of them.
  for (std::string_view s : {"cmd", "command", "meta"}) {
    if (equalsLower(name, s)) return KeyModifier(command);
  }
  for (std::string_view s : {"opt", "option", "alt"}) {
    if (equalsLower(name, s)) return KeyModifier(option);
  }
  for (std::string_view s : {"ctrl", "control"}) {
    if (equalsLower(name, s)) return KeyModifier(control);
  }
  if (equalsLower(name, "shift")) return KeyModifier(shift);
  for (std::string_view s : {"fn", "function"}) {
    if (equalsLower(name, s)) return KeyModifier(function);
  }
  return std::nullopt;
}

std::optional<KeyModifier> KeyModifier::fromRaw(std::string_view raw) {
  for (Value v : allCases) {
    if (KeyModifier(v).raw() == raw) return KeyModifier(v);
  }
  return std::nullopt;
}

std::string_view KeyModifier::raw() const {
  switch (value) {
    case command: return "command";
    case option: return "option";
    case control: return "control";
    case shift: return "shift";
    case function: return "function";
  }
  return "command";
}

uint64_t KeyModifier::cgFlag() const {
  switch (value) {
    case command: return 0x100000;
    case option: return 0x80000;
    case control: return 0x40000;
    case shift: return 0x20000;
    case function: return 0x800000;
  }
  return 0;
}

std::vector<KeyModifier> modifiers(const boost::json::object& message) {
  std::vector<KeyModifier> out;
  const auto* list = jr::arrayAt(message, "modifiers");
  if (list == nullptr) return out;
  for (const auto& e : *list) {
    if (!e.is_string()) return {};
  }
  for (const auto& e : *list) {
    const auto& s = e.get_string();
    if (auto m = KeyModifier::parse(std::string_view(s.data(), s.size()))) out.push_back(*m);
  }
  return out;
}

std::optional<DragPhase> dragPhase(std::string_view raw) {
  if (raw == "began") return DragPhase::began;
  if (raw == "moved") return DragPhase::moved;
  if (raw == "ended") return DragPhase::ended;
  return std::nullopt;
}

std::string_view rawValue(DragPhase p) {
  switch (p) {
    case DragPhase::began: return "began";
    case DragPhase::moved: return "moved";
    case DragPhase::ended: return "ended";
  }
  return "began";
}

std::optional<ScrollPhase> scrollPhase(std::string_view raw) {
  if (raw == "none") return ScrollPhase::none;
  if (raw == "began") return ScrollPhase::began;
  if (raw == "changed") return ScrollPhase::changed;
  if (raw == "ended") return ScrollPhase::ended;
  return std::nullopt;
}

std::string_view rawValue(ScrollPhase p) {
  switch (p) {
    case ScrollPhase::none: return "none";
    case ScrollPhase::began: return "began";
    case ScrollPhase::changed: return "changed";
    case ScrollPhase::ended: return "ended";
  }
  return "none";
}

int64_t cgScrollPhase(ScrollPhase p) {
  switch (p) {
    case ScrollPhase::none: return 0;
    case ScrollPhase::began: return 1;
    case ScrollPhase::changed: return 2;
    case ScrollPhase::ended: return 4;
  }
  return 0;
}

int64_t cgMomentumPhase(ScrollPhase p) {
  switch (p) {
    case ScrollPhase::none: return 0;
    case ScrollPhase::began: return 1;
    case ScrollPhase::changed: return 2;
    case ScrollPhase::ended: return 3;
  }
  return 0;
}

std::optional<ScrollLift> ScrollLift::decode(const boost::json::object& message) {
  auto x = jr::viewer::real(message, "liftX");
  auto y = jr::viewer::real(message, "liftY");
  if (!x || !y) return std::nullopt;
  return ScrollLift{*x, *y};
}

}  // namespace corvane
