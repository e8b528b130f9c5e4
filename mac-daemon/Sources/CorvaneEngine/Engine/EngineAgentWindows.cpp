// Hooks over the assistant's windows for the wiring of several components, and
// her newly opened window coming forward: the window her keys go to is made the
// active, main window of its app, and how that went is logged.
#include <chrono>
#include <set>
#include <vector>
#include <string>

#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineAgentHooks.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Input/KeyRouting.h"
#include "CorvaneEngine/Input/KeysAndText.h"
#include "CorvaneEngine/Tabs/ActiveWindowLine.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

namespace engine_input_keys {
KeysAndText* keysAndTextOf(const std::weak_ptr<Engine>& weak);  // EngineInputKeys.cpp
}  // namespace engine_input_keys

namespace engine_agent_windows {

// The assistant's window list and the windows she holds, read when asked.
std::function<std::vector<AgentWindowInfo>()> agentWindowsOf(std::weak_ptr<Engine> weak) {
  return [agentOf = componentOf<AgentIntegration>(std::move(weak))] {
    auto* agent = agentOf();
    return agent ? agent->agentWindowInfos() : std::vector<AgentWindowInfo>{};
  };
}
std::function<std::vector<int64_t>()> heldWindowsOf(std::weak_ptr<Engine> weak) {
  return [agentOf = componentOf<AgentIntegration>(std::move(weak))] {
    auto* agent = agentOf();
    return agent ? agent->heldWindowIds() : std::vector<int64_t>{};
  };
}

std::function<std::set<int64_t>()> agentHeldOf(std::weak_ptr<Engine> weak) {
  return [weak]() -> std::set<int64_t> {
    auto self = weak.lock();
    auto* input = self ? self->component<ViewerInput>() : nullptr;
    return input ? input->agent().agentHeldTabIds() : std::set<int64_t>{};
  };
}
std::function<bool()> galleryOpenOf(std::weak_ptr<Engine> weak) {
  return [weak] {
    auto self = weak.lock();
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    return tabs && tabs->galleryIsOpen();
  };
}
std::function<bool()> movesCursorOf(std::weak_ptr<WindowInputDelivering> windowInput) {
  return [windowInput] {
    auto input = windowInput.lock();
    return input && input->movesCursor();
  };
}

// Asks the per-window input to make the tab's window the active, main window
// of its app; the check that comes back is logged when something had to change.
void makeAgentWindowActive(Engine& engine, const Tab& tab, bool opening) {
  const auto& input = engine.collaborators().windowInput;
  if (!tab.info || !input) return;
  const auto started = HostClock::now();
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  input->makeActive(tab.info->pid, tab.info->id, [weak, started, app = tab.info->app, opening](ActiveWindowCheck check) {
    auto self = weak.lock();
    if (!self) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - started).count();
    if (const auto line = activeWindowLine(check, app, ms, opening)) self->core().log(*line);
  });
}

std::function<void(ViewerId)> keepAgentWindowInFront(std::weak_ptr<Engine> weak) {
  return [weak](ViewerId viewer) {
    auto self = weak.lock();
    auto* half = engine_input_keys::keysAndTextOf(weak);
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!half || !half->keys || !tabs) return;
    if (const auto ref = half->keys->agentKeyboardTab(viewer))
      if (const auto tab = tabs->tab(ref->id)) makeAgentWindowActive(*self, *tab, false);
  };
}

std::function<void(int64_t windowId, ViewerId viewer)> bringOpenedAgentWindowForward(std::weak_ptr<Engine> weak) {
  return [weak](int64_t windowId, ViewerId viewer) {
    auto self = weak.lock();
    auto* half = engine_input_keys::keysAndTextOf(weak);
    auto* tabs = self ? self->component<WindowTabs>() : nullptr;
    if (!half || !half->keys || !tabs) return;
    // Only her keyboard tab, when it shows that window and is hers.
    const auto ref = half->keys->agentKeyboardTab(viewer);
    if (!ref || ref->windowId != windowId || !tabs->tabsOwnedBy(viewer).contains(ref->id)) return;
    if (const auto tab = tabs->tab(ref->id)) makeAgentWindowActive(*self, *tab, true);
  };
}

}  // namespace engine_agent_windows

}  // namespace corvane
