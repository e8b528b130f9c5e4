#include "platform/x11/X11EventTap.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/x11/X11KeyMap.h"

namespace platform::x11 {

struct X11EventTap::Observers {
  std::mutex mutex;
  std::vector<std::function<void(const Event&)>> list;
  std::set<uint16_t> posted;  // the XTEST devices: what they send is not the owner's
  bool selected = false;
};

struct X11EventTap::Keys {
  std::mutex mutex;
  xcb_key_symbols_t* symbols = nullptr;
  ~Keys() {
    if (symbols) xcb_key_symbols_free(symbols);
  }
};

X11EventTap::X11EventTap(std::shared_ptr<X11Windows> windows, Pid hostPid, std::shared_ptr<X11Clipboard> clipboard)
    : windows_(std::move(windows)), x_(windows_->connection().shared_from_this()), clipboard_(std::move(clipboard)),
      hostPid_(hostPid),
      keys_(std::make_shared<Keys>()), observers_(std::make_shared<Observers>()) {
  keys_->symbols = xcb_key_symbols_alloc(x_->xcb());
  // The keymap changes (a layout switch, or our own borrowed keys): read afresh.
  x_->listen([weak = std::weak_ptr<Keys>(keys_)](const XEvent& e) {
    auto keys = weak.lock();
    if (e.type() != XCB_MAPPING_NOTIFY || !keys) return;
    std::lock_guard l(keys->mutex);
    xcb_refresh_keyboard_mapping(keys->symbols,
                                 const_cast<xcb_mapping_notify_event_t*>(&e.as<xcb_mapping_notify_event_t>()));
  });
}

X11EventTap::~X11EventTap() = default;

// ---------------------------------------------------------------- making events

std::optional<Event> X11EventTap::createMouseEvent(EventType type, Point location, MouseButton button) {
  Event e;
  e.type = type;
  e.location = location;
  e.setIntegerField(EventField::mouseEventButtonNumber, int64_t(button));
  if (type != EventType::mouseMoved) e.setIntegerField(EventField::mouseEventClickState, 1);
  return e;
}

std::optional<Event> X11EventTap::createKeyboardEvent(uint16_t virtualKey, bool keyDown) {
  Event e;
  e.type = keyDown ? EventType::keyDown : EventType::keyUp;
  e.setIntegerField(EventField::keyboardEventKeycode, virtualKey);
  return e;
}

std::optional<Event> X11EventTap::createScrollWheelEvent(ScrollUnit unit, uint32_t count, int32_t w1, int32_t w2,
                                                        int32_t w3) {
  Event e;
  e.type = EventType::scrollWheel;
  e.setIntegerField(EventField::scrollWheelEventDeltaAxis1, w1);
  if (count >= 2) e.setIntegerField(EventField::scrollWheelEventDeltaAxis2, w2);
  if (count >= 3) e.setIntegerField(EventField::scrollWheelEventDeltaAxis3, w3);
  if (unit == ScrollUnit::pixel) {
    e.setIntegerField(EventField::scrollWheelEventIsContinuous, 1);
    e.setIntegerField(EventField::scrollWheelEventPointDeltaAxis1, w1);
    if (count >= 2) e.setIntegerField(EventField::scrollWheelEventPointDeltaAxis2, w2);
  }
  return e;
}

// ---------------------------------------------------------------- posting

void X11EventTap::press(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
  xcb_test_fake_input(x_->xcb(), type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? x_->root() : XCB_NONE, x,
                      y, 0);
}

namespace {
// How long a press waits for the window manager to let the release before it through.
constexpr auto releaseWait = std::chrono::milliseconds(500);
// The core pointer state has buttons 1 to 5; the others cannot be watched.
uint32_t watchedBit(uint8_t button) { return button >= 1 && button <= 5 ? 1u << button : 0u; }
}  // namespace

void X11EventTap::pressButton(uint8_t button) {
  const uint32_t bit = watchedBit(button);
  if (releasesUnseen_ & bit) {
    auto* c = x_->xcb();
    const uint16_t down = uint16_t(XCB_BUTTON_MASK_1 << (button - 1));
    const auto until = std::chrono::steady_clock::now() + releaseWait;
    for (;;) {
      Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, x_->root()), nullptr));
      if (!r || !(r->mask & down) || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  releasesUnseen_ &= ~bit;
  press(XCB_BUTTON_PRESS, button);
}

void X11EventTap::releaseButton(uint8_t button) {
  press(XCB_BUTTON_RELEASE, button);
  releasesUnseen_ |= watchedBit(button);
}

std::optional<X11EventTap::Key> X11EventTap::keyFor(uint32_t keysym) {
  auto* c = x_->xcb();
  const xcb_setup_t* setup = xcb_get_setup(c);
  for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
    if (xcb_key_symbols_get_keysym(keys_->symbols, xcb_keycode_t(code), 0) == keysym) return Key{uint8_t(code), false};
    if (xcb_key_symbols_get_keysym(keys_->symbols, xcb_keycode_t(code), 1) == keysym) return Key{uint8_t(code), true};
  }
  for (auto& [sym, code] : borrowed_)
    if (sym == keysym) return Key{code, false};
  // A keysym the keymap lacks (a letter of another script, an emoji) goes on
  // a keycode that types nothing, for as long as the session lasts; the
  // oldest borrowed one is taken back when none is spare.
  uint8_t spare = 0;
  for (int code = setup->max_keycode; code >= setup->min_keycode && !spare; --code) {
    bool empty = true;
    for (int col = 0; col < 4 && empty; ++col)
      if (xcb_key_symbols_get_keysym(keys_->symbols, xcb_keycode_t(code), col) != XCB_NO_SYMBOL) empty = false;
    if (empty && std::none_of(borrowed_.begin(), borrowed_.end(), [&](auto& b) { return b.second == code; }))
      spare = uint8_t(code);
  }
  if (!spare && !borrowed_.empty()) {
    spare = borrowed_.front().second;
    borrowed_.erase(borrowed_.begin());
  }
  if (!spare) return std::nullopt;
  const xcb_keysym_t syms[2] = {keysym, keysym};
  xcb_change_keyboard_mapping(c, 1, spare, 2, syms);
  borrowed_.emplace_back(keysym, spare);
  // The server tells every client, our key symbols too, before the key arrives.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return Key{spare, false};
}

