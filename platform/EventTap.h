#pragma once
// Quartz-style synthetic events: creation (which can fail), integer and real
// fields by number, flags, Unicode text, posting at the HID tap or to one
// process, warping the pointer and reading its location.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/Geometry.h"
#include "platform/WindowServer.h"

namespace platform {

enum class EventType : uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
  systemDefined = 14,  // media keys and other special keys
  gesture = 29,
};

enum class MouseButton : uint32_t { left = 0, right = 1, center = 2 };
enum class ScrollUnit : uint32_t { pixel = 0, line = 1 };
enum class TapLocation : uint32_t { hid = 0, session = 1, annotatedSession = 2 };

// Event field numbers.
namespace EventField {
inline constexpr uint32_t mouseEventNumber = 0;
inline constexpr uint32_t mouseEventClickState = 1;
inline constexpr uint32_t mouseEventPressure = 2;  // real
inline constexpr uint32_t mouseEventButtonNumber = 3;
inline constexpr uint32_t mouseEventDeltaX = 4;
inline constexpr uint32_t mouseEventDeltaY = 5;
inline constexpr uint32_t keyboardEventAutorepeat = 8;
inline constexpr uint32_t keyboardEventKeycode = 9;
inline constexpr uint32_t scrollWheelEventDeltaAxis1 = 11;  // vertical
inline constexpr uint32_t scrollWheelEventDeltaAxis2 = 12;  // horizontal
inline constexpr uint32_t scrollWheelEventDeltaAxis3 = 13;
inline constexpr uint32_t eventSourceUnixProcessID = 41;
inline constexpr uint32_t eventSourceUserData = 42;
inline constexpr uint32_t windowNumber = 51;  // undocumented: the target window
inline constexpr uint32_t scrollWheelEventIsContinuous = 88;
inline constexpr uint32_t mouseEventWindowUnderMousePointer = 91;
inline constexpr uint32_t mouseEventWindowUnderMousePointerThatCanHandleThisEvent = 92;
inline constexpr uint32_t scrollWheelEventPointDeltaAxis1 = 96;
inline constexpr uint32_t scrollWheelEventPointDeltaAxis2 = 97;
inline constexpr uint32_t scrollWheelEventScrollPhase = 99;
inline constexpr uint32_t gestureHIDType = 110;
inline constexpr uint32_t gestureMagnification = 113;  // real
inline constexpr uint32_t scrollWheelEventMomentumPhase = 123;
inline constexpr uint32_t gesturePhase = 132;
}  // namespace EventField

// Modifier flag masks.
namespace EventFlags {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t secondaryFn = 0x800000;
}  // namespace EventFlags

// One event. Fields not set read 0, as on the Mac.
struct Event {
  EventType type = EventType::null;
  Point location;
  uint64_t flags = 0;
  std::map<uint32_t, int64_t> integerFields;
  std::map<uint32_t, double> realFields;
  std::u16string unicode;              // keyboard events: the text they type
  std::optional<Point> windowLocation;  // set through the window-location setter
  // A system-defined event's own record: the subtype (8 for the special keys)
  // and its two data words.
  int16_t subtype = 0;
  int64_t data1 = 0;
  int64_t data2 = 0;

  int64_t integerField(uint32_t f) const {
    auto it = integerFields.find(f);
    return it == integerFields.end() ? 0 : it->second;
  }
  double realField(uint32_t f) const {
    auto it = realFields.find(f);
    return it == realFields.end() ? 0.0 : it->second;
  }
  void setIntegerField(uint32_t f, int64_t v) { integerFields[f] = v; }
  void setRealField(uint32_t f, double v) { realFields[f] = v; }
  bool isPointer() const {
    switch (type) {
      case EventType::leftMouseDown: case EventType::leftMouseUp: case EventType::rightMouseDown:
      case EventType::rightMouseUp: case EventType::mouseMoved: case EventType::leftMouseDragged:
      case EventType::rightMouseDragged: case EventType::otherMouseDown: case EventType::otherMouseUp:
      case EventType::otherMouseDragged:
        return true;
      default:
        return false;
    }
  }
};

class EventTap {
 public:
  virtual ~EventTap() = default;

  // Creation, as the event functions do it; nothing when the event cannot be made.
  virtual std::optional<Event> createMouseEvent(EventType type, Point location, MouseButton button) = 0;
  virtual std::optional<Event> createKeyboardEvent(uint16_t virtualKey, bool keyDown) = 0;
  // Wheel 1 is vertical, wheel 2 horizontal.
  virtual std::optional<Event> createScrollWheelEvent(ScrollUnit unit, uint32_t wheelCount, int32_t wheel1,
                                                      int32_t wheel2, int32_t wheel3) = 0;
  virtual std::optional<Event> createEvent() = 0;  // a blank event

  virtual void post(TapLocation tap, const Event& event) = 0;
  virtual void postToPid(Pid pid, const Event& event) = 0;

  // Whether the private window-location setter exists in this process.
  virtual bool hasWindowLocationSetter() = 0;

  virtual bool warpMouseCursorPosition(Point p) = 0;
  virtual Point mouseLocation() = 0;

  // The host's own process id, as the system stamps it on events it posts.
  virtual Pid hostPid() = 0;

  // Watches every event that reaches the system, as the app's event monitors do.
  virtual void observeEvents(std::function<void(const Event&)> fn) = 0;
};

}  // namespace platform
