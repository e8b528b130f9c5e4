#pragma once
// The addresses the Mac offers a device, the "tethra://pair?..." link that
// carries them with the port, token and certificate fingerprint, and the
// pairing identifier derived from the access token.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace PairingAddresses {
inline constexpr std::string_view anyInterface = "*";

bool isTailscale(std::string_view text);
bool isLinkLocal(std::string_view text);
bool isLoopback(std::string_view text);
std::vector<std::string> unique(const std::vector<std::string>& list);
std::vector<std::string> ordered(std::optional<std::string_view> tailscale, const std::vector<std::string>& lan,
                                 std::optional<std::string_view> bonjourHost);
// The decimal numbers among the "."-separated pieces (empty and non-numeric pieces dropped).
std::vector<int64_t> numericPieces(std::string_view text);
}  // namespace PairingAddresses

namespace PairingLink {
inline constexpr std::string_view scheme = "tethra";
inline constexpr std::string_view host = "pair";
inline constexpr std::string_view fingerprintItem = "fp";

struct Parsed {
  std::string host;
  int64_t port = 0;
  std::string token;
  std::vector<std::string> hosts;
  std::optional<std::string> fingerprint;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

std::optional<std::string> url(std::string_view host, int64_t port, std::string_view token,
                               std::optional<std::string_view> fingerprint);
std::optional<std::string> url(const std::vector<std::string>& hosts, int64_t port, std::string_view token,
                               std::optional<std::string_view> fingerprint);
std::optional<Parsed> parse(std::string_view url);
}  // namespace PairingLink

namespace PairingProof {
// SHA-256 of the text's UTF-8 bytes, 64 lower-case hexadecimal characters.
std::string of(std::string_view text);
}  // namespace PairingProof

}  // namespace corvane
