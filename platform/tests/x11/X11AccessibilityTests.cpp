// Accessibility of real apps over AT-SPI: the role and action tables, and a
// Qt app of ours on a desktop of the tests' own with a private session bus and
// the accessibility bus started on it (at-spi-bus-launcher): its elements and
// attributes, window frames and numbers, pressing by action, the menu bar,
// focus notices, the caret after typed text, a deep tree, a hung app and one
// that exited, and two bindings in one process at once.
#include <gtest/gtest.h>
#include <atspi/atspi.h>

#include <cstdlib>

#include "AccessibilityBus.h"
#include "X11Desktop.h"
#include "platform/x11/AtspiAccessibility.h"

namespace platform::x11::test {

namespace {

TEST(AtspiRoleTable, RolesAndSubrolesAreTheMacs) {
  struct Case {
    int role;  // a number, as it comes from the bus: not every one names a role
    int parent;
    std::string axRole;
    std::string axSubrole;
  } cases[] = {
      {ATSPI_ROLE_FRAME, -1, "AXWindow", "AXStandardWindow"},
      {ATSPI_ROLE_DIALOG, -1, "AXWindow", "AXDialog"},
      {ATSPI_ROLE_ALERT, -1, "AXWindow", "AXDialog"},
      {ATSPI_ROLE_FILE_CHOOSER, -1, "AXWindow", "AXDialog"},
      {ATSPI_ROLE_PUSH_BUTTON, -1, "AXButton", ""},
      {ATSPI_ROLE_ENTRY, -1, "AXTextField", ""},
      {ATSPI_ROLE_PASSWORD_TEXT, -1, "AXTextField", "AXSecureTextField"},
      {ATSPI_ROLE_DOCUMENT_TEXT, -1, "AXTextArea", ""},
      {ATSPI_ROLE_LABEL, -1, "AXStaticText", ""},
      {ATSPI_ROLE_MENU_BAR, -1, "AXMenuBar", ""},
      {ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_MENU_BAR, "AXMenuBarItem", ""},
      {ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_POPUP_MENU, "AXMenuItem", ""},
      {ATSPI_ROLE_MENU, ATSPI_ROLE_MENU_BAR, "AXMenuBarItem", ""},
      {ATSPI_ROLE_MENU, ATSPI_ROLE_MENU, "AXMenuItem", ""},
      {ATSPI_ROLE_POPUP_MENU, -1, "AXMenu", ""},
      {ATSPI_ROLE_CHECK_BOX, -1, "AXCheckBox", ""},
      {ATSPI_ROLE_COMBO_BOX, -1, "AXComboBox", ""},
      {ATSPI_ROLE_LIST, -1, "AXList", ""},
      {ATSPI_ROLE_TABLE, -1, "AXTable", ""},
      {ATSPI_ROLE_TREE_TABLE, -1, "AXOutline", ""},
      {ATSPI_ROLE_SCROLL_PANE, -1, "AXScrollArea", ""},
      {ATSPI_ROLE_FILLER, -1, "AXGroup", ""},
      {ATSPI_ROLE_DOCUMENT_WEB, -1, "AXWebArea", ""},
      {ATSPI_ROLE_APPLICATION, -1, "AXApplication", ""},
      {ATSPI_ROLE_AUDIO, -1, "AXUnknown", ""},
      {ATSPI_ROLE_INVALID, -1, "AXUnknown", ""},
      {9999, -1, "AXUnknown", ""},
  };
  EXPECT_EQ(std::string(axRoleFor(ATSPI_ROLE_TEXT, -1, false).role), "AXTextField");
  EXPECT_EQ(std::string(axRoleFor(ATSPI_ROLE_TEXT, -1, true).role), "AXTextArea");
  for (const auto& c : cases) {
    const auto names = axRoleFor(c.role, c.parent);
    EXPECT_EQ(names.role, c.axRole) << "role " << int(c.role);
    EXPECT_EQ(names.subrole ? names.subrole : "", c.axSubrole) << "role " << int(c.role);
  }
}

TEST(AtspiRoleTable, KeyBindingsAreTheMacsMenuShortcuts) {
  const std::pair<std::string, std::optional<AXShortcut>> cases[] = {
      {"Ctrl+Q", AXShortcut{"Q", 0}},
      {"<Control>q", AXShortcut{"Q", 0}},
      {"<Alt>f;<Alt>f:q;<Control><Shift>s", AXShortcut{"S", 1}},
      {"Ctrl+Alt+Del", AXShortcut{"Del", 2}},
      {"F5", AXShortcut{"F5", 8}},
      {"Ctrl++", AXShortcut{"+", 0}},
      {"", std::nullopt},
      {"<Alt>f;;", std::nullopt},
      {"<Control", std::nullopt},
  };
  for (const auto& [binding, want] : cases) EXPECT_EQ(axShortcutFor(binding), want) << binding;
}

TEST(AtspiRoleTable, ActionsByNameAreTheMacs) {
  const std::pair<std::string, const char*> cases[] = {
      {"Press", AX::press},        {"click", AX::press},   {"activate", AX::press}, {"ShowMenu", AX::showMenu},
      {"cancel", AX::cancel},      {"raise", AX::raise},   {"SetFocus", nullptr},   {"", nullptr},
  };
  for (const auto& [name, want] : cases) {
    const char* got = axActionFor(name);
    EXPECT_EQ(std::string(got ? got : "-"), std::string(want ? want : "-")) << name;
  }
}

class X11Accessibility : public DesktopSuite {
 public:
  static void SetUpTestSuite() {
    DesktopSuite::SetUpTestSuite();
    if (!desktopRunning()) return;
    std::string why;
    bus_ = AccessibilityBus::start(*desktopOf(), &why).release();
    if (!bus_) busFailure_ = why;
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
    DesktopSuite::TearDownTestSuite();
  }
  void SetUp() override {
    DesktopSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!bus_) SKIP_UNLESS_CI("no accessibility bus: " + busFailure_);
#ifndef VORN_AX_TEST_APP
    GTEST_SKIP() << "the Qt test app is not built";
#endif
    ax = p.accessibility.get();
    ASSERT_TRUE(ax->isProcessTrusted()) << "the platform did not bind AT-SPI";
  }

