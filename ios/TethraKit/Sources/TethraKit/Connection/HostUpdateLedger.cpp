#include "TethraKit/Connection/HostUpdateLedger.h"

#include <boost/json.hpp>

#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Connection/MacEntry.h"
#include "platform/UserDefaults.h"

namespace tethra {

std::string HostUpdateLedger::encoded() const {
  boost::json::object o{{"appBuild", appBuild}};
  if (retryAfter) o["retryAfter"] = corvane::referenceSeconds(*retryAfter);
  return boost::json::serialize(o);
}

std::optional<HostUpdateLedger> HostUpdateLedger::decoded(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& o = parsed.get_object();
  auto build = hm::textAt(o, "appBuild");
  if (!build) return std::nullopt;
  HostUpdateLedger ledger{*build, std::nullopt};
  // A null retry time is no retry time, as when the member is left out.
  if (const auto* retry = o.if_contains("retryAfter"); retry && !retry->is_null()) {
    auto seconds = hm::numberAt(o, "retryAfter");
    if (!seconds) return std::nullopt;
    ledger.retryAfter = corvane::fromReferenceSeconds(*seconds);
  }
  return ledger;
}

HostUpdateLedgerStore HostUpdateLedgerStore::named(std::string_view key,
                                                   std::shared_ptr<platform::UserDefaults> defaults,
                                                   std::string appBuild) {
  return {std::string(keyPrefix) + std::string(key), std::move(appBuild), std::move(defaults)};
}

HostUpdateLedgerStore HostUpdateLedgerStore::forMac(const std::string& macId, std::string appBuild,
                                                    std::shared_ptr<platform::UserDefaults> defaults) {
  // One Mac keeps one ledger however its id is spelt.
  return named(MacUuid::canonical(macId).value_or(macId), std::move(defaults), std::move(appBuild));
}

std::optional<HostUpdateLedger> HostUpdateLedgerStore::load() const {
  if (!defaults) return std::nullopt;
  if (auto bytes = defaults->data(key))
    return HostUpdateLedger::decoded(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // Ledgers that earlier builds kept as text still count.
  auto text = defaults->text(key);
  return text ? HostUpdateLedger::decoded(*text) : std::nullopt;
}

void HostUpdateLedgerStore::save(const HostUpdateLedger& ledger) const {
  if (defaults) defaults->set(key, platform::StoredValue::bytes(ledger.encoded()));
}

bool HostUpdateAsk::shouldAsk(const std::optional<HostUpdateLedger>& ledger, const std::string& appBuild,
                              HostUpdateLedger::WallTime now) {
  if (!ledger || ledger->appBuild != appBuild) return true;
  return ledger->retryAfter && now > *ledger->retryAfter;
}

bool HostUpdateAsk::stillUpdating(const std::optional<HostUpdateState>& state,
                                  const std::optional<corvane::HostClock::time_point>& lostAt,
                                  corvane::HostClock::time_point now) {
  if (!state || !state->isUnderway()) return false;
  return !lostAt || now - *lostAt < relaunchPatience;
}

std::chrono::seconds HostUpdateAsk::retryCeiling(bool updating, std::chrono::seconds otherwise) {
  return updating ? updatingRetryCeiling : otherwise;
}

std::optional<HostUpdateLedger> HostUpdateAsk::record(HostUpdateState::Phase after, const std::string& appBuild,
                                                      HostUpdateLedger::WallTime now) {
  using P = HostUpdateState::Phase;
  switch (after) {
    case P::current: return HostUpdateLedger{appBuild, std::nullopt};
    case P::installing:
    case P::failed:
      return HostUpdateLedger{appBuild,
                              now + std::chrono::duration_cast<HostUpdateLedger::WallTime::duration>(retryAfter)};
    case P::checking:
    case P::downloading:
    case P::waiting: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tethra
