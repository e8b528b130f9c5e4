#pragma once
// The desktop's system sound through PipeWire: a capture stream of what plays
// to the default output (the default sink's monitor, as the session manager
// links it), 32-bit float, interleaved, at 48 kHz in 2 channels. Each buffer
// is handed to the owner on the stream's own PipeWire thread. Where no daemon
// answers, `make` gives none and says why.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class PipeWireSystemSound {
 public:
  static constexpr uint32_t rate = 48'000;
  static constexpr uint32_t channels = 2;
  static constexpr const char* noDaemon = "No PipeWire daemon answers: the system sound is not captured.";

  // Interleaved samples, frame after frame (channels() values a frame).
  using OnSamples = std::function<void(std::vector<float> interleaved)>;

  // Connects to the daemon; none (with `why` set) when none answers.
  static std::unique_ptr<PipeWireSystemSound> make(OnSamples onSamples, std::string* why);
  ~PipeWireSystemSound();

  // Starts or stops handing buffers over; the stream stays linked between the two.
  void setActive(bool active);

  PipeWireSystemSound(const PipeWireSystemSound&) = delete;
  PipeWireSystemSound& operator=(const PipeWireSystemSound&) = delete;

 private:
  struct Link;
  explicit PipeWireSystemSound(std::unique_ptr<Link> link);
  std::unique_ptr<Link> link_;
};

}  // namespace platform
