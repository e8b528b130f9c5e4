#pragma once
// The engine over the stand-in Mac, in virtual time, with its window geometry.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Geometry/WindowGeometry.h"
#include "CorvaneEngine/Tabs/Tab.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

class GeometryOnMac : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::vector<std::string> intruderMoves;  // "pid window x,y wxh"

  // The Mac as the default scene has it: one built-in monitor (id 1, 1512x982
  // points), the menu bar and the Dock; the visible area is 0,25 1512x887.
  static constexpr platform::Rect visible{0, 25, 1512, 887};

  void buildOnMac(DaemonConfig config = testConfig(), bool recordIntruders = false) {
    auto c = collaborators();
    c.platform = mac->platform();
    c.geometry.strandedPlacer = nullptr;  // the engine's default, over the Mac
    if (recordIntruders)
      c.geometry.intruderPlacer = [this](int64_t pid, int64_t window, const platform::Rect& f) {
        intruderMoves.push_back(std::to_string(pid) + " " + std::to_string(window) + " " + whole(f.x) + "," +
                                whole(f.y) + " " + whole(f.width) + "x" + whole(f.height));
        return true;
      };
    engine = Engine::make(ctx, std::move(config), std::move(c));
    engine->callbacks().onLog = [this](const std::string& line) { journal.add("log " + line); };
  }
  static std::string whole(double v) { return std::to_string(static_cast<int64_t>(v)); }

  WindowGeometry& geometry() { return *engine->component<WindowGeometry>(); }
  WindowTabs& tabList() { return *engine->component<WindowTabs>(); }

  // Runs a flow of the engine to its end (or until `limit` of virtual time passed).
  template <class T>
  std::optional<T> await(boost::asio::awaitable<T> flow, HostClock::duration limit = std::chrono::seconds(20)) {
    auto out = std::make_shared<std::optional<T>>();
    boost::asio::co_spawn(
        ctx, [out, f = std::move(flow)]() mutable -> boost::asio::awaitable<void> { *out = co_await std::move(f); },
        boost::asio::detached);
    for (auto waited = HostClock::duration::zero(); !*out && waited < limit; waited += std::chrono::milliseconds(50))
      driver->runFor(std::chrono::milliseconds(50));
    return *out;
  }
  void awaitDone(boost::asio::awaitable<void> flow) {
    auto done = std::make_shared<bool>(false);
    boost::asio::co_spawn(
        ctx, [done, f = std::move(flow)]() mutable -> boost::asio::awaitable<void> {
          co_await std::move(f);
          *done = true;
        },
        boost::asio::detached);
    for (int i = 0; !*done && i < 400; ++i) driver->runFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(*done);
  }

  size_t made() const { return mac->journal("display.virtual.create").size(); }
  size_t destroyed() const { return mac->journal("display.virtual.destroy").size(); }
  bool hasLine(const std::string& line) const {
    const auto all = logs();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  size_t countLines(const std::string& line) const {
    const auto all = logs();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
  }
  bool hasLineStarting(const std::string& prefix) const {
    for (const auto& l : logs())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // A tab of a Mac window, parked where `parking` says, started or not.
  std::shared_ptr<Tab> addTab(int64_t id, std::optional<ParkingSpot> parking, std::shared_ptr<WindowAdapter> adapter,
                              std::optional<WindowInfo> info, std::shared_ptr<WindowCapturer> capturer = nullptr,
                              bool started = false, bool active = false) {
    Tab::Fixed f;
    f.id = id;
    f.slot = id;
    f.parking = parking;
    f.info = std::move(info);
    f.adapter = std::move(adapter);
    f.capturer = std::move(capturer);
    Tab::State s;
    s.started = started;
    s.isActive = active;
    auto tab = std::make_shared<Tab>(std::move(f), s);
    tabList().appendTab(tab);
    return tab;
  }
  static WindowInfo windowInfo(int64_t id, int64_t pid, std::string app, platform::Rect frame = {}) {
    WindowInfo w;
    w.id = id;
    w.pid = pid;
    w.app = std::move(app);
    w.x = static_cast<int64_t>(frame.x);
    w.y = static_cast<int64_t>(frame.y);
    w.width = static_cast<int64_t>(frame.width);
    w.height = static_cast<int64_t>(frame.height);
    return w;
  }
  std::optional<ParkingSpot> virtualSpot() {
    auto id = geometry().virtualDisplayID();
    auto bounds = geometry().virtualBounds();
    if (!id || !bounds) return std::nullopt;
    return ParkingSpot{WindowPlace::virtualDisplay, *id, *bounds};
  }
  std::optional<platform::Rect> windowFrame(platform::WindowNumber number) {
    auto list = mac->copyWindowInfo(platform::kCGWindowListOptionIncludingWindow, number);
    if (!list || list->empty()) return std::nullopt;
    return list->front().bounds();
  }
};

}  // namespace corvane::test
