#include "CorvaneCore/Access/AXChangesInfo.h"

#include <boost/json/array.hpp>

namespace corvane {

namespace {
boost::json::array axChangesElements(const std::vector<AXElementInfo>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const auto& e : list) out.emplace_back(e.json());
  return out;
}
}  // namespace

boost::json::object AXChangesInfo::json() const {
  boost::json::object o{{"ok", true}, {"action", "changes"}, {"tab", tab},
                        {"seq", seq}, {"quietMs", quietMs},  {"coverage", coverage}};
  boost::json::array rects;
  rects.reserve(changedRects.size());
  for (const auto& r : changedRects) rects.emplace_back(r.json());
  o["changedRects"] = std::move(rects);
  o["tree"] = tree;
  if (tree) {
    o["marksStable"] = marksStable;
    o["renumbered"] = renumbered;
    o["added"] = axChangesElements(added);
    boost::json::array ids;
    ids.reserve(removed.size());
    for (const auto& id : removed) ids.emplace_back(id);
    o["removed"] = std::move(ids);
    o["changed"] = axChangesElements(changed);
    o["items"] = axChangesElements(items);
    o["truncated"] = truncated;
  }
  if (effect) o["effect"] = effect->json();
  return o;
}

}  // namespace corvane
