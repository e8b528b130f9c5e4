#pragma once
// One two-way message channel to the host, as every connection step sees it:
// a WebSocket to one of the Mac's addresses, or a tunnel link from the
// installed dialer. Completions may run on any thread; callers hop to their
// own strand themselves.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/UninitializedBytes.h"

namespace tethra {

// How a link reaches the Mac.
enum class MirrorPath { localNetwork, tailscale, tunnelDirect, tunnelRelay, tunnel };

namespace MirrorPaths {
// "home network", "Tailscale", "Wendrel Relay (direct)", "Wendrel Relay (via relay)", "Wendrel Relay".
std::string_view title(MirrorPath p);
bool isTunnel(MirrorPath p);
// Tailscale when the host passes the Tailscale address test, else the home network.
MirrorPath host(std::string_view host);
// None: path unknown; true: through a relay; false: direct.
MirrorPath tunnel(std::optional<bool> relay);
}  // namespace MirrorPaths

// A failed tunnel dial may say whether it reached a relay server; nothing when
// the dialer cannot tell.
struct TunnelDialFailure {
  std::optional<bool> reachedRelay;
  friend bool operator==(const TunnelDialFailure&, const TunnelDialFailure&) = default;
};

// Why a link operation failed.
struct LinkError {
  std::error_code code{};
  std::string message{};
  // Set by tunnel dialers whose failures carry the relay reading.
  std::optional<TunnelDialFailure> dial{};
  // The address was a name that the resolver did not find (no such host).
  bool nameNotFound = false;
  // The host closed the link saying it stops to start again at once.
  bool hostRestarting = false;

  static LinkError from(std::error_code code);
  // A lookup of `host` that failed, said as a person reads it: what could not be found and what to
  // check. `nameUnknown`: the resolver knew no such name; otherwise the lookup itself could not run.
  static LinkError unresolved(std::string_view host, std::error_code code, bool nameUnknown);
  // The host's close that says it is restarting.
  static LinkError restarting(std::error_code code);
  friend bool operator==(const LinkError&, const LinkError&) = default;
};

// A received binary message. The link reads into it straight from the
// socket, so it is not zeroed first (a frame may be megabytes).
using MessageBytes = corvane::UninitializedBytes;

// One received message.
struct MirrorLinkMessage {
  enum class Kind { text, data, other };
  Kind kind = Kind::other;
  std::string text;     // kind text: a JSON object of the wire protocol
  MessageBytes data;    // kind data: a frame with its 4-byte header

  static MirrorLinkMessage ofText(std::string t) { return {Kind::text, std::move(t), {}}; }
  static MirrorLinkMessage ofData(MessageBytes d) { return {Kind::data, {}, std::move(d)}; }
  // Copies the bytes, for links that do not read into MessageBytes themselves.
  static MirrorLinkMessage ofData(std::span<const uint8_t> d) { return ofData(MessageBytes(d.begin(), d.end())); }
  static MirrorLinkMessage other() { return {}; }
  friend bool operator==(const MirrorLinkMessage&, const MirrorLinkMessage&) = default;
};

// A receive's outcome: the message, or the link's failure.
using LinkReceipt = std::variant<MirrorLinkMessage, LinkError>;
using LinkCompletion = std::function<void(std::optional<LinkError>)>;
using LinkReceiver = std::function<void(LinkReceipt)>;

class MirrorLink {
 public:
  virtual ~MirrorLink() = default;
  // Short text naming the far end, for log lines.
  virtual std::string label() const = 0;
  virtual MirrorPath path() const = 0;
  // Starts the link; nothing is sent or received before.
  virtual void resume() = 0;
  // Each completion is called once: no error on success.
  virtual void sendText(std::string text, LinkCompletion completion) = 0;
  virtual void sendData(std::vector<uint8_t> data, LinkCompletion completion) = 0;
  // Delivers exactly one incoming message, or the failure; call again for the next.
  virtual void receive(LinkReceiver receiver) = 0;
  // No error once the pong arrives.
  virtual void sendPing(LinkCompletion completion) = 0;
  // Closes the link; outstanding operations end with errors.
  virtual void cancel() = 0;
};

}  // namespace tethra
