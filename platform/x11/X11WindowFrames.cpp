#include "platform/x11/X11WindowFrames.h"

#include <algorithm>

#include "platform/x11/X11Windows.h"

namespace platform::x11 {

namespace {

class WindowFrames final : public Accessibility {
 public:
  WindowFrames(std::shared_ptr<Accessibility> inner, std::shared_ptr<X11Windows> windows)
      : inner_(std::move(inner)), windows_(std::move(windows)) {}

  bool isProcessTrusted() override { return inner_->isProcessTrusted(); }
  // Every app has its element, whether or not the accessibility underneath knows it.
  AXElement applicationElement(Pid pid) override { return pid > 0 ? AXElement{pid, 0} : inner_->applicationElement(pid); }
  AXElement systemWideElement() override { return inner_->systemWideElement(); }

  AXResult<AXValue> copyAttributeValue(const AXElement& e, const std::string& a) override {
    if (ours(e)) return attribute(e, a);
    if (e.pid != 0 && e.id == 0 && a == AX::windows) {
      auto r = inner_->copyAttributeValue(e, a);
      const auto* listed = std::get_if<std::vector<AXElement>>(&r.value);
      if (r.ok() && listed && !listed->empty()) return r;
      // No tree, or a tree that lists no window: the app's windows on the X server.
      auto own = windowsOf(e.pid);
      if (own.empty()) return r;
      return {AXError::success, std::move(own)};
    }
    return inner_->copyAttributeValue(e, a);
  }

  AXResult<std::vector<std::string>> copyAttributeNames(const AXElement& e) override {
    if (!ours(e)) return inner_->copyAttributeNames(e);
    if (!window(e)) return {AXError::invalidUIElement, {}};
    return {AXError::success,
            {AX::role, AX::subrole, AX::title, AX::position, AX::size, AX::frame, AX::focused, AX::main,
             AX::minimized, AX::parent, AX::children, AX::window}};
  }

  AXResult<bool> isAttributeSettable(const AXElement& e, const std::string& a) override {
    if (!ours(e)) return inner_->isAttributeSettable(e, a);
    if (!window(e)) return {AXError::invalidUIElement, false};
    if (a == AX::size) return {AXError::success, windows_->resizable(number(e))};
    return {AXError::success, a == AX::position || a == AX::focused || a == AX::main};
  }

  AXError setAttributeValue(const AXElement& e, const std::string& a, const AXValue& v) override {
    if (!ours(e)) return inner_->setAttributeValue(e, a, v);
    const WindowNumber n = number(e);
    if (!window(e)) return AXError::invalidUIElement;
    // Only the half that is set: the other, read back now, may not show a
    // move or size asked for a moment ago yet, and would undo it.
    if (a == AX::position) {
      const auto* p = std::get_if<Point>(&v);
      if (!p) return AXError::illegalArgument;
      return windows_->moveFrame(n, *p) ? AXError::success : AXError::cannotComplete;
    }
    if (a == AX::size) {
      const auto* s = std::get_if<Size>(&v);
      if (!s || !(s->width > 0) || !(s->height > 0)) return AXError::illegalArgument;
      if (!windows_->resizable(n)) return AXError::attributeUnsupported;
      return windows_->resizeFrame(n, *s) ? AXError::success : AXError::cannotComplete;
    }
    if (a == AX::focused || a == AX::main) {
      const auto* b = std::get_if<bool>(&v);
      if (!b) return AXError::illegalArgument;
      return !*b || windows_->activate(n) ? AXError::success : AXError::cannotComplete;
    }
    return AXError::attributeUnsupported;
  }

  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& e, const std::string& a,
                                                    const AXValue& parameter) override {
    if (ours(e)) return {AXError::parameterizedAttributeUnsupported, {}};
    return inner_->copyParameterizedAttributeValue(e, a, parameter);
  }

  AXResult<std::vector<std::string>> copyActionNames(const AXElement& e) override {
    if (!ours(e)) return inner_->copyActionNames(e);
    if (!window(e)) return {AXError::invalidUIElement, {}};
    return {AXError::success, {AX::raise}};
  }

