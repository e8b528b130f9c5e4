// Host messages through which the Mac shows what it asks and offers: system
// prompts and dialogs, context menus and menu-bar answers, the text caret and
// selection, precise touches, the pointer, the lock screen, focus, the
// control centre and the state of the host's services.
#include <algorithm>

#include "TethraKit/Client/MicInstall.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace mirror_client_controls_detail {
template <class Card>
bool dropId(std::vector<Card>& cards, int64_t id) {
  auto before = cards.size();
  std::erase_if(cards, [&](const Card& c) { return c.id == id; });
  return cards.size() != before;
}
}  // namespace mirror_client_controls_detail

void MirrorClient::Dispatch::addControls(Table& t) {
  namespace det = mirror_client_controls_detail;
  t.emplace("control_center", [](C& c, const O& m) {
    auto state = ControlCenterState::fromJson(m);
    if (!state || state == c.controlCenter_.get()) return;
    c.controlCenter_ = std::move(*state);
    c.prunePendingToggles();
  });
  t.emplace("system_prompt", [](C& c, const O& m) {
    auto card = SystemPromptCard::fromJson(m);
    if (!card) return;
    auto next = card->upserting(c.systemPrompts_.get());
    if (next != c.systemPrompts_.get()) c.systemPrompts_ = std::move(next);
  });
  t.emplace("system_dialog", [](C& c, const O& m) {
    auto card = SystemDialogCard::fromJson(m);
    if (!card) return;
    if (c.answeredDialogs_.get().count(card->id))
      c.answeredDialogs_.mutate([&](mct::AnsweredDialogs& a) { a.erase(card->id); });
    c.systemDialogs_ = card->upserting(c.systemDialogs_.get());
  });
  t.emplace("system_dialog_gone", [](C& c, const O& m) {
    auto id = hm::intAt(m, "id");
    if (!id) return;
    if (c.answeredDialogs_.get().count(*id)) c.answeredDialogs_.mutate([&](mct::AnsweredDialogs& a) { a.erase(*id); });
    auto dialogs = c.systemDialogs_.get();
    if (det::dropId(dialogs, *id)) c.systemDialogs_ = std::move(dialogs);
  });
  t.emplace("system_prompt_gone", [](C& c, const O& m) {
    auto id = hm::intAt(m, "id");
    if (!id) return;
    auto prompts = c.systemPrompts_.get();
    if (det::dropId(prompts, *id)) c.systemPrompts_ = std::move(prompts);
    auto dialogs = c.systemDialogs_.get();
    if (det::dropId(dialogs, *id)) c.systemDialogs_ = std::move(dialogs);
    if (c.answeredDialogs_.get().count(*id)) c.answeredDialogs_.mutate([&](mct::AnsweredDialogs& a) { a.erase(*id); });
    if (c.promptsAsWindows_.get().count(*id)) c.promptsAsWindows_.mutate([&](IdSet& s) { s.erase(*id); });
  });
  t.emplace("context_menu", [](C& c, const O& m) {
    if (auto menu = MacContextMenu::fromJson(m)) receiveContextMenu(c, std::move(*menu));
  });
  t.emplace("context_menu_items", [](C& c, const O& m) {
    if (auto reply = ContextMenuExpansion::Reply::fromJson(m)) receiveContextMenuItems(c, std::move(*reply));
  });
  t.emplace("context_menu_video", [](C& c, const O& m) {
    auto tab = hm::intAt(m, "tab");
    const auto& wait = c.holdMenuWait_.get();
    if (!tab || !wait || wait->tab != *tab || wait->phase != HoldMenuWait::Phase::waiting) return;
    c.holdMenuWait_ = std::nullopt;
    ViewerLog::log("segurar · o menu do Mac fica no vídeo · sem menu do app");
  });
  t.emplace("context_menu_gone", [](C& c, const O& m) {
    auto id = hm::intAt(m, "id");
    const auto& menu = c.contextMenu_.get();
    if (!id || !menu || menu->id != *id) return;
    c.contextMenu_ = std::nullopt;
    ViewerLog::log("menu de contexto · fechou no Mac");
  });
  t.emplace("ax", [](C& c, const O& m) {
    if (auto id = hm::textAt(m, "id")) c.menuReplies_.resolve(*id, MacMenuReply::from(m));
  });
  t.emplace("menus_changed", [](C& c, const O&) { c.menusChanged_ = c.menusChanged_.get() + 1; });
  t.emplace("selection_tap", [](C& c, const O& m) { c.selectionTap_ = SelectionTap::fromJson(m); });
  t.emplace("text_caret", [](C& c, const O& m) {
    if (auto caret = TextCaret::fromJson(m)) receiveTextCaret(c, std::move(*caret));
  });
  t.emplace("precision_offer", [](C& c, const O& m) {
    if (auto offer = PrecisionTouchOffer::fromJson(m)) receivePrecisionOffer(c, std::move(*offer));
  });
  t.emplace("precision_analysis", [](C& c, const O& m) {
    auto analysis = PrecisionTouchAnalysis::fromJson(m);
    if (analysis && analysis->tab == c.activeTabId_.get()) c.precisionAnalysis_ = std::move(*analysis);
  });
  t.emplace("precision_gone", [](C& c, const O& m) {
    auto id = hm::intAt(m, "id");
    const auto& offer = c.precisionOffer_.get();
    if (id && offer && offer->id == *id) c.precisionOffer_ = std::nullopt;
  });
  t.emplace("cursor_shape", [](C& c, const O& m) {
    auto it = m.find("shape");
    c.cursorShape_ = MacCursorShapes::fromWire(it == m.end() ? nullptr : &it->value());
  });
  t.emplace("lock_state", [](C& c, const O& m) {
    c.locked_ = hm::boolAt(m, "locked").value_or(false);
    c.canUnlock_ = hm::boolAt(m, "unlock").value_or(false);
  });
  t.emplace("mic", [](C& c, const O& m) { micChanged(c, hm::boolAt(m, "live").value_or(false)); });
  t.emplace("mic_install_state", [](C& c, const O& m) { micInstallChanged(c, m); });
  t.emplace(HostUpdateAsk::stateType, [](C& c, const O& m) { hostUpdateChanged(c, m); });
  t.emplace("stay_awake_state", [](C& c, const O& m) {
    if (auto on = StayAwakeWire::state(m)) c.macStaysAwake_ = *on;
  });
  t.emplace("lid_awake_state", [](C& c, const O& m) {
    if (auto info = LidAwakeInfo::fromJson(m)) c.macLidAwake_ = std::move(*info);
  });
  t.emplace("unlock_secret_result", [](C& c, const O& m) { receiveUnlockSecret(c, m); });
  t.emplace("control_result", [](C& c, const O& m) {
    if (hm::boolAt(m, "ok") == false) c.controlError_ = hm::textAt(m, "error").value_or("The Mac did not take the control.");
    else c.controlError_ = std::nullopt;
    const auto& error = c.controlError_.get();
    c.log("controle · " + (error ? *error : std::string("feito")));
  });
  t.emplace("focus", [](C& c, const O& m) {
    c.focusEvent_ = FocusEvent::fromJson(m, nextSerial(c.focusEvent_.get()));
    if (c.textCaretActive() || c.asksForSelection()) {
      c.readTextCaret(0, c.asksForSelection());
      return;
    }
    if (const auto& caret = c.textCaret_.get(); caret && caret->hasSelection()) return;
    clearTextCaret(c);
  });
  t.emplace("native_apps", [](C& c, const O& m) {
    auto gate = NativeAppGate::fromJson(m);
    if (!gate || gate->off == c.nativeApps_.get().off) return;
    c.nativeApps_ = *gate;
    std::vector<std::string> names;
    for (auto g : gate->off) names.emplace_back(rawValue(g));
    std::sort(names.begin(), names.end());
    std::string line = "apps nativos · desligados: ";
    if (names.empty()) line += "nenhum";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    ViewerLog::log(line);
  });
}

