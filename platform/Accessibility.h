#pragma once
// The accessibility interface: application, window and nested elements, typed
// attributes with settable flags, parameterized attributes (ranges and opaque
// text markers), actions, the element at a point, messaging time-outs,
// observers of notifications, the window number of a window element, and the
// system's error codes.
#include <cstdint>
#include <functional>
#include <memory>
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

// A text marker: an opaque position in an element's text that only the app
// that made it can interpret. Callers pass markers back unchanged.
struct AXTextMarker {
  std::string data;
  friend bool operator==(const AXTextMarker&, const AXTextMarker&) = default;
};
struct AXTextMarkerRange {
  AXTextMarker start;
  AXTextMarker end;
  friend bool operator==(const AXTextMarkerRange&, const AXTextMarkerRange&) = default;
};

// An attribute value; monostate is the null value.
using AXValue = std::variant<std::monostate, bool, int64_t, double, std::string, Point, Size, Rect, AXRange,
                             AXElement, std::vector<AXElement>, AXTextMarker, AXTextMarkerRange>;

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

inline constexpr const char* identifier = "AXIdentifier";
inline constexpr const char* help = "AXHelp";
inline constexpr const char* window = "AXWindow";
inline constexpr const char* rows = "AXRows";
inline constexpr const char* disclosureLevel = "AXDisclosureLevel";
inline constexpr const char* selectedRows = "AXSelectedRows";
inline constexpr const char* selectedChildren = "AXSelectedChildren";
inline constexpr const char* menuBar = "AXMenuBar";
inline constexpr const char* menuItemCmdChar = "AXMenuItemCmdChar";
inline constexpr const char* menuItemCmdModifiers = "AXMenuItemCmdModifiers";
inline constexpr const char* menuItemCmdVirtualKey = "AXMenuItemCmdVirtualKey";
inline constexpr const char* menuItemMarkChar = "AXMenuItemMarkChar";
inline constexpr const char* rangeForPosition = "AXRangeForPosition";  // parameterized
inline constexpr const char* selectedTextMarkerRange = "AXSelectedTextMarkerRange";
inline constexpr const char* boundsForTextMarkerRange = "AXBoundsForTextMarkerRange";            // parameterized
inline constexpr const char* stringForTextMarkerRange = "AXStringForTextMarkerRange";            // parameterized
inline constexpr const char* lengthForTextMarkerRange = "AXLengthForTextMarkerRange";            // parameterized
inline constexpr const char* nextTextMarkerForTextMarker = "AXNextTextMarkerForTextMarker";      // parameterized
inline constexpr const char* previousTextMarkerForTextMarker = "AXPreviousTextMarkerForTextMarker";  // parameterized

inline constexpr const char* press = "AXPress";
inline constexpr const char* showMenu = "AXShowMenu";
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
inline constexpr const char* menuBarRole = "AXMenuBar";
inline constexpr const char* menuBarItemRole = "AXMenuBarItem";
inline constexpr const char* menuRole = "AXMenu";
inline constexpr const char* menuItemRole = "AXMenuItem";
inline constexpr const char* splitterRole = "AXSplitter";
inline constexpr const char* webAreaRole = "AXWebArea";
inline constexpr const char* popoverRole = "AXPopover";
inline constexpr const char* rowRole = "AXRow";
inline constexpr const char* cellRole = "AXCell";
inline constexpr const char* listRole = "AXList";
inline constexpr const char* outlineRole = "AXOutline";
inline constexpr const char* browserRole = "AXBrowser";
inline constexpr const char* popUpButtonRole = "AXPopUpButton";
inline constexpr const char* systemDialogSubrole = "AXSystemDialog";

// Notifications an observer can register for.
inline constexpr const char* windowCreatedNotification = "AXWindowCreated";
inline constexpr const char* sheetCreatedNotification = "AXSheetCreated";
inline constexpr const char* menuOpenedNotification = "AXMenuOpened";
inline constexpr const char* menuClosedNotification = "AXMenuClosed";
inline constexpr const char* elementDestroyedNotification = "AXUIElementDestroyed";
inline constexpr const char* windowMovedNotification = "AXWindowMoved";
inline constexpr const char* windowResizedNotification = "AXWindowResized";
inline constexpr const char* standardWindowSubrole = "AXStandardWindow";
inline constexpr const char* dialogSubrole = "AXDialog";
inline constexpr const char* floatingWindowSubrole = "AXFloatingWindow";
inline constexpr const char* closeButtonSubrole = "AXCloseButton";
inline constexpr const char* minimizeButtonSubrole = "AXMinimizeButton";
inline constexpr const char* zoomButtonSubrole = "AXZoomButton";
inline constexpr const char* fullScreenButtonSubrole = "AXFullScreenButton";
inline constexpr const char* secureTextFieldSubrole = "AXSecureTextField";
}  // namespace AX

// An observer of one process's notifications. The callback gets the element
// the notice is about and the notification's name; it runs on the platform's
// executor, never under a lock of the platform, and never after release() or
// after the registration it answers was removed.
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  // Registers `notification` on `element` (the application element for the
  // app-level notices). -25209 when it is registered already; -25202 for an
  // element that is gone; -25204 when the app cannot answer yet (still launching).
  virtual AXError addNotification(const AXElement& element, const std::string& notification) = 0;
  // -25210 when it was not registered.
  virtual AXError removeNotification(const AXElement& element, const std::string& notification) = 0;
  // Ends every registration; later calls answer -25203. Destruction releases too.
  virtual void release() = 0;
};

using AXObserverCallback = std::function<void(const AXElement& element, const std::string& notification)>;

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
  // How long a call on this element waits for the app to answer before it
  // fails with -25204; 0 restores the default (6 s, or the system-wide
  // element's time-out when one was set on it).
  virtual AXError setMessagingTimeout(const AXElement& e, double seconds) = 0;
  // An observer of the process's notifications; -25202 when no such process runs.
  virtual AXResult<std::shared_ptr<AXObserver>> createObserver(Pid pid, AXObserverCallback callback) = 0;
  virtual AXResult<Pid> pid(const AXElement& e) = 0;
  // The window number of a window element (the private call); 0 when unknown.
  virtual WindowNumber windowNumber(const AXElement& e) = 0;
};

}  // namespace platform
