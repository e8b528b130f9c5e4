// The Mac's window events reach the engine's components through one relay;
// new windows follow a touch into tabs and the menu bar follows the front app.
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/EngineSeams.h"

#include <set>
#include <type_traits>
#include <utility>

#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/NewWindowFollowing.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

void Engine::adoptWindowEventRelay() {
  auto& core = *core_;
  // The Mac's window events reach the components that listen through the
  // relay, which also owns the engine's one window-verdict book.
  adopt(WindowEventRelay::make(
      core, collaborators_->tabs.windowEvents,
      WindowVerdicts::make(core.context, collaborators_->platform.accessibility,
                           collaborators_->platform.windowServer)));
}

void Engine::followNewWindows() {
  auto& core = *core_;
  std::weak_ptr<Engine> weak = weak_from_this();
  // New windows and apps that come forward follow a touch or a menu pick into tabs.
  if (auto* relay = component<WindowEventRelay>(); relay && component<WindowTabs>()) {
    NewWindowFollowing::Services follow;
    follow.workspace = collaborators_->platform.workspace;
    follow.notePanelWindow = [weak](const AppWindow& window) {
      auto self = weak.lock();
      if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->notePanelWindow(window);
    };
    follow.panelPassed = [weak](int64_t pid) {
      auto self = weak.lock();
      if (auto* prompts = self ? self->component<SystemPrompts>() : nullptr) prompts->panelPassed(pid);
    };
    auto following = NewWindowFollowing::make(core, component<WindowTabs>()->shared_from_this(), std::move(follow));
    following->listenTo(*relay);
    adopt(std::move(following));
  }
  // The desktop's viewers ask for the menu bar again when another app comes to the front.
  if (auto* relay = component<WindowEventRelay>()) {
    WindowEventRelay::Listener menus;
    menus.onAppActivated = [weak](const ActivatedApp& app) {
      auto self = weak.lock();
      if (auto* input = self ? self->component<ViewerInput>() : nullptr) input->tellMenusChanged(app);
    };
    relay->listen(std::move(menus));
  }
}

}  // namespace corvane