  // The test app, once its window shows and its tree is published.
  Program app(std::vector<std::string> args = {}) {
#ifdef VORN_AX_TEST_APP
    std::vector<std::string> argv{VORN_AX_TEST_APP};
#else
    std::vector<std::string> argv{"/bin/false"};
#endif
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = bus_->env(desktop());
    env.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
    env.push_back("QT_ACCESSIBILITY=1");
    Program program(argv, env);
    const Pid pid = program.pid();
    EXPECT_TRUE(eventually(
        [&] {
          auto w = ax->copyAttributeValue(ax->applicationElement(pid), AX::windows);
          auto* list = std::get_if<std::vector<AXElement>>(&w.value);
          return w.ok() && list && !list->empty() && frames->frontWindowOf(pid) != 0;
        },
        20s))
        << "the test app did not publish its window";
    return program;
  }

  template <class T>
  std::optional<T> get(const AXElement& e, const char* attribute) {
    auto r = ax->copyAttributeValue(e, attribute);
    if (!r.ok()) return std::nullopt;
    if (auto* v = std::get_if<T>(&r.value)) return *v;
    return std::nullopt;
  }
  std::string text(const AXElement& e, const char* attribute) { return get<std::string>(e, attribute).value_or(""); }
  std::vector<AXElement> kids(const AXElement& e) {
    return get<std::vector<AXElement>>(e, AX::children).value_or(std::vector<AXElement>{});
  }
  AXElement window(Pid pid) {
    auto list = get<std::vector<AXElement>>(ax->applicationElement(pid), AX::windows);
    return list && !list->empty() ? list->front() : AXElement{};
  }
  // The first element below `root` (depth first) with `role` and, when given, `name` as title or description.
  std::optional<AXElement> find(const AXElement& root, const std::string& role, const std::string& name = "",
                                int depth = 0) {
    for (const auto& c : kids(root)) {
      if (text(c, AX::role) == role &&
          (name.empty() || text(c, AX::title) == name || text(c, AX::description) == name))
        return c;
      if (depth < 200)
        if (auto inner = find(c, role, name, depth + 1)) return inner;
    }
    return std::nullopt;
  }

