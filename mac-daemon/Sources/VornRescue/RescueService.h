#pragma once
// What the rescue agent's main loop needs of a running rescue server: its
// accept loop, which returns once the server's endpoint is closed, and the
// close itself. Tests stand in for the server through this.
#include <boost/asio/awaitable.hpp>

namespace vorn {

class RescueService {
 public:
  virtual ~RescueService() = default;
  virtual boost::asio::awaitable<void> acceptLoop() = 0;
  // Ends the endpoint, its accept loop and every connection; never fails.
  virtual void close() = 0;
};

}  // namespace vorn
