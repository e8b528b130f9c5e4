#pragma once
// The control center's player section: what Spotify or Music plays, read
// through a short AppleScript each, with the album picture fetched, drawn at
// 192 pixels and kept for its address.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/ControlCenterInfo.h"

namespace corvane {

class HttpsSession;
class ToolRunner;

// The last album picture, for one address. A picture that could not be
// downloaded is tried again next time; one that was downloaded but could not
// be drawn is remembered as none until the address changes.
class ArtworkCache {
 public:
  // The address's bytes, or nothing when the download failed.
  using Fetch = std::function<boost::asio::awaitable<std::optional<std::string>>(std::string address)>;
  // A player reports any address it likes: the body is bounded so one
  // snapshot cannot swell with it. The wait is the session's own, as for
  // every download.
  static constexpr int64_t maxBytes = 8 * 1024 * 1024;

  // Unset fetch: the host's HTTPS session, within the bound above.
  explicit ArtworkCache(Fetch fetch = nullptr);
  boost::asio::awaitable<std::optional<std::string>> picture(std::string address);
  // Only web addresses are fetched: "https://" followed by a host.
  static bool fetchable(std::string_view address);
  // The bytes decoded, drawn at 192 pixels and encoded (HEIC, else PNG) as base64.
  static std::optional<std::string> made(std::string_view bytes);
  static Fetch httpsFetch(std::shared_ptr<HttpsSession> session);

 private:
  Fetch fetch_;
  std::mutex lock_;
  std::optional<std::string> url_;
  std::optional<std::string> encoded_;
};

class NowPlaying {
 public:
  struct App {
    std::string_view bundleId;
    std::string_view name;
  };
  static constexpr App spotify{"com.spotify.client", "Spotify"};
  static constexpr App music{"com.apple.Music", "Music"};

  // `running` gives the bundle identifiers of the running apps.
  NowPlaying(std::function<std::vector<std::string>()> running, std::shared_ptr<const ToolRunner> tools,
             std::shared_ptr<ArtworkCache> artwork);

  boost::asio::awaitable<ControlCenterInfo::Player> player() const;
  boost::asio::awaitable<std::optional<ControlCenterInfo::Player>> read(std::string bundleId, std::string name) const;

  static std::string script(std::string_view bundleId, std::string_view name);
  // The answer of one app from its script's output, without the picture; the
  // picture's address goes to `artworkAddress`.
  static std::optional<ControlCenterInfo::Player> parse(std::string_view bundleId, const std::string& output,
                                                        std::optional<std::string>* artworkAddress);
  // The first playing answer, else the first, else the empty player.
  static ControlCenterInfo::Player choose(const std::vector<ControlCenterInfo::Player>& answers);

 private:
  std::function<std::vector<std::string>()> running_;
  std::shared_ptr<const ToolRunner> tools_;
  std::shared_ptr<ArtworkCache> artwork_;
};

}  // namespace corvane
