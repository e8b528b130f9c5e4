#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <vector>

#include "TethraKit/Video/VideoTelemetry.h"

using namespace tethra;
using corvane::HostClock;
using namespace std::chrono_literals;

namespace {
const HostClock::WallTime telemetryT0{std::chrono::seconds(5000)};
}

TEST(VideoTelemetry, TheWindowLineWithEveryPiece) {
  VideoTelemetry t;
  const auto t0 = telemetryT0;
  for (int i = 0; i < 4; ++i) t.recordFrame(i == 0 ? 12 : 0, t0 + i * 33ms, 1000.0 + i * 33);
  t.recordDrop(VideoDrop::keyframe, t0);
  t.recordDrop(VideoDrop::keyframe, t0);
  t.recordDecodeFailure();
  for (double h : {1.0, 6.0, 9.0}) t.recordHop(h);
  t.recordReceived(10'000, true);
  t.recordReceived(2'000, false);
  t.recordAck(false, t0);
  t.recordAck(true, t0);
  t.recordCoalescedAck(t0);
  t.recordFlush(t0);
  t.recordFrame(0, t0 + 200ms, std::nullopt);
  auto w = t.ticking(t0 + 5s, false, 40, {1280, 800});
  ASSERT_TRUE(w);
  LayerReading layer({150, 1, 0, 150, 7}, std::nullopt);
  EXPECT_EQ(w->line(std::optional(layer), DeviceHeat{}),
            "vídeo · janela 5.0 s · 5 quadros · camada 150 · descartou 1 · corrompidos 0 · atraso acumulado 7 ms · "
            "otimizados 150 · falhas de decodificação 1 · espera alvo 40 ms · com espera 20 % · média 2 ms · "
            "descartes aba 0 · sem chave 2 · amostra 0 · flush 0 · falha 0 · salto p50 6 · p99 9 · máx 9 ms em 3 · "
            "térmico normal · economia não · decodificado 1280x800 · intervalo de apresentação p50 33 · p95 33 · "
            "máx 33 ms em 3 · recebido 2 kB/s · vídeo 2 kB/s · acks 2 · adiados 1 · agrupados 1 · flushes da camada 1 · "
            "quadros depois do flush 1");
  {
    // A device whose locale writes decimals with a comma still logs the window's seconds with a point.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    const std::string line = w->line(std::optional(layer), DeviceHeat{});
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(line.rfind("vídeo · janela 5.0 s · ", 0), 0u) << line;
  }
  // Without a reading, and with a hot device saving power.
  const auto bare = w->line(std::optional<LayerReading>{}, DeviceHeat{DeviceHeat::Thermal::serious, true});
  EXPECT_NE(bare.find(" · camada sem métricas · "), std::string::npos);
  EXPECT_NE(bare.find("térmico quente · economia sim"), std::string::npos);
  EXPECT_EQ(DeviceHeat::word(DeviceHeat::Thermal::unknown), "desconhecido");
}

// The heat beside each window is the machine's own: its thermal zones against their trip points and
// its power-saver setting; no zone with a temperature is an unknown heat.
TEST(VideoTelemetry, TheDeviceHeatIsReadFromTheThermalZonesAndThePowerSaverSetting) {
  namespace fs = std::filesystem;
  using T = DeviceHeat::Thermal;
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative to sys/class
    DeviceHeat heat;
    const char* daemonProfile = nullptr;    // power-profiles-daemon's kept profile
    const char* firmwareProfile = nullptr;  // the ACPI platform profile
  };
  const auto zone = [](const char* temp, const char* type, const char* at) {
    return std::vector<std::pair<const char*, const char*>>{{"thermal/thermal_zone0/temp", temp},
                                                             {"thermal/thermal_zone0/trip_point_0_type", type},
                                                             {"thermal/thermal_zone0/trip_point_0_temp", at}};
  };
  const Row rows[] = {
      {"no folders at all", {}, {T::unknown, false}},
      {"zones without a temperature", {{"thermal/thermal_zone0/type", "acpitz"}}, {T::unknown, false}},
      {"a zone below its trip", zone("40000", "hot", "90000"), {T::nominal, false}},
      {"a passive trip reached", zone("85000", "passive", "80000"), {T::fair, false}},
      {"a hot trip reached", zone("91000", "hot", "90000"), {T::serious, false}},
      {"a critical trip reached", zone("105000", "critical", "100000"), {T::critical, false}},
      {"the desktop's power saver", {{"thermal/thermal_zone0/temp", "40000"}}, {T::nominal, true}, "power-saver"},
      {"a balanced profile", {{"thermal/thermal_zone0/temp", "40000"}}, {T::nominal, false}, "balanced"},
      {"the daemon's profile over the firmware's", {{"thermal/thermal_zone0/temp", "40000"}}, {T::nominal, false},
       "performance", "low-power"},
      {"the firmware's low-power profile", {{"thermal/thermal_zone0/temp", "40000"}}, {T::nominal, true}, nullptr,
       "low-power"},
      {"the firmware's quiet profile", {{"thermal/thermal_zone0/temp", "40000"}}, {T::nominal, false}, nullptr,
       "quiet"},
      // A battery run low is not the power saver.
      {"on battery at 5 %",
       {{"thermal/thermal_zone0/temp", "40000"}, {"power_supply/BAT0/type", "Battery"},
        {"power_supply/BAT0/capacity", "5"}},
       {T::nominal, false}},
  };
  const fs::path base = fs::temp_directory_path() / ("device-heat-" + std::to_string(::getpid()));
  for (const auto& r : rows) {
    fs::remove_all(base);
    fs::create_directories(base);
    for (const auto& [file, text] : r.files) {
      const auto path = base / "sys/class" / file;
      fs::create_directories(path.parent_path());
      std::ofstream(path) << text;
    }
    if (r.daemonProfile) {
      fs::create_directories(base / "var/lib/power-profiles-daemon");
      std::ofstream(base / "var/lib/power-profiles-daemon/state.ini")
          << "[State]\nDriver=platform_profile\nProfile=" << r.daemonProfile << "\n";
    }
    if (r.firmwareProfile) {
      fs::create_directories(base / "sys/firmware/acpi");
      std::ofstream(base / "sys/firmware/acpi/platform_profile") << r.firmwareProfile << "\n";
    }
    EXPECT_EQ(DeviceHeat::read(base), r.heat) << r.name;
  }
  fs::remove_all(base);
  // An unread heat is said as such in the line.
  EXPECT_EQ(DeviceHeat::word(DeviceHeat::read(base / "none").thermal), "desconhecido");
}

TEST(VideoTelemetry, TicksSealAtFiveSecondsAndQuietEmptyWindowsVanish) {
  VideoTelemetry t;
  const auto t0 = telemetryT0;
  EXPECT_FALSE(t.ticking(t0, false, 0, {}));  // opens
  t.recordFrame(0, t0, std::nullopt);
  EXPECT_FALSE(t.ticking(t0 + 4900ms, false, 0, {}));
  auto w = t.ticking(t0 + 5s, false, 0, {});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->frames, 1);
  // A non-quiet tick reopened at once; an empty window is still reported.
  auto empty = t.ticking(t0 + 10s, false, 0, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_EQ(empty->waitedPercent, 0);
  EXPECT_EQ(empty->meanWaitMs, 0);
  EXPECT_NE(empty->line(std::optional<LayerReading>{}, {}).find("salto sem amostras"), std::string::npos);
  // Quiet: an empty window (hops and decode failures only) is discarded.
  t.recordHop(3);
  t.recordDecodeFailure();
  EXPECT_FALSE(t.ticking(t0 + 15s, true, 0, {}));
  EXPECT_FALSE(t.startedAt);
  // Closed: bytes are lost, decode failures wait for the next window.
  t.recordReceived(500, true);
  t.recordDecodeFailure();
  t.recordAck(false, t0 + 16s);
  auto next = t.interrupting(t0 + 16s, 0, {});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->receivedBytes, 0);
  EXPECT_EQ(next->decodeFailures, 1);
  EXPECT_EQ(next->seconds, 0);  // an interruption at once still seals
  EXPECT_EQ(next->receivedKBps(), 0);

  VideoTelemetry c;
  c.recordAck(false, t0);
  EXPECT_FALSE(c.closing(t0 + 3s, 0, {}));
  c.recordAck(false, t0 + 3s);
  auto closed = c.closing(t0 + 5960ms, 0, {});
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->acks, 2);
  EXPECT_NE(closed->line(std::optional<LayerReading>{}, {}).find("janela 6.0 s"), std::string::npos);
}

