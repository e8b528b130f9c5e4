#pragma once
// What the dashboard's Remote access page shows: the first card by the
// Mac's Tailscale address, the fixed texts of the other cards, where "Get
// Tailscale" leads, and the measures of the Tailscale mark.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneApp/Dashboard/KitColor.h"

namespace corvane {

struct RemoteAccessContent {
  static constexpr std::string_view subtitle =
      "Reach this Mac from anywhere, with a private network only your devices share.";
  static constexpr std::string_view sameNetworkCard = "Same network";
  static constexpr std::string_view sameNetworkSymbol = "wifi";
  static constexpr std::string_view sameNetworkTitle = "On the same Wi-Fi";
  static constexpr std::string_view sameNetworkDetail = "Wendrel connects to your Mac directly. Nothing to set up.";
  static constexpr std::string_view awayCard = "Away from home";
  static constexpr std::string_view awayIntro =
      "Tailscale joins your Mac and your iPhone or iPad on one private network, so Wendrel keeps working anywhere. "
      "Set it up once:";
  static constexpr std::array<std::string_view, 3> steps = {
      "Create one free Tailscale account \u2014 the same account is used on every device.",
      "Install Tailscale on your Mac and on your iPhone or iPad, and sign in to that account on both.",
      "Turn on the Tailscale VPN everywhere \u2014 on this Mac and on your iPhone or iPad.",
  };
  static constexpr std::string_view getButton = "Get Tailscale";
  static constexpr std::string_view whyCard = "Why Tailscale";
  static constexpr std::string_view whyText =
      "Away from home, Wendrel Relay connects your devices to this Mac, straight or through our relay, encrypted end "
      "to end, once this Mac is signed in to Wendrel. Tailscale is an alternative: a free, private network for your "
      "own devices only. Each device picks which to use in its Connection app.";
  // The package's information file names the download page under this key.
  static constexpr std::string_view downloadKey = "VornTailscaleDownloadURL";

  bool on = false;
  std::string_view symbol, title, detail;
  KitColor color = KitColor::indigo;
  std::optional<std::string> address;  // shown at the right while on

  static RemoteAccessContent make(const std::optional<std::string>& tailscaleIP);
  // The download page the package names, when it is an http(s) address with a host; else nothing.
  static std::optional<std::string> downloadAddress(const std::filesystem::path& bundle);
  static bool openable(std::string_view address);
};

// Three rows of three dots filling `size` exactly: d = size / 4.2, g = (size − 3d) / 2;
// the dots where row + column is odd at 0.28.
struct TailscaleMarkGeometry {
  static constexpr double faintOpacity = 0.28;
  double size = 0, dot = 0, gap = 0;
  static TailscaleMarkGeometry of(double size);
  static double opacity(int row, int column) { return (row + column) % 2 == 0 ? 1.0 : faintOpacity; }
  // The top-left corner of a dot's square inside the mark.
  double offset(int index) const { return index * (dot + gap); }
};

}  // namespace corvane
