#pragma once
// Where the owner's deleted files lie: the home trash, the iCloud Drive trash,
// and one trash per user on every mounted disk. Pure path arithmetic: nothing
// here touches the disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

struct TrashPlace {
  std::filesystem::path url;       // the trash folder
  std::filesystem::path boundary;  // the folder whose trash it is: the home folder or a disk's root

  // The folders to watch until the trash folder exists: the trash folder, then
  // each parent up to and including the boundary (deepest first), when it lies
  // at or below the boundary; otherwise the trash folder alone. Standardized.
  std::vector<std::filesystem::path> watchCandidates() const;

  bool operator==(const TrashPlace&) const = default;
};

namespace TrashPlaces {
inline constexpr std::string_view homeTrash = ".Trash";
inline constexpr std::string_view cloudTrash = "Library/Mobile Documents/.Trash";
inline constexpr std::string_view volumeTrashes = ".Trashes";

// Two places, both bounded by `home`: `trash` (or home/.Trash when none is
// given), then home/Library/Mobile Documents/.Trash.
std::vector<TrashPlace> home(const std::filesystem::path& home,
                             const std::optional<std::filesystem::path>& trash = std::nullopt);
// root/.Trashes/<uid>, bounded by root.
TrashPlace volume(const std::filesystem::path& root, uint32_t uid);
// The candidates, standardized, that sit exactly one level inside `parent`;
// repeats dropped, sorted by path.
std::vector<std::filesystem::path> volumeRoots(const std::vector<std::filesystem::path>& candidates,
                                               const std::filesystem::path& parent);
// The home places, then one place per root in the order given.
std::vector<TrashPlace> all(const std::vector<TrashPlace>& home,
                            const std::vector<std::filesystem::path>& volumeRoots, uint32_t uid);
}  // namespace TrashPlaces

}  // namespace corvane