// ---- what the input, menu and host-service models own; least form ----------

void MirrorClient::Dispatch::micChanged(C& c, bool) {
  // The device's microphone stops whatever the Mac reports; the Mac asks again when it wants it.
  c.micLive_ = false;
  c.micOpening_ = false;
}

void MirrorClient::Dispatch::micInstallChanged(C& c, const O& m) {
  auto state = MicInstallState::fromJson(m);
  // Every report counts, also one equal to the last: a failure repeated after this device asked again
  // still ends the request.
  if (!state) return;
  c.micInstall_ = state;
  c.log("microfone para o Mac · driver no Mac · " + std::string(micInstallPhaseName(state->phase)) +
        (state->reason ? " · " + *state->reason : std::string()));
  switch (MicInstallFlow::effect(state->phase, c.micInstallAsked_.get())) {
    case MicInstallFlow::Effect::wait: break;
    case MicInstallFlow::Effect::enable: c.micInstallAsked_ = false; break;
    case MicInstallFlow::Effect::giveUp:
      c.micInstallAsked_ = false;
      c.micWanted_ = false;
      KitDefaults::standard()->set(MicUplinkPolicy::wantedKey, false);
      break;
  }
}

void MirrorClient::Dispatch::hostUpdateChanged(C& c, const O& m) { c.hostUpdateChanged(m); }

void MirrorClient::Dispatch::noteHostUpdated(C& c, const std::string& version) { c.noteHostUpdated(version); }

void MirrorClient::Dispatch::receiveUnlockSecret(C& c, const O& m) {
  auto answer = UnlockSecretWire::outcome(m);
  if (!answer) return;
  // A refusal for too many tries also says when the Mac takes the password again.
  std::string verdict(answer->outcome.word());
  if (answer->outcome.kind == UnlockSecretOutcome::Kind::tooManyTries && answer->outcome.retryAfter)
    verdict += " · " + std::to_string(*answer->outcome.retryAfter) + " s";
  c.log("senha do desbloqueio · resposta do Mac · " + verdict);
  auto it = c.unlockSecretWaiters_.find(answer->id);
  if (it == c.unlockSecretWaiters_.end()) return;
  auto waiter = std::move(it->second);
  c.unlockSecretWaiters_.erase(it);
  if (waiter) waiter(answer->outcome);
}

}  // namespace tethra
