#pragma once
// The host link: the one JSON object the host writes to this app's standard
// input before closing it. It says where the host's viewer server listens,
// with which credential this app connects as the local viewer, which
// certificate to pin, and which process to watch for the host going away.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rodazi {

struct HostLink {
  std::string token;                       // the local viewer's credential (never logged)
  int64_t port = 0;                        // the viewer server's port on the loopback address
  std::optional<std::string> fingerprint;  // the host certificate's fingerprint; none when absent or null
  int32_t hostPid = 0;                     // the host's process id

  // Strict decoding: "port" a JSON integer within int64, "hostPid" within
  // int32, "token" and "fingerprint" strings; other keys are ignored.
  // None on anything else, an empty token included.
  static std::optional<HostLink> decode(std::string_view text);
  // Reads the descriptor until end of input, then decodes all of it. Writes and logs nothing.
  static std::optional<HostLink> read(int fd = 0);

  // What the entry point writes to standard error before ending with `unusableStatus`.
  static constexpr std::string_view unusableLine = "rodazi-mac: sem ligação com o host\n";
  static constexpr int unusableStatus = 64;
};

}  // namespace rodazi
