#include "platform/x11/X11Platform.h"

#include <boost/asio/post.hpp>

#include "platform/x11/AtspiAccessibility.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Cursors.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11WindowFrames.h"
#include "platform/x11/X11Windows.h"
#include "platform/x11/X11Workspace.h"

namespace platform::x11 {

namespace {

// Accessibility of a desktop without an accessibility bus: every call
// answers as on a Mac where the host was not granted the permission.
class UngrantedAccessibility : public Accessibility {
 public:
  bool isProcessTrusted() override { return false; }
  AXElement applicationElement(Pid) override { return {}; }
  AXElement systemWideElement() override { return {}; }
  AXResult<AXValue> copyAttributeValue(const AXElement&, const std::string&) override { return {AXError::apiDisabled, {}}; }
  AXResult<std::vector<std::string>> copyAttributeNames(const AXElement&) override { return {AXError::apiDisabled, {}}; }
  AXResult<bool> isAttributeSettable(const AXElement&, const std::string&) override { return {AXError::apiDisabled, {}}; }
  AXError setAttributeValue(const AXElement&, const std::string&, const AXValue&) override {
    return AXError::apiDisabled;
  }
  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement&, const std::string&, const AXValue&) override {
    return {AXError::apiDisabled, {}};
  }
  AXResult<std::vector<std::string>> copyActionNames(const AXElement&) override { return {AXError::apiDisabled, {}}; }
  AXError performAction(const AXElement&, const std::string&) override { return AXError::apiDisabled; }
  AXResult<AXElement> copyElementAtPosition(const AXElement&, Point) override { return {AXError::apiDisabled, {}}; }
  AXError setMessagingTimeout(const AXElement&, double) override { return AXError::apiDisabled; }
  AXResult<std::shared_ptr<AXObserver>> createObserver(Pid, AXObserverCallback) override {
    return {AXError::apiDisabled, {}};
  }
  AXResult<Pid> pid(const AXElement&) override { return {AXError::apiDisabled, {}}; }
  WindowNumber windowNumber(const AXElement&) override { return 0; }
};

}  // namespace

std::optional<Platform> makeX11Platform(boost::asio::any_io_executor ex, Platform base, const X11Options& options,
                                        std::string* why) {
  auto x = X11Connection::open(ex, options.display, why);
  if (!x) return std::nullopt;
  if (options.log)
    x->onLost([log = options.log] {
      log("o servidor X foi embora · a lista de janelas fica vazia e nada mais é capturado nem enviado");
    });
  auto windows = std::make_shared<X11Windows>(x);
  auto displays = std::make_shared<X11Displays>(x);
  Platform p = std::move(base);
  p.windowServer = std::make_shared<X11WindowServer>(windows);
  p.displays = displays;
  p.screenCapture = std::make_shared<X11Capture>(windows, displays, options.hostPid);
  auto clipboard = std::make_shared<X11Clipboard>(x);
  p.eventTap = std::make_shared<X11EventTap>(windows, options.hostPid, clipboard);
  p.workspace = std::make_shared<X11Workspace>(windows, p.processes);
  p.pasteboard = clipboard;
  // The apps' trees when the session's accessibility bus answers; else as a
  // Mac that has not granted the permission.
  std::string atspiWhy;
  p.accessibility = makeAtspiAccessibility(ex, windows, {.log = options.log}, &atspiWhy);
  if (!p.accessibility) {
    if (options.log) options.log("acessibilidade do desktop indisponível · " + atspiWhy);
    p.accessibility = std::make_shared<UngrantedAccessibility>();
  }
  // Windows are moved and sized through the window manager whether or not
  // their app publishes a tree.
  p.accessibility = withWindowFrames(std::move(p.accessibility), windows);
  p.cursors = std::make_shared<X11Cursors>(x);
  // The desktop has no control center.
  p.quickSettings = QuickSettings{};
  return p;
}

}  // namespace platform::x11
