#pragma once
// A device's Trash and control-center requests: the Trash's state, moving
// desktop items to the Trash, emptying it, and control-center actions. Every
// change runs as a job of the serial chain after the driver's-seat rule, and
// each answer goes to the requesting viewer only. Paths a device names pass
// the folder policy before the Trash sees them.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Policies/PromptAudience.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Desk/DeskReaders.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane {

class TrashAndControl : public std::enable_shared_from_this<TrashAndControl> {
 public:
  static constexpr std::string_view menuRefusal = "only the device driving the Mac runs its menu commands";

  // Unset readers answer as an empty Trash and an empty control center; an
  // unset seat rule lets nobody act.
  struct Services {
    std::shared_ptr<TrashReading> trashReader;
    std::shared_ptr<DeskTrashing> desk;
    std::shared_ptr<ControlCenterReading> controlCenter;
    std::optional<FolderPolicy> policy;  // none: the owner's policy
    std::function<boost::asio::awaitable<bool>(ViewerId, bool takeover, std::string what)> takesTheMac;
    // Reloads the folder listings of a path ("trash:" for the Trash's).
    std::function<void(const std::string& path)> folderChanged;
    // The device that asked the Finder to move items, for the prompts that follow.
    std::function<void(FinderAsk)> noteFinderAsk;
  };

  static std::shared_ptr<TrashAndControl> make(EngineCore& core, Services services);

  // The `trash` request: the viewer follows the Trash from now on and gets its state.
  void followTrash(ViewerId viewer);
  boost::asio::awaitable<void> trashItems(ViewerId viewer, client::TrashItems m);
  boost::asio::awaitable<void> emptyTrash(ViewerId viewer, client::EmptyTrash m);
  boost::asio::awaitable<void> control(ViewerId viewer, client::Control m);
  // The Trash's listings reload, and every viewer that follows the Trash gets its state again.
  void trashChanged();

  // The action as log lines name it.
  static std::string describe(const ControlAction& action);

 private:
  TrashAndControl(EngineCore& core, Services services);
  void join();
  boost::asio::awaitable<bool> allowed(ViewerId viewer, bool takeover, std::string what);
  boost::asio::awaitable<void> sendTrash(ViewerId viewer);
  std::string deviceKey(ViewerId viewer) const;

  EngineCore& core_;
  const Services services_;
  const FolderPolicy policy_;
};

}  // namespace corvane
