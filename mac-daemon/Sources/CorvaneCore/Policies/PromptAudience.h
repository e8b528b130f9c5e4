#pragma once
// Which viewers get a system prompt, an app's dialog or a file panel, and which kind a prompt is. A
// password request from the system goes to every person watching the Mac; an app's dialog to the
// devices that hold that app's windows; the Finder's confirmation after a trash request also to the
// device that asked for it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Policies/PromptKind.h"
#include "CorvaneCore/Policies/SystemPrompt.h"

namespace corvane {

// One connected viewer as the audience rules see it; `Id` is the engine's viewer identity.
template <class Id>
struct PromptViewer {
  Id id;
  std::string device;  // several connections of one device share it
  bool isPane = false;   // a device's second connection
  bool isAgent = false;  // the assistant's own viewer
  std::set<int64_t> pids;  // apps whose windows this viewer holds as tabs
  bool operator==(const PromptViewer&) const = default;
};

// The device that last asked the Finder to move items to the Trash.
struct FinderAsk {
  std::string device;
  HostClock::time_point at;
  bool operator==(const FinderAsk&) const = default;
};

namespace PromptAudience {

inline constexpr std::string_view finderOwner = "Finder";
inline constexpr std::chrono::seconds finderGrace{30};
inline constexpr std::string_view loginWindow = "loginwindow";
inline constexpr std::string_view systemFolder = "/System/";

// A process that is not a regular app and runs from under "/System/".
inline bool isSystemProcess(const std::optional<std::string_view>& executablePath, bool regularApp) {
  if (regularApp || !executablePath) return false;
  return executablePath->starts_with(systemFolder);
}

inline bool isSystem(std::string_view owner, bool systemProcess) {
  return systemProcess || owner == loginWindow || SystemPromptRule::isPromptOwner(owner);
}

// A Finder prompt within 30 s after a trash request (an ask dated later than now is not fresh).
inline bool finderAskIsFresh(std::string_view owner, const std::optional<FinderAsk>& ask, HostClock::time_point now) {
  if (owner != finderOwner || !ask) return false;
  const auto age = now - ask->at;
  return age >= HostClock::duration::zero() && age <= finderGrace;
}

namespace detail {
template <class Id>
std::vector<Id> promptConnectionsOf(const std::vector<PromptViewer<Id>>& viewers, const std::set<std::string>& devices) {
  std::vector<Id> out;
  for (const auto& v : viewers) {
    if (v.isAgent || !devices.contains(v.device)) continue;
    if (std::find(out.begin(), out.end(), v.id) == out.end()) out.push_back(v.id);
  }
  return out;
}
}  // namespace detail

// The viewers that get a prompt, in the order of `viewers`, each once. Never the assistant's viewer.
template <class Id>
std::vector<Id> forPrompt(std::string_view owner, int64_t pid, bool systemProcess,
                          const std::vector<PromptViewer<Id>>& viewers, const std::optional<FinderAsk>& finderAsk,
                          HostClock::time_point now) {
  if (isSystem(owner, systemProcess)) {
    std::vector<Id> out;
    for (const auto& v : viewers) {
      if (v.isAgent || v.isPane) continue;
      if (std::find(out.begin(), out.end(), v.id) == out.end()) out.push_back(v.id);
    }
    return out;
  }
  std::set<std::string> devices;
  for (const auto& v : viewers) {
    if (!v.isAgent && v.pids.contains(pid)) devices.insert(v.device);
  }
  if (finderAskIsFresh(owner, finderAsk, now)) devices.insert(finderAsk->device);
  return detail::promptConnectionsOf(viewers, devices);
}

// `dialog` for an app's prompt that a person holds the app of; `system` otherwise.
template <class Id>
PromptKind kind(std::string_view owner, int64_t pid, bool systemProcess, const std::vector<PromptViewer<Id>>& viewers,
                const std::optional<FinderAsk>& finderAsk, HostClock::time_point now) {
  if (systemProcess || owner == loginWindow) return PromptKind::system;
  if (SystemPromptRule::isPromptOwner(owner) || finderAskIsFresh(owner, finderAsk, now)) return PromptKind::system;
  const bool held = std::any_of(viewers.begin(), viewers.end(),
                                [&](const PromptViewer<Id>& v) { return !v.isAgent && v.pids.contains(pid); });
  return held ? PromptKind::dialog : PromptKind::system;
}

// Every connection of the devices that hold the panel's tab.
template <class Id>
std::vector<Id> forPanel(const std::set<Id>& holders, const std::vector<PromptViewer<Id>>& viewers) {
  std::set<std::string> devices;
  for (const auto& v : viewers) {
    if (!v.isAgent && holders.contains(v.id)) devices.insert(v.device);
  }
  return detail::promptConnectionsOf(viewers, devices);
}

}  // namespace PromptAudience

}  // namespace corvane
