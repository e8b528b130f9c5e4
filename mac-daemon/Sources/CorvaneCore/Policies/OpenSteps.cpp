#include "CorvaneCore/Policies/OpenSteps.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

std::string openStepMillis(HostClock::duration d) {
  // std::llround rounds halves away from zero.
  return std::to_string(std::llround(std::chrono::duration<double, std::milli>(d).count())) + " ms";
}

}  // namespace

std::string OpenSteps::summary() const {
  const std::array<std::pair<std::string_view, const std::optional<HostClock::time_point>*>, 5> steps{{
      {"display", &display},
      {"AX", &placed},
      {"espera", &settled},
      {"captura", &captured},
      {"ativação", &activated},
  }};
  std::string out;
  HostClock::time_point previous = started;
  for (const auto& [label, step] : steps) {
    if (!*step) continue;
    out.append(label).append(" ").append(openStepMillis(**step - previous)).append(" · ");
    previous = **step;
  }
  return out + "total " + openStepMillis(previous - started);
}

}  // namespace corvane
