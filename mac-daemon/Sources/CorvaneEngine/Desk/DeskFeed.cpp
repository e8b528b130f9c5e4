#include "CorvaneEngine/Desk/DeskFeed.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/VolumeEject.h"

namespace corvane {

DeskFeed::DeskFeed(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

DeskFeed::~DeskFeed() {
  if (services_.volumes) services_.volumes->unwatchMounts(mountWatch_);
}

std::shared_ptr<DeskFeed> DeskFeed::make(EngineCore& core, Services services) {
  std::shared_ptr<DeskFeed> out(new DeskFeed(core, std::move(services)));
  out->join();
  return out;
}

void DeskFeed::join() {
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  core_.route(ClientKind::desk, [weak](ViewerId viewer, const ClientMessage&) {
    if (auto self = weak.lock()) self->sendDesk(viewer, std::nullopt);
  });
  core_.route(ClientKind::deskHave, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::DeskHave>();
    if (self && m) self->sendDesk(viewer, m->have);
  });
  // Persons only: the assistant's own connection neither ejects nor opens.
  core_.route(ClientKind::eject, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Eject>();
    if (!self || !m || self->core_.viewerIsAgent(viewer)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      if (auto feed = weak.lock()) co_await feed->ejectJob(viewer, m);
    });
  });
  const auto open = [weak](ViewerId viewer, std::string path, bool takeover, std::optional<std::string> requestId) {
    auto self = weak.lock();
    if (!self || self->core_.viewerIsAgent(viewer)) return;
    client::OpenItem item{std::move(path), takeover, std::move(requestId)};
    self->core_.serial.enqueue([weak, viewer, item]() -> boost::asio::awaitable<void> {
      auto feed = weak.lock();
      if (!feed || !feed->services_.openItem) co_return;
      co_await feed->services_.openItem(viewer, item);
    });
  };
  core_.route(ClientKind::openTrash, [weak, open](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::OpenTrash>();
    if (self && m) open(viewer, self->services_.trashFolder, m->takeover, m->requestId);
  });
  core_.route(ClientKind::openRecents, [open](ViewerId viewer, const ClientMessage& message) {
    const auto* m = message.as<client::OpenRecents>();
    if (m) open(viewer, std::string(DeskReader::recentsSearch), m->takeover, m->requestId);
  });

  if (services_.desk) {
    services_.desk->watch([weak] {
      if (auto self = weak.lock()) self->deskChanged();
    });
  }
  if (services_.volumes) {
    mountWatch_ = services_.volumes->watchMounts([weak] {
      if (auto self = weak.lock()) self->volumesChanged();
    });
  }
}

void DeskFeed::spawn(std::function<boost::asio::awaitable<void>()> task) {
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

boost::asio::awaitable<DeskInfo> DeskFeed::snapshot() {
  auto self = shared_from_this();
  const auto preferences = services_.preferences ? services_.preferences() : FinderDesktopPreferences::current();
  if (!services_.desk) co_return DeskInfo{preferences.stacks, {}, {}};
  auto desk = services_.desk;
  auto info = co_await desk->snapshot(preferences);
  co_return info;
}

// ---------------------------------------------------------------- answers

void DeskFeed::sendDesk(ViewerId viewer, std::optional<std::string> have) {
  const bool agent = core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(viewer);
    if (it != roster.end() && it->second.isAgent()) return true;
    roster[viewer].wantsDesk = true;
    return false;
  });
  if (agent) return;
  const int64_t generation = generation_.get();
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  spawn([weak, viewer, have = std::move(have), generation]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    const auto info = co_await self->snapshot();
    const auto id = HeavyId::desk(info);
    if (have && id && *have == *id) {
      ServerMessage answer(sm::DeskSame{*have});
      if (self->dedupes()) {
        self->core_.deskPushQueue().post([weak, answer, have, viewer, generation] {
          if (auto feed = weak.lock()) feed->sendMarkingDesk(answer, have, viewer, generation);
        });
      } else {
        self->core_.channel->send(viewer, answer);
      }
      self->core_.log("mesa igual à do aparelho · não reenviada");
      co_return;
    }
    self->sendWholeDesk(info, viewer, generation);
  });
}

void DeskFeed::sendWholeDesk(const DeskInfo& info, ViewerId viewer, int64_t generation) {
  ServerMessage answer(sm::Desk{info});
  if (!dedupes()) {
    core_.channel->send(viewer, answer);
    return;
  }
  auto id = HeavyId::desk(info);
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  core_.deskPushQueue().post([weak, answer, id, viewer, generation] {
    if (auto feed = weak.lock()) feed->sendMarkingDesk(answer, id, viewer, generation);
  });
}

void DeskFeed::sendMarkingDesk(ServerMessage answer, std::optional<std::string> id, ViewerId viewer,
                               int64_t generation) {
  const bool overtaken = core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    auto it = roster.find(viewer);
    if (it == roster.end()) return false;
    auto& v = it->second;
    if (!DeskPush::requestIsCurrent(generation, v.deskPushedGeneration)) return true;
    v.deskSent = id;
    return false;
  });
  if (overtaken) {
    core_.log("mesa · pedido com retrato antigo descartado, o aparelho já tem a mais nova");
    return;
  }
  core_.channel->send(viewer, answer);
}

