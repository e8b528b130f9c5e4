// Her conversations as the devices see them: the present one from the host's
// history (only its content id to a device that already holds it), the past
// ones from her runtime's own store (listed, searched, opened with the turn
// items kept in their time window, and forgotten in the worker, the turn store
// and on every device, in that order), and a new one begun on every device at
// once, with the history, the turn store and the island starting over.
//
// The store is read and forgotten on the conversation queue, one request at a
// time; every job holds the component weakly.
#include <algorithm>
#include <map>
#include <variant>

#include "CorvaneCore/Agent/AgentContextNotes.h"
#include "CorvaneCore/Agent/AgentConversationText.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

void AgentIntegration::sendHistory(const AgentHistory& history, const AgentMode& mode, ViewerId to) {
  if (rodaziHidden(to)) return;
  const std::string modeName = mode.isFree(HostClock::wallNow()) ? "free" : "normal";
  const auto expiry = mode.wireExpiry();
  // The fields the content id is taken of; the message is written from the same fields, whose
  // type, mode and end its encoder sets again to the same values.
  auto fields = HeavyId::historyFields(history.json(), modeName, expiry);
  const auto id = HeavyId::of(fields);
  // The id the device held, swapped for this one in one step (kept when this one cannot be made).
  const auto held = core_.viewerState.with([&](std::map<ViewerId, Viewer>& roster) {
    auto& have = roster[to].have;
    auto previous = have.history;
    if (id) have = have.having(have.wallpaper, id);
    return previous;
  });
  if (id && held == id) {
    core_.channel->send(to, sm::AgentHistorySame{*id, modeName, expiry});
    core_.log("conversa igual à do aparelho · só o resumo");
    return;
  }
  core_.channel->send(to, sm::AgentHistory{std::move(fields), modeName, expiry});
}

void AgentIntegration::sendHistoryTo(ViewerId to) {
  if (!services_.worker || !services_.history) return;
  sendHistory(services_.history->get().pruned(HostClock::wallNow()), currentAgentMode(), to);
}

void AgentIntegration::agentWelcome(ViewerId to) {
  sendHistoryTo(to);
  const auto mode = currentAgentMode();
  if (mode.isFree(HostClock::wallNow()))
    core_.channel->send(to, relayEvent(AgentEventKind::mode, std::string("free"), std::nullopt, mode.wireExpiry()));
  sendTurnState(to);
}

namespace {

std::string archiveFailureText(const SessionArchive::Failure& failure) {
  if (failure.kind == SessionArchive::Failure::Case::unsupportedViews)
    return "layout " + (failure.version ? std::to_string(*failure.version) : std::string("?")) + " unknown";
  return failure.message;
}

}  // namespace

void AgentIntegration::sendConversations(std::optional<std::string> query, ViewerId to) {
  const auto& archive = services_.conversationArchive;
  if (!archive || !archive->exists()) {
    core_.channel->send(to, sm::AgentConversations{{}, std::move(query), std::nullopt});
    return;
  }
  core_.conversationQueue().post([weak = weak_from_this(), archive, query = std::move(query), to] {
    auto self = weak.lock();
    if (!self) return;
    auto answer = [&](std::vector<AgentConversationSummary> items, std::optional<std::string> note) {
      self->core_.channel->send(to, sm::AgentConversations{std::move(items), query, std::move(note)});
    };
    auto failed = [&](const SessionArchive::Failure& failure) {
      if (failure.kind == SessionArchive::Failure::Case::unsupportedViews) return answer({}, std::string(newerStoreNote));
      self->core_.log("conversas: não li o histórico · " + archiveFailureText(failure));
      answer({}, std::string(unreadableStoreNote));
    };
    auto sessions = archive->sessions(200);
    if (const auto* failure = std::get_if<SessionArchive::Failure>(&sessions)) return failed(*failure);
    std::vector<AgentConversationSummary> summaries;
    for (const auto& session : std::get<std::vector<SessionSummary>>(sessions))
      summaries.push_back(session.conversation());
    if (!query) return answer(std::move(summaries), std::nullopt);
    auto rows = archive->spokenRows(std::nullopt);
    if (const auto* failure = std::get_if<SessionArchive::Failure>(&rows)) return failed(*failure);
    std::vector<AgentConversationSearch::Spoken> spoken;
    for (auto& row : std::get<std::vector<SpokenRow>>(rows))
      spoken.push_back({std::move(row.session), std::move(row.content)});
    answer(AgentConversationSearch::found(summaries, spoken, *query), std::nullopt);
  });
}

