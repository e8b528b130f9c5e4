#include "CorvaneEngine/Sessions/OwnerInputMonitor.h"

#include "CorvaneEngine/Bridge/SyntheticMarker.h"

namespace corvane {

using platform::EventType;

OwnerInputMonitor::OwnerInputMonitor(std::weak_ptr<platform::EventTap> tap, Entries entries)
    : tap_(std::move(tap)), entries_(std::move(entries)) {}

std::shared_ptr<OwnerInputMonitor> OwnerInputMonitor::watch(const std::shared_ptr<platform::EventTap>& tap,
                                                            Entries entries) {
  std::shared_ptr<OwnerInputMonitor> monitor(new OwnerInputMonitor(tap, std::move(entries)));
  std::weak_ptr<OwnerInputMonitor> weak = monitor;
  if (tap)
    tap->observeEvents([weak](const platform::Event& event) {
      if (auto self = weak.lock()) self->handle(event);
    });
  return monitor;
}

bool OwnerInputMonitor::bringsBack(EventType type) {
  switch (type) {
    case EventType::keyDown: case EventType::leftMouseDown: case EventType::rightMouseDown:
    case EventType::otherMouseDown: case EventType::scrollWheel:
      return true;
    default:
      return false;
  }
}

bool OwnerInputMonitor::secureInput(platform::Accessibility& ax) {
  const auto focused = ax.copyAttributeValue(ax.systemWideElement(), platform::AX::focusedUIElement);
  const auto* element = focused.ok() ? std::get_if<platform::AXElement>(&focused.value) : nullptr;
  if (!element) return false;
  const auto subrole = ax.copyAttributeValue(*element, platform::AX::subrole);
  const auto* text = subrole.ok() ? std::get_if<std::string>(&subrole.value) : nullptr;
  return text && *text == platform::AX::secureTextFieldSubrole;
}

void OwnerInputMonitor::handle(const platform::Event& event) {
  if (event.type == EventType::null) return;
  // The host's own synthetic events carry its marker or its process id.
  if (auto tap = tap_.lock(); tap && isSyntheticEvent(event, tap->hostPid())) return;

  if (entries_.ownerTouchedMac) entries_.ownerTouchedMac();
  // Input at the host's own windows is the host's: it is counted, but tells nothing of the owner
  // using the Mac's other apps.
  const bool onHostWindow = (entries_.hostCovers && entries_.hostCovers(event.location.x, event.location.y)) ||
                            (entries_.onHostWindow && entries_.onHostWindow(event));
  if (!onHostWindow && entries_.ownerInput) entries_.ownerInput();
  if (!onHostWindow && event.type == EventType::mouseMoved && entries_.ownerMovedMouse)
    entries_.ownerMovedMouse(event.location);
  if (bringsBack(event.type) && entries_.bringsWindowsBack && entries_.bringsWindowsBack() && entries_.ownerAtTheMac)
    entries_.ownerAtTheMac(HostClock::now());
}

}  // namespace corvane
