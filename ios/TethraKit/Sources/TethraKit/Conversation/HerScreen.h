#pragma once
// The card of the assistant's window in the conversation: which app it is,
// the picture area's proportions, the status under it, and the request that
// makes the Mac stream the window. Qt-free; everything reads one snapshot of
// the client's state, so the rules are tested without a link.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Video/PlayoutClock.h"

namespace tethra {

class MirrorClient;

namespace HerScreen {

// What the card reads of the client.
struct Seen {
  std::vector<MirrorTab> tabs;
  int64_t activeTabId = MirrorTab::noActiveTab;
  VideoPixelSize videoSize;
  std::vector<AppSummary> apps;
  bool busy = false;
  std::string busyStatus;  // the assistant bar's status line of the transcript
  std::set<int64_t> holdingWindowIds;
  int64_t agentWindowCount = 0;
  bool connected = false;
  // The pointer the assistant last reported on the client's active tab, whichever window that is.
  std::optional<AgentPointer> activePointer;

  static Seen of(const MirrorClient& client);
};

inline constexpr std::string_view holdingLine = "Holding the window \u00b7 she will pick it up on your next message";
inline constexpr std::string_view waitingLine = "Waiting for her screen\u2026";
inline constexpr std::string_view inControlLine = "Rodazi is in control";
inline constexpr std::string_view showingAbove = "Showing above";
inline constexpr double defaultAspect = 1.6;

// The app that owns the window: the first app summary listing it, else the first tab of it.
std::optional<std::string> appName(const Seen& seen, int64_t windowId);
// "Rodazi's screen", and " · " and the app when it has a name.
std::string caption(const std::optional<std::string>& app);
// Whether the client's current video is that window (only the video's width is tested).
bool isShowing(const Seen& seen, int64_t windowId);
// The picture area's width over height: the video's while it shows the
// window, else the window's tab's recorded size, else 1.6.
double aspect(const Seen& seen, int64_t windowId);
// The bar's status while the assistant works, else the holding sentence for a held window, else none.
std::optional<std::string> status(const Seen& seen, int64_t windowId);
// The full view's line under the picture.
std::string fullStatus(const Seen& seen, int64_t windowId);
// Whether the card's watch asks for the window: connected, and the window not already the active tab.
bool needsWatch(const Seen& seen, int64_t windowId);
// The card's watch: when needed, logs the request and opens the window as the
// active tab, adapted, without taking it over.
void watch(int64_t windowId, MirrorClient& client);
// The card's accessibility label.
std::string cardLabel(const std::optional<std::string>& app, bool expanded);
// The gallery button shows only with two or more of her windows.
inline bool showsGalleryButton(const Seen& seen) { return seen.agentWindowCount >= 2; }

// ---- what the four views draw, worked out from one snapshot

// The picture area: the window's proportions, the tab's video while the
// client's current video is this window, else the waiting state; the active
// tab's pointer over either.
struct FrameLook {
  int64_t windowId = 0;
  double aspect = defaultAspect;
  bool showing = false;
  std::optional<AgentPointer> pointer;
  double corner = 14;
  static FrameLook of(const Seen& seen, int64_t windowId, double corner);
  friend bool operator==(const FrameLook&, const FrameLook&) = default;
};

// A still panel in place of the picture area: no pointer, no spinner.
struct PlaceholderLook {
  std::string text;
  double aspect = defaultAspect;
  double corner = 14;
  friend bool operator==(const PlaceholderLook&, const PlaceholderLook&) = default;
};

// The card in the conversation.
struct CardLook {
  static constexpr double corner = 22;
  static constexpr double pictureCorner = 14;
  static constexpr double spacing = 10;
  static constexpr double padding = 12;
  static constexpr std::string_view galleryLabel = "All her windows";
  static constexpr std::string_view takeControl = "Take control";
  static constexpr std::string_view takeControlLabel = "Take control of this window";

  int64_t windowId = 0;
  std::string caption;
  bool expanded = false;
  bool galleryButton = false;
  // The size indicator's symbol (an image, not a button).
  std::string sizeSymbol;
  // While expanded the picture part is "Showing above"; otherwise the live frame.
  std::optional<PlaceholderLook> placeholder;
  FrameLook frame;
  std::optional<double> maxScreenHeight;
  std::optional<std::string> status;
  std::string label;

  static CardLook of(const Seen& seen, int64_t windowId, bool expanded, std::optional<double> maxScreenHeight);
  // The caption in brackets, what the picture part shows ("live video", the
  // waiting line or "Showing above"), then " · " and the status when there is one.
  std::string plainText() const;
  friend bool operator==(const CardLook&, const CardLook&) = default;
};

// The enlarged view over the conversation; a tap anywhere closes it.
struct FullLook {
  static constexpr double spacing = 12;
  static constexpr double pictureCorner = 18;
  static constexpr double backdropOpacity = 0.92;
  static constexpr std::string_view closeLabel = "Back to the conversation";

  int64_t windowId = 0;
  std::string caption;
  FrameLook frame;
  std::string status;
  double bottomInset = 0;

  static FullLook of(const Seen& seen, int64_t windowId, double bottomInset);
  friend bool operator==(const FullLook&, const FullLook&) = default;
};

}  // namespace HerScreen
}  // namespace tethra
