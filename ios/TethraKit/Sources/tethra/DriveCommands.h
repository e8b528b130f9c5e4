#pragma once
// tethra's commands that drive the Mac: gestures, keys and text in a tab,
// lock and unlock, menus, system dialogs and prompts, apps, the control
// centre, the awake switches and the unlock password; the running apps, an
// app's zoom and scale, where opened windows go and the wallpaper's palette.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DriveRules.h"
#include "TethraKit/Client/WindowPlacement.h"
#include "TethraState.h"

namespace tethra {
class MirrorClient;
}

namespace tethra::cli {

// A connected client and the way to run its main strand.
struct DriveSession {
  std::shared_ptr<MirrorClient> client;
  std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)> runUntil;
  // The saved Mac's id (its per-app view settings are kept under it) and how
  // to keep its window placement; an error text when it could not be kept.
  std::string macId{};
  std::function<std::optional<std::string>(WindowPlacement)> savePlacement{};
  // Waits for the Mac's answer to what was asked (`what`, "its running apps")
  // within the session's bound for answers, or `limit`; false, with the
  // error line printed, when none came.
  std::function<bool(const std::function<bool()>&, std::string_view, std::optional<std::chrono::milliseconds>)>
      awaitAnswer{};
  // The tab this device last brought to the front of the Mac, and how to keep
  // the one it brings now (see TethraState::frontTab).
  std::optional<TethraState::FrontTab> frontTab{};
  std::function<void(const TethraState::FrontTab&)> keepFrontTab{};
  // Fits the tab in front to this device's area at the scale it shows that
  // tab at, within `limit`; whether the Mac's pictures show the fit.
  std::function<bool(std::chrono::milliseconds)> fitFrontTab{};
  // The same wait as `awaitAnswer` for a request the Mac may read and leave
  // unanswered, as it does one it ignores: `ignored` (nothing printed) when
  // no answer came while the Mac's link answered every ping, for the caller
  // to say what it saw; `unanswered` with the error line printed when the
  // link was lost or the Mac stopped answering pings too.
  // `took` is how long the wait was.
  enum class Reply { answered, unanswered, ignored };
  struct Waited {
    Reply reply;
    std::chrono::milliseconds took;
  };
  std::function<Waited(const std::function<bool()>&, std::string_view, std::optional<std::chrono::milliseconds>)>
      awaitOrIgnored{};
};

// Why the Mac would not open `windowId` for this device: the device that drives
// it ("This Mac is on your Rodazi") when it answered the opening as busy; nothing
// otherwise. Clear the client's take-over prompt before asking for the window.
std::optional<std::string> openRefusedAsBusy(const MirrorClient& client, int64_t windowId);

// The Mac's refusals to open something, counted from when it was asked for.
class OpenRefusals {
 public:
  explicit OpenRefusals(const MirrorClient& client);
  // The reason of a refusal that came since (for `windowId` only, when given).
  std::optional<std::string> since(std::optional<int64_t> windowId = std::nullopt) const;

 private:
  const MirrorClient& client_;
  int64_t before_;
};

// The error line (without "tethra: ") for a window the Mac did not open for
// `reason`. A window it did not find is looked up in its window list: one it
// does not list at all is named as such, with where its windows are listed.
std::string refusedWindowLine(MirrorClient& client,
                              const std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>& runUntil,
                              int64_t windowId, const std::string& reason);

// Whether the Mac's list names the tab for this device.
bool listsTab(const MirrorClient& client, int64_t tab);
// The line that says the Mac lists no `tab` for this device. When the number is
// the window of one of the device's tabs, it names that tab the way the
// command takes it: `naming` and the tab's number ("tethra watch " 1).
// `kept`: the tab this device last brought to the front, for what became of it.
std::string noTabLine(const MirrorClient& client, int64_t tab, std::string_view naming,
                      const std::optional<TethraState::FrontTab>& kept = std::nullopt);
// What became of `kept`, a tab this device had, when the Mac's list no longer
// names it for this device: its window is now a tab of another device's, this
// device's under another number, or no tab at all ("window 101 moved to
// another device ..."). Nothing while the Mac lists it here (or before its list came).
std::optional<std::string> lostTabLine(const MirrorClient& client, const std::optional<TethraState::FrontTab>& kept);
// The tab in front for this device, with the window it shows, as tethra keeps it.
TethraState::FrontTab frontTabOf(const MirrorClient& client);

// Asks on the terminal; false without one (scripts then pass --yes).
bool confirmedOnTerminal(const std::string& question);

// The value of --seconds: a whole number from 1 to 3600. Anything else
// ("1.5", "3s", "0") prints the line that says so and answers nothing.
std::optional<int64_t> wholeSeconds(const std::string& text);

// The usage lines of these commands.
const char* driveUsage();
// The key names `key` takes and its modifiers, for `help key`.
std::string keyNamesText();
// Runs `args` when its first word names one of these commands (`open` connects); nothing otherwise.
std::optional<int> runDriveCommand(const std::vector<std::string>& args,
                                   const std::function<std::optional<DriveSession>()>& open);

}  // namespace tethra::cli