void X11EventTap::syncModifiers(uint64_t flags, std::set<uint32_t>& held) {
  auto wanted = modifierKeysyms(flags);
  for (auto it = held.begin(); it != held.end();) {
    if (std::find(wanted.begin(), wanted.end(), *it) == wanted.end()) {
      if (auto k = keyFor(*it)) press(XCB_KEY_RELEASE, k->code);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
  for (uint32_t sym : wanted)
    if (!held.count(sym) && !flagsHeld_.count(sym))
      if (auto k = keyFor(sym)) {
        press(XCB_KEY_PRESS, k->code);
        held.insert(sym);
      }
}

void X11EventTap::typeText(const std::u16string& text, uint64_t flags) {
  std::set<uint32_t> chord;
  syncModifiers(flags & ~EventFlags::shift, chord);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xd800 && cp < 0xdc00 && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] < 0xe000)
      cp = 0x10000 + ((cp - 0xd800) << 10) + (text[++i] - 0xdc00);
    auto key = keyFor(keysymForCodePoint(cp));
    if (!key) continue;
    std::optional<Key> shift = key->shifted ? keyFor(Keysym::Shift_L) : std::nullopt;
    if (shift) press(XCB_KEY_PRESS, shift->code);
    press(XCB_KEY_PRESS, key->code);
    press(XCB_KEY_RELEASE, key->code);
    if (shift) press(XCB_KEY_RELEASE, shift->code);
  }
  syncModifiers(0, chord);
}

