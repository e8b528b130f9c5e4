#pragma once
// The one datagram socket of a tunnel endpoint, behind a small interface: the
// system's UDP socket by default, or a socket of a simulated network where
// tests run endpoints behind NAT boxes in virtual time. Include only where
// datagrams are sent: this header pulls in Asio's UDP types.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

class DatagramSocket {
 public:
  using Address = boost::asio::ip::udp::endpoint;
  struct Handlers {
    // One arriving datagram; the bytes are valid during the call only.
    std::function<void(const uint8_t* data, std::size_t len, const Address& from)> datagram;
    // After a burst of datagrams that arrived together, so replies go out in one turn.
    std::function<void()> burstDone;
  };

  virtual ~DatagramSocket() = default;
  virtual Address localAddress() const = 0;
  // Delivers arriving datagrams on the executor the socket was bound with,
  // until the socket is closed.
  virtual void start(Handlers handlers) = 0;
  // Sends one datagram; a failure is a lost datagram.
  virtual void send(const uint8_t* data, std::size_t len, const Address& to) = 0;
  // Sends `len` bytes of back-to-back datagrams of `segment` bytes each (the
  // last may be shorter), in one system call where the kernel splits them.
  virtual void sendBatch(const uint8_t* data, std::size_t len, std::size_t segment, const Address& to) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
};

// Where sockets are bound: the system's network, or a simulated one.
class DatagramNetwork {
 public:
  virtual ~DatagramNetwork() = default;
  // A socket bound at `at` (port 0: any free port) whose handlers run on
  // `executor`; nothing with `error` set when it cannot be bound.
  virtual std::shared_ptr<DatagramSocket> bind(const boost::asio::any_io_executor& executor, const DatagramSocket::Address& at,
                                               std::string& error) = 0;
  // Calls `changed` on `executor` whenever the host's interfaces or their
  // addresses change, while the returned handle lives; nothing where changes
  // cannot be watched.
  virtual std::shared_ptr<void> watchChanges(const boost::asio::any_io_executor& executor,
                                             std::function<void()> changed) {
    (void)executor;
    (void)changed;
    return nullptr;
  }
  // The system's UDP: 4 MiB buffers, non-blocking, segmentation offload where
  // the kernel has it; changes watched through a routing netlink socket.
  static std::shared_ptr<DatagramNetwork> system();
};

}  // namespace corvane
