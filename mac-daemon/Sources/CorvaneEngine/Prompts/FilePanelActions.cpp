// Answers to open and save panels: a person's (who must drive the Mac), the
// assistant's (only on panels of its own windows, while it drives, and for
// picking, writing or deleting files only with the owner's approval), and the
// owner's answer to such a question.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/RandomUUID.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Core/EngineComponents.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Prompts/SystemPrompts.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"

namespace corvane {

namespace {

std::string_view verb(const FilePanelAction& action) { return action.logName(); }

}  // namespace

void SystemPrompts::answerPanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                                std::optional<FilePanelError> error, std::optional<std::string> question) const {
  sm::FilePanelResult result;
  result.requestId = requestId;
  result.panel = panel;
  if (error) result.error = std::string(FilePanelErrors::raw(*error));
  result.question = std::move(question);
  send(viewer, result);
}

void SystemPrompts::personFilePanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                                    const FilePanelAction& action) {
  if (!panel) return answerPanel(viewer, requestId, panel, FilePanelError::noPanel);
  if (!filePanels.read([&](const auto& panels) { return panels.contains(*panel); }))
    return answerPanel(viewer, requestId, panel, FilePanelError::panelGone);
  auto weak = engine_;
  const int64_t id = *panel;
  auto task = [weak, viewer, requestId, id, action]() -> boost::asio::awaitable<void> {
    auto engine = weak.lock();
    auto* seat = engine ? engine->component<DriverSeat>() : nullptr;
    auto* found = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!found) co_return;
    auto self = found->shared_from_this();
    bool drives = false;
    if (seat) {
      // The seat lives in the engine: it is kept for the decision.
      drives = co_await seat->takesTheMac(viewer, false, "painel de arquivo");
      engine.reset();
    } else {
      engine.reset();
      self->core_.claimIfFree(viewer);
      drives = self->core_.drives(viewer);
    }
    if (!weak.lock()) co_return;
    if (!drives) {
      self->answerPanel(viewer, requestId, id, FilePanelError::notDriver);
      co_return;
    }
    co_await self->runFilePanel(requestId, id, action, viewer);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void SystemPrompts::agentFilePanel(ViewerId viewer, const std::string& requestId, std::optional<int64_t> panel,
                                   const FilePanelAction& action) {
  const auto held = agentHeldTabIds();
  const auto found = filePanels.read([&](const std::map<int64_t, OpenFilePanel>& panels)
                                         -> std::optional<std::pair<int64_t, OpenFilePanel>> {
    if (panel) {
      auto it = panels.find(*panel);
      if (it == panels.end()) return std::nullopt;
      return *it;
    }
    std::optional<std::pair<int64_t, OpenFilePanel>> best;
    for (const auto& [id, p] : panels)
      if (p.tab && held.contains(*p.tab) && (!best || id > best->first)) best = std::make_pair(id, p);
    return best;
  });
  if (!found) return answerPanel(viewer, requestId, panel, panel ? FilePanelError::panelGone : FilePanelError::noPanel);
  const auto& [id, record] = *found;
  if (!record.tab || !held.contains(*record.tab)) {
    log("Rodazi pediu o painel de arquivo de '" + record.app + "', que não está numa janela dela · recusado");
    return answerPanel(viewer, requestId, id, FilePanelError::notHerPanel);
  }
  if (!core_.conductorIsAgent()) {
    log("Rodazi pediu o painel de arquivo de '" + record.app + "' sem conduzir o Mac · recusado");
    return answerPanel(viewer, requestId, id, FilePanelError::notDriver);
  }
  if (FilePanelApproval::needsOwner(action)) {
    const std::string key = std::string(FilePanelApproval::questionPrefix) + randomUUID();
    filePanelApprovals.with([&](std::map<std::string, FilePanelApprovalRequest>& approvals) {
      approvals[key] = FilePanelApprovalRequest{viewer, requestId, id, action, HostClock::now()};
    });
    log("Rodazi pediu para " + std::string(verb(action)) + " no painel de arquivo de '" + record.app +
        "' · perguntando ao dono");
    // Asked like her other questions: kept in her history and turn, not shown to the devices
    // hiding her, and pushed to the owner's lock screen when nobody watches.
    std::vector<std::string> options(FilePanelApproval::options.begin(), FilePanelApproval::options.end());
    auto engine = engine_.lock();
    if (auto* agent = engine ? engine->component<AgentIntegration>() : nullptr)
      agent->broadcastAgentEvent(AgentEventKind::question, FilePanelApproval::question(record.app, action), key,
                                 std::move(options));
    return;
  }
  auto weak = engine_;
  auto task = [weak, requestId, id = id, action, viewer]() -> boost::asio::awaitable<void> {
    auto engine = weak.lock();
    auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
    if (!self) co_return;
    auto keep = self->shared_from_this();
    engine.reset();
    co_await keep->runFilePanel(requestId, id, action, viewer);
  };
  boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
}

void SystemPrompts::answerFilePanelApproval(const std::string& id, const std::string& text) {
  const auto request = filePanelApprovals.with(
      [&](std::map<std::string, FilePanelApprovalRequest>& approvals) -> std::optional<FilePanelApprovalRequest> {
        auto it = approvals.find(id);
        if (it == approvals.end()) return std::nullopt;
        auto r = std::move(it->second);
        approvals.erase(it);
        return r;
      });
  if (!request) {
    log("resposta ao painel de arquivo sem pedido pendente · ignorada");
    return;
  }
  // The owner answered her: like an answer to an unlock or permission
  // question, it resumes a paused assistant, enters her history and closes
  // the question on every device.
  auto engine = engine_.lock();
  if (auto* agent = engine ? engine->component<AgentIntegration>() : nullptr) agent->recordOwnAnswer(id, text);
  engine.reset();

  std::optional<FilePanelError> answer;
  if (HostClock::now() < request->asked + service_->timing().approvalWindow) {
    if (FilePanelApproval::allows(text) && core_.conductorIsAgent()) {
      log("dono autorizou a Rodazi no painel de arquivo");
      auto weak = engine_;
      auto task = [weak, r = *request]() -> boost::asio::awaitable<void> {
        auto engine = weak.lock();
        auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
        if (!self) co_return;
        auto keep = self->shared_from_this();
        engine.reset();
        co_await keep->runFilePanel(r.requestId, r.panel, r.action, r.agent);
      };
      boost::asio::co_spawn(core_.context, std::move(task), boost::asio::detached);
      return;
    }
    if (FilePanelApproval::allows(text)) {
      log("dono autorizou, mas a Rodazi não conduz mais o Mac · painel de arquivo não tocado");
      answer = FilePanelError::notDriver;
    } else {
      log("dono não autorizou a Rodazi no painel de arquivo");
      answer = FilePanelError::denied;
    }
  } else {
    log("resposta ao painel de arquivo chegou depois do prazo · ignorada");
    answer = FilePanelError::expired;
  }
  answerPanel(request->agent, request->requestId, request->panel, answer);
}

boost::asio::awaitable<void> SystemPrompts::runFilePanel(std::string requestId, int64_t panel, FilePanelAction action,
                                                         ViewerId viewer) {
  if (std::holds_alternative<FilePanelAction::Video>(action.value)) {
    showPanelOnVideo(panel, viewer);
    answerPanel(viewer, requestId, panel, std::nullopt);
    co_return;
  }
  std::optional<FilePanelError> refused;
  const auto claimed = filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) -> std::optional<OpenFilePanel> {
    auto it = panels.find(panel);
    if (it == panels.end()) {
      refused = FilePanelError::panelGone;
      return std::nullopt;
    }
    if (it->second.busy) {
      refused = FilePanelError::busy;
      return std::nullopt;
    }
    it->second.busy = true;
    return it->second;
  });
  if (!claimed) {
    answerPanel(viewer, requestId, panel, refused);
    co_return;
  }
  const std::string head = "painel de arquivo de '" + claimed->app + "': " + std::string(verb(action));
  log(head + " pedido por " + who(viewer));
  auto weak = engine_;
  FilePanelService::IsOpen isOpen = [weak, panel] {
    auto engine = weak.lock();
    auto* self = engine ? engine->component<SystemPrompts>() : nullptr;
    return self && self->filePanels.read([&](const auto& panels) { return panels.contains(panel); });
  };
  const FilePanelTarget target{panel, claimed->pid, claimed->panel.shape};
  FilePanelOutcome outcome = FilePanelOutcome::failure(FilePanelError::panelGone);
  if (service_->driver()) outcome = co_await service_->perform(action, target, isOpen);
  filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) {
    if (auto it = panels.find(panel); it != panels.end()) it->second.busy = false;
  });
  if (outcome.ok())
    log(head + " completo");
  else
    log(head + " não completou (" + std::string(FilePanelErrors::raw(*outcome.error)) + ")");
  answerPanel(viewer, requestId, panel, outcome.error, outcome.question);
}

void SystemPrompts::showPanelOnVideo(int64_t panel, ViewerId viewer) {
  const auto record = filePanels.with([&](std::map<int64_t, OpenFilePanel>& panels) -> std::optional<OpenFilePanel> {
    auto it = panels.find(panel);
    if (it == panels.end()) return std::nullopt;
    it->second.offered = false;
    return it->second;
  });
  if (!record) return;
  settleFrozen(record->pid);
  if (record->panel.shape != FilePanel::Shape::window) return;
  auto engine = engine_.lock();
  auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
  if (!tabs || tabs->tabShowing(panel)) return;
  log("painel de arquivo de '" + record->app + "' pedido no vídeo · abrindo em aba");
  WindowTabs::OpenRequest request;
  request.windowId = panel;
  request.adapt = true;
  request.aspect = tabs->lastAspect.get();
  request.forViewer = viewer;
  auto weak = engine_;
  core_.serial.enqueue([weak, request]() -> boost::asio::awaitable<void> {
    auto engine = weak.lock();
    auto* tabs = engine ? engine->component<WindowTabs>() : nullptr;
    if (!tabs) co_return;
    auto keep = tabs->shared_from_this();
    engine.reset();
    co_await keep->openTab(request);
  });
}

}  // namespace corvane
