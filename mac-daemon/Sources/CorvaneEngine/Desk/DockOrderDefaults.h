#pragma once
// The dock order kept in user defaults under "vorn.dockOrder": in a named suite, or in the host's
// standard defaults when no suite is named or the named one cannot be opened.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Policies/DockOrder.h"

namespace corvane {

struct DockOrderDefaults final : DockOrderKeeping {
  std::optional<std::string> suite;

  static constexpr std::string_view key = "vorn.dockOrder";

  explicit DockOrderDefaults(std::optional<std::string> suite = std::nullopt) : suite(std::move(suite)) {}

  // The stored list of texts; empty when nothing, or anything but a list of texts, is stored.
  std::vector<std::string> load() const override;
  // Replaces the stored list.
  void save(const std::vector<std::string>& order) override;
};

}  // namespace corvane
