#pragma once
// Which tab each viewer looks at and which tab is active: `setFocus` records
// a viewer's focus and claims the tab for it; `activate` makes a tab the
// active one and announces it; `activeName` names the driver for busy answers.
//
// This is the least the tab opening needs: activation here marks the tab
// active, re-applies its quality and sends every viewer its tab list. Fitting
// on activation, keyframes, the black-frame return and bringing the window
// forward join this component as the focus work lands.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "CorvaneEngine/Engine/EngineCore.h"

namespace corvane {

class Tab;
class WindowTabs;

class TabFocus : public std::enable_shared_from_this<TabFocus> {
 public:
  static constexpr std::string_view otherDevice = "outro dispositivo";

  struct Services {
    std::function<WindowTabs*()> windowTabs;
    std::function<void(Tab&)> applyQuality;
    // File panels open for the tab, offered again to the viewer.
    std::function<void(ViewerId, int64_t tabId)> reofferFilePanels;
  };

  TabFocus(EngineCore& core, Services services);

  void setFocus(ViewerId viewer, int64_t tabId);
  boost::asio::awaitable<void> activate(int64_t tabId, bool fitting, bool bringsForward);
  // The driver's device name; "outro dispositivo" without a driver or a name.
  std::string activeName() const;

 private:
  EngineCore& core_;
  const Services services_;
};

}  // namespace corvane
