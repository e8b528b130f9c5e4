// A tab's video end to end on the device side: the host's viewer server, driven
// by a small engine stand-in that answers the hello and the tab request and
// encodes the stand-in Mac's window with the host's video encoder; the kit
// connects, opens the tab, demultiplexes and decodes the stream, and the
// command-line device's PNG writer saves the first picture.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <png.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

#include <unistd.h>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Server/ServiceAdvertiser.h"
#include "CorvaneEngine/Server/WebSocketServer.h"
#include "CorvaneEngine/Video/CompressionBackend.h"
#include "CorvaneEngine/Video/VideoEncoder.h"
#include "KitTestCerts.h"
#include "TabPicture.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Video/VideoFrameDecoder.h"
#include "platform/sim/SimMac.h"

using namespace std::chrono_literals;
namespace sm = corvane::sm;

namespace tabvideotest {

constexpr int64_t tabId = 5;
constexpr int64_t windowId = 101;  // TextPad's "Notes.txt" in the default scene, 800 × 600 points
constexpr int pictureWidth = 800;
constexpr int pictureHeight = 600;

// The host side: the viewer server, the stand-in Mac and an encoder for one tab.
struct EngineStandIn {
  corvane::Runtime runtime{2};
  kittest::Pem identity = kittest::selfSigned();
  std::shared_ptr<corvane::WebSocketServer> server;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(runtime.context());
  std::shared_ptr<corvane::VideoEncoder> encoder;
  std::mutex lock;
  std::optional<platform::PixelBuffer> captured;  // what the Mac showed, BGRA
  std::atomic<int> frames{0};
  std::atomic<int> acks{0};
  std::string token = "tab-video-token";

  EngineStandIn() {
    corvane::WebSocketServer::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.identity = corvane::TlsServerIdentity{identity.certificate, identity.key, {}};
    std::string error;
    server = corvane::WebSocketServer::make(runtime.context(), options,
                                            std::make_shared<corvane::RecordingAdvertiser>(), error);
    EXPECT_TRUE(server) << error;
    encoder = corvane::VideoEncoder::create(runtime.context(), corvane::makeSoftwareCompressionBackend(), 20'000'000, 30);
    server->onControl = [this](corvane::ViewerId id, const corvane::ClientMessage& m) { control(id, m); };
    server->start();
    runtime.start();
  }
  ~EngineStandIn() {
    server->disconnectAll();
    runtime.stop();
  }

  void control(corvane::ViewerId id, const corvane::ClientMessage& m) {
    if (auto* hello = m.as<corvane::client::Hello>()) {
      if (hello->token != token) {
        server->send(id, sm::Error{"token inválido"});
        return;
      }
      server->markAuthed(id, hello->protocolVersion);
      sm::AuthOk ok;
      ok.hostName = "Studio";
      ok.version = "1.0 (400)";
      server->send(id, ok);
    } else if (auto* open = m.as<corvane::client::TabOpen>()) {
      if (open->windowId != windowId) return;
      sm::Tabs tabs;
      tabs.active = tabId;
      corvane::TabInfo info;
      info.id = tabId;
      info.windowId = windowId;
      info.title = "Notes.txt";
      info.app = "TextPad";
      info.width = pictureWidth;
      info.height = pictureHeight;
      tabs.items.push_back(info);
      server->send(id, tabs);
      stream(id);
    } else if (m.as<corvane::client::Ack>()) {
      ++acks;
    }
  }

  // Captures the window and sends a few encoded pictures of it.
  void stream(corvane::ViewerId id) {
    encoder->onFrame = [this, id](const corvane::EncodedVideoFrame& f) {
      ++frames;
      server->broadcastVideo(f, tabId, {id});
    };
    platform::ContentFilter filter;
    filter.kind = platform::ContentFilter::Kind::desktopIndependentWindow;
    filter.window = windowId;
    platform::StreamConfiguration config;
    config.width = pictureWidth;
    config.height = pictureHeight;
    config.showsCursor = false;
    mac->captureSample(filter, config, [this](platform::Result<platform::FrameSample> sample) {
      ASSERT_TRUE(sample.ok());
      ASSERT_TRUE(sample.value().image);
      const auto& image = *sample.value().image;
      {
        std::lock_guard l(lock);
        captured = image;
      }
      auto picture = corvane::PixelBuffer::make(image.width, image.height);
      for (int y = 0; y < image.height; ++y)
        std::memcpy(picture.mutableBytes() + std::size_t(y) * picture.stride, image.row(y), std::size_t(image.width) * 4);
      for (int i = 0; i < 3; ++i) encoder->encode(picture);
    });
  }
};

struct PngPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
std::optional<PngPicture> readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  PngPicture p{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return std::nullopt;
  return p;
}

TEST(TabVideo, AnOpenedTabsFirstFrameIsSavedAsThePngOfTheWindow) {
  EngineStandIn host;
  ASSERT_TRUE(host.server);
  boost::asio::io_context main;
  auto guard = boost::asio::make_work_guard(main);
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  auto runUntil = [&](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      main.restart();
      main.run_for(10ms);
    }
    return done();
  };

