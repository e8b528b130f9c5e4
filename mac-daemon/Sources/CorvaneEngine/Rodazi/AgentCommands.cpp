// Which viewer message reaches which part of the relay: the owner's commands
// behind the check that refuses her own connection and the devices hiding
// her, and her own reports, dropped silently from anyone else. Her turn's
// relayed events, the mirrored requests and her cards skip the devices hiding
// her; what is sent to every viewer here (an answer, her pictures and steps)
// reaches them too, as a new conversation and her mode do.
#include <utility>

#include "CorvaneCore/Agent/AgentHandBack.h"
#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneCore/Support/AgentAwayNote.h"
#include "CorvaneEngine/Agent/AgentRunning.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Rodazi/AgentTurnStore.h"

namespace corvane {

bool AgentIntegration::refused(ViewerId viewer, std::string_view what) const {
  return services_.refusedFromAgent && services_.refusedFromAgent(viewer, what);
}

void AgentIntegration::routeRelay() {
  std::weak_ptr<AgentIntegration> weak = weak_from_this();
  // The owner's commands: `what` names the command for the refusal check.
  auto owner = [weak]<class M>(std::string_view what, std::type_identity<M>, auto body) {
    return [weak, what, body](ViewerId viewer, const ClientMessage& message) {
      auto self = weak.lock();
      const auto* m = message.as<M>();
      if (!self || !m || self->refused(viewer, what)) return;
      body(*self, viewer, *m);
    };
  };
  // Her own reports; anyone else's are dropped without a word.
  auto hers = [weak]<class M>(std::type_identity<M>, auto body) {
    return [weak, body](ViewerId viewer, const ClientMessage& message) {
      auto self = weak.lock();
      const auto* m = message.as<M>();
      if (!self || !m || !self->core_.viewerIsAgent(viewer)) return;
      body(*self, *m);
    };
  };
  using namespace client;
  auto& core = core_;

  core.route(ClientKind::agentSay, owner("say", std::type_identity<AgentSay>{},
                                         [](AgentIntegration& self, ViewerId viewer, const AgentSay& m) {
                                           self.askRodazi(m.text, m.voice, m.windowId, viewer);
                                         }));
  core.route(ClientKind::agentAdd, owner("add", std::type_identity<AgentAdd>{},
                                         [](AgentIntegration& self, ViewerId viewer, const AgentAdd& m) {
                                           self.addFrom(viewer, m.text);
                                         }));
  core.route(ClientKind::agentStop, owner("stop", std::type_identity<AgentStop>{},
                                          [](AgentIntegration& self, ViewerId viewer, const AgentStop&) {
                                            self.stopFrom(viewer);
                                          }));
  core.route(ClientKind::agentReset, owner("reset", std::type_identity<AgentReset>{},
                                           [](AgentIntegration& self, ViewerId, const AgentReset&) {
                                             if (self.services_.worker) self.services_.worker->reset();
                                             self.announceNewConversation();
                                           }));
  core.route(ClientKind::agentResume, owner("resume", std::type_identity<AgentResume>{},
                                            [](AgentIntegration& self, ViewerId viewer, const AgentResume&) {
                                              self.resumeFrom(viewer);
                                            }));
  core.route(ClientKind::agentMode, owner("mode", std::type_identity<client::AgentMode>{},
                                          [](AgentIntegration& self, ViewerId viewer, const client::AgentMode& m) {
                                            self.modeFrom(viewer, m.free, m.minutes);
                                          }));
  // Her past conversations; a device hiding her gets no answer.
  core.route(ClientKind::agentConversations,
             owner("conversations", std::type_identity<AgentConversations>{},
                   [](AgentIntegration& self, ViewerId viewer, const AgentConversations& m) {
                     if (!self.rodaziHidden(viewer)) self.sendConversations(m.query, viewer);
                   }));
  core.route(ClientKind::agentConversation,
             owner("conversation", std::type_identity<client::AgentConversation>{},
                   [](AgentIntegration& self, ViewerId viewer, const client::AgentConversation& m) {
                     if (!self.rodaziHidden(viewer)) self.sendConversation(m.id, viewer);
                   }));
  core.route(ClientKind::agentForget, owner("forget", std::type_identity<AgentForget>{},
                                            [](AgentIntegration& self, ViewerId viewer, const AgentForget& m) {
                                              if (!self.rodaziHidden(viewer))
                                                self.forgetConversations(m.ids, m.all, viewer);
                                            }));
  core.route(ClientKind::agentAnswer, owner("answer", std::type_identity<AgentAnswer>{},
                                            [](AgentIntegration& self, ViewerId viewer, const AgentAnswer& m) {
                                              self.answerFrom(viewer, m.id, m.text);
                                            }));
  core.route(ClientKind::agentVoiceLine, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<AgentVoiceLine>();
    if (self && m) self->voiceLineFrom(viewer, m->kind, m->text, m->at);
  });
  core.route(ClientKind::rodaziMacOrb, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<RodaziMacOrb>();
    if (!self || !m || self->core_.viewerIsAgent(viewer) || !self->core_.channel->isAuthed(viewer) ||
        self->rodaziHidden(viewer))
      return;
    self->switchRodaziMacOrb(m->on, viewer);
  });

  // A device's voiceprint: an authenticated person's only.
  core.route(ClientKind::voiceprint, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<Voiceprint>();
    if (!self || !m || self->core_.viewerIsAgent(viewer) || !self->core_.channel->isAuthed(viewer)) return;
    self->updateVoiceprint(m->command, viewer);
  });
  core.route(ClientKind::voiceSession, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::VoiceSession>();
    if (self && m) self->voiceSession(viewer, m->id, m->language);
  });

  // The end of her turn: the hold is hers alone to start.
  core.route(ClientKind::agentIdle, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    if (self && message.as<AgentIdle>() && self->core_.viewerIsAgent(viewer)) self->agentWentIdle(viewer);
  });
  core.route(ClientKind::agentAsk, hers(std::type_identity<AgentAsk>{}, [](AgentIntegration& self, const AgentAsk& m) {
    self.core_.log("Rodazi pergunta: " + leadingChars(m.question, 80));
    self.broadcastAgentEvent(AgentEventKind::question, m.question, m.id, m.options);
  }));
  core.route(ClientKind::agentAttach,
             hers(std::type_identity<AgentAttach>{}, [](AgentIntegration& self, const AgentAttach& m) {
               self.recordAgentEvent(AgentEventKind::image, m.caption, m.image, std::nullopt, {});
               self.core_.channel->broadcastText(relayEvent(AgentEventKind::image, m.caption, m.image), {});
             }));
  core.route(ClientKind::agentProgress,
             hers(std::type_identity<AgentProgress>{}, [](AgentIntegration& self, const AgentProgress& m) {
               self.progress(m.tool, m.summary);
             }));
  core.route(ClientKind::agentCard, hers(std::type_identity<client::AgentCard>{},
                                         [](AgentIntegration& self, const client::AgentCard& m) {
                                           self.agentCard(m.card);
                                         }));
  core.route(ClientKind::agentFront, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    if (self && message.as<AgentFront>() && self->core_.viewerIsAgent(viewer)) self->bringAgentAppForward(viewer);
  });
  core.route(ClientKind::agentCardRefused,
             hers(std::type_identity<AgentCardRefused>{}, [](AgentIntegration& self, const AgentCardRefused& m) {
               self.core_.log("cartão recusado · " + leadingChars(m.kind, 40) +
                              " · campos faltando, ou blocos vazios ou acima de 12 KB");
             }));
}

