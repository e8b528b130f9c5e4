// Input on a real X11 desktop through XTEST: the Mac's keys, text, chords,
// clicks, scrolls and pointer moves reach the window under them as the
// keymap's keys; posting to a pid raises its window first; the input the host
// posts is not reported as the owner's; the pointer's image tells the text
// cursors from the others. And the key table itself.
#include <gtest/gtest.h>

#include "X11Desktop.h"
#include "platform/x11/X11KeyMap.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

namespace platform::x11::test {

namespace {

class X11Input : public DesktopSuite {
 public:
  // A window in front with the focus and the pointer on it.
  xcb_window_t focused(const std::string& title, int32_t pid) {
    const auto w = painter().window(title, 300, 200, 400, 300, 0x303030, pid);
    auto record = shown(w);
    EXPECT_TRUE(record);
    EXPECT_TRUE(frames->activate(w));
    EXPECT_TRUE(eventually([&] { return frames->active() == w; }));
    auto bounds = record ? record->bounds().value_or(Rect{}) : Rect{};
    p.eventTap->warpMouseCursorPosition({bounds.midX(), bounds.midY()});
    return w;
  }

  void post(const std::optional<Event>& e) {
    ASSERT_TRUE(e);
    p.eventTap->post(TapLocation::hid, *e);
  }
  Event key(uint16_t code, bool down, uint64_t flags = 0) {
    auto e = p.eventTap->createKeyboardEvent(code, down);
    e->flags = flags;
    return *e;
  }

  // A multi-click as the engine sends it: the click state of each tap, one down and one up for each.
  struct MultiClick {
    std::vector<int64_t> taps;
    bool right;
    size_t presses;
    std::string what() const {
      return "taps " + std::to_string(taps.size()) + " ending " + std::to_string(taps.back()) + (right ? " right" : "");
    }
    // That many presses, each with its release.
    std::vector<std::pair<uint8_t, uint8_t>> want() const {
      std::vector<std::pair<uint8_t, uint8_t>> out;
      for (size_t i = 0; i < presses; ++i) {
        out.emplace_back(XCB_BUTTON_PRESS, right ? 3 : 1);
        out.emplace_back(XCB_BUTTON_RELEASE, right ? 3 : 1);
      }
      return out;
    }
  };
  static inline const std::vector<MultiClick> multiClicks{
      {{1}, false, 1},
      {{2}, false, 2},  // one tap standing for a double click
      {{3}, false, 3},
      {{1, 2}, false, 2},  // a device's double tap: its second tap goes on from the first
      {{1, 2, 3}, false, 3},
      {{1, 3}, false, 4},  // a state that does not go on from the last press stands for all its clicks
      {{2}, true, 2},
      {{99}, false, 4},
  };
  // Where in a focused window of its own the multi-clicks land.
  Point multiClickSpot(const std::string& title, int32_t pid) {
    const auto w = focused(title, pid);
    auto record = shown(w);
    EXPECT_TRUE(record);
    const Rect bounds = record ? record->bounds().value_or(Rect{}) : Rect{};
    const auto [left, right, top, bottom] = frames->frameExtents(w);
    return {bounds.x + left + 50, bounds.y + top + 40};
  }
  void click(Point at, EventType type, MouseButton button, int64_t state) {
    auto e = p.eventTap->createMouseEvent(type, at, button);
    e->setIntegerField(EventField::mouseEventClickState, state);
    post(e);
  }
  // Posts the taps; `beforeLastUp` runs before the last tap's up.
  void tap(Point at, const MultiClick& c, const std::function<void()>& beforeLastUp = {}) {
    const auto button = c.right ? MouseButton::right : MouseButton::left;
    for (size_t i = 0; i < c.taps.size(); ++i) {
      click(at, c.right ? EventType::rightMouseDown : EventType::leftMouseDown, button, c.taps[i]);
      if (i + 1 == c.taps.size() && beforeLastUp) beforeLastUp();
      click(at, c.right ? EventType::rightMouseUp : EventType::leftMouseUp, button, c.taps[i]);
    }
  }
  // A middle click after the taps marks the end of what they sent (a key would not: the window
  // manager's click grab may hold the pointer's events back while keys go on); the other buttons'
  // presses and releases before it, nothing when it never came.
  std::optional<std::vector<std::pair<uint8_t, uint8_t>>> buttonsBeforeMiddleClick(Point at) {
    click(at, EventType::otherMouseDown, MouseButton::center, 1);
    click(at, EventType::otherMouseUp, MouseButton::center, 1);
    std::vector<std::pair<uint8_t, uint8_t>> got;
    const bool done = eventually([&] {
      got.clear();
      for (auto& r : painter().received()) {
        if (r.type != XCB_BUTTON_PRESS && r.type != XCB_BUTTON_RELEASE) continue;
        if (r.detail == 2 && r.type == XCB_BUTTON_RELEASE) return true;
        if (r.detail != 2) got.emplace_back(r.type, r.detail);
      }
      return false;
    });
    if (!done) return std::nullopt;
    return got;
  }

