#include "TethraKit/Conversation/HerScreen.h"

#include <algorithm>

#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Panel/RodaziBar.h"

namespace tethra::HerScreen {

namespace {

const MirrorTab* activeTab(const Seen& seen) {
  for (const auto& t : seen.tabs)
    if (t.id == seen.activeTabId) return &t;
  return nullptr;
}

}  // namespace

Seen Seen::of(const MirrorClient& client) {
  Seen seen;
  seen.tabs = client.tabs();
  seen.activeTabId = client.activeTabId();
  seen.videoSize = client.videoSize();
  seen.apps = client.apps();
  const auto& transcript = client.agentTranscript();
  seen.busy = transcript.isBusy;
  if (seen.busy) seen.busyStatus = RodaziBar::status(transcript);
  seen.holdingWindowIds = {client.rodaziHoldingWindowIds().begin(), client.rodaziHoldingWindowIds().end()};
  seen.agentWindowCount = int64_t(client.agentWindows().size());
  seen.connected = client.isConnected();
  if (const auto* tab = activeTab(seen)) {
    const auto& pointers = client.agentPointers();
    if (auto it = pointers.find(tab->id); it != pointers.end()) seen.activePointer = it->second;
  }
  return seen;
}

std::optional<std::string> appName(const Seen& seen, int64_t windowId) {
  for (const auto& app : seen.apps) {
    const auto ids = app.windowIds();
    if (std::find(ids.begin(), ids.end(), windowId) != ids.end()) return app.name;
  }
  for (const auto& t : seen.tabs)
    if (t.windowId == windowId) return t.app;
  return std::nullopt;
}

std::string caption(const std::optional<std::string>& app) {
  if (!app || app->empty()) return "Rodazi's screen";
  return "Rodazi's screen \u00b7 " + *app;
}

bool isShowing(const Seen& seen, int64_t windowId) {
  if (seen.videoSize.width <= 0) return false;
  const auto* tab = activeTab(seen);
  return tab && tab->windowId == windowId;
}

double aspect(const Seen& seen, int64_t windowId) {
  if (isShowing(seen, windowId))
    return seen.videoSize.width > 0 && seen.videoSize.height > 0 ? seen.videoSize.width / seen.videoSize.height
                                                                 : defaultAspect;
  for (const auto& t : seen.tabs)
    if (t.windowId == windowId)
      return t.width >= 1 && t.height >= 1 ? double(t.width) / double(t.height) : defaultAspect;
  return defaultAspect;
}

std::optional<std::string> status(const Seen& seen, int64_t windowId) {
  if (seen.busy) return seen.busyStatus;
  if (seen.holdingWindowIds.count(windowId)) return std::string(holdingLine);
  return std::nullopt;
}

std::string fullStatus(const Seen& seen, int64_t windowId) {
  return status(seen, windowId).value_or(std::string(inControlLine));
}

bool needsWatch(const Seen& seen, int64_t windowId) {
  if (!seen.connected) return false;
  const auto* tab = activeTab(seen);
  return !(tab && tab->windowId == windowId);
}

void watch(int64_t windowId, MirrorClient& client) {
  if (!needsWatch(Seen::of(client), windowId)) return;
  ViewerLog::log("zuro dela \u00b7 pedindo a janela " + std::to_string(windowId) + " para assistir");
  client.openTab(windowId, true, false, std::nullopt);
}

std::string cardLabel(const std::optional<std::string>& app, bool expanded) {
  return caption(app) + ". " + (expanded ? "Double tap to shrink" : "Double tap to enlarge");
}

FrameLook FrameLook::of(const Seen& seen, int64_t windowId, double corner) {
  FrameLook f;
  f.windowId = windowId;
  f.aspect = HerScreen::aspect(seen, windowId);
  f.showing = isShowing(seen, windowId);
  f.pointer = seen.activePointer;
  f.corner = corner;
  return f;
}

CardLook CardLook::of(const Seen& seen, int64_t windowId, bool expanded, std::optional<double> maxScreenHeight) {
  CardLook c;
  c.windowId = windowId;
  const auto app = appName(seen, windowId);
  c.caption = HerScreen::caption(app);
  c.expanded = expanded;
  c.galleryButton = showsGalleryButton(seen);
  c.sizeSymbol = expanded ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right";
  c.frame = FrameLook::of(seen, windowId, pictureCorner);
  if (expanded) c.placeholder = PlaceholderLook{std::string(showingAbove), c.frame.aspect, pictureCorner};
  c.maxScreenHeight = maxScreenHeight;
  c.status = HerScreen::status(seen, windowId);
  c.label = cardLabel(app, expanded);
  return c;
}

std::string CardLook::plainText() const {
  std::string picture = placeholder ? placeholder->text : frame.showing ? "live video" : std::string(waitingLine);
  std::string out = "[" + caption + "] " + picture;
  if (status) out += " · " + *status;
  return out;
}

FullLook FullLook::of(const Seen& seen, int64_t windowId, double bottomInset) {
  FullLook f;
  f.windowId = windowId;
  f.caption = HerScreen::caption(appName(seen, windowId));
  f.frame = FrameLook::of(seen, windowId, pictureCorner);
  f.status = fullStatus(seen, windowId);
  f.bottomInset = bottomInset;
  return f;
}

}  // namespace tethra::HerScreen
