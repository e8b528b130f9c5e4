#pragma once
// The Mac's running or installed apps as the host lists them for a device.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Tabs/ImageCodec.h"

namespace tethra {

struct AppWindow {
  int64_t id = 0;
  std::string title;
  bool minimized = false;
  friend bool operator==(const AppWindow&, const AppWindow&) = default;
};

struct AppSummary {
  std::string bundleId{};
  std::string name{};
  int64_t pid = 0;
  std::vector<AppWindow> windows{};
  std::optional<std::string> icon{};  // Base64 picture as sent
  KitImage picture{};                 // the decoded icon, new or cached (see MirrorClient::receiveSummaries)
  // The Mac's numbers of the app's windows, in the order of `windows`.
  std::vector<int64_t> windowIds() const;
  // The host's list of apps, read in order with the copies of one app
  // folded; an item without a text "bundleId" and "name" is skipped, a
  // window without an integer "id" too.
  static std::vector<AppSummary> parse(const boost::json::array& items);
  // One summary per bundle id, in the order each id first appears. A Mac may
  // run several processes of one app: their summaries merge into the first
  // copy's (name, pid, icon) with every visible window of the copies, in
  // order, then every minimized one.
  static std::vector<AppSummary> foldingCopies(std::vector<AppSummary> apps);
  friend bool operator==(const AppSummary&, const AppSummary&) = default;
};

struct AppSummaries {
  std::vector<AppSummary> items;
  // The appearance ("light" or "dark") the icons were drawn in, when told.
  std::optional<std::string> appearance;
  // The "items" of an "apps" or "installed" message (`AppSummary::parse`);
  // a list with anything but objects in it counts as no list.
  static AppSummaries from(const boost::json::object& message);
};

}  // namespace tethra
