#pragma once
// Small lookups in the audio system for the virtual microphone: a device by
// its UID and back, a wait for a device to appear, and the watch of whether
// any app records from a device.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/AudioDevices.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class SerialQueue;

namespace MicDevices {
inline constexpr const char* feedUID = "com.qorm.vorn.host.audio.feed";
inline constexpr const char* microphoneUID = "com.qorm.vorn.host.audio.microphone";

// None when the call fails or yields the unknown object.
std::optional<platform::AudioObjectID> device(platform::AudioDevices* audio, const std::string& uid);
std::optional<std::string> uid(platform::AudioDevices* audio, platform::AudioObjectID device);
// Waits up to `within` for a device with that UID, woken by changes of the device list.
boost::asio::awaitable<std::optional<platform::AudioObjectID>> awaitDevice(
    boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio, std::string uid, double within);

// A registered watch of a device's running-somewhere property.
struct Watch {
  platform::AudioObjectID device = 0;
  platform::AudioListenerID listener = 0;
};
// `handler` runs on `queue` at each change, with whether the device now runs
// somewhere (false when the property cannot be read); none when registering fails.
std::optional<Watch> watchRecording(const std::shared_ptr<platform::AudioDevices>& audio,
                                    platform::AudioObjectID device, std::shared_ptr<SerialQueue> queue,
                                    std::function<void(bool)> handler);
}  // namespace MicDevices

}  // namespace corvane
