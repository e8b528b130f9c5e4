#include "CorvaneEngine/Files/FilePutService.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/PatrolWait.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneEngine/Files/FileManager.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::string filePutUuid() {
  auto bytes = Crypto::randomBytes(16);
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
  const auto hex = Hex::encode(bytes);
  std::string out;
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
  }
  return out;
}

std::string filePutErrorText(int error) { return std::generic_category().message(error); }

// Writes every byte; the error number on failure.
int filePutWriteAll(int fd, const std::vector<uint8_t>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Bounds of the staging ledger: the places it names, and the bytes read of it.
constexpr std::size_t filePutLedgerPlaces = 256;
constexpr std::size_t filePutLedgerBytes = 1u << 20;

std::optional<dev_t> filePutDevice(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The highest folder above `p` still on its disk.
fs::path filePutDiskRoot(const fs::path& p, dev_t device) {
  fs::path root = p;
  while (root.has_parent_path() && root.parent_path() != root) {
    auto up = filePutDevice(root.parent_path());
    if (!up || *up != device) break;
    root = root.parent_path();
  }
  return root;
}

// Creates the folder's missing parts owner-only; 0 when it is a folder on
// `device`, else the system's error number (EXDEV: a folder on another disk).
int filePutBase(const fs::path& base, dev_t device) {
  std::error_code ec;
  if (!fs::is_directory(base, ec)) {
    fs::create_directories(base, ec);
    if (ec) return ec.value() ? ec.value() : EIO;
    fs::permissions(base, fs::perms::owner_all, ec);
  }
  auto at = filePutDevice(base);
  if (!at) return errno ? errno : EIO;
  return *at == device ? 0 : EXDEV;
}

// The ledger's lines; none when it is missing or unreadable.
std::vector<std::string> filePutLedgerLines(const fs::path& ledger) {
  std::vector<std::string> out;
  // The ledger may be replaced by the owner's programs like any file in the folder: a FIFO in
  // its place is no ledger, and the read never waits for a writer.
  const int fd = Files::openRegular(ledger, Files::Links::refuse);
  if (fd < 0) return out;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, std::size_t(n));
    if (text.size() > filePutLedgerBytes) break;
  }
  ::close(fd);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Adds `base` to the ledger unless it is there already (or the ledger is full).
void filePutNoteStaging(const fs::path& ledger, const fs::path& base) {
  const auto lines = filePutLedgerLines(ledger);
  if (std::find(lines.begin(), lines.end(), base.string()) != lines.end()) return;
  if (lines.size() >= filePutLedgerPlaces) return;
  std::error_code ec;
  if (!fs::is_directory(ledger.parent_path(), ec)) {
    fs::create_directories(ledger.parent_path(), ec);
    fs::permissions(ledger.parent_path(), fs::perms::owner_all, ec);
  }
  const int fd = ::open(ledger.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = base.string() + "\n";
  std::vector<uint8_t> bytes(line.begin(), line.end());
  filePutWriteAll(fd, bytes);
  ::close(fd);
}

}  // namespace

FilePutService::FilePutService(boost::asio::io_context& ctx, FileOperations operations, HostClock::duration sweepEvery)
    : operations_(std::move(operations)),
      sweepEvery_(sweepEvery),
      queue_(std::make_unique<SerialQueue>(ctx, std::string(queueLabel))) {}

FilePutService::~FilePutService() = default;

std::shared_ptr<FilePutService> FilePutService::make(boost::asio::io_context& ctx, FileOperations operations,
                                                     HostClock::duration sweepEvery) {
  std::shared_ptr<FilePutService> service(new FilePutService(ctx, std::move(operations), sweepEvery));
  service->startSweeper();
  return service;
}

// The sweep runs on the queue every `sweepEvery` from the service's making on,
// for as long as the service lives.
void FilePutService::startSweeper() {
  std::weak_ptr<FilePutService> weak = weak_from_this();
  auto loop = [weak, every = sweepEvery_]() -> boost::asio::awaitable<void> {
    for (;;) {
      co_await afterOnPatrol(every);
      auto self = weak.lock();
      if (!self) co_return;
      self->sweep();
    }
  };
  boost::asio::co_spawn(queue_->executor(), std::move(loop), boost::asio::detached);
}

std::optional<fs::path> FilePutService::partialFolder(const Path& target, const Path& home, int* error) {
  int last = 0;
  auto done = [&](std::optional<fs::path> folder) {
    if (!folder && error) *error = last ? last : EIO;
    return folder;
  };
  auto device = filePutDevice(target);
  if (!device) {
    last = errno;
    return done(std::nullopt);
  }
  const std::vector<Path> bases = {
      uploadCache(home),
      diskFallback(filePutDiskRoot(target, *device)),
      target / targetFallbackName,
  };
  for (const auto& base : bases) {
    if (const int refused = filePutBase(base, *device)) {
      last = refused;
      continue;
    }
    // Noted before the first byte lands, so that a host killed mid-upload still finds it at start.
    if (base != bases.front()) filePutNoteStaging(stagingLedger(home), base);
    std::string pattern = (base / "upload-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) return Path(pattern);  // mkdtemp makes it 0700
    last = errno;
  }
  return done(std::nullopt);
}

FilePutService::Path FilePutService::stagingLedger(const Path& home) { return uploadCache(home) / "staging-places"; }

FilePutService::Path FilePutService::uploadCache(const Path& home) {
  return home / "Library" / "Caches" / "Vorn" / "Uploads";
}

FilePutService::Path FilePutService::diskFallback(const Path& diskRoot) {
  return diskRoot / ".TemporaryItems" / ("folders." + std::to_string(::getuid()));
}

std::vector<FilePutService::Path> FilePutService::sweepLeftovers(const Path& home, const std::vector<Path>& disks) {
  std::vector<Path> out;
  std::vector<Path> bases{uploadCache(home)};
  for (const auto& disk : disks) bases.push_back(diskFallback(disk));
  // The ledger names only folders of the two fallback forms; anything else in it is no place of ours.
  const auto ledger = stagingLedger(home);
  std::vector<Path> noted;
  for (const auto& line : filePutLedgerLines(ledger)) {
    const Path base(line);
    const bool diskForm = base.is_absolute() && base.filename() == diskFallback("/").filename() &&
                          base.parent_path().filename() == ".TemporaryItems";
    const bool targetForm = base.is_absolute() && base.filename() == targetFallbackName;
    if (!diskForm && !targetForm) continue;
    noted.push_back(base);
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  }
  for (const auto& base : bases) {
    std::error_code ec;
    // A base that is itself a link is no folder partialFolder made.
    if (fs::is_symlink(fs::symlink_status(base, ec))) continue;
    fs::directory_iterator it(base, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      // Only what partialFolder made: a real folder named upload-XXXXXX, never a link.
      const auto name = it->path().filename().string();
      std::error_code kind;
      if (!name.starts_with("upload-") || !it->is_directory(kind) || it->is_symlink(kind)) continue;
      std::error_code gone;
      fs::remove_all(it->path(), gone);
      if (!gone) out.push_back(it->path());
    }
  }
  // A target's own hidden folder goes once empty; the ledger starts again.
  for (const auto& base : noted) {
    std::error_code ec;
    if (base.filename() == targetFallbackName && !fs::is_symlink(fs::symlink_status(base, ec))) fs::remove(base, ec);
  }
  std::error_code ec;
  fs::remove(ledger, ec);
  return out;
}

boost::asio::awaitable<FilePutAnswer> FilePutService::receive(FilePutPart part, UploadOwner owner) {
  auto self = shared_from_this();
  auto work = [self, part = std::move(part), owner]() -> boost::asio::awaitable<FilePutAnswer> {
    auto answer = self->step(part, owner);
    co_return answer;
  };
  auto answer = co_await boost::asio::co_spawn(queue_->executor(), std::move(work), boost::asio::use_awaitable);
  co_return answer;
}

void FilePutService::drop(UploadOwner owner) {
  std::weak_ptr<FilePutService> weak = weak_from_this();
  queue_->post([weak, owner] {
    auto self = weak.lock();
    if (!self) return;
    auto swept = self->uploads_.with([&](FileUploads& uploads) {
      auto out = uploads.droppingOwner(owner);
      uploads = out.uploads;
      return out.dropped;
    });
    for (const auto& id : swept) self->discard(id);
  });
}

void FilePutService::sweep() {
  auto swept = uploads_.with([&](FileUploads& uploads) {
    auto out = uploads.sweeping(HostClock::wallNow());
    uploads = out.uploads;
    return out.dropped;
  });
  for (const auto& id : swept) discard(id);
}

void FilePutService::discard(const std::string& id) {
  auto temp = temps_.with([&](std::map<std::string, Path>& temps) -> std::optional<Path> {
    auto it = temps.find(id);
    if (it == temps.end()) return std::nullopt;
    auto out = it->second;
    temps.erase(it);
    return out;
  });
  if (!temp) return;
  std::error_code ec;
  fs::remove_all(temp->parent_path(), ec);
}

FilePutAnswer FilePutService::step(const FilePutPart& part, UploadOwner owner) {
  auto turn = uploads_.get().receiving(part, owner, HostClock::wallNow());
  uploads_.set(turn.uploads);
  for (const auto& id : turn.dropped) discard(id);
  if (!turn.write) return FilePutAnswer{turn.next, std::nullopt, turn.error, {}};

  auto failed = [&](std::string error) {
    uploads_.with([&](FileUploads& uploads) { uploads = uploads.dropping(part.id); });
    discard(part.id);
    return FilePutAnswer{0, std::nullopt, std::move(error), {}};
  };
  auto failure = *turn.write == FileUploadWrite::create ? create(part) : append(part);
  if (failure) return failed(std::move(*failure));

  const auto book = uploads_.get();
  auto it = book.entries.find(part.id);
  if (it == book.entries.end() || !it->second.isComplete()) return FilePutAnswer{turn.next, std::nullopt, std::nullopt, {}};
  auto finished = finish(part.id, it->second);
  if (!finished) return failed(finished.error().reason);
  return finished.value();
}

std::optional<std::string> FilePutService::create(const FilePutPart& part) {
  auto folder = operations_.uploadFolder(part.folder);
  if (!folder) return folder.error().reason;
  auto name = FileOperations::validName(part.name);
  if (!name) return name.error().reason;
  int refused = 0;
  auto partial = partialFolder(folder.value(), operations_.policy().home(), &refused);
  if (!partial) return filePutErrorText(refused);
  const Path file = *partial / filePutUuid();
  temps_.with([&](std::map<std::string, Path>& temps) { temps[part.id] = file; });
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return filePutErrorText(errno);
  const int error = filePutWriteAll(fd, part.data);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  if (error || closed) return filePutErrorText(error ? error : closed);
  return std::nullopt;
}

std::optional<std::string> FilePutService::append(const FilePutPart& part) {
  auto temps = temps_.get();
  auto it = temps.find(part.id);
  if (it == temps.end()) return std::string(FileUploads::outOfOrder);
  const int fd = ::open(it->second.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return filePutErrorText(errno);
  const int error = filePutWriteAll(fd, part.data);
  const int closed = ::close(fd) == 0 ? 0 : errno;
  // A lost write shows at close on some disks.
  if (error || closed) return filePutErrorText(error ? error : closed);
  return std::nullopt;
}

FolderResult<FilePutAnswer> FilePutService::finish(const std::string& id, const FileUpload& upload) {
  auto temps = temps_.get();
  auto it = temps.find(id);
  if (it == temps.end()) return FolderError(std::string(FileUploads::outOfOrder));
  const Path partial = it->second;
  auto folder = operations_.uploadFolder(upload.folder);
  if (!folder) return folder.error();
  auto name = FileOperations::validName(upload.name);
  if (!name) return name.error();
  const auto [stem, ext] = FileOperations::nameParts(name.value(), false);
  auto free = FileOperations::firstFree(stem, ext, folder.value());
  if (!free) return free.error();
  const Path target = folder.value() / free.value();
  // The partial file was the host's alone; the placed file is the owner's document.
  ::chmod(partial.c_str(), 0644);
  if (operations_.beforeChange) operations_.beforeChange(target);
  if (auto failure = FileManager::move(partial, target)) return FolderError(failure->reason);
  uploads_.with([&](FileUploads& uploads) { uploads = uploads.finishing(id); });
  discard(id);
  FilePutAnswer answer;
  answer.next = upload.size;
  answer.path = target.string();
  answer.touched.insert(folder.value().string());
  return answer;
}

}  // namespace corvane
