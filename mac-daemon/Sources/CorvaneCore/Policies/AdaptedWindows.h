#pragma once
// The home frame of every Mac window the host resized or moved for a device,
// kept in "adapted-windows.json" so that a later run can give back windows an
// earlier one left shrunk or out of sight. A plain value; its owner keeps it
// under a lock and writes the file after each change.
#include <boost/json/object.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/LedgerFiles.h"

namespace corvane {

// A Mac window that a run resized or moved for a device, with the frame it
// had before (global screen points).
struct AdaptedWindow {
  int64_t windowId = 0;
  int64_t pid = 0;
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const AdaptedWindow&) const = default;
};

struct AdaptedWindows {
  static constexpr std::string_view fileName = "adapted-windows.json";

  // One entry per window, keyed by its id in decimal.
  std::map<std::string, AdaptedWindow> entries;

  AdaptedWindows() = default;
  // Of two windows with one id, the later one in the list wins.
  explicit AdaptedWindows(const std::vector<AdaptedWindow>& windows);

  // Every entry, by window id ascending.
  std::vector<AdaptedWindow> all() const;
  bool isEmpty() const { return entries.empty(); }
  AdaptedWindows remembering(const AdaptedWindow& window) const;
  AdaptedWindows forgetting(int64_t windowId) const;
  // Without every listed window; ids not recorded are skipped.
  AdaptedWindows forgetting(const std::vector<AdaptedWindow>& windows) const;
  // The entries of `all`, in order, that no live tab holds.
  std::vector<AdaptedWindow> stranded(const std::set<int64_t>& excluding) const;

  // $HOME/Library/Application Support/Vorn/adapted-windows.json
  static std::filesystem::path fileURL();
  // A missing file is an empty record; a file that cannot be read or decoded
  // (a missing key or a wrong type included) is an error with a description.
  // The decoded map is kept as it is: its keys are not compared with the ids.
  static LedgerLoad<AdaptedWindows> load(const std::filesystem::path& file);
  // Compact JSON, written atomically with missing folders created; the error on failure.
  std::optional<std::string> save(const std::filesystem::path& file) const;

  boost::json::object json() const;
  static std::optional<AdaptedWindows> fromJson(const boost::json::object& o, std::string* problem = nullptr);
  bool operator==(const AdaptedWindows&) const = default;
};

}  // namespace corvane
