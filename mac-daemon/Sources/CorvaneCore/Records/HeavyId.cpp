#include "CorvaneCore/Records/HeavyId.h"

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/Records/WireJson.h"

namespace corvane {

namespace HeavyId {

namespace {
std::string idOfBytes(std::string_view bytes) {
  auto digest = Crypto::sha256(Crypto::view(bytes));
  return Hex::encode(std::span<const uint8_t>(digest.data(), 8));
}
}  // namespace

std::string ofText(std::string_view text) { return idOfBytes(text); }

std::optional<std::string> of(const boost::json::object& fields) {
  std::string canonical;
  canonical.reserve(1024);
  if (const auto* idKey = fields.if_contains("id"); idKey) {
    boost::json::object copy = fields;
    copy.erase("id");
    if (!WireJson::append(canonical, copy, true)) return std::nullopt;
  } else if (!WireJson::append(canonical, fields, true)) {
    return std::nullopt;
  }
  return idOfBytes(canonical);
}

boost::json::object deskFields(const DeskInfo& info) {
  boost::json::object o;
  o["type"] = "desk";
  o["stacks"] = info.stacks;
  boost::json::array items;
  items.reserve(info.items.size());
  for (const auto& i : info.items) items.emplace_back(i.json());
  o["items"] = std::move(items);
  boost::json::array apps;
  apps.reserve(info.apps.size());
  for (const auto& a : info.apps) apps.emplace_back(a.json());
  o["apps"] = std::move(apps);
  return o;
}

std::optional<std::string> desk(const DeskInfo& info) { return of(deskFields(info)); }

boost::json::object historyFields(const boost::json::object& history, const std::optional<std::string>& mode,
                                  const std::optional<std::string>& freeUntil) {
  return historyFields(boost::json::object(history), mode, freeUntil);
}

boost::json::object historyFields(boost::json::object&& history, const std::optional<std::string>& mode,
                                  const std::optional<std::string>& freeUntil) {
  boost::json::object o = std::move(history);
  // The history's own writer names this type too; setting it keeps the id
  // computed here equal to the one the message carries.
  o["type"] = "agent_history";
  if (mode) o["mode"] = *mode;
  if (freeUntil) o["freeUntil"] = *freeUntil;
  return o;
}

std::optional<std::string> history(const boost::json::object& h, const std::optional<std::string>& mode,
                                   const std::optional<std::string>& freeUntil) {
  return of(historyFields(h, mode, freeUntil));
}

}  // namespace HeavyId

HeavyHave HeavyHave::decode(const boost::json::value* v) {
  HeavyHave have;
  if (!v || !v->is_object()) return have;
  const auto& o = v->get_object();
  if (const auto* w = o.if_contains("wallpaper"); w && w->is_string()) have.wallpaper = std::string(w->get_string());
  if (const auto* h = o.if_contains("history"); h && h->is_string()) have.history = std::string(h->get_string());
  return have;
}

boost::json::object HeavyHave::json() const {
  boost::json::object o;
  if (wallpaper) o["wallpaper"] = *wallpaper;
  if (history) o["history"] = *history;
  return o;
}

HeavyHave::WallpaperPlan HeavyHave::wallpaperPlan() const {
  if (wallpaper) return FullIfDifferent{*wallpaper};
  return PreviewThenFull{};
}

bool HeavyHave::needsWallpaper(std::string_view current) const { return !wallpaper || *wallpaper != current; }

HeavyHave HeavyHave::having(std::optional<std::string> newWallpaper, std::optional<std::string> newHistory) const {
  HeavyHave copy = *this;
  if (newWallpaper) copy.wallpaper = std::move(newWallpaper);
  if (newHistory) copy.history = std::move(newHistory);
  return copy;
}

}  // namespace corvane
