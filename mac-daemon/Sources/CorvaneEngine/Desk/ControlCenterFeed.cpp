#include "CorvaneEngine/Desk/ControlCenterFeed.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <map>

#include "CorvaneCore/Async.h"

namespace corvane {

ControlCenterFeed::ControlCenterFeed(EngineCore& core, std::shared_ptr<ControlCenterReading> controlCenter)
    : core_(core), controlCenter_(std::move(controlCenter)) {}

std::shared_ptr<ControlCenterFeed> ControlCenterFeed::make(EngineCore& core,
                                                           std::shared_ptr<ControlCenterReading> controlCenter) {
  std::shared_ptr<ControlCenterFeed> out(new ControlCenterFeed(core, std::move(controlCenter)));
  out->join();
  return out;
}

void ControlCenterFeed::join() {
  std::weak_ptr<ControlCenterFeed> weak = weak_from_this();
  core_.route(ClientKind::controlCenter, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::ControlCenter>();
    if (self && m) self->request(viewer, *m);
  });
}

boost::asio::awaitable<ControlCenterInfo> ControlCenterFeed::read(std::optional<std::string> detail) {
  if (!controlCenter_) co_return ControlCenterInfo{};
  auto keep = controlCenter_;
  auto info = co_await keep->snapshot(std::move(detail));
  co_return info;
}

void ControlCenterFeed::request(ViewerId viewer, const client::ControlCenter& m) {
  if (core_.viewerIsAgent(viewer)) return;
  core_.withViewer(viewer, [&](Viewer& v) { v.noteControlCenter(m.want, m.detail); });
  std::string line = "central de controle " + std::string(m.want ? "aberta" : "fechada") + " por " +
                     core_.deviceName(viewer);
  if (m.detail) line += " · " + *m.detail;
  core_.log(line);
  if (!m.want) return;
  std::weak_ptr<ControlCenterFeed> weak = weak_from_this();
  auto detail = m.detail;
  boost::asio::co_spawn(
      core_.context,
      [weak, viewer, detail]() -> boost::asio::awaitable<void> {
        if (auto self = weak.lock()) co_await self->openingSnapshot(viewer, detail);
      },
      boost::asio::detached);
  startControlFeed();
}

boost::asio::awaitable<void> ControlCenterFeed::openingSnapshot(ViewerId viewer, std::optional<std::string> detail) {
  auto self = shared_from_this();
  auto info = co_await read(std::move(detail));
  core_.channel->send(viewer, sm::ControlCenter{std::move(info)});
}

void ControlCenterFeed::startControlFeed() {
  const auto generation = controlFeed_.with([&](std::optional<uint64_t>& running) -> std::optional<uint64_t> {
    if (running) return std::nullopt;
    running = generations_.with([](uint64_t& g) { return ++g; });
    return running;
  });
  if (!generation) return;
  std::weak_ptr<ControlCenterFeed> weak = weak_from_this();
  boost::asio::co_spawn(core_.context, feed(weak, *generation), boost::asio::detached);
}

bool ControlCenterFeed::feedRunning() const {
  return controlFeed_.read([](const std::optional<uint64_t>& running) { return running.has_value(); });
}

std::vector<std::pair<ViewerId, std::optional<std::string>>> ControlCenterFeed::openViewers() const {
  return core_.viewerState.read([](const std::map<ViewerId, Viewer>& roster) {
    std::vector<std::pair<ViewerId, std::optional<std::string>>> open;
    for (const auto& [id, v] : roster)
      if (v.wantsControlCenter) open.emplace_back(id, v.controlDetail);
    return open;
  });
}

boost::asio::awaitable<void> ControlCenterFeed::feed(std::weak_ptr<ControlCenterFeed> weak, uint64_t generation) {
  // The period counts the machine's sleep: the first cycle after a wake comes a period after the last one.
  for (;;) {
    co_await afterCountingSleep(period);
    auto self = weak.lock();
    if (!self) co_return;
    const bool goesOn = co_await self->cycle(generation);
    if (!goesOn) co_return;
  }
}

boost::asio::awaitable<bool> ControlCenterFeed::cycle(uint64_t generation) {
  auto open = openViewers();
  if (open.empty()) {
    if (afterEmptyLook_) afterEmptyLook_();
    controlFeed_.with([&](std::optional<uint64_t>& running) {
      if (running == generation) running.reset();
    });
    // An opening between the look above and the clearing saw this feed still
    // stored and started none: look once more now that it is cleared.
    if (!openViewers().empty()) startControlFeed();
    co_return false;
  }
  std::map<std::string, ControlCenterInfo> read;
  for (const auto& [viewer, detail] : open) {
    if (!core_.channel->isAuthed(viewer)) continue;
    const auto key = detail.value_or("");
    auto it = read.find(key);
    if (it == read.end()) {
      auto wanted = detail;
      auto info = co_await this->read(std::move(wanted));
      it = read.emplace(key, std::move(info)).first;
    }
    core_.channel->send(viewer, sm::ControlCenter{it->second});
  }
  co_return true;
}

}  // namespace corvane
