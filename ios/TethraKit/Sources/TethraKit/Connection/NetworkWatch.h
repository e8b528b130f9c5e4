#pragma once
// Watches the device's own network and tells the client of each change on
// its main strand. Its monitor is the kernel's routing notices (netlink: links,
// addresses and routes coming and going); each notice reads the interfaces
// afresh and reports them, and so may a caller with a list of its own.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvaneCore/Link/DeviceNetwork.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

using corvane::DeviceNetwork;

class NetworkWatch : public std::enable_shared_from_this<NetworkWatch> {
 public:
  using InterfaceAddress = std::pair<std::string, std::string>;  // interface name, numeric address

  static std::shared_ptr<NetworkWatch> make(boost::asio::io_context& main, std::function<void(DeviceNetwork)> onChange);

  // The network as last seen (main strand).
  const std::optional<DeviceNetwork>& current() const { return current_; }
  // From any thread: hands a reading over; the main strand tells `onChange`
  // when it differs from the current one.
  void report(DeviceNetwork network);
  // Reads this device's interfaces now and reports them.
  void readNow();
  // Starts the monitor on the main strand, with a reading of its own; false when the kernel
  // gives no notices (the watch then sees only the readings it is handed). It runs until the
  // watch goes.
  bool startMonitor();
  bool monitoring() const { return monitor_ != nullptr; }
  ~NetworkWatch();

  // The network that a list of interface addresses describes: loopback and
  // link-local addresses do not count; the first interface with a usable
  // address names the kind (wl* Wi-Fi, ww*/rmnet* cellular, en*/eth* wired).
  static DeviceNetwork fromInterfaces(const std::vector<InterfaceAddress>& addresses);

 private:
  NetworkWatch(boost::asio::io_context& main, std::function<void(DeviceNetwork)> onChange);
  struct Monitor;
  void awaitNotice();
  boost::asio::io_context& main_;
  std::unique_ptr<Monitor> monitor_;
  std::function<void(DeviceNetwork)> onChange_;
  std::optional<DeviceNetwork> current_;
};

}  // namespace tethra
