#include "CorvaneEngine/HostServices/MicFeed.h"

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Mic/MicFeedPolicy.h"
#include "platform/UserDefaults.h"

namespace corvane {

std::string MicFeedError::description() const {
  if (kind == Kind::notInstalled) return "o driver WendrelAudio não está instalado";
  return step + " falhou (" + std::to_string(status) + ")";
}

MicFeed::MicFeed(boost::asio::io_context& ctx, std::shared_ptr<platform::AudioDevices> audio,
                 std::shared_ptr<platform::UserDefaults> defaults)
    : ctx_(ctx),
      audio_(std::move(audio)),
      watchQueue_(std::make_shared<SerialQueue>(ctx, "vorn.mic.recording")),
      defaults_(std::move(defaults)) {}

MicFeed::~MicFeed() {
  // The callback and the watch must not outlive the feed.
  auto running = running_.exchange(std::nullopt);
  if (running && audio_) {
    if (running->listener) audio_->removeListener(running->listener->device, running->listener->listener);
    audio_->stopIO(running->feed, running->proc);
    audio_->destroyIOProc(running->feed, running->proc);
  }
}

boost::asio::awaitable<MicFeed::Started> MicFeed::start(std::function<void(bool)> onRecording) {
  const auto feed = MicDevices::device(audio_.get(), MicDevices::feedUID);
  if (!feed) co_return MicFeedError::notInstalled();
  if (running_.get()) stop();
  {
    std::lock_guard l(buffer_->lock);
    buffer_->buffer = MicJitterBuffer{};
  }
  received_.set(0);

  // Runs on the device's clock: one short hold of the buffer lock per buffer, no allocation.
  auto proc = audio_->createIOProc(*feed, [buffer = buffer_](std::span<platform::AudioOutputBuffer> buffers) {
    for (auto& b : buffers) {
      if (!b.data) continue;
      std::lock_guard l(buffer->lock);
      buffer->buffer.pull(std::span<float>(b.data, b.byteSize / sizeof(float)));
    }
  });
  if (!proc.ok() || proc.value == 0)
    co_return MicFeedError::coreAudio("criar o IOProc", proc.ok() ? platform::AudioStatuses::unspecified : proc.status);
  if (const auto status = audio_->startIO(*feed, proc.value); status != platform::AudioStatuses::ok) {
    audio_->destroyIOProc(*feed, proc.value);
    co_return MicFeedError::coreAudio("iniciar a alimentação", status);
  }
  running_.set(Running{*feed, proc.value, std::nullopt, std::nullopt});

  auto& ctx = ctx_;
  auto audio = audio_;
  std::string microphoneUID = MicDevices::microphoneUID;
  const auto microphone = co_await MicDevices::awaitDevice(ctx, std::move(audio), std::move(microphoneUID), microphoneWait);
  if (!microphone) {
    stop();
    co_return MicFeedError::notInstalled();
  }
  auto watch = MicDevices::watchRecording(audio_, *microphone, watchQueue_, std::move(onRecording));
  if (!watch) {
    stop();
    co_return MicFeedError::coreAudio("vigiar quem grava", platform::AudioStatuses::unspecified);
  }
  const bool stored = running_.with([&](std::optional<Running>& r) {
    if (!r) return false;
    r->microphone = *microphone;
    r->listener = *watch;
    return true;
  });
  // Stopped meanwhile: the watch belongs to nobody.
  if (!stored) audio_->removeListener(watch->device, watch->listener);

  std::optional<std::string> previous;
  const auto current = audio_->defaultInputDevice();
  if (current.ok() && current.value != platform::audioUnknownObject) {
    previous = MicDevices::uid(audio_.get(), current.value);
    if (previous == MicDevices::microphoneUID) co_return std::string("entrada já era Wendrel");
  }
  if (const auto status = audio_->setDefaultInputDevice(*microphone); status != platform::AudioStatuses::ok) {
    stop();
    co_return MicFeedError::coreAudio("trocar a entrada padrão", status);
  }
  if (defaults_) {
    if (previous) defaults_->set(previousInputKey, StoredValue(*previous));
    else defaults_->remove(previousInputKey);
  }
  co_return "entrada " + previous.value_or("nenhuma") + " → Wendrel";
}

MicFeed::Stopped MicFeed::stop() {
  Stopped out;
  out.restored = restoreInput();
  auto running = running_.exchange(std::nullopt);
  if (running && audio_) {
    if (running->microphone && running->listener)
      audio_->removeListener(running->listener->device, running->listener->listener);
    audio_->stopIO(running->feed, running->proc);
    audio_->destroyIOProc(running->feed, running->proc);
  }
  {
    std::lock_guard l(buffer_->lock);
    out.tally.received = received_.get();
    out.tally.underruns = buffer_->buffer.underruns();
    out.tally.droppedFrames = buffer_->buffer.droppedFrames();
  }
  return out;
}

std::optional<std::string> MicFeed::restoreInput() {
  std::optional<std::string> remembered;
  if (defaults_) {
    remembered = defaults_->text(previousInputKey);
    // Only a key that is there is removed: a start of the host writes nothing otherwise.
    if (defaults_->object(previousInputKey)) defaults_->remove(previousInputKey);
  }
  if (!audio_) return std::nullopt;
  const auto current = audio_->defaultInputDevice();
  if (!current.ok() || current.value == platform::audioUnknownObject) return std::nullopt;
  const auto target = MicInputRestore::target(remembered, MicDevices::uid(audio_.get(), current.value),
                                              MicDevices::microphoneUID);
  if (!target) return std::nullopt;
  const auto device = MicDevices::device(audio_.get(), *target);
  if (!device) return std::nullopt;
  if (audio_->setDefaultInputDevice(*device) != platform::AudioStatuses::ok) return std::nullopt;
  return remembered;
}

void MicFeed::push(const std::vector<uint8_t>& payload) {
  received_.with([&](int64_t& n) { n += static_cast<int64_t>(payload.size() / 2); });
  std::lock_guard l(buffer_->lock);
  buffer_->buffer.push(payload);
}

bool MicFeed::isRecorded() const {
  const auto running = running_.get();
  if (!running || !running->microphone || !audio_) return false;
  const auto reply = audio_->isRunningSomewhere(*running->microphone);
  return reply.ok() && reply.value != 0;
}

}  // namespace corvane
