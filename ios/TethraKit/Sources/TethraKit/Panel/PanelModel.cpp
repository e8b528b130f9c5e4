#include "TethraKit/Panel/PanelModel.h"

#include <boost/asio/post.hpp>

#include <algorithm>

#include "TethraKit/BuildSettings.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Voice/VoiceText.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace C = ThirdPartyAIConsent;

std::shared_ptr<PanelModel> PanelModel::make(boost::asio::io_context& main, std::shared_ptr<PanelClient> client,
                                             PanelVoice voice, std::shared_ptr<RodaziMacPlacement> placement,
                                             Binding<bool> expanded, Callbacks callbacks, Setup setup) {
  std::shared_ptr<PanelModel> p(new PanelModel(main, std::move(client), std::move(voice), std::move(placement),
                                               std::move(expanded), std::move(callbacks), std::move(setup)));
  // The bar lives inside the panel, so its actions may call the panel directly.
  PanelModel* self = p.get();
  BarModel::Actions a;
  a.onOpen = [self] {
    self->release();
    self->open();
  };
  a.onHoldBegan = [self] { self->beginHold(); };
  a.onHoldEnded = [self] { self->endHold(); };
  a.onHoldCancelled = [self] { self->cancelHold(); };
  a.onCancelHover = [self](bool over) {
    self->cancelling_ = over;
    self->changed();
  };
  a.onPressBegan = [self] {
    if (self->callbacks_.onPressBegan) self->callbacks_.onPressBegan();
  };
  a.onTextMode = [self] {
    if (self->callbacks_.onWantsKeyboard) self->callbacks_.onWantsKeyboard();
    self->open();
    self->setMode(Mode::text);
  };
  a.onSend = [self] { self->send(); };
  a.onStop = [self] { self->client_->stopAgent("button"); };
  a.onLive = [self] {
    self->release();
    self->live();
  };
  a.onEndLive = [self] { self->voice_.live->stop(); };
  p->bar_ = BarModel::make(
      main, [self] { return self->barInputs(); }, p->voice_.live,
      Binding<Mode>{[self] { return self->mode_; }, [self](Mode m) { self->setMode(m); }},
      Binding<std::string>{[self] { return self->draft_; }, [self](std::string d) { self->setDraft(std::move(d)); }},
      Binding<bool>{[self] { return self->fieldFocused_; }, [self](bool f) { self->setFieldFocused(f); }},
      std::move(a));
  std::weak_ptr<PanelModel> weak = p;
  p->pressWatch_ = p->placement_->registrar()->observe("pressing", [weak](std::string_view, auto phase) {
    if (phase != ObservationRegistrar::Phase::didSet) return;
    if (auto s = weak.lock()) s->pressingChanged();
  });
  p->lift_.set(p->placement_->lift());
  p->liftWatch_ = p->placement_->registrar()->observe("lift", [weak](std::string_view, auto phase) {
    if (phase != ObservationRegistrar::Phase::didSet) return;
    if (auto s = weak.lock()) {
      s->lift_.animate(s->placement_->lift(), lifting, corvane::HostClock::now());
      if (s->onChange) s->onChange();
    }
  });
  // Every step of the bar ends in a refresh: the drawing reads again after it.
  p->bar_->onRefresh = [self] {
    if (self->onChange) self->onChange();
  };
  return p;
}

void RodaziMacGaze::look(MotionPoint at, bool down) {
  TouchGaze::shared().look(at, down, corvane::referenceSeconds(corvane::HostClock::wallNow()));
}

PanelModel::PanelModel(boost::asio::io_context& main, std::shared_ptr<PanelClient> client, PanelVoice voice,
                       std::shared_ptr<RodaziMacPlacement> placement, Binding<bool> expanded, Callbacks callbacks,
                       Setup setup)
    : main_(main),
      client_(std::move(client)),
      voice_(std::move(voice)),
      placement_(std::move(placement)),
      expanded_(std::move(expanded)),
      callbacks_(std::move(callbacks)),
      defaults_(setup.defaults ? std::move(setup.defaults) : KitDefaults::standard()),
      prompt_([this]() -> std::optional<Request>& { return aiConsent_; }, [this] { acceptConsent(); },
              std::move(setup.openURL),
              setup.privacyPolicyURL.empty() ? std::string(BuildSettings::privacyPolicyURL)
                                             : std::move(setup.privacyPolicyURL)) {}

