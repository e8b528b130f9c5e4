#pragma once
// Hooks over the assistant's windows, the tab gallery and the assistant's
// pointer that several components' wiring hands on (EngineAgentWindows.cpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class Engine;
class WindowInputDelivering;
struct AgentWindowInfo;

namespace engine_agent_windows {
// The assistant's window list and the windows she holds, read when asked.
std::function<std::vector<AgentWindowInfo>()> agentWindowsOf(std::weak_ptr<Engine> weak);
std::function<std::vector<int64_t>()> heldWindowsOf(std::weak_ptr<Engine> weak);
// The tabs she holds, and whether the tab gallery is open.
std::function<std::set<int64_t>()> agentHeldOf(std::weak_ptr<Engine> weak);
std::function<bool()> galleryOpenOf(std::weak_ptr<Engine> weak);
// Her keyboard tab's window made the active one of its app (before her routed actions).
std::function<void(ViewerId)> keepAgentWindowInFront(std::weak_ptr<Engine> weak);
// Whether her input moves the real pointer (so the owner's own input must pause it).
std::function<bool()> movesCursorOf(std::weak_ptr<WindowInputDelivering> windowInput);
}  // namespace engine_agent_windows

}  // namespace corvane
