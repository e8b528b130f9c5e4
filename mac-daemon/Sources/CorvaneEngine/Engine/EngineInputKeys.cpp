// The hub's wiring of the input component's second half: the key stroke, the
// menu reader, the tabs' close path, the precision probe and lab, the text
// readers; what tab opening and closing reach of the lab and the pending
// precision taps; and the text reader's warm-up after a start.
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Engine/ComponentHook.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Engine/EngineSeams.h"
#include "CorvaneEngine/Input/KeysAndText.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Tabs/TabClosing.h"
#include "CorvaneEngine/Tabs/TabOpening.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/TextCaretDriver.h"
#include "CorvaneEngine/Windows/TextReader.h"

namespace corvane {

namespace engine_input_keys {

KeysAndText* keysAndTextOf(const std::weak_ptr<Engine>& weak) {
  auto self = weak.lock();
  auto* input = self ? self->component<ViewerInput>() : nullptr;
  return input ? input->keysAndText() : nullptr;
}

// The tabs' close path as the close shortcut uses it.
class TabsWindowCloser final : public TabWindowCloser {
 public:
  explicit TabsWindowCloser(std::weak_ptr<Engine> engine) : engine_(std::move(engine)) {}
  bool mayClose(int64_t tabId, ViewerId viewer, std::string_view doing) override {
    auto* tabs = tabsOf();
    auto tab = tabs ? tabs->tab(tabId) : nullptr;
    return tab && tabs->mayClose(*tab, viewer, doing);
  }
  std::optional<int64_t> macClosePid(int64_t windowId) override {
    auto* tabs = tabsOf();
    return tabs ? tabs->macClosePid(windowId) : std::nullopt;
  }
  void pressClose(int64_t windowId, int64_t pid, const std::string& who) override {
    if (auto* tabs = tabsOf()) tabs->pressClose(windowId, pid, who);
  }

 private:
  WindowTabs* tabsOf() const {
    auto self = engine_.lock();
    return self ? self->component<WindowTabs>() : nullptr;
  }
  std::weak_ptr<Engine> engine_;
};

std::shared_ptr<const KeysAndTextServices> services(Engine& engine) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  const auto& c = engine.collaborators();
  auto tabsOf = componentOf<WindowTabs>(weak);
  auto s = std::make_shared<KeysAndTextServices>();
  s->keyStroke = [weak](const std::string& name, const std::vector<KeyModifier>& modifiers) {
    if (auto self = weak.lock()) self->keyStroke(name, modifiers);
  };
  s->menus = c.access.axMenus;
  s->tabCloser = std::make_shared<TabsWindowCloser>(weak);
  s->precisionReader = c.viewerInput.precisionReader;
  s->precisionProbeLimit = c.viewerInput.precisionProbeLimit;
  s->precisionLab = c.viewerInput.precisionLab;
  s->takesTheMac = [weak](ViewerId viewer, bool takeover, std::string label) -> boost::asio::awaitable<bool> {
    auto self = weak.lock();
    auto* seat = self ? self->component<DriverSeat>() : nullptr;
    if (!seat) co_return false;
    self.reset();
    co_return co_await seat->takesTheMac(viewer, takeover, std::move(label));
  };
  s->listWindows = [tabsOf]() -> boost::asio::awaitable<std::vector<WindowInfo>> {
    auto* tabs = tabsOf();
    auto lister = tabs ? tabs->lister() : nullptr;
    if (!lister) co_return std::vector<WindowInfo>{};
    auto listing = co_await lister->listWindows();
    co_return listing ? listing.value() : std::vector<WindowInfo>{};
  };
  s->setWindowCache = [tabsOf](std::vector<WindowInfo> listing) {
    if (auto* tabs = tabsOf()) tabs->windowCache.set(std::move(listing));
  };
  s->closeTab = [tabsOf](int64_t tabId) -> boost::asio::awaitable<void> {
    auto* tabs = tabsOf();
    if (!tabs) co_return;
    auto keep = tabs->shared_from_this();
    co_await keep->closeTab(tabId, std::nullopt);
  };
  const auto mac = c.platform;
  if (mac.accessibility && mac.workspace)
    s->caretReader = [mac, prepare = c.viewerInput.focusPreparer](std::optional<int64_t> pid) {
      // The desktop tab names no app: the one in front is read, so it is the one prepared.
      if (prepare) prepare(TextCaretDriver::resolvedPid(*mac.workspace, pid));
      return TextCaretDriver::read(*mac.accessibility, *mac.workspace, nullptr, pid);
    };
  s->textReader = c.access.textReader ? c.access.textReader
                               : [](const platform::PixelBuffer& picture, std::optional<AXFrame> region) {
                                   return TextReader::read(picture, region);
                                 };
  // The reader is warmed ahead of her first request only where an assistant worker is attached.
  if (c.assistant.agentWorker) s->textWarmUp = [] { return TextReader::warmUp(); };
  s->textLanguages = [] { return TextReader::languages(); };
  return s;
}

// Tab opening: the viewer's own lab window may be shown, and its tab is noted.
void fillLabOpening(Engine& engine, TabOpening& o) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  o.precisionLabWindow = [weak](ViewerId viewer) -> std::optional<int64_t> {
    auto* half = keysAndTextOf(weak);
    return half ? half->labWindow(viewer) : std::nullopt;
  };
  o.closePrecisionLab = [weak](ViewerId viewer) {
    if (auto* half = keysAndTextOf(weak)) half->closePrecisionLab(viewer);
  };
  o.notePrecisionLabTab = [weak](ViewerId viewer, int64_t tabId) {
    if (auto* half = keysAndTextOf(weak)) half->noteLabTab(viewer, tabId);
  };
}

// Tab closing and departures: a lab tab's lab ends; a departing viewer's
// precision tap, offer and caret entry go silently and its lab closes.
void fillClosing(Engine& engine, TabClosing& c) {
  std::weak_ptr<Engine> weak = engine.weak_from_this();
  c.forgetPrecision = [weak](ViewerId viewer) {
    if (auto* half = keysAndTextOf(weak)) {
      half->precision->forget(viewer);
      half->text->forget(viewer);
    }
  };
  c.closePrecisionLab = [weak](ViewerId viewer) {
    if (auto* half = keysAndTextOf(weak)) half->closePrecisionLab(viewer);
  };
  c.takeLabTab = [weak](int64_t tabId) -> std::optional<int64_t> {
    auto* half = keysAndTextOf(weak);
    return half ? half->labs->takeTab(tabId) : std::nullopt;
  };
  c.closeLabWindow = [weak](int64_t windowId) {
    if (auto* half = keysAndTextOf(weak)) half->labs->closeOnMain(windowId);
  };
}

}  // namespace engine_input_keys

void Engine::warmTextReader() {
  if (auto* half = engine_input_keys::keysAndTextOf(weak_from_this())) half->warmTextReader();
}

}  // namespace corvane
