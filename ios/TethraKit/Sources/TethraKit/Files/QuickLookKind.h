#pragma once
// Which preview a file gets on the device, from its declared type when known
// and from its name, and the record a view presents one preview with.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tethra {

enum class QuickLookKind { image, video, audio, text, pdf };

namespace QuickLookKinds {
inline constexpr std::array<QuickLookKind, 5> all{QuickLookKind::image, QuickLookKind::video, QuickLookKind::audio,
                                                  QuickLookKind::text, QuickLookKind::pdf};
// The byte limit that belongs with text previews: one million bytes.
inline constexpr int64_t textLimitBytes = 1'000'000;

std::string_view rawValue(QuickLookKind k);
std::string_view symbol(QuickLookKind k);
std::optional<QuickLookKind> fromRaw(std::string_view raw);
// The declared type identifier wins when the type table knows it; otherwise
// the name's extension decides; none when the chosen type is
// no image, movie, audio, PDF or text-like type, or when neither gives a type.
std::optional<QuickLookKind> of(const std::optional<std::string>& type, std::string_view name);
}  // namespace QuickLookKinds

struct QuickLookItem {
  std::string name;
  std::string path;  // also the item's identity in lists
  QuickLookKind kind = QuickLookKind::text;

  const std::string& id() const { return path; }
  friend bool operator==(const QuickLookItem&, const QuickLookItem&) = default;
};

}  // namespace tethra
