#include "CorvaneEngine/Desk/TrashReader.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Folders/FolderEventStream.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "platform/Workspace.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace fs = std::filesystem;

// The watch's state, touched only on its strand (the reader's queue), except
// `watchedNow`, which tests and logs read.
struct TrashReader::Watch {
  explicit Watch(boost::asio::io_context& ctx) : strand(boost::asio::make_strand(ctx)) {}
  FolderEventStream::Strand strand;
  std::shared_ptr<FolderEventStream> events;
  std::function<void()> onChange;
  Scheduled pending;
  std::vector<std::string> mark;
  Box<std::vector<std::string>> watchedNow;
};

TrashReader::TrashReader(boost::asio::io_context& ctx, Setup setup)
    : setup_(std::move(setup)),
      icons_(AppIconRenderer::launcherSide, setup_.workspace),
      watch_(std::make_shared<Watch>(ctx)) {}

TrashReader::~TrashReader() {
  auto w = watch_;
  boost::asio::post(w->strand, [w] {
    w->pending.cancel();
    if (w->events) w->events->follow({});
    w->events.reset();
    w->onChange = nullptr;
  });
}

std::shared_ptr<TrashReader> TrashReader::make(boost::asio::io_context& ctx, Setup setup) {
  return std::shared_ptr<TrashReader>(new TrashReader(ctx, std::move(setup)));
}

std::shared_ptr<TrashReader> TrashReader::make(boost::asio::io_context& ctx, const FolderPolicy& policy,
                                               bool pictures, std::shared_ptr<platform::Workspace> workspace,
                                               std::shared_ptr<const platform::ProcessRunner> runner,
                                               Deadline::Runner runBlocking) {
  Setup s;
  s.places = [policy] { return policy.trashPlaces(); };
  s.roots = {policy.volumes()};
  s.primary = policy.trash();
  s.pictures = pictures;
  s.workspace = std::move(workspace);
  s.emptier = [runner, runBlocking]() -> boost::asio::awaitable<std::optional<std::string>> {
    auto failure = co_await emptyWithFinder(runner, runBlocking);
    co_return failure;
  };
  return make(ctx, std::move(s));
}

std::shared_ptr<TrashReader> TrashReader::over(boost::asio::io_context& ctx, const Path& directory, bool pictures,
                                               Emptier emptier) {
  Setup s;
  s.places = [directory] { return std::vector<TrashPlace>{TrashPlace{directory, directory}}; };
  s.primary = directory;
  s.pictures = pictures;
  s.emptier = std::move(emptier);
  return make(ctx, std::move(s));
}

// ---------------------------------------------------------------- reading

