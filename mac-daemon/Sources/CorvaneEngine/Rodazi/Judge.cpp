#include "CorvaneEngine/Rodazi/Judge.h"

#include "CorvaneEngine/Rodazi/RecipeCatalog.h"

namespace corvane {

JudgeTurnInfo JudgeVerdict::turnInfo(std::string turn) const {
  return JudgeTurnInfo{std::move(turn), route, confidence, destructive, needsWindow, difficulty, source};
}

const std::vector<JudgeOption>& JudgeOptions::fixed() {
  static const std::vector<JudgeOption> routes{
      {"calendar", "read or create events in the user's Calendar"},
      {"reminders", "read or create items in the user's Reminders"},
      {"menus", "read an app's menu bar items without opening a window"},
      {"screenshot", "send the user a picture of an app's window"},
      {"script",
       "write and run an AppleScript for something no recipe covers and no window is needed for (a system setting, "
       "a value to read, a batch over an app's data)"},
      {"window",
       "open the app's window and click, type or read in it, for anything no recipe covers (clicking, deleting, "
       "replying, apps without a recipe)"},
      {"conversation", "just talk, nothing to do on the Mac"},
  };
  return routes;
}

std::vector<JudgeOption> JudgeOptions::all(const std::vector<Recipe>& recipes) {
  std::vector<JudgeOption> out;
  out.reserve(recipes.size() + fixed().size());
  for (const auto& r : recipes) out.push_back({r.name, r.description});
  out.insert(out.end(), fixed().begin(), fixed().end());
  return out;
}

std::string JudgeError::description() const {
  switch (kind) {
    case Kind::http:
      return "The judge service answered with HTTP status " + std::to_string(status) + ".";
    case Kind::malformed:
      return "The judge service's answer could not be read (" + text + ").";
    case Kind::noKey:
      return "No TypeSafe key is stored.";
    case Kind::transport:
      return transportError.message;
    case Kind::localNotReady:
      return "The on-device language model is not available (" + text + ").";
    case Kind::localModel:
      return text;
    case Kind::unavailable:
      return "No judge is configured.";
  }
  return text;
}

}  // namespace corvane
