#include "CorvaneCore/Access/AXElementInfo.h"

#include <boost/json/array.hpp>

#include <utility>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

// A JSON number (booleans are not numbers here); finite, as every real we read.
std::optional<double> axElementNumber(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return jr::real(*v);
}

std::optional<std::string> axElementText(const boost::json::object& o, std::string_view key) {
  if (auto t = jr::text(o, key)) return std::string(*t);
  return std::nullopt;
}

std::optional<bool> axElementBool(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

void axElementPut(boost::json::object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}

}  // namespace

AXElementInfo::AXElementInfo(std::string id, std::optional<int64_t> mark, std::string role,
                             std::optional<std::string> subrole, std::optional<std::string> title,
                             std::optional<std::string> value, std::optional<std::string> description, bool enabled,
                             bool focused, std::optional<bool> selected, AXFrame frame,
                             std::vector<std::string> actions, bool settable)
    : id(std::move(id)),
      mark(mark),
      role(std::move(role)),
      subrole(std::move(subrole)),
      title(std::move(title)),
      value(std::move(value)),
      description(std::move(description)),
      enabled(enabled),
      focused(focused),
      selected(selected),
      frame(frame),
      actions(std::move(actions)),
      settable(settable ? std::optional<bool>(true) : std::nullopt) {}

AXElementInfo AXElementInfo::withSettable(bool isSettable) const {
  AXElementInfo copy = *this;
  copy.settable = isSettable ? std::optional<bool>(true) : std::nullopt;
  return copy;
}

boost::json::object AXElementInfo::json() const {
  boost::json::object o;
  o["id"] = id;
  if (mark) o["mark"] = *mark;
  o["role"] = role;
  axElementPut(o, "subrole", subrole);
  axElementPut(o, "title", title);
  axElementPut(o, "value", value);
  axElementPut(o, "description", description);
  o["enabled"] = enabled;
  o["focused"] = focused;
  if (selected) o["selected"] = *selected;
  o["frame"] = frame.json();
  boost::json::array list;
  list.reserve(actions.size());
  for (const auto& a : actions) list.emplace_back(a);
  o["actions"] = std::move(list);
  if (settable == true) o["settable"] = true;
  return o;
}

std::optional<AXElementInfo> AXElementInfo::from(const boost::json::object& json) {
  auto id = jr::text(json, "id");
  auto role = jr::text(json, "role");
  const auto* frameObject = jr::objectAt(json, "frame");
  if (!id || !role || frameObject == nullptr) return std::nullopt;
  auto x = axElementNumber(*frameObject, "x"), y = axElementNumber(*frameObject, "y");
  auto w = axElementNumber(*frameObject, "w"), h = axElementNumber(*frameObject, "h");
  if (!x || !y || !w || !h) return std::nullopt;

  AXElementInfo e;
  e.id = std::string(*id);
  e.role = std::string(*role);
  e.frame = AXFrame{*x, *y, *w, *h};
  // A mark is a whole number; 2.5 is no mark.
  if (const auto* m = json.if_contains("mark"); m != nullptr && m->is_number()) e.mark = jr::integer(*m);
  e.subrole = axElementText(json, "subrole");
  e.title = axElementText(json, "title");
  e.value = axElementText(json, "value");
  e.description = axElementText(json, "description");
  e.enabled = axElementBool(json, "enabled").value_or(true);
  e.focused = axElementBool(json, "focused").value_or(false);
  e.selected = axElementBool(json, "selected");
  if (auto actions = jr::textList(json, "actions")) e.actions = std::move(*actions);
  if (axElementBool(json, "settable") == true) e.settable = true;
  return e;
}

std::optional<AXElementInfo> AXElementInfo::from(const boost::json::value& json) {
  if (const auto* o = json.if_object()) return from(*o);
  return std::nullopt;
}

boost::json::object AXFocusInfo::json() const {
  boost::json::object o{{"ok", true}, {"action", "focus"}, {"editable", editable}, {"editingText", editingText}};
  if (tab) o["tab"] = *tab;
  if (role) o["role"] = *role;
  return o;
}

boost::json::object AXTextItem::json() const {
  return {{"text", text}, {"frame", frame.json()}, {"confidence", confidence}};
}

}  // namespace corvane
