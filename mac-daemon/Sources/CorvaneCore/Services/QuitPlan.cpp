#include "CorvaneCore/Services/QuitPlan.h"

#include <algorithm>

namespace corvane {

QuitChoice QuitPlan::choose(const std::vector<int32_t>& instances, std::optional<int32_t> pid) {
  if (instances.empty()) return QuitChoice::nothing();
  if (!pid) return instances.size() == 1 ? QuitChoice::quit(instances) : QuitChoice::ambiguous(instances);
  if (std::find(instances.begin(), instances.end(), *pid) != instances.end()) return QuitChoice::quit({*pid});
  return QuitChoice::notACopy(*pid);
}

}  // namespace corvane
