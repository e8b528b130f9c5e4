#include "CorvaneEngine/Files/AgentShelf.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Files/FileManager.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "platform/UniformTypes.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

ShelfError shelfGone(const std::string& name) { return ShelfError{"the shared file " + name + " is gone", std::nullopt}; }

ShelfError shelfPastEnd(int64_t offset, const std::string& name) {
  return ShelfError{"offset " + std::to_string(offset) + " is past the end of " + name, std::nullopt};
}

ShelfError shelfSystemError(int error, const std::string& what) {
  return ShelfError{what + ": " + std::strerror(error), AgentShelf::detail(error)};
}

// Creates the folder and its missing parents owner-only; the error text, or nothing.
std::optional<std::string> shelfMakeFolder(const fs::path& folder) {
  if (Files::ensureFolder(folder)) return std::nullopt;
  const int error = errno ? errno : EIO;
  return "couldn't create " + folder.string() + ": " + std::strerror(error);
}

// A copy opened for reading, closed on every road; a failed close is ignored. A copy lies in
// the owner's folder, where any program of the owner's (a device's own shell among them) may
// put something else in its place: only a regular file is opened, and the open never waits, so
// a FIFO there is a copy that is gone rather than a shelf that stops.
struct ShelfFd {
  int fd = -1;
  explicit ShelfFd(const fs::path& file) : fd(Files::openRegular(file)) {}
  ~ShelfFd() {
    if (fd >= 0) ::close(fd);
  }
  ShelfFd(const ShelfFd&) = delete;
  ShelfFd& operator=(const ShelfFd&) = delete;
};

// Reads up to `count` bytes at `offset` into `out`; the bytes read, or -errno.
int64_t shelfReadAt(int fd, uint8_t* out, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, std::size_t(count - done), off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool shelfIsInsideIgnoringCase(const fs::path& a, const fs::path& b) { return FolderPolicy::isInside(a, b, true); }

}  // namespace

// ---------------------------------------------------------------- the index

std::optional<AgentShelf::Index> AgentShelf::Index::decode(std::string_view text) {
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  const auto* entries = value.as_object().if_contains("entries");
  if (!entries || !entries->is_array()) return std::nullopt;
  Index out;
  for (const auto& item : entries->as_array()) {
    if (!item.is_object()) return std::nullopt;
    const auto& o = item.as_object();
    const auto* id = o.if_contains("id");
    const auto* name = o.if_contains("name");
    const auto* mime = o.if_contains("mime");
    const auto* size = o.if_contains("size");
    const auto* path = o.if_contains("path");
    const auto* at = o.if_contains("at");
    if (!id || !id->is_string() || !name || !name->is_string() || !mime || !mime->is_string() || !size ||
        !path || !path->is_string() || !at || !at->is_string())
      return std::nullopt;
    Entry e;
    if (size->is_int64()) {
      e.size = size->as_int64();
    } else if (size->is_uint64() && size->as_uint64() <= uint64_t(std::numeric_limits<int64_t>::max())) {
      e.size = int64_t(size->as_uint64());
    } else {
      return std::nullopt;
    }
    auto when = IsoDate::parseInternet(at->as_string());
    if (!when) return std::nullopt;
    e.id = std::string(id->as_string());
    e.name = std::string(name->as_string());
    e.mime = std::string(mime->as_string());
    e.path = std::string(path->as_string());
    e.at = *when;
    out.entries.push_back(std::move(e));
  }
  return out;
}

std::string AgentShelf::Index::json() const {
  boost::json::array list;
  for (const auto& e : entries) {
    list.push_back(boost::json::object{{"id", e.id},     {"name", e.name}, {"mime", e.mime},
                                       {"size", e.size}, {"path", e.path}, {"at", IsoDate::format(e.at)}});
  }
  return boost::json::serialize(boost::json::object{{"entries", std::move(list)}});
}

std::vector<AgentShelf::Entry> AgentShelf::pruned(std::vector<Entry> entries, HostClock::WallTime now) {
  const auto cutoff = now - retention;
  std::vector<bool> keep(entries.size(), false);
  int64_t total = 0;
  for (std::size_t i = entries.size(); i-- > 0;) {
    const auto& e = entries[i];
    if (e.at < cutoff || e.size > maxTotalBytes - total) continue;
    keep[i] = true;
    total += e.size;
  }
  std::vector<Entry> out;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (keep[i]) out.push_back(std::move(entries[i]));
  return out;
}

// ---------------------------------------------------------------- small rules

std::string AgentShelf::newId(const std::function<void(std::span<uint8_t>)>& random) {
  std::array<uint8_t, 16> bytes{};
  if (random) {
    random(bytes);
  } else {
    const auto drawn = Crypto::randomBytes(bytes.size());
    std::copy(drawn.begin(), drawn.end(), bytes.begin());
  }
  // The version and variant bits of a random UUID.
  bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
  return Hex::encode(bytes).substr(0, 24);
}

