// Closing tabs: who may close which tab, and why a refusal says what it says.
#include <algorithm>
#include <string>
#include <vector>

#include "CorvaneCore/Policies/TabClosePolicy.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

std::optional<std::string> WindowTabs::parkedDevice(int64_t tabId) const {
  return parked.read([&](const ParkedTabs& p) -> std::optional<std::string> {
    for (const auto& [device, group] : p.groups)
      if (group.tabs.contains(tabId)) return device;
    return std::nullopt;
  });
}

TabCloseVerdict WindowTabs::closeVerdict(const Tab& tab, ViewerId requester) const {
  // Two connections of one device are one holder.
  std::vector<ConductorID> holderIds;
  for (ViewerId holder : holders(tab.id)) {
    auto id = core_.identity(holder);
    if (std::find(holderIds.begin(), holderIds.end(), id) == holderIds.end()) holderIds.push_back(std::move(id));
  }
  std::optional<ConductorID> parkedFor;
  if (auto device = parkedDevice(tab.id)) parkedFor = ConductorID::device(*device);
  const ConductorID who = core_.identity(requester);
  const bool drives = core_.drives(requester);
  const bool isHers = hooks_.agentHeldTabIds && hooks_.agentHeldTabIds().contains(tab.id);
  const auto record = core_.viewer(requester);
  const bool requesterIsHer = record && record->isAgent();
  return TabClosePolicy::verdict(holderIds, parkedFor, who, drives, isHers, requesterIsHer);
}

std::string WindowTabs::closeRefusal(TabCloseVerdict verdict, const Tab& tab, const std::string& requesterName) const {
  switch (verdict) {
    case TabCloseVerdict::close:
      return {};
    case TabCloseVerdict::hers:
      return "a aba é da Rodazi";
    case TabCloseVerdict::another: {
      std::vector<std::string> names;
      for (ViewerId holder : holders(tab.id)) {
        auto name = core_.channel ? core_.channel->deviceName(holder) : std::nullopt;
        names.push_back(name ? *name : std::string(otherHolder));
      }
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      std::string text = "a aba é de ";
      for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
      return text;
    }
    case TabCloseVerdict::parked: {
      const auto device = parkedDevice(tab.id);
      return "a aba está estacionada para " + (device ? *device : std::string(otherHolder));
    }
    case TabCloseVerdict::notDriving:
      return "a aba não é de ninguém e " + requesterName + " não conduz o Mac";
  }
  return {};
}

bool WindowTabs::mayClose(const Tab& tab, ViewerId requester, std::string_view doing) const {
  const auto verdict = closeVerdict(tab, requester);
  if (verdict == TabCloseVerdict::close) return true;
  const std::string name = core_.deviceName(requester);
  const std::string app = tab.info ? tab.info->app : std::string(Tab::noWindowApp);
  const int64_t windowId = tab.info ? tab.info->id : 0;
  core_.log(std::string(doing) + " a aba '" + app + "' (janela " + std::to_string(windowId) +
            ") recusado: pedido por " + name + ", " + closeRefusal(verdict, tab, name));
  return false;
}

}  // namespace corvane
