#include "CorvaneCore/Adapt/DeliveryTallies.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "CorvaneCore/Format.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Outbound/ServerMessage.h"

namespace corvane {

namespace {
int64_t kilobytesRounded(int64_t bytes) { return Format::rounded(static_cast<double>(bytes) / 1024.0); }
}  // namespace

ThumbnailTally::Pieces ThumbnailTally::Pieces::noting(int64_t bytes, int64_t receivers) const {
  return {count + 1, totalBytes + bytes, std::max(maxBytes, bytes), deliveries + std::max<int64_t>(receivers, 0)};
}

std::string ThumbnailTally::Pieces::text(std::string_view label) const {
  return std::string(label) + " " + std::to_string(count) + " peça(s) méd " + std::to_string(kilobytesRounded(averageBytes())) +
         " kB máx " + std::to_string(kilobytesRounded(maxBytes)) + " kB · " + std::to_string(deliveries) + " envio(s)";
}

ThumbnailTally ThumbnailTally::noting(int64_t bytes, bool isGallery, int64_t receivers) const {
  ThumbnailTally t = *this;
  Pieces& p = isGallery ? t.gallery : t.plain;
  p = p.noting(bytes, receivers);
  return t;
}

std::optional<std::string> ThumbnailTally::line(HostClock::time_point at) const {
  std::vector<std::string> parts;
  if (gallery.count >= 1) parts.push_back(gallery.text("galeria"));
  if (plain.count >= 1) parts.push_back(plain.text("comuns"));
  if (parts.empty()) return std::nullopt;
  return "miniaturas · " + std::to_string(Format::rounded(HostClock::seconds(at - startedAt))) + " s · " +
         Format::join(parts);
}

std::string_view WireCategories::rawValue(WireCategory c) {
  switch (c) {
    case WireCategory::thumbnails: return "miniaturas";
    case WireCategory::desk: return "mesa";
    case WireCategory::wallpaper: return "papel";
    case WireCategory::clipboard: return "clipboard";
    case WireCategory::apps: return "apps";
    case WireCategory::files: return "arquivos";
    case WireCategory::shots: return "retratos";
    case WireCategory::terminal: return "terminal";
    case WireCategory::jpeg: return "jpeg";
    case WireCategory::messages: return "mensagens";
  }
  return "mensagens";
}

std::optional<WireCategory> WireCategories::fromRaw(std::string_view raw) {
  for (WireCategory c : allCases) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

WireCategory WireCategories::of(const ServerMessage& message) {
  return message.kind.visit(
      [](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, sm::Apps> || std::is_same_v<M, sm::NativeApps>) {
          return WireCategory::apps;
        } else if constexpr (std::is_same_v<M, sm::Desk> || std::is_same_v<M, sm::DeskSame>) {
          return WireCategory::desk;
        } else if constexpr (std::is_same_v<M, sm::Wallpaper>) {
          return WireCategory::wallpaper;
        } else if constexpr (std::is_same_v<M, sm::File> || std::is_same_v<M, sm::FileError> ||
                             std::is_same_v<M, sm::FilePart> || std::is_same_v<M, sm::FilePartError> ||
                             std::is_same_v<M, sm::FileResult> || std::is_same_v<M, sm::FileProgress> ||
                             std::is_same_v<M, sm::FilePutResult>) {
          return WireCategory::files;
        } else if constexpr (std::is_same_v<M, sm::Thumbnails>) {
          return WireCategory::thumbnails;
        } else if constexpr (std::is_same_v<M, sm::ClipboardResult> || std::is_same_v<M, sm::ClipboardPutResult> ||
                             std::is_same_v<M, sm::Clipboard>) {
          return WireCategory::clipboard;
        } else {
          return WireCategory::messages;
        }
      });
}

std::optional<WireCategory> WireCategories::of(FrameKind kind) {
  switch (kind) {
    case FrameKind::full: return WireCategory::jpeg;
    case FrameKind::thumbnail: return WireCategory::thumbnails;
    case FrameKind::windowShot: return WireCategory::shots;
    case FrameKind::terminal: return WireCategory::terminal;
    case FrameKind::video:
    case FrameKind::videoConfig:
    case FrameKind::audio:
    case FrameKind::mic: return std::nullopt;
  }
  return std::nullopt;
}

WireBytes WireBytes::noting(std::optional<WireCategory> category, int64_t count, int64_t copies) const {
  if (!category || count <= 0 || copies <= 0) return *this;
  WireBytes w = *this;
  w.bytes[*category] += count * copies;
  return w;
}

int64_t WireBytes::total() const {
  int64_t sum = 0;
  for (const auto& [category, count] : bytes) sum += count;
  return sum;
}

std::string WireBytes::suffix(double seconds) const {
  std::vector<std::string> details;
  for (WireCategory c : WireCategories::allCases) {
    auto it = bytes.find(c);
    if (it != bytes.end()) details.push_back(std::string(WireCategories::rawValue(c)) + " " + std::to_string(it->second / 1024));
  }
  std::string unit;
  if (seconds < 2) {
    unit = "kB/s";
  } else {
    // Seconds are whole in practice (the flow log passes ticks); a fraction is written as such.
    double whole = static_cast<double>(static_cast<int64_t>(seconds));
    unit = "kB em " + (whole == seconds ? std::to_string(static_cast<int64_t>(seconds)) : Format::fixed(seconds, 1)) + " s";
  }
  std::string out = " · não-vídeo " + std::to_string(total() / 1024) + " " + unit;
  if (!details.empty()) out += " (" + Format::join(details, ", ") + ")";
  return out;
}

std::string TimingMeter::text() const {
  if (count == 0) return "—";
  return "média " + Format::fixed(averageMs(), 1) + " ms (máx " + Format::fixed(maxMs, 1) + ")";
}

}  // namespace corvane
