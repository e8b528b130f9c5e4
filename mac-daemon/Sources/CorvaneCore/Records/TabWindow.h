#pragma once
// One open tab that shows a window, as the prompt watch and the tab rules see
// it: which window and process, whether the window is fitted to a viewer now,
// who holds the tab (the assistant left out; nobody for a prompt tab), and
// whether the tab shows a system prompt.
#include <cstdint>
#include <set>

namespace corvane {

struct TabWindow {
  int64_t windowId = 0;
  int64_t pid = 0;
  bool adapted = false;
  std::set<uint64_t> viewers;
  bool isPrompt = false;
  bool operator==(const TabWindow&) const = default;
};

}  // namespace corvane