  // The keysyms of the key presses the painter's windows received, shift taken into account.
  std::vector<uint32_t> typed() {
    std::vector<uint32_t> out;
    for (auto& r : painter().received())
      if (r.type == XCB_KEY_PRESS) {
        const uint32_t sym = painter().keysym(r.detail, (r.state & XCB_MOD_MASK_SHIFT) ? 1 : 0);
        if (sym != Keysym::Shift_L && sym != Keysym::Control_L && sym != Keysym::Alt_L) out.push_back(sym);
      }
    return out;
  }
};

}  // namespace

TEST(X11KeyTable, MacVirtualKeysAreTheirUsKeys) {
  struct Case {
    uint16_t key;
    uint32_t keysym;
  } cases[] = {
      {0x00, 'a'},  {0x0B, 'b'},  {0x06, 'z'},  {0x12, '1'},  {0x1D, '0'},
      {0x24, Keysym::Return},     {0x30, Keysym::Tab},        {0x31, ' '},
      {0x33, Keysym::BackSpace},  {0x35, Keysym::Escape},     {0x75, Keysym::Delete},
      {0x7B, Keysym::Left},       {0x7C, Keysym::Right},      {0x7D, Keysym::Down},
      {0x7E, Keysym::Up},         {0x73, Keysym::Home},       {0x77, Keysym::End},
      {0x74, Keysym::Prior},      {0x79, Keysym::Next},       {0x7A, Keysym::F1},
      {0x78, Keysym::F1 + 1},     {0x6F, Keysym::F1 + 11},    {0x4C, Keysym::KP_Enter},
      {0x52, Keysym::KP_0},       {0x5C, Keysym::KP_0 + 9},   {0x38, Keysym::Shift_L},
      {0x37, Keysym::Control_L},  {0x3A, Keysym::Alt_L},      {0x48, Keysym::AudioRaiseVolume},
      {0x2A, '\\'},               {0x27, '\''},               {0x32, '`'},
  };
  for (const auto& c : cases) EXPECT_EQ(keysymForVirtualKey(c.key), c.keysym) << "key " << c.key;
  EXPECT_FALSE(keysymForVirtualKey(0x3F)) << "fn has no X key";
  EXPECT_FALSE(keysymForVirtualKey(0xFF));
  EXPECT_TRUE(isModifierKey(0x38));
  EXPECT_FALSE(isModifierKey(0x24));
}

TEST(X11KeyTable, CodePointsAndFlags) {
  EXPECT_EQ(keysymForCodePoint(U'a'), uint32_t('a'));
  EXPECT_EQ(keysymForCodePoint(U'~'), uint32_t('~'));
  EXPECT_EQ(keysymForCodePoint(U'é'), 0xe9u);
  EXPECT_EQ(keysymForCodePoint(U'€'), 0x010020acu);
  EXPECT_EQ(keysymForCodePoint(U'\n'), Keysym::Return);
  EXPECT_EQ(keysymForCodePoint(U'\t'), Keysym::Tab);
  EXPECT_EQ(modifierKeysyms(0), std::vector<uint32_t>{});
  EXPECT_EQ(modifierKeysyms(EventFlags::command), std::vector<uint32_t>{Keysym::Control_L});
  EXPECT_EQ(modifierKeysyms(EventFlags::command | EventFlags::control), std::vector<uint32_t>{Keysym::Control_L});
  EXPECT_EQ(modifierKeysyms(EventFlags::shift | EventFlags::option),
            (std::vector<uint32_t>{Keysym::Alt_L, Keysym::Shift_L}));
}

TEST(X11KeyTable, CopyAndPasteInTerminals) {
  constexpr uint16_t keyC = 0x08, keyX = 0x07, keyV = 0x09, keyA = 0x00;
  constexpr uint64_t cmd = EventFlags::command;
  struct Case {
    const char* windowClass;
    uint16_t key;
    uint64_t flags;
    TerminalChord chord;
  };
  const std::vector<Case> cases{
      {"XTerm", keyC, cmd, TerminalChord::copySelection},
      {"UXTerm", keyX, cmd, TerminalChord::copySelection},
      {"XTerm", keyV, cmd, TerminalChord::typeClipboard},
      {"Gnome-terminal", keyC, cmd, TerminalChord::shiftedCopy},
      {"konsole", keyX, cmd, TerminalChord::shiftedCopy},
      {"kitty", keyV, cmd, TerminalChord::shiftedPaste},
      {"Xfce4-terminal", keyV, cmd, TerminalChord::shiftedPaste},
      // The device's own Control-C is an interrupt, as it means to be.
      {"XTerm", keyC, EventFlags::control, TerminalChord::none},
      // Other chords and other keys stay as they are.
      {"XTerm", keyC, cmd | EventFlags::shift, TerminalChord::none},
      {"Gnome-terminal", keyV, cmd | EventFlags::option, TerminalChord::none},
      {"XTerm", keyA, cmd, TerminalChord::none},
      // Windows of other apps keep Command as their Control.
      {"Gedit", keyC, cmd, TerminalChord::none},
      {"", keyV, cmd, TerminalChord::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(terminalChord(c.windowClass, c.key, c.flags), c.chord) << c.windowClass << " key " << c.key;
}

TEST_F(X11Input, KeysTextAndChordsReachTheFocusedWindow) {
  focused("Typing target", 7001);
  painter().forget();
  post(key(0x04, true));  // h
  post(key(0x04, false));
  post(key(0x24, true));  // return
  post(key(0x24, false));
  auto text = p.eventTap->createKeyboardEvent(0, true);
  text->unicode = u"Hi! é€";
  post(text);
  std::vector<uint32_t> want{'h', Keysym::Return, 'H', 'i', '!', ' ', 0xe9, 0x010020ac};
  EXPECT_TRUE(eventually([&] { return typed() == want; })) << "typed " << typed().size() << " keys";

  // Command-C is the desktop's control-C: the control key is down with the c.
  painter().forget();
  post(key(0x08, true, EventFlags::command));
  post(key(0x08, false, EventFlags::command));
  ASSERT_TRUE(eventually([&] {
    for (auto& r : painter().received())
      if (r.type == XCB_KEY_PRESS && painter().keysym(r.detail, 0) == 'c') return true;
    return false;
  }));
  bool withControl = false;
  for (auto& r : painter().received())
    if (r.type == XCB_KEY_PRESS && painter().keysym(r.detail, 0) == 'c')
      withControl = (r.state & XCB_MOD_MASK_CONTROL) != 0;
  EXPECT_TRUE(withControl);
  // And it was let go of: a later key has no control.
  painter().forget();
  post(key(0x00, true));
  post(key(0x00, false));
  ASSERT_TRUE(eventually([&] { return !painter().received().empty(); }));
  EXPECT_EQ(painter().received().front().state & XCB_MOD_MASK_CONTROL, 0);
}

TEST_F(X11Input, ClicksScrollsAndMovesLandWhereTheyPoint) {
  const auto w = focused("Pointer target", 7002);
  const auto [left, right, top, bottom] = frames->frameExtents(w);
  auto record = shown(w);
  ASSERT_TRUE(record);
  const Rect bounds = record->bounds().value_or(Rect{});
  painter().forget();
  const Point at{bounds.x + left + 40, bounds.y + top + 30};
  post(p.eventTap->createMouseEvent(EventType::mouseMoved, at, MouseButton::left));
  EXPECT_TRUE(eventually([&] { return p.eventTap->mouseLocation() == at; }));
  post(p.eventTap->createMouseEvent(EventType::leftMouseDown, at, MouseButton::left));
  post(p.eventTap->createMouseEvent(EventType::leftMouseUp, at, MouseButton::left));
  post(p.eventTap->createMouseEvent(EventType::rightMouseDown, at, MouseButton::right));
  post(p.eventTap->createMouseEvent(EventType::rightMouseUp, at, MouseButton::right));
  post(p.eventTap->createScrollWheelEvent(ScrollUnit::line, 2, -2, 1, 0));  // two down, one left
  // A continuous scroll of 25 points is two clicks up; its 5 points carry into the next.
  post(p.eventTap->createScrollWheelEvent(ScrollUnit::pixel, 1, 25, 0, 0));
  post(p.eventTap->createScrollWheelEvent(ScrollUnit::pixel, 1, 5, 0, 0));
  std::vector<uint8_t> want{1, 3, 5, 5, 6, 4, 4, 4};
  std::vector<uint8_t> presses;
  EXPECT_TRUE(eventually([&] {
    presses.clear();
    for (auto& r : painter().received())
      if (r.type == XCB_BUTTON_PRESS) presses.push_back(r.detail);
    return presses == want;
  })) << "got " << presses.size() << " presses";
  auto received = painter().received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().x, 40);
  EXPECT_EQ(received.front().y, 30);
}

TEST_F(X11Input, AMacDoubleOrTripleClickIsThatManyPresses) {
  const auto at = multiClickSpot("Multi-click target", 7006);
  for (const auto& c : multiClicks) {
    painter().forget();
    tap(at, c);
    const auto got = buttonsBeforeMiddleClick(at);
    ASSERT_TRUE(got) << c.what();
    EXPECT_EQ(*got, c.want()) << c.what() << ": " << got->size() << " button events";
  }
}

// A window manager's click grab holds the pointer until the window manager hands the press on (it
// raises and focuses first); the server then takes a release it held as void while the posting
// device has the button down again. So a double or triple click posted while the window manager is
// slow (busy, or here stopped until its grab holds the first press, and handing it on while the
// last tap is still down) still reaches the window as that many presses, not one.
TEST_F(X11Input, AMultiClickIsThatManyPressesWhenTheWindowManagerIsSlowToHandThemOn) {
  const auto at = multiClickSpot("Slow window manager", 7007);
  const pid_t wm = desktop().windowManager();
  ASSERT_GT(wm, 0);
  for (const auto& c : multiClicks) {
    if (c.presses == 1) continue;  // one press has nothing to lose
    painter().forget();
    ASSERT_EQ(::kill(wm, SIGSTOP), 0);
    std::thread resume([&] {
      const uint16_t held = c.right ? XCB_BUTTON_MASK_3 : XCB_BUTTON_MASK_1;
      eventually([&] {
        auto* r = xcb_query_pointer_reply(painter().xcb(), xcb_query_pointer(painter().xcb(), painter().root()), nullptr);
        const bool down = r && (r->mask & held);
        std::free(r);
        return down;
      });
      ::kill(wm, SIGCONT);
    });
    tap(at, c, [&] {
      resume.join();
      EXPECT_TRUE(eventually([&] { return !painter().received().empty(); })) << c.what() << ": no press came through";
    });
    const auto got = buttonsBeforeMiddleClick(at);
    ASSERT_TRUE(got) << c.what();
    EXPECT_EQ(*got, c.want()) << c.what() << ": " << got->size() << " button events";
  }
}

TEST_F(X11Input, PostingToAPidRaisesItsWindowFirst) {
  const auto back = painter().window("Pid target", 100, 100, 300, 200, 0x505050, 7003);
  focused("Covering window", 7004);
  ASSERT_NE(frames->active(), back);
  painter().forget();
  p.eventTap->postToPid(7003, key(0x00, true));
  p.eventTap->postToPid(7003, key(0x00, false));
  EXPECT_TRUE(eventually([&] { return frames->active() == back; }));
}

TEST_F(X11Input, TheHostsOwnInputIsNotTheOwners) {
  focused("Observed", 7005);
  std::atomic<int> heard{0};
  p.eventTap->observeEvents([&](const Event&) { ++heard; });
  // A marker: once the painter has our last key, the raw events of all of them were sent before it.
  post(key(0x00, true));
  post(key(0x00, false));
  post(p.eventTap->createMouseEvent(EventType::mouseMoved, {500, 400}, MouseButton::left));
  ASSERT_TRUE(eventually([&] { return painter().received().size() >= 2; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(heard.load(), 0);
  EXPECT_EQ(p.eventTap->hostPid(), hostPid);
  EXPECT_FALSE(p.eventTap->hasWindowLocationSetter());
}

TEST_F(X11Input, ThePointersImageTellsTheTextCursorsApart) {
  // The core cursor font's glyphs: 152 is its I-beam, 68 its arrow.
  struct Case {
    std::string title;
    uint16_t glyph;
    std::string name;
    enum { beam, vertical, other } kind;
  } cases[] = {{"Core I-beam", 152, "", Case::beam},
               {"Themed text cursor", 68, "text", Case::beam},
               {"Themed vertical text", 68, "vertical-text", Case::vertical},
               {"Arrow", 68, "", Case::other},
               {"Themed arrow", 68, "left_ptr", Case::other}};
  const CursorImage beam = p.cursors->iBeam(), vertical = p.cursors->iBeamForVerticalLayout();
  EXPECT_GT(beam.imageSize.width, 0) << "the cursor font's I-beam is read";
  auto same = [](const CursorImage& a, const CursorImage& b) {
    return a.hotSpot == b.hotSpot && a.imageSize == b.imageSize;
  };
  int32_t pid = 7100;
  for (const auto& c : cases) {
    const auto w = painter().window(c.title, 200, 150, 300, 200, 0x406080, pid++);
    painter().cursor(w, c.glyph, c.name);
    auto record = shown(w);
    ASSERT_TRUE(record) << c.title;
    const Rect b = record->bounds().value_or(Rect{});
    p.eventTap->warpMouseCursorPosition({b.midX(), b.midY() + 10});
    std::optional<CursorImage> now;
    const bool settled = eventually([&] {
      now = p.cursors->currentSystemCursor();
      if (!now) return false;
      switch (c.kind) {
        case Case::beam: return same(*now, beam);
        case Case::vertical: return same(*now, vertical);
        case Case::other: return now->imageSize.width > 0 && !same(*now, beam) && !same(*now, vertical);
      }
      return false;
    });
    EXPECT_TRUE(settled) << c.title << ": " << (now ? now->imageSize.width : -1) << "x"
                         << (now ? now->imageSize.height : -1);
    if (now && c.kind == Case::other) {
      ASSERT_TRUE(now->tiff) << c.title;
      EXPECT_EQ(now->tiff->size(), size_t(now->imageSize.width * now->imageSize.height * 4)) << c.title;
    }
    painter().destroy(w);
  }

  // A real program's text area.
  if (!std::filesystem::exists("/usr/bin/xterm")) return;
  auto xterm = desktop().run({"/usr/bin/xterm", "-T", "vorn-cursor-xterm", "-geometry", "60x10+300+300"});
  std::optional<Rect> area;
  std::optional<CursorImage> xtermCursor;
  ASSERT_TRUE(eventually([&] {
    for (auto& w : frames->list())
      if (w.pid == xterm.pid() && w.onScreen) area = w.bounds;
    return area.has_value();
  }));
  EXPECT_TRUE(eventually([&] {
    p.eventTap->warpMouseCursorPosition({area->midX(), area->midY() + 10});
    xtermCursor = p.cursors->currentSystemCursor();
    return xtermCursor && same(*xtermCursor, beam);
  })) << "the xterm's pointer is an I-beam: " << (xtermCursor ? xtermCursor->imageSize.width : -1);
}

// The Mac's copy and paste in a terminal: an xterm's selection goes onto the
// clipboard and the clipboard is typed into it; a terminal with its own chords
// gets Control+Shift; any other window the plain Control chord. None of the
// terminals sees Control-C, their interrupt.
TEST_F(X11Input, CopyAndPasteReachTerminalsAsTheirOwn) {
  if (!std::filesystem::exists("/usr/bin/xclip")) SKIP_UNLESS_CI("xclip is not installed");
  const auto w = focused("Terminal", 7101);
  // WM_CLASS is "instance\0Class\0".
  auto setClass = [&](const std::string& instance, const std::string& cls) {
    const std::string both = instance + '\0' + cls + '\0';
    xcb_change_property(painter().xcb(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(both.size()), both.data());
    xcb_flush(painter().xcb());
  };
  auto chord = [&](uint16_t code) {
    painter().forget();
    post(key(code, true, EventFlags::command));
    post(key(code, false, EventFlags::command));
  };
  // The presses of c or v that reached the window, by their modifiers.
  auto pressesOf = [&](uint32_t keysym) {
    std::vector<uint16_t> states;
    for (auto& r : painter().received())
      if (r.type == XCB_KEY_PRESS && painter().keysym(r.detail, 0) == keysym)
        states.push_back(r.state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    return states;
  };
  const uint16_t controlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

  struct Case {
    std::string instance, wmClass;
    uint16_t code;
    uint32_t keysym;
    uint16_t state;
  };
  const std::vector<Case> chords{{"gnome-terminal-server", "Gnome-terminal", 0x08, 'c', controlShift},
                                 {"konsole", "konsole", 0x09, 'v', controlShift},
                                 {"painter", "Painter", 0x08, 'c', XCB_MOD_MASK_CONTROL}};
  for (const auto& c : chords) {
    SCOPED_TRACE(c.wmClass);
    setClass(c.instance, c.wmClass);
    chord(c.code);
    EXPECT_TRUE(eventually([&] { return pressesOf(c.keysym) == std::vector<uint16_t>{c.state}; }))
        << pressesOf(c.keysym).size() << " presses";
  }

  // xterm: what is selected (xclip holds the selection here) becomes the clipboard; the window gets no key.
  setClass("xterm", "XTerm");
  const auto selected = std::filesystem::temp_directory_path() / ("vorn-x11-sel-" + std::to_string(::getpid()));
  std::ofstream(selected) << "selected in xterm";
  auto owner = desktop().run({"/usr/bin/xclip", "-i", "-quiet", "-selection", "primary", selected.string()});
  ASSERT_TRUE(eventually([&] {
    auto* c = painter().xcb();
    auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
    const bool owned = r && r->owner != XCB_WINDOW_NONE;
    std::free(r);
    return owned;
  }));
  p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, "before"}}}});
  chord(0x08);
  EXPECT_TRUE(eventually([&] { return p.pasteboard->string(kPasteboardTypeString) == "selected in xterm"; }));
  EXPECT_TRUE(pressesOf('c').empty()) << "xterm got a c: Control-C interrupts it";
  owner.stop();
  std::filesystem::remove(selected);

  // Paste types the clipboard's text.
  p.pasteboard->clearContents();
  p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, "ls é"}}}});
  chord(0x09);
  const std::vector<uint32_t> want{'l', 's', ' ', 0xe9};
  EXPECT_TRUE(eventually([&] { return typed() == want; })) << "typed " << typed().size() << " keys";
  EXPECT_TRUE(pressesOf('v').empty());
}

}  // namespace platform::x11::test
