#include "CorvaneCore/Policies/ZoomLedger.h"

#include <algorithm>
#include <limits>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

using ZoomLoad = LedgerLoad<ZoomLedger>;

int64_t zoomSaturatingSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return sum;
}

std::optional<ZoomLedger::Window> zoomWindowFrom(const std::string& key, const boost::json::value& v,
                                                 std::string& problem) {
  const auto* o = v.if_object();
  if (!o) {
    problem = "window \"" + key + "\" is not an object";
    return std::nullopt;
  }
  ZoomLedger::Window w;
  for (auto [name, slot] :
       {std::pair{"windowId", &w.windowId}, std::pair{"pid", &w.pid}, std::pair{"steps", &w.steps}}) {
    auto n = jr::integer(*o, name);
    if (!n) {
      problem = "window \"" + key + "\": key \"" + name + "\" missing or not an integer";
      return std::nullopt;
    }
    *slot = *n;
  }
  auto app = jr::text(*o, "app");
  if (!app) {
    problem = "window \"" + key + "\": key \"app\" missing or not text";
    return std::nullopt;
  }
  w.app = std::string(*app);
  // Left out, or null, when the app has none.
  if (const auto* bundle = jr::present(*o, "bundleId")) {
    auto text = jr::text(*bundle);
    if (!text) {
      problem = "window \"" + key + "\": key \"bundleId\" is not text";
      return std::nullopt;
    }
    w.bundleId = std::string(*text);
  }
  return w;
}

}  // namespace

std::vector<ZoomLedger::Window> ZoomLedger::all() const {
  std::vector<Window> out;
  out.reserve(windows.size());
  for (const auto& [key, w] : windows) out.push_back(w);
  std::stable_sort(out.begin(), out.end(), [](const Window& a, const Window& b) { return a.windowId < b.windowId; });
  return out;
}

ZoomLedger ZoomLedger::remembering(const Window& window) const {
  ZoomLedger next = *this;
  const auto key = std::to_string(window.windowId);
  if (window.steps == 0) {
    next.windows.erase(key);
  } else {
    next.windows[key] = window.with(stepRange.clamp(window.steps));
  }
  return next;
}

ZoomLedger ZoomLedger::forgetting(int64_t windowId) const {
  ZoomLedger next = *this;
  next.windows.erase(std::to_string(windowId));
  return next;
}

ZoomLedger ZoomLedger::owing(int64_t steps, const std::string& bundleId) const {
  ZoomLedger next = *this;
  const int64_t sum = stepRange.clamp(zoomSaturatingSum(debt(bundleId), steps));
  if (sum == 0) next.debts.erase(bundleId);
  else next.debts[bundleId] = sum;
  return next;
}

int64_t ZoomLedger::debt(const std::string& bundleId) const {
  auto it = debts.find(bundleId);
  return it == debts.end() ? 0 : it->second;
}

ZoomLedger::Settled ZoomLedger::settlingDebt(const std::string& bundleId) const {
  Settled out{*this, debt(bundleId)};
  out.ledger.debts.erase(bundleId);
  return out;
}

bool ZoomLedger::keepsZoom(const std::optional<std::string>& bundleId) {
  return bundleId && std::find(appsKeepingZoom.begin(), appsKeepingZoom.end(), *bundleId) != appsKeepingZoom.end();
}

std::filesystem::path ZoomLedger::fileURL() { return Paths::applicationSupport() / fileName; }

boost::json::object ZoomLedger::json() const {
  boost::json::object map;
  for (const auto& [key, w] : windows) {
    boost::json::object o{{"windowId", w.windowId}, {"pid", w.pid}, {"app", w.app}, {"steps", w.steps}};
    if (w.bundleId) o["bundleId"] = *w.bundleId;
    map[key] = std::move(o);
  }
  boost::json::object owed;
  for (const auto& [bundle, steps] : debts) owed[bundle] = steps;
  return boost::json::object{{"version", version}, {"windows", std::move(map)}, {"debts", std::move(owed)}};
}

ZoomLoad ZoomLedger::load(const std::filesystem::path& file) {
  auto read = ledgerfiles::readObject(file);
  if (read.error) return ZoomLoad::failure(*read.error);
  if (!read.object) return ZoomLedger{};
  const auto& o = *read.object;
  // Required, then not used: the rebuilt ledger is always of the current version.
  if (!jr::integer(o, "version")) return ZoomLoad::failure("key \"version\" missing or not an integer");
  const auto* map = jr::objectAt(o, "windows");
  if (!map) return ZoomLoad::failure("key \"windows\" missing or not an object");
  const auto* owed = jr::objectAt(o, "debts");
  if (!owed) return ZoomLoad::failure("key \"debts\" missing or not an object");

  ZoomLedger ledger;
  std::string problem;
  for (const auto& [key, v] : *map) {
    auto w = zoomWindowFrom(std::string(key), v, problem);
    if (!w) return ZoomLoad::failure(problem);
    ledger = ledger.remembering(*w);
  }
  for (const auto& [bundle, v] : *owed) {
    auto steps = jr::integer(v);
    if (!steps) return ZoomLoad::failure("debt \"" + std::string(bundle) + "\" is not an integer");
    ledger = ledger.owing(*steps, std::string(bundle));
  }
  return ledger;
}

std::optional<std::string> ZoomLedger::save(const std::filesystem::path& file) const {
  return ledgerfiles::writeObject(file, json());
}

}  // namespace corvane
