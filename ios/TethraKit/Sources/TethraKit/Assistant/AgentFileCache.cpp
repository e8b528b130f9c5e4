#include "TethraKit/Assistant/AgentFileCache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra::AgentFileCache {

namespace fs = std::filesystem;

Path directory() {
  const char* home = std::getenv("HOME");
  Path base = home && *home ? Path(home) / "Library" / "Caches" : fs::temp_directory_path();
  return base / "shelf";
}

namespace {
constexpr std::size_t longestCacheName = 255;
}  // namespace

std::string safeComponent(std::string_view name, std::string_view fallback) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name != "/")
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  // Unicode's white space and line breaks, the no-break space among them.
  std::string out(corvane::jr::trimmed(name));
  for (auto& c : out)
    if (c == '/' || c == ':') c = '_';
  if (out.empty() || out.front() == '.' || out.size() > longestCacheName) return std::string(fallback);
  for (unsigned char c : out)
    if (c < 0x20 || c == 0x7f) return std::string(fallback);
  return out;
}

namespace {
std::string cacheSafeId(std::string_view id) { return safeComponent(id, "file"); }

AgentFileError cacheFailure(std::string_view what, const std::error_code& error) {
  return AgentFileError::file(std::string(what) + ": " + error.message());
}

// A download in progress is named by a fresh UUID in its 36-character text form.
std::string partialName() { return randomUuidText(); }

// A temporary download file: removed on every way out unless moved.
struct PartialFile {
  Path path;
  int fd = -1;
  ~PartialFile() {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
  bool write(const std::vector<uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      auto n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool close() {
    const int f = std::exchange(fd, -1);
    return ::close(f) == 0;
  }
};
}  // namespace

std::optional<Path> existing(std::string_view id, const Path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder / cacheSafeId(id), error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) return it->path();
  return std::nullopt;
}

Result url(const AgentFile& file, const Path& folder) {
  const auto id = cacheSafeId(file.id);
  const Path target = folder / id / safeComponent(file.name, id);
  std::error_code error;
  if (fs::exists(target, error)) return target;
  if (fs::create_directories(target.parent_path(), error); error) return cacheFailure("creating the cache folder", error);
  const Path temporary = target.parent_path() / (".write-" + partialName());
  PartialFile partial{temporary, ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (partial.fd < 0) return cacheFailure("writing the file", std::error_code(errno, std::generic_category()));
  if (!partial.write(file.data) || !partial.close())
    return cacheFailure("writing the file", std::error_code(errno, std::generic_category()));
  if (fs::rename(temporary, target, error); error) return cacheFailure("writing the file", error);
  partial.path.clear();
  return target;
}

boost::asio::awaitable<void> inPlace(std::function<void()> step) {
  step();
  co_return;
}

boost::asio::awaitable<Result> download(std::string id, Path folder, PartFetch part, FileWork work) {
  std::optional<Result> ended;
  std::optional<Path> found;
  co_await work([&] { found = existing(id, folder); });
  if (found) co_return *found;
  auto partial = std::make_shared<PartialFile>();
  co_await work([&] {
    std::error_code error;
    const Path partials = folder / ".partial";
    if (fs::create_directories(partials, error); error) {
      ended = cacheFailure("creating the download folder", error);
      return;
    }
    partial->path = partials / partialName();
    partial->fd = ::open(partial->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (partial->fd < 0) {
      ended = cacheFailure("opening the download", std::error_code(errno, std::generic_category()));
      partial->path.clear();
    }
  });
  if (ended) co_return std::move(*ended);
  int64_t expected = 0;
  std::string name;
  while (!ended) {
    auto outcome = co_await part(expected);
    if (auto* failed = std::get_if<AgentFileError>(&outcome)) {
      ended = std::move(*failed);
      break;
    }
    auto& file = std::get<AgentFile>(outcome);
    if (file.offset != expected || (file.data.empty() && file.size != expected)) {
      ended = AgentFileError::malformed();
      break;
    }
    bool written = false;
    co_await work([&] {
      written = partial->write(file.data);
      if (!written) ended = cacheFailure("writing the download", std::error_code(errno, std::generic_category()));
    });
    if (!written) break;
    expected += static_cast<int64_t>(file.data.size());
    name = file.name;
    if (expected >= file.size) break;
  }
  if (!ended) {
    co_await work([&] {
      if (!partial->close()) {
        ended = cacheFailure("closing the download", std::error_code(errno, std::generic_category()));
        return;
      }
      std::error_code error;
      const auto safe = cacheSafeId(id);
      const Path target = folder / safe / safeComponent(name, safe);
      if (fs::exists(target, error)) {
        ended = target;
        return;
      }
      if (fs::create_directories(target.parent_path(), error); error) {
        ended = cacheFailure("creating the file's folder", error);
        return;
      }
      if (fs::rename(partial->path, target, error); error) {
        ended = cacheFailure("moving the download into place", error);
        return;
      }
      partial->path.clear();
      ended = target;
    });
  }
  // The temporary file, unless moved into place, is removed on the worker too.
  co_await work([&] { partial.reset(); });
  co_return std::move(*ended);
}

}  // namespace tethra::AgentFileCache
