#pragma once
// The device's copies of files on the Mac's shelf: one folder per shelved
// file id under the user's caches ($HOME/Library/Caches/shelf/). A download
// streams part by part into a temporary file under `.partial/` and moves into
// place only when complete, so a file found in place is always whole; the
// file is never held in memory.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "TethraKit/Assistant/AgentRecords.h"

namespace tethra::AgentFileCache {

using Path = std::filesystem::path;
using Result = std::variant<Path, AgentFileError>;
// One part at a byte offset, asked of the Mac.
using PartFetch = std::function<boost::asio::awaitable<std::variant<AgentFile, AgentFileError>>(int64_t offset)>;

// $HOME/Library/Caches/shelf (the temporary folder's when HOME is unset).
Path directory();
// One safe path component of a name the Mac chose: its last component,
// trimmed, "/" and ":" made "_"; `fallback` when that is empty, begins with
// ".", holds a NUL or another control character, or is longer than 255 bytes.
std::string safeComponent(std::string_view name, std::string_view fallback);
// Writes a whole part as the finished copy of its id in `folder` (the cache
// folder unless given), unless one is there.
Result url(const AgentFile& file, const Path& folder = directory());
// The finished copy of `id` in `folder` (the cache folder unless given), if any.
std::optional<Path> existing(std::string_view id, const Path& folder = directory());
// Runs one step of file work away from the caller's strand and resumes the
// caller on it once the step is done.
using FileWork = std::function<boost::asio::awaitable<void>(std::function<void()> step)>;
// The step run where the caller is (tests, programs with no strand to spare).
boost::asio::awaitable<void> inPlace(std::function<void()> step);

// The finished copy, fetched part by part when missing. The file work (the
// lookup, folders, every part's write, the close and the move) runs through
// `work`; only the part requests run on the caller's strand. File-system
// failures come back as file errors that name what failed.
boost::asio::awaitable<Result> download(std::string id, Path folder, PartFetch part, FileWork work = inPlace);

}  // namespace tethra::AgentFileCache
