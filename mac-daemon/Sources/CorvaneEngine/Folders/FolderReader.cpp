#include "CorvaneEngine/Folders/FolderReader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Folders/FolderArrangement.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "CorvaneEngine/Folders/VolumeSpace.h"
#include "platform/FileFacts.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace fs = std::filesystem;

// The blocking work of the readers of one io_context runs on threads that belong to that context. A job still
// running when the context ends is waited for while the context still takes its answer, so the answer never lands in a
// context that is gone: a page read may well outlive the reader and the engine that asked for it.
struct FolderReader::Pool final : boost::asio::execution_context::service {
  using key_type = Pool;
  static inline boost::asio::execution_context::id id;
  explicit Pool(boost::asio::execution_context& owner) : service(owner) {}
  boost::asio::thread_pool threads{2};
  boost::asio::thread_pool pictures{2};
  void shutdown() override {
    threads.join();
    pictures.join();
  }
};

std::shared_ptr<FolderReader> FolderReader::make(boost::asio::io_context& ctx, Options options) {
  return std::shared_ptr<FolderReader>(new FolderReader(ctx, std::move(options)));
}

FolderReader::FolderReader(boost::asio::io_context& ctx, Options options)
    : policy_(options.policy ? *options.policy : FolderPolicy::owner()),
      recents_(std::move(options.recents)),
      timeout_(options.timeout),
      renderIcon_(std::move(options.icons)),
      thumbnailer_(std::move(options.thumbnailer)),
      runBlocking_(std::move(options.runBlocking)),
      cloud_(options.cloud),
      directories_(options.directories ? std::move(options.directories)
                                       : DirectoryReader([cloud = options.cloud](const Path& folder,
                                                                                 const std::optional<Path>& disksIn) {
                                           return entries(folder, disksIn, cloud);
                                         })),
      watchers_(FolderWatchers::make(ctx, options.settle)) {
  ThumbnailCache empty;
  empty.capacity = thumbnailCapacity;
  thumbnailCache_.set(std::move(empty));
  Deadline::Runner pictures = std::move(options.runPictures);
  if (!runBlocking_) {
    auto* pool = &boost::asio::use_service<Pool>(ctx);
    runBlocking_ = [pool](std::function<void()> job) { boost::asio::post(pool->threads, std::move(job)); };
    if (!pictures)
      pictures = [pool](std::function<void()> job) { boost::asio::post(pool->pictures, std::move(job)); };
  }
  pictures_ = FairLane::make(pictures ? std::move(pictures) : runBlocking_, 2);
  // Listings, item details and the recents tool answer a person who waits: their threads work at the
  // user-initiated level.
  runBlocking_ = GlobalQueue::atLevel(std::move(runBlocking_), QueuePriority::userInitiated);
  if (!thumbnailer_) thumbnailer_ = FolderPictures::quickLook();
  if (!recents_) recents_ = std::make_shared<FindRecents>(std::make_shared<platform::ProcessRunner>(), runBlocking_);
}

FolderReader::~FolderReader() = default;

template <class T>
boost::asio::awaitable<FolderResult<T>> FolderReader::limited(std::function<FolderResult<T>()> work) {
  const FolderError failure{std::string(waitingText)};
  auto result = co_await Deadline::run<T>(timeout_, failure, work, runBlocking_);
  co_return result;
}

// --- pages ---------------------------------------------------------------------------------------------------------

