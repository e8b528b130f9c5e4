#include "CorvaneApp/Dashboard/OnboardingFlow.h"

#include <chrono>

namespace corvane {

namespace {
bool pastPairing(OnboardingStage s) { return s == OnboardingStage::account || s == OnboardingStage::live; }
}  // namespace

HostClock::WallTime OnboardingFlow::distantPast() {
  // 1 January 1700: far before any pairing and still inside the clock's range.
  using namespace std::chrono;
  return time_point_cast<HostClock::WallTime::duration>(sys_days{year{1700} / January / 1});
}

void OnboardingFlow::observe(OnboardingStage stored, std::optional<HostClock::WallTime> pairRequestedAt,
                             HostClock::WallTime now) {
  if (!seen_) {
    seen_ = true;
    shown_ = Page::of(stored);
    lastStage_ = stored;
    lastPairRequest_ = pairRequestedAt;
    return;
  }
  if (pairRequestedAt != lastPairRequest_) {
    lastPairRequest_ = pairRequestedAt;
    visiting_.reset();
  }
  if (stored != lastStage_) {
    const auto from = lastStage_;
    lastStage_ = stored;
    stageChanged(from, stored, now);
  }
}

void OnboardingFlow::stageChanged(OnboardingStage from, OnboardingStage to, HostClock::WallTime now) {
  visiting_.reset();
  if (shown_ && shown_->kind == Page::Kind::paired && pastPairing(to)) return;
  if (from == OnboardingStage::pair && pastPairing(to)) shown_ = Page::pairedAt(now);
  else shown_ = Page::of(to);
}

OnboardingFlow::Page OnboardingFlow::page(OnboardingStage stored) const {
  if (visiting_) return Page::of(*visiting_);
  return shown_ ? *shown_ : Page::of(stored);
}

OnboardingFlow::PageView OnboardingFlow::view(OnboardingStage stored) const {
  const Page p = page(stored);
  PageView v;
  v.step = OnboardingStages::step(p.stage);
  if (p.kind == Page::Kind::paired) {
    v.view = View::pair;
    v.pairedAt = p.date;
    v.hasBack = v.hasContinue = true;
    return v;
  }
  if (pastPairing(stored)) v.pairedAt = distantPast();
  switch (p.stage) {
    case OnboardingStage::welcome:
      v.view = View::welcome;
      v.pairedAt.reset();
      v.hasContinue = true;
      break;
    case OnboardingStage::permissions:
    case OnboardingStage::recommended:
    case OnboardingStage::reopening:
      v.view = View::permissions;
      v.pairedAt.reset();
      v.isReopening = p.stage == OnboardingStage::reopening;
      v.hasBack = true;
      v.hasContinue = visiting_ == OnboardingStage::permissions;
      break;
    case OnboardingStage::pair:
      v.view = View::pair;
      v.hasBack = true;
      v.hasContinue = visiting_ == OnboardingStage::pair;
      break;
    case OnboardingStage::account:
    case OnboardingStage::live:
      v.view = View::account;
      v.pairedAt.reset();
      v.isLive = p.stage == OnboardingStage::live;
      v.hasBack = true;
      break;
  }
  return v;
}

OnboardingFlow::ModelCall OnboardingFlow::back(OnboardingStage stored) {
  const auto v = view(stored);
  if (!v.hasBack) return ModelCall::none;
  switch (v.view) {
    case View::welcome: return ModelCall::none;
    case View::permissions:
      visiting_.reset();
      return ModelCall::backToWelcome;
    case View::pair: visiting_ = OnboardingStage::permissions; return ModelCall::none;
    case View::account: visiting_ = OnboardingStage::pair; return ModelCall::none;
  }
  return ModelCall::none;
}

OnboardingFlow::ModelCall OnboardingFlow::proceed(OnboardingStage stored) {
  const auto v = view(stored);
  if (!v.hasContinue) return ModelCall::none;
  const Page p = page(stored);
  if (p.kind == Page::Kind::paired) {
    shown_ = Page::of(stored);
    return ModelCall::none;
  }
  switch (v.view) {
    case View::welcome:
      visiting_.reset();
      return ModelCall::continueFromWelcome;
    case View::permissions: continueFrom(OnboardingStage::permissions, stored); return ModelCall::none;
    case View::pair: continueFrom(OnboardingStage::pair, stored); return ModelCall::none;
    case View::account: return ModelCall::none;
  }
  return ModelCall::none;
}

void OnboardingFlow::continueFrom(OnboardingStage from, OnboardingStage stored) {
  visiting_ = OnboardingStages::forward(from, stored);
}

}  // namespace corvane
