#pragma once
// The engine's side of the Mac's coding sessions: the one service, the
// `ridirir` requests of persons (refused while the account switches the
// feature off), the worker's turn-end notices (to the owner's connected
// devices, else pushed by the application), waking the worker for bells and
// restarting it, and forgetting a departed viewer.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class RidirirInstalling;
class RidirirRunning;
class RidirirService;
struct RidirirPayload;
struct RidirirRequest;

class EngineRidirir : public std::enable_shared_from_this<EngineRidirir> {
 public:
  static constexpr std::string_view offLog = "Ridirir · desligado para esta conta · pedido recusado";
  static constexpr std::string_view offText = "Ridirir is turned off for this account.";
  static constexpr std::string_view noticeTitle = "Claude";

  struct Parts {
    std::shared_ptr<RidirirRunning> runner;        // required
    std::shared_ptr<RidirirInstalling> installer;  // required
    std::function<bool()> allowed;                 // the account's switch; unset: on
    HostClock::duration settle;
  };

  // Routes `ridirir`, fills the departure step and the teardown's two hooks. The core must outlive it.
  static std::shared_ptr<EngineRidirir> make(EngineCore& core, Parts parts);

  RidirirService& service() const { return *service_; }
  void ridirir(ViewerId viewer, const std::optional<std::string>& id, const RidirirRequest& request);
  void ridirirNotice(const RidirirPayload& payload);
  // With the feature allowed: wakes the worker when `bells` (else the engine's bells file) rings.
  void wakeRidirirBells(std::optional<std::filesystem::path> bells = std::nullopt);
  void restartRidirir();
  void setBellsFile(std::filesystem::path file) { bellsFile_.set(std::move(file)); }

 private:
  EngineRidirir(EngineCore& core, std::function<bool()> allowed) : core_(core), allowed_(std::move(allowed)) {}
  void join();
  bool allowed() const { return !allowed_ || allowed_(); }

  EngineCore& core_;
  const std::function<bool()> allowed_;
  std::shared_ptr<RidirirService> service_;
  Box<std::filesystem::path> bellsFile_;
};

}  // namespace corvane
