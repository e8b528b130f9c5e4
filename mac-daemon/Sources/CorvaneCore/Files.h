#pragma once
// Whole-file writes that never leave a torn or world-readable file behind, and
// the host's folders.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::Files {

enum class Access { ownerOnly, shared };

// Writes `data` to `path` in one step: a temporary file in the same folder
// (created 0600, or 0644 for shared files), fsync, rename over `path`, fsync of
// the folder. Creates missing folders 0700. Returns an error text on failure.
std::optional<std::string> writeAtomically(const std::filesystem::path& path, std::string_view data,
                                           Access access = Access::ownerOnly);
// The same with the temporary file holding exactly these permission bits from
// its first byte, as when a rewritten file keeps its own.
std::optional<std::string> writeAtomically(const std::filesystem::path& path, std::string_view data,
                                           std::filesystem::perms mode);
// Whether a final symbolic link is followed when a file is opened for reading.
enum class Links { follow, refuse };
// A descriptor (close-on-exec, read-only) of `path` when it is a regular file, else -1 with errno
// set. Any file may come from outside the host (an archive the owner unpacked, a shared folder), so
// opening never waits: a FIFO or a device is refused, never read, and nothing blocks on a writer.
int openRegular(const std::filesystem::path& path, Links links = Links::follow);
// Whether a read takes a file that is not a regular one (a FIFO, a device) too: only the
// kernel's own files do (firmware values, which a slow driver may answer through late); every
// other file may come from outside, where a FIFO would hold the reader for good.
enum class Special { refused, read };
// The whole file, or nothing when it cannot be read, is not a regular file (unless `special`
// takes it) or holds more than `maxBytes` (checked against its size before a byte is read, and
// again as it is read).
std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes = 64u << 20,
                                Links links = Links::follow, Special special = Special::refused);
// Creates the folder and its parents (0700 for the folders it creates).
bool ensureFolder(const std::filesystem::path& path);
// The items of `folder` (not those of its subfolders), in the order the system lists them. A
// listing that fails part-way (a disk or a share that stops answering) failed as a whole, as one
// that cannot start: `error` says why and the list is empty, so no part passes for the whole.
std::vector<std::filesystem::directory_entry> folderItems(const std::filesystem::path& folder,
                                                          std::error_code& error);

}  // namespace corvane::Files

namespace corvane::Paths {

// $HOME; the current user's home from the password database when HOME is unset.
std::filesystem::path home();
// A path's leading tilde expanded as the system's tilde expansion does: "~"
// and "~/…" to `home`, "~name" and "~name/…" to that account's home folder.
// A name no account has, or any other path, is given back as it is.
std::string expandingTilde(std::string_view path, const std::string& home);
// $HOME/Library/Application Support/Vorn
std::filesystem::path applicationSupport();
// $HOME/Library/Logs
std::filesystem::path logs();

}  // namespace corvane::Paths