  Accessibility* ax = nullptr;

 private:
  static bool desktopRunning() { return desktopOf() != nullptr; }
  static Desktop* desktopOf() { return DesktopSuite::desktopPointer(); }
  static inline AccessibilityBus* bus_ = nullptr;
  static inline std::string busFailure_;
};

}  // namespace

TEST_F(X11Accessibility, AppWindowAndControlsReadAsTheMacsElements) {
  auto program = app();
  const Pid pid = program.pid();
  const AXElement appElement = ax->applicationElement(pid);
  EXPECT_EQ(text(appElement, AX::role), "AXApplication");
  EXPECT_EQ(text(appElement, AX::title), "ax-test-app");
  EXPECT_EQ(ax->pid(appElement).value, pid);

  const AXElement w = window(pid);
  EXPECT_EQ(text(w, AX::role), "AXWindow");
  EXPECT_EQ(text(w, AX::subrole), "AXStandardWindow");
  EXPECT_EQ(text(w, AX::title), "AX Test App");
  EXPECT_EQ(get<AXElement>(w, AX::parent), appElement);
  // The window element is the X window the window server lists, frame and all.
  const WindowNumber number = ax->windowNumber(w);
  ASSERT_NE(number, 0u);
  EXPECT_EQ(number, frames->frontWindowOf(pid));
  auto xw = frames->window(number);
  ASSERT_TRUE(xw);
  EXPECT_EQ(get<Point>(w, AX::position), xw->bounds.origin());
  EXPECT_EQ(get<Size>(w, AX::size), xw->bounds.size());

  auto field = find(w, "AXTextField", "Name");
  ASSERT_TRUE(field);
  EXPECT_EQ(ax->copyAttributeValue(*field, AX::subrole).error, AXError::noValue);
  EXPECT_EQ(get<AXElement>(*field, AX::window), w);
  EXPECT_EQ(text(*field, AX::placeholderValue), "Type here");
  EXPECT_TRUE(ax->isAttributeSettable(*field, AX::value).value);
  EXPECT_EQ(ax->setAttributeValue(*field, AX::value, AXValue{std::string("hello")}), AXError::success);
  EXPECT_TRUE(eventually([&] { return text(*field, AX::value) == "hello"; }));
  EXPECT_EQ(get<int64_t>(*field, AX::numberOfCharacters), 5);
  EXPECT_EQ(ax->copyParameterizedAttributeValue(*field, AX::stringForRange, AXRange{1, 3}).value,
            AXValue{std::string("ell")});
  auto box = ax->copyParameterizedAttributeValue(*field, AX::boundsForRange, AXRange{0, 1});
  ASSERT_TRUE(box.ok());
  auto fieldFrame = get<Rect>(*field, AX::frame);
  ASSERT_TRUE(fieldFrame);
  EXPECT_TRUE(fieldFrame->contains(middleOf(std::get<Rect>(box.value)))) << "a character's box lies in its field";
  EXPECT_EQ(ax->copyParameterizedAttributeValue(*field, "AXNoSuchThing", AXRange{0, 1}).error,
            AXError::parameterizedAttributeUnsupported);
  EXPECT_EQ(ax->copyAttributeValue(*field, "AXNoSuchThing").error, AXError::attributeUnsupported);

  // The element at the field's middle is the field.
  auto at = ax->copyElementAtPosition(ax->systemWideElement(), middleOf(*fieldFrame));
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at.value, *field);

  // A password field answers no value, nor any of its text.
  auto secret = find(w, "AXTextField", "Password");
  ASSERT_TRUE(secret);
  EXPECT_EQ(text(*secret, AX::subrole), "AXSecureTextField");
  EXPECT_EQ(ax->copyAttributeValue(*secret, AX::value).error, AXError::noValue);
  EXPECT_EQ(ax->copyAttributeValue(*secret, AX::selectedText).error, AXError::noValue);
  EXPECT_NE(ax->copyParameterizedAttributeValue(*secret, AX::stringForRange, AXRange{0, 3}).value,
            AXValue{std::string("hun")});
}

