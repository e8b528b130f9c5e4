#pragma once
// The rescue agent's main loop: every 30 s it reads the host's setup file and
// keeps one rescue server in step with it. A server runs while the file's
// content stays the same; a change closes it and starts one with the new
// setup; a server that failed to start is tried again at every pass while the
// file is there.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CorvaneCore/Pairing/Rescue.h"
#include "VornRescue/RescueFiles.h"
#include "VornRescue/RescueService.h"

namespace vorn {

class RescueLog;

class RescueMainLoop {
 public:
  // A running server for the setup, or the failure's description.
  using Started = std::variant<std::shared_ptr<RescueService>, std::string>;
  using Starter = std::function<Started(const corvane::RescueSetup&)>;
  // Waited on before each pass: host control's tools, while they run, hold the loop.
  using Waiter = std::function<boost::asio::awaitable<void>()>;

  RescueMainLoop(RescueFiles files, const RescueLog& log, Starter start, int pid, Waiter waitTurn = {});

  // Never returns; each started server's accept loop runs in a task of its own.
  boost::asio::awaitable<void> run();

 private:
  // One look at the setup file; the server it started, if any.
  std::shared_ptr<RescueService> pass();

  RescueFiles files_;
  const RescueLog& log_;
  Starter start_;
  int pid_;
  Waiter waitTurn_;
  // The setup the running server was started with, and that server.
  std::optional<corvane::RescueSetup> runningSetup_;
  std::shared_ptr<RescueService> running_;
  bool announced_ = false;
  std::string refusalLogged_;
};

}  // namespace vorn