void X11EventTap::scroll(const Event& e) {
  const bool continuous = e.integerField(EventField::scrollWheelEventIsContinuous) != 0;
  for (int axis = 0; axis < 2; ++axis) {
    double clicks = 0;
    if (continuous) {
      const uint32_t field = axis == 0 ? EventField::scrollWheelEventPointDeltaAxis1
                                       : EventField::scrollWheelEventPointDeltaAxis2;
      // Fractions of a click carry over to the next event of the gesture.
      scrollRest_[axis] += double(e.integerField(field)) / pointsPerClick;
      clicks = std::trunc(scrollRest_[axis]);
      scrollRest_[axis] -= clicks;
    } else {
      clicks = double(e.integerField(axis == 0 ? EventField::scrollWheelEventDeltaAxis1
                                               : EventField::scrollWheelEventDeltaAxis2));
    }
    // Up is button 4, down 5, left 6, right 7; the Mac's positive deltas go up and left.
    const uint8_t button = axis == 0 ? (clicks > 0 ? 4 : 5) : (clicks > 0 ? 6 : 7);
    const int n = std::min(int(std::fabs(clicks)), 100);
    for (int i = 0; i < n; ++i) {
      press(XCB_BUTTON_PRESS, button);
      press(XCB_BUTTON_RELEASE, button);
    }
  }
}