TEST_F(X11Accessibility, ButtonPressesByActionAndWindowMovesByPosition) {
  auto program = app();
  const AXElement w = window(program.pid());
  auto button = find(w, "AXButton", "Press Me");
  ASSERT_TRUE(button);
  auto actions = ax->copyActionNames(*button);
  ASSERT_TRUE(actions.ok());
  EXPECT_NE(std::find(actions.value.begin(), actions.value.end(), "AXPress"), actions.value.end());
  auto count = find(w, "AXStaticText", "Pressed 0");
  ASSERT_TRUE(count);
  EXPECT_EQ(text(*count, AX::value), "Pressed 0");
  EXPECT_EQ(ax->performAction(*button, AX::press), AXError::success);
  EXPECT_TRUE(eventually([&] { return text(*count, AX::value) == "Pressed 1"; })) << text(*count, AX::value);
  EXPECT_EQ(ax->performAction(*button, "AXNoSuchAction"), AXError::actionUnsupported);

  ASSERT_TRUE(ax->isAttributeSettable(w, AX::position).value);
  EXPECT_EQ(ax->setAttributeValue(w, AX::position, AXValue{Point{100, 120}}), AXError::success);
  const WindowNumber number = ax->windowNumber(w);
  EXPECT_TRUE(eventually([&] {
    auto xw = frames->window(number);
    return xw && xw->bounds.origin() == Point{100, 120};
  }));
  EXPECT_EQ(ax->setAttributeValue(w, AX::size, AXValue{Size{520, 400}}), AXError::success);
  EXPECT_TRUE(eventually([&] {
    auto xw = frames->window(number);
    return xw && xw->bounds.size() == Size{520, 400};
  }));
  // A move and a size at once, as a window is given back its frame: both land.
  EXPECT_EQ(ax->setAttributeValue(w, AX::position, AXValue{Point{300, 200}}), AXError::success);
  EXPECT_EQ(ax->setAttributeValue(w, AX::size, AXValue{Size{480, 360}}), AXError::success);
  std::optional<Rect> landed;
  EXPECT_TRUE(eventually([&] {
    auto xw = frames->window(number);
    landed = xw ? std::optional<Rect>(xw->bounds) : std::nullopt;
    return landed == Rect{300, 200, 480, 360};
  }));
  std::this_thread::sleep_for(300ms);
  auto settled = frames->window(number);
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->bounds, (Rect{300, 200, 480, 360}));
}

TEST_F(X11Accessibility, MenuBarListsItsMenusAndAnItemQuitsTheApp) {
  auto program = app();
  const Pid pid = program.pid();
  auto bar = get<AXElement>(ax->applicationElement(pid), AX::menuBar);
  ASSERT_TRUE(bar);
  EXPECT_EQ(text(*bar, AX::role), "AXMenuBar");
  std::vector<std::string> tops;
  for (const auto& item : kids(*bar)) {
    EXPECT_EQ(text(item, AX::role), "AXMenuBarItem");
    tops.push_back(text(item, AX::title));
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"File", "Edit"}));
  const AXElement file = kids(*bar).front();
  auto menus = kids(file);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(text(menus[0], AX::role), "AXMenu");
  std::vector<std::string> items;
  AXElement quit{};
  for (const auto& item : kids(menus[0])) {
    EXPECT_EQ(text(item, AX::role), "AXMenuItem");
    items.push_back(text(item, AX::title));
    if (items.back() == "Quit") quit = item;
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Open…", "Recent", "", "Quit"}));
  EXPECT_EQ(text(quit, AX::menuItemCmdChar), "Q");
  EXPECT_EQ(get<int64_t>(quit, AX::menuItemCmdModifiers), 0);
  EXPECT_EQ(ax->performAction(quit, AX::press), AXError::success);
  EXPECT_TRUE(eventually([&] {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
  })) << "Quit did not end the app";
  // Its elements are gone with it.
  EXPECT_EQ(ax->copyAttributeValue(quit, AX::role).error, AXError::invalidUIElement);
  EXPECT_EQ(ax->copyAttributeValue(ax->applicationElement(pid), AX::windows).error, AXError::invalidUIElement);
  EXPECT_EQ(ax->createObserver(pid, [](const AXElement&, const std::string&) {}).error, AXError::invalidUIElement);
}

