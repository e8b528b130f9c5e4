// The precision lab end to end: the real host on its stand-in Mac starts a
// real lab child for a TLS device, the device opens the child's window as a
// tab, a precise tap on the first tab's close button shows in the window's
// next picture, and the child ends with the device's link and with the host.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneCore/Lab/PrecisionLabLayout.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "ProgramRun.h"
#include "TlsDevice.h"

namespace precision_lab_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using corvane::e2e::TlsDevice;

// Whether the process has ended (or ends within 20 s); it need not be ours.
bool labEnds(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, 20'000) == 1;
  ::close(fd);
  return ended;
}

// Where an element of the lab's page lies in the window of that size (its
// content under a 28-point title bar); frames that do not depend on text.
std::optional<corvane::PrecisionLabElement> labElement(const std::string& id, double width, double height) {
  const corvane::FixedAdvanceMeasurer measure;
  for (auto& e : corvane::PrecisionLabLayout::elements({width, height - 28}, measure))
    if (e.id == id) return e;
  return std::nullopt;
}

// Pixels of the status line that are clearly the system green of a named tap,
// in a picture of a window of `width` by `height` points.
int greenPixels(const std::vector<uint8_t>& jpeg, double width, double height) {
  const auto status = labElement("status", width, height);
  if (!status) return -1;
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, space = 0;
  auto* bytes = const_cast<unsigned char*>(jpeg.data());
  if (tjDecompressHeader3(d, bytes, static_cast<unsigned long>(jpeg.size()), &w, &h, &sub, &space) != 0) {
    tjDestroy(d);
    return -1;
  }
  std::vector<uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
  const int failed = tjDecompress2(d, bytes, static_cast<unsigned long>(jpeg.size()), rgb.data(), w, 0, h, TJPF_RGB, 0);
  tjDestroy(d);
  if (failed) return -1;
  const double scale = w / width;
  const auto& f = status->frame;
  int n = 0;
  for (int y = static_cast<int>((28 + f.y) * scale); y < std::min(h, static_cast<int>((28 + f.maxY()) * scale)); ++y)
    for (int x = static_cast<int>(f.x * scale); x < std::min(w, static_cast<int>(f.maxX() * scale)); ++x) {
      const uint8_t* px = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
      if (px[1] > px[0] + 60 && px[1] > px[2] + 40) ++n;
    }
  return n;
}

class PrecisionLabE2E : public ::testing::Test {
 protected:
  fs::path home;
  uint16_t port = 0;
  std::string token;
  int videoFrames = 0;  // of the lab's tab

  void SetUp() override {
    home = fs::temp_directory_path() / ("vlab-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    corvane::e2e::ProgramRun link(VORN_HOST_PROGRAM, home, {"--pairing-link"}, "link");
    ASSERT_EQ(link.exitCode(), 0) << link.errors();
    const auto configFile = home / "Library" / "Application Support" / "Vorn" / "config.json";
    auto config = json::parse(corvane::e2e::fileText(configFile)).as_object();
    token = std::string(config.at("token").as_string());
    port = corvane::e2e::freeLoopbackPort();
    config["port"] = port;
    std::ofstream(configFile, std::ios::binary | std::ios::trunc) << json::serialize(config);
    // The lab children come to this process once the host is gone, so their end can be read.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override {
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    fs::remove_all(home);
  }

  bool hello(TlsDevice& device) {
    device.send(json::object{{"type", "hello"}, {"token", token}, {"device", "iPad"}, {"protocol", 4},
                             {"screenWidth", 1024}, {"screenHeight", 768}});
    return device.readType("auth_ok").has_value();
  }
  // Opens the lab: its window as the device was told of it.
  std::optional<json::object> openLab(TlsDevice& device) {
    device.send(json::object{{"type", "precision_lab"}, {"open", true}});
    auto windows = device.readType("windows");
    if (!windows) return std::nullopt;
    for (const auto& w : windows->at("items").as_array())
      if (w.as_object().at("title") == "Precision Zoom Lab") return w.as_object();
    return std::nullopt;
  }
  // A video frame of the tab is counted and acknowledged as a device does.
  void noteVideo(TlsDevice& device, const std::vector<uint8_t>& binary) {
    const auto parsed = corvane::FrameHeader::parse(binary);
    if (!parsed || parsed->kind != corvane::FrameKind::video) return;
    if (const auto p = corvane::VideoFramePrefix::parse(parsed->payload)) {
      ++videoFrames;
      device.send(json::object{{"type", "ack"}, {"seq", p->prefix.seq}, {"sent", p->prefix.sentAtMs}, {"held", 0}});
    }
  }
  // The next message of a type once the tab streams: the video frames read
  // on the way count too, since the first ones may come before any picture
  // is asked for.
  std::optional<json::object> readTypeWatching(TlsDevice& device, std::string_view type) {
    while (auto m = device.next()) {
      if (!m->text) {
        noteVideo(device, m->binary);
        continue;
      }
      if (const auto* t = m->text->if_contains("type"); t && t->is_string() && t->get_string() == type) return m->text;
    }
    return std::nullopt;
  }
  // A still picture of the window, as JPEG. The tab's video frames that come
  // meanwhile are acknowledged as a device does, so the picture finds room.
  std::optional<std::vector<uint8_t>> shot(TlsDevice& device, int64_t windowId, int64_t seq) {
    device.send(json::object{{"type", "window_shots"}, {"seq", seq}, {"windowIds", json::array{windowId}},
                             {"width", 900}});
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < giveUp) {
      auto m = device.next();
      if (!m) return std::nullopt;
      if (m->text && m->text->at("type") == "window_shot_failed") return std::nullopt;
      if (m->text) continue;
      const auto parsed = corvane::FrameHeader::parse(m->binary);
      if (parsed && parsed->kind == corvane::FrameKind::video) {
        noteVideo(device, m->binary);
        continue;
      }
      if (!parsed || parsed->kind != corvane::FrameKind::windowShot) continue;
      auto decoded = corvane::WindowShotPayload::decode(parsed->payload);
      if (!decoded || decoded->seq != seq) continue;
      device.send(json::object{{"type", "window_shot_ack"}, {"windowId", windowId}, {"seq", seq}});
      return decoded->jpeg;
    }
    return std::nullopt;
  }
};

