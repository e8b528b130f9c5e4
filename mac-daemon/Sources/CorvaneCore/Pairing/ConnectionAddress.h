#pragma once
// How a device reached the Mac: the kind of its remote address, and for a peer
// on the owner's Tailscale network, the path Tailscale uses to it.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

namespace ConnectionAddress {
enum class Kind { tailscale, lan, ipv6, internet, loopback, tunnel };
std::string_view text(Kind k);
std::optional<Kind> kindFrom(std::string_view rawValue);
// `tunnel` is never produced here: the caller assigns it to tunnel links.
Kind kind(std::string_view address);
// The IPv4 text of an IPv4-mapped IPv6 address ("::ffff:100.64.0.7" →
// "100.64.0.7"), as a listener on both address families names an IPv4 peer;
// any other address unchanged.
std::string unmapped(std::string_view address);
}  // namespace ConnectionAddress

struct TailscalePeerPath {
  enum class Kind { direct, relay, peerRelay, unread };
  Kind kind = Kind::unread;
  std::string detail;  // address, region or peer relay as Tailscale reports it

  // The path to the peer that lists `address` among its Tailscale addresses,
  // from the JSON status the Tailscale command-line tool prints.
  static TailscalePeerPath reading(std::string_view status, std::string_view address);

  std::string kindText() const;
  std::string label() const;
  friend bool operator==(const TailscalePeerPath&, const TailscalePeerPath&) = default;
};

}  // namespace corvane
