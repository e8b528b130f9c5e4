#pragma once
// The microphone ring offered to the desktop's audio as a PipeWire source node
// named "Wendrel", where a PipeWire daemon answers. Local programs that do not
// speak PipeWire map the ring itself.
#include <memory>
#include <string>

namespace platform {

class PipeWireSource {
 public:
  // Nothing, with `why` set, when PipeWire is not built in, no daemon answers
  // or the ring cannot be mapped.
  static std::unique_ptr<PipeWireSource> open(const std::string& microphoneRing, std::string* why);
  ~PipeWireSource();
  PipeWireSource(const PipeWireSource&) = delete;
  PipeWireSource& operator=(const PipeWireSource&) = delete;

 private:
  PipeWireSource() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
