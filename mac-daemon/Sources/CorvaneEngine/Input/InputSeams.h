#pragma once
// What the input component reads of the Mac around a touch: the focus, the
// selection and precision probes, the app in front, and the precision lab.
// Each is replaceable on its own; an unset probe gets the one over the
// platform's accessibility when the engine is made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CorvaneCore/Geometry.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneEngine/Bridge/FocusProbe.h"

namespace corvane {

class PrecisionLabWindow;

struct InputSeams {
  // What a tap did or is about to hit; unset: the probes over the platform's accessibility.
  std::function<std::optional<FocusProbe::Reading>(std::optional<int64_t> pid)> focusReader;
  std::function<std::optional<SelectionProbe::Reading>(std::optional<int64_t> pid, platform::Point point)>
      selectionReader;
  std::function<std::vector<PrecisionTouchReading>(std::optional<int64_t> pid, platform::Point point,
                                                   const platform::Rect& bounds, double radius,
                                                   HostClock::time_point deadline)>
      precisionReader;
  double precisionProbeLimit = 0.18;  // seconds the precision probe may take
  // Switches on an app's full accessibility tree once; unset: the focus probe's.
  std::function<void(std::optional<int64_t> pid)> focusPreparer;
  // The app in front, the product's own apps left out; unset: the workspace's.
  std::function<std::optional<FrontmostApp>()> frontmostApp;
  // Starts and ends precision-lab children; none: the lab cannot open.
  std::shared_ptr<PrecisionLabWindow> precisionLab;
};

}  // namespace corvane
