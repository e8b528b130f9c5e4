#pragma once
// The input component and tab focus over a real tab list, the stand-in Mac's
// event tap (so posted clicks land in its journal), a scripted window-input
// route, a scripted assistant and recording neighbours, in virtual time.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../Engine/EngineFixture.h"
#include "../Engine/RecordingChannel.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvaneEngine/Windows/WindowInput.h"
#include "platform/sim/SimMac.h"
#include "../Capture/NoStreamCapturer.h"

namespace input_test {

using namespace corvane;
using corvane::test::RecordingChannel;

// A tab's capturer: a screen rectangle, cursor visibility and restarts recorded.
class PictureCapturer final : public test::NoStreamCapturer {
 public:
  platform::Rect bounds{100, 50, 800, 600};
  std::vector<bool> cursor;
  std::vector<std::pair<int, int>> reconfigured;
  std::optional<PixelSize> reconfigureGives = PixelSize{1600, 1200};
  // The changed-region reports go to whoever attached to the capturer.
  DirtyHandler onDirty;

  void setOnDirty(DirtyHandler handler) override { onDirty = std::move(handler); }
  platform::Rect displayBounds() const override { return bounds; }
  Task<CaptureResult<PixelSize>> reconfigure(int width, int fps) override {
    reconfigured.emplace_back(width, fps);
    if (!reconfigureGives) co_return CaptureError::noStream;
    co_return *reconfigureGives;
  }
  Task<void> setCursorVisible(bool visible) override {
    cursor.push_back(visible);
    co_return;
  }
};

// The per-window route: the on-screen windows the test sets, raises that wait
// until the test answers them, and every call recorded.
class ScriptedWindowInput final : public WindowInputDelivering {
 public:
  std::vector<WindowTarget> list;
  std::vector<std::string> calls;
  std::vector<Checked> pendingRaises;
  // Set: every raise is answered so at once.
  std::optional<ActiveWindowCheck> answers;
  std::vector<Then> taps;
  std::vector<Then> drops;

  bool isAvailable() const override { return true; }
  std::vector<WindowTarget> windows() override { return list; }
  void move(const WindowTarget& t, platform::Point) override { calls.push_back("move " + std::to_string(t.id)); }
  void tap(const WindowTarget& t, platform::Point, int64_t clicks, uint64_t, HostClock::duration, Then then,
           Then dropped) override {
    calls.push_back("tap " + std::to_string(t.id) + " x" + std::to_string(clicks));
    taps.push_back(std::move(then));
    drops.push_back(std::move(dropped));
  }
  void rightClick(const WindowTarget& t, platform::Point, HostClock::duration, Then) override {
    calls.push_back("rightClick " + std::to_string(t.id));
  }
  void drag(const WindowTarget& t, WindowDragPhase, platform::Point, uint64_t) override {
    calls.push_back("drag " + std::to_string(t.id));
  }
  void scroll(const WindowTarget& t, platform::Point, double, double) override {
    calls.push_back("scroll " + std::to_string(t.id));
  }
  void key(uint16_t, std::optional<std::u16string>, uint64_t, int64_t) override {}
  void text(const std::string&, int64_t) override {}
  void makeActive(int64_t pid, int64_t windowId, Checked then) override {
    calls.push_back("makeActive " + std::to_string(pid) + " " + std::to_string(windowId));
    if (answers && then) return then(*answers);
    pendingRaises.push_back(std::move(then));
  }
  void makeKey(int64_t pid, int64_t windowId, bool takesFocus, Checked then) override {
    calls.push_back("makeKey " + std::to_string(pid) + " " + std::to_string(windowId) +
                    (takesFocus ? " focus" : " nofocus"));
    pendingRaises.push_back(std::move(then));
  }
  void answerRaises(ActiveWindowCheck check) {
    auto pending = std::exchange(pendingRaises, {});
    for (auto& then : pending)
      if (then) then(check);
  }
};

// The assistant's side as a test scripts it.
class ScriptedAgent final : public AgentAiming {
 public:
  AgentAim aim;
  std::shared_ptr<Tab> routing;
  std::set<int64_t> held;
  int keptInFront = 0;
  AgentAim agentAim(ViewerId, double, double) override { return aim; }
  void keepAgentWindowInFront(ViewerId) override { ++keptInFront; }
  std::shared_ptr<Tab> agentRoutingTab(ViewerId) override { return routing; }
  std::set<int64_t> agentHeldTabIds() override { return held; }
  boost::asio::awaitable<bool> waitForAgentClicks(ViewerId) override { co_return true; }
};

class InputTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  std::unique_ptr<EngineCore> core =
      std::make_unique<EngineCore>(ctx, corvane::test::testConfig(), HostTrials{}, channel);
  std::shared_ptr<InputInjector> injector = InputInjector::make(ctx, mac->platform().eventTap);
  std::shared_ptr<ScriptedWindowInput> windowInput = std::make_shared<ScriptedWindowInput>();
  std::shared_ptr<ScriptedAgent> agent = std::make_shared<ScriptedAgent>();
  std::shared_ptr<WindowTabs> tabs;
  std::shared_ptr<TabFocus> focus;
  std::shared_ptr<ViewerInput> input;
  std::vector<std::string> logs;
  std::vector<std::string> effects;  // what the neighbours were asked, in order
  std::map<int64_t, std::shared_ptr<PictureCapturer>> capturers;
  // Readers the tests script.
  std::vector<std::optional<FocusProbe::Reading>> focusReadings;
  std::optional<SelectionProbe::Reading> selection;
  std::optional<FrontmostApp> front;
  std::set<int64_t> adaptedForTests;
  std::optional<FitTarget> activationTarget;
  bool fitKeeps = true;
  std::vector<ViewerId> focusedByVideo;
  bool stepsMoved = false;