TEST_F(X11Accessibility, FocusNoticeAndTheCaretAfterTypedText) {
  auto program = app();
  const Pid pid = program.pid();
  const AXElement appElement = ax->applicationElement(pid);
  const AXElement w = window(pid);
  auto field = find(w, "AXTextField", "Name");
  auto secret = find(w, "AXTextField", "Password");
  ASSERT_TRUE(field && secret);

  std::mutex m;
  std::vector<std::pair<AXElement, std::string>> heard;
  auto observer = ax->createObserver(pid, [&](const AXElement& e, const std::string& n) {
    std::lock_guard l(m);
    heard.emplace_back(e, n);
  });
  ASSERT_TRUE(observer.ok());
  ASSERT_EQ(observer.value->addNotification(appElement, "AXFocusedUIElementChanged"), AXError::success);
  EXPECT_EQ(observer.value->addNotification(appElement, "AXFocusedUIElementChanged"),
            AXError::notificationAlreadyRegistered);

  ASSERT_TRUE(frames->activate(ax->windowNumber(w)));
  EXPECT_EQ(ax->setAttributeValue(*secret, AX::focused, AXValue{true}), AXError::success);
  EXPECT_TRUE(eventually([&] { return get<AXElement>(appElement, AX::focusedUIElement) == *secret; }));
  EXPECT_EQ(ax->setAttributeValue(*field, AX::focused, AXValue{true}), AXError::success);
  EXPECT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return std::find(heard.begin(), heard.end(), std::pair<AXElement, std::string>{*field, "AXFocusedUIElementChanged"}) !=
           heard.end();
  })) << "no focus notice for the field";
  EXPECT_EQ(get<AXElement>(appElement, AX::focusedUIElement), *field);
  EXPECT_EQ(get<AXElement>(ax->systemWideElement(), AX::focusedUIElement), *field);

  // Typed keys land in the field; the caret stands after them.
  auto typing = p.eventTap->createKeyboardEvent(0, true);
  typing->unicode = u"abc";
  p.eventTap->post(TapLocation::hid, *typing);
  EXPECT_TRUE(eventually([&] { return text(*field, AX::value) == "abc"; })) << text(*field, AX::value);
  EXPECT_TRUE(eventually([&] { return get<AXRange>(*field, AX::selectedTextRange) == AXRange{3, 0}; }));
  auto caret = ax->copyParameterizedAttributeValue(*field, AX::boundsForRange, AXRange{3, 0});
  ASSERT_TRUE(caret.ok());
  auto first = ax->copyParameterizedAttributeValue(*field, AX::boundsForRange, AXRange{0, 1});
  ASSERT_TRUE(first.ok());
  EXPECT_GT(std::get<Rect>(caret.value).x, std::get<Rect>(first.value).x) << "the caret stands after the text";
  EXPECT_EQ(ax->setAttributeValue(*field, AX::selectedTextRange, AXValue{AXRange{1, 0}}), AXError::success);
  EXPECT_TRUE(eventually([&] { return get<AXRange>(*field, AX::selectedTextRange) == AXRange{1, 0}; }));

  // Nothing after release.
  observer.value->release();
  EXPECT_EQ(observer.value->addNotification(appElement, "AXFocusedUIElementChanged"),
            AXError::invalidUIElementObserver);
}

