#include "TethraKit/Cards/AgentLiveCards.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

namespace asio = boost::asio;
using Key = PendingToggles::Key;

// ---- pills and the frozen toggles ----

std::string_view AgentTogglePill::name(Key key) {
  switch (key) {
    case Key::wifi: return "Wi-Fi";
    case Key::bluetooth: return "Bluetooth";
    case Key::dark: break;
  }
  return "Dark";
}

std::string_view AgentTogglePill::symbol() const {
  switch (key) {
    case Key::wifi: return on ? "wifi" : "wifi.slash";
    case Key::bluetooth: return "bluetooth";
    case Key::dark: break;
  }
  return "circle.lefthalf.filled";
}

std::string AgentTogglePill::accessibilityLabel() const {
  return std::string(name(key)) + ", " + (on ? "on" : "off");
}

std::string agentAsOf(corvane::HostClock::WallTime at) { return "As of " + LocaleText::shortTime(at); }

std::string agentPillsText(const AgentTogglePills& pills) {
  std::string out;
  for (const auto& pill : pills)
    out += std::string(AgentTogglePill::name(pill.key)) + ": " + (pill.on ? "on" : "off") +
           (pill.tappable ? "" : " (cannot be switched)") + "\n";
  return out;
}

bool AgentTogglesSnapshot::cardValue(const AgentCard& card, Key key) {
  if (!card.toggles) return false;
  switch (key) {
    case Key::wifi: return card.toggles->wifi;
    case Key::bluetooth: return card.toggles->bluetooth;
    case Key::dark: break;
  }
  return card.toggles->dark;
}

AgentTogglePills AgentTogglesSnapshot::pills() const {
  AgentTogglePills out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto key = PendingToggles::allKeys[i];
    out[i] = {key, cardValue(card, key), false};
  }
  return out;
}

std::string AgentTogglesSnapshot::plainText() const { return agentPillsText(pills()) + agentAsOf(at) + "\n"; }

// ---- the live toggles ----

void AgentLiveToggles::Shared::set(PendingToggles next) {
  if (next == pending) return;
  pending = std::move(next);
  if (onChange) onChange();
}

AgentLiveToggles::AgentLiveToggles(AgentCard card, std::shared_ptr<MirrorClient> client)
    : card_(std::move(card)), client_(std::move(client)) {}

AgentLiveToggles::~AgentLiveToggles() {
  disappear();
  // A re-check still waiting keeps the storage alive but tells no one.
  shared_->onChange = nullptr;
}

void AgentLiveToggles::appear() {
  if (onScreen_) return;
  onScreen_ = true;
  client_->retainControlFeed();
  watch_ = client_->registrar()->observe("controlCenter", [this](std::string_view, auto phase) {
    if (phase == corvane::ObservationRegistrar::Phase::didSet) stateChanged();
  });
}

void AgentLiveToggles::disappear() {
  if (!onScreen_) return;
  onScreen_ = false;
  watch_.reset();
  client_->releaseControlFeed();
}

void AgentLiveToggles::stateChanged() {
  const auto& state = client_->controlCenter();
  // A new report redraws in any case; a report of no state prunes nothing.
  if (state) shared_->pending = shared_->pending.pruned(PendingToggles::actual(*state), corvane::SleepCountingClock::now());
  if (shared_->onChange) shared_->onChange();
}

bool AgentLiveToggles::actual(Key key) const {
  const auto& state = client_->controlCenter();
  if (!state) return AgentTogglesSnapshot::cardValue(card_, key);
  return PendingToggles::actual(*state).at(key);
}

bool AgentLiveToggles::shown(Key key) const { return shared_->pending.value(key, actual(key)); }

bool AgentLiveToggles::tappable(Key key) const {
  const auto& state = client_->controlCenter();
  if (!state) return false;
  switch (key) {
    case Key::wifi: return state->wifi.available;
    case Key::bluetooth: return state->bluetooth.available;
    case Key::dark: break;
  }
  return true;
}

void AgentLiveToggles::toggle(Key key) {
  const bool next = !shown(key);
  shared_->set(shared_->pending.setting(key, next, corvane::SleepCountingClock::now()));
  client_->control(PendingToggles::command(key, next));
  // The re-check owns the storage, not the card, and reads the Mac through a weak hold.
  auto recheck = [shared = shared_, weak = std::weak_ptr<MirrorClient>(client_)]() -> asio::awaitable<void> {
    co_await corvane::afterCountingSleep(PendingToggles::recheck);
    auto client = weak.lock();
    const auto& state = client ? client->controlCenter() : std::nullopt;
    shared->set(shared->pending.pruned(state ? PendingToggles::actual(*state) : PendingToggles::Actual{},
                                       corvane::SleepCountingClock::now()));
  };
  asio::co_spawn(client_->mainContext(), std::move(recheck), asio::detached);
}