namespace {

uint8_t buttonOf(const Event& e) {
  switch (e.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
      return 1;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
      return 3;
    default:
      break;
  }
  // The Mac's other buttons: 2 is the middle one, 3 and 4 back and forward.
  switch (e.integerField(EventField::mouseEventButtonNumber)) {
    case 3:
      return 8;
    case 4:
      return 9;
    default:
      return 2;
  }
}

// The most clicks one press stands for: a quadruple click is the most any app tells apart.
constexpr int64_t maxClicks = 4;
// How long after a press the next one may still go on from it.
constexpr auto clickSeries = std::chrono::seconds(1);

int16_t coordinate(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// UTF-8 as UTF-16; a malformed sequence is left out.
std::u16string utf16Of(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = uint8_t(text[i]);
    const size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xe ? 2 : (lead >> 3) == 0x1e ? 3 : 4;
    if (extra == 4 || i + extra >= text.size() + (extra == 0)) {
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? lead : char32_t(lead & (0x3f >> extra));
    bool good = true;
    for (size_t k = 1; good && k <= extra; ++k) {
      const auto next = uint8_t(text[i + k]);
      good = (next & 0xc0) == 0x80;
      cp = (cp << 6) | (next & 0x3f);
    }
    i += good ? extra + 1 : 1;
    if (!good || cp > 0x10ffff || (cp >= 0xd800 && cp < 0xe000)) continue;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xd800 + (cp >> 10));
      out += char16_t(0xdc00 + (cp & 0x3ff));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

bool X11EventTap::terminalChord(const Event& e) {
  if (!(e.flags & EventFlags::command) || !e.unicode.empty()) return false;
  if (e.type != EventType::keyDown && e.type != EventType::keyUp) return false;
  const auto virtualKey = uint16_t(e.integerField(EventField::keyboardEventKeycode));
  // Only the chords themselves are worth reading the front window's class for.
  if (x11::terminalChord("xterm", virtualKey, e.flags) == TerminalChord::none) return false;
  auto chord = x11::terminalChord(windows_->windowClass(windows_->active()), virtualKey, e.flags);
  if (chord == TerminalChord::none) return false;
  // The whole chord goes with the key's press; its release has nothing left to do.
  if (e.type == EventType::keyUp) return true;
  // Without the clipboard, the chords most terminals take.
  if (!clipboard_ && chord == TerminalChord::copySelection) chord = TerminalChord::shiftedCopy;
  if (!clipboard_ && chord == TerminalChord::typeClipboard) chord = TerminalChord::shiftedPaste;
  switch (chord) {
    case TerminalChord::copySelection: {
      // Read outside the keymap's lock: the answer comes through the connection's reader.
      if (auto text = clipboard_->selectedText()) {
        clipboard_->clearContents();
        clipboard_->writeItems({PasteboardItem{{{kPasteboardTypeString, *text}}}});
      }
      return true;
    }
    case TerminalChord::typeClipboard: {
      const auto text = clipboard_->string(kPasteboardTypeString);
      if (!text || text->empty()) return true;
      std::lock_guard l(keys_->mutex);
      typeText(utf16Of(*text), 0);
      x_->flush();
      return true;
    }
    case TerminalChord::shiftedCopy:
    case TerminalChord::shiftedPaste: {
      auto key = keyFor(chord == TerminalChord::shiftedCopy ? 'c' : 'v');
      if (!key) return true;
      std::lock_guard l(keys_->mutex);
      std::set<uint32_t> held;
      syncModifiers(EventFlags::control | EventFlags::shift, held);
      press(XCB_KEY_PRESS, key->code);
      press(XCB_KEY_RELEASE, key->code);
      syncModifiers(0, held);
      x_->flush();
      return true;
    }
    case TerminalChord::none:
      break;
  }
  return false;
}

void X11EventTap::post(TapLocation, const Event& e) {
  if (!x_->alive()) return;
  if (terminalChord(e)) return;
  std::lock_guard l(keys_->mutex);
  switch (e.type) {
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged:
      press(XCB_MOTION_NOTIFY, 0, coordinate(e.location.x), coordinate(e.location.y));
      break;
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp: {
      const bool down = e.type == EventType::leftMouseDown || e.type == EventType::rightMouseDown ||
                        e.type == EventType::otherMouseDown;
      std::set<uint32_t> chord;
      syncModifiers(e.flags, chord);
      press(XCB_MOTION_NOTIFY, 0, coordinate(e.location.x), coordinate(e.location.y));
      const uint8_t button = buttonOf(e);
      if (down) {
        // The Mac counts a double click in the event itself (its click state);
        // X clients count presses that come quickly at one spot. A press that
        // goes on from the one before (a second tap) is just one more; one
        // that stands for all its clicks gets the clicks before it first.
        const int64_t clicks = std::clamp<int64_t>(e.integerField(EventField::mouseEventClickState), 1, maxClicks);
        const auto now = std::chrono::steady_clock::now();
        const int16_t x = coordinate(e.location.x), y = coordinate(e.location.y);
        const bool goesOn = lastPress_.button == button && lastPress_.x == x && lastPress_.y == y &&
                            lastPress_.clicks == clicks - 1 && now - lastPress_.at < clickSeries;
        for (int64_t i = goesOn ? clicks : 1; i < clicks; ++i) {
          pressButton(button);
          releaseButton(button);
        }
        lastPress_ = {button, x, y, clicks, now};
        pressButton(button);
      } else {
        releaseButton(button);
      }
      syncModifiers(0, chord);
      break;
    }
    case EventType::scrollWheel:
      scroll(e);
      break;
    case EventType::keyDown:
    case EventType::keyUp: {
      const bool down = e.type == EventType::keyDown;
      if (!e.unicode.empty()) {
        // Text goes in on the key's press; its release types nothing more.
        if (down) typeText(e.unicode, e.flags);
        break;
      }
      const auto virtualKey = uint16_t(e.integerField(EventField::keyboardEventKeycode));
      auto sym = keysymForVirtualKey(virtualKey);
      if (!sym) break;
      auto key = keyFor(*sym);
      if (!key) break;
      std::set<uint32_t> chord;
      if (down) syncModifiers(e.flags, chord);
      press(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key->code);
      syncModifiers(0, chord);
      break;
    }
    case EventType::flagsChanged: {
      std::set<uint32_t> held = flagsHeld_;
      flagsHeld_.clear();
      syncModifiers(e.flags, held);
      flagsHeld_ = held;
      break;
    }
    default:
      break;  // gestures and the special keys have no XTEST form
  }
  x_->flush();
}

void X11EventTap::postToPid(Pid pid, const Event& e) {
  // XTEST input goes where the pointer and the focus are: the app's window
  // comes forward first, unless one of its windows is in front already.
  const WindowNumber active = windows_->active();
  if (pid > 0 && windows_->pidOf(active) != pid)
    if (auto front = windows_->frontWindowOf(pid)) windows_->activate(front);
  post(TapLocation::hid, e);
}

bool X11EventTap::warpMouseCursorPosition(Point p) {
  if (!x_->alive()) return false;
  xcb_warp_pointer(x_->xcb(), XCB_NONE, x_->root(), 0, 0, 0, 0, coordinate(p.x), coordinate(p.y));
  x_->flush();
  return true;
}

Point X11EventTap::mouseLocation() {
  auto* c = x_->xcb();
  if (!x_->alive()) return {};
  Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, x_->root()), nullptr));
  return r ? Point{double(r->root_x), double(r->root_y)} : Point{};
}

