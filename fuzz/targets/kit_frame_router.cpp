// Random binary messages from a Mac through the client's frame router and the
// handlers behind it on the receive thread: the video intake with its paced
// acknowledgements and the renderer's state (over a display layer that reads
// the parameter sets as the kit's own does but decodes nothing), the picture
// decoder with its size caps, window shots. No message may crash them; every
// acknowledgement is a well-formed "ack" text; a picture that decodes fits the
// caps; the renderer hands the layer samples only under a format of sane size.
//
// The input is a run of messages, each after a 2-byte big-endian length; its
// first byte picks the tab the client plays.
#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "CorvaneCore/Policies/WindowShots.h"
#include "TethraKit/Client/FrameRouter.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Video/ParameterSetSize.h"
#include "TethraKit/Video/VideoIntake.h"

namespace {

using tethra::SampleDisplayLayer;

class ReadingLayer : public SampleDisplayLayer {
 public:
  std::shared_ptr<const tethra::SampleFormat> makeFormat(const std::vector<std::vector<uint8_t>>& sets,
                                                         bool hevc) override {
    auto size = tethra::ParameterSetSize::of(sets, hevc);
    if (!size) return nullptr;
    return std::make_shared<const tethra::SampleFormat>(tethra::SampleFormat{sets, hevc, *size});
  }
  void enqueue(tethra::VideoSample sample) override {
    const auto& f = sample.format;
    if (!f || f->size.width < 1 || f->size.height < 1 || f->size.width > tethra::ParameterSetSize::largestSide ||
        f->size.height > tethra::ParameterSetSize::largestSide || sample.data.empty())
      std::abort();
    // Some pictures fail, so the renderer's recovery runs too.
    if (sample.data.back() == 0xEE) status_ = Status::failed;
    else status_ = Status::rendering;
    needsFlush_ = sample.data.front() == 0xEF;
  }
  void flush() override {
    status_ = Status::unknown;
    needsFlush_ = false;
  }
  Status status() const override { return status_; }
  std::optional<std::string> error() const override { return std::string("scripted"); }
  bool requiresFlushToResumeDecoding() const override { return needsFlush_; }
  void onDecodeFailure(std::function<void()>) override {}
  void loadPerformance(std::function<void(std::optional<tethra::VideoPerformance>)> done) override {
    done(std::nullopt);
  }

 private:
  Status status_ = Status::unknown;
  bool needsFlush_ = false;
};

void checkAck(const std::string& text) {
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec);
  if (ec || !v.is_object()) std::abort();
  const auto& o = v.get_object();
  auto type = o.if_contains("type");
  if (!type || !type->is_string() || type->get_string() != "ack") std::abort();
  if (!o.if_contains("seq") || !o.if_contains("sent")) std::abort();
}

void checkImage(const tethra::KitImage& image) {
  if (!image) return;
  if (!tethra::ImageCodec::fits(image->width, image->height) ||
      image->rgba.size() != std::size_t(image->width) * std::size_t(image->height) * 4)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<std::function<void()>> flushes;
  tethra::VideoIntake::Hooks hooks;
  hooks.sendText = [](std::string text) { checkAck(text); };
  hooks.log = [](std::string_view) {};
  hooks.onMain = [](std::function<void()> job) { job(); };
  hooks.after = [&](corvane::HostClock::duration, std::function<void()> job) { flushes.push_back(std::move(job)); };
  auto renderer = tethra::VideoRenderer::make(std::make_shared<ReadingLayer>(), [](std::string_view) {});
  auto intake = tethra::VideoIntake::make(renderer, hooks);
  intake->setExpectedTab(int64_t(data[0]) - 1);  // -1 plays nothing
  intake->setBigFramesNow(data[0] & 1);

  tethra::FrameRoutes routes;
  routes.image = [](tethra::FrameRoutes::Bytes picture, std::optional<int>, corvane::FrameKind) {
    checkImage(tethra::ImageCodec::standard().decode(picture));
  };
  routes.windowShot = [](tethra::FrameRoutes::Bytes payload) {
    if (auto shot = corvane::WindowShotPayload::decode(payload)) checkImage(tethra::ImageCodec::standard().decode(shot->jpeg));
  };
  routes.video = [&](int tab, uint8_t flags, tethra::FrameRoutes::Bytes payload) { intake->handleVideo(tab, flags, payload); };
  routes.videoConfig = [&](int tab, uint8_t flags, tethra::FrameRoutes::Bytes payload) {
    intake->handleConfig(tab, flags, payload);
  };
  routes.received = [&](int64_t bytes, bool video) { renderer->noteReceived(bytes, video); };

  std::span<const uint8_t> rest(data + 1, size - 1);
  while (rest.size() >= 2) {
    const std::size_t length = std::min<std::size_t>((std::size_t(rest[0]) << 8) | rest[1], rest.size() - 2);
    tethra::FrameRouter::route(rest.subspan(2, length), routes);
    rest = rest.subspan(2 + length);
    while (!flushes.empty()) {
      auto job = std::move(flushes.back());
      flushes.pop_back();
      job();
    }
  }
  return 0;
}