void AgentIntegration::addFrom(ViewerId viewer, const std::string& text) {
  const auto& worker = services_.worker;
  if (worker && worker->add(text)) {
    core_.log("Rodazi: recado da voz de " + core_.deviceName(viewer) + " no meio da tarefa · " + leadingChars(text, 80));
    recordAgentEvent(AgentEventKind::asked, text, std::nullopt, std::nullopt, {});
    sendToOtherDevices(viewer, relayEvent(AgentEventKind::asked, text));
    return;
  }
  core_.log("Rodazi: recado da voz sem tarefa em andamento · vai como pedido");
  askRodazi(text, true, std::nullopt, viewer);
}

void AgentIntegration::stopFrom(ViewerId viewer) {
  const auto& worker = services_.worker;
  if (worker) worker->stop();
  // Asked between two of her events, so that a turn opened meanwhile is not ended on the asker's screen.
  inTurnOrder([this, viewer] {
    const auto& worker = services_.worker;
    // A turn that still runs reports its own end.
    if (worker && worker->isRunning()) return;
    core_.log("Rodazi: parada pedida sem turno em andamento · " + core_.deviceName(viewer) + " posto em dia");
    core_.channel->send(viewer, relayEvent(AgentEventKind::stopped));
    core_.channel->send(viewer, relayEvent(AgentEventKind::done));
    forgetAgentPointers();
  });
}

