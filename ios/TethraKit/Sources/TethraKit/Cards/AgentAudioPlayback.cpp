#include "TethraKit/Cards/AgentAudioPlayback.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cmath>
#include <cstdio>

#include "CorvaneCore/Async.h"
#include "TethraKit/Assistant/AgentCard.h"

namespace tethra {

namespace asio = boost::asio;

// One ticker's stop flag; a stopped ticker ends at its next look without touching the model.
struct AgentAudioPlayback::Ticker {
  bool cancelled = false;
};

AgentAudioPlayback::AgentAudioPlayback(AudioPlayerOpener opener, asio::any_io_executor main)
    : opener_(std::move(opener)), main_(std::move(main)) {}

AgentAudioPlayback::~AgentAudioPlayback() { cancelTicker(); }

std::shared_ptr<AgentAudioPlayback> AgentAudioPlayback::make(AudioPlayerOpener opener, asio::any_io_executor main) {
  return std::make_shared<AgentAudioPlayback>(std::move(opener), std::move(main));
}

void AgentAudioPlayback::play(const std::string& path) {
  if (!player_) {
    auto opened = opener_(path);
    if (auto* why = std::get_if<std::string>(&opened)) {
      error_ = *why;
      return;
    }
    player_ = std::get<std::shared_ptr<AudioPlayer>>(std::move(opened));
  }
  duration_ = player_->duration();
  player_->play();
  isPlaying_ = player_->isPlaying();
  error_ = std::nullopt;
  startTicking();
}

void AgentAudioPlayback::pause() {
  if (player_) player_->pause();
  isPlaying_ = false;
  cancelTicker();
}

void AgentAudioPlayback::stop() {
  if (player_) player_->stop();
  isPlaying_ = false;
  cancelTicker();
}

void AgentAudioPlayback::cancelTicker() {
  if (!ticker_) return;
  ticker_->cancelled = true;
  ticker_.reset();
}

void AgentAudioPlayback::startTicking() {
  cancelTicker();
  auto ticker = std::make_shared<Ticker>();
  ticker_ = ticker;
  std::weak_ptr<AgentAudioPlayback> weak = weak_from_this();
  asio::co_spawn(
      main_,
      [weak, ticker]() -> asio::awaitable<void> {
        while (!ticker->cancelled) {
          auto self = weak.lock();
          if (!self || !self->player_) co_return;
          const auto player = self->player_;
          const double length = player->duration();
          self->progress_ = length > 0 ? player->currentTime() / length : 0.0;
          if (!player->isPlaying()) {
            // Paused from outside, finished or never started: a finished player is back at 0.
            self->isPlaying_ = false;
            if (player->currentTime() == 0) self->progress_ = 0.0;
            if (self->ticker_ == ticker) self->ticker_.reset();
            co_return;
          }
          self.reset();  // the sleep holds the model weakly
          co_await corvane::afterCountingSleep(tick);  // the continuous clock: it counts the device's sleep
        }
      },
      asio::detached);
}

boost::asio::awaitable<void> toggleAudio(std::shared_ptr<AgentFileFetch> fetch, std::shared_ptr<AgentAudioPlayback> playback,
                                         AgentCard card, AgentFileFetch::LocalFile localFile) {
  auto path = co_await fetch->load(std::move(card), localFile);
  if (!path) co_return;  // a fetch is running, or it failed and says why
  if (playback->isPlaying()) playback->pause();
  else playback->play(*path);
}

std::string AgentAudioPlayback::timeText(double seconds) {
  double whole = std::round(seconds);  // halves away from zero
  if (!(whole > 0)) whole = 0;
  const auto total = static_cast<int64_t>(std::min(whole, 9.0e15));
  char out[32];
  std::snprintf(out, sizeof out, "%lld:%02lld", static_cast<long long>(total / 60), static_cast<long long>(total % 60));
  return out;
}

std::optional<std::string> AgentAudioPlayback::durationText(const AgentCard& card) const {
  if (auto d = duration(); d && std::isfinite(*d)) return timeText(*d);
  return card.sizeText();
}

}  // namespace tethra
