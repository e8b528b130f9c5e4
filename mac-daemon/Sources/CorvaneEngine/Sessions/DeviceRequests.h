#pragma once
// Small requests of a person's device that the engine forwards: the widget's
// cloud credential (obtained by the application's provider and relayed to the
// asking device), the device's push registration, the owner's account token a
// device hands over (the one request a device without an account may send),
// and the order of its dock.
// The assistant's connection is not a person: its requests are dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Records/PushDevice.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class DeviceRequests : public std::enable_shared_from_this<DeviceRequests> {
 public:
  struct Hooks {
    // The desk feed's store of a device's dock order.
    std::function<void(const std::vector<std::string>& bundleIds, ViewerId from)> updateDockOrder;
  };

  static constexpr std::string_view noAccountText = "No Wendrel account on this Mac";

  // Routes `widgetCredential`, `pushToken`, `agentAccount` and `dockOrder`. The core must outlive it.
  static std::shared_ptr<DeviceRequests> make(EngineCore& core, Hooks hooks = {});
  DeviceRequests(const DeviceRequests&) = delete;
  DeviceRequests& operator=(const DeviceRequests&) = delete;

  // Answers at once without a provider; otherwise asks it in a task of its
  // own, so that several devices may ask at the same time.
  void widgetCredential(ViewerId from, const std::string& id);
  void pushToken(ViewerId from, const PushDevice& device);
  void dockOrder(ViewerId from, const std::vector<std::string>& order);
  void accountToken(ViewerId from, const std::string& token, const std::optional<std::string>& label);

 private:
  DeviceRequests(EngineCore& core, Hooks hooks);
  void join();
  bool isPerson(ViewerId id) const;

  EngineCore& core_;
  const Hooks hooks_;
};

}  // namespace corvane
