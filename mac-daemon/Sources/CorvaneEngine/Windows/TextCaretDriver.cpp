#include "CorvaneEngine/Windows/TextCaretDriver.h"

#include "CorvaneCore/Access/EditableFocus.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"

namespace corvane {

namespace text_caret_impl {

using platform::AXElement;
using platform::AXError;
using platform::AXRange;
using platform::AXTextMarker;
using platform::AXTextMarkerRange;
using platform::Rect;
namespace AX = platform::AX;

std::optional<std::string> caretText(platform::Accessibility& ax, const AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&r.value)) return *s;
  return std::nullopt;
}

std::optional<AXElement> caretElement(platform::Accessibility& ax, const AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (auto* x = std::get_if<AXElement>(&r.value)) return *x;
  return std::nullopt;
}

// The focused element of the app, with the short time-out on it and the app.
std::optional<AXElement> caretFocused(platform::Accessibility& ax, int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  const auto app = ax.applicationElement(static_cast<platform::Pid>(pid));
  ax.setMessagingTimeout(app, TextCaretDriver::messagingTimeout);
  auto focused = caretElement(ax, app, AX::focusedUIElement);
  if (!focused) return std::nullopt;
  ax.setMessagingTimeout(*focused, TextCaretDriver::messagingTimeout);
  return focused;
}

bool caretIsSecret(platform::Accessibility& ax, const AXElement& e) {
  return PasswordField::matches(caretText(ax, e, AX::role), caretText(ax, e, AX::subrole));
}

// The usable box of one character, from its range bounds.
std::optional<Rect> glyph(platform::Accessibility& ax, const AXElement& e, int64_t index) {
  auto v = TextCaretAX::parameterized(ax, e, AX::boundsForRange, AXRange{index, 1});
  if (!v) return std::nullopt;
  auto r = TextCaretAX::rect(*v);
  if (!r || !TextCaretMath::isUsable(*r)) return std::nullopt;
  return r;
}

std::optional<Rect> rangeBar(platform::Accessibility& ax, const AXElement& e, int64_t at,
                             std::optional<int64_t> count, bool prefersBefore) {
  std::optional<Rect> before, after;
  if (at > 0) before = glyph(ax, e, at - 1);
  if (at >= 0 && (!count || at < *count)) after = glyph(ax, e, at);
  return TextCaretMath::bar(at, before, after, prefersBefore);
}

std::optional<Rect> markerBounds(platform::Accessibility& ax, const AXElement& e, const AXTextMarker& from,
                                 const AXTextMarker& to) {
  auto v = TextCaretAX::parameterized(ax, e, AX::boundsForTextMarkerRange, AXTextMarkerRange{from, to});
  return v ? TextCaretAX::rect(*v) : std::nullopt;
}

std::optional<Rect> markerBar(platform::Accessibility& ax, const AXElement& e, const AXTextMarker& m,
                              bool prefersBefore) {
  std::optional<Rect> before, after;
  if (auto next = TextCaretAX::next(ax, e, m)) after = markerBounds(ax, e, m, *next);
  if (auto prev = TextCaretAX::previous(ax, e, m)) before = markerBounds(ax, e, *prev, m);
  return TextCaretMath::bar(0, before, after, prefersBefore);
}

}  // namespace text_caret_impl

using namespace text_caret_impl;

// --- TextCaretAX ---

std::optional<platform::AXRange> TextCaretAX::range(const platform::AXValue& value) {
  if (auto* r = std::get_if<AXRange>(&value)) return *r;
  return std::nullopt;
}

std::optional<platform::Rect> TextCaretAX::rect(const platform::AXValue& value) {
  if (auto* r = std::get_if<Rect>(&value)) return *r;
  return std::nullopt;
}

std::optional<platform::AXValue> TextCaretAX::parameterized(platform::Accessibility& ax, const AXElement& element,
                                                            const std::string& attribute,
                                                            const platform::AXValue& parameter) {
  auto r = ax.copyParameterizedAttributeValue(element, attribute, parameter);
  if (!r.ok()) return std::nullopt;
  return r.value;
}

