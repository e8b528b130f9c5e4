#pragma once
// The caret and selection of the focused text field, read through the
// accessibility interface of the app that has the keyboard focus: the
// selected range, the caret bar (or both ends of the selection) on screen
// and the field's frame. Apps whose character ranges give no bounds are
// measured through text markers; with no editable field in focus, a
// selection in the app's web content is looked for instead. Secure fields
// are never read. Every call is bounded by a 0.08 s messaging time-out on
// the app and focused elements; nothing keeps state.
//
// A caret bar is a rectangle of width 0 at the caret's x, from the top of
// the line, as tall as the line; points in the global display space.
#include <cstdint>
#include <optional>
#include <string>

#include "CorvaneCore/Policies/TextCaret.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace corvane {

class FocusProbe;

namespace TextCaretAX {
std::optional<platform::AXRange> range(const platform::AXValue& value);
std::optional<platform::Rect> rect(const platform::AXValue& value);
std::optional<platform::AXValue> parameterized(platform::Accessibility& ax, const platform::AXElement& element,
                                               const std::string& attribute, const platform::AXValue& parameter);
std::optional<platform::AXTextMarker> next(platform::Accessibility& ax, const platform::AXElement& element,
                                           const platform::AXTextMarker& marker);
std::optional<platform::AXTextMarker> previous(platform::Accessibility& ax, const platform::AXElement& element,
                                               const platform::AXTextMarker& marker);
}  // namespace TextCaretAX

namespace TextCaretMarkers {
struct Bars {
  std::optional<platform::Rect> start;
  std::optional<platform::Rect> end;
};
// The bars of the element's selected text-marker range; both none when it cannot be read.
Bars bars(platform::Accessibility& ax, const platform::AXElement& element, bool collapsed);
}  // namespace TextCaretMarkers

namespace TextCaretDriver {

inline constexpr double messagingTimeout = 0.08;  // seconds

inline constexpr const char* viaRange = "range";
inline constexpr const char* viaMarker = "marcador";
inline constexpr const char* viaNoBox = "sem caixa";
inline constexpr const char* viaOutsideField = "seleção fora de campo";

struct Snapshot {
  TextCaretSpan span;
  std::optional<int64_t> count;
  std::optional<platform::Rect> start;
  std::optional<platform::Rect> end;
  std::string via;
  std::optional<platform::Rect> field;
  bool operator==(const Snapshot&) const = default;
};

// The focused element of the app (the frontmost one without a pid) when it
// is an editable text field that is not secure. `probe` prepares the app's
// accessibility tree once per process; it may be null.
std::optional<platform::AXElement> focusedText(platform::Accessibility& ax, platform::Workspace& workspace,
                                               FocusProbe* probe, std::optional<int64_t> pid);
std::optional<Snapshot> snapshot(platform::Accessibility& ax, const platform::AXElement& element);
std::optional<Snapshot> selectionSnapshot(platform::Accessibility& ax, const platform::AXElement& element);
std::optional<TextCaretSpan> selectedSpan(platform::Accessibility& ax, const platform::AXElement& element);
std::optional<platform::Rect> frame(platform::Accessibility& ax, const platform::AXElement& element);
std::optional<int64_t> resolvedPid(platform::Workspace& workspace, std::optional<int64_t> pid);
// The engine's reading order: the focused field's snapshot, else a selection outside a field.
std::optional<Snapshot> read(platform::Accessibility& ax, platform::Workspace& workspace, FocusProbe* probe,
                             std::optional<int64_t> pid);

}  // namespace TextCaretDriver

namespace TextSelectionHolder {
inline constexpr int walkLimit = 12;
inline constexpr int searchBudget = 400;
inline constexpr int searchDepth = 13;
// The element that holds a non-empty selection, near the focused element or in its window's web content.
std::optional<platform::AXElement> find(platform::Accessibility& ax, std::optional<int64_t> pid);
int64_t selectedLength(platform::Accessibility& ax, const platform::AXElement& element);
}  // namespace TextSelectionHolder

}  // namespace corvane
