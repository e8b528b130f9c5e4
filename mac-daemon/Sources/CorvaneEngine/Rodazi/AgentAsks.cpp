// Her questions to the owner. She never unlocks the Mac on her own word: the
// owner's devices are asked, the question stays open for a while, and only an
// "Unlock" from a device allowed to unlock the Mac types the kept password.
// Her request for Full Disk Access is granted at once when the host has it;
// otherwise the owner is asked whether to open the pane on the Mac.
#include <utility>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/RandomUUID.h"
#include "CorvaneEngine/Rodazi/AgentIntegration.h"

namespace corvane {

namespace {

constexpr std::string_view unlockWhere = "Wendrel Host \u203A Paired devices \u203A Unlock from your devices";

sm::Error unlockError(std::string text) { return sm::Error{std::move(text)}; }

}  // namespace

void AgentIntegration::recordOwnAnswer(const std::string& id, const std::string& text) {
  recordAgentEvent(AgentEventKind::answered, text, std::nullopt, id, {});
  core_.channel->broadcastText(relayEvent(AgentEventKind::answered, text, std::nullopt, id), {});
}

// ---- Unlocking ----------------------------------------------------------------------------

void AgentIntegration::requestAgentUnlock(ViewerId from) {
  const auto& asks = services_.asks;
  auto& channel = *core_.channel;
  if (!asks.screenLocked || !asks.screenLocked()) {
    channel.send(from, sm::LockState{false, false});
    return;
  }
  // The password itself is read only once the owner allows.
  if (!asks.unlockSecretStored || !asks.unlockSecretStored()) {
    core_.log("Rodazi pediu o desbloqueio · sem senha guardada no Mac");
    channel.send(from, unlockError("no unlock password is stored on the Mac; the owner saves it in " +
                                   std::string(unlockWhere)));
    return;
  }
  if (!asks.unlockDevices || asks.unlockDevices().empty()) {
    core_.log("Rodazi pediu o desbloqueio · nenhum aparelho autorizado a destravar");
    channel.send(from, unlockError("no device is allowed to unlock this Mac; the owner turns it on in " +
                                   std::string(unlockWhere)));
    return;
  }
  if (auto seconds = asks.unlockCooling ? asks.unlockCooling(HostClock::now()) : std::nullopt) {
    channel.send(from, unlockError("the last unlock failed; the Mac waits " + std::to_string(*seconds) +
                                   " s before another try"));
    return;
  }

  std::string id = std::string(unlockQuestionPrefix) + randomUUID();
  auto expiry = std::make_shared<Scheduled>(
      schedule(core_.context.get_executor(), asks.agentUnlockTimeout, [weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->expireAgentUnlock(id);
      }));
  auto replaced = pendingUnlock_.with([&](std::optional<PendingUnlock>& pending) {
    auto old = std::exchange(pending, PendingUnlock{id, from, expiry});
    return old;
  });
  // The replaced question's asker hears nothing; its timer must not end the new one.
  if (replaced && replaced->expiry) replaced->expiry->cancel();
  core_.log("Rodazi pediu para destravar o Mac · perguntando ao dono");
  broadcastAgentEvent(AgentEventKind::question, std::string(unlockQuestion), id,
                      {std::string(unlockAllow), std::string(unlockRefuse)});
}

std::optional<AgentIntegration::PendingUnlock> AgentIntegration::takePendingUnlock(const std::string& id) {
  auto taken = pendingUnlock_.with([&](std::optional<PendingUnlock>& pending) -> std::optional<PendingUnlock> {
    if (!pending || pending->id != id) return std::nullopt;
    return std::exchange(pending, std::nullopt);
  });
  if (taken && taken->expiry) taken->expiry->cancel();
  return taken;
}

void AgentIntegration::expireAgentUnlock(const std::string& id) {
  auto pending = takePendingUnlock(id);
  if (!pending) return;
  core_.log("pedido de desbloqueio da Rodazi expirou sem resposta");
  core_.channel->send(pending->viewer, unlockError("the unlock question expired without an answer from the owner"));
}

void AgentIntegration::answerAgentUnlock(const std::string& id, const std::string& text, ViewerId from) {
  const auto& asks = services_.asks;
  auto& channel = *core_.channel;
  const bool allows = text == unlockAllow;
  // Only an allowed device may say yes; its refusal counts like anyone's.
  if (allows && !(asks.holdsUnlockKey && asks.holdsUnlockKey(from))) {
    core_.log("Unlock de " + core_.deviceName(from) +
              " · aparelho não autorizado a destravar · a pergunta segue aberta");
    channel.send(from, unlockError("this device is not allowed to unlock the Mac; answer from a device turned on in " +
                                   std::string(unlockWhere)));
    return;
  }
  auto pending = takePendingUnlock(id);
  if (!pending) {
    core_.log("resposta de desbloqueio sem pedido pendente · ignorada");
    return;
  }
  recordOwnAnswer(pending->id, text);
  const ViewerId asker = pending->viewer;
  if (!allows) {
    core_.log("dono não autorizou o desbloqueio pedido pela Rodazi");
    channel.send(asker, unlockError("the owner did not allow unlocking the Mac"));
    return;
  }
  if (!asks.screenLocked || !asks.screenLocked()) {
    core_.log("dono autorizou o desbloqueio, mas a tela já estava livre");
    channel.send(asker, sm::LockState{false, false});
    return;
  }
  auto password = asks.unlockSecret ? asks.unlockSecret() : std::nullopt;
  if (!password || !asks.startUnlock) {
    channel.send(asker, unlockError("no unlock password is stored on the Mac"));
    return;
  }
  core_.log("dono autorizou o desbloqueio pedido pela Rodazi");
  asks.startUnlock(std::string(unlockWho), std::move(*password), [weak = weak_from_this(), asker](bool unlocked) {
    auto self = weak.lock();
    if (!self) return;
    if (unlocked)
      self->core_.channel->send(asker, sm::LockState{false, false});
    else
      self->core_.channel->send(asker, unlockError("the Mac did not unlock; the stored password may be wrong"));
  });
}

// ---- Privacy panes ------------------------------------------------------------------------

void AgentIntegration::requestAgentPermission(const std::string& kind, const std::string& why, ViewerId from) {
  const auto& asks = services_.asks;
  if (asks.fullDiskAccess && asks.fullDiskAccess()) {
    core_.channel->send(from, sm::Permission{kind, std::string(PermissionRequest::rawValue(
                                                       PermissionRequest::State::granted))});
    return;
  }
  std::string id = std::string(PermissionRequest::questionPrefix) + randomUUID();
  pendingPermission_.set(std::pair{id, from});
  core_.log("Rodazi pediu o Acesso Total ao Disco · perguntando ao dono");
  broadcastAgentEvent(AgentEventKind::question, PermissionRequest::question(why), id, PermissionRequest::options());
}

void AgentIntegration::answerAgentPermission(const std::string& id, const std::string& text) {
  auto taken = pendingPermission_.with(
      [&](std::optional<std::pair<std::string, ViewerId>>& pending) -> std::optional<std::pair<std::string, ViewerId>> {
        if (!pending || pending->first != id) return std::nullopt;
        return std::exchange(pending, std::nullopt);
      });
  if (!taken) {
    core_.log("resposta de permissão sem pedido pendente · ignorada");
    return;
  }
  recordOwnAnswer(taken->first, text);
  auto state = PermissionRequest::State::declined;
  if (text == PermissionRequest::options().front()) {
    core_.log("dono pediu os Ajustes do Acesso Total ao Disco · abrindo no Mac");
    if (services_.asks.openSettings) services_.asks.openSettings(PermissionPane::fullDiskAccess);
    state = PermissionRequest::State::opened;
  } else {
    core_.log("dono deixou o Acesso Total ao Disco para depois");
  }
  core_.channel->send(taken->second, sm::Permission{std::string(PermissionRequest::fullDiskAccess),
                                                    std::string(PermissionRequest::rawValue(state))});
}

}  // namespace corvane
