#pragma once
// The control center's sound section: the default output device's name,
// volume and mute, read and set through the platform's audio properties.
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Records/ControlCenterInfo.h"
#include "platform/QuickSettings.h"

namespace corvane {

class Sound {
 public:
  explicit Sound(std::shared_ptr<platform::SoundOutput> output) : output_(std::move(output)) {}
  ControlCenterInfo::Sound current() const;
  // Nothing on success, else "no output device" or the platform's refusal with its status.
  std::optional<std::string> set(float volume) const;
  std::optional<std::string> setMuted(bool muted) const;
  // A device's level clamped to 0 to 1.
  static float clamped(double level);

 private:
  std::optional<uint32_t> device() const;
  std::shared_ptr<platform::SoundOutput> output_;
};

}  // namespace corvane
