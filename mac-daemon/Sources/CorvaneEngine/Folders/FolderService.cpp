#include "CorvaneEngine/Folders/FolderService.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <algorithm>

#include <unicode/unistr.h>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"

namespace corvane {

std::shared_ptr<FolderService> FolderService::make(EngineCore& core, std::shared_ptr<FolderReader> reader) {
  std::shared_ptr<FolderService> out(new FolderService(core, std::move(reader)));
  out->join();
  return out;
}

FolderService::FolderService(EngineCore& core, std::shared_ptr<FolderReader> reader)
    : core_(core), reader_(std::move(reader)) {}

void FolderService::join() {
  std::weak_ptr<FolderService> weak = weak_from_this();
  reader_->watchers().setOnChange([weak](const std::string& path) {
    if (auto self = weak.lock()) self->changed(path);
  });
  // Persons only: the assistant's link does not browse folders.
  auto person = [&core = core_](ViewerId viewer) { return !core.viewerIsAgent(viewer); };
  core_.route(ClientKind::folder, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Folder>();
    if (!self || !m || !person(viewer)) return;
    auto allows = self->allowsFind_.get();
    if (allows && !allows()) {
      self->core_.log(std::string(findOffLog));
      self->core_.channel->send(viewer, sm::FolderError{m->id, std::string(findOff)});
      return;
    }
    self->open(viewer, m->id, m->request);
  });
  core_.route(ClientKind::folderClose, [weak, person](ViewerId viewer, const ClientMessage&) {
    auto self = weak.lock();
    if (self && person(viewer)) self->close(viewer);
  });
  core_.route(ClientKind::thumbnails, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Thumbnails>();
    if (self && m && person(viewer)) self->thumbnails(viewer, m->id, m->paths, m->side);
  });
  core_.route(ClientKind::itemInfo, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::ItemInfo>();
    if (self && m && person(viewer)) self->itemInfo(viewer, m->id, m->path);
  });
  core_.hooks.onDeparture(DepartureStep::folders, [weak](ViewerId viewer) {
    if (auto self = weak.lock()) self->forget(viewer);
  });
}

void FolderService::spawn(std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

std::set<std::string> FolderService::knownIcons(ViewerId viewer) const {
  return sessions_.read([&](const std::map<ViewerId, FolderSession>& all) {
    auto it = all.find(viewer);
    return it == all.end() ? std::set<std::string>{} : it->second.icons;
  });
}

void FolderService::open(ViewerId viewer, std::string id, FolderRequest request) {
  std::weak_ptr<FolderService> weak = weak_from_this();
  if (!request.watches) {
    spawn([weak, viewer, id, request]() -> boost::asio::awaitable<void> {
      if (auto self = weak.lock()) co_await self->peek(viewer, id, request);
    });
    return;
  }
  const int64_t seq = sessions_.with([&](std::map<ViewerId, FolderSession>& all) { return ++all[viewer].seq; });
  spawn([weak, viewer, id, request, seq]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->load(viewer, id, request, seq, false);
  });
}

boost::asio::awaitable<void> FolderService::peek(ViewerId viewer, std::string id, FolderRequest request) {
  auto self = shared_from_this();
  auto page = co_await reader_->page(request, knownIcons(viewer));
  if (!page) {
    failed(viewer, id, request, page.error());
    co_return;
  }
  sessions_.with([&](std::map<ViewerId, FolderSession>& all) {
    auto& session = all[viewer];
    for (const auto& [key, icon] : page.value().icons) session.icons.insert(key);
  });
  core_.channel->send(viewer, sm::Folder{page.value().json(id)});
}

boost::asio::awaitable<void> FolderService::load(ViewerId viewer, std::string id, FolderRequest request, int64_t seq,
                                                 bool onlyIfCurrent) {
  auto self = shared_from_this();
  auto page = co_await reader_->page(request, knownIcons(viewer));
  if (!page) {
    const bool current = sessions_.with([&](std::map<ViewerId, FolderSession>& all) {
      auto it = all.find(viewer);
      if (it == all.end() || it->second.seq != seq) return false;
      it->second.watch.reset();
      return true;
    });
    if (current) reconcile();
    failed(viewer, id, request, page.error());
    co_return;
  }
  const auto& p = page.value();
  auto addIcons = [&](FolderSession& session) {
    for (const auto& [key, icon] : p.icons) session.icons.insert(key);
  };
  const bool current = sessions_.with([&](std::map<ViewerId, FolderSession>& all) {
    auto it = all.find(viewer);
    if (it == all.end() || it->second.seq != seq) return false;
    it->second.watch = FolderWatch{id, request, p.path};
    addIcons(it->second);
    return true;
  });
  if (current) {
    reconcile();
  } else {
    if (onlyIfCurrent) co_return;
    sessions_.with([&](std::map<ViewerId, FolderSession>& all) {
      if (auto it = all.find(viewer); it != all.end()) addIcons(it->second);
    });
  }
  core_.channel->send(viewer, sm::Folder{p.json(id)});
}

void FolderService::failed(ViewerId viewer, const std::string& id, const FolderRequest& request,
                           const FolderError& error) {
  core_.log("pasta " + request.path + " · " + error.reason);
  core_.channel->send(viewer, sm::FolderError{id, error.reason});
}

