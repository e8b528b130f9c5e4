#include "TethraKit/Tabs/AppSummary.h"

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

AppSummaries AppSummaries::from(const boost::json::object& m) {
  AppSummaries out;
  out.appearance = hm::textAt(m, "appearance");
  const auto* items = hm::arrayAt(m, "items");
  if (!items) return out;
  out.items.reserve(items->size());
  for (const auto& v : *items) {
    if (!v.is_object()) continue;
    const auto& o = v.get_object();
    auto bundle = hm::textAt(o, "bundleId");
    auto name = hm::textAt(o, "name");
    if (!bundle || !name) continue;
    AppSummary app{std::move(*bundle), std::move(*name), hm::intAt(o, "pid").value_or(0), {}, hm::textAt(o, "icon")};
    if (const auto* windows = hm::arrayAt(o, "windows")) {
      for (const auto& w : *windows) {
        if (!w.is_object()) continue;
        auto id = hm::intAt(w.get_object(), "id");
        if (!id) continue;
        app.windows.push_back({*id, hm::textAt(w.get_object(), "title").value_or(""),
                               hm::boolAt(w.get_object(), "minimized").value_or(false)});
      }
    }
    out.items.push_back(std::move(app));
  }
  return out;
}

}  // namespace tethra
