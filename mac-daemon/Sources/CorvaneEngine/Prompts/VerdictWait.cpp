// Whether a new window of an app that already shows on a device opens as a
// tab of its own or floats over the app's tab: its verdict is read, and read
// again 0.15 s later while it is incomplete, until the deadline.
#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Policies/TabAdoption.h"
#include "CorvaneCore/Policies/TabPanelRule.h"
#include "CorvaneEngine/Access/WindowEventRelay.h"
#include "CorvaneEngine/Access/WindowEvents.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"

namespace corvane {

namespace {

std::string_view minimizeWord(MinimizeState m) {
  switch (m.value) {
    case MinimizeState::enabled: return "ativo";
    case MinimizeState::disabled: return "desligado";
    case MinimizeState::absent: return "ausente";
    case MinimizeState::unknown: break;
  }
  return "desconhecido";
}

}  // namespace

void SystemPrompts::awaitVerdict(const AppWindow& window, HostClock::time_point deadline, int tries,
                                 std::function<void()> then) {
  auto engine = engine_.lock();
  auto* relay = engine ? engine->component<WindowEventRelay>() : nullptr;
  const auto verdicts = relay ? relay->verdicts() : nullptr;
  if (!verdicts) {
    // Nothing can tell the window apart: it opens as a tab.
    if (then) then();
    return;
  }
  const double within =
      std::max(0.0, std::chrono::duration<double>(deadline - HostClock::now()).count());
  auto weak = engine_;
  auto once = std::make_shared<Box<bool>>(false);
  verdicts->read(window.id, window.pid, window.app, within,
                 [weak, once, window, deadline, tries, then](const WindowReading& reading) {
                   if (once->exchange(true)) return;
                   auto engine = weak.lock();
                   if (auto* self = engine ? engine->component<SystemPrompts>() : nullptr)
                     self->verdictAnswer(window, deadline, tries, then, reading);
                 });
}

void SystemPrompts::verdictAnswer(const AppWindow& window, HostClock::time_point deadline, int tries,
                                  std::function<void()> then, const WindowReading& reading) {
  const std::string head = "janela " + std::to_string(window.id) + " de '" + window.app + "' · ";
  TabAdoption::Reading adoption = TabAdoption::Failed{};
  if (reading.isSettledVerdict()) {
    const auto& v = *reading.verdict;
    adoption = TabAdoption::Settled{TabPanelRule::floats(v.layer, v.frame, v.kind)};
  } else if (reading.kind != WindowReading::unknown) {
    adoption = TabAdoption::Pending{};
  }
  switch (TabAdoption::step(adoption, HostClock::now() >= deadline)) {
    case TabAdoption::Step::floats: {
      const auto& v = *reading.verdict;
      log(head + "minimizar " + std::string(minimizeWord(v.minimize)) + " · " +
          (v.kind.value == WindowKind::tool ? "ferramenta" : "diálogo") + (v.isAbout ? " · About" : "") +
          " · não abre aba (flutuante, " + std::to_string(tries) + " leitura(s))");
      return;
    }
    case TabAdoption::Step::readAgain: {
      if (tries == 1) log(head + "veredito ainda incompleto · esperando antes de abrir aba");
      auto weak = engine_;
      // The next reading is asked from the shared user-initiated queue, where the time-out of the last one ran.
      const auto retries = GlobalQueue::executor(core_.context, QueuePriority::userInitiated);
      schedule(retries, verdictRetry, [weak, window, deadline, tries, then] {
        auto engine = weak.lock();
        if (auto* self = engine ? engine->component<SystemPrompts>() : nullptr)
          self->awaitVerdict(window, deadline, tries + 1, then);
      });
      return;
    }
    case TabAdoption::Step::openTab: break;
  }
  if (!std::holds_alternative<TabAdoption::Settled>(adoption))
    log(head + "sem veredito completo em " + std::to_string(tries) + " leitura(s) · abre como aba");
  if (then) then();
}

}  // namespace corvane
