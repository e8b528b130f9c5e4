#pragma once
// One live voice session's WebSocket to the realtime speech service, at the
// "wss" address the Mac's grant names. The grant's credential goes only into
// the upgrade's "Authorization: Bearer" header and is neither kept nor
// logged. Every incoming message becomes a decoded event, in arrival order;
// a failed or broken connection becomes one short sentence for the owner.
#include <boost/json/object.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Voice/RealtimeEvents.h"

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}

namespace tethra {

class RealtimeSocket {
 public:
  struct Options {
    // PEM of one more certificate authority to trust besides the system's (from the app's settings).
    std::optional<std::string> extraAuthorityPem;
    bool useSystemStore = true;
  };
  static constexpr corvane::HostClock::duration openTimeout = std::chrono::seconds(20);
  static constexpr std::size_t maxMessageBytes = 4'194'304;

  using EventSink = std::function<void(RealtimeServerEvent::Event)>;
  using EndSink = std::function<void()>;

  // Prepares the connection without starting it.
  RealtimeSocket(boost::asio::io_context& io, std::string url, std::string secret, Options options);
  RealtimeSocket(boost::asio::io_context& io, std::string url, std::string secret);
  // The consumer stopped listening: the socket closes.
  ~RealtimeSocket();
  RealtimeSocket(const RealtimeSocket&) = delete;
  RealtimeSocket& operator=(const RealtimeSocket&) = delete;

  // Starts the connection and the receive loop, once. Events arrive on the
  // io_context's threads, one at a time; `onEnd` runs once when the stream ends.
  void open(EventSink onEvent, EndSink onEnd);
  // Sends one client event as compact JSON text; dropped once closed. Any thread.
  void send(const boost::json::object& event);
  // Closes with code 1000, at most once. Any thread, any number of times.
  void close();

  // The owner's sentence for a connection failure: refusal, reachability,
  // time-out, then anything else with its description.
  static std::string words(const boost::system::error_code& error);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tethra
