#pragma once
// A pasteboard item (an image) offered to devices, and the pasteboard types
// the host looks for.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct ClipboardItemInfo {
  std::string id;   // "clipboard-" and the change count
  std::string uti;  // e.g. "public.png"
  int64_t size = 0;  // bytes
  int64_t width = 0;
  int64_t height = 0;

  static constexpr std::string_view idPrefix = "clipboard-";
  static constexpr int64_t maxBytes = 41'943'040;

  static std::string idFor(int64_t count);
  // Whether a file request names a clipboard item (case-sensitive prefix test).
  static bool isClipboard(std::string_view id);
  // Exactly "id", "uti", "size", "width", "height".
  boost::json::object json() const;

  bool operator==(const ClipboardItemInfo&) const = default;
};

namespace ClipboardOriginType {
// Marks content that came through the universal clipboard from another of the owner's devices.
inline constexpr std::string_view remote = "com.apple.is-remote-clipboard";
bool isRemote(const std::vector<std::string>& types);
}  // namespace ClipboardOriginType

namespace ClipboardImageType {
inline constexpr std::array<std::string_view, 4> preferred = {"public.png", "public.jpeg", "public.heic",
                                                              "public.tiff"};
// The first preferred type the pasteboard holds: the preference decides, not the pasteboard's order.
std::optional<std::string_view> pick(const std::vector<std::string>& types);
// TIFF is re-encoded as PNG before it is offered.
bool needsConversion(std::string_view uti);
}  // namespace ClipboardImageType

}  // namespace corvane