AgentTogglePills AgentLiveToggles::pills() const {
  AgentTogglePills out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto key = PendingToggles::allKeys[i];
    out[i] = {key, shown(key), tappable(key)};
  }
  return out;
}

std::string AgentLiveToggles::plainText() const { return agentPillsText(pills()); }

// ---- music ----

std::string AgentMusicRow::accessibilityText() const {
  std::string out(titleText());
  if (showsArtist()) out += ", " + *artist;
  if (footnote) out += ", " + *footnote;
  return out;
}

std::string AgentMusicRow::plainText() const {
  std::string out = std::string(titleText()) + "\n";
  if (showsArtist()) out += *artist + "\n";
  if (footnote) out += *footnote + "\n";
  return out;
}

std::string AgentWidgetText::musicFootnote(const std::optional<AgentCard::Music>& music,
                                           corvane::HostClock::WallTime at) {
  const auto time = LocaleText::shortTime(at);
  if (!music || music->playing) return "Was playing at " + time;
  return "Paused at " + time;
}

AgentMusicRow AgentMusicSnapshot::row() const {
  AgentMusicRow row;
  if (card.music) {
    row.title = card.music->title;
    row.artist = card.music->artist ? card.music->artist : card.music->app;
  }
  row.footnote = AgentWidgetText::musicFootnote(card.music, at);
  return row;
}

ControlCommand AgentMusicButton::commandFor(Which which) {
  switch (which) {
    case Which::previous: return ControlCommand::playerCommand(ControlCommand::Player::previous);
    case Which::next: return ControlCommand::playerCommand(ControlCommand::Player::next);
    case Which::playPause: break;
  }
  return ControlCommand::playerCommand(ControlCommand::Player::playPause);
}

AgentLiveMusic::AgentLiveMusic(AgentCard card, std::shared_ptr<MirrorClient> client)
    : card_(std::move(card)), client_(std::move(client)) {}

AgentLiveMusic::~AgentLiveMusic() { disappear(); }

void AgentLiveMusic::appear() {
  if (onScreen_) return;
  onScreen_ = true;
  client_->retainControlFeed();
  watch_ = client_->registrar()->observe("controlCenter", [this](std::string_view, auto phase) {
    if (phase == corvane::ObservationRegistrar::Phase::didSet && onChange_) onChange_();
  });
}

void AgentLiveMusic::disappear() {
  if (!onScreen_) return;
  onScreen_ = false;
  watch_.reset();
  client_->releaseControlFeed();
}

AgentMusicRow AgentLiveMusic::rowOf(const AgentCard& card, const std::optional<ControlCenterState>& state) {
  AgentMusicRow row;
  const auto* music = card.music ? &*card.music : nullptr;
  // The card's values stand in for absent ones only: an empty artist from the Mac stays empty.
  row.title = state && state->player.title ? state->player.title : (music ? music->title : std::nullopt);
  row.artist = state && state->player.artist ? state->player.artist : (music ? music->artist : std::nullopt);
  if (state) row.artwork = state->player.artwork;
  return row;
}

bool AgentLiveMusic::playingOf(const AgentCard& card, const std::optional<ControlCenterState>& state) {
  if (state) return state->player.playing;
  return card.music && card.music->playing;
}

std::array<AgentMusicButton, 3> AgentLiveMusic::buttonsFor(bool on) {
  return {{{Which::previous, "backward.fill", "Previous track", 18, AgentMusicButton::commandFor(Which::previous)},
           {Which::playPause, on ? "pause.fill" : "play.fill", on ? "Pause" : "Play", 24,
            AgentMusicButton::commandFor(Which::playPause)},
           {Which::next, "forward.fill", "Next track", 18, AgentMusicButton::commandFor(Which::next)}}};
}

AgentMusicRow AgentLiveMusic::row() const { return rowOf(card_, client_->controlCenter()); }

bool AgentLiveMusic::playing() const { return playingOf(card_, client_->controlCenter()); }

std::array<AgentMusicButton, 3> AgentLiveMusic::buttons() const { return buttonsFor(playing()); }

void AgentLiveMusic::press(Which which) { client_->control(AgentMusicButton::commandFor(which)); }

std::string AgentLiveMusic::plainText() const {
  std::string out = row().plainText();
  std::string controls;
  for (const auto& b : buttons()) controls += (controls.empty() ? "[" : " [") + std::string(b.label) + "]";
  return out + controls + "\n";
}

}  // namespace tethra
