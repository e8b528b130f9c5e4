#include "CorvaneEngine/Desk/ControlCenterSound.h"

#include "CorvaneEngine/Desk/SystemControlCenter.h"

namespace corvane {

std::optional<uint32_t> Sound::device() const {
  if (!output_) return std::nullopt;
  auto id = output_->defaultOutputDevice();
  if (!id || *id == 0) return std::nullopt;
  return id;
}

ControlCenterInfo::Sound Sound::current() const {
  ControlCenterInfo::Sound out;
  const auto id = device();
  if (!id) return out;
  out.available = true;
  out.output = output_->deviceName(*id);
  out.volume = static_cast<double>(output_->virtualMainVolume(*id).value_or(0.0f));
  out.muted = output_->mute(*id) == 1u;
  return out;
}

float Sound::clamped(double level) {
  if (!(level > 0.0)) return 0.0f;  // NaN reads as silence too
  if (level > 1.0) return 1.0f;
  return static_cast<float>(level);
}

std::optional<std::string> Sound::set(float volume) const {
  const auto id = device();
  if (!id) return std::string(SystemControlCenter::noOutput);
  const auto status = output_->setVirtualMainVolume(*id, volume);
  if (status == 0) return std::nullopt;
  return "volume refused (" + std::to_string(status) + ")";
}

std::optional<std::string> Sound::setMuted(bool muted) const {
  const auto id = device();
  if (!id) return std::string(SystemControlCenter::noOutput);
  const auto status = output_->setMute(*id, muted ? 1u : 0u);
  if (status == 0) return std::nullopt;
  return "mute refused (" + std::to_string(status) + ")";
}

}  // namespace corvane
