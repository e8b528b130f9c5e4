#pragma once
// What the tests of opening, launching, quitting and closing share: a window
// lister scripted by the test, a tab maker and a tabs component over a
// recording channel in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "../Capture/NoStreamCapturer.h"

namespace corvane::tabs_launch_kit {

// Answers each listing with what `answer` gives for the listing's number (from 1).
class StepLister final : public test::NoStreamCapturer {
 public:
  std::function<std::optional<std::vector<WindowInfo>>(int listing)> answer;
  int listings = 0;

  Task<CaptureResult<std::vector<WindowInfo>>> listWindows() override {
    ++listings;
    auto got = answer ? answer(listings) : std::optional<std::vector<WindowInfo>>(std::vector<WindowInfo>{});
    if (!got) co_return CaptureError::noDisplay;
    co_return *got;
  }
  Task<CaptureResult<PixelSize>> startDisplay(std::optional<platform::DisplayID>, int width, int) override {
    co_return PixelSize{width, width};
  }
};

inline WindowInfo window(int64_t id, int64_t pid, int64_t width = 800, int64_t height = 600,
                         std::string app = "App") {
  WindowInfo w;
  w.id = id;
  w.pid = pid;
  w.app = std::move(app);
  w.title = "w" + std::to_string(id);
  w.width = width;
  w.height = height;
  return w;
}

inline std::shared_ptr<Tab> windowTab(int64_t id, const WindowInfo& info, bool isPrompt = false) {
  Tab::Fixed f;
  f.id = id;
  f.info = info;
  f.isPrompt = isPrompt;
  return std::make_shared<Tab>(std::move(f));
}

class TabsLaunchTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<StepLister> lister = std::make_shared<StepLister>();
  std::vector<std::string> logs;
  std::set<int64_t> agentHeld;
  std::shared_ptr<WindowTabs> tabs;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    WindowTabs::Hooks hooks;
    hooks.agentHeldTabIds = [this] { return agentHeld; };
    tabs = WindowTabs::make(*core, lister, std::move(hooks));
  }
  void hold(int64_t tab, ViewerId viewer) {
    tabs->ownership.with([&](TabOwnership<ViewerId>& o) { o.claim(tab, viewer); });
  }
  bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
  bool loggedPart(const std::string& part) const {
    for (const auto& l : logs)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace corvane::tabs_launch_kit
