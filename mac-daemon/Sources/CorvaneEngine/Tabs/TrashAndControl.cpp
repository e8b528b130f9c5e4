#include "CorvaneEngine/Tabs/TrashAndControl.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <set>
#include <vector>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Transfers/FolderInfo.h"
#include "CorvaneEngine/Tabs/ItemNames.h"

namespace corvane {

TrashAndControl::TrashAndControl(EngineCore& core, Services services)
    : core_(core), services_(std::move(services)), policy_(services_.policy ? *services_.policy : FolderPolicy::owner()) {}

std::shared_ptr<TrashAndControl> TrashAndControl::make(EngineCore& core, Services services) {
  std::shared_ptr<TrashAndControl> out(new TrashAndControl(core, std::move(services)));
  out->join();
  return out;
}

void TrashAndControl::join() {
  std::weak_ptr<TrashAndControl> weak = weak_from_this();
  // Persons only: the assistant's viewer neither follows nor changes the Trash.
  auto person = [this](ViewerId viewer) { return !core_.viewerIsAgent(viewer); };
  core_.route(ClientKind::trash, [weak, person](ViewerId viewer, const ClientMessage&) {
    auto self = weak.lock();
    if (self && person(viewer)) self->followTrash(viewer);
  });
  core_.route(ClientKind::trashItems, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::TrashItems>();
    if (!self || !m || !person(viewer)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      if (auto jobs = weak.lock()) co_await jobs->trashItems(viewer, m);
    });
  });
  core_.route(ClientKind::emptyTrash, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::EmptyTrash>();
    if (!self || !m || !person(viewer)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      if (auto jobs = weak.lock()) co_await jobs->emptyTrash(viewer, m);
    });
  });
  core_.route(ClientKind::control, [weak, person](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Control>();
    if (!self || !m || !person(viewer)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      if (auto jobs = weak.lock()) co_await jobs->control(viewer, m);
    });
  });
}

std::string TrashAndControl::deviceKey(ViewerId viewer) const {
  const auto record = core_.viewer(viewer);
  return record && record->deviceId ? *record->deviceId : "conexão-" + std::to_string(viewer);
}

boost::asio::awaitable<bool> TrashAndControl::allowed(ViewerId viewer, bool takeover, std::string what) {
  if (!services_.takesTheMac) co_return false;
  const bool ok = co_await services_.takesTheMac(viewer, takeover, std::move(what));
  co_return ok;
}

boost::asio::awaitable<void> TrashAndControl::sendTrash(ViewerId viewer) {
  auto self = shared_from_this();
  TrashInfo info;
  if (services_.trashReader) info = co_await services_.trashReader->snapshot();
  core_.channel->send(viewer, sm::Trash{info});
}