void X11EventTap::observeEvents(std::function<void(const Event&)> fn) {
  auto o = observers_;
  bool select = false;
  {
    std::lock_guard l(o->mutex);
    o->list.push_back(std::move(fn));
    select = !o->selected;
    o->selected = true;
  }
  if (!select || !x_->has(&xcb_input_id)) return;
  auto* c = x_->xcb();
  // The XTEST devices, whose input is posted by programs (this host among them).
  Reply<xcb_input_xi_query_device_reply_t> devices(
      xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
  if (devices) {
    std::lock_guard l(o->mutex);
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.p); it.rem; xcb_input_xi_device_info_next(&it)) {
      std::string name(xcb_input_xi_device_info_name(it.data), size_t(xcb_input_xi_device_info_name_length(it.data)));
      if (name.find("XTEST") != std::string::npos) o->posted.insert(it.data->deviceid);
    }
  }
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } mask{{XCB_INPUT_DEVICE_ALL, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  xcb_input_xi_select_events(x_->events(), x_->root(), 1, &mask.head);
  xcb_flush(x_->events());
  const uint8_t opcode = [&] {
    auto* data = xcb_get_extension_data(c, &xcb_input_id);
    return data ? data->major_opcode : uint8_t(0);
  }();
  x_->listen([weak = std::weak_ptr<Observers>(o), opcode](const XEvent& e) {
    if (e.type() != XCB_GE_GENERIC || e.bytes.size() < sizeof(xcb_input_raw_key_press_event_t)) return;
    const auto& raw = e.as<xcb_input_raw_key_press_event_t>();
    if (raw.extension != opcode) return;
    auto o = weak.lock();
    if (!o) return;
    Event out;
    switch (raw.event_type) {
      case XCB_INPUT_RAW_KEY_PRESS: out.type = EventType::keyDown; break;
      case XCB_INPUT_RAW_KEY_RELEASE: out.type = EventType::keyUp; break;
      case XCB_INPUT_RAW_BUTTON_PRESS:
        out.type = raw.detail >= 4 && raw.detail <= 7 ? EventType::scrollWheel
                   : raw.detail == 3                  ? EventType::rightMouseDown
                                                      : EventType::leftMouseDown;
        break;
      case XCB_INPUT_RAW_BUTTON_RELEASE:
        if (raw.detail >= 4 && raw.detail <= 7) return;
        out.type = raw.detail == 3 ? EventType::rightMouseUp : EventType::leftMouseUp;
        break;
      case XCB_INPUT_RAW_MOTION: out.type = EventType::mouseMoved; break;
      default: return;
    }
    std::vector<std::function<void(const Event&)>> list;
    {
      std::lock_guard l(o->mutex);
      if (o->posted.count(raw.sourceid)) return;
      list = o->list;
    }
    for (auto& fn : list) fn(out);
  });
}

}  // namespace platform::x11