std::string AgentShelf::displayName(const std::optional<std::string>& asked, const Path& source) {
  const std::string own = source.filename().string();
  if (!asked) return own;
  std::string replaced = *asked;
  std::replace(replaced.begin(), replaced.end(), '/', '-');
  // Unicode's white space and line breaks, the no-break and line-separator kinds too.
  const std::string name(jr::trimmed(replaced));
  if (name.empty() || name.front() == '.') return own;
  return name;
}

std::string AgentShelf::detail(int error) {
  return "NSPOSIXErrorDomain " + std::to_string(error) + " " + std::strerror(error);
}

ShelfResult<ShelfPart> AgentShelf::readPart(const Path& file, const std::string& name, const std::string& mime,
                                            int64_t offset, int64_t length, std::optional<int64_t> largest) {
  ShelfFd handle(file);
  if (handle.fd < 0) return shelfGone(name);
  const off_t end = ::lseek(handle.fd, 0, SEEK_END);
  if (end < 0) return shelfSystemError(errno, "couldn't read " + name);
  const int64_t size = end;
  // A file larger than the shelf ever makes, put in a copy's place, is not read into memory.
  if (largest && size > *largest) return shelfGone(name);
  // A negative offset is refused like one past the end.
  if (offset < 0 || offset > size) return shelfPastEnd(offset, name);
  ShelfPart part{name, mime, size, {}};
  const int64_t count = std::min(size - offset, length);
  if (count <= 0) return part;
  part.data.resize(std::size_t(count));
  const int64_t got = shelfReadAt(handle.fd, part.data.data(), count, offset);
  if (got < 0) return shelfSystemError(int(-got), "couldn't read " + name);
  part.data.resize(std::size_t(got));
  return part;
}

// ---------------------------------------------------------------- the shelf

std::vector<AgentShelf::Path> AgentShelf::sweepStrays(const Path& directory) {
  std::vector<Path> out;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(directory, ec))) return out;
  Index index;
  if (fs::exists(directory / indexName, ec)) {
    auto text = Files::read(directory / indexName, indexReadLimit);
    auto loaded = text ? Index::decode(*text) : std::nullopt;
    if (!loaded) return out;
    index = std::move(*loaded);
  }
  const auto isId = [](const std::string& name) {
    return name.size() == 24 && std::all_of(name.begin(), name.end(), [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
  };
  fs::directory_iterator it(directory, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    std::error_code kind;
    if (!isId(name) || it->is_symlink(kind) || !it->is_directory(kind)) continue;
    const bool indexed =
        std::any_of(index.entries.begin(), index.entries.end(), [&](const Entry& e) { return e.id == name; });
    if (indexed) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (!gone) out.push_back(it->path());
  }
  return out;
}

std::shared_ptr<AgentShelf> AgentShelf::make(boost::asio::any_io_executor executor, Path directory,
                                             std::optional<std::vector<Path>> roots, FolderPolicy devicePolicy,
                                             int64_t maxFileBytes, Options options) {
  std::vector<Path> resolvedRoots;
  if (roots) {
    for (const auto& root : *roots) resolvedRoots.push_back(FolderPolicy::resolved(root));
  } else {
    resolvedRoots.push_back(FolderPolicy::resolved(devicePolicy.home()));
  }
  return std::shared_ptr<AgentShelf>(new AgentShelf(std::move(executor), std::move(directory), std::move(resolvedRoots),
                                                    std::move(devicePolicy), maxFileBytes, std::move(options)));
}

AgentShelf::AgentShelf(boost::asio::any_io_executor executor, Path directory, std::vector<Path> roots,
                       FolderPolicy devicePolicy, int64_t maxFileBytes, Options options)
    : strand_(boost::asio::make_strand(std::move(executor))),
      directory_(directory.lexically_normal()),
      roots_(std::move(roots)),
      devicePolicy_(std::move(devicePolicy)),
      maxFileBytes_(maxFileBytes),
      options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return HostClock::wallNow(); };
  if (!options_.copy) {
    options_.copy = [](const Path& from, const Path& to) -> std::optional<int> {
      auto failure = FileManager::copy(from, to);
      if (!failure) return std::nullopt;
      return failure->error ? failure->error : EIO;
    };
  }
  if (!options_.runBlocking)
    options_.runBlocking = ContextThreads::runner(boost::asio::query(strand_, boost::asio::execution::context));
  // A timed copy answers her share, which waits on it: it runs at the user-initiated level.
  options_.runBlocking = GlobalQueue::atLevel(std::move(options_.runBlocking), QueuePriority::userInitiated);
  // A missing or broken index is an empty shelf; the folders of its entries stay.
  if (auto text = Files::read(directory_ / indexName, indexReadLimit))
    if (auto loaded = Index::decode(*text)) index_ = std::move(*loaded);
}

