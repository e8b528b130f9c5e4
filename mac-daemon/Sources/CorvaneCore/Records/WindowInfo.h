#pragma once
// What the Mac shows: on-screen windows, and applications with their windows.
// Items of the "windows", "apps" and "installed" messages, plus a keyed form
// (every field under its own name) for general storage.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct WindowInfo {
  int64_t id = 0;  // window-server number
  std::string app;
  std::string title;
  int64_t width = 0;
  int64_t height = 0;
  int64_t pid = 0;
  int64_t x = 0;
  int64_t y = 0;
  std::optional<std::string> bundleId;  // never sent in "windows"

  bool operator==(const WindowInfo&) const = default;

  // Item of "windows": eight keys, no bundle id.
  boost::json::object json() const;
  boost::json::object keyed() const;
  static std::optional<WindowInfo> fromKeyed(const boost::json::value& v);
};

struct AppWindowInfo {
  int64_t id = 0;
  std::string title;
  bool minimized = false;

  bool operator==(const AppWindowInfo&) const = default;

  boost::json::object keyed() const;
  static std::optional<AppWindowInfo> fromKeyed(const boost::json::value& v);
};

struct AppInfo {
  std::string bundleId;
  std::string name;
  int64_t pid = 0;  // 0 in the installed-apps list
  std::vector<AppWindowInfo> windows;
  std::optional<std::string> icon;  // Base64 picture

  bool operator==(const AppInfo&) const = default;

  AppInfo withoutIcon() const;

  // Item of "apps" (windows with "minimized") or of "installed" (without it).
  boost::json::object appsItem() const;
  boost::json::object installedItem() const;
  boost::json::object keyed() const;
  static std::optional<AppInfo> fromKeyed(const boost::json::value& v);
};

}  // namespace corvane
