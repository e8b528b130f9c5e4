#include "TethraKit/Assistant/AccountOffer.h"

#include <algorithm>
#include <set>

#include "TethraKit/Tabs/NativeAppGate.h"

namespace tethra {

bool FirstUse::showsWelcome(const std::vector<MacEntry>& macs) { return macs.empty(); }

std::optional<MacEntry> ICloudArrival::found(const std::vector<MacEntry>& before, const std::vector<MacEntry>& after) {
  if (!before.empty()) return std::nullopt;
  auto it = std::find_if(after.begin(), after.end(), [](const MacEntry& m) { return m.fromICloud; });
  if (it == after.end()) return std::nullopt;
  return *it;
}

std::string AccountOffer::macKey(const MacEntry& mac) {
  std::string key = mac.id;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return key;
}

bool AccountOffer::isDue(const std::optional<RodaziSetup>& setup, bool connected, bool offered, bool busy) {
  return connected && !offered && !busy && setup && !setup->account;
}

std::vector<std::string> AccountOfferLedger::offered() const {
  std::vector<std::string> out;
  auto value = defaults_->object(offeredKey);
  const auto* list = value ? value->as<corvane::StoredList>() : nullptr;
  if (!list) return out;
  for (const auto& v : *list)
    if (auto text = v.text()) out.emplace_back(*text);
  return out;
}

bool AccountOfferLedger::wasOffered(std::string_view key) const {
  auto list = offered();
  return std::find(list.begin(), list.end(), key) != list.end();
}

void AccountOfferLedger::markOffered(const std::string& key) {
  auto list = offered();
  if (std::find(list.begin(), list.end(), key) != list.end()) return;
  corvane::StoredList stored(list.begin(), list.end());
  stored.emplace_back(key);
  defaults_->set(offeredKey, std::move(stored));
}

void AccountOfferLedger::seedOnce(const std::vector<std::string>& keys) {
  if (defaults_->flag(seededKey) == true) return;
  defaults_->set(seededKey, true);
  std::set<std::string> all;
  for (auto& k : offered()) all.insert(std::move(k));
  all.insert(keys.begin(), keys.end());
  defaults_->set(offeredKey, corvane::StoredList(all.begin(), all.end()));
}

AccountStep accountStep(const std::optional<RodaziSetup>& setup, bool handedOver) {
  if (setup && setup->account) return AccountStep::done;
  return handedOver ? AccountStep::signingIn : AccountStep::offer;
}

std::string_view AccountRow::rawValue(Kind k) {
  switch (k) {
    case Kind::away: return "away";
    case Kind::alerts: return "alerts";
    case Kind::rodazi: return "rodazi";
  }
  return "away";
}

std::optional<AccountRow::Kind> AccountRow::kindFromRaw(std::string_view raw) {
  for (auto k : {Kind::away, Kind::alerts, Kind::rodazi})
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

AccountRow AccountRow::rodazi(const RodaziSetup& setup) {
  switch (setup.rodazi) {
    case RodaziSetup::Rodazi::installing: return {Kind::rodazi, "Rodazi", "Installing\u2026", State::working};
    case RodaziSetup::Rodazi::ready: return {Kind::rodazi, "Rodazi", "Ready", State::done};
    case RodaziSetup::Rodazi::missing: break;
  }
  return {Kind::rodazi, "Rodazi", "Not installed yet", State::waiting};
}

std::vector<AccountRow> AccountRow::rows(const RodaziSetup& setup) {
  std::vector<AccountRow> out;
  out.push_back(setup.away ? AccountRow{Kind::away, "Away from home", "Ready", State::done}
                           : AccountRow{Kind::away, "Away from home", "Getting ready\u2026", State::working});
  out.push_back(setup.account ? AccountRow{Kind::alerts, "Alerts", "On", State::done}
                              : AccountRow{Kind::alerts, "Alerts", "Needs your account", State::off});
  if (!NativeAppGate::withdrawn.contains(GatedNative::rodazi)) out.push_back(rodazi(setup));
  return out;
}

}  // namespace tethra