void TrashAndControl::followTrash(ViewerId viewer) {
  core_.withViewer(viewer, [](Viewer& v) { v.wantsTrash = true; });
  // The listing is answered at once, not in turn with the request jobs: a
  // move or an emptying that changes the Trash pushes it again when it is done.
  std::weak_ptr<TrashAndControl> weak = weak_from_this();
  auto task = [weak, viewer]() -> boost::asio::awaitable<void> {
    if (auto self = weak.lock()) co_await self->sendTrash(viewer);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void TrashAndControl::trashChanged() {
  if (services_.folderChanged) services_.folderChanged(std::string(FolderPage::trashPath));
  std::vector<ViewerId> followers;
  for (const auto& [id, v] : core_.viewerState.get())
    if (v.wantsTrash) followers.push_back(id);
  if (followers.empty()) return;
  std::weak_ptr<TrashAndControl> weak = weak_from_this();
  auto task = [weak, followers]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    TrashInfo info;
    if (self->services_.trashReader) info = co_await self->services_.trashReader->snapshot();
    for (const auto id : followers)
      if (self->core_.channel->isAuthed(id)) self->core_.channel->send(id, sm::Trash{info});
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

boost::asio::awaitable<void> TrashAndControl::trashItems(ViewerId viewer, client::TrashItems m) {
  auto self = shared_from_this();
  const auto name = core_.deviceName(viewer);
  std::vector<std::string> names;
  names.reserve(m.paths.size());
  for (const auto& p : m.paths) names.push_back(lastPathComponent(p));

  if (!co_await allowed(viewer, m.takeover, "Lixo")) {
    if (m.requestId) core_.channel->send(viewer, sm::ItemsTrashed{*m.requestId, names});
    co_return;
  }
  if (services_.noteFinderAsk) services_.noteFinderAsk(FinderAsk{deviceKey(viewer), HostClock::now()});

  auto logFailure = [this](const std::string& item, const std::string& error) {
    core_.log("Lixo · '" + item + "' não foi: " + error);
  };
  // A path the policy refuses never reaches the Trash and counts as failed.
  std::vector<bool> refused(m.paths.size(), false);
  std::vector<std::string> moving;
  for (std::size_t i = 0; i < m.paths.size(); ++i) {
    const auto checked = policy_.item(m.paths[i]);
    if (checked) {
      moving.push_back(checked.value().string());
    } else {
      refused[i] = true;
      logFailure(names[i], checked.error().reason);
    }
  }
  std::multiset<std::string> notMoved;
  if (!moving.empty()) {
    if (services_.desk) {
      for (auto& n : services_.desk->trash(moving, logFailure)) notMoved.insert(std::move(n));
    } else {
      for (const auto& p : moving) notMoved.insert(lastPathComponent(p));
    }
  }
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (refused[i]) {
      failed.push_back(names[i]);
    } else if (const auto it = notMoved.find(names[i]); it != notMoved.end()) {
      notMoved.erase(it);
      failed.push_back(names[i]);
    }
  }
  std::string line = std::to_string(names.size() - failed.size()) + " item(ns) da Mesa para o Lixo a pedido de " + name;
  if (!failed.empty()) line += " · falhou: " + fmt::format("{}", fmt::join(failed, ", "));
  core_.log(line);
  if (m.requestId) core_.channel->send(viewer, sm::ItemsTrashed{*m.requestId, failed});
}

boost::asio::awaitable<void> TrashAndControl::emptyTrash(ViewerId viewer, client::EmptyTrash m) {
  auto self = shared_from_this();
  const auto name = core_.deviceName(viewer);
  if (!co_await allowed(viewer, m.takeover, "esvaziar o Lixo")) {
    if (m.requestId) core_.channel->send(viewer, sm::TrashResult{*m.requestId, std::string(menuRefusal)});
    co_return;
  }
  core_.log("esvaziando o Lixo a pedido de " + name);
  std::optional<std::string> error;
  if (services_.trashReader) error = co_await services_.trashReader->empty();
  if (error) core_.log("esvaziar o Lixo falhou: " + *error);
  if (m.requestId) core_.channel->send(viewer, sm::TrashResult{*m.requestId, error});
  trashChanged();
}

boost::asio::awaitable<void> TrashAndControl::control(ViewerId viewer, client::Control m) {
  auto self = shared_from_this();
  const auto name = core_.deviceName(viewer);
  if (!co_await allowed(viewer, m.takeover, "controle")) {
    if (m.requestId) core_.channel->send(viewer, sm::ControlResult{*m.requestId, std::string(menuRefusal)});
    co_return;
  }
  const auto action = describe(m.action);
  core_.log("controle " + action + " a pedido de " + name);
  std::optional<std::string> error;
  if (services_.controlCenter) error = co_await services_.controlCenter->perform(m.action);
  if (error) core_.log("controle " + action + " falhou: " + *error);
  if (m.requestId) core_.channel->send(viewer, sm::ControlResult{*m.requestId, error});
  const auto record = core_.viewer(viewer);
  const auto detail = record ? record->controlDetail : std::nullopt;
  ControlCenterInfo info;
  if (services_.controlCenter) info = co_await services_.controlCenter->snapshot(detail);
  core_.channel->send(viewer, sm::ControlCenter{info});
}

std::string TrashAndControl::describe(const ControlAction& action) {
  using A = ControlAction;
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  if (const auto* a = std::get_if<A::Wifi>(&action.value)) return fmt::format("wifi(on: {})", flag(a->on));
  if (const auto* a = std::get_if<A::Bluetooth>(&action.value)) return fmt::format("bluetooth(on: {})", flag(a->on));
  if (const auto* a = std::get_if<A::Appearance>(&action.value))
    return fmt::format("appearance(dark: {})", flag(a->dark));
  if (const auto* a = std::get_if<A::Player>(&action.value))
    return fmt::format("player({})", ControlAction::rawValue(a->command));
  if (const auto* a = std::get_if<A::Volume>(&action.value)) return fmt::format("volume({})", a->level);
  if (const auto* a = std::get_if<A::Mute>(&action.value)) return fmt::format("mute(on: {})", flag(a->on));
  if (const auto* a = std::get_if<A::WifiJoin>(&action.value)) return fmt::format("wifiJoin(name: \"{}\")", a->name);
  if (const auto* a = std::get_if<A::BluetoothConnect>(&action.value))
    return fmt::format("bluetoothConnect(address: \"{}\", on: {})", a->address, flag(a->on));
  return "screenshot";
}

}  // namespace corvane
