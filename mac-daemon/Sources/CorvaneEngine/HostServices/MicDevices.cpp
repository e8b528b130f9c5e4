#include "CorvaneEngine/HostServices/MicDevices.h"

#include <atomic>

#include "CorvaneCore/Async.h"

namespace corvane {

std::optional<platform::AudioObjectID> MicDevices::device(platform::AudioDevices* audio, const std::string& uid) {
  if (!audio) return std::nullopt;
  const auto reply = audio->deviceForUID(uid);
  if (!reply.ok() || reply.value == platform::audioUnknownObject) return std::nullopt;
  return reply.value;
}

std::optional<std::string> MicDevices::uid(platform::AudioDevices* audio, platform::AudioObjectID device) {
  if (!audio) return std::nullopt;
  auto reply = audio->deviceUID(device);
  if (!reply.ok() || reply.value.empty()) return std::nullopt;
  return std::move(reply.value);
}

boost::asio::awaitable<std::optional<platform::AudioObjectID>> MicDevices::awaitDevice(
    boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio, std::string uid, double within) {
  if (auto found = device(audio.get(), uid)) co_return found;
  if (!audio) co_return std::nullopt;
  // One queue for this wait's notices; they only raise a flag the loop reads.
  auto notices = std::make_shared<SerialQueue>(ctx, "vorn.mic.devices");
  auto changed = std::make_shared<std::atomic<bool>>(false);
  const auto listener = audio->listenDeviceList([notices](std::function<void()> job) { notices->post(std::move(job)); },
                                                [changed] { changed->store(true); });
  if (!listener.ok()) co_return std::nullopt;
  const auto deadline = HostClock::now() + HostClock::fromSeconds(within);
  std::optional<platform::AudioObjectID> result;
  // The list rarely changes; between checks the wait sleeps in short slices
  // so a change is seen within one of them.
  constexpr auto slice = std::chrono::milliseconds(10);
  while (true) {
    result = device(audio.get(), uid);
    if (result) break;
    const auto now = HostClock::now();
    if (now >= deadline) {
      result = device(audio.get(), uid);
      break;
    }
    if (changed->exchange(false)) continue;
    const auto wait = std::min<HostClock::duration>(slice, deadline - now);
    co_await after(wait);
  }
  audio->removeListener(platform::audioSystemObject, listener.value);
  co_return result;
}

std::optional<MicDevices::Watch> MicDevices::watchRecording(const std::shared_ptr<platform::AudioDevices>& audio,
                                                            platform::AudioObjectID device, std::shared_ptr<SerialQueue> queue,
                                                            std::function<void(bool)> handler) {
  if (!audio) return std::nullopt;
  std::weak_ptr<platform::AudioDevices> weak = audio;
  const auto reply = audio->listenRunningSomewhere(
      device, [queue](std::function<void()> job) { queue->post(std::move(job)); },
      [weak, device, handler = std::move(handler)] {
        auto audio = weak.lock();
        if (!audio) return;
        const auto running = audio->isRunningSomewhere(device);
        handler(running.ok() && running.value != 0);
      });
  if (!reply.ok()) return std::nullopt;
  return Watch{device, reply.value};
}

}  // namespace corvane
