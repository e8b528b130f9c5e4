#include "CorvaneCore/Records/TabInfo.h"

#include "CorvaneCore/Records/WireJson.h"

namespace corvane {

TabInfo TabInfo::controlledBy(std::optional<std::string> who) const {
  TabInfo copy = *this;
  copy.controller = std::move(who);
  return copy;
}

TabInfo TabInfo::withScaleWidths(std::optional<std::vector<int64_t>> widths) const {
  TabInfo copy = *this;
  copy.scaleWidths = std::move(widths);
  return copy;
}

boost::json::object TabInfo::json() const {
  boost::json::object o;
  o.reserve(12);
  o["id"] = id;
  o["app"] = app;
  o["title"] = title;
  o["width"] = width;
  o["height"] = height;
  o["windowId"] = windowId;
  o["adapted"] = adapted;
  o["scale"] = scale;
  o["zoom"] = zoom;
  if (controller) o["controller"] = *controller;
  if (fixed) o["fixed"] = true;
  if (minWidth) o["minWidth"] = *minWidth;
  if (scaleWidths) {
    boost::json::array a;
    a.reserve(scaleWidths->size());
    for (int64_t w : *scaleWidths) a.emplace_back(w);
    o["scaleWidths"] = std::move(a);
  }
  if (fixedWidth) o["fixedWidth"] = true;
  if (bundleId) o["bundleId"] = *bundleId;
  if (virtualUnavailable) o["virtualUnavailable"] = true;
  if (prompt) {
    o["prompt"] = true;
    if (promptKind) o["kind"] = rawValue(*promptKind);
    if (basePid) o["basePid"] = *basePid;
    if (isAbout) o["about"] = true;
    if (closeAt) o["closeAt"] = boost::json::object{{"x", closeAt->x}, {"y", closeAt->y}};
  }
  if (pid && *pid > 0) o["pid"] = *pid;
  return o;
}

bool TabInfo::write(std::string& out) const {
  WireJson::ObjectWriter w(out);
  w.integer("id", id);
  w.text("app", app);
  w.text("title", title);
  w.integer("width", width);
  w.integer("height", height);
  w.integer("windowId", windowId);
  w.flag("adapted", adapted);
  w.integer("scale", scale);
  w.integer("zoom", zoom);
  if (controller) w.text("controller", *controller);
  if (fixed) w.flag("fixed", true);
  if (minWidth) w.integer("minWidth", *minWidth);
  if (scaleWidths) w.integers("scaleWidths", *scaleWidths);
  if (fixedWidth) w.flag("fixedWidth", true);
  if (bundleId) w.text("bundleId", *bundleId);
  if (virtualUnavailable) w.flag("virtualUnavailable", true);
  if (prompt) {
    w.flag("prompt", true);
    if (promptKind) w.text("kind", rawValue(*promptKind));
    if (basePid) w.integer("basePid", *basePid);
    if (isAbout) w.flag("about", true);
    if (closeAt) {
      WireJson::ObjectWriter point(w.raw("closeAt"));
      point.number("x", closeAt->x);
      point.number("y", closeAt->y);
      if (!point.close()) w.fail();
    }
  }
  if (pid && *pid > 0) w.integer("pid", *pid);
  return w.close();
}

}  // namespace corvane
