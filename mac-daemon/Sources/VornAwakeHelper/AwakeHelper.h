#pragma once
// The awake helper's start-up and its process-wide parts: the one service,
// the 15 s watch, the termination signal and the socket listener.
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "CorvaneCore/Services/LidAwakeService.h"

namespace vorn {

class AwakeListener;

class AwakeHelper {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;
    // Between restore attempts on termination (one second on a real machine).
    std::function<void()> pause;
    // Ends the process with this status.
    std::function<void(int)> exit;
  };

  AwakeHelper(boost::asio::io_context& ctx, std::filesystem::path root, corvane::LidAwakeSystem system, Hooks hooks);
  ~AwakeHelper();

  // Restores a hold a previous run left on, starts the watch, takes over
  // SIGTERM and opens the socket. False when the socket cannot be opened.
  bool start();
  corvane::LidAwakeService& service() { return *service_; }

 private:
  void scheduleWatch();

  struct Parts;
  boost::asio::io_context& ctx_;
  std::filesystem::path root_;
  Hooks hooks_;
  std::unique_ptr<corvane::LidAwakeService> service_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace vorn
