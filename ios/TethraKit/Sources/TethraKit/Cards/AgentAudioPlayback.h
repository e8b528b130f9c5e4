#pragma once
// The audio card's playback: one player of the fetched file, created on the
// first play and reused, and what the card shows of it (playing, the played
// fraction, the clip's length, why it failed to open). A ticker on the main
// strand refreshes the progress every 0.2 s while the clip plays and finds
// its end: a finished player reads time 0 and not playing. The ticker holds
// the model weakly, so a card that goes away ends it. Main strand only.
#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Observed.h"
#include "TethraKit/Cards/AgentFileFetch.h"

namespace tethra {

// A player of one local audio file, as the card drives it.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  virtual double duration() const = 0;     // seconds
  virtual double currentTime() const = 0;  // seconds; 0 again once the clip has played to its end
  virtual bool isPlaying() const = 0;
  virtual void play() = 0;  // from the current position
  virtual void pause() = 0;
  virtual void stop() = 0;
};
// Opens a player on a file; the failure's text for the owner when it cannot.
using AudioPlayerOpener = std::function<std::variant<std::shared_ptr<AudioPlayer>, std::string>(const std::string& path)>;

class AgentAudioPlayback : public std::enable_shared_from_this<AgentAudioPlayback> {
 public:
  static constexpr corvane::HostClock::duration tick = std::chrono::milliseconds(200);

  static std::shared_ptr<AgentAudioPlayback> make(AudioPlayerOpener opener, boost::asio::any_io_executor main);
  AgentAudioPlayback(AudioPlayerOpener opener, boost::asio::any_io_executor main);
  ~AgentAudioPlayback();

  const std::shared_ptr<corvane::ObservationRegistrar>& registrar() const { return registrar_; }
  bool isPlaying() const { return isPlaying_.get(); }
  double progress() const { return progress_.get(); }
  std::optional<double> duration() const { return duration_.get(); }
  const std::optional<std::string>& error() const { return error_.get(); }
  bool hasPlayer() const { return player_ != nullptr; }

  void play(const std::string& path);
  void pause();
  void stop();

  // Whole seconds (halves away from zero, negative as 0) as "m:ss"; minutes never wrap into hours.
  static std::string timeText(double seconds);
  // The header's subtitle: the clip's length once known, else the card's size, else nothing.
  std::optional<std::string> durationText(const AgentCard& card) const;

 private:
  void startTicking();
  void cancelTicker();
  AudioPlayerOpener opener_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<corvane::ObservationRegistrar> registrar_ = corvane::ObservationRegistrar::make();
  corvane::Observed<bool> isPlaying_{registrar_, "isPlaying", false};
  corvane::Observed<double> progress_{registrar_, "progress", 0.0};
  corvane::Observed<std::optional<double>> duration_{registrar_, "duration", std::nullopt};
  corvane::Observed<std::optional<std::string>> error_{registrar_, "error", std::nullopt};
  std::shared_ptr<AudioPlayer> player_;
  struct Ticker;
  std::shared_ptr<Ticker> ticker_;
};

// The play/pause button's tap: brings the file first when it is not here
// (a tap while that runs does nothing), then pauses a playing clip or plays.
boost::asio::awaitable<void> toggleAudio(std::shared_ptr<AgentFileFetch> fetch, std::shared_ptr<AgentAudioPlayback> playback,
                                         AgentCard card, AgentFileFetch::LocalFile localFile);

}  // namespace tethra
