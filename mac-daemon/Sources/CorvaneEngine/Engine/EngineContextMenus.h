#pragma once
// The engine's one context-menu relay: made with the engine over the Mac's
// facilities, it hears the window events' menu notices, answers the devices'
// "context_menu_*" messages, lets a departed device's menus go quietly and
// tells a device that lost the Mac that its menu is gone.
#include <functional>
#include <memory>
#include <vector>

#include "CorvaneEngine/Server/ViewerLink.h"

namespace corvane {

class Engine;

// Builds the relay, adopts it as a component and wires its hooks, routes,
// window events and departure step. Call once the window-event relay exists.
void adoptContextMenus(Engine& engine);

// The driver's seat's hand-over step: the menus of every viewer outside
// `keeping` (the new driver's connections) are given up, their devices told.
std::function<void(const std::vector<ViewerId>& keeping)> contextMenusTakenOver(std::weak_ptr<Engine> engine);

}  // namespace corvane
