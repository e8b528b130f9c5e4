#pragma once
// The first-run flow's own state over the stage the model stores: which page
// shows, the Back and Continue each page gets, the pairing moment the pair
// page draws, the hold on the pair page right after a device paired, and the
// visit of an earlier page reached with Back. Qt-free; the window's flow feeds
// it what the model says and carries out the model calls it answers.
#include <optional>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/Onboarding.h"

namespace corvane {

class OnboardingFlow {
 public:
  static constexpr int width = 560, height = 720;
  static constexpr int fadeMs = 300;
  // The pairing moment the pair page is handed once a device paired long ago:
  // long before any pairing, so the ring shows its finished picture at once.
  static HostClock::WallTime distantPast();

  // The page on show: a stage's own page, or the pair page held in its paired
  // state since the moment the flow noticed the pairing.
  struct Page {
    enum class Kind { stage, paired };
    Kind kind = Kind::stage;
    OnboardingStage stage = OnboardingStage::welcome;  // stage
    HostClock::WallTime date{};                        // paired
    static Page of(OnboardingStage s) { return {Kind::stage, s, {}}; }
    static Page pairedAt(HostClock::WallTime t) { return {Kind::paired, OnboardingStage::pair, t}; }
    // Same case, same payload (dates exactly).
    friend bool operator==(const Page& a, const Page& b) {
      if (a.kind != b.kind) return false;
      return a.kind == Kind::stage ? a.stage == b.stage : a.date == b.date;
    }
  };

  enum class View { welcome, permissions, pair, account };
  // What the page's own Back or Continue asks of the model, besides the flow's state.
  enum class ModelCall { none, continueFromWelcome, backToWelcome };

  // One page as it is built: its view, its flags and date, and which controls the flow hands it.
  struct PageView {
    View view = View::welcome;
    int step = 0;
    bool isReopening = false;
    bool isLive = false;
    std::optional<HostClock::WallTime> pairedAt;
    bool hasBack = false;
    bool hasContinue = false;
    friend bool operator==(const PageView&, const PageView&) = default;
  };

  std::optional<Page> shown() const { return shown_; }
  std::optional<OnboardingStage> visiting() const { return visiting_; }

  // What the model says now; the first call is the first display. A change of
  // the stored stage or of the pairing request's moment moves the flow on.
  void observe(OnboardingStage stored, std::optional<HostClock::WallTime> pairRequestedAt, HostClock::WallTime now);

  Page page(OnboardingStage stored) const;
  PageView view(OnboardingStage stored) const;
  // The controls of the page on show; each answers what to call on the model.
  // A control the page was not handed does nothing.
  ModelCall back(OnboardingStage stored);
  ModelCall proceed(OnboardingStage stored);

 private:
  void stageChanged(OnboardingStage from, OnboardingStage to, HostClock::WallTime now);
  void continueFrom(OnboardingStage from, OnboardingStage stored);

  std::optional<Page> shown_;
  std::optional<OnboardingStage> visiting_;
  bool seen_ = false;
  OnboardingStage lastStage_ = OnboardingStage::welcome;
  std::optional<HostClock::WallTime> lastPairRequest_;
};

}  // namespace corvane
