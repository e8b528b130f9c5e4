#pragma once
// The engine's one entry to a device's microphone on the Mac: the feed policy
// under its lock, the engine's events turned into start and stop actions that
// run one at a time on the coordinator's own serial queue ("vorn.mic", a thread
// of its own at user-initiated priority), the watch of Mac apps that record,
// and what devices and the log are told.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Mic/MicFeedPolicy.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Core/EngineCollaborators.h"
#include "CorvaneEngine/HostServices/MicFeed.h"

namespace corvane {

class PriorityLane;

class MicCoordinator final : public MicCoordinating, public std::enable_shared_from_this<MicCoordinator> {
 public:
  using Policy = MicFeedPolicy<ViewerId>;
  static constexpr std::string_view queueLabel = "vorn.mic";
  static constexpr QueuePriority queuePriority = QueuePriority::userInitiated;
  ~MicCoordinator() override;

  static std::shared_ptr<MicCoordinator> make(boost::asio::io_context& ctx,
                                              std::shared_ptr<platform::AudioDevices> audio,
                                              std::shared_ptr<platform::UserDefaults> defaults);

  // Also repairs, on the chain, a default input an earlier run left switched.
  void connect(std::function<void(ViewerId, bool live)> sendLive,
               std::function<void(const std::string&)> log) override;
  void asked(ViewerId viewer, bool on, const std::string& device) override;
  void acted(ViewerId viewer) override;
  void idle(ViewerId viewer) override;
  void gone(ViewerId viewer) override;
  std::optional<ViewerId> live() const override;
  void push(const std::vector<uint8_t>& payload, ViewerId from) override;
  // Synchronous: it waits for the queue (a start under way ends first), so
  // the feed is stopped and the input given back when it returns.
  void shutdown() override;

  // Carries out the actions, in order, as one job of the chain.
  void apply(Policy::Actions actions);
  Box<Policy>& policy() { return policy_; }

 private:
  MicCoordinator(boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio,
                 std::shared_ptr<platform::UserDefaults> defaults);
  struct Wiring {
    std::function<void(ViewerId, bool)> sendLive;
    std::function<void(const std::string&)> log;
  };
  boost::asio::awaitable<void> perform(Policy::Action action, uint64_t generation);
  void recording(bool on);
  void stopForShutdown();

  Box<Policy> policy_;
  MicFeed feed_;
  std::unique_ptr<PriorityLane> lane_;  // before the queue, which runs on it
  SerialTasks queue_;                   // "vorn.mic"
  Box<std::optional<Wiring>> wiring_;
  bool capturing_ = false;  // touched only by jobs of the chain
  // Moves at every shutdown: a start queued before it is not carried out after it.
  std::atomic<uint64_t> generation_{0};
};

}  // namespace corvane
