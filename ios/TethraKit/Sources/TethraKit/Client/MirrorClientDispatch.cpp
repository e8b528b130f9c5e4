// The dispatcher's entry and the two session messages, "auth_ok" and "error".
#include "TethraKit/Client/MirrorClientDispatch.h"

#include <stdexcept>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Settings/PushTokenStore.h"
#include "TethraKit/Tunnel/IrohDialer.h"
#include "TethraKit/Tunnel/TunnelProof.h"

namespace tethra {

const MirrorClient::Dispatch::Table& MirrorClient::Dispatch::table() {
  static const Table handlers = [] {
    Table t;
    addSession(t);
    addTabs(t);
    addFiles(t);
    addControls(t);
    addAssistant(t);
    return t;
  }();
  return handlers;
}

void MirrorClient::Dispatch::Table::emplace(std::string_view type, Handler handler) {
  // Half the slots at most stay in use, so that a lookup probes few.
  if (type.empty() || entries_.size() >= slotCount / 2) throw std::logic_error("dispatch table: no room for a type");
  std::size_t i = slotOf(type);
  for (; slots_[i] != 0; i = (i + 1) % slotCount)
    if (entries_[slots_[i] - 1].first == type) return;
  entries_.emplace_back(type, handler);
  slots_[i] = static_cast<std::uint8_t>(entries_.size());
}

void MirrorClient::handle(std::string_view type, const boost::json::object& message) {
  if (const auto handler = Dispatch::table().find(type)) handler(*this, message);
}

void MirrorClient::Dispatch::addSession(Table& t) {
  t.emplace("auth_ok", [](C& c, const O& m) { c.handleAuthOk(m); });
  t.emplace("error", [](C& c, const O& m) { c.handleError(m); });
}

void MirrorClient::handleError(const boost::json::object& m) {
  auto text = hm::textAt(m, "message");
  if (text && *text == "account_required") text = "This Mac needs your Wendrel account. Signing it in…";
  lastError_ = text;
  log("erro do Mac · " + (text && !text->empty() ? *text : std::string("-")));
}

std::optional<boost::json::object> MirrorClient::Dispatch::windowPlacementAnnouncement(const C& c) {
  if (!c.offersWindowPlacement()) return std::nullopt;
  return windowPlacementMessage(c.windowPlacement_.get());
}

void MirrorClient::sendPushRegistration() {
  if (!isConnected_.get()) return;
  for (const auto& message : PushTokenStore::registrationMessages()) send(message);
  requestWidgetCredentialIfNeeded();
}

void MirrorClient::handleAuthOk(const boost::json::object& m) {
  clipboardPrimed_ = false;
  drivesMac_ = false;
  setIsConnected(true);
  isConnecting_ = false;
  // A Mac that gives no name or version leaves them unknown, so the saved name shows.
  hostName_ = hm::textAt(m, "name");
  auto previousVersion = hostVersion_.get();
  hostVersion_ = hm::textAt(m, "version");
  setHostCapabilities(HostCapabilities::fromAuthOk(m));
  micInstall_ = std::nullopt;
  micInstallAsked_ = false;
  macStaysAwake_ = std::nullopt;
  macLidAwake_ = std::nullopt;
  hostRescueNote_ = std::nullopt;
  auto updated = HostUpdateAsk::updatedVersion(hostUpdate_.get(), previousVersion, hostVersion_.get());
  hostUpdate_ = std::nullopt;
  hostUpdateLostAt_ = std::nullopt;
  hostRestartLostAt_ = std::nullopt;
  if (updated) Dispatch::noteHostUpdated(*this, *updated);
  askHostUpdate();
  if (auto announcement = Dispatch::windowPlacementAnnouncement(*this)) send(*announcement);
  hostScaleBase_ = hm::intAt(m, "scaleBase");
  terminalState_ = TerminalHostStates::fromAuthOk(m);
  if (terminalState_.get() == TerminalHostState::on && terminalLifecycle_) terminalLifecycle_(TerminalLifecycle::reconnected);
  if (auto family = hm::textAt(m, "family"); family && !family->empty()) macFamily_ = *family;
  hasAgent_ = hm::boolAt(m, "agent").value_or(false);
  if (role_ == ConnectionRole::main) sendPushRegistration();
  voiceprintSent_.reset();
  voiceprintClearSent_.reset();
  if (role_ == ConnectionRole::main && hasAgent_.get()) ownerVoice()->linked(shared_from_this());
  if (auto route = IrohRoute::fromAuthOk(m)) {
    if (trustsAuthOkRoute_) {
      if (onIrohRoute_) onIrohRoute_(*route);
    } else {
      log("rota do auth_ok não gravada · conexão sem certificado fixado nem prova do Mac");
    }
  }
  // Only a pinned link is bound to this Mac; the proof is never made for an unpinned one.
  if (pinnedFingerprint_ && !pinnedFingerprint_->empty()) {
    if (auto dialer = IrohDialer::current()) {
      auto proof = DeviceKeyProof::reply(
          m, pinnedFingerprint_, [&dialer](std::span<const uint8_t> bytes) { return dialer->sign(bytes); });
      if (proof) send(*proof);
    }
  }
  const auto& feed = controlFeed_.get();
  if (feed.holders >= 1 && !feed.isPanelOpen) send(boost::json::object{{"type", "control_center"}, {"want", true}});
}

}  // namespace tethra