boost::asio::awaitable<FolderResult<FolderPage>> FolderReader::page(FolderRequest request,
                                                                    std::set<std::string> excluding) {
  auto self = shared_from_this();
  auto listed = co_await listing(request);
  if (!listed) co_return listed.error();
  const FolderListing& l = listed.value();

  const bool recents = request.path == FolderPage::recentsPath;
  const FolderSort sort = request.sort ? *request.sort : FolderSort(recents ? FolderSort::date : FolderSort::name);
  const bool ascending = request.ascending ? *request.ascending : !(recents && !request.sort);
  const auto kept = FolderArrangement::arranged(l.entries, sort, ascending, request.filter);
  auto cut = FolderArrangement::page(kept, request.page);
  for (auto& e : cut.items) e = e.resolvingCustomIcon();

  std::vector<FolderIconSource> sources;
  std::optional<std::string> ownKey;
  if (!request.watches && l.path.starts_with('/')) {
    ownKey = "folder:" + l.path + "#stack";
    sources.push_back({*ownKey, l.path, std::string(FolderEntry::folderType), stackIconSide});
  }
  for (const auto& e : cut.items) sources.push_back({e.iconKey, e.url.native(), e.typeOrFallback(), entryIconSide});
  auto drawn = co_await icons(std::move(sources), std::move(excluding));

  FolderPage out;
  out.path = l.path;
  out.name = l.name;
  out.parent = l.parent;
  out.writable = l.writable;
  out.total = static_cast<int64_t>(kept.size());
  out.page = cut.index;
  out.pages = cut.pages;
  for (const auto& e : cut.items) out.items.push_back(e.info());
  out.icons = std::move(drawn);
  out.iconKey = ownKey;
  co_return out;
}

boost::asio::awaitable<FolderResult<FolderListing>> FolderReader::listing(FolderRequest request) {
  auto self = shared_from_this();
  const auto policy = policy_;
  const auto directories = directories_;
  if (request.path == FolderPage::trashPath) {
    std::function<FolderResult<FolderListing>()> work = [policy, directories] {
      return trashListing(policy, directories);
    };
    auto result = co_await limited<FolderListing>(work);
    co_return result;
  }
  if (request.path == FolderPage::recentsPath) {
    auto paths = co_await recents_->recentPaths(policy.home());
    if (!paths) co_return paths.error();
    std::function<FolderResult<FolderListing>()> work = [policy, found = paths.value(),
                                                         cloud = cloud_]() -> FolderResult<FolderListing> {
      FolderListing l;
      l.path = FolderPage::recentsPath;
      l.name = recentsName;
      l.entries = recentEntries(found, policy, cloud);
      return l;
    };
    auto result = co_await limited<FolderListing>(work);
    co_return result;
  }
  std::function<FolderResult<FolderListing>()> work = [policy, directories, path = request.path] {
    return folderListing(path, policy, directories);
  };
  auto result = co_await limited<FolderListing>(work);
  co_return result;
}

FolderResult<FolderListing> FolderReader::folderListing(std::string_view path, const FolderPolicy& policy,
                                                        const DirectoryReader& directories) {
  const auto checked = policy.folder(path);
  if (!checked) return checked.error();
  const Path& url = checked.value();
  const auto values = platform::FileFacts::values(url);
  if (!values) return FolderError("no such folder: " + std::string(path));
  // A link to a folder is listed as that folder.
  bool directory = values->isDirectory, package = values->isPackage;
  if (values->isSymbolicLink) {
    std::error_code ec;
    directory = fs::is_directory(url, ec);
    if (ec) return FolderError("no such folder: " + std::string(path));
  }
  if (!directory || package) return FolderError("not a folder: " + std::string(path));
  const bool volumesRoot = FolderPolicy::isInside(url, policy.volumes(), policy.foldsCase()) &&
                           FolderPolicy::isInside(policy.volumes(), url, policy.foldsCase());
  FolderListing l;
  l.path = url.native();
  l.name = DeskReader::lastComponent(url);
  l.parent = policy.parent(url);
  l.writable = policy.allows(url) && ::access(url.c_str(), W_OK) == 0;
  auto listed = directories(url, volumesRoot ? std::optional<Path>(policy.volumes()) : std::nullopt);
  if (!listed) return listed.error();
  l.entries = std::move(listed.value());
  return l;
}

