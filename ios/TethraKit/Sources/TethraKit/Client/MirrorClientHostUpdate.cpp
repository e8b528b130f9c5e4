// Asking the host to update itself once per Mac and app build, following the
// update, waiting for the Mac to come back after its restart and noting the
// version it came back with.
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientDispatch.h"

namespace tethra {

using HC = corvane::HostClock;

void MirrorClient::askHostUpdate() {
  if (role_ != ConnectionRole::main || !hostUpdateStore_) return;
  const auto& store = *hostUpdateStore_;
  if (!HostUpdateAsk::shouldAsk(store.load(), store.appBuild, HC::wallNow())) return;
  const auto& version = hostVersion_.get();
  const bool named = version && !version->empty();
  if (hostCapabilities_.get().has("host.update")) {
    log("atualização do host · pedida ao Mac em " + (named ? *version : std::string("?")) + " · app " +
        store.appBuild);
    send(boost::json::object{{"type", HostUpdateAsk::messageType}});
    return;
  }
  store.save(HostUpdateLedger{store.appBuild, std::nullopt});
  log("atualização do host · " + (named ? *version : std::string("host sem versão")) +
      " não atualiza a pedido · aviso ao dono");
  noteClipboardError(std::string(HostUpdateAsk::oldMacNotice));
}

void MirrorClient::hostUpdateChanged(const boost::json::object& message) {
  auto state = HostUpdateState::fromJson(message);
  if (!state) return;
  std::string line = "atualização do host · " + hm::textAt(message, "state").value_or("");
  if (state->target) line += " · " + *state->target;
  if (state->reason) line += " · " + *state->reason;
  const auto phase = state->phase;
  hostUpdate_ = std::move(state);
  log(line);
  if (!hostUpdateStore_) return;
  if (auto ledger = HostUpdateAsk::record(phase, hostUpdateStore_->appBuild, HC::wallNow()))
    hostUpdateStore_->save(*ledger);
}

void MirrorClient::waitForUpdatedHost() {
  const auto& update = hostUpdate_.get();
  if (!update || !update->isUnderway() || hostUpdateLostAt_.get()) return;
  const auto lostAt = HC::now();
  hostUpdateLostAt_ = lostAt;
  corvane::schedule(main_.get_executor(), HostUpdateAsk::relaunchPatience, [weak = weak_from_this(), lostAt] {
    auto self = weak.lock();
    if (!self || self->hostUpdateLostAt_.get() != lostAt || self->isConnected_.get()) return;
    self->log("atualização do host · o Mac não voltou em 3 min · aviso some");
    // The update is given up: its state and the loss go.
    self->hostUpdate_ = std::nullopt;
    self->hostUpdateLostAt_ = std::nullopt;
  });
}

void MirrorClient::noteHostUpdated(const std::string& version) {
  log("atualização do host · o Mac voltou na " + version);
  hostUpdated_ = version;
  corvane::schedule(main_.get_executor(), HostUpdateAsk::updatedLinger, [weak = weak_from_this(), version] {
    auto self = weak.lock();
    if (self && self->hostUpdated_.get() == version) self->hostUpdated_ = std::nullopt;
  });
}

}  // namespace tethra
