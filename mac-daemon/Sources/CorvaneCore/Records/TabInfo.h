#pragma once
// One mirrored window (or the whole display, tab 0) as the host describes it to
// viewers in the tab list.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/PromptKind.h"

namespace corvane {

struct TabInfo {
  // The kind of prompt or panel a prompt tab shows; its raw value is the wire's "kind".
  using PromptKind = corvane::PromptKind;
  static std::string_view rawValue(PromptKind k) { return k.raw(); }

  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };

  static constexpr int64_t defaultScale = 2;
  static constexpr int64_t minScale = 1;
  static constexpr int64_t maxScale = 10;
  static constexpr int64_t minZoom = -7;
  static constexpr int64_t maxZoom = 9;
  static constexpr std::string_view agentController = "rodazi";
  static constexpr bool isScale(int64_t s) { return s >= minScale && s <= maxScale; }
  static constexpr bool isZoomStep(int64_t z) { return z >= minZoom && z <= maxZoom; }

  int64_t id = 0;
  std::string app;
  std::string title;
  int64_t width = 0;
  int64_t height = 0;
  int64_t windowId = 0;
  bool adapted = false;
  int64_t scale = defaultScale;
  int64_t zoom = 0;
  std::optional<std::string> controller;
  bool fixed = false;
  std::optional<int64_t> minWidth;
  bool fixedWidth = false;
  std::optional<std::string> bundleId;
  // The device asked for the virtual display and none could be made: the
  // window was fitted where it stands, on the owner's monitor.
  bool virtualUnavailable = false;
  bool prompt = false;
  std::optional<PromptKind> promptKind;
  std::optional<int64_t> basePid;
  std::optional<int64_t> pid;
  bool isAbout = false;
  std::optional<Point> closeAt;
  std::optional<std::vector<int64_t>> scaleWidths;

  bool operator==(const TabInfo&) const = default;

  TabInfo controlledBy(std::optional<std::string> who) const;
  TabInfo withScaleWidths(std::optional<std::vector<int64_t>> widths) const;

  // Nine keys always; flags only when true; prompt details only on prompt tabs;
  // "pid" only when greater than zero.
  boost::json::object json() const;
  // The same object written straight into `out`; false when a close point is
  // not finite.
  bool write(std::string& out) const;
};

}  // namespace corvane