  ViewerInput::Services inputServices() {
    ViewerInput::Services s;
    s.windowTabs = [this] { return tabs.get(); };
    s.tabFocus = [this] { return focus.get(); };
    s.agent = agent;
    s.input = injector;
    s.windowInput = windowInput;
    s.viewersFocused = [this](int64_t) { return focusedByVideo; };
    s.focusReader = [this](std::optional<int64_t> pid) -> std::optional<FocusProbe::Reading> {
      effects.push_back("focusRead " + (pid ? std::to_string(*pid) : std::string("front")));
      if (focusReadings.empty()) return std::nullopt;
      auto r = focusReadings.front();
      focusReadings.erase(focusReadings.begin());
      return r;
    };
    s.selectionReader = [this](std::optional<int64_t>, platform::Point) { return selection; };
    s.frontmostApp = [this] { return front; };
    s.appLabel = [](int64_t pid, std::optional<std::string> bundle) {
      return "'" + (bundle ? *bundle : "pid " + std::to_string(pid)) + "'";
    };
    s.hostPid = [] { return std::optional<int64_t>(500); };
    s.adaptedForTests = [this] { return adaptedForTests; };
    s.scaleBase = [](ViewerId) { return std::optional<int64_t>(3024); };
    s.fitToArea = [this](std::shared_ptr<Tab> tab, std::shared_ptr<WindowAdapter>, int64_t, int64_t width,
                         double aspect, std::optional<int64_t> seq, bool announces,
                         std::optional<int64_t> base) -> boost::asio::awaitable<bool> {
      effects.push_back("fit " + std::to_string(tab->id) + " " + std::to_string(width) + " seq " +
                        (seq ? std::to_string(*seq) : "-") + (announces ? " announced" : ""));
      tab->fitted.set(Tab::Fitted{FitTarget::make(width, aspect, tab->state.get().scale, base), HostClock::now()});
      co_return fitKeeps;
    };
    s.recaptureRealScreen = [this](std::shared_ptr<Tab>) -> boost::asio::awaitable<void> {
      effects.push_back("recapture");
      co_return;
    };
    s.scaleStepsMoved = [this](ViewerId, std::optional<double>, std::optional<double>) { return stepsMoved; };
    s.announce = [this](std::shared_ptr<Tab> tab, std::optional<int64_t> seq) {
      effects.push_back("announce " + std::to_string(tab->id) + (seq ? " seq " + std::to_string(*seq) : ""));
    };
    s.refreshActiveVideo = [this](std::string_view reason, std::shared_ptr<Tab>) {
      effects.push_back("refresh " + std::string(reason));
    };
    return s;
  }