std::optional<AXTextMarker> TextCaretAX::next(platform::Accessibility& ax, const AXElement& element,
                                              const AXTextMarker& marker) {
  auto v = parameterized(ax, element, AX::nextTextMarkerForTextMarker, marker);
  if (!v) return std::nullopt;
  if (auto* m = std::get_if<AXTextMarker>(&*v)) return *m;
  return std::nullopt;
}

std::optional<AXTextMarker> TextCaretAX::previous(platform::Accessibility& ax, const AXElement& element,
                                                  const AXTextMarker& marker) {
  auto v = parameterized(ax, element, AX::previousTextMarkerForTextMarker, marker);
  if (!v) return std::nullopt;
  if (auto* m = std::get_if<AXTextMarker>(&*v)) return *m;
  return std::nullopt;
}

// --- TextCaretMarkers ---

TextCaretMarkers::Bars TextCaretMarkers::bars(platform::Accessibility& ax, const AXElement& element,
                                              bool collapsed) {
  auto r = ax.copyAttributeValue(element, AX::selectedTextMarkerRange);
  if (!r.ok()) return {};
  auto* range = std::get_if<AXTextMarkerRange>(&r.value);
  if (!range) return {};
  Bars out;
  out.start = markerBar(ax, element, range->start, false);
  if (!collapsed) out.end = markerBar(ax, element, range->end, true);
  return out;
}

// --- TextCaretDriver ---

std::optional<int64_t> TextCaretDriver::resolvedPid(platform::Workspace& workspace, std::optional<int64_t> pid) {
  if (pid && *pid > 0) return pid;
  if (auto front = workspace.frontmostApplication()) return front->processIdentifier;
  return std::nullopt;
}

std::optional<TextCaretSpan> TextCaretDriver::selectedSpan(platform::Accessibility& ax, const AXElement& element) {
  auto r = ax.copyAttributeValue(element, AX::selectedTextRange);
  if (!r.ok()) return std::nullopt;
  auto range = TextCaretAX::range(r.value);
  if (!range) return std::nullopt;
  return TextCaretSpan(range->location, range->length);  // negatives read as 0
}

std::optional<platform::Rect> TextCaretDriver::frame(platform::Accessibility& ax, const AXElement& element) {
  auto p = ax.copyAttributeValue(element, AX::position);
  auto s = ax.copyAttributeValue(element, AX::size);
  if (!p.ok() || !s.ok()) return std::nullopt;
  auto* point = std::get_if<platform::Point>(&p.value);
  auto* size = std::get_if<platform::Size>(&s.value);
  if (!point || !size) return std::nullopt;
  return Rect{point->x, point->y, size->width, size->height};
}

std::optional<AXElement> TextCaretDriver::focusedText(platform::Accessibility& ax, platform::Workspace& workspace,
                                                      FocusProbe* probe, std::optional<int64_t> pid) {
  const auto target = resolvedPid(workspace, pid);
  if (!target) return std::nullopt;
  if (probe) probe->prepare(*target);
  auto focused = caretFocused(ax, *target);
  if (!focused) return std::nullopt;
  const auto role = caretText(ax, *focused, AX::role);
  const auto subrole = caretText(ax, *focused, AX::subrole);
  if (PasswordField::matches(role, subrole)) return std::nullopt;  // never read a secret
  if (!selectedSpan(ax, *focused)) return std::nullopt;
  const auto settable = ax.isAttributeSettable(*focused, AX::value);
  const bool valueSettable = settable.ok() && settable.value;
  if (!EditableFocus::isEditable(role, subrole, valueSettable, true)) return std::nullopt;
  return focused;
}

std::optional<TextCaretDriver::Snapshot> TextCaretDriver::snapshot(platform::Accessibility& ax,
                                                                   const AXElement& element) {
  const auto span = selectedSpan(ax, element);
  if (!span) return std::nullopt;
  const int64_t p = span->location, n = span->length;
  std::optional<int64_t> count;
  if (auto c = ax.copyAttributeValue(element, AX::numberOfCharacters); c.ok())
    if (auto* v = std::get_if<int64_t>(&c.value)) count = *v;

  Snapshot out{*span, count, rangeBar(ax, element, p, count, false), std::nullopt, viaRange,
               frame(ax, element)};
  if (n > 0) out.end = rangeBar(ax, element, p + n, count, true);
  if (!out.start || (n != 0 && !out.end)) {
    const auto marked = TextCaretMarkers::bars(ax, element, n == 0);
    out.start = marked.start;
    out.end = marked.end;
    out.via = marked.start && (marked.end || n == 0) ? viaMarker : viaNoBox;
  }
  return out;
}

