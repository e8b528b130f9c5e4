#pragma once
// The file manager's changes, made so that nothing is ever replaced: a move is
// a rename that refuses an existing target (across disks: an exclusive copy,
// then the source removed), a copy creates every file and folder exclusively,
// and a move to the Trash numbers its name inside the trash of the item's own
// disk. An item that appears at the target between a caller's check and the
// change makes the change fail with EEXIST; what was there stays.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneEngine/Folders/FolderPolicy.h"

namespace corvane::FileManager {

using Path = std::filesystem::path;

// An error number of a failed change, with the sentence for the owner.
struct Failure {
  int error = 0;
  std::string reason;
};

// "<name> couldn't be <verb>: <system text>"; EEXIST reads as the name being taken.
std::string describe(int error, std::string_view verb, const Path& item, const Path& target);

// Renames `from` to `to`; across disks, copies then removes the source.
std::optional<Failure> move(const Path& from, const Path& to);
// Copies `from` (a file, a link as a link, or a whole folder) to the new path `to`,
// keeping permissions and modification dates. A copy that fails part-way is removed.
std::optional<Failure> copy(const Path& from, const Path& to);
// Makes one folder (its parent must exist).
std::optional<Failure> createFolder(const Path& at);
// Moves the item into the trash of its disk: the per-user trash of a mounted
// disk below `policy.volumes()`, else the owner's home trash; made 0700 when
// missing. A taken name in the trash gets a number, as the Finder gives one.
std::optional<Failure> trash(const Path& item, const FolderPolicy& policy);
// The trash folder `trash` puts the item into.
Path trashFor(const Path& item, const FolderPolicy& policy);

}  // namespace corvane::FileManager