void AgentIntegration::resumeFrom(ViewerId viewer) {
  const auto& worker = services_.worker;
  if (!worker) {
    core_.channel->send(viewer, relayEvent(AgentEventKind::error, std::string(notSetUpText)));
    return;
  }
  core_.log("Rodazi: " + core_.deviceName(viewer) + " devolveu o Mac");
  takeAgentTakeoverNote();
  // The resumed turn's activity opens with the hand-back, not with the last request.
  setIslandRequest(std::string(AgentHandBack::message), false);
  worker->resume(eventSink());
}

void AgentIntegration::answerFrom(ViewerId viewer, const std::string& id, const std::string& text) {
  // The engine's own questions (unlocking, permissions) are answered here, never by her.
  if (id.starts_with(unlockQuestionPrefix)) return answerAgentUnlock(id, text, viewer);
  if (id.starts_with(PermissionRequest::questionPrefix)) return answerAgentPermission(id, text);
  if (services_.isFirstAnswer && !services_.isFirstAnswer(id)) {
    core_.log("resposta repetida de " + core_.deviceName(viewer) + " · a primeira já valeu");
    return;
  }
  const auto connections = agentConnections();
  if (connections.empty()) {
    core_.log("resposta para a Rodazi sem conexão de agente");
    return;
  }
  for (ViewerId id2 : connections) core_.channel->send(id2, sm::AgentAnswer{id, text});
  recordAgentEvent(AgentEventKind::answered, text, std::nullopt, id, {});
  core_.channel->broadcastText(relayEvent(AgentEventKind::answered, text, std::nullopt, id), {});
}

void AgentIntegration::progress(const std::string& tool, const std::string& summary) {
  const std::string text = summary.empty() ? tool : tool + " · " + summary;
  if (auto* store = services_.turnStore ? services_.turnStore() : nullptr)
    if (auto item = AgentTurnItem::event(AgentEventKind::step, text, std::nullopt, {}, HostClock::wallNow()))
      store->record(std::move(*item));
  core_.channel->broadcastText(relayEvent(AgentEventKind::step, text), {});
  // Her status line goes to the lock screen as she wrote it, past the hold.
  if (tool != AgentStatusLine::tool || summary.empty()) return;
  if (auto island = islandEvent(AgentEventKind::step, summary))
    if (core_.callbacks.onAgentIslandEvent) core_.callbacks.onAgentIslandEvent(*island);
}

void AgentIntegration::voiceLineFrom(ViewerId viewer, AgentEventKind kind, const std::string& text,
                                     std::optional<HostClock::WallTime> at) {
  if (!services_.worker || core_.viewerIsAgent(viewer) || rodaziHidden(viewer)) return;
  if (services_.history) {
    const auto history = services_.history->with([&](AgentHistory& h) {
      h = h.recordingLive(kind, text, at, HostClock::wallNow());
      return h;
    });
    if (services_.persist) services_.persist(history);
  }
  sendToOtherDevices(viewer, relayEvent(kind, text));
  // The words the phone spoke let the held answer out at once, with those words.
  if (kind == AgentEventKind::spoken)
    deliverIsland(voiceHold_.with([&](VoiceAnswerHold& hold) { return hold.spoken(text); }));
}

}  // namespace corvane
