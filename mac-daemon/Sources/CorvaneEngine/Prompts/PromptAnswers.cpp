// A viewer's answers to prompts: a tap on the card's picture, a press of a
// native alert's button, a touch on a prompt tab, and closing a floating prompt.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Policies/PromptFront.h"
#include "CorvaneCore/Policies/SystemPrompt.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace {

// The capture shows the prompt only where its frame is the prompt's own.
bool sameFrame(const platform::Rect& a, const platform::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

bool SystemPrompts::promptShownTo(int64_t windowId, ViewerId viewer) const {
  auto engine = engine_.lock();
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  return watch && !isAgent(viewer) && watch->sentTo(windowId).contains(viewer) && watch->shown(windowId);
}

void SystemPrompts::tapSystemPrompt(int64_t id, double x, double y, ViewerId viewer) {
  auto engine = engine_.lock();
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  if (!watch) return;
  const std::string whoTaps = who(viewer);
  std::optional<SystemPrompt> prompt;
  if (!isAgent(viewer) && watch->sentTo(id).contains(viewer)) prompt = watch->shown(id);
  if (!prompt) {
    log("toque no aviso " + std::to_string(id) + " de " + whoTaps + " ignorado · o aviso não está mais na tela");
    return;
  }
  const std::string head = "toque no aviso de '" + prompt->owner + "' de " + whoTaps + " ignorado · ";
  if (prompt->isProtected) {
    log(head + "aviso protegido, só no Mac");
    return;
  }
  const auto point = prompt->point(x, y);
  if (!point) {
    log(head + "fora do aviso");
    return;
  }
  if (!watch->receives(*prompt, *point)) {
    log(head + "o aviso mudou ou há outra janela por cima");
    return;
  }
  core_.claimIfFree(viewer);
  if (auto* input = engine->component<ViewerInput>()) input->noteInput(viewer);
  log("toque no aviso de '" + prompt->owner + "' por " + whoTaps);
  if (input_) input_->tap(*point, 1, 0, HostClock::duration::zero());
  watch->touched(id);
}

void SystemPrompts::pressSystemDialog(int64_t id, int64_t index, const std::string& title, ViewerId viewer) {
  auto engine = engine_.lock();
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  if (!watch) return;
  std::optional<SystemPrompt> prompt;
  if (!isAgent(viewer) && watch->sentTo(id).contains(viewer)) prompt = watch->shown(id);
  if (!prompt || prompt->isProtected || !watch->dialog(id, viewer)) {
    log("alerta nativo " + std::to_string(id) + " de " + who(viewer) + " ignorado · o aviso não está mais na tela");
    if (!isAgent(viewer)) send(viewer, sm::SystemDialogGone{id});
    return;
  }
  core_.claimIfFree(viewer);
  if (auto* input = engine->component<ViewerInput>()) input->noteInput(viewer);
  auto weak = engine_;
  auto task = [weak, id, index, title, viewer]() -> boost::asio::awaitable<void> {
    auto engine = weak.lock();
    auto* found = engine ? engine->component<SystemPromptWatch>() : nullptr;
    if (!found) co_return;
    auto watch = found->shared_from_this();
    engine.reset();
    const auto answer = co_await watch->press(id, index, title, viewer);
    engine = weak.lock();
    auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!self) co_return;
    if (answer.kind == SystemDialogPress::pressed) {
      self->log("alerta nativo · '" + title + "' apertado");
    } else if (!answer.current) {
      self->log("alerta nativo · '" + title + "' sem alerta no Mac · volta ao cartão");
      self->send(viewer, sm::SystemDialogGone{id});
    } else {
      self->log("alerta nativo · '" + title + "' não bate · reenviado");
      self->send(viewer, sm::SystemDialog{answer.current->fields()});
    }
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

bool SystemPrompts::promptReaches(platform::Point point, ViewerId viewer) {
  auto engine = engine_.lock();
  auto* input = engine ? engine->component<ViewerInput>() : nullptr;
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  if (!input || !watch) return true;
  const auto tab = input->focusedTab(viewer);
  if (!tab || !tab->isPrompt || !tab->info) return true;
  const int64_t windowId = tab->info->id;
  std::optional<SystemPrompt> prompt;
  if (!isAgent(viewer) && watch->sentTo(windowId).contains(viewer)) prompt = watch->shown(windowId);
  if (prompt && tab->capturer && sameFrame(tab->capturer->displayBounds(), prompt->frame) &&
      watch->receives(*prompt, point)) {
    watch->touched(windowId);
    return true;
  }
  const auto now = HostClock::now();
  const bool logs = input->lastBlockedLog.with([&](std::optional<HostClock::time_point>& last) {
    if (last && now - *last <= refusedTouchGap) return false;
    last = now;
    return true;
  });
  if (logs) log("toque no aviso de '" + tab->info->app + "' ignorado · o aviso mudou ou há outra janela por cima");
  return false;
}

bool SystemPrompts::raisesCoveredPrompt(double x, double y, int64_t clicks, uint64_t flags, ViewerId viewer) {
  if (isAgent(viewer)) return false;
  auto engine = engine_.lock();
  auto* input = engine ? engine->component<ViewerInput>() : nullptr;
  auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
  auto* focus = engine ? engine->component<TabFocus>() : nullptr;
  if (!input || !watch || !focus) return false;
  const auto tab = input->focusedTab(viewer);
  if (!tab || !tab->isPrompt || !tab->info || !tab->capturer) return false;
  const auto point = input->map(viewer, x, y);
  if (!point) return false;
  const int64_t windowId = tab->info->id;
  if (!watch->sentTo(windowId).contains(viewer)) return false;
  const auto prompt = watch->shown(windowId);
  if (!prompt) return false;
  const auto step = PromptFront::step(tab->promptKind, tab->basePid.has_value());
  const bool same = sameFrame(tab->capturer->displayBounds(), prompt->frame);
  const bool reaches = watch->receives(*prompt, *point);
  if (PromptFront::tap(reaches, same, step, false) != PromptFront::TapAction::raiseThenDeliver) return false;

  const std::string app = tab->info->app;
  log("toque no aviso de '" + app + "' · há outra janela por cima · trazendo à frente antes do toque");
  input->clearClickPath(viewer, *point);
  auto weak = engine_;
  auto once = std::make_shared<Box<bool>>(false);
  const platform::Point at = *point;
  auto sent = std::make_shared<const SystemPrompt>(*prompt);
  focus->bringTabForward(tab, "antes do toque no aviso", [weak, once, sent, step, app, at, clicks, flags,
                                                            viewer] {
    if (once->exchange(true)) return;
    auto engine = weak.lock();
    auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
    auto* watch = engine ? engine->component<SystemPromptWatch>() : nullptr;
    if (!self || !watch) return;
    // The second look decides for good: a prompt still covered is not raised again.
    const bool reaches = watch->receives(*sent, at);
    if (PromptFront::tap(reaches, true, step, true) != PromptFront::TapAction::deliver) {
      self->log("toque no aviso de '" + app + "' ignorado · continua coberto depois de trazer à frente");
      return;
    }
    watch->touched(sent->id);
    if (self->input_) self->input_->tap(at, clicks, flags, HostClock::duration::zero());
    if (auto* input = engine->component<ViewerInput>()) input->probeFocus(viewer, at, false);
  });
  return true;
}

bool SystemPrompts::closesFloatingPrompt(int64_t tabId, ViewerId viewer) const {
  if (isAgent(viewer)) return false;
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  const auto tab = tabs ? tabs->tab(tabId) : nullptr;
  if (!tab || !tab->isPrompt) return false;
  if (!SystemPromptRule::floatsOverTab(tab->promptKind, tab->info ? tab->info->app : std::string("Zuro")))
    return false;
  const auto record = core_.viewer(viewer);
  return record && record->focusedTab == tabId;
}

}  // namespace corvane
