#pragma once
// The client's state of the tab front, activation, reactivation and the
// viewport counter, as rows of the client's state table (see MirrorClient.h).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "TethraKit/Desk/DeskSnapshot.h"
#include "TethraKit/Tabs/BouncingApps.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Tabs/ReturningTab.h"
#include "TethraKit/Video/PlayoutClock.h"

namespace tethra {

// The device's visible area in pixels, as the app measures it.
struct AreaPixels {
  double width = 0;
  double height = 0;
  friend bool operator==(const AreaPixels&, const AreaPixels&) = default;
};

// The permission to record the device's microphone; answers on any thread.
class MicPermission {
 public:
  virtual ~MicPermission() = default;
  virtual void request(std::function<void(bool granted)> answer) = 0;
  // Always refuses: the client that runs on the Mac itself records nothing.
  static std::shared_ptr<MicPermission> refusing();
  // Answers with a fixed value (the command-line device's flag).
  static std::shared_ptr<MicPermission> fixed(bool granted);
};

namespace mirror_client_types {
using IconCache = std::map<std::string, KitImage>;
using Hook = std::function<void()>;
using DeskOpeners = std::map<std::string, DeskOpener>;
}  // namespace mirror_client_types

}  // namespace tethra

// access, kind, type, name, starting value (see TETHRA_MIRROR_CLIENT_STATE).
#define TETHRA_MIRROR_CLIENT_TAB_STATE(X)                                                  \
  X(PRIV, OBS, bool, needsAdoptAfterClose, false)                                         \
  X(PRIV, PLAIN, std::optional<ReturningTab>, returningTab, std::nullopt)                 \
  X(PRIV, PLAIN, corvane::Scheduled, reactivationDeadline, corvane::Scheduled{})          \
  X(RW, PLAIN, IdSet, setAsideWindowIds, IdSet{})                                         \
  X(RW, PLAIN, std::optional<int64_t>, adoptionHold, std::nullopt)                        \
  X(RW, PLAIN, bool, keepsChosenActive, false)                                            \
  X(RW, PLAIN, bool, holdsAutoActivation, false)                                          \
  X(PRIV, PLAIN, std::optional<int64_t>, chosenActive, std::nullopt)                      \
  X(PRIV, PLAIN, std::optional<int64_t>, chosenWindow, std::nullopt)                      \
  X(PRIV, PLAIN, IdSet, yieldedTabs, IdSet{})                                             \
  X(READ, PLAIN, std::optional<Time>, lastActivateAt, std::nullopt)                       \
  X(READ, OBS, bool, isAwaitingActiveFrame, false)                                        \
  X(PRIV, PLAIN, corvane::Scheduled, awaitingWatchdog, corvane::Scheduled{})              \
  X(READ, OBS, KitImage, frame, KitImage{})                                               \
  X(READ, OBS, VideoPixelSize, videoSize, VideoPixelSize{})                               \
  X(RW, PLAIN, mct::Hook, rendererReset, mct::Hook{})                                     \
  X(READ, OBS, int64_t, viewportSeq, 0)                                                   \
  X(RW, OBS, AreaPixels, visibleAreaPixels, AreaPixels{})                                 \
  X(READ, OBS, std::optional<Time>, openedAt, std::nullopt)                               \
  X(READ, OBS, mct::IconCache, iconCache, mct::IconCache{})                               \
  X(PRIV, PLAIN, corvane::Scheduled, bounceCheck, corvane::Scheduled{})                    \
  X(READ, OBS, std::optional<AreaPixels>, desktopShapeArea, std::nullopt)                 \
  X(READ, OBS, bool, macPointerVisible, false)                                            \
  X(READ, OBS, bool, audioEnabled, false)                                                 \
  X(RW, OBS, std::optional<DeviceNetwork>, network, std::nullopt)                         \
  X(PRIV, PLAIN, std::optional<VideoPauseNote>, pauseNote, std::nullopt)                  \
  X(READ, OBS, bool, micDenied, false)                                                    \
  X(READ, OBS, std::vector<DeskItem>, desk, std::vector<DeskItem>{})                     \
  X(READ, OBS, bool, deskStacks, true)                                                    \
  X(READ, OBS, mct::DeskOpeners, deskOpeners, mct::DeskOpeners{})                         \
  X(RW, PLAIN, std::shared_ptr<MicPermission>, micPermissionSource, MicPermission::refusing())
