#pragma once
// Posting the Mac's synthetic events on an X11 desktop through XTEST, and
// hearing the owner's own input through XInput 2 raw events (what XTEST
// posts, ours included, is left out). Internal to platform/x11.
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/EventTap.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Windows.h"

struct _XCBKeySymbols;

namespace platform::x11 {

class X11EventTap : public EventTap {
 public:
  // `clipboard` is what copy and paste in xterm go through; without it they
  // reach xterm as Control+Shift chords.
  X11EventTap(std::shared_ptr<X11Windows> windows, Pid hostPid, std::shared_ptr<X11Clipboard> clipboard = nullptr);
  ~X11EventTap() override;

  std::optional<Event> createMouseEvent(EventType type, Point location, MouseButton button) override;
  std::optional<Event> createKeyboardEvent(uint16_t virtualKey, bool keyDown) override;
  std::optional<Event> createScrollWheelEvent(ScrollUnit unit, uint32_t wheelCount, int32_t wheel1, int32_t wheel2,
                                              int32_t wheel3) override;
  std::optional<Event> createEvent() override { return Event{}; }

  void post(TapLocation tap, const Event& event) override;
  void postToPid(Pid pid, const Event& event) override;
  bool hasWindowLocationSetter() override { return false; }
  bool warpMouseCursorPosition(Point p) override;
  Point mouseLocation() override;
  Pid hostPid() override { return hostPid_; }
  void observeEvents(std::function<void(const Event&)> fn) override;

  // Points of a continuous scroll that make one wheel click.
  static constexpr double pointsPerClick = 10;

 private:
  struct Key {
    uint8_t code = 0;
    bool shifted = false;
  };
  std::optional<Key> keyFor(uint32_t keysym);
  void press(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0);
  // A button's press and release. A window manager's click grab freezes the pointer
  // until the window manager hands the press on; the server then drops a release it
  // held while the posting device has the button down again (and the press after it),
  // so a quick press, release, press would reach the window as one click. A press
  // after our release of that button waits (a while at most) for the server's pointer
  // to show the release taken.
  void pressButton(uint8_t button);
  void releaseButton(uint8_t button);
  void syncModifiers(uint64_t flags, std::set<uint32_t>& held);
  void typeText(const std::u16string& text, uint64_t flags);
  void scroll(const Event& e);
  // A copy, cut or paste chord for the terminal in front, done its own way;
  // false when the chord is not one (it is posted as it stands then).
  bool terminalChord(const Event& e);

  std::shared_ptr<X11Windows> windows_;
  std::shared_ptr<X11Connection> x_;
  std::shared_ptr<X11Clipboard> clipboard_;
  Pid hostPid_;
  // The keymap as the server last told it; shared with the connection's listener.
  struct Keys;
  std::shared_ptr<Keys> keys_;
  std::set<uint32_t> flagsHeld_;  // modifiers pressed by flagsChanged events
  std::vector<std::pair<uint32_t, uint8_t>> borrowed_;  // keysyms put on spare keycodes
  double scrollRest_[2] = {0, 0};
  // The last button press posted: a press whose click state goes on from it
  // (the device's second tap of a double tap) is one more press, not a series.
  struct LastPress {
    uint8_t button = 0;
    int16_t x = 0, y = 0;
    int64_t clicks = 0;
    std::chrono::steady_clock::time_point at;
  };
  LastPress lastPress_;
  uint32_t releasesUnseen_ = 0;  // bit b: button b was released by us and not yet seen up
  struct Observers;
  std::shared_ptr<Observers> observers_;
};

}  // namespace platform::x11
