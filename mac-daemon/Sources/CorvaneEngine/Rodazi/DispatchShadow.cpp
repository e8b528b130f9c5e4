#include "CorvaneEngine/Rodazi/DispatchShadow.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/IsoDate.h"

namespace corvane {

DispatchShadow::Decision DispatchShadow::decide(const std::string& route, const std::set<std::string>& recipes,
                                                std::optional<double> confidence, std::optional<double> pDestructive,
                                                HostClock::WallTime verdictAt,
                                                std::optional<HostClock::WallTime> firstToolAt) {
  if (!recipes.contains(route)) return {false, "not_a_recipe"};
  if (!confidence || !(*confidence >= minConfidence)) return {false, "low_confidence"};
  if (!pDestructive) return {false, "no_risk_answer"};
  if (!(*pDestructive < maxDestructive)) return {false, "risky"};
  if (firstToolAt && *firstToolAt < verdictAt) return {false, "late"};
  return {true, "ok"};
}

boost::json::object DispatchShadow::Record::json() const {
  boost::json::object o;
  o["at"] = IsoDate::format(at);
  o["turn"] = turn;
  o["route"] = route;
  o["hers"] = hers;
  if (firstTool) o["firstTool"] = *firstTool;
  if (confidence) o["confidence"] = *confidence;
  if (pDestructive) o["pDestructive"] = *pDestructive;
  if (pWindow) o["pWindow"] = *pWindow;
  o["verdictMs"] = verdictMs;
  o["verdictAt"] = IsoDate::format(verdictAt);
  if (firstToolAt) o["firstToolAt"] = IsoDate::format(*firstToolAt);
  o["would"] = would;
  o["why"] = why;
  if (brain) o["brain"] = *brain;
  return o;
}

}  // namespace corvane
