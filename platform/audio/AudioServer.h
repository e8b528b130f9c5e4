#pragma once
// A stand-in for the system audio server, enough to carry the virtual
// microphone on Linux: it loads the driver bundle as the audio server would
// (factory, QueryInterface, Initialize, its properties-changed callback), runs
// 512-frame IO cycles on a host-clock timer, feeds the feed device from a
// shared-memory ring the host's feed player writes (feed IO runs while a
// writer is attached) and puts what the microphone device records into a
// second shared-memory ring that local readers map, at the same timeline
// positions. The microphone is used only while the driver lists it.
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AudioServerOptions {
  std::filesystem::path bundle;  // the driver bundle folder (WendrelAudio.driver)
  std::string feedRing;          // shared-memory names, "/..."
  std::string microphoneRing;
  uint32_t ringFrames = 1u << 17;
  // Also offer the microphone as a PipeWire source where a daemon answers.
  bool pipeWire = false;
  // The driver reads host time from the host clock (virtual time in tests);
  // off, it reads the monotonic clock, which the host clock follows in real time.
  bool driverFollowsHostClock = false;
};

class AudioServer {
 public:
  static constexpr uint32_t kCycleFrames = 512;
  static constexpr double kSampleRate = 48000.0;

  // Loads and initialises the driver and creates both rings; nothing, with
  // `error` set, when any step fails.
  static std::unique_ptr<AudioServer> load(boost::asio::io_context& ctx, AudioServerOptions options,
                                           std::string* error);
  ~AudioServer();
  AudioServer(const AudioServer&) = delete;
  AudioServer& operator=(const AudioServer&) = delete;

  // Starts and stops the IO cycles (stopping ends the devices' IO).
  void start();
  void stop();

  // The device list as last read from the driver, and whether it lists the microphone.
  std::vector<uint32_t> devices() const;
  bool microphoneListed() const;
  // The timeline position at which the feed's current run began taking frames.
  std::optional<uint64_t> feedStart() const;
  uint64_t position() const;
  // Why the PipeWire source is not offered, or empty when it is.
  std::string pipeWireStatus() const;

  // The user's own ring names: "/vorn-audio-feed-<uid>", "/vorn-audio-microphone-<uid>".
  static std::string defaultFeedRing();
  static std::string defaultMicrophoneRing();

  std::function<void(const std::string&)> onLog;

 private:
  AudioServer() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
