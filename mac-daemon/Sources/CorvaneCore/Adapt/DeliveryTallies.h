#pragma once
// Counts of what the host sends besides video and how long per-frame work takes, for the flow
// log: thumbnails per 10-second window, non-video bytes per category, and the timings of capture
// handling and encoding.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct ServerMessage;
enum class FrameKind : uint8_t;

struct ThumbnailTally {
  struct Pieces {
    int64_t count = 0;
    int64_t totalBytes = 0;
    int64_t maxBytes = 0;
    int64_t deliveries = 0;
    Pieces noting(int64_t bytes, int64_t receivers) const;
    int64_t averageBytes() const { return count <= 0 ? 0 : totalBytes / count; }
    // "galeria 3 peça(s) méd 20 kB máx 30 kB · 6 envio(s)"
    std::string text(std::string_view label) const;
    bool operator==(const Pieces&) const = default;
  };

  HostClock::time_point startedAt{};
  Pieces gallery;
  Pieces plain;

  static constexpr double interval = 10;

  ThumbnailTally noting(int64_t bytes, bool isGallery, int64_t receivers) const;
  bool isDue(HostClock::time_point at, double every) const { return every <= HostClock::seconds(at - startedAt); }
  // "miniaturas · 10 s · galeria … · comuns …"; nothing when nothing was sent.
  std::optional<std::string> line(HostClock::time_point at) const;

  bool operator==(const ThumbnailTally&) const = default;
};

enum class WireCategory : uint8_t { thumbnails, desk, wallpaper, clipboard, apps, files, shots, terminal, jpeg, messages };

namespace WireCategories {
inline constexpr std::array<WireCategory, 10> allCases{
    WireCategory::thumbnails, WireCategory::desk,     WireCategory::wallpaper, WireCategory::clipboard,
    WireCategory::apps,       WireCategory::files,    WireCategory::shots,     WireCategory::terminal,
    WireCategory::jpeg,       WireCategory::messages};
std::string_view rawValue(WireCategory c);
std::optional<WireCategory> fromRaw(std::string_view raw);
WireCategory of(const ServerMessage& message);
// Nothing for video, its configuration, audio and microphone frames (not counted here).
std::optional<WireCategory> of(FrameKind kind);
}  // namespace WireCategories

struct WireBytes {
  std::map<WireCategory, int64_t> bytes;

  WireBytes noting(std::optional<WireCategory> category, int64_t count, int64_t copies) const;
  int64_t total() const;
  // " · não-vídeo 34 kB/s (miniaturas 30, mensagens 4)"
  std::string suffix(double seconds = 1) const;

  bool operator==(const WireBytes&) const = default;
};

struct TimingMeter {
  int64_t count = 0;
  double totalMs = 0;
  double maxMs = 0;

  TimingMeter noting(double ms) const { return {count + 1, totalMs + ms, ms > maxMs ? ms : maxMs}; }
  double averageMs() const { return count == 0 ? 0 : totalMs / static_cast<double>(count); }
  // "média 12.3 ms (máx 12.3)", or "—" with no timing.
  std::string text() const;

  bool operator==(const TimingMeter&) const = default;
};

struct CaptureStats {
  int64_t delivered = 0;
  int64_t fresh = 0;
  TimingMeter handling;
  bool operator==(const CaptureStats&) const = default;
};

struct EncodeStats {
  int64_t replaced = 0;
  TimingMeter encoding;
  bool operator==(const EncodeStats&) const = default;
};

}  // namespace corvane
