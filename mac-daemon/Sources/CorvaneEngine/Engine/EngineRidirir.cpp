#include "CorvaneEngine/Engine/EngineRidirir.h"

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Ridirir/RidirirRunner.h"
#include "CorvaneEngine/Ridirir/RidirirService.h"

namespace corvane {

std::shared_ptr<EngineRidirir> EngineRidirir::make(EngineCore& core, Parts parts) {
  std::shared_ptr<EngineRidirir> out(new EngineRidirir(core, std::move(parts.allowed)));
  // The channel is held, never the core: answers of worker requests may come after the engine.
  auto channel = core.channel;
  auto runner = parts.runner;
  out->service_ = RidirirService::make(
      core.context, std::move(parts.runner), std::move(parts.installer), parts.settle,
      [channel](ViewerId viewer, const ServerMessage& message) { channel->send(viewer, message); },
      [channel](ViewerId viewer) { return channel->isAuthed(viewer); });
  out->bellsFile_.set(RidirirService::bellsFile());
  out->join();
  if (auto* standard = dynamic_cast<RidirirRunner*>(runner.get())) {
    std::weak_ptr<EngineRidirir> weak = out;
    standard->setLog([weak](const std::string& line) {
      if (auto self = weak.lock()) self->core_.log(line);
    });
  }
  return out;
}

void EngineRidirir::join() {
  std::weak_ptr<EngineRidirir> weak = weak_from_this();
  service_->setLogger([weak](const std::string& line) {
    if (auto self = weak.lock()) self->core_.log(line);
  });
  service_->setNoticeHandler([weak](const RidirirPayload& payload) {
    if (auto self = weak.lock()) self->ridirirNotice(payload);
  });
  core_.route(ClientKind::ridirir, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Ridirir>();
    if (self && m) self->ridirir(viewer, m->id, m->request);
  });
  core_.hooks.onDeparture(DepartureStep::ridirir, [weak](ViewerId viewer) {
    if (auto self = weak.lock()) self->service_->forget(viewer);
  });
  core_.hooks.shutdownRidirir = [weak] {
    if (auto self = weak.lock()) self->service_->runner().shutdown();
  };
  core_.hooks.wakeRidirirBells = [weak] {
    if (auto self = weak.lock()) self->wakeRidirirBells();
  };
}

void EngineRidirir::ridirir(ViewerId viewer, const std::optional<std::string>& id, const RidirirRequest& request) {
  if (core_.viewerIsAgent(viewer)) return;  // persons only
  if (!allowed()) {
    core_.log(std::string(offLog));
    if (id) core_.channel->send(viewer, sm::RidirirError{*id, std::string(offText)});
    return;
  }
  service_->handle(viewer, id, request);
}

void EngineRidirir::ridirirNotice(const RidirirPayload& payload) {
  std::vector<ViewerId> people;
  for (ViewerId viewer : core_.channel->authedIDs())
    if (!core_.viewerIsAgent(viewer)) people.push_back(viewer);
  if (!people.empty()) {
    // Devices that hide the assistant get these too: hiding applies to her alone.
    const auto message = sm::RidirirEvent::of(payload);
    for (ViewerId viewer : people) core_.channel->send(viewer, message);
    return;
  }
  if (!core_.callbacks.onUnattendedRidirirNotice) return;
  const auto object = payload.object();
  const auto title = jr::text(object, "title");
  const auto text = jr::text(object, "text");
  core_.callbacks.onUnattendedRidirirNotice(title ? std::string(*title) : std::string(noticeTitle),
                                            text ? std::string(*text) : std::string());
}

void EngineRidirir::wakeRidirirBells(std::optional<std::filesystem::path> bells) {
  if (!allowed()) return;
  service_->wakeIfRinging(bells ? *bells : bellsFile_.get());
}

void EngineRidirir::restartRidirir() {
  service_->runner().shutdown();
  wakeRidirirBells();
}

}  // namespace corvane