  TabFocus::Services focusServices() {
    TabFocus::Services s;
    s.windowTabs = [this] { return tabs.get(); };
    s.applyQuality = [this](Tab& tab) { effects.push_back("quality " + std::to_string(tab.id)); };
    s.releaseUnwatched = [this](std::optional<int64_t> except) -> boost::asio::awaitable<void> {
      effects.push_back("release except " + std::to_string(except.value_or(-1)));
      co_return;
    };
    s.showCursorOnly = [this](std::shared_ptr<Tab> tab) -> boost::asio::awaitable<void> {
      effects.push_back("cursor " + std::to_string(tab->id));
      co_await input->showCursorOnly(tab);
    };
    s.activationFit = [this](const Tab&) { return activationTarget; };
    s.fitToArea = inputServices().fitToArea;
    s.armBlackReturn = [this](Tab& tab, const std::optional<CaptureBuffer>&, std::set<int64_t> widths) {
      effects.push_back("blackReturn " + std::to_string(tab.id) + " ignoring " + std::to_string(widths.size()));
    };
    s.captureTarget = [](const Tab&) { return std::optional<int64_t>(1600); };
    s.effectiveFps = [](const Tab&) { return std::optional<int64_t>(60); };
    s.fpsCap = [](const Tab&) { return std::optional<int64_t>(30); };
    s.announce = [this](std::shared_ptr<Tab> tab, std::optional<int64_t>) {
      effects.push_back("announce " + std::to_string(tab->id));
    };
    s.sendFreshJpeg = [this](std::shared_ptr<Tab> tab, std::string reason) {
      effects.push_back("jpeg " + std::to_string(tab->id) + " " + reason);
    };
    s.freshPicture = [this](const std::shared_ptr<Tab>& tab) { effects.push_back("fresh " + std::to_string(tab->id)); };
    s.windowInput = windowInput;
    s.frontmostApp = [this] { return front; };
    s.appLabel = inputServices().appLabel;
    s.adaptedForTests = [this] { return adaptedForTests; };
    s.raise = [this](WindowAdapter&) { effects.push_back("raise"); };
    s.agentHeldTabIds = [this] { return agent->held; };
    s.focusedTab = [this](ViewerId v) { return input->focusedTab(v); };
    return s;
  }

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    // The tabs component routes `tab` "activate" and `viewport` to focus and input, as the hub wires them.
    WindowTabs::Hooks hooks;
    hooks.tabActivate = [this](ViewerId v, int64_t id) { focus->tabActivate(v, id); };
    hooks.viewport = [this](WindowTabs::ViewportReport r) -> boost::asio::awaitable<void> {
      co_await input->viewportJob(r.viewer, r.oldAspect, r.newAspect, r.areaWidth, r.areaHeight);
    };
    tabs = WindowTabs::make(*core, nullptr, std::move(hooks));
    focus = std::make_shared<TabFocus>(*core, focusServices());
    input = ViewerInput::make(*core, inputServices());
  }

  struct TabSpec {
    int64_t id = 1;
    std::optional<int64_t> windowId = 101;  // none: the desktop tab
    bool adapted = false;
    bool active = true;
    bool started = true;
    std::string app = "TextPad";
    int64_t pid = 401;
    bool isPrompt = false;
  };
  std::shared_ptr<Tab> addTab(const TabSpec& spec) {
    Tab::Fixed f;
    f.id = spec.id;
    if (spec.windowId) {
      WindowInfo w;
      w.id = *spec.windowId;
      w.app = spec.app;
      w.pid = spec.pid;
      w.width = 800;
      w.height = 600;
      f.info = w;
    }
    if (spec.adapted) f.adapter = std::make_shared<WindowAdapter>(WindowAdapter::Shape{});
    auto capturer = std::make_shared<PictureCapturer>();
    capturers[spec.id] = capturer;
    f.capturer = capturer;
    f.isPrompt = spec.isPrompt;
    Tab::State s;
    s.isActive = spec.active;
    s.started = spec.started;
    s.fullWidth = s.nominalWidth = 1600;
    s.fullHeight = 1200;
    auto tab = std::make_shared<Tab>(std::move(f), s);
    tabs->appendTab(tab);
    return tab;
  }
  // A connected viewer, optionally focused on a tab, the driver when asked.
  void viewer(ViewerId id, std::optional<int64_t> focused, bool drives = true, std::optional<std::string> role = {}) {
    channel->authenticate(id);
    core->withViewer(id, [&](Viewer& v) {
      v.focusedTab = focused;
      v.role = role;
      v.deviceId = "device-" + std::to_string(id);
    });
    if (drives) core->activeViewer.set(id);
  }
  std::vector<platform::sim::PostedEvent> clicksPosted() const {
    std::vector<platform::sim::PostedEvent> out;
    for (const auto& e : mac->postedEvents())
      if (e.event.type == platform::EventType::leftMouseDown) out.push_back(e);
    return out;
  }
  size_t logsWith(std::string_view part) const {
    return std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }
  void runFor(HostClock::duration d) { driver.runFor(d); }
  void send(ViewerId v, ClientMessage m) {
    if (const auto& h = core->handler(m.kind())) h(v, m);
  }
  std::vector<std::string> typesTo(ViewerId v) const { return channel->typesTo(v); }
};

}  // namespace input_test
