// What the device asks of the Mac beyond gestures: its menu bars and context
// menus, its system prompts and dialogs, opening apps and items, the
// control-centre feed, the unlock password and the awake switches.
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Crypto.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

namespace json = boost::json;
using HC = corvane::HostClock;

std::string randomUuidText() {
  auto b = corvane::Crypto::randomBytes(16);
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  char hex[3];
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02X", unsigned(b[i]));
    out += hex;
  }
  return out;
}

namespace {

json::array textArray(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

std::string joined(const std::vector<std::string>& texts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out.append(i ? between : "").append(texts[i]);
  return out;
}

}  // namespace

// ---- menu bars ----

json::object MirrorClient::MenuTarget::fields() const {
  if (tab) return {{"tab", *tab}};
  return {{"app", app}};
}

void MirrorClient::readMenus(const MenuTarget& target, const std::optional<std::string>& only, MenuDone done) {
  json::object request{{"type", "ax"}, {"action", "menus"}};
  for (auto& [k, v] : target.fields()) request[k] = v;
  if (only) request["only"] = *only;
  else request["titles"] = true;
  askMenus(std::move(request), std::move(done));
}

void MirrorClient::readAllMenus(const MenuTarget& target, MenuDone done) {
  json::object request{{"type", "ax"}, {"action", "menus"}};
  for (auto& [k, v] : target.fields()) request[k] = v;
  askMenus(std::move(request), std::move(done));
}

void MirrorClient::runMenu(const MenuTarget& target, const std::optional<std::string>& app,
                           const std::vector<std::string>& path, MenuDone done) {
  json::object request{{"type", "ax"}, {"action", "menu"}, {"path", textArray(path)}};
  for (auto& [k, v] : target.fields()) request[k] = v;
  if (app) request["app"] = *app;
  askMenus(std::move(request), std::move(done));
}

void MirrorClient::askMenus(json::object request, MenuDone done) {
  if (!isConnected_.get()) {
    if (done) done(MacMenuReply::failed("not connected to the Mac"));
    return;
  }
  // Ids are short, so two requests may draw the same one: draw again while it is waiting. Should
  // every draw meet a waiting id, the table fails this request at once rather than lose the older.
  auto draw = [this] { return menuIds_ ? menuIds_() : "menu-" + randomUuidText().substr(0, 8); };
  std::string id = draw();
  for (int tries = 1; tries < 4 && menuReplies_.isWaiting(id); ++tries) id = draw();
  request["id"] = id;
  auto schedule = [this, weak = weak_from_this()](corvane::HostClock::duration after, std::function<void()> fire) {
    corvane::schedule(main_.get_executor(), after, [weak, fire = std::move(fire)] {
      if (auto self = weak.lock()) fire();
    });
  };
  menuReplies_.wait(id, menuAnswerLimit, schedule, [&] { send(request); }, std::move(done));
}

// ---- context menus ----

void MirrorClient::holdForMenu(double x, double y) {
  sendHold(x, y);
  const auto sentAt = HC::wallNow();
  holdMenuWait_ = HoldMenuWait{activeTabId_.get(), sentAt, HoldMenuWait::Phase::waiting, 0};
  corvane::schedule(main_.get_executor(), HoldMenuWait::deadline, [weak = weak_from_this(), sentAt] {
    if (auto self = weak.lock()) self->holdMenuDeadline(sentAt);
  });
}

void MirrorClient::holdMenuDeadline(HoldMenuWait::Date sentAt) {
  // Only the hold this timer belongs to, and only while no Mac menu joined it.
  const auto& wait = holdMenuWait_.get();
  if (!wait || wait->sentAt != sentAt || !wait->fallsBack(HC::wallNow())) return;
  holdMenuWait_ = wait->with(HoldMenuWait::Phase::fallback);
  ViewerLog::log("segurar · sem menu do Mac em 1 s · menu do app");
}

bool MirrorClient::holdMenuTakes(const MacContextMenu& menu) {
  const auto& wait = holdMenuWait_.get();
  if (!wait) return true;
  switch (wait->arrival(menu.tab, HC::wallNow())) {
    case HoldMenuWait::Arrival::ignore: return true;
    case HoldMenuWait::Arrival::attach:
      holdMenuWait_ = wait->with(HoldMenuWait::Phase::mac, menu.id);
      ViewerLog::log("segurar · menu do Mac com seção do iPhone");
      return true;
    case HoldMenuWait::Arrival::cancel: break;
  }
  ViewerLog::log("segurar · menu do Mac chegou depois do menu do app · cancelado no Mac");
  if (auto message = ContextMenuAnswer::cancel(menu, menu.id)) send(*message);
  return false;
}

void MirrorClient::receiveMacContextMenu(MacContextMenu menu) {
  const auto& current = contextMenu_.get();
  if (current && current->id == menu.id) return;  // the same menu again changes nothing
  if (!holdMenuTakes(menu)) return;
  if (auto message = ContextMenuAnswer::replaced(contextMenu_.get(), menu)) {
    send(*message);
    ViewerLog::log("menu de contexto · outro chegou antes da resposta · o anterior foi cancelado");
  }
  ViewerLog::log("menu de contexto do Mac · " + std::to_string(menu.items.size()) + " itens · nativo");
  const auto id = menu.id;
  contextMenu_ = std::move(menu);
  contextMenuShown_ = std::nullopt;
  corvane::schedule(main_.get_executor(), contextMenuShowLimit, [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->abandonUnshownContextMenu(id);
  });
}

void MirrorClient::contextMenuPresented(int64_t id) {
  const auto& menu = contextMenu_.get();
  if (menu && menu->id == id) contextMenuShown_ = id;
}

void MirrorClient::abandonUnshownContextMenu(int64_t id) {
  auto message = ContextMenuAnswer::unshown(contextMenu_.get(), id, contextMenuShown_.get());
  if (!message) return;
  contextMenu_ = std::nullopt;
  ViewerLog::log("menu de contexto · não apareceu no aparelho em 1.0 s · cancelado");
  send(*message);
}

void MirrorClient::pickContextMenu(int64_t id, const std::vector<std::string>& path) {
  auto message = ContextMenuAnswer::pick(contextMenu_.get(), id, path);
  if (!message) return;
  contextMenu_ = std::nullopt;
  ViewerLog::log("menu de contexto · '" + joined(path, " › ") + "' escolhido");
  send(*message);
}

void MirrorClient::cancelContextMenu(int64_t id) {
  auto message = ContextMenuAnswer::cancel(contextMenu_.get(), id);
  if (!message) return;
  contextMenu_ = std::nullopt;
  ViewerLog::log("menu de contexto · fechado sem escolha");
  send(*message);
}

void MirrorClient::expandContextMenu(int64_t id, const std::vector<std::string>& path, NodesDone done) {
  auto request = ContextMenuExpansion::request(contextMenu_.get(), id, path);
  if (!request) {
    if (done) done({});
    return;
  }
  const auto key = ContextMenuExpansion::key(id, path);
  if (auto it = submenuWaiters_.find(key); it != submenuWaiters_.end()) {
    auto older = std::move(it->second.done);
    submenuWaiters_.erase(it);
    if (older) older({});
  }
  const uint64_t ask = ++submenuAsks_;
  submenuWaiters_[key] = SubmenuWaiter{ask, std::move(done)};
  const auto text = joined(path, " › ");
  ViewerLog::log("menu de contexto · submenu '" + text + "' pedido ao Mac");
  send(*request);
  corvane::schedule(main_.get_executor(), submenuAnswerLimit, [weak = weak_from_this(), key, text, ask] {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->submenuWaiters_.find(key);
    if (it == self->submenuWaiters_.end() || it->second.ask != ask) return;
    auto waiter = std::move(it->second.done);
    self->submenuWaiters_.erase(it);
    ViewerLog::log("menu de contexto · submenu '" + text + "' sem resposta do Mac em 2 s");
    if (waiter) waiter({});
  });
}

void MirrorClient::receiveContextMenuNodes(ContextMenuExpansion::Reply reply) {
  auto it = submenuWaiters_.find(ContextMenuExpansion::key(reply.id, reply.path));
  if (it == submenuWaiters_.end()) return;
  auto waiter = std::move(it->second.done);
  submenuWaiters_.erase(it);
  ViewerLog::log("menu de contexto · submenu '" + joined(reply.path, " › ") + "' · " +
                 std::to_string(reply.nodes.size()) + " itens do Mac");
  if (waiter) waiter(std::move(reply.nodes));
}

void MirrorClient::Dispatch::receiveContextMenu(C& c, MacContextMenu menu) { c.receiveMacContextMenu(std::move(menu)); }
void MirrorClient::Dispatch::receiveContextMenuItems(C& c, ContextMenuExpansion::Reply reply) {
  c.receiveContextMenuNodes(std::move(reply));
}

// ---- system prompts and dialogs ----

void MirrorClient::openSystemPromptAsWindow(int64_t id) {
  promptsAsWindows_.mutate([&](IdSet& ids) { ids.insert(id); });
  log("aviso " + std::to_string(id) + " pedido como janela");
  send(json::object{{"type", "system_prompt_open"}, {"id", id}});
}

MirrorClient::IdSet MirrorClient::systemDialogIds() const {
  IdSet ids;
  for (const auto& card : systemDialogs_.get()) ids.insert(card.id);
  for (const auto& [id, at] : answeredDialogs_.get()) ids.insert(id);
  return ids;
}

void MirrorClient::sendSystemDialogPress(const SystemDialogCard& card, const SystemDialogChoice& choice) {
  // The card may be one of the held list's own, which the removal below replaces: copy first.
  const int64_t id = card.id;
  const SystemDialogChoice pressed = choice;
  answeredDialogs_.mutate([&](mct::AnsweredDialogs& a) { a[id] = HC::now(); });
  auto dialogs = systemDialogs_.get();
  std::erase_if(dialogs, [&](const SystemDialogCard& d) { return d.id == id; });
  systemDialogs_ = std::move(dialogs);
  log("alerta nativo · " + std::to_string(id) + " · '" + pressed.title + "'");
  send(SystemDialogCard::press(id, pressed));
  corvane::schedule(main_.get_executor(), SystemDialogCard::answerGrace, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->expireAnsweredDialogs();
  });
}

