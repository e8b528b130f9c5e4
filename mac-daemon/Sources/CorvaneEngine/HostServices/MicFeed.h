#pragma once
// The audio side of a device's microphone on the Mac: an output callback on
// the driver's feed device that plays the jitter buffer, the switch of the
// Mac's default input to the driver's microphone and its return, and the
// watch of whether any Mac app records from that microphone.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Mic/MicJitterBuffer.h"
#include "CorvaneEngine/HostServices/MicDevices.h"

namespace platform {
class UserDefaults;
}

namespace corvane {

struct MicFeedError {
  enum class Kind { coreAudio, notInstalled };
  Kind kind = Kind::notInstalled;
  std::string step;
  int32_t status = 0;
  static MicFeedError coreAudio(std::string step, int32_t status) { return {Kind::coreAudio, std::move(step), status}; }
  static MicFeedError notInstalled() { return {}; }
  std::string description() const;
};

class MicFeed {
 public:
  static constexpr const char* previousInputKey = "vorn.mic.previousInput";
  static constexpr double microphoneWait = 2;  // seconds the start waits for the microphone device

  struct Tally {
    int64_t received = 0;
    int64_t underruns = 0;
    int64_t droppedFrames = 0;
  };
  struct Stopped {
    std::optional<std::string> restored;  // the input given back
    Tally tally;
  };
  // The text for the log, or why it did not start.
  using Started = std::variant<std::string, MicFeedError>;

  MicFeed(boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio,
          std::shared_ptr<platform::UserDefaults> defaults);
  ~MicFeed();
  MicFeed(const MicFeed&) = delete;
  MicFeed& operator=(const MicFeed&) = delete;

  // `onRecording` runs on the recording queue at every change of whether a Mac app records.
  boost::asio::awaitable<Started> start(std::function<void(bool)> onRecording);
  Stopped stop();
  std::optional<std::string> restoreInput();
  void push(const std::vector<uint8_t>& payload);
  bool isRecorded() const;

 private:
  struct Running {
    platform::AudioObjectID feed = 0;
    platform::AudioIOProcID proc = 0;
    std::optional<platform::AudioObjectID> microphone;
    std::optional<MicDevices::Watch> listener;
  };
  // Shared with the output callback, which outlives no feed: it is unregistered before the feed goes.
  struct Buffer {
    std::mutex lock;
    MicJitterBuffer buffer;
  };

  boost::asio::io_context& ctx_;
  std::shared_ptr<platform::AudioDevices> audio_;
  std::shared_ptr<SerialQueue> watchQueue_;
  std::shared_ptr<Buffer> buffer_ = std::make_shared<Buffer>();
  Box<int64_t> received_{0};
  Box<std::optional<Running>> running_;
  std::shared_ptr<platform::UserDefaults> defaults_;
};

}  // namespace corvane
