#include "CorvaneEngine/Desk/FolderTrash.h"

#include "CorvaneEngine/Desk/TrashReader.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

std::vector<std::string> FolderTrash::visibleNames(const fs::path& folder) { return TrashReader::visibleNames(folder); }

boost::asio::awaitable<TrashInfo> FolderTrash::snapshot() {
  TrashInfo info;
  for (const auto& place : policy_.trashPlaces()) info.count += int64_t(visibleNames(place.url).size());
  // The home trash is a hidden folder; the Trash goes by its name without the dot.
  auto name = policy_.trash().filename().string();
  if (name.starts_with('.')) name.erase(0, 1);
  info.name = name.empty() ? "Trash" : name;
  co_return info;
}

boost::asio::awaitable<std::optional<std::string>> FolderTrash::empty() {
  std::optional<std::string> failure;
  for (const auto& place : policy_.trashPlaces()) {
    std::error_code ec;
    if (!fs::is_directory(place.url, ec)) continue;
    for (fs::directory_iterator it(place.url, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code removal;
      fs::remove_all(it->path(), removal);
      if (removal && !failure) failure = it->path().filename().string() + ": " + removal.message();
    }
    if (ec && !failure) failure = place.url.string() + ": " + ec.message();
  }
  co_return failure;
}

std::vector<std::string> FolderTrash::trash(const std::vector<std::string>& paths, const OnError& onError) {
  std::vector<std::string> failed;
  const fs::path bin = policy_.trash();
  std::error_code ec;
  if (!fs::exists(bin, ec)) {
    fs::create_directories(bin, ec);
    if (!ec) fs::permissions(bin, fs::perms::owner_all, ec);
  }
  for (const auto& path : paths) {
    const fs::path item(path);
    const auto name = item.filename().string();
    auto fail = [&](const std::string& error) {
      failed.push_back(name);
      if (onError) onError(name, error);
    };
    std::error_code e;
    if (!fs::exists(fs::symlink_status(item, e))) {
      fail("the item does not exist");
      continue;
    }
    // A name already in the Trash gets a number, as the Finder does; the move
    // never replaces what the Trash holds.
    int error = 0;
    for (int n = 1; n < 10000; ++n) {
      const fs::path target =
          n == 1 ? bin / name : bin / (item.stem().string() + " " + std::to_string(n) + item.extension().string());
      error = ::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
      if (error != EEXIST) break;
    }
    if (error) fail(std::generic_category().message(error));
  }
  return failed;
}

}  // namespace corvane
