#include "CorvaneEngine/Input/KeyRouting.h"

#include "CorvaneCore/Access/CloseWindowCommand.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneEngine/Bridge/InputInjector.h"

namespace corvane {

std::shared_ptr<KeyRouting> KeyRouting::make(SerialQueue& axQueue, Services services) {
  return std::shared_ptr<KeyRouting>(new KeyRouting(axQueue, std::move(services)));
}

KeyRouting::KeyRouting(SerialQueue& axQueue, Services services) : axQueue_(axQueue), services_(std::move(services)) {}

void KeyRouting::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

void KeyRouting::send(ViewerId viewer, const ServerMessage& message) const {
  if (services_.send) services_.send(viewer, message);
}

int KeyRouting::keysHeld(ViewerId viewer) const {
  return keysHeld_.read([&](const auto& m) {
    auto it = m.find(viewer);
    return it == m.end() ? 0 : it->second;
  });
}

void KeyRouting::holdKeys(ViewerId viewer, int count) {
  keysHeld_.with([&](auto& m) {
    const int next = m[viewer] + count;
    if (next <= 0)
      m.erase(viewer);
    else
      m[viewer] = next;
  });
}

void KeyRouting::afterHeldKeys(ViewerId viewer, std::function<void()> action) {
  // The queued action counts as held until it ran: a key that arrives after
  // the check ended but before the queued ones ran still waits its turn.
  const bool held = keysHeld_.with([&](auto& m) {
    auto it = m.find(viewer);
    if (it == m.end()) return false;
    ++it->second;
    return true;
  });
  if (!held) {
    action();
    return;
  }
  std::weak_ptr<KeyRouting> weak = weak_from_this();
  // The keys stay the sender's input when they are typed later, in the place
  // their message took on its line when it was read.
  axQueue_.post([weak, viewer, action = std::move(action), sender = InputInjector::currentSender()] {
    auto self = weak.lock();
    if (!self) return;
    const InputInjector::OwnerScope scope(sender);
    action();
    self->holdKeys(viewer, -1);
  });
}

bool KeyRouting::refusedKeysWithoutAWindow(ViewerId viewer) {
  if (!isAgent(viewer)) return false;
  const auto owned = services_.tabsOwned ? services_.tabsOwned(viewer) : std::set<int64_t>{};
  if (!owned.empty()) return false;
  log("tecla da Rodazi sem janela dela · descartada");
  send(viewer, sm::Error{std::string(noWindowText)});
  return true;
}

std::optional<KeyRouting::TabRef> KeyRouting::agentKeyboardTab(ViewerId viewer) {
  if (!isAgent(viewer) || !services_.windowInputAvailable || !services_.windowInputAvailable()) return std::nullopt;
  auto tab = services_.agentRoutingTab ? services_.agentRoutingTab(viewer) : std::nullopt;
  if (!tab && services_.focusedTab) tab = services_.focusedTab(viewer);
  if (!tab || tab->id == 0 || tab->adapted || !tab->windowId) return std::nullopt;
  return tab;
}

std::optional<int64_t> KeyRouting::agentKeyboardPid(ViewerId viewer) {
  auto tab = agentKeyboardTab(viewer);
  return tab ? tab->pid : std::nullopt;
}

std::optional<sm::Focus> KeyRouting::secureFieldRefusal(ViewerId viewer) {
  auto tab = agentKeyboardTab(viewer);
  if (!tab && services_.focusedTab) tab = services_.focusedTab(viewer);
  if (!tab || !services_.focusReader) return std::nullopt;
  // A tab without a window of its own (the desktop) types into the frontmost app: its focus is read then.
  const auto reading = services_.focusReader(tab->windowId ? tab->pid : std::nullopt);
  if (!reading) return std::nullopt;
  const std::optional<std::string_view> subrole =
      reading->subrole ? std::optional<std::string_view>(*reading->subrole) : std::nullopt;
  if (!PasswordField::matches(reading->role, subrole)) return std::nullopt;
  return sm::Focus{tab->id, false, std::string(PasswordField::marker), std::nullopt};
}

void KeyRouting::typeText(ViewerId viewer, const std::string& text) {
  if (services_.noteInput) services_.noteInput(viewer);
  if (services_.closeClickWatches) services_.closeClickWatches(viewer);
  if (refusedKeysWithoutAWindow(viewer)) return;
  if (isAgent(viewer))
    if (auto refusal = secureFieldRefusal(viewer)) {
      log("Rodazi tentou digitar num campo de senha · recusado");
      send(viewer, *refusal);
      return;
    }
  if (services_.showPointerTyping) services_.showPointerTyping(viewer);
  if (auto pid = agentKeyboardPid(viewer)) {
    if (services_.keepAgentWindowInFront) services_.keepAgentWindowInFront(viewer);
    if (services_.windowText) services_.windowText(text, *pid);
    return;
  }
  auto type = services_.typeText;
  auto reach = services_.keysReachTab;
  afterHeldKeys(viewer, [reach, type, text, viewer] {
    if (reach) reach(viewer);
    if (type) type(text);
  });
}

std::string KeyRouting::keyLine(std::string_view name, const std::vector<KeyModifier>& modifiers,
                                const std::string& device) {
  std::string joined;
  for (const auto& m : modifiers) {
    if (!joined.empty()) joined += " ";
    joined += m.raw();
  }
  return "tecla " + std::string(InputInjector::isNamedKey(name) ? name : "letra") + " com [" + joined + "] de " +
         device;
}

void KeyRouting::key(ViewerId viewer, const std::string& name, const std::vector<KeyModifier>& modifiers) {
  if (services_.noteInput) services_.noteInput(viewer);
  if (services_.closeClickWatches) services_.closeClickWatches(viewer);
  if (refusedKeysWithoutAWindow(viewer)) return;
  if (!modifiers.empty())
    log(keyLine(name, modifiers, services_.deviceName ? services_.deviceName(viewer) : std::string("dispositivo")));
  if (isAgent(viewer) && !PasswordField::allowsKey(name, modifiers) && secureFieldRefusal(viewer)) {
    log("Rodazi tentou uma tecla num campo de senha · recusada");
    send(viewer, sm::Error{std::string(passwordKeyText)});
    return;
  }
  if (closesTabWindowByShortcut(name, modifiers, viewer)) return;
  if (services_.showPointerTyping) services_.showPointerTyping(viewer);
  const auto stroke = InputInjector::stroke(name);
  if (!stroke) {
    log("tecla '" + name + "' não existe · nada enviado");
    return;
  }
  if (auto pid = agentKeyboardPid(viewer)) {
    if (services_.keepAgentWindowInFront) services_.keepAgentWindowInFront(viewer);
    if (services_.windowKey) services_.windowKey(stroke->code, stroke->unicode, InputInjector::flags(modifiers), *pid);
    return;
  }
  auto press = services_.keyStroke;
  auto reach = services_.keysReachTab;
  afterHeldKeys(viewer, [reach, press, name, modifiers, viewer] {
    if (reach) reach(viewer);
    if (press) press(name, modifiers);
  });
}

bool KeyRouting::closesTabWindowByShortcut(const std::string& name, const std::vector<KeyModifier>& modifiers,
                                           ViewerId viewer) {
  if (isAgent(viewer) || !CloseWindowCommand::isCloseShortcut(name, modifiers)) return false;
  const auto tab = services_.focusedTab ? services_.focusedTab(viewer) : std::nullopt;
  if (!tab || tab->id == 0 || !tab->windowId) return false;
  holdKeys(viewer, 1);
  std::weak_ptr<KeyRouting> weak = weak_from_this();
  axQueue_.post([weak, viewer, tab = *tab, name, modifiers, sender = InputInjector::currentSender()] {
    auto self = weak.lock();
    if (!self) return;
    const InputInjector::OwnerScope scope(sender);
    const auto& s = self->services_;
    AXResult menus = AXResult::failure("no menu reader");
    if (s.menus && tab.pid) menus = s.menus(*tab.pid, "tab-" + std::to_string(tab.id));
    const auto* list = std::get_if<AXResult::Menus>(&menus.value);
    // Without the tabs' close path the shortcut reaches the app as it always did.
    if (s.closer && list && CloseWindowCommand::commandWClosesWindow(list->items)) {
      if (s.closer->mayClose(tab.id, viewer, closeDoing))
        if (auto pid = s.closer->macClosePid(*tab.windowId)) {
          self->log("⌘W vai à janela " + std::to_string(*tab.windowId) + " da aba, não à principal do app");
          s.closer->pressClose(*tab.windowId, *pid, s.deviceName ? s.deviceName(viewer) : std::string("dispositivo"));
        }
      self->holdKeys(viewer, -1);
      return;
    }
    if (s.keysReachTab) s.keysReachTab(viewer);
    if (s.keyStroke) s.keyStroke(name, modifiers);
    self->holdKeys(viewer, -1);
  });
  return true;
}

}  // namespace corvane
