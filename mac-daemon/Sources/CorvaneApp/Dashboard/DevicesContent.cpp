#include "CorvaneApp/Dashboard/DevicesContent.h"

#include <unicode/unistr.h>

#include "CorvaneApp/Dashboard/DashDates.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Pairing/Unlock.h"

namespace corvane {

// ---- The unlock form

void UnlockForm::change() { editingPassword = true; }

void UnlockForm::cancel() {
  editingPassword = false;
  Crypto::wipe(password);
  password.clear();
  passwordProblem = std::nullopt;
}

void UnlockForm::beginSave() { saving = true; }

void UnlockForm::finishSave(const std::optional<DashboardModel::SaveFailure>& failure) {
  saving = false;
  if (failure) {
    // The typed text stays for another try; only the line under the form changes.
    passwordProblem = DevicesContent::problemText(*failure);
    return;
  }
  Crypto::wipe(password);
  password.clear();
  editingPassword = false;
  passwordProblem = std::nullopt;
}

// ---- Texts

std::string_view DevicesContent::symbolFor(std::string_view name) {
  // Case folding, not ASCII lowering: "IPAD" and "iPad" alike, whatever letters surround it.
  auto folded = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  folded.foldCase();
  return folded.indexOf(icu::UnicodeString(u"ipad")) >= 0 ? "ipad" : "iphone";
}

std::string DevicesContent::confirmationTitle(std::string_view key) {
  return "Allow the key " + DeviceKeyCode::shortForm(key) +
         "? On that device, Wendrel \u203a Settings \u203a Unlock shows its key. Allow only if they are the same.";
}

std::string DevicesContent::failureTextForm(const platform::HostUnlockSecret::Failure& failure) {
  using Kind = platform::HostUnlockSecret::Failure::Kind;
  switch (failure.kind) {
    case Kind::directory: return "directory(\"" + failure.message + "\")";
    case Kind::keychain: return "keychain(" + std::to_string(failure.status) + ")";
    case Kind::keptByAnotherCopy: return "keptByAnotherCopy(" + std::to_string(failure.status) + ")";
    case Kind::wrongPassword: return "wrongPassword";
  }
  return {};
}

std::string DevicesContent::problemText(const DashboardModel::SaveFailure& failure) {
  using Kind = platform::HostUnlockSecret::Failure::Kind;
  switch (failure.kind) {
    case DashboardModel::SaveFailure::Kind::noStore:
      return "Could not save the password: this Mac has no keychain for it.";
    case DashboardModel::SaveFailure::Kind::secret: break;
  }
  if (!failure.secret) return "Could not save the password.";
  switch (failure.secret->kind) {
    case Kind::wrongPassword: return std::string(wrongPassword);
    case Kind::keptByAnotherCopy:
      return "The Keychain keeps an old password that another copy of Wendrel Host saved, and only that copy can "
             "remove it. Open Keychain Access, search for " +
             std::string(platform::HostUnlockSecret::service) + ", delete it, then save again.";
    case Kind::keychain:
    case Kind::directory: return "Could not save the password: " + failureTextForm(*failure.secret);
  }
  return "Could not save the password.";
}

// ---- The page

DevicesContent::DeviceRow DevicesContent::deviceRow(const PairedDevice& device, const DashboardModel& model,
                                                    HostClock::WallTime now) {
  DeviceRow row;
  row.id = device.id;
  row.name = device.displayName();
  row.symbol = std::string(symbolFor(row.name));
  row.detail = "Last seen " + DashDates::relative(device.lastSeen, now) + " \u00b7 " + device.id.substr(0, 8);
  if (device.unlockKey) row.detail += " \u00b7 key " + DeviceKeyCode::shortForm(*device.unlockKey);
  row.canUnlock = device.unlockKey.has_value();
  const bool stored = model.unlockPasswordStored.get();
  row.switchEnabled = stored;
  row.switchHelp = std::string(stored ? helpStored : helpNoPassword);
  row.switchIdentity = device.id + "-" + (row.canUnlock ? "true" : "false") + "-" +
                       std::to_string(model.toggleRefresh.get());
  if (const auto& pending = model.pendingUnlock.get(); pending && pending->deviceId == device.id)
    row.confirmation = Confirmation{confirmationTitle(pending->key)};
  if (const auto& notice = model.unlockNotice.get(); notice && model.unlockNoticeDevice.get() == device.id)
    row.notice = *notice;
  return row;
}

DevicesContent DevicesContent::make(const DashboardModel& model, const UnlockForm& form, HostClock::WallTime now) {
  DevicesContent c;
  c.pairingTitle = model.status.get().viewers > 0 ? pairAnother : pairFirst;
  c.linkRow = model.link.get().has_value();
  if (c.linkRow) c.addressSummary = model.addressSummary();
  const auto& devices = model.pairedDevices.get();
  const auto& peers = model.iCloudPeers.get();
  c.emptyDevices = devices.empty() && peers.empty();
  bool anyKey = false;
  for (const auto& device : devices) {
    auto row = deviceRow(device, model, now);
    row.divider = !c.devices.empty();
    anyKey = anyKey || row.canUnlock;
    c.devices.push_back(std::move(row));
  }
  for (const auto& peer : peers) {
    c.peers.push_back(PeerRow{peer.id, peer.displayName(), peer.address(), !c.peers.empty()});
  }
  c.resetNotice = model.unlockWasReset.get() && !anyKey;
  if (const auto& why = model.preferencesSetAside.get()) c.setAsideNotice = std::string(DevicesContent::setAsideTitle) + *why;
  const bool stored = model.unlockPasswordStored.get();
  c.passwordArea = stored && !form.editingPassword ? PasswordArea::stored : PasswordArea::form;
  c.formEnabled = !form.saving;
  c.saveEnabled = !form.password.empty() && !form.saving;
  c.cancelShown = stored;
  c.passwordProblem = form.passwordProblem;
  return c;
}

}  // namespace corvane