void FolderService::close(ViewerId viewer) {
  sessions_.with([&](std::map<ViewerId, FolderSession>& all) {
    auto& session = all[viewer];
    ++session.seq;
    session.watch.reset();
  });
  reconcile();
}

void FolderService::forget(ViewerId viewer) {
  const bool had = sessions_.with([&](std::map<ViewerId, FolderSession>& all) { return all.erase(viewer) > 0; });
  if (had) reconcile();
}

void FolderService::changed(const std::string& path) {
  std::vector<ViewerId> viewers = sessions_.read([&](const std::map<ViewerId, FolderSession>& all) {
    std::vector<ViewerId> out;
    for (const auto& [viewer, session] : all)
      if (session.watch && session.watch->path == path) out.push_back(viewer);
    return out;
  });
  for (auto viewer : viewers)
    if (core_.channel->isAuthed(viewer)) core_.channel->send(viewer, sm::FolderChanged{path});
}

boost::asio::awaitable<void> FolderService::refresh(std::set<std::string> paths) {
  auto self = shared_from_this();
  const auto entries = watching(paths);
  for (const auto& [viewer, watch, seq] : entries) {
    if (!core_.channel->isAuthed(viewer)) continue;
    co_await load(viewer, watch.id, watch.request, seq, true);
  }
}

std::vector<std::tuple<ViewerId, FolderWatch, int64_t>> FolderService::watching(
    const std::set<std::string>& paths) const {
  return sessions_.read([&](const std::map<ViewerId, FolderSession>& all) {
    std::vector<std::tuple<ViewerId, FolderWatch, int64_t>> out;
    for (const auto& [viewer, session] : all)
      if (session.watch && paths.contains(session.watch->path)) out.emplace_back(viewer, *session.watch, session.seq);
    return out;
  });
}

bool FolderService::within(const std::string& path, const std::string& held) {
  const auto a = std::filesystem::path(path).lexically_normal();
  const auto b = std::filesystem::path(held).lexically_normal();
  std::vector<std::string> pa, pb;
  for (const auto& c : a)
    if (!c.empty()) pa.push_back(c.native());
  for (const auto& c : b)
    if (!c.empty()) pb.push_back(c.native());
  if (pa.size() < pb.size()) return false;
  for (std::size_t i = 0; i < pb.size(); ++i) {
    const auto& x = pa[i];
    const auto& y = pb[i];
    // Every letter's case is ignored, as the path policy folds it ("Ü" and "ü" alike).
    if (x != y &&
        icu::UnicodeString::fromUTF8(x).caseCompare(icu::UnicodeString::fromUTF8(y), U_FOLD_CASE_DEFAULT) != 0)
      return false;
  }
  return true;
}

void FolderService::reconcile() {
  const auto held = held_.get();
  auto watched = sessions_.read([](const std::map<ViewerId, FolderSession>& all) {
    std::set<std::string> out;
    for (const auto& [viewer, session] : all)
      if (session.watch) out.insert(session.watch->path);
    return out;
  });
  std::erase_if(watched, [&](const std::string& path) {
    return std::any_of(held.begin(), held.end(), [&](const std::string& h) { return within(path, h); });
  });
  reader_->watch(watched);
}

void FolderService::hold(const std::string& path) {
  held_.with([&](std::set<std::string>& h) { h.insert(path); });
  reconcile();
}

void FolderService::release(const std::string& path) {
  held_.with([&](std::set<std::string>& h) { h.erase(path); });
  reconcile();
}

std::optional<FolderSession> FolderService::session(ViewerId viewer) const {
  return sessions_.read([&](const std::map<ViewerId, FolderSession>& all) -> std::optional<FolderSession> {
    auto it = all.find(viewer);
    if (it == all.end()) return std::nullopt;
    return it->second;
  });
}

void FolderService::thumbnails(ViewerId viewer, std::string id, std::vector<std::string> paths,
                               std::optional<int64_t> side) {
  std::weak_ptr<FolderService> weak = weak_from_this();
  const double points = side ? static_cast<double>(*side) : FolderReader::defaultThumbnailSide;
  spawn([weak, viewer, id, paths, points]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // A device's pictures take their turn with every other device's, across its links.
    const auto record = self->core_.viewer(viewer);
    const std::string asker =
        record && record->deviceId ? "device " + *record->deviceId : "link " + std::to_string(viewer);
    auto items = co_await self->reader_->thumbnails(paths, points, asker);
    self->core_.channel->send(viewer, sm::Thumbnails{id, std::move(items)});
  });
}

void FolderService::itemInfo(ViewerId viewer, std::string id, std::string path) {
  std::weak_ptr<FolderService> weak = weak_from_this();
  spawn([weak, viewer, id, path]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto info = co_await self->reader_->itemInfo(path);
    if (info) {
      self->core_.channel->send(viewer, sm::ItemInfo{id, info.value().json()});
      co_return;
    }
    self->core_.log("arquivos · informações de " + path + " · " + info.error().reason);
    self->core_.channel->send(viewer, sm::ItemInfoError{id, info.error().reason});
  });
}

}  // namespace corvane