PanelModel::~PanelModel() = default;

PanelModel::Size PanelModel::size(Shape shape, double visibleHeight) {
  switch (shape) {
    case Shape::orb: return {orbSide, orbSide};
    case Shape::stage: return {stageWidth, orbSide};
    case Shape::listening: return listeningSize;
    case Shape::conversation:
      return {conversationWidth, std::max(std::min(visibleHeight - 2 * edge, conversationTallest), orbSide)};
  }
  return {};
}

std::string_view PanelModel::name(Shape s) {
  switch (s) {
    case Shape::orb: return "orb";
    case Shape::stage: return "stage";
    case Shape::listening: return "listening";
    case Shape::conversation: return "conversation";
  }
  return "";
}

bool PanelModel::inCall() const {
  return voice_.live->phase() != PanelLive::Phase::idle && voice_.live->mode() == PanelLive::Mode::free;
}

RodaziBarStatus PanelModel::status() const { return RodaziBarStatus(client_->agentTranscript()); }

PanelModel::Shape PanelModel::shape() const {
  if (expanded()) return Shape::conversation;
  if (holding_) return Shape::listening;
  if (inCall()) return Shape::stage;
  const auto s = status();
  if (s.isBusy || s.hasQuestion) return Shape::stage;
  return Shape::orb;
}

BarModel::Inputs PanelModel::barInputs() const {
  const bool open = expanded();
  BarModel::Inputs in;
  in.status = status();
  in.chatOpen = open;
  in.connected = client_->isConnected();
  in.compact = false;
  in.edgePadding = 0;
  in.sideButtons = open;
  if (open) {
    in.glassTint = fieldTint;
    in.sendTint = sendTint;
    in.availableWidth = 400;
  } else {
    in.orbSize = 72;
  }
  in.cancelBeside = !open;
  in.holdAfter = 0.5;
  in.pressScale = squeeze_.value(corvane::HostClock::now());
  return in;
}

void PanelModel::appear() {
  if (appeared_) return;
  appeared_ = true;
  const auto s = shape();
  reported_ = s;
  if (callbacks_.onShape) callbacks_.onShape(s);
  bar_->appear();
  follow();
}

void PanelModel::evaluate() {
  if (!appeared_) return;
  const auto s = shape();
  if (s != reported_) {
    reported_ = s;
    if (callbacks_.onShape) callbacks_.onShape(s);
  }
  follow();
  // The bar reads the same inputs (the conversation flag among them); its
  // refresh tells the drawing.
  bar_->refresh();
}

void PanelModel::changed() {
  if (appeared_) evaluate();
  else bar_->refresh();
}

void PanelModel::follow() {
  // Client and live session changes arrive inside their setters: evaluate
  // afterwards on the main strand, once for a burst of changes.
  auto onChange = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->evaluatePosted_) return;
    self->evaluatePosted_ = true;
    boost::asio::post(self->main_, [weak] {
      if (auto s = weak.lock()) {
        s->evaluatePosted_ = false;
        s->changed();
      }
    });
  };
  clientWatch_ = client_->registrar()->track(
      [this] {
        (void)shape();
        // The bar shows the assistant's status also while the open
        // conversation decides the shape without reading it.
        (void)client_->agentTranscript();
        (void)client_->isConnected();
        (void)client_->hostMirroring();
      },
      onChange);
  liveWatch_ = voice_.live->registrar()->track(
      [this] {
        (void)shape();
        (void)voice_.live->isHolding();
        // The listening card and the bar's glow show these.
        (void)voice_.live->level();
        (void)voice_.live->heardLive();
      },
      onChange);
}

void PanelModel::later(double seconds, std::function<void(PanelModel&)> job) {
  corvane::schedule(main_.get_executor(), corvane::HostClock::fromSeconds(seconds),
                    [weak = weak_from_this(), job = std::move(job)] {
                      if (auto self = weak.lock()) job(*self);
                    });
}

void PanelModel::open() {
  if (!expanded()) expanded_.set(true);
  changed();
}

void PanelModel::release() {
  if (squeeze_.target() != 1.0) squeeze_.animate(1.0, released, corvane::HostClock::now());
}

