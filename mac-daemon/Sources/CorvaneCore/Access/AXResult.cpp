#include "CorvaneCore/Access/AXResult.h"

#include <boost/json/array.hpp>

namespace corvane {

namespace {

template <class T>
boost::json::array axResultList(const std::vector<T>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const auto& item : list) out.emplace_back(item.json());
  return out;
}

struct AXResultWriter {
  boost::json::object operator()(const AXSnapshotInfo& s) const {
    return {{"ok", true},       {"action", "snapshot"},     {"tab", s.tab},
            {"items", axResultList(s.items)}, {"truncated", s.truncated}, {"seq", s.seq}};
  }
  boost::json::object operator()(const AXChangesInfo& c) const { return c.json(); }
  boost::json::object operator()(const AXResult::Menus& m) const {
    boost::json::object o{{"ok", true}, {"action", "menus"}, {"items", axResultList(m.items)}};
    if (m.app) o["app"] = *m.app;
    return o;
  }
  boost::json::object operator()(const AXFocusInfo& f) const { return f.json(); }
  boost::json::object operator()(const AXResult::Text& t) const {
    return {{"ok", true}, {"action", "text"}, {"items", axResultList(t.items)}};
  }
  boost::json::object operator()(const AXResult::Done& d) const { return {{"ok", true}, {"action", d.action}}; }
  boost::json::object operator()(const AXResult::Failure& f) const { return {{"ok", false}, {"error", f.error}}; }
};

}  // namespace

boost::json::object AXResult::json() const { return std::visit(AXResultWriter{}, value); }

}  // namespace corvane
