// What the connected host offers, computed on every read from the observable
// state, so that a view reading a flag is told when any input of it changes.
#include "TethraKit/Client/MicInstall.h"
#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

namespace {
std::optional<MicInstallPhase> micInstallPhaseOf(const std::optional<MicInstallState>& install) {
  return install ? std::optional(install->phase) : std::nullopt;
}
}  // namespace

bool MirrorClient::micHostReady() const {
  return MicInstallFlow::hostTakesMic(hostCapabilities_.get().takesMicInput(), micInstallPhaseOf(micInstall_.get()));
}

bool MirrorClient::micSwitchOn() const {
  return MicInstallFlow::switchShowsOn(micWanted_.get(), micHostReady(), micInstallPhaseOf(micInstall_.get()));
}

bool MirrorClient::offersMicInput() const {
  return MicAvailability::onThisDevice() && mainConnectedWith(HostCapabilities::micInputName);
}

bool MirrorClient::updatingHost() const {
  return HostUpdateAsk::stillUpdating(hostUpdate_.get(), hostUpdateLostAt_.get(), corvane::HostClock::now());
}

bool MirrorClient::hostRestarting() const {
  if (isConnected_.get()) return false;
  const auto now = corvane::HostClock::now();
  if (const auto& at = hostRestartLostAt_.get(); at && now - *at < HostUpdateAsk::relaunchPatience) return true;
  // The host relaunches once its update installs.
  const auto& update = hostUpdate_.get();
  return update && update->phase == HostUpdateState::Phase::installing && hostUpdateLostAt_.get() &&
         HostUpdateAsk::stillUpdating(update, hostUpdateLostAt_.get(), now);
}

std::optional<std::string> MirrorClient::hostUpdateLabel() const {
  if (!updatingHost()) return std::nullopt;
  return HostUpdateAsk::label(hostUpdate_.get());
}

std::optional<HostUpdateBar> MirrorClient::hostUpdateBar() const {
  if (!updatingHost()) return std::nullopt;
  return HostUpdateBar::of(hostUpdate_.get(), isConnected_.get());
}

bool MirrorClient::needsRodaziSetup() const {
  const auto& setup = rodaziSetup_.get();
  return setup && (!setup->account || setup->rodazi != RodaziSetup::Rodazi::ready);
}

bool MirrorClient::rodaziAllowed() const {
  if (!nativeApps_.get().allows(GatedNative::rodazi)) return false;
  const auto& setup = rodaziSetup_.get();
  return setup && setup->allowed;
}

bool MirrorClient::allowsNative(NativeApp app) const {
  const auto& gate = nativeApps_.get();
  switch (app) {
    case NativeApp::settings:
    case NativeApp::connection: return true;
    case NativeApp::find: return gate.allows(GatedNative::find);
    case NativeApp::ridirir: return gate.allows(GatedNative::ridirir);
    case NativeApp::terminal: return gate.allows(GatedNative::terminal);
    case NativeApp::rodazi: return gate.allows(GatedNative::rodazi);
  }
  return false;
}

}  // namespace tethra
