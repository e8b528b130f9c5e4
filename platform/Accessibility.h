#pragma once
// The accessibility interface: application and window elements, typed
// attributes with settable flags, actions, the element at a point, messaging
// time-outs, the window number of a window element, and the system's error codes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Geometry.h"
#include "platform/WindowServer.h"

namespace platform {

enum class AXError : int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  invalidUIElementObserver = -25203,
  cannotComplete = -25204,  // also what a timed-out message answers
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notificationUnsupported = -25207,
  notImplemented = -25208,
  notificationAlreadyRegistered = -25209,
  notificationNotRegistered = -25210,
  apiDisabled = -25211,
  noValue = -25212,
  parameterizedAttributeUnsupported = -25213,
  notEnoughPrecision = -25214,
};

// An element reference. Element 0 of a process is its application element;
// pid 0 with id 0 is the system-wide element.
struct AXElement {
  Pid pid = 0;
  uint64_t id = 0;
  friend bool operator==(const AXElement&, const AXElement&) = default;
  friend bool operator<(const AXElement& a, const AXElement& b) {
    return a.pid != b.pid ? a.pid < b.pid : a.id < b.id;
  }
};

struct AXRange {
  int64_t location = 0;
  int64_t length = 0;
  friend bool operator==(const AXRange&, const AXRange&) = default;
};

// An attribute value; monostate is the null value.
using AXValue = std::variant<std::monostate, bool, int64_t, double, std::string, Point, Size, Rect, AXRange,
                             AXElement, std::vector<AXElement>>;

template <class T>
struct AXResult {
  AXError error = AXError::failure;
  T value{};
  bool ok() const { return error == AXError::success; }
};

// Attribute, action and role names the system uses.
namespace AX {
inline constexpr const char* role = "AXRole";
inline constexpr const char* subrole = "AXSubrole";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* description = "AXDescription";
inline constexpr const char* value = "AXValue";
inline constexpr const char* position = "AXPosition";
inline constexpr const char* size = "AXSize";
inline constexpr const char* frame = "AXFrame";
inline constexpr const char* enabled = "AXEnabled";
inline constexpr const char* focused = "AXFocused";
inline constexpr const char* parent = "AXParent";
inline constexpr const char* children = "AXChildren";
inline constexpr const char* windows = "AXWindows";
inline constexpr const char* mainWindow = "AXMainWindow";
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* focusedUIElement = "AXFocusedUIElement";
inline constexpr const char* focusedApplication = "AXFocusedApplication";
inline constexpr const char* main = "AXMain";
inline constexpr const char* minimized = "AXMinimized";
inline constexpr const char* frontmost = "AXFrontmost";
inline constexpr const char* hidden = "AXHidden";
inline constexpr const char* closeButton = "AXCloseButton";
inline constexpr const char* minimizeButton = "AXMinimizeButton";
inline constexpr const char* zoomButton = "AXZoomButton";
inline constexpr const char* fullScreenButton = "AXFullScreenButton";
inline constexpr const char* selectedText = "AXSelectedText";
inline constexpr const char* selectedTextRange = "AXSelectedTextRange";
inline constexpr const char* numberOfCharacters = "AXNumberOfCharacters";
inline constexpr const char* placeholderValue = "AXPlaceholderValue";
inline constexpr const char* manualAccessibility = "AXManualAccessibility";
inline constexpr const char* enhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* boundsForRange = "AXBoundsForRange";  // parameterized
inline constexpr const char* stringForRange = "AXStringForRange";  // parameterized

inline constexpr const char* press = "AXPress";
inline constexpr const char* raise = "AXRaise";
inline constexpr const char* confirm = "AXConfirm";
inline constexpr const char* cancel = "AXCancel";

inline constexpr const char* applicationRole = "AXApplication";
inline constexpr const char* windowRole = "AXWindow";
inline constexpr const char* sheetRole = "AXSheet";
inline constexpr const char* buttonRole = "AXButton";
inline constexpr const char* textFieldRole = "AXTextField";
inline constexpr const char* textAreaRole = "AXTextArea";
inline constexpr const char* staticTextRole = "AXStaticText";
inline constexpr const char* groupRole = "AXGroup";
inline constexpr const char* imageRole = "AXImage";
inline constexpr const char* standardWindowSubrole = "AXStandardWindow";
inline constexpr const char* dialogSubrole = "AXDialog";
inline constexpr const char* floatingWindowSubrole = "AXFloatingWindow";
inline constexpr const char* closeButtonSubrole = "AXCloseButton";
inline constexpr const char* minimizeButtonSubrole = "AXMinimizeButton";
inline constexpr const char* zoomButtonSubrole = "AXZoomButton";
inline constexpr const char* fullScreenButtonSubrole = "AXFullScreenButton";
inline constexpr const char* secureTextFieldSubrole = "AXSecureTextField";
}  // namespace AX

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  virtual bool isProcessTrusted() = 0;
  virtual AXElement applicationElement(Pid pid) = 0;
  virtual AXElement systemWideElement() = 0;

  virtual AXResult<AXValue> copyAttributeValue(const AXElement& e, const std::string& attribute) = 0;
  virtual AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& e) = 0;
  virtual AXResult<bool> isAttributeSettable(const AXElement& e, const std::string& attribute) = 0;
  virtual AXError setAttributeValue(const AXElement& e, const std::string& attribute, const AXValue& value) = 0;
  virtual AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, const std::string& attribute,
                                                            const AXValue& parameter) = 0;
  virtual AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) = 0;
  virtual AXError performAction(const AXElement& e, const std::string& action) = 0;

  // The deepest element at a global point, asked of an application element or
  // of the system-wide element.
  virtual AXResult<AXElement> copyElementAtPosition(const AXElement& root, Point p) = 0;
  virtual AXError setMessagingTimeout(const AXElement& e, double seconds) = 0;
  virtual AXResult<Pid> pid(const AXElement& e) = 0;
  // The window number of a window element (the private call); 0 when unknown.
  virtual WindowNumber windowNumber(const AXElement& e) = 0;
};

}  // namespace platform