void PanelModel::pressingChanged() {
  if (placement_->pressing()) {
    if (!expanded() && !holding_) squeeze_.animate(squeezed, pressingMotion, corvane::HostClock::now());
  } else {
    release();
  }
  bar_->refresh();
}

void PanelModel::setDraft(std::string text) {
  draft_ = std::move(text);
  bar_->refresh();
}

void PanelModel::setFieldFocused(bool focused) {
  if (focused == fieldFocused_) return;
  fieldFocused_ = focused;
  if (callbacks_.onFieldFocus) callbacks_.onFieldFocus(focused);
  changed();
}

void PanelModel::setMode(Mode m) {
  if (m == mode_) return;
  mode_ = m;
  changed();
}

void PanelModel::barFrameChanged(MotionRect frame) {
  if (barFrame_ == frame) return;
  barFrame_ = frame;
  if (callbacks_.onBarFrame) callbacks_.onBarFrame(frame);
}

void PanelModel::ask(Request request) {
  if (C::needs(request.kind, request.provider, *defaults_)) {
    aiConsent_ = std::move(request);
    changed();
    return;
  }
  perform(request);
}

void PanelModel::beginHold() {
  ask(Request::make(C::Kind::voice, std::string(C::speechProvider), std::nullopt, RodaziLive::Mode::push));
}

void PanelModel::live() {
  ask(Request::make(C::Kind::voice, std::string(C::speechProvider), std::nullopt, RodaziLive::Mode::free));
}

void PanelModel::send() {
  auto text = VoiceText::trimmed(draft_);
  if (text.empty()) return;
  ask(Request::make(C::Kind::messages, client_->modelProvider(), std::move(text), std::nullopt));
}

void PanelModel::startHold() {
  release();
  holding_ = true;
  if (!expanded() && callbacks_.onHoldBegan) callbacks_.onHoldBegan();
  boost::asio::post(main_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    if (self->voice_.speaker) self->voice_.speaker->stop();
    self->voice_.live->beginHold();
  });
  changed();
}

void PanelModel::endHold() {
  // A hold that asked for consent never started.
  if (aiConsent_ && aiConsent_->mode == RodaziLive::Mode::push) return;
  release();
  holding_ = false;
  cancelling_ = false;
  (void)voice_.live->endHold();
  later(openAfterHold, [](PanelModel& p) {
    p.open();
    p.later(placeLineAfter, [](PanelModel& q) { q.voice_.live->placeHeldLine(false); });
  });
  changed();
}

void PanelModel::cancelHold() {
  if (aiConsent_ && aiConsent_->mode == RodaziLive::Mode::push) return;
  release();
  holding_ = false;
  cancelling_ = false;
  voice_.live->cancelHold();
  changed();
}

void PanelModel::perform(const Request& r) {
  if (r.text) {
    const bool sent = client_->sayToAgent(*r.text);
    // Typing that changed the draft meanwhile stays.
    if (sent && VoiceText::trimmed(draft_) == *r.text) setDraft({});
    changed();
    return;
  }
  if (r.mode == RodaziLive::Mode::push) return startHold();
  if (r.mode == RodaziLive::Mode::free)
    boost::asio::post(main_, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      if (self->voice_.speaker) self->voice_.speaker->stop();
      self->voice_.live->start(RodaziLive::Mode::free);
    });
}

void PanelModel::acceptConsent() {
  if (!aiConsent_) return;
  const Request r = *aiConsent_;
  C::allow(r.kind, r.provider, *defaults_);
  aiConsent_.reset();
  // The hold that asked has ended: the owner holds again.
  if (r.mode != RodaziLive::Mode::push) perform(r);
  changed();
}

void PanelModel::collapse() {
  setFieldFocused(false);
  setMode(Mode::voice);
  if (voice_.speaker) voice_.speaker->stop();
  voice_.live->stop();
  expanded_.set(false);
  changed();
}

void PanelModel::minimize() {
  setFieldFocused(false);
  setMode(Mode::voice);
  expanded_.set(false);
  changed();
}

void PanelModel::escape() {
  if (!expanded()) return;
  if (inCall()) minimize();
  else collapse();
}

void PanelModel::tapBar() {
  if (!expanded() && inCall()) open();
}

}  // namespace tethra