void MirrorClient::expireAnsweredDialogs() {
  IdSet alive;
  for (const auto& prompt : systemPrompts_.get()) alive.insert(prompt.id);
  const auto now = HC::now();
  mct::AnsweredDialogs kept;
  std::vector<int64_t> dropped;
  for (const auto& [id, at] : answeredDialogs_.get()) {
    if (SystemDialogCard::stillAnswered(id, at, alive, now)) kept[id] = at;
    else dropped.push_back(id);
  }
  if (dropped.empty()) return;
  std::string list;
  for (std::size_t i = 0; i < dropped.size(); ++i) list += (i ? ", " : "") + std::to_string(dropped[i]);
  log("alerta nativo · sem resposta do Mac em 5 s · [" + list + "] volta(m) ao cartão");
  answeredDialogs_ = std::move(kept);
}

void MirrorClient::tapSystemPrompt(int64_t id, double x, double y, double width, double height) {
  if (auto message = SystemPromptCard::tap(id, x, y, width, height)) send(*message);
}

// ---- apps, items, the desk and the control-centre feed ----

void MirrorClient::requestInstalled() { send(json::object{{"type", "list_installed"}}); }

void MirrorClient::launchApp(const std::string& bundleId, bool takeover) {
  openedAt_ = HC::now();
  log("launch_app " + bundleId);
  json::object message{{"type", "launch_app"}, {"bundleId", bundleId}};
  if (takeover) message["takeover"] = true;
  send(message);
}

