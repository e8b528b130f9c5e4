#pragma once
// One mirrored picture that viewers see as a tab: the whole desktop (id 0) or
// one Mac window, with its own capturer, encoders and per-tab state.
//
// Everything given when the tab is built is fixed for its life; every value
// that changes sits in its own lock box and is read or changed in one short
// locked section. The only nesting is `state` before `frozenFrame`. The methods
// are thin: each applies a rule value to the stored value under its lock and
// hands back what the caller needs; none starts or stops anything except the
// video-encoder calls of `refreshVideo` and `resetVideo`. Any thread may call
// them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Adapt/KeyframeCauses.h"
#include "CorvaneCore/Adapt/LookLedger.h"
#include "CorvaneCore/Adapt/ResizeTrace.h"
#include "CorvaneCore/Adapt/ResolutionLadder.h"
#include "CorvaneCore/Adapt/ResolutionSnapshot.h"
#include "CorvaneCore/Adapt/StateLogPacing.h"
#include "CorvaneCore/Auto/AutoStillRefresh.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Measure/EncodedTally.h"
#include "CorvaneCore/Measure/EncoderDemand.h"
#include "CorvaneCore/Measure/EncoderObedience.h"
#include "CorvaneCore/Policies/BlackOnReturn.h"
#include "CorvaneCore/Policies/FitTarget.h"
#include "CorvaneCore/Policies/ParkingSpot.h"
#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneCore/Policies/TrafficLights.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneEngine/Capture/CaptureBuffer.h"
#include "CorvaneEngine/Capture/EffectBase.h"
#include "CorvaneEngine/Capture/FrameShade.h"
#include "CorvaneEngine/Video/EncodedVideoFrame.h"
#include "CorvaneEngine/Video/VideoEncoder.h"

namespace corvane {

class JpegEncoder;
class StillRefresher;
class WindowAdapter;
class WindowCapturer;

class Tab {
 public:
  // One captured frame; copies share the pixels, so one frame can sit in
  // several boxes without being copied.
  using PixelBox = CaptureBuffer;

  // Automatic-quality bookkeeping; a change of the setting starts it afresh.
  struct AutoRun {
    bool runs = false;
    EncoderObedience obedience;
    std::optional<int64_t> asked;  // bits per second
    std::optional<HostClock::time_point> loggedAt;
    AutoStillRefresh::Memory rest;
    std::optional<int64_t> restQP;
    RestRise rise;
    LandingHold landing;
    int64_t landingSkipped = 0;
    bool operator==(const AutoRun&) const = default;
  };

  struct State {
    bool holdsFrame = false;
    bool frozen = false;
    std::optional<HostClock::time_point> frozenSince;
    bool missedWhileFrozen = false;
    bool holdsBackFrame = false;
    // The kept picture may be older than the window, until the next is kept:
    // the capture drew one while no device was connected and it was let go, or
    // a device brought the tab forward and waits for the window as it is now.
    bool keptFrameStale = false;
    bool videoIdle = false;
    bool isActive = false;
    bool started = false;
    int64_t fullWidth = 0;
    int64_t fullHeight = 0;
    // Counts the capture's (re)starts and resizes, so a one-off capture taken
    // across one can be told from one taken of the window as it is now.
    int64_t captures = 0;
    int64_t nominalWidth = 0;
    int64_t scale = TabInfo::defaultScale;
    int64_t zoomSteps = 0;
    bool fixed = false;
    std::optional<int64_t> appliedBitrate;
    std::optional<int64_t> appliedMaxQP;
    ResolutionLadder resolution;
    EncoderDemand demand;
    struct Reading {
      ResolutionDemand demand;
      std::optional<double> peak;
      bool operator==(const Reading&) const = default;
    };
    std::optional<Reading> lastResolution;
    double requestedScale = 1.0;
    double capturedScale = 1.0;
    AutoRun autoRun;  // `auto` is a keyword here
  };

  // What `unfreeze` hands back.
  struct Thawed {
    bool missedWhileFrozen = false;
    HostClock::duration frozenFor{};
    std::optional<PixelBox> heldFrame;
  };

  struct Fitted {
    std::optional<FitTarget> target;
    std::optional<HostClock::time_point> at;
  };

  // Everything fixed at construction, filled by the opener in one place.
  struct Fixed {
    int64_t id = 0;
    int64_t slot = 0;
    std::optional<ParkingSpot> parking;
    // The virtual display was asked for and could not be made: `parking` is
    // the owner's monitor instead.
    bool virtualUnavailable = false;
    std::optional<WindowInfo> info;  // none only for the desktop tab
    std::shared_ptr<WindowAdapter> adapter;
    std::shared_ptr<WindowCapturer> capturer;
    bool isPrompt = false;
    std::optional<PromptKind> promptKind;
    std::optional<int64_t> basePid;
    bool isAbout = false;
    std::optional<TrafficLights> lights;
    std::shared_ptr<JpegEncoder> encoder;
    std::shared_ptr<VideoEncoder> video;
    std::shared_ptr<StillRefresher> still;
  };

  // The app a tab without a window (the desktop tab) reports.
  static constexpr std::string_view noWindowApp = "Zuro";
  static constexpr int64_t autoMinimumBps = 250'000;
  static constexpr double autoLogSpacing = 1.0;  // seconds between obedience lines
  static constexpr double plainThumbnailInterval = 1.0;

