#pragma once
// Holds the terminal service and makes it only when first needed, since making it prepares the
// private tmux server. Everything the engine does with terminals goes through here. A failed
// make is remembered: the terminal counts as off until someone switches it on again.
//
// The operations that may make the service or hand it out run one after the other on the
// serial queue "corvane.terminal.boot"; their bodies only enqueue work on the service's queue.
#include <functional>
#include <memory>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace corvane {

class SerialQueue;
class TerminalService;

class TerminalBoot : public std::enable_shared_from_this<TerminalBoot> {
 public:
  static constexpr HostClock::duration sweepInterval = std::chrono::seconds(600);

  using Service = std::shared_ptr<TerminalService>;

  static std::shared_ptr<TerminalBoot> make(boost::asio::io_context& context, bool isAvailable,
                                            std::function<Service()> make);
  ~TerminalBoot();

  bool isAvailable() const { return isAvailable_; }
  bool failed() const { return failed_.get(); }
  Service current() const { return current_.get(); }

  // On the caller's thread; reaches the service when there is one, else the one made later.
  void setLog(std::function<void(const std::string&)> log);
  // Clears `failed`, then readies the service; `done` gets it, or none.
  void prepare(std::function<void(Service)> done = {});
  // Readies the service and hands it to `body`; nothing when there is none.
  void withService(std::function<void(TerminalService&)> body);
  // Hands the service to `body` only when it exists; never makes one.
  void ifReady(std::function<void(TerminalService&)> body);
  // The idle sweep, once per service: now when the service exists, else when it is made.
  void startSweeps();

 private:
  TerminalBoot(boost::asio::io_context& context, bool isAvailable, std::function<Service()> make);
  void post(std::function<void()> job);
  Service ready();

  const bool isAvailable_;
  std::function<Service()> make_;
  std::unique_ptr<SerialQueue> queue_;
  Box<Service> current_;
  Box<std::function<void(const std::string&)>> logger_;
  Box<bool> sweeps_{false};
  Box<bool> failed_{false};
};

}  // namespace corvane
