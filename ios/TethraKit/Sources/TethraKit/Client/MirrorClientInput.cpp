// The device's gestures, keys and text as input messages, and the device's
// copy of the Mac's text caret: when to ask for it, when input has made it
// stale, which answers to keep, and the selection-handle drags.
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Video/VideoIntake.h"

namespace tethra {

namespace json = boost::json;
using HC = corvane::HostClock;

std::string_view MirrorClient::wireText(ScrollPhaseValue phase) {
  switch (phase) {
    case ScrollPhaseValue::none: return "none";
    case ScrollPhaseValue::began: return "began";
    case ScrollPhaseValue::changed: return "changed";
    case ScrollPhaseValue::ended: return "ended";
  }
  return "none";
}

std::optional<MirrorClient::ScrollPhaseValue> MirrorClient::scrollPhaseNamed(std::string_view text) {
  for (auto phase : {ScrollPhaseValue::none, ScrollPhaseValue::began, ScrollPhaseValue::changed, ScrollPhaseValue::ended})
    if (wireText(phase) == text) return phase;
  return std::nullopt;
}

void MirrorClient::sendInput(json::object fields) {
  json::object message{{"type", "input"}};
  for (auto& [key, value] : fields) message[key] = std::move(value);
  send(message);
}

void MirrorClient::sendTap(double x, double y, int64_t clicks, std::optional<int64_t> menuSeq) {
  clearTextCaret();
  if (clicks == 2 && offersTextCaret()) {
    // The caret read leaves first; the host waits its delay, so it reads the selection the double click made.
    textSelectionAskedAt_ = HC::now();
    readTextCaret(doubleTapReadDelayMs, true);
  }
  json::object tap{{"kind", "tap"}, {"x", x}, {"y", y}, {"clicks", clicks}};
  if (menuSeq) {
    tap["menu"] = true;
    tap["seq"] = *menuSeq;
  }
  sendInput(std::move(tap));
}

int64_t MirrorClient::nextTapSeq() {
  tapSeq_ = tapSeq_.get() + 1;
  return tapSeq_.get();
}

void MirrorClient::sendHold(double x, double y) {
  if (!ClipboardOrigin::hostHolds(hostVersion_.get())) {
    clearTextCaret();
    sendInput({{"kind", "tap"}, {"x", x}, {"y", y}, {"clicks", 1}});
    return;
  }
  sendInput({{"kind", "hold"}, {"x", x}, {"y", y}});
}

void MirrorClient::sendLongPress(double x, double y) { sendInput({{"kind", "longpress"}, {"x", x}, {"y", y}}); }

void MirrorClient::sendMove(double x, double y) { sendInput({{"kind", "move"}, {"x", x}, {"y", y}}); }

void MirrorClient::sendDrag(std::string_view phase, double x, double y) {
  if (phase == "began" && cursorShape_.get() == MacCursorShape::text) cursorShape_ = MacCursorShape::arrow;
  if (phase == "ended") refreshTextCaretSoon(true);
  else if (textCaret_.get()) clearTextCaret();
  sendInput({{"kind", "drag"}, {"phase", phase}, {"x", x}, {"y", y}});
}

void MirrorClient::sendScroll(double x, double y, double dx, double dy, ScrollPhaseValue phase,
                              ScrollPhaseValue momentum, std::optional<TabPoint> lift) {
  if (phase == ScrollPhaseValue::ended || momentum == ScrollPhaseValue::ended) refreshTextCaretSoon(false);
  else if (textCaret_.get()) clearTextCaret();
  json::object scroll{{"kind", "scroll"}, {"x", x},   {"y", y}, {"dx", dx}, {"dy", dy}, {"phase", wireText(phase)},
                      {"momentum", wireText(momentum)}};
  if (lift) {
    scroll["liftX"] = lift->x;
    scroll["liftY"] = lift->y;
  }
  sendInput(std::move(scroll));
}

void MirrorClient::sendZoom(double x, double y, double delta, ScrollPhaseValue phase) {
  sendInput({{"kind", "zoom"}, {"x", x}, {"y", y}, {"delta", delta}, {"phase", wireText(phase)}});
}

void MirrorClient::sendText(const std::string& text) {
  noteTyped();
  refreshTextCaretSoon(false);
  sendInput({{"kind", "text"}, {"text", text}});
}

void MirrorClient::sendKey(const std::string& key, const std::vector<std::string>& modifiers) {
  noteTyped();
  refreshTextCaretSoon(false);
  json::array mods;
  for (const auto& m : modifiers) mods.emplace_back(m);
  sendInput({{"kind", "key"}, {"key", key}, {"modifiers", std::move(mods)}});
}

void MirrorClient::lockMac() { send(json::object{{"type", "lock"}}); }
void MirrorClient::unlockMac() { send(json::object{{"type", "unlock"}}); }

void MirrorClient::cancelOpening(std::optional<int64_t> windowId, const std::optional<std::string>& bundleId) {
  if (bundleId) bouncingApps_ = bouncingApps_.get().showing(bundleId);
  json::object message{{"type", "cancel"}};
  if (windowId) message["windowId"] = *windowId;
  if (bundleId) message["bundleId"] = *bundleId;
  send(message);
}

// ---- the caret ----

bool MirrorClient::textCaretActive() const {
  const auto& focus = focusEvent_.get();
  return offersTextCaret() && focus && focus->editable && focus->tab == activeTabId_.get();
}

bool MirrorClient::asksForSelection() const {
  return textSelectionAskedAt_ && HC::now() - *textSelectionAskedAt_ < selectionWindow;
}

void MirrorClient::clearTextCaret() {
  textCaretRefresh_.cancel();
  textCaretTrack_.invalidate();
  if (textCaret_.get()) textCaret_ = std::nullopt;
}

void MirrorClient::readTextCaret(int64_t delayMs, bool selection) {
  if (!offersTextCaret()) return;
  if (!textCaretActive() && !selection) {
    const auto& caret = textCaret_.get();
    if (!caret || !caret->hasSelection()) return;
  }
  textCaretTrack_.seq += 1;
  send(json::object{{"type", "text_caret"}, {"op", "read"}, {"seq", textCaretTrack_.seq}, {"delay", delayMs}});
}

void MirrorClient::refreshTextCaretSoon(bool selection) {
  if (!offersTextCaret()) return;
  if (textCaretActive()) {
    clearTextCaret();
    if (selection) textSelectionAskedAt_ = HC::now();
  } else {
    // Outside an editable field a shown caret or selection stays, unless a selection is asked for.
    if (!selection) return;
    clearTextCaret();
    textSelectionAskedAt_ = HC::now();
  }
  textCaretRefresh_ = corvane::scheduleCountingSleep(main_.get_executor(), caretRefreshDelay, [weak = weak_from_this(), selection] {
    if (auto self = weak.lock()) self->readTextCaret(0, selection);
  });
}

void MirrorClient::receiveTextCaretAnswer(TextCaret caret) {
  const bool inputActive = textCaretActive() || caret.hasSelection();
  const bool accepted = textCaretTrack_.accept(caret, activeTabId_.get(), inputActive);
  if (textCaret_.get() != textCaretTrack_.current) textCaret_ = textCaretTrack_.current;
  if (accepted && caret.hasSelection() && !textGrabWire_.get())
    log("cursor no campo · seleção " + std::to_string(caret.location.value_or(-1)) + "+" +
        std::to_string(caret.length.value_or(0)) + " · alças");
}

void MirrorClient::beginTextGrab(TextEdge edge, std::optional<TabPoint> anchor) {
  textCaretRefresh_.cancel();
  if (cursorShape_.get() == MacCursorShape::text) cursorShape_ = MacCursorShape::arrow;
  TextGrabWire grab;
  grab.edge = edge;
  grab.anchor = anchor;
  textGrabWire_ = grab;
  std::string line = "cursor no campo · pegou " + std::string(rawValue(edge));
  if (edge != TextEdge::caret && !anchor) line += " · sem a outra ponta";
  log(line);
}

void MirrorClient::moveTextGrab(TabPoint to) {
  auto grab = textGrabWire_.get();
  if (!grab) return;
  auto steps = grab->move(to, HC::now());
  textGrabWire_ = grab;
  performGrab(steps);
}

void MirrorClient::endTextGrab(std::optional<TabPoint> at) {
  auto grab = textGrabWire_.get();
  if (!grab) return;
  textGrabWire_ = std::nullopt;
  auto steps = grab->end(at);
  std::string how = steps.empty() ? "sem mudança" : grab->edge == TextEdge::caret ? "clique no ponteiro" : "arrasto do mouse";
  log("cursor no campo · soltou " + std::string(rawValue(grab->edge)) + " · " + how);
  performGrab(steps);
}

// Straight to the send path: the upkeep that taps and drags carry would hide the caret being dragged.
void MirrorClient::performGrab(const std::vector<TextGrabWire::Send>& steps) {
  using K = TextGrabWire::Send::Kind;
  for (const auto& step : steps) {
    const auto& p = step.point;
    switch (step.kind) {
      case K::press:
      case K::click: sendInput({{"kind", "tap"}, {"x", p.x}, {"y", p.y}, {"clicks", 1}}); break;
      case K::dragBegan: sendInput({{"kind", "drag"}, {"phase", "began"}, {"x", p.x}, {"y", p.y}}); break;
      case K::dragMoved: sendInput({{"kind", "drag"}, {"phase", "moved"}, {"x", p.x}, {"y", p.y}}); break;
      case K::dragEnded: sendInput({{"kind", "drag"}, {"phase", "ended"}, {"x", p.x}, {"y", p.y}}); break;
      case K::read: readTextCaret(step.delayMs, false); break;
    }
  }
}

// ---- the dispatcher's entry points ----

void MirrorClient::Dispatch::receiveTextCaret(C& c, TextCaret caret) { c.receiveTextCaretAnswer(std::move(caret)); }
void MirrorClient::Dispatch::readTextCaret(C& c, int64_t delayMs, bool selection) { c.readTextCaret(delayMs, selection); }
void MirrorClient::Dispatch::refreshTextCaretSoon(C& c, bool selection) { c.refreshTextCaretSoon(selection); }
void MirrorClient::Dispatch::clearTextCaret(C& c) { c.clearTextCaret(); }

}  // namespace tethra