  client->connect("127.0.0.1", host.server->port(), host.token, host.identity.fingerprint);
  ASSERT_TRUE(runUntil([&] { return client->isConnected(); })) << client->lastError().value_or("");
  client->openTab(windowId, false);
  // The host's list makes the opened tab the front one, whose video the client then plays.
  std::optional<tethra::DecodedPicture> picture;
  // The picture is shown from the decoder's thread; the client takes its size when the frame's arrival
  // reaches its own thread, which may come just after.
  ASSERT_TRUE(runUntil([&] {
    return (picture = tethra::cli::TabPicture::shown(*client)).has_value() && client->videoSize().width > 0;
  })) << tethra::cli::TabPicture::error(*client);
  EXPECT_EQ(client->activeTabId(), tabId);
  EXPECT_EQ(client->videoSize(), (tethra::VideoPixelSize{double(pictureWidth), double(pictureHeight)}));

  // A name of this run's own: copies of the test running at once share the temporary folder.
  const auto file = (std::filesystem::path(::testing::TempDir()) /
                     ("tab-video-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_FALSE(tethra::cli::TabPicture::writePng(file, *picture));
  auto png = readPng(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, pictureWidth);
  EXPECT_EQ(png->height, pictureHeight);

  std::lock_guard l(host.lock);
  ASSERT_TRUE(host.captured);
  const auto& source = *host.captured;
  ASSERT_EQ(source.width, png->width);
  ASSERT_EQ(source.height, png->height);
  // The picture went through 4:2:0 colour and a lossy codec: each pixel stays
  // close to the window's own, and the window's paper colour (#f4efe6) shows
  // where the text area leaves it bare.
  double totalError = 0;
  for (int y = 0; y < png->height; ++y)
    for (int x = 0; x < png->width; ++x) {
      const uint32_t bgra = source.pixel(x, y);
      const uint8_t* rgb = &png->rgb[(std::size_t(y) * png->width + x) * 3];
      totalError += std::abs(int(rgb[0]) - int((bgra >> 16) & 0xFF)) + std::abs(int(rgb[1]) - int((bgra >> 8) & 0xFF)) +
                    std::abs(int(rgb[2]) - int(bgra & 0xFF));
    }
  EXPECT_LT(totalError / (png->width * png->height * 3.0), 6.0);
  const uint8_t* paper = &png->rgb[(std::size_t(580) * png->width + 400) * 3];
  EXPECT_NEAR(paper[0], 0xf4, 8);
  EXPECT_NEAR(paper[1], 0xef, 8);
  EXPECT_NEAR(paper[2], 0xe6, 8);
  // Every frame the device received was acknowledged from the link's thread.
  EXPECT_TRUE(runUntil([&] { return host.acks.load() >= 1; }));
  client->disconnect();
  main.restart();
  main.poll();
}

TEST(TabVideo, DecoderReadsLengthPrefixedUnits) {
  using D = tethra::VideoFrameDecoder;
  EXPECT_EQ(D::annexB({0, 0, 0, 2, 0x65, 0x01, 0, 0, 0, 1, 0x41}),
            (std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x01, 0, 0, 0, 1, 0x41}));
  EXPECT_FALSE(D::annexB({0, 0, 0, 5, 0x65}));  // a length past the end
  EXPECT_FALSE(D::annexB({0, 0, 1}));
  EXPECT_EQ(D::annexB({}), std::vector<uint8_t>{});
  D decoder;
  EXPECT_FALSE(decoder.decode({0, 0, 0, 1, 0x65}));  // not configured: nothing
}

}  // namespace tabvideotest