TEST_F(X11Accessibility, DeepTreeWalksDownAndBackToItsWindow) {
  auto program = app({"--deep", "60"});
  const AXElement w = window(program.pid());
  auto bottom = find(w, "AXStaticText", "Bottom");
  ASSERT_TRUE(bottom);
  int depth = 0;
  for (auto at = *bottom; depth < 200 && !(at == w); ++depth) {
    auto up = get<AXElement>(at, AX::parent);
    ASSERT_TRUE(up);
    at = *up;
  }
  EXPECT_GE(depth, 60);
  EXPECT_EQ(get<AXElement>(*bottom, AX::window), w);
}

TEST_F(X11Accessibility, AHungAppAnswersCannotCompleteAndOthersStillAnswer) {
  auto hung = app({"--caption", "Hung"});
  auto fine = app({"--caption", "Fine"});
  const AXElement w = window(hung.pid());
  auto field = find(w, "AXTextField", "Name");
  ASSERT_TRUE(field);
  ASSERT_EQ(ax->setMessagingTimeout(ax->applicationElement(hung.pid()), 0.5), AXError::success);
  ::kill(hung.pid(), SIGSTOP);
  EXPECT_EQ(ax->copyAttributeValue(*field, AX::value).error, AXError::cannotComplete);
  EXPECT_EQ(ax->performAction(*field, AX::press) == AXError::success, false);
  // The other app is not held up by the one that hangs.
  EXPECT_EQ(text(window(fine.pid()), AX::title), "Fine");
  ::kill(hung.pid(), SIGCONT);
  EXPECT_TRUE(eventually([&] { return ax->copyAttributeValue(*field, AX::value).ok(); }));
}

}  // namespace platform::x11::test

