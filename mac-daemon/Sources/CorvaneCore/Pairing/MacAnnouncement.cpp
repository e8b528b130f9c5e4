#include "CorvaneCore/Pairing/MacAnnouncement.h"

#include <utility>

#include "CorvaneCore/Pairing/TextTools.h"

namespace corvane {

std::map<std::string, std::string> MacAnnouncement::txt() const {
  std::map<std::string, std::string> out;
  const std::pair<std::string_view, std::string_view> entries[] = {
      {nameKey, name}, {modelKey, model}, {versionKey, version}, {pairIdKey, pairId ? *pairId : std::string_view()}};
  for (auto [key, raw] : entries) {
    auto value = TextTools::prefixWithin(TextTools::trimmed(raw), maxValueBytes);
    if (!value.empty()) out.emplace(key, value);
  }
  return out;
}

bool PairRequestGate::admit(HostClock::time_point at) {
  if (lastAdmitted && at - *lastAdmitted < pause) return false;
  lastAdmitted = at;
  return true;
}

}  // namespace corvane
