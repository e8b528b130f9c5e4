// The island: the events of a turn become live-activity events for the
// owner's phone under one ref, and the answer to a spoken request waits until
// the phone has said it (at most six seconds) so that the lock screen shows
// the words that were spoken.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

std::optional<IslandEvent> AgentIntegration::islandEvent(AgentEventKind kind, std::optional<std::string> text) {
  // Between turns only an `accepted` makes an event: the people count is spared for the rest.
  if (kind != AgentEventKind::accepted && !island_.read([](const IslandBook& b) { return b.ref.has_value(); }))
    return std::nullopt;
  const bool humans = peopleConnected();
  const auto now = HostClock::wallNow();
  return island_.with(
      [&](IslandBook& book) { return book.noting(kind, std::move(text), humans, bootId_, now); });
}

bool AgentIntegration::forwardIsland(const IslandEvent& event, bool pushReply) {
  using K = AgentEventKind;
  if (event.kind == K::reply && island_.read([](const IslandBook& b) { return b.voiceTurn; })) {
    auto outputs = voiceHold_.with([&](VoiceAnswerHold& hold) { return hold.reply(event, pushReply, HostClock::now()); });
    deliverIsland(std::move(outputs));
    auto expiry = [weak = weak_from_this()]() -> boost::asio::awaitable<void> {
      co_await after(VoiceAnswerHold::wait);
      if (auto self = weak.lock()) self->expireVoiceHold();
    };
    boost::asio::co_spawn(core_.context, std::move(expiry), boost::asio::detached);
    return true;
  }
  std::vector<VoiceAnswerHold::Output> outputs;
  if (event.kind != K::accepted && event.kind != K::reset) {
    // Behind a held answer, or straight out (the common case, spared a copy).
    const bool queued = voiceHold_.with([&](VoiceAnswerHold& hold) {
      if (!hold.isHolding()) return false;
      hold.later(event);
      return true;
    });
    if (!queued && core_.callbacks.onAgentIslandEvent) core_.callbacks.onAgentIslandEvent(event);
    return false;
  } else {
    // A new turn or a new conversation lets the held answer and what waited behind it out first.
    outputs = voiceHold_.with([](VoiceAnswerHold& hold) { return hold.flush(); });
    outputs.emplace_back(VoiceAnswerHold::Island{event});
  }
  deliverIsland(std::move(outputs));
  return false;
}

void AgentIntegration::expireVoiceHold() {
  deliverIsland(voiceHold_.with([](VoiceAnswerHold& hold) { return hold.expire(HostClock::now()); }));
}

void AgentIntegration::deliverIsland(std::vector<VoiceAnswerHold::Output> outputs) {
  const auto& callbacks = core_.callbacks;
  for (auto& output : outputs) {
    if (auto* island = std::get_if<VoiceAnswerHold::Island>(&output)) {
      if (callbacks.onAgentIslandEvent) callbacks.onAgentIslandEvent(island->event);
    } else if (auto* push = std::get_if<VoiceAnswerHold::Push>(&output)) {
      if (callbacks.onUnattendedAgentEvent) callbacks.onUnattendedAgentEvent(AgentEventKind::reply, push->text);
    }
  }
}

void AgentIntegration::setIslandRequest(std::string text, bool voice) {
  island_.with([&](IslandBook& book) {
    book.request = std::move(text);
    book.requestByVoice = voice;
  });
}

std::optional<std::string> AgentIntegration::islandRef() const {
  return island_.read([](const IslandBook& b) { return b.ref; });
}

std::optional<sm::AgentEvent> AgentIntegration::turnState() const {
  const auto& worker = services_.worker;
  if (!worker) return std::nullopt;
  if (!worker->isRunning()) return relayEvent(AgentEventKind::done);
  return relayEvent(AgentEventKind::busy, std::nullopt, std::nullopt, islandRef());
}

}  // namespace corvane
