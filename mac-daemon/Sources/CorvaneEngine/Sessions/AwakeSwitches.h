#pragma once
// The host-wide switches that the application and a person's device can both
// work: keep the Mac awake, hold it awake with the lid closed, and update the
// host. Who may flip them from a device, what the application is told, and
// the messages that keep every person's device in step. The power assertion
// itself is the sleep guard's; the lid-closed hold and the update are the
// application's.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Link/HostUpdate.h"
#include "CorvaneCore/Services/UpdateGate.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Sessions/LidAwakeGate.h"
#include "CorvaneEngine/Video/SleepGuard.h"

namespace corvane {

class AwakeSwitches : public std::enable_shared_from_this<AwakeSwitches> {
 public:
  struct Hooks {
    std::function<int64_t()> deviceCount;  // the connected devices, one per device
    std::function<bool()> agentTurn;       // the assistant's worker runs a turn
  };

  // Routes `stayAwake`, `lidAwake` and `hostUpdate`, fills the departure steps
  // `hostUpdate` and `sleepGuard`. The core and the guard must outlive it.
  static std::shared_ptr<AwakeSwitches> make(EngineCore& core, SleepGuard& guard, Hooks hooks = {});
  AwakeSwitches(const AwakeSwitches&) = delete;
  AwakeSwitches& operator=(const AwakeSwitches&) = delete;

  // From the application.
  void setStayAwake(bool on);
  void setLidAwakeSupported(bool supported);
  void setLidAwake(bool on);
  void setLidAwakeStatus(LidHelperStatus helper, bool active, std::optional<std::string> reason);
  void announceHostUpdate(const HostUpdateState& state);
  UpdateUsage updateUsage() const;

  // From devices.
  void switchStayAwake(bool on, ViewerId from);
  void switchLidAwake(bool on, ViewerId from);
  void requestHostUpdate(ViewerId from);

  // After each person's hello and when a viewer leaves.
  void refreshDeviceCount();
  // What a person's device is told in its welcome besides the stay-awake
  // switch (the hello desk sends that): the lid state where the Mac supports
  // it, and an update under way.
  void welcomeExtras(ViewerId id);
  bool stayAwakeOption() const { return guard_.option(); }

  bool lidAwakeSupported() const { return lid_.supported(); }
  LidAwakeState lidAwakeState() const { return lid_.snapshot(); }
  std::optional<HostUpdateState> hostUpdateState() const;
  // The person's main viewers, in the channel's order.
  std::vector<ViewerId> hostUpdateAudience() const;

 private:
  AwakeSwitches(EngineCore& core, SleepGuard& guard, Hooks hooks);
  void join();
  bool isPersonMain(ViewerId id) const;
  void toAudience(const ServerMessage& message) const;
  void applyLid(const std::function<LidAwakeGate::Change(LidAwakeGate&)>& change, bool deviceCount);

  struct HostUpdate {
    std::set<ViewerId> requesters;
    std::optional<HostUpdateState> state;
  };

  EngineCore& core_;
  SleepGuard& guard_;
  const Hooks hooks_;
  LidAwakeGate lid_;
  Box<HostUpdate> hostUpdate_;
};

}  // namespace corvane
