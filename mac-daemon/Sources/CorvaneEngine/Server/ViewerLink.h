#pragma once
// One open connection to one viewer, over WebSocket or the tunnel. A link moves
// complete messages and reports what arrives; it knows nothing of their meaning.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/Link/DeviceReadBudget.h"
#include "CorvaneCore/Pairing/TunnelPath.h"

namespace corvane {

// The identity of one link object, from a process-wide counter: never reused
// while the process runs, never derived from an address.
using ViewerId = uint64_t;
ViewerId nextViewerId();

enum class ViewerTransport { websocket, iroh };
std::string_view rawValue(ViewerTransport t);

enum class ViewerLinkOpcode { text, binary, ping };

// One outgoing message: a small head owned by this copy (a text message, or a
// frame header and per-viewer prefix) followed by an optional body shared by
// every viewer that receives the same picture. The body is never copied.
struct LinkMessage {
  std::string head;
  std::shared_ptr<const std::vector<uint8_t>> body;
  std::size_t size() const { return head.size() + (body ? body->size() : 0); }
};

struct ViewerLinkEvents {
  // bytes: absent when the transport delivered none; isMessage: one complete
  // application message to route; isAlive: the reception proves the peer alive.
  std::function<void(std::optional<std::string_view> bytes, bool isMessage, bool isAlive)> received;
  // The link has ended; may be called more than once.
  std::function<void()> closed;
};


class ViewerLink {
 public:
  virtual ~ViewerLink() = default;
  ViewerId id() const { return id_; }

  virtual ViewerTransport transport() const = 0;
  virtual std::optional<std::pair<std::string, std::string>> remoteHostPort() const = 0;
  virtual std::optional<std::string> peer() const = 0;
  virtual void start(ViewerLinkEvents events) = 0;
  // Queues one complete message; `processed` is called exactly once, when the
  // message was sent, failed, or was dropped because the link ended.
  virtual void send(LinkMessage message, ViewerLinkOpcode opcode, std::function<void()> processed = {}) = 0;
  virtual void cancel(bool abruptly) = 0;
  // Ends the link gracefully as the host stops to start again at once; a link whose close can say so
  // tells the device.
  virtual void cancelForRestart() { cancel(false); }
  // Asks for one transfer sample covering the time since the previous call; the
  // first call after start (or after cancel) gives none.
  virtual void collectTransfer(std::function<void(TransferSample, double smoothedRttSeconds)> handler) = 0;
  // Tells the link its viewer's hello was accepted (larger messages may follow), with its share of
  // what its device's links may hold of large messages at once (none: the link's own limit alone).
  // A link keeps the share of its first accepted hello.
  virtual void helloAccepted(std::shared_ptr<DeviceReadBudget::Share> budget) { (void)budget; }
  // Which path a tunnel link uses now; nothing for other links.
  virtual std::optional<TunnelPath> tunnelPath() const { return std::nullopt; }

 private:
  ViewerId id_ = nextViewerId();
};

}  // namespace corvane