  AXError performAction(const AXElement& e, const std::string& action) override {
    if (!ours(e)) return inner_->performAction(e, action);
    if (!window(e)) return AXError::invalidUIElement;
    if (action != AX::raise) return AXError::actionUnsupported;
    return windows_->activate(number(e)) ? AXError::success : AXError::cannotComplete;
  }

  AXResult<AXElement> copyElementAtPosition(const AXElement& root, Point p) override {
    return inner_->copyElementAtPosition(root, p);
  }
  AXError setMessagingTimeout(const AXElement& e, double seconds) override {
    if (ours(e)) return seconds < 0 ? AXError::illegalArgument : AXError::success;
    return inner_->setMessagingTimeout(e, seconds);
  }
  AXResult<std::shared_ptr<AXObserver>> createObserver(Pid pid, AXObserverCallback callback) override {
    return inner_->createObserver(pid, std::move(callback));
  }
  AXResult<Pid> pid(const AXElement& e) override {
    if (!ours(e)) return inner_->pid(e);
    return window(e) ? AXResult<Pid>{AXError::success, e.pid} : AXResult<Pid>{AXError::invalidUIElement, 0};
  }
  WindowNumber windowNumber(const AXElement& e) override {
    if (!ours(e)) return inner_->windowNumber(e);
    return window(e) ? number(e) : 0;
  }

 private:
  static bool ours(const AXElement& e) { return e.pid != 0 && (e.id & frameElementBit) != 0; }
  static WindowNumber number(const AXElement& e) { return WindowNumber(e.id & ~frameElementBit); }

  // The window an element of ours names, while it is still the app's.
  std::optional<XWindow> window(const AXElement& e) {
    auto w = windows_->window(number(e));
    if (!w || w->pid != e.pid) return std::nullopt;
    return w;
  }

  // The app's managed windows of the ordinary levels, front to back.
  std::vector<AXElement> windowsOf(Pid pid) {
    std::vector<AXElement> out;
    for (const auto& w : windows_->list())
      if (w.pid == pid && !w.desktop && w.layer != WindowLayer::dock && w.layer != WindowLayer::popUpMenu)
        out.push_back({pid, frameElementBit | uint64_t(w.client)});
    return out;
  }

  AXResult<AXValue> attribute(const AXElement& e, const std::string& a) {
    const auto w = window(e);
    if (!w) return {AXError::invalidUIElement, {}};
    auto val = [](AXValue v) { return AXResult<AXValue>{AXError::success, std::move(v)}; };
    if (a == AX::role) return val(std::string(AX::windowRole));
    if (a == AX::subrole) {
      if (w->layer == WindowLayer::normal) return val(std::string(AX::standardWindowSubrole));
      return val(std::string(AX::floatingWindowSubrole));
    }
    if (a == AX::title) return w->title.empty() ? AXResult<AXValue>{AXError::noValue, {}} : val(w->title);
    if (a == AX::position) return val(w->bounds.origin());
    if (a == AX::size) return val(w->bounds.size());
    if (a == AX::frame) return val(w->bounds);
    if (a == AX::minimized) return val(w->hidden);
    if (a == AX::focused || a == AX::main) return val(windows_->active() == w->client);
    if (a == AX::parent) return val(AXElement{e.pid, 0});
    if (a == AX::children) return val(std::vector<AXElement>{});
    if (a == AX::window) return val(e);
    if (a == AX::closeButton || a == AX::minimizeButton || a == AX::zoomButton || a == AX::fullScreenButton)
      return {AXError::noValue, {}};  // the window manager draws them
    return {AXError::attributeUnsupported, {}};
  }

  std::shared_ptr<Accessibility> inner_;
  std::shared_ptr<X11Windows> windows_;
};

}  // namespace

std::shared_ptr<Accessibility> withWindowFrames(std::shared_ptr<Accessibility> inner,
                                                std::shared_ptr<X11Windows> windows) {
  return std::make_shared<WindowFrames>(std::move(inner), std::move(windows));
}

}  // namespace platform::x11