TEST(VideoTelemetry, HopSamplesCarryOverOnlyWithinFiveSeconds) {
  const auto t0 = telemetryT0;
  for (auto [gap, kept] : std::vector<std::pair<HostClock::duration, bool>>{{5s, true}, {5001ms, false}}) {
    VideoTelemetry t;
    t.recordAck(false, t0);
    ASSERT_TRUE(t.ticking(t0 + 5s, true, 0, {}));  // quiet seal, closed after
    t.recordHop(4);
    t.recordAck(false, t0 + 5s + gap);
    auto w = t.interrupting(t0 + 5s + gap, 0, {});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->hops, kept ? 1 : 0) << gap.count();
  }
  VideoTelemetry first;
  first.recordHop(4);
  first.recordAck(false, t0);
  EXPECT_EQ(first.interrupting(t0, 0, {})->hops, 0);  // the very first opening drops them

  VideoTelemetry many;
  many.recordAck(false, t0);
  for (int i = 0; i < 3000; ++i) many.recordHop(i < 2048 ? 1.0 : 50.0);
  auto w = many.interrupting(t0 + 1s, 0, {});
  EXPECT_EQ(w->hopP99Ms, 1);
  EXPECT_EQ(w->hopMaxMs, 50);
  EXPECT_EQ(w->hops, 3000);
}