template <class T, class Body>
boost::asio::awaitable<T> AgentShelf::onStrand(Body body) {
  auto task = boost::asio::co_spawn(strand_, std::move(body), boost::asio::use_awaitable);
  T result = co_await std::move(task);
  co_return result;
}

boost::asio::awaitable<AgentShelf::Index> AgentShelf::index() {
  auto self = shared_from_this();
  auto body = [self]() -> boost::asio::awaitable<Index> { co_return self->index_; };
  auto out = co_await onStrand<Index>(std::move(body));
  co_return out;
}

const AgentShelf::Entry* AgentShelf::find(const std::string& id) const {
  for (const auto& e : index_.entries)
    if (e.id == id) return &e;
  return nullptr;
}

AgentShelf::Source AgentShelf::allowedSource(const std::string& path) const {
  const std::string expanded = Paths::expandingTilde(path, devicePolicy_.home().string());
  if (!expanded.starts_with("/")) return {{}, ShelfError{"the path must be absolute: " + path, std::nullopt}};
  const Path url = FolderPolicy::resolved(Path(expanded));
  const Path shelf = FolderPolicy::resolved(directory_);
  for (const auto& root : roots_) {
    // Containment follows the disk's case rule; the Library refusal ignores case.
    if (!devicePolicy_.isInside(url, root)) continue;
    if (shelfIsInsideIgnoringCase(url, root / "Library") && !devicePolicy_.isInside(url, shelf))
      return {{}, ShelfError{"files under Library are not shared: " + path, std::nullopt}};
    // What she shares, every device can fetch: the home's hidden items (keys,
    // shell histories, app secrets) stay closed to her as to a device's own
    // reads, by name and by where a link leads, unless the owner opened them.
    if (devicePolicy_.hidesNamed(expanded))
      return {{}, ShelfError{std::string(FolderPolicy::hiddenClosed), std::nullopt}};
    return {url, std::nullopt};
  }
  return {{}, ShelfError{"only files in the owner's folders can be shared: " + path, std::nullopt}};
}

AgentShelf::Source AgentShelf::deviceSource(const std::string& path) const {
  auto expanded = devicePolicy_.expanded(path);
  if (!expanded) return {{}, ShelfError{"the path must be absolute: " + path, std::nullopt}};
  const Path url = FolderPolicy::resolved(expanded.value());
  if (!devicePolicy_.allows(url)) return {{}, ShelfError{std::string(FolderPolicy::outside), std::nullopt}};
  return {url, std::nullopt};
}

boost::asio::awaitable<ShelfResult<AgentCard>> AgentShelf::share(std::string path, std::optional<std::string> name,
                                                                 std::optional<AgentCard::Kind> kind,
                                                                 std::optional<std::string> caption,
                                                                 std::optional<int64_t> maxBytes) {
  auto self = shared_from_this();
  auto body = [self, path = std::move(path), name = std::move(name), kind, caption = std::move(caption),
               maxBytes]() -> boost::asio::awaitable<ShelfResult<AgentCard>> {
    auto source = self->allowedSource(path);
    if (source.error) co_return *source.error;
    std::function<void(double)> quiet;
    auto out = co_await self->put(source.url, name, kind, caption, maxBytes.value_or(self->maxFileBytes_),
                                  std::move(quiet));
    co_return out;
  };
  auto out = co_await onStrand<ShelfResult<AgentCard>>(std::move(body));
  co_return out;
}

boost::asio::awaitable<ShelfResult<AgentCard>> AgentShelf::shelve(std::string path, int64_t maxBytes,
                                                                  std::function<void(double)> progress) {
  auto self = shared_from_this();
  auto body = [self, path = std::move(path), maxBytes,
               progress = std::move(progress)]() -> boost::asio::awaitable<ShelfResult<AgentCard>> {
    auto source = self->deviceSource(path);
    if (source.error) co_return *source.error;
    auto out = co_await self->put(source.url, std::nullopt, std::nullopt, std::nullopt, maxBytes, progress);
    co_return out;
  };
  auto out = co_await onStrand<ShelfResult<AgentCard>>(std::move(body));
  co_return out;
}