void MirrorClient::openItem(const std::string& path, bool takeover) {
  openedAt_ = HC::now();
  // A folder's path may end in slashes; the log names its last component all the same.
  auto named = std::string_view(path);
  while (named.size() > 1 && named.back() == '/') named.remove_suffix(1);
  // The root's only component is itself.
  auto last = std::filesystem::path(named).filename().string();
  if (last.empty()) last = std::string(named);
  log("open_item " + last);
  send(json::object{{"type", "open_item"}, {"path", path}, {"takeover", takeover}});
}

void MirrorClient::openRecents(bool takeover) {
  openedAt_ = HC::now();
  log("open_recents");
  send(json::object{{"type", "open_recents"}, {"takeover", takeover}});
}

void MirrorClient::openControlCenter(const std::optional<std::string>& detail) {
  controlFeed_ = controlFeed_.get().opening();
  json::object message{{"type", "control_center"}, {"want", true}};
  if (detail) message["detail"] = *detail;
  send(message);
}

void MirrorClient::closeControlCenter() {
  const auto feed = controlFeed_.get().closing();
  controlFeed_ = feed;
  if (!feed.isWanted()) sendFlag("control_center", "want", false);
}

void MirrorClient::retainControlFeed() {
  const bool was = controlFeed_.get().isWanted();
  controlFeed_ = controlFeed_.get().retaining();
  if (!was) sendFlag("control_center", "want", true);
}

