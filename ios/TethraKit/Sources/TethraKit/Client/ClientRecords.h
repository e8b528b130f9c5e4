#pragma once
// The small values the client is built around: the role it connects in, and
// the records it keeps for a Mac window, a moved voice conversation, a request
// of the assistant's panel to step aside, and the route to the rescue agent.
// All are plain values, equal when all their fields are equal.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "TethraKit/Links/MirrorLink.h"
#include "TethraKit/Tunnel/IrohRoute.h"

namespace tethra {

// Fixed for a client's life.
enum class ConnectionRole { main, pane, local };

struct MirrorWindow {
  int64_t id = 0;  // the Mac's window number; the record's identity in lists
  std::string app;
  std::string title;
  friend bool operator==(const MirrorWindow&, const MirrorWindow&) = default;
};

// The last notice that the live voice conversation moved to another device.
struct VoiceMove {
  std::string device;
  int64_t serial = 1;
  static constexpr std::string_view unnamedDevice = "another device";
  // From a "voice_moved" message: its text "device" (else "another device"),
  // serial one more than the last notice's, 1 when none.
  static VoiceMove following(const std::optional<VoiceMove>& last, const boost::json::object& message);
  friend bool operator==(const VoiceMove&, const VoiceMove&) = default;
};

// The last request of the Mac that the assistant's panel step aside.
struct LocalYield {
  int64_t seconds = 0;
  int64_t serial = 1;
  // From a "local_yield" message; nothing without an integer "seconds" (the last one stays).
  static std::optional<LocalYield> following(const std::optional<LocalYield>& last, const boost::json::object& message);
  friend bool operator==(const LocalYield&, const LocalYield&) = default;
};

// How to reach the Mac's rescue agent when the host does not answer.
struct RescueTarget {
  IrohRoute route;
  std::string token;
  std::vector<std::string> hosts;  // as the connection choice orders them

  // Built at the start of a round: only outside the local role, with a
  // pairing token, and when the round's route carries a rescue route.
  static std::optional<RescueTarget> forRound(ConnectionRole role, const std::optional<IrohRoute>& route,
                                              const std::string& token, const std::vector<std::string>& hosts);
  friend bool operator==(const RescueTarget&, const RescueTarget&) = default;
};

// The tunnel candidate of a running connection round: its link, and what its
// hello carried, against which the Mac's proof is checked. Private to the client.
struct TunnelCandidate {
  std::shared_ptr<MirrorLink> link;
  std::string nonce;
  std::string clientId;
  std::string token;
};

// What a clipboard request sent to the Mac was for, kept by request id until its answer.
struct ClipboardRequest {
  // The device's text (with the device pasteboard's count when it was sent), or the Mac's own clipboard (none).
  struct Paste {
    std::optional<int64_t> phone;
    friend bool operator==(const Paste&, const Paste&) = default;
  };
  // An uploaded image, with the device pasteboard's count when its upload started.
  struct Image {
    int64_t phone = 0;
    friend bool operator==(const Image&, const Image&) = default;
  };
  // A copy brought to the device, with the Mac's count when it was asked.
  struct CopyToDevice {
    std::optional<int64_t> previous;
    friend bool operator==(const CopyToDevice&, const CopyToDevice&) = default;
  };
  // A copy or cut on the Mac.
  struct Copy {
    friend bool operator==(const Copy&, const Copy&) = default;
  };
  std::variant<Paste, Image, CopyToDevice, Copy> kind;
  friend bool operator==(const ClipboardRequest&, const ClipboardRequest&) = default;
};

}  // namespace tethra