TEST_F(PrecisionLabE2E, ATapOnTheLabsTabCloseShowsInItsPictureAndTheChildEndsWithTheDeviceAndTheHost) {
  corvane::e2e::ProgramRun host(VORN_HOST_PROGRAM, home, {}, "host");
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (!corvane::e2e::acceptsOnLoopback(port) && !host.ended() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(corvane::e2e::acceptsOnLoopback(port)) << host.errors();

  pid_t first = 0;
  {
    TlsDevice device(port);
    ASSERT_TRUE(hello(device));
    auto lab = openLab(device);
    ASSERT_TRUE(lab) << host.errors();
    const int64_t windowId = lab->at("id").as_int64();
    first = static_cast<pid_t>(lab->at("pid").as_int64());
    EXPECT_GT(first, 0);
    EXPECT_EQ(lab->at("width").as_int64(), 900);

    // Opened as it is: the window keeps its size, so the page keeps its frames.
    device.send(json::object{{"type", "tab"}, {"action", "open"}, {"windowId", windowId}, {"adapt", false},
                             {"id", "r1"}});
    ASSERT_TRUE(readTypeWatching(device, "tabs"));
    device.send(json::object{{"type", "list_windows"}});
    auto listed = readTypeWatching(device, "windows");
    ASSERT_TRUE(listed);
    double width = 0, height = 0;
    for (const auto& w : listed->at("items").as_array())
      if (w.as_object().at("id").as_int64() == windowId) {
        width = w.as_object().at("width").to_number<double>();
        height = w.as_object().at("height").to_number<double>();
      }
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 668);
    auto before = shot(device, windowId, 1);
    ASSERT_TRUE(before);
    EXPECT_EQ(greenPixels(*before, width, height), 0) << "the status line starts grey";

    // A precise tap in the middle of the first tab's close button.
    const auto close = labElement("tab.0.close", width, height);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->name, "Close Chat tab");
    const double x = close->frame.midX() / width, y = (28 + close->frame.midY()) / height;
    device.send(json::object{{"type", "precision_tap"}, {"seq", 1}, {"x", x}, {"y", y}, {"sigma", 1.0},
                             {"required", 0.9}, {"displayScale", 1.0}, {"explain", true}});
    auto analysis = readTypeWatching(device, "precision_analysis");
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->at("outcome"), "direct") << json::serialize(*analysis);
    int green = 0;
    for (int64_t seq = 2; seq < 100 && green <= 0; ++seq) {
      auto after = shot(device, windowId, seq);
      ASSERT_TRUE(after) << corvane::e2e::fileText(home / "Library" / "Logs" / "MacCorvane.log");
      green = greenPixels(*after, width, height);
    }
    EXPECT_GT(green, 20) << "the status line names the tap in green";
    // The stills may all have come before the stream's first frame.
    const auto noVideo = std::chrono::steady_clock::now() + 20s;
    while (videoFrames == 0 && std::chrono::steady_clock::now() < noVideo)
      if (auto m = device.next(); !m) break;
      else if (!m->text) noteVideo(device, m->binary);
    EXPECT_GT(videoFrames, 0) << "the tab streams the child's window";
  }
  // The device left: its lab child is ended.
  EXPECT_TRUE(labEnds(first));

  // A second lab, then the host is killed: the child sees its parent go and exits 0.
  TlsDevice device(port);
  ASSERT_TRUE(hello(device));
  auto lab = openLab(device);
  ASSERT_TRUE(lab);
  const auto second = static_cast<pid_t>(lab->at("pid").as_int64());
  EXPECT_NE(second, first);
  host.kill();
  int status = -1;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(second, &status, 0)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(reaped, second);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace precision_lab_e2e