boost::asio::awaitable<ShelfResult<AgentCard>> AgentShelf::put(Path source, std::optional<std::string> name,
                                                               std::optional<AgentCard::Kind> kind,
                                                               std::optional<std::string> caption, int64_t limit,
                                                               std::function<void(double)> progress) {
  // The size of a regular file.
  std::error_code ec;
  const auto status = fs::status(source, ec);
  if (ec || !fs::exists(status)) co_return ShelfError{"no such file: " + source.string(), std::nullopt};
  if (!fs::is_regular_file(status)) co_return ShelfError{"not a file: " + source.string(), std::nullopt};
  const auto bytes = fs::file_size(source, ec);
  const int64_t size = ec ? 0 : int64_t(bytes);
  if (size > limit)
    co_return ShelfError{"the file is too big to share (" + std::to_string(size) + " bytes; the limit is " +
                             std::to_string(limit) + ")",
                         std::nullopt};

  const std::string id = newId(options_.random);
  const std::string shown = displayName(name, source);
  const Path folder = directory_ / id;
  if (auto failed = shelfMakeFolder(folder)) co_return ShelfError{*failed, std::nullopt};
  const Path copy = folder / shown;

  std::optional<ShelfError> failure;
  if (options_.cloud && options_.cloud->cloudOnly(source)) {
    std::function<void(const Path&, double)> report = [progress](const Path&, double percent) {
      if (progress) progress(percent);
    };
    auto cloud = options_.cloud;
    std::vector<Path> one{source};
    auto down = co_await cloud->bringDown(std::move(one), std::move(report));
    if (down) {
      failure = ShelfError{shown + std::string(CloudDownloads::didNotDownload), down->second.reason};
    } else {
      failure = co_await this->copy(source, copy, cloudCopyTimeout, stillInCloud, shown);
    }
  } else {
    failure = co_await this->copy(source, copy, copyTimeout, waitingForAccess, shown);
  }
  if (failure) {
    fs::remove_all(folder, ec);
    co_return *failure;
  }

  std::string ext(platform::UniformTypes::pathExtension(shown));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  Entry entry{id, shown, mimeType(typeIdentifier(ext)), size, source.string(), options_.now()};

  // Append, prune and save with no wait in between.
  auto all = index_.entries;
  all.push_back(entry);
  auto kept = pruned(all, options_.now());
  for (const auto& e : all)
    if (std::find(kept.begin(), kept.end(), e) == kept.end()) fs::remove_all(directory_ / e.id, ec);
  index_.entries = std::move(kept);
  if (auto failed = saveIndex()) co_return ShelfError{*failed, std::nullopt};

  co_return card(entry, copy, kind, std::move(caption));
}

boost::asio::awaitable<std::optional<ShelfError>> AgentShelf::copy(Path from, Path to, HostClock::duration within,
                                                                   std::string_view late, std::string name) {
  auto copier = options_.copy;
  std::function<FolderResult<std::optional<int>>()> work = [copier, from, to] {
    return FolderResult<std::optional<int>>(copier(from, to));
  };
  auto runner = options_.runBlocking;
  FolderError timedOut{std::string(late)};
  auto result =
      co_await Deadline::run<std::optional<int>>(within, std::move(timedOut), std::move(work), std::move(runner));
  if (!result) co_return ShelfError{std::string(late), std::nullopt};
  if (const auto error = result.value())
    co_return ShelfError{"the Mac could not copy " + name + "; try again", detail(*error)};
  co_return std::nullopt;
}

std::optional<std::string> AgentShelf::saveIndex() const {
  if (auto failed = shelfMakeFolder(directory_)) return failed;
  return Files::writeAtomically(directory_ / indexName, index_.json(), Files::Access::ownerOnly);
}

boost::asio::awaitable<ShelfResult<ShelfFile>> AgentShelf::file(std::string id) {
  auto self = shared_from_this();
  auto body = [self, id = std::move(id)]() -> boost::asio::awaitable<ShelfResult<ShelfFile>> {
    const auto* entry = self->find(id);
    if (!entry) co_return ShelfError{"no shared file with id " + id, std::nullopt};
    const int64_t largest = std::max({findMaxBytes, self->maxFileBytes_, entry->size});
    auto whole = readPart(self->directory_ / entry->id / entry->name, entry->name, entry->mime, 0,
                          std::numeric_limits<int64_t>::max(), largest);
    if (auto* part = std::get_if<ShelfPart>(&whole))
      co_return ShelfFile{std::move(part->name), std::move(part->mime), std::move(part->data)};
    co_return shelfGone(entry->name);
  };
  auto out = co_await onStrand<ShelfResult<ShelfFile>>(std::move(body));
  co_return out;
}

boost::asio::awaitable<ShelfResult<ShelfPart>> AgentShelf::part(std::string id, int64_t offset, int64_t length) {
  auto self = shared_from_this();
  auto body = [self, id = std::move(id), offset, length]() -> boost::asio::awaitable<ShelfResult<ShelfPart>> {
    const auto* entry = self->find(id);
    if (!entry) co_return ShelfError{"no shared file with id " + id, std::nullopt};
    co_return readPart(self->directory_ / entry->id / entry->name, entry->name, entry->mime, offset, length);
  };
  auto out = co_await onStrand<ShelfResult<ShelfPart>>(std::move(body));
  co_return out;
}

}  // namespace corvane
