#pragma once
// A device on loopback for the end-to-end tests: a blocking TLS WebSocket
// client that pins what the Mac serves (`pinned` is the fingerprint of the
// certificate seen in the handshake) and reads JSON messages by type. Its
// stream lives in TlsDevice.cpp, so the tests that use it do not each build
// the TLS WebSocket code again.
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane {
struct VornPairingSecret;
}

namespace corvane::e2e {

class TlsDevice {
 public:
  // `patience` bounds each `readType`: a link that stays silent that long is
  // shut down, so a failing test ends instead of waiting forever.
  // `from`, when given, is the loopback address the device connects from.
  explicit TlsDevice(uint16_t port, std::chrono::seconds patience = std::chrono::seconds(20), std::string from = {});
  ~TlsDevice();
  TlsDevice(const TlsDevice&) = delete;
  TlsDevice& operator=(const TlsDevice&) = delete;

  void send(const boost::json::object& o);
  // Text sent as it is, for messages no JSON writer would make.
  void sendText(std::string_view text);

  // The next text message, or nothing once the Mac closed the link.
  std::optional<boost::json::object> read();

  // The next message of the given type, skipping others; nothing when the
  // link closed first or stayed silent past the patience.
  std::optional<boost::json::object> readType(std::string_view type);

  // One message of either kind: JSON text, or the bytes of a binary message.
  struct Message {
    std::optional<boost::json::object> text;
    std::vector<uint8_t> binary;
  };
  // The next message, text or binary; nothing when the link closed first or
  // stayed silent past the patience.
  std::optional<Message> next();

  // Closes the link with `code` and reads on until the Mac's close answers it; that close's code
  // (0 when none came).
  uint16_t closeWith(uint16_t code);

  // The code of the Mac's close frame once a read met it; 0 before or without one.
  uint16_t closeCode() const;

  // Unblocks a read that waits forever (a failing test).
  void abort();

  // Whether the device's thread waits inside a read, asleep: everything it
  // meant to send before that read is already in the Mac's socket, and it has
  // taken everything the Mac sent it so far, so the engine may move virtual
  // time on without running ahead of a request still being written or of an
  // answer still being read. A thread that has its answer but waits for the
  // CPU on a loaded machine is not asleep.
  bool reading() const;

  std::string pinned;

 private:
  struct Reading {
    explicit Reading(TlsDevice& device);
    ~Reading();
    TlsDevice& device_;
  };
  std::atomic<bool> reading_{false};
  std::atomic<int> readerThread_{0};

  // Runs blocking reads, shutting the link down when they stay silent past the patience.
  template <class F>
  auto watched(F reads) -> decltype(reads());

  struct Link;
  std::chrono::seconds patience_;
  std::unique_ptr<Link> link_;
};

// The device's side of pairing by the code the Mac shows: hello, the Mac's
// challenge, the proof bound to the pinned certificate; the Mac's last answer
// ("pair_ok" with its token, or whatever it said instead), nothing once the
// link closed. Blocking: run it through `driveDevice`.
std::optional<boost::json::object> pairByCode(TlsDevice& device, const VornPairingSecret& secret);

// Runs a device's blocking steps (`work`) on their own thread while `poll`
// runs the engine on this one; a device still waiting after 20 s is cut off
// and the test fails.
template <class Poll, class F>
auto driveDevice(TlsDevice* device, Poll poll, F work) -> decltype(work()) {
  auto done = std::async(std::launch::async, std::move(work));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    poll();
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() > giveUp && device) {
      ADD_FAILURE() << "the device waited too long";
      device->abort();
    }
  }
  return done.get();
}

}  // namespace corvane::e2e
