#pragma once
// A question of the updater as a window shows it: its text, a line of detail,
// and buttons in order, the first the default.
#include <string>
#include <vector>

namespace corvane {

struct UpdateQuestion {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;
};

}  // namespace corvane
