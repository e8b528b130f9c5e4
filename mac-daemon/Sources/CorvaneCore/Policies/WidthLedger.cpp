#include "CorvaneCore/Policies/WidthLedger.h"

#include <cmath>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

bool WidthLedger::isFixed(double asked, double landed, double probeLanded) {
  return std::abs(landed - probeLanded) <= tolerance && refused(asked, landed);
}

std::optional<int64_t> WidthLedger::minimum(const std::optional<std::string>& bundleId) const {
  if (!bundleId) return std::nullopt;
  auto it = minimums.find(*bundleId);
  if (it == minimums.end()) return std::nullopt;
  return it->second;
}

WidthLedger WidthLedger::noting(int64_t minimum, const std::optional<std::string>& bundleId) const {
  if (!bundleId) return *this;
  WidthLedger next = *this;
  next.minimums[*bundleId] = minimum;
  return next;
}

std::filesystem::path WidthLedger::fileURL() { return Paths::applicationSupport() / fileName; }

boost::json::object WidthLedger::json() const {
  boost::json::object map;
  for (const auto& [bundle, width] : minimums) map[bundle] = width;
  return boost::json::object{{"minimums", std::move(map)}};
}

LedgerLoad<WidthLedger> WidthLedger::load(const std::filesystem::path& file) {
  using WidthLoad = LedgerLoad<WidthLedger>;
  auto read = ledgerfiles::readObject(file);
  if (read.error) return WidthLoad::failure(*read.error);
  if (!read.object) return WidthLedger{};
  const auto* map = jr::objectAt(*read.object, "minimums");
  if (!map) return WidthLoad::failure("key \"minimums\" missing or not an object");
  WidthLedger ledger;
  for (const auto& [bundle, v] : *map) {
    auto width = jr::integer(v);
    if (!width) return WidthLoad::failure("minimum of \"" + std::string(bundle) + "\" is not an integer");
    ledger.minimums[std::string(bundle)] = *width;
  }
  return ledger;
}

std::optional<std::string> WidthLedger::save(const std::filesystem::path& file) const {
  return ledgerfiles::writeObject(file, json());
}

}  // namespace corvane
