#pragma once
// A service manager for the host tests that registers at once, whose jobs never
// run, and that remembers what it was asked.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LaunchAgents.h"

namespace corvane::apptest {

struct RegisteringAgents final : platform::LaunchAgents {
  std::map<std::string, platform::ServiceStatus> statuses;
  std::vector<std::string> asked;
  platform::ServiceStatus status(std::string_view label) override {
    auto found = statuses.find(std::string(label));
    return found == statuses.end() ? platform::ServiceStatus::notRegistered : found->second;
  }
  std::optional<std::string> registerJob(std::string_view label) override {
    asked.push_back("register " + std::string(label));
    statuses[std::string(label)] = platform::ServiceStatus::enabled;
    return std::nullopt;
  }
  std::optional<std::string> unregisterJob(std::string_view label) override {
    asked.push_back("unregister " + std::string(label));
    statuses.erase(std::string(label));
    return std::nullopt;
  }
  std::string print(std::string_view) override { return {}; }
  bool kickstart(std::string_view) override { return true; }
};

}  // namespace corvane::apptest
