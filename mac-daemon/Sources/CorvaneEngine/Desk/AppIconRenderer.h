#pragma once
// The Mac's icons as devices get them: an icon image drawn into a square of
// the renderer's side, encoded as HEIC at quality 0.7 (PNG when HEIC cannot
// be made), as Base64 text. One cache for the whole process, keyed by text,
// kept until `clear()` (the appearance changed); failures are never cached.
// All drawing of the process happens one icon at a time on the icon line
// (`queueLabel`); a request that hits the cache never waits for it, and one
// that finds the line busy waits without holding its thread.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowServer.h"

namespace platform {
class Workspace;
struct PixelBuffer;
}  // namespace platform

namespace corvane {

class AppIconRenderer {
 public:
  static constexpr double launcherSide = 192;
  static constexpr double heicQuality = 0.7;
  static constexpr std::string_view queueLabel = "com.qorm.vorn.app-icons";
  // How long a request that finds the line busy waits before it tries again.
  static constexpr std::chrono::milliseconds lineRetry{2};

  // n × n pixels, 8-bit RGBA with alpha, rows packed.
  struct Bitmap {
    int side = 0;
    std::vector<uint8_t> rgba;
  };
  using IconProvider = std::function<std::optional<platform::PixelBuffer>()>;
  using Encoder = std::function<std::optional<std::string>(const Bitmap&)>;

  AppIconRenderer(double side, std::shared_ptr<platform::Workspace> workspace);

  double side() const { return side_; }
  // Whether the Mac shows its dark appearance now; "dark" or "light".
  bool isSystemDark() const;
  std::string appearanceName() const { return isSystemDark() ? "dark" : "light"; }
  // Forgets every icon of the process.
  static void clear();

  // The running app's icon under "app <side> <bundle id>".
  boost::asio::awaitable<std::optional<std::string>> base64(platform::Pid pid, std::string bundleId) const;
  // The workspace's icon of the file under "file <side> <bundle id>".
  boost::asio::awaitable<std::optional<std::string>> base64(std::filesystem::path fileURL, std::string bundleId) const;
  // The common path: the cached text, else the provider's image drawn and encoded.
  boost::asio::awaitable<std::optional<std::string>> render(std::string key, IconProvider icon) const;

  // Draws an image into a new square bitmap of the side rounded; nothing below 1.
  static std::optional<Bitmap> rendered(const platform::PixelBuffer& image, double side);
  // HEIC bytes at `heicQuality`; nothing when there is no HEIC encoder.
  static std::optional<std::string> heic(const Bitmap& bitmap);
  static std::optional<std::string> png(const Bitmap& bitmap);
  // Test seam: replaces the HEIC encoder of the process (unset: the real one).
  static void setHeicEncoder(Encoder encoder);

 private:
  std::string key(std::string_view word, const std::string& bundleId) const;

  double side_;
  std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace corvane
