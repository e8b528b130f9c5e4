#pragma once
// The optional behaviours the host advertises in its hello answer, and the rule
// for viewers of a Mac that has no account with the cloud service.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/HostTrials.h"
#include "CorvaneCore/Services/LidAwake.h"
#include "CorvaneCore/Services/StayAwake.h"

namespace corvane {

struct HostCapabilities {
  static constexpr std::string_view autoName = "auto";
  static constexpr std::string_view realScreenName = "windows.realScreen";
  static constexpr std::string_view precisionTouchName = "touch.disambiguation";
  static constexpr std::string_view textCaretName = "text.caret";
  static constexpr std::string_view smoothResizeName = "video.smoothResize";
  static constexpr std::string_view folderStackName = "folder.stack";
  static constexpr std::string_view itemInfoName = "item.info";
  static constexpr std::string_view micInputName = "mic.input";
  static constexpr std::string_view micInstallName = "mic.install";
  static constexpr std::string_view hostUpdateName = "host.update";
  static constexpr std::string_view stayAwakeName = StayAwake::capabilityName;
  static constexpr std::string_view unlockSecretName = "unlock.secret";
  static constexpr std::string_view terminalEnableName = "terminal.enable";
  static constexpr std::string_view lidAwakeName = LidAwake::capabilityName;
  static constexpr std::string_view authOkKey = "capabilities";

  bool runsAuto = false;
  bool adaptsOnRealScreen = true;
  bool precisionTouch = true;
  bool textCaret = true;
  bool smoothResize = false;
  bool stacksFolders = true;
  bool answersItemInfo = true;

  // The build's own values.
  static HostCapabilities current() { return {}; }
  // `runsAuto` from the auto trials, `smoothResize` from warm resizing, the rest as `current`.
  static HostCapabilities running(const HostTrials& trials);

  // Names of the true fields in advertising order (not declaration order).
  std::vector<std::string> names() const;

  // What the rest of the host knows when it answers a hello.
  struct Context {
    bool micFeedPresent = false;      // the virtual microphone's feed device exists
    bool micDriverBundled = false;    // the package carries the microphone driver
    bool updateHandlerWired = false;  // the engine answers update requests
    bool terminalAvailable = false;
    bool lidAwakeSupported = false;
    bool agentRole = false;  // the hello named the role "agent"
  };
  // The whole "capabilities" list of the hello answer.
  static std::vector<std::string> advertised(const HostTrials& trials, const Context& context);

  bool operator==(const HostCapabilities&) const = default;
};

struct AccountGate {
  static constexpr std::string_view required = "account_required";

  // The one viewer message handled for a Mac without an account: "agent" / "account".
  static bool allowedWithoutAccount(std::string_view type, std::optional<std::string_view> action);
  // The host message types an accountless viewer receives: "auth_ok", "error", "rodazi_setup".
  static bool reachesAccountless(std::string_view type);
};

}  // namespace corvane
