#pragma once
// Whether automatic quality acts on a tab, and why or why not: one pure rule
// over the viewers that focus the tab and those that hold it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// One viewer as the rule sees it.
struct AutoTabWatcher {
  bool isAgent = false;      // the on-Mac assistant
  bool isLocal = false;      // the Mac's own local companion
  bool isAuthed = false;     // its link is authenticated
  bool streamsVideo = false; // it receives the tab as encoded video
  bool isPaused = false;     // it receives video but paused it
  bool wantsAuto = false;    // it asked for automatic quality

  // A person watching the tab as video (paused or not).
  bool isHumanVideoViewer() const { return !isAgent && !isLocal && isAuthed && streamsVideo; }
  bool operator==(const AutoTabWatcher&) const = default;
};

// Why automatic quality does or does not act on a tab. Usable like an enum.
struct AutoModeReason {
  enum Value : uint8_t { everyoneChoseAuto, brake, agentTab, nobodyWatching, someoneOutsideAuto };
  static constexpr std::array<Value, 5> allCases{everyoneChoseAuto, brake, agentTab, nobodyWatching,
                                                 someoneOutsideAuto};

  constexpr AutoModeReason(Value v = nobodyWatching) : value(v) {}
  constexpr operator Value() const { return value; }

  // The exact text of one case; nothing for any other text.
  static std::optional<AutoModeReason> fromRaw(std::string_view raw);
  std::string_view raw() const;
  bool acts() const { return value == everyoneChoseAuto; }

  // The first that matches: the brake, the assistant's tab (it holds the tab
  // or is among the viewers), nobody watching as video, everyone in automatic
  // quality, someone outside it.
  static AutoModeReason reading(std::span<const AutoTabWatcher> focused, std::span<const AutoTabWatcher> holders,
                                bool isAgentHeld, bool isEmergencyOn);
  // "auto: aba 3 · ligado · todos escolheram Auto"
  std::string line(int64_t tab) const;

  Value value;
};

namespace AutoTabRule {

// True when no brake is on, the assistant neither holds the tab nor is among
// its viewers, and the people who focus it as video are at least one and all
// want automatic quality.
bool acts(std::span<const AutoTabWatcher> focused, std::span<const AutoTabWatcher> holders, bool isAgentHeld,
          bool isEmergencyOn);

}  // namespace AutoTabRule

}  // namespace corvane