std::vector<std::string> TrashReader::visibleNames(const Path& folder) {
  std::vector<std::string> out;
  std::error_code ec;  // a trash that cannot be listed whole counts nothing, as one that cannot be read
  for (const auto& item : Files::folderItems(folder, ec)) {
    auto name = item.path().filename().string();
    if (!name.starts_with('.')) out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

int64_t TrashReader::count() const {
  int64_t n = 0;
  for (const auto& place : setup_.places()) n += static_cast<int64_t>(visibleNames(place.url).size());
  return n;
}

std::string TrashReader::name() const {
  // The home trash is a hidden folder; the Trash goes by its name without the dot.
  auto name = setup_.primary.filename().string();
  if (name.starts_with('.')) name.erase(0, 1);
  return name.empty() ? "Trash" : name;
}

std::vector<std::string> TrashReader::contents() const {
  std::vector<std::string> out;
  for (const auto& place : setup_.places())
    for (const auto& n : visibleNames(place.url)) out.push_back(place.url.string() + "/" + n);
  std::sort(out.begin(), out.end());
  return out;
}

boost::asio::awaitable<std::optional<std::string>> TrashReader::icon(std::string_view file) {
  auto workspace = setup_.workspace;
  const std::string path(file);
  AppIconRenderer::IconProvider provider = [workspace, path]() -> std::optional<platform::PixelBuffer> {
    if (!workspace) return std::nullopt;
    return workspace->fileIcon(path, static_cast<int>(AppIconRenderer::launcherSide));
  };
  std::string key = "trash " + path;
  auto text = co_await icons_.render(std::move(key), std::move(provider));
  co_return text;
}

boost::asio::awaitable<TrashInfo> TrashReader::snapshot() {
  auto self = shared_from_this();
  TrashInfo info;
  info.count = count();
  info.name = name();
  if (setup_.pictures) {
    info.icon = co_await icon(emptyIcon);
    info.fullIcon = co_await icon(fullIcon);
  }
  co_return info;
}

boost::asio::awaitable<std::optional<std::string>> TrashReader::empty() {
  auto self = shared_from_this();
  if (!setup_.emptier) co_return std::optional<std::string>("the Mac cannot empty the Trash");
  auto failure = co_await setup_.emptier();
  co_return failure;
}

boost::asio::awaitable<std::optional<std::string>> TrashReader::emptyWithFinder(
    std::shared_ptr<const platform::ProcessRunner> runner, Deadline::Runner runBlocking) {
  if (!runner) co_return std::optional<std::string>("the Mac cannot run osascript");
  std::function<FolderResult<std::monostate>()> work = [runner]() -> FolderResult<std::monostate> {
    platform::ProcessRequest request;
    request.executable = "/usr/bin/osascript";
    request.arguments = {"-e", std::string(emptyScript)};
    request.readErrors = true;
    const auto result = runner->run(request);
    if (result.end == platform::ProcessResult::End::notStarted) return FolderError(std::strerror(result.status));
    // What is not UTF-8 counts as no text; white space and line ends of every kind are trimmed.
    const std::string text = jr::isUtf8(result.errors) ? std::string(jr::trimmed(result.errors)) : std::string();
    if (result.end == platform::ProcessResult::End::exited && result.status == 0) return std::monostate{};
    if (!text.empty()) return FolderError(text);
    return FolderError("osascript exited with " + std::to_string(result.status));
  };
  // Emptying a full Trash can take long, but a Finder that never answers must
  // not hold the requests queued behind this one: past the limit the device
  // is told, the script runs on, and the Trash watch reports what it did.
  const FolderError late{std::string(finderSilent)};
  auto done = co_await Deadline::run<std::monostate>(finderLimit, late, work, runBlocking);
  if (done) co_return std::nullopt;
  co_return done.error().reason;
}

// ---------------------------------------------------------------- watch

std::vector<std::string> TrashReader::watched() const { return watch_->watchedNow.get(); }

void TrashReader::watch(std::function<void()> onChange) {
  auto w = watch_;
  std::weak_ptr<TrashReader> weak = weak_from_this();
  boost::asio::post(w->strand, [w, weak, onChange = std::move(onChange)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    w->onChange = std::move(onChange);
    if (!w->events) {
      // Every event restarts the settle, so a burst is read once, 600 ms after its last event.
      w->events = FolderEventStream::make(
          w->strand,
          [weak](const std::string&) {
            if (auto reader = weak.lock()) reader->noticed();
          },
          false, false);
    }
    self->rewatch();
    w->mark = self->contents();
  });
}

void TrashReader::rewatch() {
  auto w = watch_;
  const auto opens = [](const Path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
  };
  std::map<std::string, Path> wanted;
  for (const auto& root : setup_.roots)
    if (opens(root)) wanted.emplace(root.string(), root);
  for (const auto& place : setup_.places()) {
    for (const auto& candidate : place.watchCandidates()) {
      if (!opens(candidate)) continue;
      wanted.emplace(candidate.string(), candidate);
      break;
    }
  }
  const auto keys = w->events->follow(wanted);
  w->watchedNow.set(std::vector<std::string>(keys.begin(), keys.end()));
}

void TrashReader::noticed() {
  auto w = watch_;
  w->pending.cancel();
  std::weak_ptr<TrashReader> weak = weak_from_this();
  w->pending = schedule(w->strand, settle, [w, weak] {
    auto self = weak.lock();
    if (!self) return;
    self->rewatch();
    auto listing = self->contents();
    if (listing == w->mark) return;
    w->mark = std::move(listing);
    if (w->onChange) w->onChange();
  });
}

}  // namespace corvane
