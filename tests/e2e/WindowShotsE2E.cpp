// A paired device asks for still pictures of Mac windows over TLS WebSocket,
// end to end on the stand-in Mac: the host's own window is refused with
// `window_shot_failed`, each picture comes as a window-shot frame (kind 6, a
// 6-byte header of window id and seq, then a JPEG of the asked width), the
// next only after the device acknowledged the previous one, and an
// acknowledgement with another seq leaves the run to stop after 2 s.
#include <gtest/gtest.h>

#include <mutex>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "TabOpenFixture.h"

// Each file keeps its names to itself: the files here build together.
namespace window_shots_e2e_unit {

namespace window_shots_e2e {

using namespace tab_open_e2e;

// Width and height from a JPEG's start-of-frame segment.
std::optional<std::pair<int, int>> jpegSize(const std::vector<uint8_t>& j) {
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (pos + 4 <= j.size()) {
    if (j[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = j[pos + 1];
    const std::size_t length = (std::size_t(j[pos + 2]) << 8) | j[pos + 3];
    if (marker >= 0xC0 && marker <= 0xC3 && pos + 9 <= j.size())
      return std::pair{int((j[pos + 7] << 8) | j[pos + 8]), int((j[pos + 5] << 8) | j[pos + 6])};
    pos += 2 + length;
  }
  return std::nullopt;
}

class WindowShotsE2E : public TabOpenE2E {
 protected:
  struct LogBook {
    std::mutex lock;
    std::vector<std::pair<HostClock::time_point, std::string>> lines;
  };
  std::shared_ptr<LogBook> log = std::make_shared<LogBook>();

  void SetUp() override {
    TabOpenE2E::SetUp();
    if (engine)
      engine->callbacks().onLog = [book = log](const std::string& line) {
        std::lock_guard hold(book->lock);
        book->lines.emplace_back(HostClock::now(), line);
      };
  }
  std::vector<std::pair<HostClock::time_point, std::string>> logged(std::string_view text) {
    std::lock_guard hold(log->lock);
    std::vector<std::pair<HostClock::time_point, std::string>> out;
    for (const auto& l : log->lines)
      if (l.second.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
};

// What the device read: the window shots (decoded) and the failures, in order.
struct ShotsSeen {
  std::vector<WindowShotPayload::Decoded> shots;
  std::vector<json::object> failures;
  bool badFrame = false;
};

// Reads until `done` holds after a message; false once the link closed first.
template <class Done>
bool readShots(e2e::TlsDevice& device, ShotsSeen& seen, Done done) {
  for (;;) {
    auto m = device.next();
    if (!m) return false;
    if (m->text) {
      if (m->text->at("type").as_string() == "window_shot_failed") seen.failures.push_back(*m->text);
      if (done(m->text.has_value() ? m->text->at("type").as_string() : "")) return true;
      continue;
    }
    const auto parsed = FrameHeader::parse(m->binary);
    if (parsed && parsed->kind == FrameKind::windowShot) {
      auto shot = WindowShotPayload::decode(parsed->payload);
      if (!shot || parsed->payload.size() != WindowShotPayload::headerLength + shot->jpeg.size()) seen.badFrame = true;
      if (shot) seen.shots.push_back(std::move(*shot));
    }
    if (done(std::string_view{})) return true;
  }
}

// Everything the host sent before it answered a window-list request.
bool barrier(e2e::TlsDevice& device, ShotsSeen& seen) {
  device.send(json::object{{"type", "list_windows"}});
  return readShots(device, seen, [](std::string_view type) { return type == "windows"; });
}

}  // namespace window_shots_e2e

using namespace window_shots_e2e;

TEST_F(WindowShotsE2E, ShotsComeOneAtATimeAfterEachAcknowledgement) {
  const auto token = pair();
  ASSERT_TRUE(token);
  auto device = connect();
  ASSERT_TRUE(hello(device.get(), *token));
  // The device's steps while the engine runs without moving time, so that
  // virtual time passes only where the test says.
  auto still = [&](auto work) { return e2e::driveDevice(device.get(), [this] { driver->poll(); }, std::move(work)); };

  // The host's own window first, then three of the Mac's windows.
  ShotsSeen seen;
  ASSERT_TRUE(still([&] {
    device->send(json::object{{"type", "window_shots"}, {"seq", 5}, {"windowIds", json::array{250, 101, 102, 103}},
                              {"width", 480}});
    return readShots(*device, seen, [&](std::string_view) { return !seen.shots.empty(); });
  }));
  ASSERT_EQ(seen.failures.size(), 1u);
  EXPECT_EQ(seen.failures[0].at("windowId").as_int64(), 250);
  EXPECT_EQ(seen.failures[0].at("seq").as_int64(), 5);
  EXPECT_EQ(seen.failures[0].at("reason").as_string(), "the window is not on the Mac's screen");
  ASSERT_EQ(seen.shots.size(), 1u);
  EXPECT_FALSE(seen.badFrame);
  EXPECT_EQ(seen.shots[0].windowId, 101u);
  EXPECT_EQ(seen.shots[0].seq, 5);
  EXPECT_EQ(jpegSize(seen.shots[0].jpeg), (std::pair{480, 360}));
  EXPECT_EQ(logged("visão: 4 fotos pedidas por iPad · 480 px · seq 5").size(), 1u);
  EXPECT_EQ(logged("foto falhou 250: fora da tela").size(), 1u);

  // A second of waiting brings nothing more without an acknowledgement.
  driver->runFor(std::chrono::seconds(1));
  ASSERT_TRUE(still([&] { return barrier(*device, seen); }));
  EXPECT_EQ(seen.shots.size(), 1u);

  // The matching acknowledgement lets the next picture go; one with another
  // seq right after it does not.
  ASSERT_TRUE(drive(device.get(), [&] {
    device->send(json::object{{"type", "window_shot_ack"}, {"windowId", 101}, {"seq", 5}});
    if (!readShots(*device, seen, [&](std::string_view) { return seen.shots.size() == 2; })) return false;
    device->send(json::object{{"type", "window_shot_ack"}, {"windowId", 102}, {"seq", 4}});
    return true;
  }));
  EXPECT_EQ(seen.shots[1].windowId, 102u);
  EXPECT_EQ(jpegSize(seen.shots[1].jpeg), (std::pair{480, 336}));
  ASSERT_TRUE(still([&] { return barrier(*device, seen); }));  // the wrong acknowledgement has arrived
  driver->runFor(std::chrono::seconds(3));
  ASSERT_TRUE(still([&] { return barrier(*device, seen); }));
  EXPECT_EQ(seen.shots.size(), 2u) << "no picture after an acknowledgement with another seq";
  const auto shipped = logged("foto janela 102 · ");
  const auto stopped = logged("fotos paradas: a fila do vídeo não esvaziou em 2 s · seq 5");
  ASSERT_EQ(shipped.size(), 1u);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_GE(stopped[0].first - shipped[0].first, std::chrono::seconds(2));
  EXPECT_LT(stopped[0].first - shipped[0].first, std::chrono::milliseconds(2100));
  EXPECT_TRUE(logged("foto janela 103").empty());
}

}  // namespace window_shots_e2e_unit
