#include "CorvaneEngine/Input/TabFocus.h"

#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

TabFocus::TabFocus(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

void TabFocus::setFocus(ViewerId viewer, int64_t tabId) {
  core_.withViewer(viewer, [&](Viewer& v) { v.focusedTab = tabId; });
  if (auto* tabs = services_.windowTabs ? services_.windowTabs() : nullptr)
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tabId, viewer); });
  if (services_.reofferFilePanels) services_.reofferFilePanels(viewer, tabId);
}

boost::asio::awaitable<void> TabFocus::activate(int64_t tabId, bool /*fitting*/, bool /*bringsForward*/) {
  auto* tabs = services_.windowTabs ? services_.windowTabs() : nullptr;
  const auto tab = tabs ? tabs->tab(tabId) : nullptr;
  if (!tab) {
    core_.log("aba " + std::to_string(tabId) + " não existe");
    co_return;
  }
  tab->state.with([](Tab::State& s) { s.isActive = true; });
  if (services_.applyQuality) services_.applyQuality(*tab);
  tabs->broadcastSnapshot();
  co_return;
}

std::string TabFocus::activeName() const {
  const auto seat = core_.activeViewer.get();
  const auto name = seat ? core_.channel->deviceName(*seat) : std::nullopt;
  return name ? *name : std::string(otherDevice);
}

}  // namespace corvane