std::optional<TextCaretDriver::Snapshot> TextCaretDriver::selectionSnapshot(platform::Accessibility& ax,
                                                                            const AXElement& element) {
  const auto marked = TextCaretMarkers::bars(ax, element, false);
  if (!marked.start || !marked.end) return std::nullopt;
  const int64_t length = TextSelectionHolder::selectedLength(ax, element);
  if (length <= 0) return std::nullopt;
  auto span = selectedSpan(ax, element);
  if (!span || span->length <= 0) span = TextCaretSpan(0, length);
  return Snapshot{*span, std::nullopt, marked.start, marked.end, viaOutsideField, frame(ax, element)};
}

std::optional<TextCaretDriver::Snapshot> TextCaretDriver::read(platform::Accessibility& ax,
                                                               platform::Workspace& workspace, FocusProbe* probe,
                                                               std::optional<int64_t> pid) {
  if (auto field = focusedText(ax, workspace, probe, pid)) return snapshot(ax, *field);
  if (auto holder = TextSelectionHolder::find(ax, resolvedPid(workspace, pid))) return selectionSnapshot(ax, *holder);
  return std::nullopt;
}

// --- TextSelectionHolder ---

int64_t TextSelectionHolder::selectedLength(platform::Accessibility& ax, const AXElement& element) {
  if (auto span = TextCaretDriver::selectedSpan(ax, element); span && span->length > 0) return span->length;
  auto r = ax.copyAttributeValue(element, AX::selectedTextMarkerRange);
  if (!r.ok()) return 0;
  auto* range = std::get_if<AXTextMarkerRange>(&r.value);
  if (!range) return 0;
  if (auto v = TextCaretAX::parameterized(ax, element, AX::lengthForTextMarkerRange, *range))
    if (auto* n = std::get_if<int64_t>(&*v)) return std::max<int64_t>(*n, 0);
  if (auto v = TextCaretAX::parameterized(ax, element, AX::stringForTextMarkerRange, *range))
    if (auto* s = std::get_if<std::string>(&*v)) {
      int64_t chars = 0;
      for (unsigned char c : *s)
        if ((c & 0xC0) != 0x80) ++chars;
      return chars;
    }
  return 0;
}

std::optional<AXElement> TextSelectionHolder::find(platform::Accessibility& ax, std::optional<int64_t> pid) {
  if (!pid) return std::nullopt;
  auto focused = caretFocused(ax, *pid);
  if (!focused) return std::nullopt;
  if (caretIsSecret(ax, *focused)) return std::nullopt;

  std::optional<AXElement> at = focused;
  for (int seen = 0; at && seen < walkLimit; ++seen) {
    if (selectedLength(ax, *at) > 0) return at;
    if (caretText(ax, *at, AX::role) == std::string(AX::webAreaRole)) break;
    at = caretElement(ax, *at, AX::parent);
  }

  const auto window = caretElement(ax, *focused, AX::window);
  if (!window) return std::nullopt;
  int budget = searchBudget;
  std::optional<AXElement> hit;
  std::function<bool(const AXElement&, int)> visit = [&](const AXElement& e, int depth) -> bool {
    if (depth > searchDepth || budget <= 0) return budget <= 0;
    --budget;
    if (caretText(ax, e, AX::role) == std::string(AX::webAreaRole)) {
      if (selectedLength(ax, e) > 0) {
        hit = e;
        return true;
      }
      return false;  // a web area without a selection ends its branch
    }
    auto children = ax.copyAttributeValue(e, AX::children);
    if (!children.ok()) return false;
    auto* list = std::get_if<std::vector<AXElement>>(&children.value);
    if (!list) return false;
    for (const auto& c : *list)
      if (visit(c, depth + 1)) return true;
    return false;
  };
  // The window itself is depth 0; its descendants are searched below it.
  visit(*window, 0);
  return hit;
}

}  // namespace corvane
