#pragma once
// Typed reads of accessibility attributes for the window-event and verdict
// readers. Nothing here reports an error: a failed read, or a value of another
// kind than asked, counts as absent.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/Accessibility.h"

namespace corvane::axread {

// The attribute's value when the read succeeds and holds a T.
template <class T>
std::optional<T> value(platform::Accessibility& ax, const platform::AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<T>(&r.value)) return *v;
  return std::nullopt;
}

inline std::optional<std::string> text(platform::Accessibility& ax, const platform::AXElement& e,
                                       const char* attribute) {
  return value<std::string>(ax, e, attribute);
}

inline std::optional<platform::AXElement> element(platform::Accessibility& ax, const platform::AXElement& e,
                                                  const char* attribute) {
  return value<platform::AXElement>(ax, e, attribute);
}

// An array attribute, keeping only its elements; a failed read is an empty list.
inline std::vector<platform::AXElement> elements(platform::Accessibility& ax, const platform::AXElement& e,
                                                 const char* attribute) {
  auto list = value<std::vector<platform::AXElement>>(ax, e, attribute);
  return list ? std::move(*list) : std::vector<platform::AXElement>{};
}

// "AXPosition" and "AXSize" as one rectangle; none when either is missing or of another kind.
inline std::optional<platform::Rect> frame(platform::Accessibility& ax, const platform::AXElement& e) {
  auto at = value<platform::Point>(ax, e, platform::AX::position);
  if (!at) return std::nullopt;
  auto size = value<platform::Size>(ax, e, platform::AX::size);
  if (!size) return std::nullopt;
  return platform::Rect{at->x, at->y, size->width, size->height};
}

}  // namespace corvane::axread
