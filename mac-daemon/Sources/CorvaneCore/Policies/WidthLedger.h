#pragma once
// The narrowest width each app lets its windows take, learned once by a probe
// resize and kept in "width-ledger.json", with the two tests that tell a
// refused width from a window whose width cannot change. A plain value.
#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Policies/LedgerFiles.h"

namespace corvane {

struct WidthLedger {
  static constexpr double tolerance = 4;  // points within which two widths are the same
  static constexpr std::string_view fileName = "width-ledger.json";

  std::map<std::string, int64_t> minimums;  // points, keyed by bundle id

  // The window ended more than 4 points narrower than asked.
  static bool refused(double asked, double landed) { return landed + tolerance < asked; }
  // It refused, and a probe at a much smaller width landed at the same width.
  static bool isFixed(double asked, double landed, double probeLanded);
  std::optional<int64_t> minimum(const std::optional<std::string>& bundleId) const;
  // Replaces any earlier value; unchanged without a bundle id.
  WidthLedger noting(int64_t minimum, const std::optional<std::string>& bundleId) const;

  // $HOME/Library/Application Support/Vorn/width-ledger.json
  static std::filesystem::path fileURL();
  // A missing file is an empty ledger; a file that cannot be read, is not a
  // JSON object, lacks "minimums" or holds a value that is not an integer is an error.
  static LedgerLoad<WidthLedger> load(const std::filesystem::path& file);
  // Compact JSON, written atomically with missing folders created; the error on failure.
  std::optional<std::string> save(const std::filesystem::path& file) const;

  boost::json::object json() const;
  bool operator==(const WidthLedger&) const = default;
};

}  // namespace corvane
