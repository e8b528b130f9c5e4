#include "CorvaneEngine/Desk/DeskReader.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Desk/DeskLayout.h"
#include "CorvaneEngine/Folders/Deadline.h"
#include "CorvaneEngine/Folders/FolderEventStream.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "platform/UniformTypes.h"
#include "platform/Volumes.h"

namespace corvane {

namespace fs = std::filesystem;

// The watch's state lives on its strand (the reader's queue).
struct DeskReader::Watch {
  explicit Watch(boost::asio::io_context& ctx) : strand(boost::asio::make_strand(ctx)) {}
  FolderEventStream::Strand strand;
  std::shared_ptr<FolderEventStream> events;
  std::function<void()> onChange;
  Scheduled pending;
};

DeskReader::DeskReader(boost::asio::io_context& ctx, Path directory, bool pictures, Services services)
    : ctx_(ctx),
      directory_(std::move(directory)),
      pictures_(pictures),
      services_(std::move(services)),
      icons_(AppIconRenderer::launcherSide, services_.workspace) {}

std::shared_ptr<DeskReader> DeskReader::make(boost::asio::io_context& ctx, Path directory, bool pictures,
                                             Services services) {
  return std::shared_ptr<DeskReader>(new DeskReader(ctx, std::move(directory), pictures, std::move(services)));
}

DeskReader::~DeskReader() {
  if (!watch_) return;
  // The stream goes with the reader; a settle already scheduled still runs.
  auto w = watch_;
  boost::asio::post(w->strand, [w] {
    if (w->events) w->events->follow({});
    w->events.reset();
  });
}

// ---------------------------------------------------------------- entries

std::string DeskReader::lastComponent(const Path& url) {
  std::string text = url.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return text;
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool DeskReader::isScreenCapture(const Path& url) {
  const auto value = platform::FileFacts::attribute(url, screenCaptureAttribute);
  if (!value) return false;
  if (*value == "1" || *value == "true" || *value == "YES") return true;
  // The system's form: a binary property list holding one boolean (0x09 is true).
  return value->starts_with("bplist00") && value->size() > 8 && static_cast<unsigned char>((*value)[8]) == 0x09;
}

bool DeskReader::isMarkedHidden(const Path& url) {
  // The Finder info's flags (bytes 8 and 9, big-endian) carry the invisible bit 0x4000.
  const auto info = platform::FileFacts::attribute(url, finderInfoAttribute);
  return info && info->size() >= 10 && (static_cast<unsigned char>((*info)[8]) & 0x40) != 0;
}

std::optional<DeskEntry> DeskReader::entry(const Path& url, bool screenshots) {
  return entry(url, platform::FileFacts::values(url), screenshots);
}

std::optional<DeskEntry> DeskReader::entry(const Path& url, const std::optional<platform::FileValues>& values,
                                           bool screenshots, const CloudLookup& cloud) {
  const std::string name = lastComponent(url);
  if (name.empty() || skipped.contains(name)) return std::nullopt;
  auto date = [](const std::optional<HostClock::WallTime>& t) { return t ? *t : DeskEntry::distantPast; };
  DeskEntry out;
  out.url = url;
  // Linux keeps no date added to a folder: the item's birth stands for it.
  out.added = values ? date(values->added ? values->added : values->created) : DeskEntry::distantPast;
  out.modified = values ? date(values->modified) : DeskEntry::distantPast;
  constexpr std::string_view placeholder = ".icloud";
  if (name.size() > 1 + placeholder.size() && name.front() == '.' && name.ends_with(placeholder)) {
    out.name = name.substr(1, name.size() - 1 - placeholder.size());
    const auto ext = platform::UniformTypes::pathExtension(out.name);
    if (const auto* type = ext.empty() ? nullptr : platform::UniformTypes::withExtension(ext))
      out.type = std::string(type->identifier);
    out.cloud = true;
    return out;
  }
  if (name.front() == '.') return std::nullopt;
  if (values && (values->isHidden || isMarkedHidden(url))) return std::nullopt;
  out.name = name;
  if (values) {
    out.isFolder = values->isDirectory && !values->isPackage;
    out.type = values->contentType;
    if (values->isUbiquitousItem && cloud) {
      const auto status = cloud(url);
      out.cloud = !status || !status->downloadingStatus ||
                  *status->downloadingStatus != platform::UbiquitousDownloadStatus::current;
    }
    out.isScreenshot = screenshots && isScreenCapture(url);
  }
  return out;
}

std::vector<DeskEntry> DeskReader::files(const Path& folder, const CloudLookup& cloud) {
  std::vector<DeskEntry> out;
  std::error_code ec;  // a folder that cannot be listed whole shows nothing, as one that cannot be opened
  for (const auto& item : Files::folderItems(folder, ec)) {
    const Path& path = item.path();
    if (auto e = entry(path, platform::FileFacts::values(path), true, cloud)) out.push_back(std::move(*e));
  }
  return out;
}

std::vector<DeskEntry> DeskReader::volumes(const FinderDesktopPreferences& preferences,
                                           platform::MountedVolumes* mounted) {
  std::vector<DeskEntry> out;
  if (!mounted) return out;
  const auto urls = mounted->mountedVolumeURLs();
  if (!urls) return out;
  for (const auto& url : *urls) {
    const auto v = mounted->values(url);
    if (!v || !v->isBrowsable.value_or(true)) continue;
    bool shown;
    if (!v->isLocal.value_or(true))
      shown = preferences.showsServers;
    else if (v->isInternal.value_or(false))
      shown = preferences.showsInternalDisks;
    else if (v->isRemovable.value_or(false) || v->isEjectable.value_or(false))
      shown = preferences.showsRemovableMedia;
    else
      shown = preferences.showsExternalDisks;
    if (!shown) continue;
    DeskEntry e;
    e.url = url;
    e.name = v->localizedName.value_or(lastComponent(url));
    e.isFolder = true;
    e.isVolume = true;
    e.added = e.modified = DeskEntry::distantPast;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<DeskEntry> DeskReader::entries(const FinderDesktopPreferences& preferences) const {
  auto out = volumes(preferences, services_.volumes.get());
  CloudLookup cloud;
  if (auto workspace = services_.workspace)
    cloud = [workspace](const Path& p) { return workspace->ubiquitousItemStatus(p.string()); };
  for (auto& e : files(directory_, cloud)) out.push_back(std::move(e));
  return out;
}

// ---------------------------------------------------------------- snapshot and dressing

boost::asio::awaitable<DeskInfo> DeskReader::snapshot(FinderDesktopPreferences preferences) {
  auto self = shared_from_this();
  const auto arranged = DeskLayout::arrange(entries(preferences), preferences);
  DeskInfo out;
  out.stacks = preferences.stacks;
  Openers openers;
  for (const auto& item : arranged) {
    // Within one item a later stack member's app path replaces an earlier
    // one's; across items the first path found for an app is kept.
    Openers found;
    auto dressed = co_await dress(item, found);
    out.items.push_back(std::move(dressed));
    openers.insert(found.begin(), found.end());
  }
  out.apps = co_await appList(openers);
  co_return out;
}

std::optional<std::string> DeskReader::opener(const DeskItemInfo& item, platform::Workspace& workspace) {
  if (item.kind == DeskItemInfo::Kind::stack) return std::nullopt;
  if (item.cloud) {
    // A placeholder: the app is found from the document's own name.
    const auto ext = platform::UniformTypes::pathExtension(item.name);
    if (!ext.empty() && platform::UniformTypes::withExtension(ext))
      return workspace.urlForApplicationToOpen(item.name);
  }
  return workspace.urlForApplicationToOpen(item.path);
}

boost::asio::awaitable<DeskItemInfo> DeskReader::dress(DeskItemInfo item, Openers& openers) {
  auto app = [&](const DeskItemInfo& of) -> std::optional<std::string> {
    if (!services_.workspace) return std::nullopt;
    const auto url = opener(of, *services_.workspace);
    if (!url) return std::nullopt;
    const auto id = services_.workspace->bundleIdentifier(*url);
    if (!id || id->empty()) return std::nullopt;
    openers[*id] = *url;  // a later member of a stack replaces an earlier one's URL
    return id;
  };
  if (item.kind == DeskItemInfo::Kind::stack) {
    std::vector<DeskItemInfo> members;
    members.reserve(item.items.size());
    for (std::size_t i = 0; i < item.items.size(); ++i) {
      const auto& member = item.items[i];
      std::optional<std::string> thumb, ic;
      if (pictures_) {
        if (i < picturesPerStack) thumb = co_await thumbnail(member);
        ic = co_await icon(member);
      }
      auto opener = app(member);
      members.push_back(member.with(std::move(ic), std::move(thumb), std::move(opener), {}));
    }
    std::optional<std::string> first = members.empty() ? std::nullopt : members.front().thumbnail;
    co_return item.with(std::nullopt, std::move(first), std::nullopt, std::move(members));
  }
  std::optional<std::string> ic;
  if (pictures_) ic = co_await icon(item);
  auto opener = app(item);
  co_return item.with(std::move(ic), std::nullopt, std::move(opener), {});
}

boost::asio::awaitable<std::optional<std::string>> DeskReader::icon(const DeskItemInfo& item) {
  std::string key = "desk ";
  const auto ext = platform::UniformTypes::pathExtension(item.path);
  if (item.kind == DeskItemInfo::Kind::file) {
    const auto* type = ext.empty() ? nullptr : platform::UniformTypes::withExtension(ext);
    key += "type " + (type ? std::string(type->identifier) : std::string("-"));
  } else {
    key += "path " + item.path;
  }
  auto workspace = services_.workspace;
  const std::string path = item.path;
  AppIconRenderer::IconProvider provider = [workspace, path]() -> std::optional<platform::PixelBuffer> {
    if (!workspace) return std::nullopt;
    return workspace->fileIcon(path, thumbnailSide);
  };
  // A link that leads out of what a device may see is drawn as its own kind
  // and name say: the workspace would read the icon from where it leads.
  if (services_.mayShow && !services_.mayShow(item.path)) {
    using Kind = platform::TypeIconRequest::Kind;
    platform::TypeIconRequest drawn;
    if (item.kind == DeskItemInfo::Kind::volume) {
      drawn = {Kind::volume, item.name, ""};
    } else if (item.kind == DeskItemInfo::Kind::folder) {
      drawn = {Kind::folder, item.name, ""};
    } else if (ext == "app") {
      drawn = {Kind::application, item.name, ""};
    } else {
      std::string lower(ext);
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      drawn = {Kind::document, "", lower};
    }
    key = "desk unread " + std::to_string(static_cast<int>(drawn.kind)) + " " + drawn.name + " " + drawn.extension;
    provider = [workspace, drawn]() -> std::optional<platform::PixelBuffer> {
      if (!workspace) return std::nullopt;
      return workspace->typeIcon(drawn, thumbnailSide);
    };
  }
  auto text = co_await icons_.render(std::move(key), std::move(provider));
  co_return text;
}

boost::asio::awaitable<std::optional<std::string>> DeskReader::thumbnail(const DeskItemInfo& item) {
  // A link on the Desktop shows the picture it leads to: judged there.
  if (services_.mayShow && !services_.mayShow(item.path)) co_return std::nullopt;
  double seconds = 0;
  if (const auto v = platform::FileFacts::values(item.path); v && v->modified)
    seconds = std::chrono::duration<double>(v->modified->time_since_epoch()).count();
  const std::string key = item.path + " " + std::to_string(seconds);
  auto hit = thumbnails_.with([&](auto& cache) -> std::optional<std::string> {
    auto it = cache.find(key);
    if (it == cache.end()) return std::nullopt;
    return it->second;
  });
  if (hit) co_return hit;
  // A picture's decode may take long: the snapshot waits for it off the engine's threads.
  using Bytes = std::optional<std::string>;
  auto call = std::make_shared<Deadline::detail::Call<Bytes>>();
  auto job = [call, thumbnailer = services_.thumbnailer, path = item.path] {
    call->once(thumbnailer ? thumbnailer(path, thumbnailSide) : FolderPictures::heicThumbnail(path, thumbnailSide));
  };
  if (services_.runBlocking)
    services_.runBlocking(std::move(job));
  else
    job();
  const auto bytes = (co_await Deadline::detail::wait<Bytes>(call)).value();
  if (!bytes || bytes->empty()) co_return std::nullopt;
  auto text = Base64::encode(std::string_view(*bytes));
  thumbnails_.with([&](auto& cache) { cache[key] = text; });
  co_return text;
}

boost::asio::awaitable<std::vector<DeskAppInfo>> DeskReader::appList(const Openers& openers) {
  std::vector<DeskAppInfo> out;
  for (const auto& [bundleId, url] : openers) {  // sorted by bundle id, code-point order
    DeskAppInfo app;
    app.bundleId = bundleId;
    app.name = lastComponent(url);
    if (app.name.ends_with(".app")) app.name.resize(app.name.size() - 4);
    const Path location(url);
    if (pictures_) app.icon = co_await icons_.base64(location, bundleId);
    out.push_back(std::move(app));
  }
  co_return out;
}

// ---------------------------------------------------------------- watch

void DeskReader::watch(std::function<void()> onChange) {
  if (!watch_) watch_ = std::make_shared<Watch>(ctx_);
  auto w = watch_;
  std::weak_ptr<DeskReader> weak = weak_from_this();
  boost::asio::post(w->strand, [w, weak, onChange = std::move(onChange), dir = directory_]() mutable {
    w->onChange = std::move(onChange);
    if (!w->events) {
      w->events = FolderEventStream::make(w->strand, [weak](const std::string&) {
        if (auto self = weak.lock()) self->noticed();
      });
    }
    // A folder that cannot be watched reports nothing.
    std::error_code ec;
    if (fs::is_directory(dir, ec)) w->events->follow({{dir.string(), dir}});
  });
}

void DeskReader::noticed() {
  auto w = watch_;
  if (!w) return;
  w->pending.cancel();
  w->pending = schedule(w->strand, settle, [w] {
    if (w->onChange) w->onChange();
  });
}

// ---------------------------------------------------------------- trash

std::vector<std::string> DeskReader::trash(const std::vector<std::string>& paths, const OnError& onError) {
  const std::string prefix = directory_.lexically_normal().string() + "/";
  struct Item {
    Path url;
    bool allowed;
  };
  std::vector<Item> items;
  std::vector<Path> allowed;
  for (const auto& p : paths) {
    Path url = Path(p).lexically_normal();
    std::string text = url.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    url = Path(text);
    const std::string parent = url.parent_path().string() + "/";
    const bool ok = text.starts_with(prefix) && parent == prefix;
    items.push_back({url, ok});
    if (ok) allowed.push_back(url);
  }
  std::map<Path, std::string> failures;
  if (!allowed.empty()) {
    if (services_.trasher) {
      failures = services_.trasher(allowed);
    } else {
      for (const auto& a : allowed) failures[a] = "the Mac cannot move items to the Trash";
    }
  }
  std::vector<std::string> out;
  for (const auto& item : items) {
    const auto name = lastComponent(item.url);
    if (!item.allowed) {
      if (onError) onError(name, std::string(outsideDesk) + item.url.string() + ")");
      out.push_back(name);
    } else if (auto it = failures.find(item.url); it != failures.end()) {
      if (onError) onError(name, it->second);
      out.push_back(name);
    }
  }
  return out;
}

}  // namespace corvane