void MirrorClient::releaseControlFeed() {
  const auto& feed = controlFeed_.get();
  if (feed.holders == 0) return;
  const auto released = feed.releasing();
  controlFeed_ = released;
  if (!released.isWanted()) sendFlag("control_center", "want", false);
}

void MirrorClient::sendLocalFocus(bool on) { sendFlag("local_focus", "on", on); }

void MirrorClient::sendFlag(std::string_view type, std::string_view key, bool on) {
  json::object message{{"type", type}};
  message[key] = on;
  send(message);
}

// ---- the unlock password and the awake switches ----

void MirrorClient::storeUnlockPassword(std::string password, UnlockDone done) {
  auto refusal = UnlockSecretHandover::check(role_ == ConnectionRole::main, isConnected_.get(),
                                             hostCapabilities_.get().has("unlock.secret"), trustsAuthOkRoute_,
                                             addedByLink_, password);
  if (refusal) {
    corvane::Crypto::wipe(password);
    UnlockSecretOutcome outcome{*refusal, std::nullopt};
    log("senha do desbloqueio · não enviada · " + std::string(outcome.word()));
    if (done) done(outcome);
    return;
  }
  auto id = randomUuidText();
  log("senha do desbloqueio · enviada uma vez ao Mac");
  unlockSecretWaiters_[id] = std::move(done);
  auto message = UnlockSecretWire::request(id, password);
  corvane::Crypto::wipe(password);
  send(message);
  // The message's own copy of the password goes with it.
  if (auto* text = message.if_contains("password"); text && text->is_string()) {
    auto& s = text->get_string();
    std::fill(s.begin(), s.end(), '\0');
  }
  corvane::schedule(main_.get_executor(), UnlockSecretWire::timeout, [weak = weak_from_this(), id] {
    auto self = weak.lock();
    if (!self) return;
    auto it = self->unlockSecretWaiters_.find(id);
    if (it == self->unlockSecretWaiters_.end()) return;
    auto waiter = std::move(it->second);
    self->unlockSecretWaiters_.erase(it);
    if (waiter) waiter(UnlockSecretOutcome{UnlockSecretOutcome::Kind::noAnswer, std::nullopt});
  });
}

void MirrorClient::setLidAwake(bool on) {
  if (!offersLidAwake()) return;
  log(std::string("tampa fechada · pedido ") + (on ? "ligar" : "desligar"));
  send(LidAwakeWire::request(on));
}

void MirrorClient::setStayAwake(bool on) {
  if (!offersStayAwake()) return;
  log(std::string("manter o Mac acordado · pedido ") + (on ? "ligar" : "desligar"));
  send(StayAwakeWire::request(on));
}

}  // namespace tethra
