#include "CorvaneEngine/Input/KeysAndText.h"

#include <cmath>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Capture/WindowCapturer.h"
#include "CorvaneEngine/Core/EngineCore.h"
#include "CorvaneEngine/Input/TabFocus.h"
#include "CorvaneEngine/Input/ViewerInput.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "CorvaneEngine/Windows/WindowInput.h"

namespace corvane {

namespace {

KeyRouting::TabRef keysAndTextTabRef(const Tab& tab) {
  KeyRouting::TabRef ref;
  ref.id = tab.id;
  if (tab.info) {
    ref.windowId = tab.info->id;
    ref.pid = tab.info->pid;
  }
  ref.adapted = tab.adapter != nullptr;
  return ref;
}

int64_t keysAndTextWhole(double points) { return static_cast<int64_t>(std::trunc(points)); }

}  // namespace

std::shared_ptr<KeysAndText> KeysAndText::make(EngineCore& core, std::weak_ptr<ViewerInput> input,
                                               KeysAndTextServices services) {
  std::shared_ptr<KeysAndText> half(new KeysAndText(core, std::move(input), std::move(services)));
  half->build();
  return half;
}

KeysAndText::KeysAndText(EngineCore& core, std::weak_ptr<ViewerInput> input, KeysAndTextServices services)
    : core_(core), input_(std::move(input)), services_(std::move(services)) {}

void KeysAndText::build() {
  std::weak_ptr<ViewerInput> weakInput = input_;
  std::weak_ptr<KeysAndText> weak = weak_from_this();
  EngineCore* core = &core_;
  auto log = [core](const std::string& line) { core->log(line); };
  auto send = [core](ViewerId viewer, const ServerMessage& message) { core->channel->send(viewer, message); };
  auto isAgent = [core](ViewerId viewer) { return core->viewerIsAgent(viewer); };
  auto tabsOf = [weakInput]() -> WindowTabs* {
    auto in = weakInput.lock();
    return in && in->services().windowTabs ? in->services().windowTabs() : nullptr;
  };
  auto focusedTab = [weakInput](ViewerId viewer) -> std::shared_ptr<Tab> {
    auto in = weakInput.lock();
    return in ? in->focusedTab(viewer) : nullptr;
  };
  auto focusReader = [weakInput](std::optional<int64_t> pid) -> std::optional<FocusProbe::Reading> {
    auto in = weakInput.lock();
    return in && in->services().focusReader ? in->services().focusReader(pid) : std::nullopt;
  };

  // ---- Keys and text ----
  KeyRouting::Services k;
  k.log = log;
  k.send = send;
  k.isAgent = isAgent;
  k.deviceName = [core](ViewerId viewer) { return core->deviceName(viewer); };
  k.tabsOwned = [tabsOf](ViewerId viewer) {
    auto* tabs = tabsOf();
    return tabs ? tabs->tabsOwnedBy(viewer) : std::set<int64_t>{};
  };
  k.focusedTab = [focusedTab](ViewerId viewer) -> std::optional<KeyRouting::TabRef> {
    auto tab = focusedTab(viewer);
    if (!tab) return std::nullopt;
    return keysAndTextTabRef(*tab);
  };
  k.agentRoutingTab = [weakInput](ViewerId viewer) -> std::optional<KeyRouting::TabRef> {
    auto in = weakInput.lock();
    auto tab = in ? in->agent().agentRoutingTab(viewer) : nullptr;
    if (!tab) return std::nullopt;
    return keysAndTextTabRef(*tab);
  };
  k.windowInputAvailable = [weakInput] {
    auto in = weakInput.lock();
    return in && in->services().windowInput && in->services().windowInput->isAvailable();
  };
  k.focusReader = focusReader;
  k.noteInput = [weakInput](ViewerId viewer) {
    if (auto in = weakInput.lock()) in->noteInput(viewer);
  };
  k.closeClickWatches = [weakInput](ViewerId viewer) {
    if (auto in = weakInput.lock()) in->closeClickWatches(viewer);
  };
  k.showPointerTyping = [weakInput](ViewerId viewer) {
    auto in = weakInput.lock();
    if (!in || !in->isAgent(viewer)) return;
    auto tab = in->focusedTab(viewer);
    if (!tab) return;
    const auto at = in->agentPointerAt.read([&](const auto& m) -> std::optional<ViewerInput::Fraction> {
      auto it = m.find(tab->id);
      return it == m.end() ? std::nullopt : std::optional<ViewerInput::Fraction>(it->second);
    });
    if (at) in->showPointer(viewer, AgentPointerAction::type, at->x, at->y);
  };
  k.keepAgentWindowInFront = [weakInput](ViewerId viewer) {
    if (auto in = weakInput.lock()) in->agent().keepAgentWindowInFront(viewer);
  };
  // A device's own keys; the host's local panels type where the owner sits.
  k.keysReachTab = [weakInput, core](ViewerId viewer) {
    auto in = weakInput.lock();
    if (!in || in->isAgent(viewer) || core->channel->isLocal(viewer) || !in->services().input ||
        !in->services().tabFocus)
      return;
    auto* focus = in->services().tabFocus();
    auto tab = in->focusedTab(viewer);
    if (!tab) return;
    // The keys change the window: the picture kept of it from before no longer
    // shows it, and a device that asks for a keyframe next (a new link, say)
    // must get a picture captured after it asked, not that one.
    tab->markKeptFrameStale();
    if (focus) focus->holdInputUntilFront(*in->services().input, tab, viewer);
  };
  k.typeText = [weakInput](const std::string& text) {
    auto in = weakInput.lock();
    if (in && in->services().input) in->services().input->typeText(text);
  };
  k.keyStroke = services_.keyStroke;
  k.windowText = [weakInput](const std::string& text, int64_t pid) {
    auto in = weakInput.lock();
    if (in && in->services().windowInput) in->services().windowInput->text(text, pid);
  };
  k.windowKey = [weakInput](uint16_t code, std::optional<std::u16string> unicode, uint64_t flags, int64_t pid) {
    auto in = weakInput.lock();
    if (in && in->services().windowInput) in->services().windowInput->key(code, std::move(unicode), flags, pid);
  };
  k.menus = services_.menus;
  k.closer = services_.tabCloser;
  keys = KeyRouting::make(core_.axQueue(), std::move(k));

  // ---- Precision taps ----
  PrecisionTaps::Services p;
  p.log = log;
  p.send = send;
  p.stillAims = [weak](ViewerId viewer, int64_t tabId, const platform::Rect& bounds) {
    auto self = weak.lock();
    return self && self->stillAims(viewer, tabId, bounds);
  };
  p.hasFocusedTab = [focusedTab](ViewerId viewer) { return focusedTab(viewer) != nullptr; };
  p.nominalSize = [tabsOf](int64_t tabId) {
    auto* tabs = tabsOf();
    auto tab = tabs ? tabs->tab(tabId) : nullptr;
    return tab ? tab->nominalSize() : std::pair<int64_t, int64_t>{0, 0};
  };
  p.click = [weak](ViewerId viewer, int64_t tabId, platform::Point point, bool keep) {
    if (auto self = weak.lock()) self->deliverPrecisionClick(viewer, tabId, point, keep);
  };
  p.pointerPoint = [weakInput](ViewerId viewer, double x, double y) -> std::optional<platform::Point> {
    auto in = weakInput.lock();
    return in ? in->pointerPoint(viewer, x, y) : std::nullopt;
  };
  p.picked = [weakInput](ViewerId viewer, double x, double y) {
    auto in = weakInput.lock();
    if (!in) return;
    in->noteInput(viewer);
    if (!in->isAgent(viewer)) in->noteContextMenuTouch(viewer, ContextMenuGesture::click(0), x, y);
  };
  p.reader = services_.precisionReader;
  p.probeLimit = services_.precisionProbeLimit;
  precision = PrecisionTaps::make(core_.context, core_.precisionQueue(), std::move(p),
                                  QueuePriority::userInteractive, QueuePriority::utility);

  // ---- The lab ----
  PrecisionLabs::Services l;
  l.log = log;
  l.send = send;
  l.isAgent = isAgent;
  l.present = [core](ViewerId viewer) { return core->channel->isAuthed(viewer); };
  l.listWindows = services_.listWindows;
  l.setWindowCache = services_.setWindowCache;
  l.tabShowing = [tabsOf](int64_t windowId) -> std::optional<int64_t> {
    auto* tabs = tabsOf();
    if (!tabs) return std::nullopt;
    for (const auto& tab : tabs->tabs())
      if (tab->info && tab->info->id == windowId) return tab->id;
    return std::nullopt;
  };
  l.closeTab = services_.closeTab;
  labs = PrecisionLabs::make(core_.mainQueue(), core_.serial, services_.precisionLab, std::move(l));

  // ---- The caret and the text answers ----
  TextAnswers::Services t;
  t.log = log;
  t.send = send;
  t.isAgent = isAgent;
  t.focusedTab = [focusedTab](ViewerId viewer) -> std::optional<TextAnswers::CaretTab> {
    auto tab = focusedTab(viewer);
    if (!tab) return std::nullopt;
    TextAnswers::CaretTab c;
    c.id = tab->id;
    if (tab->info) c.pid = tab->info->pid;
    if (tab->capturer) c.displayBounds = tab->capturer->displayBounds();
    return c;
  };
  t.caretReader = services_.caretReader;
  t.lastPicture = [tabsOf](int64_t tabId) -> platform::PixelBufferRef {
    auto* tabs = tabsOf();
    auto tab = tabs ? tabs->tab(tabId) : nullptr;
    if (!tab) return nullptr;
    const auto frame = tab->latestFrame();
    return frame ? frame->buffer() : nullptr;
  };
  t.textReader = services_.textReader;
  t.warmUp = services_.textWarmUp;
  t.languages = services_.textLanguages;
  text = TextAnswers::make(core_.textCaretQueue(), core_.textQueue(), std::move(t));

  // ---- The assistant's focus answers ----
  FocusAnswers::Services f;
  f.log = log;
  f.send = send;
  f.waitForAgentClicks = [weakInput](ViewerId viewer) -> boost::asio::awaitable<bool> {
    auto in = weakInput.lock();
    if (!in) co_return true;
    co_return co_await in->agent().waitForAgentClicks(viewer);
  };
  f.keyboardTab = [weak, tabsOf](ViewerId viewer) -> std::optional<FocusAnswers::KeyboardTab> {
    auto self = weak.lock();
    auto ref = self ? self->keys->agentKeyboardTab(viewer) : std::nullopt;
    auto* tabs = tabsOf();
    auto tab = ref && tabs ? tabs->tab(ref->id) : nullptr;
    if (!tab) return std::nullopt;
    FocusAnswers::KeyboardTab k;
    k.id = tab->id;
    if (tab->info) {
      k.pid = tab->info->pid;
      k.app = tab->info->app;
    }
    if (tab->capturer) k.displayBounds = tab->capturer->displayBounds();
    return k;
  };
  f.focusReader = focusReader;
  focus = FocusAnswers::make(core_.context, core_.focusQueue(), std::move(f));
}

void KeysAndText::join() {
  std::weak_ptr<KeysAndText> weak = weak_from_this();
  auto route = [&]<class M>(ClientKind kind, std::function<void(KeysAndText&, ViewerId, const M&)> handler) {
    core_.route(kind, [weak, handler](ViewerId viewer, const ClientMessage& message) {
      auto self = weak.lock();
      const auto* m = message.as<M>();
      if (self && m) handler(*self, viewer, *m);
    });
  };
  // Keys and text for a tab whose window closed are dropped at once: nothing is typed into the
  // window that took its place in front, and nothing waits for it.
  route(ClientKind::typeText, std::function<void(KeysAndText&, ViewerId, const client::TypeText&)>(
                                  [](KeysAndText& self, ViewerId viewer, const client::TypeText& m) {
                                    if (auto in = self.input_.lock(); in && in->inputToGoneTab(viewer)) return;
                                    self.keys->typeText(viewer, std::string(m.text));
                                  }));
  route(ClientKind::key, std::function<void(KeysAndText&, ViewerId, const client::Key&)>(
                             [](KeysAndText& self, ViewerId viewer, const client::Key& m) {
                               if (auto in = self.input_.lock(); in && in->inputToGoneTab(viewer)) return;
                               self.keys->key(viewer, std::string(m.name), m.modifiers);
                             }));
  route(ClientKind::precisionTap, std::function<void(KeysAndText&, ViewerId, const client::PrecisionTap&)>(
                                      [](KeysAndText& self, ViewerId viewer, const client::PrecisionTap& m) {
                                        self.beginPrecisionTap(viewer, m);
                                      }));
  route(ClientKind::precisionPick, std::function<void(KeysAndText&, ViewerId, const client::PrecisionPick&)>(
                                       [](KeysAndText& self, ViewerId viewer, const client::PrecisionPick& m) {
                                         self.precision->pick(viewer, m.id, m.x, m.y);
                                       }));
  route(ClientKind::precisionCancel, std::function<void(KeysAndText&, ViewerId, const client::PrecisionCancel&)>(
                                         [](KeysAndText& self, ViewerId viewer, const client::PrecisionCancel& m) {
                                           self.precision->cancel(viewer, m.id);
                                         }));
  route(ClientKind::precisionLab, std::function<void(KeysAndText&, ViewerId, const client::PrecisionLab&)>(
                                      [](KeysAndText& self, ViewerId viewer, const client::PrecisionLab& m) {
                                        if (!m.open) {
                                          self.labs->close(viewer);
                                          return;
                                        }
                                        std::weak_ptr<KeysAndText> again = self.weak_from_this();
                                        self.core_.serial.enqueue([again, viewer]() -> boost::asio::awaitable<void> {
                                          auto keep = again.lock();
                                          if (!keep) co_return;
                                          const auto ask = keep->services_.takesTheMac;
                                          const bool may = ask ? co_await ask(viewer, false, std::string(labLabel)) : true;
                                          if (may) keep->labs->open(viewer);
                                        });
                                      }));
  route(ClientKind::textCaret, std::function<void(KeysAndText&, ViewerId, const client::TextCaret&)>(
                                   [](KeysAndText& self, ViewerId viewer, const client::TextCaret& m) {
                                     self.text->handleTextCaret(viewer, m.request);
                                   }));
  core_.hooks.settlePrecision = [weak](ViewerId viewer, std::string_view reason) {
    if (auto self = weak.lock()) self->settlePrecision(viewer, reason);
  };
}

void KeysAndText::settlePrecision(ViewerId viewer, std::string_view reason) { precision->settle(viewer, reason); }

bool KeysAndText::stillAims(ViewerId viewer, int64_t tabId, const platform::Rect& bounds) const {
  if (!core_.channel->isAuthed(viewer) || !core_.drives(viewer)) return false;
  auto in = input_.lock();
  auto tab = in ? in->focusedTab(viewer) : nullptr;
  if (!tab || tab->id != tabId || !tab->capturer) return false;
  return ViewerInput::sameRect(tab->capturer->displayBounds(), bounds);
}

void KeysAndText::deliverPrecisionClick(ViewerId viewer, int64_t tabId, platform::Point point, bool preserveKeyboard) {
  auto in = input_.lock();
  if (!in) return;
  in->clearClickPath(viewer, point);
  if (in->services().input) in->services().input->tap(point, 1, 0, HostClock::duration::zero());
  in->probeFocus(viewer, point, preserveKeyboard);
  core_.log("toque de precisão · aba " + std::to_string(tabId) + " · clique em " +
            std::to_string(keysAndTextWhole(point.x)) + "," + std::to_string(keysAndTextWhole(point.y)));
}

void KeysAndText::beginPrecisionTap(ViewerId viewer, const client::PrecisionTap& m) {
  precision->settle(viewer, PrecisionTaps::newTapReason);
  auto in = input_.lock();
  if (!in) return;
  in->noteInput(viewer);
  const bool agent = in->isAgent(viewer);
  // Remembered for the context-menu relay; the first half skips the assistant,
  // prompt tabs and tabs without a window.
  if (!agent) in->noteContextMenuTouch(viewer, ContextMenuGesture::click(0), m.x, m.y);
  in->closeClickWatches(viewer);
  if (agent) return;
  if (in->services().raisesCoveredPrompt && in->services().raisesCoveredPrompt(1, 0, viewer, m.x, m.y)) return;
  auto tab = in->focusedTab(viewer);
  if (!tab) return;
  const auto point = in->pointerPoint(viewer, m.x, m.y);
  if (!point) return;
  bool preserveKeyboard = false;
  if (m.menu) {
    switch (in->opensMenuOnSelection(*point, m.seq, viewer, m.x, m.y)) {
      case SelectionTapPolicy::Action::openMenu:
        return;
      case SelectionTapPolicy::Action::clickPreservingKeyboard:
        preserveKeyboard = true;
        break;
      case SelectionTapPolicy::Action::none:
        break;
    }
  }
  if (!tab->info) {
    precision->clickNow(viewer, tab->id, *point, preserveKeyboard);
    return;
  }
  PendingPrecisionTap pending;
  pending.seq = m.seq;
  pending.tabId = tab->id;
  pending.x = m.x;
  pending.y = m.y;
  pending.point = *point;
  if (tab->capturer) pending.bounds = tab->capturer->displayBounds();
  pending.finger = m.finger;
  pending.preserveKeyboard = preserveKeyboard;
  pending.explain = m.explain;
  precision->read(viewer, pending, tab->info->pid);
}

void KeysAndText::answerFocus(const std::string& id, ViewerId viewer) { focus->answerFocus(id, viewer); }

void KeysAndText::answerText(const std::string& id, int64_t tab, std::optional<AXFrame> region, ViewerId viewer) {
  text->answerText(id, tab, region, viewer);
}

void KeysAndText::warmTextReader() { text->warmTextReader(); }

void KeysAndText::forget(ViewerId viewer) {
  precision->forget(viewer);
  labs->close(viewer);
  text->forget(viewer);
}

}  // namespace corvane