TEST(VideoTelemetry, ForeignTabNoticesAndFlushCounts) {
  const auto t0 = telemetryT0;
  VideoTelemetry t;
  EXPECT_TRUE(t.noticeTabDrop(t0));
  EXPECT_FALSE(t.noticeTabDrop(t0 + 4s));
  EXPECT_TRUE(t.noticeTabDrop(t0 + 5s));
  t.recordFrame(0, t0, std::nullopt);
  t.recordFlush(t0);
  t.recordFrame(0, t0, std::nullopt);
  t.recordFrame(0, t0, std::nullopt);
  t.recordFlush(t0);
  t.recordFrame(0, t0, std::nullopt);
  auto w = t.ticking(t0 + 6s, false, 0, {});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->drops.at(VideoDrop::tab), 3);
  EXPECT_EQ(w->framesAfterFlush, 1);
  // The notice time outlives the window.
  EXPECT_FALSE(t.noticeTabDrop(t0 + 7s));

  VideoTelemetry noFlush;
  noFlush.recordFrame(0, t0, std::nullopt);
  auto plain = noFlush.ticking(t0 + 5s, false, 0, {0, 0});
  EXPECT_FALSE(plain->framesAfterFlush);
  const auto line = plain->line(std::optional<LayerReading>{}, {});
  EXPECT_EQ(line.find("quadros depois do flush"), std::string::npos);
  EXPECT_NE(line.find("decodificado 0x0"), std::string::npos);
}

TEST(VideoTelemetry, RanksReadingsAndDropNames) {
  EXPECT_FALSE(rankOf({}, 0.5));
  for (double q : {0.0, 0.5, 1.0}) EXPECT_EQ(rankOf({7}, q), 7);
  EXPECT_EQ(rankOf({3, 1}, 0.5), 3);
  std::vector<double> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(i);
  EXPECT_EQ(rankOf(hundred, 0.99), 98);

  LayerReading grew({10, 2, 0, 10, 30}, VideoPerformance{4, 1, 0, 4, 10});
  EXPECT_EQ(grew.performance, (VideoPerformance{6, 1, 0, 6, 20}));
  EXPECT_FALSE(grew.restarted);
  LayerReading fell({3, 0, 0, 3, 5}, VideoPerformance{4, 1, 0, 4, 10});
  EXPECT_EQ(fell.performance, (VideoPerformance{3, 0, 0, 3, 5}));
  EXPECT_TRUE(fell.restarted);
  VideoWindow w;
  EXPECT_NE(w.line(std::optional(fell), {}).find(" · camada recomeçou no flush"), std::string::npos);

  for (auto d : allVideoDrops) EXPECT_EQ(videoDropFrom(rawValue(d)), d);
  EXPECT_FALSE(videoDropFrom("Aba"));
}
