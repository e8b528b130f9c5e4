#pragma once
// What the dashboard's Devices page shows, from the host window's model and
// the unlock form's own state: the pairing card, the paired devices with
// their "Can unlock" switch, confirmation and notice rows, the other Macs,
// and the unlock card's password area. The form's state moves through
// `UnlockForm`'s events, so its table of states is checked without a window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/KitColor.h"
#include "CorvaneCore/HostClock.h"

namespace corvane {

// The unlock form's view state: the field, whether it is open over a stored
// password, its error line, and whether a save is under way.
struct UnlockForm {
  std::string password;
  bool editingPassword = false;
  std::optional<std::string> passwordProblem;
  bool saving = false;

  // "Change": the form opens over the stored password.
  void change();
  // "Cancel": back to the stored state, the field and the problem cleared.
  void cancel();
  // The save starts: the form is disabled until it answers.
  void beginSave();
  // The save answered: nothing when saved (the field is emptied and wiped),
  // else the failure's text under the form, the typed text kept.
  void finishSave(const std::optional<DashboardModel::SaveFailure>& failure);
};

struct DevicesContent {
  static constexpr std::string_view subtitle =
      "Pair your iPhone and iPad, and choose which of them can unlock this Mac.";
  static constexpr std::string_view pairAnother = "Pair another device";
  static constexpr std::string_view pairFirst = "Pair a device";
  static constexpr std::string_view orbSymbol = "iphone.radiowaves.left.and.right";
  static constexpr std::string_view orbTitle = "Pair with the Wendrel camera";
  static constexpr std::string_view orbDetail = "Opens a pairing window. Hold your iPhone or iPad over it.";
  static constexpr std::string_view pairButton = "Pair New Device\u2026";
  static constexpr std::string_view copyLinkButton = "Copy pairing link";
  static constexpr std::string_view devicesCard = "Your devices";
  static constexpr std::string_view peersCard = "Your other Macs \u00b7 iCloud";
  static constexpr std::string_view emptySymbol = "iphone";
  static constexpr std::string_view emptyTitle = "No devices yet";
  static constexpr std::string_view emptyDetail =
      "Devices that connect to this Mac, and your other Macs paired over iCloud, show up here.";
  static constexpr std::string_view peerSymbol = "desktopcomputer";
  static constexpr std::string_view peerBadge = "iCloud";
  static constexpr std::string_view unlockCardTitle = "Unlock from your devices";
  static constexpr std::string_view remoteIcon = "globe";
  static constexpr std::string_view remoteTitle = "Want to use it away from home?";
  static constexpr std::string_view remoteDetail = "Set up remote access with Tailscale.";

  // The unlock card.
  static constexpr std::string_view faceSymbol = "faceid";
  static constexpr std::string_view faceTitle = "Unlock with Face ID or Touch ID";
  static constexpr std::string_view faceDetail =
      "The Mac password stays here, in your login keychain, and is never sent to a device. Save it, then allow "
      "each device above while it is connected.";
  static constexpr std::string_view resetIcon = "info.circle.fill";
  static constexpr std::string_view resetTitle =
      "This update turned Can unlock off: unlocking now checks each device's own key. Turn it on again for your "
      "devices while they are connected.";
  static constexpr std::string_view setAsideIcon = "exclamationmark.triangle.fill";
  static constexpr std::string_view setAsideTitle =
      "This Mac could not read its saved settings, so paired devices, unlock rights and switches start over. The "
      "old file was kept beside them as com.qorm.vorn.host.json.unreadable. Why: ";
  static constexpr std::string_view storedIcon = "checkmark.circle.fill";
  static constexpr std::string_view storedTitle = "Password saved on this Mac";
  static constexpr std::string_view changeButton = "Change";
  static constexpr std::string_view removeButton = "Remove";
  static constexpr std::string_view placeholder = "Mac password";
  static constexpr std::string_view saveButton = "Save";
  static constexpr std::string_view cancelButton = "Cancel";
  static constexpr std::string_view allowButton = "Allow";
  static constexpr std::string_view switchLabel = "Can unlock";
  static constexpr std::string_view helpStored = "Let this device unlock the Mac with Face ID or Touch ID";
  static constexpr std::string_view helpNoPassword = "Save the Mac password first";
  static constexpr std::string_view confirmIcon = "key.fill";
  static constexpr std::string_view noticeIcon = "exclamationmark.triangle.fill";
  static constexpr std::string_view wrongPassword = "That is not the password of this Mac account.";

  struct Confirmation {
    std::string title;  // "Allow the key XXXX XXXX XXXX? …"
    friend bool operator==(const Confirmation&, const Confirmation&) = default;
  };
  struct DeviceRow {
    std::string id;
    std::string name;    // the name, or "Device"
    std::string symbol;  // "ipad" or "iphone"
    std::string detail;  // "Last seen …" · id · key
    bool divider = false;
    // The "Can unlock" switch.
    bool canUnlock = false;
    bool switchEnabled = false;
    std::string switchHelp;
    std::string switchIdentity;  // rebuilt from the model whenever it changes
    std::optional<Confirmation> confirmation;
    std::optional<std::string> notice;
    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
  };
  struct PeerRow {
    std::string id, title, detail;
    bool divider = false;
    friend bool operator==(const PeerRow&, const PeerRow&) = default;
  };
  enum class PasswordArea { stored, form };

  std::string_view pairingTitle;
  bool linkRow = false;  // the address text and "Copy pairing link"
  std::string addressSummary;
  bool emptyDevices = false;  // the "No devices yet" row alone
  std::vector<DeviceRow> devices;
  std::vector<PeerRow> peers;
  bool resetNotice = false;
  // The preferences this start could not read: the owner learns why the list is empty.
  std::optional<std::string> setAsideNotice;
  PasswordArea passwordArea = PasswordArea::form;
  bool formEnabled = true;  // false while a save runs
  bool saveEnabled = false;
  bool cancelShown = false;
  std::optional<std::string> passwordProblem;

  static DevicesContent make(const DashboardModel& model, const UnlockForm& form, HostClock::WallTime now);

  static DeviceRow deviceRow(const PairedDevice& device, const DashboardModel& model, HostClock::WallTime now);
  // "ipad" when the name holds "ipad" in any letter case, else "iphone".
  static std::string_view symbolFor(std::string_view name);
  static std::string confirmationTitle(std::string_view key);
  // The error line of a failed save.
  static std::string problemText(const DashboardModel::SaveFailure& failure);
  // "directory(\"…\")", "keychain(-25300)": the case with its value.
  static std::string failureTextForm(const platform::HostUnlockSecret::Failure& failure);
};

}  // namespace corvane