  explicit Tab(Fixed fixed);
  Tab(Fixed fixed, State initial);
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  const int64_t id;
  const int64_t slot;
  const std::optional<ParkingSpot> parking;
  const bool virtualUnavailable;
  const std::optional<WindowInfo> info;
  const std::shared_ptr<WindowAdapter> adapter;
  const std::shared_ptr<WindowCapturer> capturer;
  const bool isPrompt;
  const std::optional<PromptKind> promptKind;
  const std::optional<int64_t> basePid;
  const bool isAbout;
  const std::optional<TrafficLights> lights;
  const std::shared_ptr<JpegEncoder> encoder;
  const std::shared_ptr<VideoEncoder> video;
  const std::shared_ptr<StillRefresher> still;

  Box<LookLedger> look;
  Box<std::shared_ptr<const EffectBase>> effectBase;
  Box<State> state;
  Box<std::optional<PixelBox>> lastFrame;
  Box<std::optional<PixelBox>> frozenFrame;
  Box<FrameShade::Watch> shade;
  Box<BlackOnReturn> blackReturn;
  Box<std::optional<HostClock::time_point>> lastGalleryTile;
  Box<TrailingThrottle> plainThumbnail{TrailingThrottle{plainThumbnailInterval, std::nullopt, false}};
  Box<Fitted> fitted;
  Box<EncodedTally> encodedTally;
  Box<int64_t> refreshEncodes;
  Box<KeyframeCauses> keyframeCauses;
  Box<std::optional<ResizeTrace>> resizeTrace;
  Box<std::optional<PixelBox>> scenePicture;
  Box<std::optional<PixelBox>> fallbackPicture;
  Box<std::optional<std::string>> liveTitle;

  // Read-only views.
  std::optional<PixelBox> latestFrame() const { return lastFrame.get(); }
  bool hasCurrentFrame() const;
  // Whether the kept picture may predate what the window drew since (see `keptFrameStale`).
  bool keptFrameMayBeStale() const;
  void markKeptFrameStale();
  // `picture` is kept as the tab's newest.
  void keepFrame(const PixelBox& picture);
  bool isActive() const;
  // A capture (re)start delivered pictures of this size at the scale asked for.
  void noteCaptured(int64_t width, int64_t height) {
    state.with([&](State& s) {
      s.fullWidth = width;
      s.fullHeight = height;
      s.capturedScale = s.requestedScale;
      ++s.captures;
    });
  }
  bool isStarted() const;
  std::pair<int64_t, int64_t> nominalSize() const;
  std::pair<int64_t, int64_t> budgetSize() const;
  TabInfo summary() const;
  std::optional<ResolutionSnapshot> resolutionReading() const;
  // The sizes from one state, for callers that already hold it.
  static std::pair<int64_t, int64_t> nominalSize(const State& s);
  static std::pair<int64_t, int64_t> budgetSize(const State& s);

  // Frames and freezing. True: the tab is frozen and the caller drops the frame.
  bool missesFrame(const CaptureBuffer& buffer);
  std::optional<Thawed> unfreeze(HostClock::time_point now = HostClock::now());

  // Video and keyframes.
  bool refreshVideo(std::optional<VideoEncoder::Refresh> still, std::string_view reason);
  void resetVideo();
  std::vector<std::string> noteEncoded(const EncodedVideoFrame& frame);
  struct ResizeStep {
    std::optional<std::string> line;
    std::optional<double> pendingSince;
  };
  ResizeStep captureResize(ResizeTrace::Size size, double atMs);

  // Thumbnails, gallery tiles and title.
  bool galleryTileDue(double every, HostClock::time_point now);
  TrailingThrottle::Decision offerPlainThumbnail(HostClock::time_point at);
  void firePlainThumbnail(HostClock::time_point at);
  bool noteTitle(const std::string& title);

  // Resolution ladder.
  std::optional<double> observeResolution(double ratio, HostClock::time_point at);
  void noteDemand(const EncodedVideoFrame& frame, HostClock::time_point at);
  struct ResolutionChange {
    double scale = 1;
    ResolutionDemand demand;
  };
  std::optional<ResolutionChange> observeResolution(int64_t budgetBps, int64_t nominal, HostClock::time_point at);
  bool resetResolution();

  // Automatic quality.
  bool noteAuto(bool runs);
  struct AutoAsk {
    int64_t asked = 0;
    bool isNew = false;
    std::optional<std::string> line;
  };
  AutoAsk askAuto(int64_t budgetBps, HostClock::time_point at);
  void noteAutoEncoded(const EncodedVideoFrame& frame, bool isRest, HostClock::time_point at);
  std::optional<double> raiseForRest();
  std::optional<double> landForMotion(const EncodedVideoFrame& frame, int64_t budgetBps, HostClock::time_point at);
  std::pair<LandingHold::Verdict, int64_t> judgeLanding(const EncodedVideoFrame& frame, HostClock::time_point at);
  std::optional<AutoStillRefresh::Encoding> chooseAutoRest(std::optional<int64_t> provenCapBps, int64_t presetQP);

 private:
  static ResolutionLadder::Pace pace(const State& s);
};

}  // namespace corvane