FolderReader::Entries FolderReader::entries(const Path& folder, const std::optional<Path>& disksIn,
                                            const FolderEntry::CloudLookup& cloud) {
  std::error_code ec;
  const auto items = Files::folderItems(folder, ec);
  if (ec)
    return FolderError("the Mac could not read " + DeskReader::lastComponent(folder) + ": " + ec.message());
  std::vector<FolderEntry> out;
  for (const auto& listed : items) {
    const Path& item = listed.path();
    if (disksIn) {
      if (auto disk = diskBehind(item, *disksIn)) {
        if (auto e = FolderEntry::of(*disk, cloud)) out.push_back(e->standing(DeskReader::lastComponent(item)));
        continue;
      }
    }
    if (auto e = FolderEntry::of(item, cloud)) out.push_back(std::move(*e));
  }
  return out;
}

// --- the Trash and recent files ---------------------------------------------------------------------------------

FolderResult<FolderListing> FolderReader::trashListing(const FolderPolicy& policy, const DirectoryReader& directories) {
  auto found = trashEntries(policy.trashPlaces(), directories);
  if (!found) return found.error();
  FolderListing l;
  l.path = FolderPage::trashPath;
  l.name = trashName;
  l.entries = std::move(found.value());
  return l;
}

FolderReader::Entries FolderReader::trashEntries(const std::vector<TrashPlace>& places,
                                                 const DirectoryReader& directories) {
  if (places.empty()) return std::vector<FolderEntry>{};
  const Path primary = places.front().url;
  std::vector<FolderEntry> others;
  bool primaryExists = false;
  for (const auto& place : places) {
    std::error_code ec;
    if (!fs::exists(place.url, ec)) continue;
    if (place.url == primary) {
      primaryExists = true;
      continue;
    }
    // A trash that cannot be read (a disk without permission) adds nothing.
    auto listed = directories(place.url, std::nullopt);
    if (listed) others.insert(others.end(), listed.value().begin(), listed.value().end());
  }
  if (!primaryExists) return others;
  auto own = directories(primary, std::nullopt);
  if (!own) return own.error();
  auto out = std::move(own.value());
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

std::vector<FolderEntry> FolderReader::recentEntries(const std::vector<std::string>& paths,
                                                     const FolderPolicy& policy,
                                                     const FolderEntry::CloudLookup& cloud) {
  std::vector<FolderEntry> kept;
  for (const auto& text : paths) {
    const auto expanded = policy.expanded(text);
    if (!expanded) continue;
    const Path url = expanded.value();
    if (std::distance(url.begin(), url.end()) < 2 || !url.has_parent_path() || url.parent_path() == url) continue;
    const Path parent = FolderPolicy::resolved(url.parent_path());
    const Path candidate = parent / url.filename();
    if (!policy.allows(parent) || !policy.allows(candidate)) continue;
    if (!policy.isInside(candidate, policy.home())) continue;
    const Path below = candidate.lexically_relative(policy.home());
    bool skip = false;
    for (const auto& part : below) {
      const auto& name = part.native();
      if (name.starts_with('.') || skippedInRecents.contains(name)) skip = true;
    }
    if (skip) continue;
    auto entry = FolderEntry::of(candidate, cloud);
    if (!entry || entry->kind != FolderItemInfo::Kind::file) continue;
    kept.push_back(std::move(*entry));
  }
  const auto past = HostClock::WallTime::min();
  std::stable_sort(kept.begin(), kept.end(), [&](const FolderEntry& a, const FolderEntry& b) {
    return a.modified.value_or(past) > b.modified.value_or(past);
  });
  if (kept.size() > recentsLimit) kept.resize(recentsLimit);
  return kept;
}

// --- item details --------------------------------------------------------------------------------------------------

boost::asio::awaitable<FolderResult<FolderItemInfo>> FolderReader::itemInfo(std::string path) {
  auto self = shared_from_this();
  const auto policy = policy_;
  std::function<FolderResult<FolderItemInfo>()> work = [policy, path, cloud = cloud_] {
    return itemInfo(path, policy, cloud);
  };
  auto result = co_await limited<FolderItemInfo>(work);
  co_return result;
}

FolderResult<FolderItemInfo> FolderReader::itemInfo(std::string_view path, const FolderPolicy& policy,
                                                    const FolderEntry::CloudLookup& cloud) {
  const auto checked = policy.inspected(path);
  if (!checked) return checked.error();
  const Path& url = checked.value();
  struct stat st {};
  if (::lstat(url.c_str(), &st) != 0) return FolderError(std::string(goneText));
  const Path described = diskBehind(url, policy.volumes()).value_or(url);
  const auto entry = FolderEntry::of(described, cloud);
  if (!entry) return FolderError(std::string(goneText));
  if (entry->kind == FolderItemInfo::Kind::volume)
    if (auto space = VolumeSpace::of(described)) return VolumeSpace::describing(entry->info(), *space);
  return entry->info();
}

std::optional<FolderReader::Path> FolderReader::diskBehind(const Path& item, const Path& folder) {
  if (FolderPolicy::resolved(item.parent_path()).native() != FolderPolicy::resolved(folder).native())
    return std::nullopt;
  struct stat st {};
  if (::lstat(item.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::error_code ec;
  const Path disk = fs::canonical(item, ec);
  if (ec || !platform::FileFacts::isMountPoint(disk)) return std::nullopt;
  return disk;
}

// --- icons and thumbnails ---------------------------------------------------------------------------------------

boost::asio::awaitable<std::map<std::string, std::string>> FolderReader::icons(std::vector<FolderIconSource> sources,
                                                                               std::set<std::string> excluding) {
  auto self = shared_from_this();
  std::map<std::string, FolderIconSource> wanted;
  for (auto& s : sources)
    if (!excluding.contains(s.key)) wanted.emplace(s.key, std::move(s));
  std::map<std::string, std::string> out;
  if (!renderIcon_) co_return out;
  for (const auto& [key, source] : wanted) {
    auto drawn = co_await renderIcon_(source);
    if (drawn) out.emplace(key, std::move(*drawn));
  }
  co_return out;
}

boost::asio::awaitable<std::map<std::string, std::string>> FolderReader::thumbnails(std::vector<std::string> paths,
                                                                                    double side, std::string asker) {
  auto self = shared_from_this();
  std::map<std::string, std::string> out;
  for (const auto& path : paths) {
    auto made = co_await thumbnail(path, side, asker);
    if (made) out[path] = std::move(*made);
  }
  co_return out;
}

std::string FolderReader::thumbnailKey(const std::string& path, double modified, double side) {
  std::string time = fmt::format("{}", modified);
  if (time.find_first_of(".eEn") == std::string::npos) time += ".0";
  std::string key = path + " " + time;
  if (side != defaultThumbnailSide) key += " " + std::to_string(static_cast<int64_t>(side));
  return key;
}

boost::asio::awaitable<std::optional<std::string>> FolderReader::thumbnail(std::string path, double side,
                                                                            const std::string& asker) {
  // The picture is read from the item a link leads to, so that is what is judged.
  const auto checked = policy_.target(path);
  if (!checked || !thumbnailer_) co_return std::nullopt;
  const Path url = checked.value();
  double modified = 0;
  if (const auto values = platform::FileFacts::values(url); values && values->modified)
    modified = std::chrono::duration<double>(values->modified->time_since_epoch()).count();
  const std::string key = thumbnailKey(url.native(), modified, side);
  auto hit = thumbnailCache_.with([&](ThumbnailCache& cache) -> std::optional<std::string> {
    cache = cache.touching(key);
    if (auto it = cache.values.find(key); it != cache.values.end()) return it->second;
    return std::nullopt;
  });
  if (hit) co_return hit;
  auto made = co_await thumbnailer_(url, side, pictures_->runnerFor(asker));
  if (made) thumbnailCache_.with([&](ThumbnailCache& cache) { cache = cache.inserting(*made, key); });
  co_return made;
}

// --- watches -------------------------------------------------------------------------------------------------------

void FolderReader::watch(const std::set<std::string>& paths) {
  std::map<std::string, Path> folders;
  for (const auto& p : paths) {
    if (p == FolderPage::trashPath || p == FolderPage::recentsPath || !p.starts_with('/')) continue;
    folders.emplace(p, Path(p));
  }
  watchers_->watch(std::move(folders));
}

}  // namespace corvane
