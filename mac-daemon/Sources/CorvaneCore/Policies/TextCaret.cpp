#include "CorvaneCore/Policies/TextCaret.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

TextCaretRequest::TextCaretRequest(int64_t seq, int64_t delayMs)
    : seq(seq), delayMs(std::clamp<int64_t>(delayMs, 0, longestDelayMs)) {}

std::optional<TextCaretRequest> TextCaretRequest::decode(const boost::json::object& message) {
  auto seq = jr::integer(message, "seq");
  if (!seq || *seq <= 0) return std::nullopt;
  if (auto op = jr::text(message, "op"); op && *op != "read") return std::nullopt;
  return TextCaretRequest(*seq, jr::integer(message, "delay").value_or(0));
}

namespace {
bool caretFinite(const platform::Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
}  // namespace

bool SelectionHit::isUsable(const platform::Rect& rect) {
  return caretFinite(rect) && rect.width > 0 && rect.height > 0;
}

bool SelectionHit::covers(platform::Point point, const std::optional<platform::Rect>& field, Span selection,
                          std::optional<int64_t> index, const std::optional<platform::Rect>& character,
                          const std::optional<platform::Rect>& selectionBox) {
  if (selection.length <= 0) return false;
  if (field && (!isUsable(*field) || !field->contains(point))) return false;
  if (!character || !isUsable(*character)) return false;
  if (!index || !selection.contains(*index)) return false;
  if (selection.length > 1 && selectionBox && character->contains(*selectionBox)) return false;
  return character->insetBy(-slack, -slack).contains(point);
}

SelectionTapPolicy::Action SelectionTapPolicy::action(bool selectionExists, bool coversSelection) {
  if (!selectionExists) return Action::none;
  return coversSelection ? Action::openMenu : Action::clickPreservingKeyboard;
}

TextCaretSpan::TextCaretSpan(int64_t location, int64_t length)
    : location(std::max<int64_t>(location, 0)), length(std::max<int64_t>(length, 0)) {}

boost::json::object TextCaretBar::json() const { return {{"x", x}, {"y", y}, {"h", height}}; }

boost::json::object TextCaretFrame::json() const { return {{"x", x}, {"y", y}, {"w", width}, {"h", height}}; }

boost::json::object TextCaretAnswer::json() const {
  boost::json::object o{{"type", "text_caret"}, {"tab", tab}, {"seq", seq}};
  if (span) {
    o["location"] = span->location;
    o["length"] = span->length;
  }
  if (start) o["start"] = start->json();
  if (end) o["end"] = end->json();
  if (field) o["field"] = field->json();
  return o;
}

bool TextCaretMath::isUsable(const platform::Rect& rect) {
  return SelectionHit::isUsable(rect) && rect.height <= tallestLine;
}

std::optional<platform::Rect> TextCaretMath::bar(int64_t, const std::optional<platform::Rect>& before,
                                                 const std::optional<platform::Rect>& after, bool prefersBefore) {
  std::optional<platform::Rect> fromBefore, fromAfter;
  if (before && isUsable(*before)) fromBefore = platform::Rect{before->maxX(), before->minY(), 0, before->height};
  if (after && isUsable(*after)) fromAfter = platform::Rect{after->minX(), after->minY(), 0, after->height};
  if (prefersBefore) return fromBefore ? fromBefore : fromAfter;
  return fromAfter ? fromAfter : fromBefore;
}

std::optional<TextCaretBar> TextCaretMath::fraction(const platform::Rect& bar, const platform::Rect& bounds) {
  if (!(bounds.width > 0) || !(bounds.height > 0)) return std::nullopt;
  if (!(bar.height > 0) || !(bar.height <= tallestLine)) return std::nullopt;
  if (!std::isfinite(bar.x) || !std::isfinite(bar.y) || !std::isfinite(bar.height)) return std::nullopt;
  if (!(bar.minX() >= bounds.minX() - 1 && bar.minX() <= bounds.maxX() + 1)) return std::nullopt;
  if (!(bar.maxY() >= bounds.minY() && bar.minY() <= bounds.maxY())) return std::nullopt;
  return TextCaretBar{(bar.minX() - bounds.minX()) / bounds.width, (bar.minY() - bounds.minY()) / bounds.height,
                      bar.height / bounds.height};
}

std::optional<TextCaretFrame> TextCaretMath::frame(const platform::Rect& rect, const platform::Rect& bounds) {
  if (!(bounds.width > 0) || !(bounds.height > 0) || !SelectionHit::isUsable(rect)) return std::nullopt;
  const platform::Rect cut = rect.intersection(bounds);
  if (cut.isEmpty()) return std::nullopt;
  return TextCaretFrame{(cut.minX() - bounds.minX()) / bounds.width, (cut.minY() - bounds.minY()) / bounds.height,
                        cut.width / bounds.width, cut.height / bounds.height};
}

}  // namespace corvane
