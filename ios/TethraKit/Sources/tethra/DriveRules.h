#pragma once
// The pure parts of tethra's drive commands, which the kit's tests use too:
// the Mac's dialogs as tethra lists them, the other end of a dragged
// selection, and the tab a floating prompt closes back to.
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Input/TextGrabWire.h"
#include "TethraKit/Tabs/MirrorTab.h"

namespace tethra {
class MirrorClient;
}

namespace tethra::cli {

// The Mac's dialogs with their buttons, its prompts, and the ids taken as native
// alerts: the listed dialogs and those pressed less than 5 s ago while the Mac
// still shows their prompt.
std::string dialogsText(const MirrorClient& client);

// What became of a pressed dialog `sincePress` after the press, once it left
// the ids taken as native alerts or the wait for that ended: closed when the
// Mac said it is gone within the 5 s grace; shown again when the Mac reported
// it anew; unconfirmed when the grace ran out; lost with the link.
enum class PressOutcome { closed, shownAgain, unconfirmed, lost };
PressOutcome pressOutcome(const MirrorClient& client, int64_t id, corvane::HostClock::duration sincePress);

// Where the selection's other end stands while the `start` or `end` handle is
// dragged: the middle of the opposite bar; none for the caret or without a
// selection.
std::optional<TabPoint> grabAnchor(const TextCaret& caret, TextEdge edge);

// The tab a floating dialog or tool belongs to: the plain tab of the app whose
// process owns it; none when this device shows no such tab.
std::optional<int64_t> floatingBase(const std::vector<MirrorTab>& tabs, const MirrorTab& floating);

}  // namespace tethra::cli
