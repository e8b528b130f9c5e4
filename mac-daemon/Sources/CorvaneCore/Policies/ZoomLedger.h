#pragma once
// The zoom steps the host gave Mac windows with the apps' own key presses, so
// that it can take them back later, also after a crash or a restart: per
// window the net steps, and per app that keeps one zoom for all its windows the
// steps it still carries after the zoomed window went away (its debt). Kept in
// "zoom-ledger.json". A plain value: every operation returns a new ledger.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/LedgerFiles.h"

namespace corvane {

struct ZoomLedger {
  struct Window {
    int64_t windowId = 0;
    int64_t pid = 0;
    std::optional<std::string> bundleId;
    std::string app;
    int64_t steps = 0;
    // The same window with another step count (not clamped here).
    Window with(int64_t newSteps) const {
      Window w = *this;
      w.steps = newSteps;
      return w;
    }
    bool operator==(const Window&) const = default;
  };
  struct Range {
    int64_t lower;
    int64_t upper;
    constexpr int64_t clamp(int64_t v) const { return v < lower ? lower : (v > upper ? upper : v); }
  };
  struct Settled;

  static constexpr int64_t currentVersion = 1;
  // Every stored count lies here: 7 steps out, 9 in.
  static constexpr Range stepRange{-7, 9};
  // Apps that keep one zoom level for all their windows.
  static constexpr std::array<std::string_view, 1> appsKeepingZoom{"com.anthropic.claudefordesktop"};
  static constexpr std::string_view fileName = "zoom-ledger.json";

  int64_t version = currentVersion;
  std::map<std::string, Window> windows;  // keyed by the window's own id in decimal
  std::map<std::string, int64_t> debts;   // keyed by bundle id

  // The remembered windows, by window id ascending.
  std::vector<Window> all() const;
  bool isEmpty() const { return windows.empty() && debts.empty(); }
  // Stores the window with its steps clamped; 0 steps removes its entry.
  ZoomLedger remembering(const Window& window) const;
  ZoomLedger forgetting(int64_t windowId) const;
  // Adds to the app's debt, clamped; a sum of 0 removes the entry.
  ZoomLedger owing(int64_t steps, const std::string& bundleId) const;
  int64_t debt(const std::string& bundleId) const;
  // The ledger without the app's debt, and the steps removed (0 without a debt).
  Settled settlingDebt(const std::string& bundleId) const;
  static bool keepsZoom(const std::optional<std::string>& bundleId);

  // $HOME/Library/Application Support/Vorn/zoom-ledger.json
  static std::filesystem::path fileURL();
  // A missing file is an empty ledger. A file that cannot be read, is not a
  // JSON object, lacks a required key or has a value of the wrong type is an
  // error. The ledger is rebuilt entry by entry, so its version is always 1,
  // entries are keyed by their own window id, counts are clamped and zero
  // counts dropped.
  static LedgerLoad<ZoomLedger> load(const std::filesystem::path& file);
  // Compact JSON, written atomically with missing folders created; the error on failure.
  std::optional<std::string> save(const std::filesystem::path& file) const;

  boost::json::object json() const;
  bool operator==(const ZoomLedger&) const = default;
};

struct ZoomLedger::Settled {
  ZoomLedger ledger;
  int64_t steps = 0;
};

}  // namespace corvane
