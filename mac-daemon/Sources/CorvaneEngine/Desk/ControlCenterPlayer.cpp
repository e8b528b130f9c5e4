#include "CorvaneEngine/Desk/ControlCenterPlayer.h"

#include <algorithm>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"
#include "CorvaneEngine/Desk/AppIconRenderer.h"
#include "CorvaneEngine/Desk/ControlCenterTools.h"
#include "platform/ScreenCapture.h"

namespace corvane {

// ---------------------------------------------------------------- artwork

ArtworkCache::ArtworkCache(Fetch fetch) : fetch_(std::move(fetch)) {
  if (!fetch_) fetch_ = httpsFetch(nullptr);
}

ArtworkCache::Fetch ArtworkCache::httpsFetch(std::shared_ptr<HttpsSession> session) {
  return [session](std::string address) -> boost::asio::awaitable<std::optional<std::string>> {
    auto s = session ? session : HttpsClient::shared();
    HttpsRequest request;
    request.url = std::move(address);
    request.maxBodyBytes = maxBytes;
    auto result = co_await s->send(std::move(request));
    const auto* response = std::get_if<HttpsResponse>(&result);
    if (!response || response->status != 200) co_return std::nullopt;
    if (static_cast<int64_t>(response->body.size()) >= maxBytes) co_return std::nullopt;  // cut at the cap
    co_return response->body;
  };
}

bool ArtworkCache::fetchable(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (address.size() <= scheme.size()) return false;
  std::string lower(address.substr(0, scheme.size()));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower != scheme) return false;
  const auto host = address.substr(scheme.size());
  return !host.empty() && host.front() != '/' &&
         std::none_of(address.begin(), address.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

namespace {

// The bytes as an image, or nothing when they are none.
auto artworkDecoded(std::string_view bytes) {
  auto decoded = ClipboardImageCodec::decode(bytes);
  if (decoded && (decoded->width <= 0 || decoded->height <= 0)) decoded.reset();
  return decoded;
}

// A decoded picture drawn at 192 pixels and encoded (HEIC, else PNG) as base64; nothing when that fails.
template <class Decoded>
std::optional<std::string> artworkDrawn(const Decoded& decoded) {
  platform::PixelBuffer image;
  image.width = static_cast<int>(decoded.width);
  image.height = static_cast<int>(decoded.height);
  image.bytesPerRow = image.width * 4;
  image.bytes.resize(decoded.rgba.size());
  for (std::size_t i = 0; i + 3 < decoded.rgba.size(); i += 4) {
    image.bytes[i] = static_cast<uint8_t>(decoded.rgba[i + 2]);
    image.bytes[i + 1] = static_cast<uint8_t>(decoded.rgba[i + 1]);
    image.bytes[i + 2] = static_cast<uint8_t>(decoded.rgba[i]);
    image.bytes[i + 3] = static_cast<uint8_t>(decoded.rgba[i + 3]);
  }
  const auto bitmap = AppIconRenderer::rendered(image, AppIconRenderer::launcherSide);
  if (!bitmap) return std::nullopt;
  auto encoded = AppIconRenderer::heic(*bitmap);
  if (!encoded) encoded = AppIconRenderer::png(*bitmap);
  if (!encoded) return std::nullopt;
  return Base64::encode(std::string_view(*encoded));
}

}  // namespace

std::optional<std::string> ArtworkCache::made(std::string_view bytes) {
  const auto decoded = artworkDecoded(bytes);
  if (!decoded) return std::nullopt;
  return artworkDrawn(*decoded);
}

boost::asio::awaitable<std::optional<std::string>> ArtworkCache::picture(std::string address) {
  {
    std::lock_guard guard(lock_);
    if (url_ == address) co_return encoded_;
  }
  if (!fetchable(address)) co_return std::nullopt;
  // Others may ask meanwhile: the download runs outside the cache.
  auto fetch = fetch_;
  auto bytes = co_await fetch(address);
  if (!bytes) co_return std::nullopt;
  // Bytes that are no image (a server's error page, say) are not remembered:
  // the next snapshot downloads again. Only a picture that cannot be drawn is.
  const auto decoded = artworkDecoded(*bytes);
  if (!decoded) co_return std::nullopt;
  auto encoded = artworkDrawn(*decoded);
  std::lock_guard guard(lock_);
  url_ = std::move(address);
  encoded_ = encoded;
  co_return encoded;
}

// ---------------------------------------------------------------- players

NowPlaying::NowPlaying(std::function<std::vector<std::string>()> running, std::shared_ptr<const ToolRunner> tools,
                       std::shared_ptr<ArtworkCache> artwork)
    : running_(std::move(running)), tools_(std::move(tools)), artwork_(std::move(artwork)) {}

std::string NowPlaying::script(std::string_view bundleId, std::string_view name) {
  const std::string artwork = bundleId == spotify.bundleId ? "(artwork url of current track)" : "\"\"";
  return "tell application \"" + std::string(name) + "\"\n" +
         "if player state is stopped then return \"\"\n" +
         "return (name of current track) & linefeed & (artist of current track) & linefeed & " + artwork +
         " & linefeed & (player state as string)\n" + "end tell";
}

std::optional<ControlCenterInfo::Player> NowPlaying::parse(std::string_view bundleId, const std::string& output,
                                                           std::optional<std::string>* artworkAddress) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const auto end = output.find('\n', at);
    lines.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (lines.size() < 4 || lines[0].empty()) return std::nullopt;
  ControlCenterInfo::Player p;
  p.app = std::string(bundleId);
  p.title = lines[0];
  p.artist = lines[1];
  if (artworkAddress) *artworkAddress = lines[2].empty() ? std::nullopt : std::optional<std::string>(lines[2]);
  // Blanks and line ends of every kind.
  p.playing = jr::trimmed(lines[3]) == "playing";
  return p;
}

ControlCenterInfo::Player NowPlaying::choose(const std::vector<ControlCenterInfo::Player>& answers) {
  for (const auto& a : answers)
    if (a.playing) return a;
  return answers.empty() ? ControlCenterInfo::Player{} : answers.front();
}

boost::asio::awaitable<std::optional<ControlCenterInfo::Player>> NowPlaying::read(std::string bundleId,
                                                                                 std::string name) const {
  if (!tools_) co_return std::nullopt;
  std::vector<std::string> arguments{"-e", script(bundleId, name)};
  std::string path = "/usr/bin/osascript";
  auto output = co_await tools_->capture(path, arguments);
  if (!output) co_return std::nullopt;
  std::optional<std::string> address;
  auto answer = parse(bundleId, *output, &address);
  if (answer && address && artwork_) {
    auto wanted = *address;
    answer->artwork = co_await artwork_->picture(std::move(wanted));
  }
  co_return answer;
}

boost::asio::awaitable<ControlCenterInfo::Player> NowPlaying::player() const {
  const auto running = running_ ? running_() : std::vector<std::string>{};
  std::vector<ControlCenterInfo::Player> answers;
  for (const auto& app : {spotify, music}) {
    if (std::find(running.begin(), running.end(), app.bundleId) == running.end()) continue;
    std::string bundleId(app.bundleId), name(app.name);
    auto answer = co_await read(bundleId, name);
    if (answer) answers.push_back(std::move(*answer));
  }
  co_return choose(answers);
}

}  // namespace corvane
