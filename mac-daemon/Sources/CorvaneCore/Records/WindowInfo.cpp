#include "CorvaneCore/Records/WindowInfo.h"

#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

using boost::json::object;

object WindowInfo::json() const {
  object o;
  o.reserve(8);
  o["id"] = id;
  o["app"] = app;
  o["title"] = title;
  o["width"] = width;
  o["height"] = height;
  o["pid"] = pid;
  o["x"] = x;
  o["y"] = y;
  return o;
}

object WindowInfo::keyed() const {
  object o = json();
  if (bundleId) o["bundleId"] = *bundleId;
  return o;
}

std::optional<WindowInfo> WindowInfo::fromKeyed(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto id = records::keyedInteger(*o, "id");
  auto app = records::keyedText(*o, "app");
  auto title = records::keyedText(*o, "title");
  auto width = records::keyedInteger(*o, "width");
  auto height = records::keyedInteger(*o, "height");
  auto pid = records::keyedInteger(*o, "pid");
  auto x = records::keyedInteger(*o, "x");
  auto y = records::keyedInteger(*o, "y");
  auto bundle = records::keyedOptionalText(*o, "bundleId");
  if (!id || !app || !title || !width || !height || !pid || !x || !y || !bundle) return std::nullopt;
  return WindowInfo{*id, std::string(*app), std::string(*title), *width, *height, *pid, *x, *y, std::move(*bundle)};
}

object AppWindowInfo::keyed() const {
  object o;
  o["id"] = id;
  o["title"] = title;
  o["minimized"] = minimized;
  return o;
}

std::optional<AppWindowInfo> AppWindowInfo::fromKeyed(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto id = records::keyedInteger(*o, "id");
  auto title = records::keyedText(*o, "title");
  auto minimized = records::keyedFlag(*o, "minimized");
  if (!id || !title || !minimized) return std::nullopt;
  return AppWindowInfo{*id, std::string(*title), *minimized};
}

AppInfo AppInfo::withoutIcon() const {
  AppInfo copy = *this;
  copy.icon.reset();
  return copy;
}

namespace {
object appItem(const AppInfo& a, bool withMinimized) {
  object o;
  o["bundleId"] = a.bundleId;
  o["name"] = a.name;
  o["pid"] = a.pid;
  boost::json::array ws;
  ws.reserve(a.windows.size());
  for (const auto& w : a.windows) {
    object wo;
    wo["id"] = w.id;
    wo["title"] = w.title;
    if (withMinimized) wo["minimized"] = w.minimized;
    ws.emplace_back(std::move(wo));
  }
  o["windows"] = std::move(ws);
  if (a.icon) o["icon"] = *a.icon;
  return o;
}
}  // namespace

object AppInfo::appsItem() const { return appItem(*this, true); }
object AppInfo::installedItem() const { return appItem(*this, false); }

object AppInfo::keyed() const {
  object o;
  o["bundleId"] = bundleId;
  o["name"] = name;
  o["pid"] = pid;
  boost::json::array ws;
  for (const auto& w : windows) ws.emplace_back(w.keyed());
  o["windows"] = std::move(ws);
  if (icon) o["icon"] = *icon;
  return o;
}

std::optional<AppInfo> AppInfo::fromKeyed(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (!o) return std::nullopt;
  auto bundle = records::keyedText(*o, "bundleId");
  auto name = records::keyedText(*o, "name");
  auto pid = records::keyedInteger(*o, "pid");
  const auto* ws = o->if_contains("windows");
  auto icon = records::keyedOptionalText(*o, "icon");
  if (!bundle || !name || !pid || !ws || !ws->is_array() || !icon) return std::nullopt;
  std::vector<AppWindowInfo> windows;
  windows.reserve(ws->get_array().size());
  for (const auto& w : ws->get_array()) {
    auto one = AppWindowInfo::fromKeyed(w);
    if (!one) return std::nullopt;
    windows.push_back(std::move(*one));
  }
  return AppInfo{std::string(*bundle), std::string(*name), *pid, std::move(windows), std::move(*icon)};
}

}  // namespace corvane