namespace platform::x11::test {

// A GTK dialog from Debian: zenity's entry, a dialog with no other window of
// its app, which reads as a system dialog with its text field and buttons.
TEST_F(X11Accessibility, AZenityEntryIsASystemDialogWithItsFieldAndButtons) {
  if (!std::filesystem::exists("/usr/bin/zenity")) GTEST_SKIP() << "zenity is not installed";
  auto env = desktop().env();
  env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  env.push_back("NO_AT_BRIDGE=0");
  Program zenity({"/usr/bin/zenity", "--entry", "--title", "Vorn Question", "--text", "Your name?"}, env);
  AXElement dialog{};
  ASSERT_TRUE(eventually(
      [&] {
        dialog = window(zenity.pid());
        return dialog.pid != 0 && text(dialog, AX::title) == "Vorn Question";
      },
      20s))
      << "zenity did not publish its dialog";
  EXPECT_EQ(text(dialog, AX::role), "AXWindow");
  EXPECT_EQ(text(dialog, AX::subrole), "AXSystemDialog");
  EXPECT_NE(ax->windowNumber(dialog), 0u);
  auto field = find(dialog, "AXTextField");
  ASSERT_TRUE(field);
  EXPECT_EQ(ax->setAttributeValue(*field, AX::value, AXValue{std::string("Ada")}), AXError::success);
  auto ok = find(dialog, "AXButton", "OK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ax->performAction(*ok, AX::press), AXError::success);
  EXPECT_TRUE(eventually([&] { return ::waitpid(zenity.pid(), nullptr, WNOHANG) == zenity.pid(); }));
}

}  // namespace platform::x11::test

namespace platform::x11::test {

// A right click opens the window's context menu: the observer hears it open,
// and the menu is among the app's children with its items.
TEST_F(X11Accessibility, AContextMenuOpensWithANoticeAndListsItsItems) {
  auto program = app();
  const Pid pid = program.pid();
  const AXElement appElement = ax->applicationElement(pid);
  const AXElement w = window(pid);
  auto label = find(w, "AXStaticText", "Pressed 0");
  ASSERT_TRUE(label);
  auto frame = get<Rect>(*label, AX::frame);
  ASSERT_TRUE(frame);

  std::mutex m;
  std::vector<std::string> heard;
  auto observer = ax->createObserver(pid, [&](const AXElement&, const std::string& n) {
    std::lock_guard l(m);
    heard.push_back(n);
  });
  ASSERT_TRUE(observer.ok());
  ASSERT_EQ(observer.value->addNotification(appElement, AX::menuOpenedNotification), AXError::success);

  ASSERT_TRUE(frames->activate(ax->windowNumber(w)));
  const Point at{frame->midX(), frame->midY()};
  for (auto type : {EventType::rightMouseDown, EventType::rightMouseUp}) {
    auto e = p.eventTap->createMouseEvent(type, at, MouseButton::right);
    ASSERT_TRUE(e);
    p.eventTap->post(TapLocation::hid, *e);
  }
  EXPECT_TRUE(eventually([&] {
    std::lock_guard l(m);
    return std::find(heard.begin(), heard.end(), AX::menuOpenedNotification) != heard.end();
  })) << "no notice of the menu opening";
  std::vector<std::string> items;
  EXPECT_TRUE(eventually([&] {
    items.clear();
    for (const auto& c : kids(appElement))
      if (text(c, AX::role) == "AXMenu")
        for (const auto& item : kids(c)) items.push_back(text(item, AX::title));
    return items == std::vector<std::string>{"Copy", "Paste"};
  })) << items.size() << " items";
}

// A binding made while another lives (the platform made again in one process) shares libatspi's
// one connection and event context with it: each hears its notices, the one left goes on hearing
// them once the other ends, and one made after both ended starts and hears as the first did.
TEST_F(X11Accessibility, BindingsMadeAtOnceOrOneAfterAnotherEachHearTheirNotices) {
  auto program = app();
  const Pid pid = program.pid();
  ASSERT_TRUE(frames->activate(ax->windowNumber(window(pid))));
  // Through `binding`, the focus moves to whichever field of the two does not have it; the binding
  // must hear that.
  auto hearsFocus = [&](Accessibility* binding) -> ::testing::AssertionResult {
    ax = binding;
    const AXElement appElement = ax->applicationElement(pid);
    const AXElement w = window(pid);
    auto name = find(w, "AXTextField", "Name"), secret = find(w, "AXTextField", "Password");
    if (!name || !secret) return ::testing::AssertionFailure() << "the fields are not read";
    const AXElement to = get<AXElement>(appElement, AX::focusedUIElement) == *name ? *secret : *name;
    struct Heard {
      std::mutex m;
      std::vector<AXElement> focused;
    };
    auto heard = std::make_shared<Heard>();
    auto observer = ax->createObserver(pid, [heard](const AXElement& e, const std::string&) {
      std::lock_guard l(heard->m);
      heard->focused.push_back(e);
    });
    if (!observer.ok() || observer.value->addNotification(appElement, "AXFocusedUIElementChanged") != AXError::success)
      return ::testing::AssertionFailure() << "no observer";
    if (ax->setAttributeValue(to, AX::focused, AXValue{true}) != AXError::success)
      return ::testing::AssertionFailure() << "the focus did not move";
    const bool told = eventually([&] {
      std::lock_guard l(heard->m);
      return std::find(heard->focused.begin(), heard->focused.end(), to) != heard->focused.end();
    });
    observer.value->release();
    return told ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no focus notice";
  };
  Accessibility* first = ax;
  ASSERT_TRUE(hearsFocus(first));
  std::string why;
  auto second = makeAtspiAccessibility(context().get_executor(), frames, {}, &why);
  ASSERT_TRUE(second) << why;
  EXPECT_TRUE(hearsFocus(second.get())) << "the second binding, the first alive";
  EXPECT_TRUE(hearsFocus(first)) << "the first binding, the second alive";
  p.accessibility.reset();
  EXPECT_TRUE(hearsFocus(second.get())) << "the second binding, the first gone";
  second.reset();
  auto third = makeAtspiAccessibility(context().get_executor(), frames, {}, &why);
  ASSERT_TRUE(third) << why;
  EXPECT_TRUE(hearsFocus(third.get())) << "a binding made after both ended";
}

}  // namespace platform::x11::test
