// Host messages of the Mac's assistant and long-running services: assistant
// events, history and conversations, the windows it holds and works in, its
// pointer and setup; the live voice session; the local mirroring flag and the
// local yield; the coding sessions and the terminals.
#include "TethraKit/Client/MirrorClientDispatch.h"

#include <algorithm>

#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/OwnerVoice.h"

namespace tethra {

void MirrorClient::Dispatch::addAssistant(Table& t) {
  t.emplace("ridirir", [](C& c, const O& m) {
    if (auto state = c.ridirirChannel_.receive(m)) c.ridirirProgress_ = std::move(*state);
  });
  t.emplace("ridirir_event", [](C& c, const O& m) {
    auto event = RidirirEvent::fromJson(m);
    if (event && c.ridirirEvents_) c.ridirirEvents_(*event);
  });
  t.emplace("ridirir_changed", [](C& c, const O& m) {
    auto session = hm::textAt(m, "session");
    if (!session) return;
    c.ridirirChange_ = RidirirChange{std::move(*session), nextSerial(c.ridirirChange_.get())};
  });
  t.emplace("terminal", [](C& c, const O& m) {
    auto event = c.terminalChannel_.receive(m);
    if (event && c.terminalEvents_) c.terminalEvents_(*event);
  });
  t.emplace("terminal_state", [](C& c, const O& m) { c.terminalStateChanged(m); });
  t.emplace("agent_event", [](C& c, const O& m) {
    if (auto event = AgentEvent::fromJson(m)) c.receiveFromMac(*event);
  });
  t.emplace("agent_history", [](C& c, const O& m) {
    if (hm::boolAt(m, "same") == true) c.receiveHistorySame();
    else c.receiveHistory(m);
  });
  auto conversations = [](C& c, const O& m) { c.receiveConversationMessage(m); };
  t.emplace("agent_conversations", conversations);
  t.emplace("agent_conversation", conversations);
  t.emplace("agent_conversations_changed", conversations);
  t.emplace("agent_holding", [](C& c, const O& m) {
    c.rodaziHoldingWindowIds_ = hm::intSetAt(m, "windows").value_or(IdSet{});
  });
  t.emplace("agent_windows", [](C& c, const O& m) {
    auto list = AgentWindow::list(m);
    if (!list || *list == c.agentWindows_.get()) return;
    c.agentWindows_ = *list;
    auto kept = [&](int64_t tab) {
      for (const auto& t : c.tabs_.get())
        if (t.id == tab) return true;
      for (const auto& w : *list)
        if (w.tab == tab) return true;
      return false;
    };
    auto thumbs = c.thumbnails_.get();
    if (std::erase_if(thumbs, [&](const auto& e) { return !kept(e.first); }) > 0) c.thumbnails_ = std::move(thumbs);
    if (!c.agentPointers_.get().empty()) {
      auto pointers = c.agentPointers_.get();
      std::erase_if(pointers, [&](const auto& e) { return !kept(e.first); });
      c.agentPointers_ = std::move(pointers);
    }
  });
  t.emplace("agent_pointer", [](C& c, const O& m) {
    // Every message counts, readable or not, so a stored pointer is newer than any earlier message.
    c.agentPointerSerial_ = c.agentPointerSerial_.get() + 1;
    auto pointer = AgentPointer::fromJson(m, c.agentPointerSerial_.get());
    if (!pointer) return;
    c.agentPointers_.mutate([&](mct::AgentPointers& p) { p.insert_or_assign(pointer->tab, *pointer); });
  });
  t.emplace("voice_session", [](C& c, const O& m) { receiveVoiceGrant(c, m); });
  t.emplace("voiceprint", [](C& c, const O& m) { receiveVoiceprint(c, m); });
  t.emplace("widget_credential", [](C& c, const O& m) { c.receiveWidgetCredential(m); });
  t.emplace("voice_moved", [](C& c, const O& m) { c.voiceMove_ = VoiceMove::following(c.voiceMove_.get(), m); });
  t.emplace("local_mirroring", [](C& c, const O& m) { c.hostMirroring_ = hm::boolAt(m, "active").value_or(false); });
  t.emplace("local_yield", [](C& c, const O& m) {
    if (auto next = LocalYield::following(c.localYield_.get(), m)) c.localYield_ = *next;
  });
  t.emplace("rodazi_setup", [](C& c, const O& m) {
    auto setup = RodaziSetup::fromJson(m);
    if (!setup) return;
    const bool changed = c.rodaziSetup_.get() != setup;
    c.rodaziSetup_ = *setup;
    applyHostVoiceprint(c);
    if (changed && c.role_ == ConnectionRole::main && c.hasAgent_.get()) c.ownerVoice()->linked(c.shared_from_this());
    c.deliverAccountIfDue(*setup);
    std::string line = "rodazi · setup · conta " + std::string(setup->account ? "true" : "false") + " · " +
                       std::string(RodaziSetup::rawValue(setup->rodazi));
    if (setup->stage) line += " · " + *setup->stage;
    ViewerLog::log(line);
  });
}

// ---- what the assistant and voice models own; least form ------------------

void MirrorClient::Dispatch::receiveVoiceGrant(C& c, const O& m) {
  auto id = hm::textAt(m, "id");
  if (m.empty() || !id) return;
  auto it = c.voiceGrantWaiters_.get().find(*id);
  if (it == c.voiceGrantWaiters_.get().end()) return;
  auto waiter = it->second;
  c.voiceGrantWaiters_.mutate([&](mct::VoiceGrantWaiters& w) { w.erase(*id); });
  if (waiter) waiter(voiceGrantAnswer(m));
}

void MirrorClient::Dispatch::receiveVoiceprint(C& c, const O& m) {
  c.hostVoiceprint_ = m;
  applyHostVoiceprint(c);
}

void MirrorClient::Dispatch::applyHostVoiceprint(C& c) {
  if (!c.hostVoiceprint_) return;
  // Only the on-Mac assistant's own link is trusted without knowing the Mac's account.
  const bool trusted = c.role_ == ConnectionRole::local;
  std::optional<std::string> macAccount;
  if (const auto& setup = c.rodaziSetup_.get()) macAccount = setup->accountId;
  if (!trusted && !macAccount) return;  // applied once the Mac's assistant setup names the account
  auto message = std::move(*c.hostVoiceprint_);
  c.hostVoiceprint_.reset();
  const auto* print = message.if_contains("print");
  if (print && !print->is_null()) {
    auto read = print->is_object() ? Voiceprint::fromJson(print->get_object()) : std::nullopt;
    if (!read) {
      ViewerLog::log("voz · o Mac mandou uma impressão inválida · ignorada");
      return;
    }
    c.ownerVoice()->adoptFromHost(std::move(read), macAccount, trusted);
    return;
  }
  c.ownerVoice()->adoptFromHost(std::nullopt, macAccount, trusted);
}

}  // namespace tethra