void AgentIntegration::sendConversation(const std::string& id, ViewerId to) {
  const auto& archive = services_.conversationArchive;
  if (!archive || !archive->exists()) {
    core_.channel->send(to, sm::AgentConversation{id, {}, {}});
    return;
  }
  core_.conversationQueue().post([weak = weak_from_this(), archive, id, to] {
    auto self = weak.lock();
    if (!self) return;
    auto failed = [&](const SessionArchive::Failure& failure) {
      self->core_.log("conversas: não li a conversa " + id + " · " + archiveFailureText(failure));
      self->core_.channel->send(to, sm::AgentConversation{id, {}, {}});
    };
    auto rows = archive->spokenRows(id);
    if (const auto* failure = std::get_if<SessionArchive::Failure>(&rows)) return failed(*failure);
    std::vector<AgentConversationText::Row> spoken;
    for (auto& row : std::get<std::vector<SpokenRow>>(rows))
      spoken.push_back({std::move(row.role), std::move(row.content), row.at, row.calledTool});
    auto lines = AgentConversationText::lines(spoken);
    auto window = archive->window(id);
    if (const auto* failure = std::get_if<SessionArchive::Failure>(&window)) return failed(*failure);
    std::vector<AgentTurnItem> items;
    auto* store = self->services_.turnStore ? self->services_.turnStore() : nullptr;
    if (const auto& span = std::get<std::optional<AgentConversationWindow>>(window); span && store)
      items = store->items(*span);
    self->core_.channel->send(to, sm::AgentConversation{id, std::move(lines), std::move(items)});
  });
}

void AgentIntegration::forgetConversations(std::vector<std::string> ids, bool all, ViewerId by) {
  if (!services_.worker) {
    core_.channel->send(by, sm::AgentConversationsChanged{{}, std::string(notSetUpText)});
    return;
  }
  core_.conversationQueue().post([weak = weak_from_this(), ids = std::move(ids), all, by] {
    auto self = weak.lock();
    if (!self) return;
    // The running conversation is the newest when it has no end; a store that cannot be read
    // may hold it.
    const auto& archive = self->services_.conversationArchive;
    bool unreadable = !archive;
    std::optional<std::string> active;
    if (archive) {
      auto newest = archive->sessions(1);
      if (const auto* sessions = std::get_if<std::vector<SessionSummary>>(&newest)) {
        if (!sessions->empty() && !sessions->front().endedAt) active = sessions->front().id;
      } else {
        unreadable = true;
      }
    }
    auto windows = self->conversationWindows(ids, all);
    const bool includesActive =
        all || unreadable || (active && std::find(ids.begin(), ids.end(), *active) != ids.end());
    self->core_.log("Rodazi: " + self->core_.deviceName(by) + " apagou " +
                    (all ? std::string("todas as conversas") : std::to_string(ids.size()) + " conversa(s)") +
                    (includesActive ? " · a atual entre elas" : ""));
    auto worker = self->services_.worker;
    self.reset();
    worker->forget(ids, all, includesActive,
                   [weak, by, all, includesActive, windows = std::move(windows)](AgentForgetOutcome outcome) {
                     auto self = weak.lock();
                     if (!self) return;
                     const auto* forgotten = outcome.ifForgotten();
                     // A refused forget changes nothing; only the asker hears why.
                     if (ConversationForget::startsNewConversation(includesActive, forgotten != nullptr))
                       self->announceNewConversation();
                     if (!forgotten) {
                       self->core_.channel->send(by, sm::AgentConversationsChanged{{}, outcome.ifFailed()->text});
                       return;
                     }
                     self->forgetTurns(forgotten->ids, all, windows);
                     self->core_.channel->broadcastText(sm::AgentConversationsChanged{forgotten->ids, std::nullopt},
                                                        {});
                   });
  });
}

std::map<std::string, AgentConversationWindow> AgentIntegration::conversationWindows(
    const std::vector<std::string>& ids, bool all) const {
  std::map<std::string, AgentConversationWindow> out;
  const auto& archive = services_.conversationArchive;
  if (all || !archive) return out;
  for (const auto& id : ids) {
    auto window = archive->window(id);
    if (const auto* failure = std::get_if<SessionArchive::Failure>(&window)) {
      core_.log("conversas: não li o intervalo da conversa " + id + " · " + archiveFailureText(*failure));
      continue;
    }
    if (const auto& span = std::get<std::optional<AgentConversationWindow>>(window)) out.emplace(id, *span);
  }
  return out;
}

void AgentIntegration::forgetTurns(const std::vector<std::string>& ids, bool all,
                                   const std::map<std::string, AgentConversationWindow>& windows) {
  auto* store = services_.turnStore ? services_.turnStore() : nullptr;
  if (!store) return;
  if (all) {
    store->forgetAll();
    return;
  }
  // A conversation still open ends now.
  const auto now = HostClock::wallNow();
  std::vector<AgentConversationWindow> spans;
  std::size_t missed = 0;
  for (const auto& id : ids) {
    const auto it = windows.find(id);
    if (it == windows.end()) {
      ++missed;
      continue;
    }
    auto span = it->second;
    if (!span.end) span.end = now;
    spans.push_back(span);
  }
  if (missed > 0)
    core_.log("histórico: não apaguei os cartões e passos de " + std::to_string(missed) +
              " conversa(s) · sem o intervalo delas no cérebro");
  store->forget(std::move(spans));
}

void AgentIntegration::announceNewConversation() {
  // A take-over note belongs to the conversation it happened in.
  takeAgentTakeoverNote();
  // Presence, the history's reset entry and a new segment of the turn store.
  recordAgentEvent(AgentEventKind::reset, std::nullopt, std::nullopt, std::nullopt, {});
  core_.channel->broadcastText(relayEvent(AgentEventKind::reset), {});
  if (auto island = islandEvent(AgentEventKind::reset, std::nullopt)) forwardIsland(*island, false);
  forgetAgentPointers();
}

}  // namespace corvane
