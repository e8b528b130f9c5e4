#pragma once
// The cards' clip player on the kit's own media stack: libavformat reads the
// container, the kit's libavcodec decodes, libswresample turns the sound
// into the player's float format and libswscale the pictures into RGBA.
// Sound goes to the platform's audio engine player (the stand-in Mac's on
// Linux), scheduled a little ahead and refilled as buffers play back; the
// clip's time is the host clock's, so frames shown by the one display link
// and the sound keep one time. A finished clip reads time 0 and not playing.
// Main strand only (the engine's completions are handed back to it).
#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Cards/AgentAudioPlayback.h"
#include "TethraKit/Tabs/ImageCodec.h"

namespace platform {
class AudioEngine;
}

namespace tethra {

class ClipPlayer : public AudioPlayer, public std::enable_shared_from_this<ClipPlayer> {
 public:
  // How far ahead of the clip's time sound is handed to the player.
  static constexpr double soundAhead = 1.0;
  // `engine` may be none: the clip then plays silently on the clock.
  static std::variant<std::shared_ptr<ClipPlayer>, std::string> open(const std::string& path,
                                                                     std::shared_ptr<platform::AudioEngine> engine,
                                                                     boost::asio::any_io_executor main);
  ~ClipPlayer() override;

  double duration() const override;
  double currentTime() const override;
  bool isPlaying() const override;
  void play() override;
  void pause() override;
  void stop() override;

  bool hasVideo() const;
  bool hasSound() const;
  int videoWidth() const;
  int videoHeight() const;
  // The picture due at the clip's current time (the last one shown once it ended); none before the first.
  KitImage frame();

  struct Media;
  ClipPlayer(std::unique_ptr<Media> media, std::shared_ptr<platform::AudioEngine> engine,
             boost::asio::any_io_executor main);

 private:
  double elapsed() const;  // the clip's time, past its end when finished
  void finishIfEnded() const;
  void scheduleSound();
  std::unique_ptr<Media> media_;
  std::shared_ptr<platform::AudioEngine> engine_;
  boost::asio::any_io_executor main_;
  mutable bool playing_ = false;
  mutable double offset_ = 0;  // the clip's time when it last started or paused
  corvane::HostClock::time_point startedAt_{};
  uint64_t epoch_ = 0;         // raised whenever scheduled sound is dropped
  bool engineStarted_ = false;
};

// Opens the kit's clip player for an audio card, playing into `engine`; a
// file that holds no sound is refused with `noSound`.
inline constexpr std::string_view noSound = "The file holds no sound.";
AudioPlayerOpener clipPlayerOpener(std::shared_ptr<platform::AudioEngine> engine, boost::asio::any_io_executor main);

}  // namespace tethra
