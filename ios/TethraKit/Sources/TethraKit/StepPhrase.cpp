#include "TethraKit/StepPhrase.h"

#include <vector>

#include "CorvaneCore/JsonRead.h"

namespace tethra::StepPhrase {

namespace {

constexpr std::string_view kDot = "\u00B7";

struct Phrases {
  std::string_view present, past;
};
constexpr std::array<Phrases, 22> kPhrases{{
    {"Looking at the screen\u2026", "Looked at the screen"},
    {"Didn't find it \u2014 nothing clicked", "Missed a click"},
    {"Clicking\u2026", "Clicked"},
    {"Typing\u2026", "Typed"},
    {"Pressing keys\u2026", "Pressed keys"},
    {"Opening an app\u2026", "Opened an app"},
    {"Checking the open apps\u2026", "Checked the open apps"},
    {"Using the menu\u2026", "Used a menu"},
    {"Waiting for the screen\u2026", "Waited for the screen"},
    {"Taking a picture for you\u2026", "Took a picture"},
    {"Asking you\u2026", "Asked you"},
    {"Asking to unlock the Mac\u2026", "Asked to unlock"},
    {"Talking to an app\u2026", "Talked to an app"},
    {"Checking your calendar\u2026", "Checked your calendar"},
    {"Checking your reminders\u2026", "Checked your reminders"},
    {"Running a command\u2026", "Ran a command"},
    {"Searching the web\u2026", "Searched the web"},
    {"Working with files\u2026", "Worked with files"},
    {"Remembering\u2026", "Remembered"},
    {"Looking closer\u2026", "Looked closer"},
    {"Planning\u2026", "Planned"},
    {"Working on the Mac\u2026", "Worked on the Mac"},
}};

// The text split at its first middle dot, empty pieces left out.
std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  auto at = text.find(kDot);
  std::string_view first = at == std::string_view::npos ? text : text.substr(0, at);
  if (!first.empty()) out.push_back(first);
  if (at != std::string_view::npos) {
    auto rest = text.substr(at + kDot.size());
    if (!rest.empty()) out.push_back(rest);
  }
  return out;
}

std::string_view trimBlanks(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

std::string_view present(Kind k) { return kPhrases[static_cast<std::size_t>(k)].present; }
std::string_view past(Kind k) { return kPhrases[static_cast<std::size_t>(k)].past; }

std::optional<std::string> statusLine(std::string_view text) {
  auto parts = pieces(text);
  if (parts.size() != 2 || trimBlanks(parts[0]) != statusTool) return std::nullopt;
  auto status = corvane::jr::trimmed(parts[1]);
  if (status.empty()) return std::nullopt;
  return std::string(status);
}

Kind kind(std::string_view text) {
  auto parts = pieces(text);
  std::string_view name = parts.empty() ? text : trimBlanks(parts[0]);
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (name == n) return true;
    return false;
  };
  if (is({"vorn_look", "vorn_zoom"})) return Kind::look;
  if (is({"vorn_click"})) return contains(text, "\"clicked\": false") ? Kind::missedClick : Kind::click;
  if (is({"vorn_type", "vorn_set_value"})) return Kind::typing;
  if (is({"vorn_key"})) return Kind::keys;
  if (is({"vorn_open"})) return Kind::openApp;
  if (is({"vorn_apps"})) return Kind::apps;
  if (is({"vorn_menus", "vorn_menu"})) return Kind::menu;
  if (is({"vorn_wait"})) return Kind::wait;
  if (is({"vorn_send_screenshot"})) return Kind::picture;
  if (is({"vorn_ask"})) return Kind::ask;
  if (is({"vorn_unlock"})) return Kind::unlock;
  if (is({"vorn_script", "vorn_do"})) return Kind::appTalk;
  if (is({"vorn_calendar"})) return Kind::calendar;
  if (is({"vorn_reminders"})) return Kind::reminders;
  if (is({"terminal"})) return Kind::command;
  if (name.starts_with("web")) return Kind::web;
  if (contains(name, "file") || name == "patch") return Kind::files;
  if (contains(name, "memory") || name == "session_search") return Kind::memory;
  if (contains(name, "vision") || contains(name, "image")) return Kind::lookCloser;
  if (contains(name, "todo")) return Kind::plan;
  return Kind::other;
}

std::string phrase(std::string_view text) {
  if (auto status = statusLine(text)) return *status;
  return std::string(present(kind(text)));
}

std::string summary(std::string_view text) {
  if (auto status = statusLine(text)) return *status;
  return std::string(past(kind(text)));
}

}  // namespace tethra::StepPhrase