// ---------------------------------------------------------------- changes

void DeskFeed::deskChanged() {
  std::vector<ViewerId> viewers;
  for (const auto& [id, v] : core_.viewerState.get())
    if (v.wantsDesk) viewers.push_back(id);
  if (viewers.empty()) return;
  const int64_t generation = generation_.with([](int64_t& g) { return ++g; });
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  spawn([weak, viewers, generation]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    auto info = co_await self->snapshot();
    if (self->dedupes()) {
      self->pushDeskSkippingSame(std::move(info), viewers, generation);
      co_return;
    }
    const ServerMessage message(sm::Desk{info});
    for (const auto id : viewers)
      if (self->core_.channel->isAuthed(id)) self->core_.channel->send(id, message);
  });
}

void DeskFeed::pushDeskSkippingSame(DeskInfo info, std::vector<ViewerId> viewers, int64_t generation) {
  auto id = HeavyId::desk(info);
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  core_.deskPushQueue().post([weak, info = std::move(info), viewers = std::move(viewers), id, generation] {
    auto self = weak.lock();
    if (!self) return;
    if (!DeskPush::isLatest(generation, self->generation_.get())) {
      self->core_.log("mesa · retrato antigo descartado, um mais novo vai em seguida");
      return;
    }
    std::vector<ViewerId> sending;
    self->core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
      for (const auto viewer : viewers) {
        auto it = roster.find(viewer);
        if (it == roster.end()) {
          sending.push_back(viewer);
          continue;
        }
        auto& v = it->second;
        v.deskPushedGeneration = generation;
        if (!DeskPush::needs(v.deskSent, id)) continue;
        v.deskSent = id;
        sending.push_back(viewer);
      }
    });
    const ServerMessage message(sm::Desk{info});
    for (const auto viewer : sending)
      if (self->core_.channel->isAuthed(viewer)) self->core_.channel->send(viewer, message);
    if (sending.size() < viewers.size())
      self->core_.log("mesa igual à já enviada · push poupado para " + std::to_string(viewers.size() - sending.size()) +
                      " aparelho(s)");
  });
}

void DeskFeed::volumesChanged() {
  core_.log("disco montado ou desmontado · Mesa e /Volumes de novo");
  deskChanged();
  if (services_.folderChanged) services_.folderChanged(services_.volumesFolder);
}

// ---------------------------------------------------------------- eject

boost::asio::awaitable<void> DeskFeed::ejectJob(ViewerId viewer, client::Eject m) {
  auto self = shared_from_this();
  bool allowed = false;
  std::string what = "ejetar disco";
  if (services_.takesTheMac) allowed = co_await services_.takesTheMac(viewer, m.takeover, std::move(what));
  if (!allowed) {
    core_.channel->send(viewer, sm::EjectResult{m.id, std::string(driverRefusal)});
    co_return;
  }
  eject(m.id, m.path, viewer);
}

void DeskFeed::eject(const std::string& id, const std::string& path, ViewerId viewer) {
  const auto device = core_.deviceName(viewer);
  auto volumes = services_.volumes;
  VolumeEject::FactsReader facts = [volumes](const std::filesystem::path& url) -> std::optional<VolumeFacts> {
    return volumes ? volumes->facts(url) : std::nullopt;
  };
  const auto checked = VolumeEject::volume(path, services_.volumesFolder, services_.homeFolder, facts);
  if (!checked) {
    const auto& reason = checked.error().reason;
    core_.log("ejetar " + path + " recusado · " + reason);
    core_.channel->send(viewer, sm::EjectResult{id, reason});
    return;
  }
  const std::string target = checked.value().string();
  core_.log("ejetando " + target + " a pedido de " + device);
  if (services_.hold) services_.hold(target);
  std::weak_ptr<DeskFeed> weak = weak_from_this();
  spawn([weak, volumes, id, target, viewer]() -> boost::asio::awaitable<void> {
    if (!weak.lock()) co_return;
    std::optional<platform::VolumeError> error;
    if (volumes) {
      std::filesystem::path url(target);
      error = co_await volumes->eject(std::move(url));
    } else {
      error = platform::VolumeError{"", 0, "no disks", nullptr};
    }
    auto self = weak.lock();
    if (!self) co_return;
    if (!error) {
      if (self->services_.release) self->services_.release(target);
      self->core_.log(target + " ejetado");
      self->core_.channel->send(viewer, sm::EjectResult{id, std::nullopt});
      co_return;
    }
    self->core_.log("ejetar " + target + " falhou · " + error->description);
    const std::string reason(VolumeEject::message(*error));
    if (self->services_.release) self->services_.release(target);
    self->core_.channel->send(viewer, sm::EjectResult{id, reason});
  });
}

}  // namespace corvane
