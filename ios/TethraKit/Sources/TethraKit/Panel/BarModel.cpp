#include "TethraKit/Panel/BarModel.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

namespace tethra {

// ---- HoldGesture

std::optional<HoldGesture::time_point> HoldGesture::holdDue() const {
  if (phase_ != Phase::pressing) return std::nullopt;
  return pressedAt_ + corvane::HostClock::fromSeconds(holdAfter_);
}

void HoldGesture::press(MotionPoint p, time_point now) {
  if (phase_ != Phase::idle) return;
  phase_ = Phase::pressing;
  start_ = p;
  pressedAt_ = now;
  dragged_ = false;
  if (events_.pressing) events_.pressing();
  time(now);  // a zero wait holds at once
}

void HoldGesture::time(time_point now) {
  if (phase_ != Phase::pressing || now < *holdDue()) return;
  phase_ = Phase::held;
  if (events_.changed) events_.changed(std::nullopt);
}

void HoldGesture::move(MotionPoint p, time_point now) {
  time(now);
  if (phase_ == Phase::pressing) {
    if (std::hypot(p.x - start_.x, p.y - start_.y) > maxDistance) {
      // The long press failed: the press is over without a hold or a tap.
      phase_ = Phase::failed;
      if (events_.ended) events_.ended();
    }
    return;
  }
  if (phase_ != Phase::held) return;
  dragged_ = true;
  if (events_.changed) events_.changed(p);
}

void HoldGesture::release(MotionPoint p, time_point now) {
  if (phase_ == Phase::idle) return;
  if (phase_ == Phase::failed) {
    phase_ = Phase::idle;
    return;
  }
  move(p, now);
  if (phase_ == Phase::failed) {
    phase_ = Phase::idle;
    return;
  }
  phase_ = Phase::idle;
  if (events_.ended) events_.ended();
  if (events_.tap) events_.tap();
}

// ---- TextRowModel

std::string TextRowModel::placeholder() const {
  if (status.hasQuestion) return "Answer Rodazi";
  if (status.isBusy) return status.text;
  return "Ask Rodazi\u2026";
}

// ---- BarModel

std::shared_ptr<BarModel> BarModel::make(boost::asio::io_context& main, std::function<Inputs()> inputs,
                                         std::shared_ptr<PanelLive> live, Binding<Mode> mode,
                                         Binding<std::string> draft, Binding<bool> fieldFocus, Actions actions) {
  return std::shared_ptr<BarModel>(new BarModel(main, std::move(inputs), std::move(live), std::move(mode),
                                                std::move(draft), std::move(fieldFocus), std::move(actions)));
}

BarModel::BarModel(boost::asio::io_context& main, std::function<Inputs()> inputs, std::shared_ptr<PanelLive> live,
                   Binding<Mode> mode, Binding<std::string> draft, Binding<bool> fieldFocus, Actions actions)
    : main_(main),
      inputsOf_(std::move(inputs)),
      in_(inputsOf_()),
      live_(std::move(live)),
      mode_(std::move(mode)),
      draft_(std::move(draft)),
      fieldFocus_(std::move(fieldFocus)),
      actions_(std::move(actions)),
      gesture_(in_.holdAfter, HoldGesture::Events{[this] {
                                                    pressed_ = true;
                                                    run(actions_.onPressBegan);
                                                  },
                                                  [this](std::optional<MotionPoint> d) { holdChanged(d); },
                                                  [this] { ended(); }, [this] { tapped(); }}) {
  seenBusy_ = in_.status.isBusy;
  seenFocus_ = fieldFocus_.get();
}

void BarModel::later(double seconds, std::function<void(BarModel&)> job) {
  corvane::schedule(main_.get_executor(), corvane::HostClock::fromSeconds(seconds),
                    [weak = weak_from_this(), job = std::move(job)] {
                      if (auto self = weak.lock()) job(*self);
                    });
}

void BarModel::appear() {
  seenMode_.reset();
  refresh();
}

void BarModel::refresh() {
  if (refreshing_) {
    again_ = true;
    return;
  }
  refreshing_ = true;
  do {
    again_ = false;
    in_ = inputsOf_();
    gesture_.setHoldAfter(in_.holdAfter);
    const Mode m = mode_.get();
    if (seenMode_ != m) {
      seenMode_ = m;
      modeChanged(m);
    }
    const bool busy = in_.status.isBusy;
    // A handler's write through a binding is itself a change to look at.
    if (busy && !seenBusy_ && fieldFocus_.get()) {
      fieldFocus_.set(false);
      again_ = true;
    }
    seenBusy_ = busy;
    const bool focus = fieldFocus_.get();
    if (!focus && seenFocus_ && mode_.get() == Mode::text && showsField_) {
      mode_.set(Mode::voice);
      again_ = true;
    }
    seenFocus_ = focus;
    if (auto text = stageText(); !text.empty()) heldStageText_ = std::move(text);
  } while (again_);
  refreshing_ = false;
  if (onRefresh) onRefresh();
}

void BarModel::modeChanged(Mode m) {
  if (m == Mode::text) {
    fieldMounted_ = true;
    showsField_ = true;
    later(modeSettle, [](BarModel& b) {
      if (b.mode_.get() == Mode::text) b.fieldFocus_.set(true);
      b.refresh();
    });
  } else {
    showsField_ = false;
    later(modeSettle, [](BarModel& b) {
      if (b.mode_.get() == Mode::voice) {
        b.fieldFocus_.set(false);
        b.fieldMounted_ = false;
      }
      b.refresh();
    });
  }
}

// ---- derived values

double BarModel::orbSide() const {
  if (in_.orbSize) return *in_.orbSize;
  if (in_.compact) return 56;
  return in_.chatOpen ? 76 : 56;
}

double BarModel::stageEnds() const { return 2 * ((orbSide() - 46) * 0.5 + 46 + 12); }

bool BarModel::live() const { return live_->phase() != PanelLive::Phase::idle && live_->mode() == PanelLive::Mode::free; }

bool BarModel::held() const { return holding_ || live_->isHolding(); }

BarModel::PillState BarModel::pillState() const {
  if (showsField_) return PillState::text;
  if (live()) return PillState::live;
  const bool someHold = holding_ || live_->isHolding();
  if (in_.status.isBusy && !someHold) return PillState::working;
  if (in_.status.hasQuestion && !someHold) return PillState::question;
  return PillState::microphone;
}

bool BarModel::stageOpen() const {
  const auto s = pillState();
  return s == PillState::live || s == PillState::working || s == PillState::question;
}

std::string BarModel::stageText() const {
  switch (pillState()) {
    case PillState::microphone:
    case PillState::text: return {};
    case PillState::working: return in_.status.text;
    case PillState::question: return std::string(RodaziBar::waitingForAnswer);
    case PillState::live:
      switch (live_->phase()) {
        case PanelLive::Phase::idle: return {};
        case PanelLive::Phase::connecting: return "Connecting\u2026";
        case PanelLive::Phase::listening: return "Listening";
        case PanelLive::Phase::thinking: return "Thinking\u2026";
        case PanelLive::Phase::speaking: return "Speaking";
        case PanelLive::Phase::asking: return in_.status.text;
      }
  }
  return {};
}

std::string BarModel::stageWords() const {
  auto text = stageText();
  return text.empty() ? heldStageText_ : text;
}

bool BarModel::showsSideButtons() const { return in_.chatOpen && !live() && in_.sideButtons; }

double BarModel::stageTextLimit() const {
  if (!in_.availableWidth) return maxStageWords;
  const double reserve = showsSideButtons() ? sideReserve : 0;
  return std::min(std::max(*in_.availableWidth - reserve - stageEnds(), minStageWords), maxStageWords);
}

double BarModel::stageWidth() const {
  return stageEnds() + std::min(stageTextLimit(), std::max(measuredStageWidth_, minStageWords));
}

double BarModel::stageOffset() const {
  return stageOpen() ? stageWidth() * 0.5 - (orbSide() - 46) * 0.5 - 23 : 0;
}

BarModel::StageButton BarModel::stageButton() const {
  switch (pillState()) {
    case PillState::working: return {StageAction::stop, "stop.fill", "Stop Rodazi", true};
    case PillState::question: return {StageAction::open, "questionmark", "Open the conversation", !in_.chatOpen};
    default: return {StageAction::endLive, "xmark", "End the live conversation", true};
  }
}

bool BarModel::stageWordsEnabled() const { return !in_.chatOpen && !live() && stageOpen(); }

std::string BarModel::stageWordsLabel() const {
  auto words = stageWords();
  if (in_.chatOpen || live()) return words;
  return words + " Open the conversation";
}

BarModel::SideButton BarModel::keyboardButton() const {
  if (mode_.get() == Mode::text) return {"mic.fill", "Talk instead", false};
  return {"keyboard", "Type instead", false};
}

bool BarModel::glowActive() const {
  return holding_ || live_->isHolding() || live() || live_->phase() == PanelLive::Phase::speaking;
}

double BarModel::glowBlur() const { return glowBlurAt(live_->level()); }

MotionPoint BarModel::glowScale() const { return glowScaleAt(live_->level()); }

double BarModel::glowOpacity() const { return glowActive() ? glowOpacityAt(live_->level()) : 0; }

OrbActivity BarModel::orbActivity() const {
  if (!in_.connected) return OrbActivity::asleep;
  if (pillState() == PillState::working) return OrbActivity::thinking;
  switch (live_->phase()) {
    case PanelLive::Phase::speaking: return OrbActivity::speaking;
    case PanelLive::Phase::asking: return OrbActivity::thinking;
    default: return OrbActivity::idle;
  }
}

bool BarModel::orbListening() const {
  return live() ? live_->phase() == PanelLive::Phase::listening : held();
}

double BarModel::orbScale() const {
  if (held()) return overCancel_ ? 1 : 1.14;
  return pressed_ ? 0.96 : 1;
}

std::string_view BarModel::orbLabel() const { return held() ? "Listening; release to send" : "Talk to Rodazi"; }

std::string_view BarModel::orbHint() const {
  return in_.chatOpen ? "Hold to talk. Double tap for a hands-free conversation."
                      : "Hold to talk. Double tap to open the conversation.";
}

PanelTint BarModel::glassTint() const { return in_.glassTint ? *in_.glassTint : RodaziBar::pillTint; }

double BarModel::cornerRadius() const {
  const double basis = pillState() == PillState::text ? (in_.compact ? 48 : 60) : orbSide();
  return basis / 2;
}

TextRowModel BarModel::textRow() const {
  return {in_.status, in_.compact ? 48.0 : 60.0, RodaziBar::canSend(in_.status, draft_.get(), in_.connected),
          in_.sendTint};
}

// ---- input

void BarModel::press(MotionPoint p, time_point now) {
  // The orb takes presses only while it shows: not under the open stage nor in the text row.
  if (stageOpen() || pillState() == PillState::text || gesture_.phase() != HoldGesture::Phase::idle) return;
  gesture_.press(p, now);
  if (auto due = gesture_.holdDue())
    holdTimer_ = corvane::schedule(main_.get_executor(), *due - corvane::HostClock::now(),
                                   [weak = weak_from_this()] {
                                     if (auto self = weak.lock()) self->gesture_.time(corvane::HostClock::now());
                                   });
}

void BarModel::move(MotionPoint p, time_point now) { gesture_.move(p, now); }

void BarModel::release(MotionPoint p, time_point now) {
  holdTimer_.cancel();
  gesture_.release(p, now);
}

void BarModel::holdChanged(std::optional<MotionPoint> drag) {
  if (!holding_) {
    holding_ = true;
    justHeld_ = true;
    run(actions_.onHoldBegan);
  }
  bool over = false;
  if (drag) {
    const auto& f = cancelFrame_;
    const double x0 = f.x - cancelGrowX, x1 = f.x + f.width + cancelGrowX;
    const double y0 = f.y - cancelGrowY, y1 = f.y + f.height + cancelGrowY;
    over = drag->x >= x0 && drag->x < x1 && drag->y >= y0 && drag->y < y1;
  }
  if (over != overCancel_) {
    overCancel_ = over;
    if (actions_.onCancelHover) actions_.onCancelHover(over);
  }
}

void BarModel::ended() {
  pressed_ = false;
  if (!holding_) return;
  holding_ = false;
  const bool cancelled = overCancel_;
  overCancel_ = false;
  if (actions_.onCancelHover) actions_.onCancelHover(false);
  run(cancelled ? actions_.onHoldCancelled : actions_.onHoldEnded);
  later(justHeldFor, [](BarModel& b) { b.justHeld_ = false; });
}

void BarModel::tapped() {
  pressed_ = false;
  if (justHeld_) {
    justHeld_ = false;
    return;
  }
  run(in_.chatOpen ? actions_.onLive : actions_.onOpen);
}

void BarModel::stageWordsMeasured(double width) { measuredStageWidth_ = std::ceil(width); }

void BarModel::tapStageWords() {
  if (stageWordsEnabled()) run(actions_.onOpen);
}

void BarModel::tapStageButton() {
  if (!stageOpen()) return;
  const auto b = stageButton();
  if (!b.enabled) return;
  switch (b.action) {
    case StageAction::stop: run(actions_.onStop); break;
    case StageAction::open: run(actions_.onOpen); break;
    case StageAction::endLive: run(actions_.onEndLive); break;
  }
}

void BarModel::tapKeyboardButton() {
  if (!showsSideButtons()) return;
  if (mode_.get() == Mode::text) {
    mode_.set(Mode::voice);
    refresh();
  } else {
    run(actions_.onTextMode);
  }
}

void BarModel::activateOrb() {
  if (stageOpen()) return;
  run(in_.chatOpen ? actions_.onLive : actions_.onOpen);
}

void BarModel::submitField() { run(actions_.onSend); }

void BarModel::tapTextStop() {
  if (textRow().showsStop()) run(actions_.onStop);
}

}  // namespace tethra
