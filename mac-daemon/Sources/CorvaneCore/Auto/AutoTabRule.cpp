#include "CorvaneCore/Auto/AutoTabRule.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 5> autoReasonTexts{
    "todos escolheram Auto", "freio vorn.stream.autoAsSmooth", "aba da Rodazi", "ninguém assistindo em vídeo",
    "aparelho sem Auto na aba"};

bool autoRuleAnyAgent(std::span<const AutoTabWatcher> watchers) {
  return std::any_of(watchers.begin(), watchers.end(), [](const AutoTabWatcher& w) { return w.isAgent; });
}

}  // namespace

std::optional<AutoModeReason> AutoModeReason::fromRaw(std::string_view raw) {
  for (auto c : allCases)
    if (autoReasonTexts[c] == raw) return AutoModeReason(c);
  return std::nullopt;
}

std::string_view AutoModeReason::raw() const { return autoReasonTexts[value]; }

AutoModeReason AutoModeReason::reading(std::span<const AutoTabWatcher> focused,
                                       std::span<const AutoTabWatcher> holders, bool isAgentHeld,
                                       bool isEmergencyOn) {
  if (isEmergencyOn) return brake;
  if (isAgentHeld || autoRuleAnyAgent(focused) || autoRuleAnyAgent(holders)) return agentTab;
  bool anyHuman = false;
  bool allAuto = true;
  for (const auto& w : focused) {
    if (!w.isHumanVideoViewer()) continue;
    anyHuman = true;
    allAuto = allAuto && w.wantsAuto;
  }
  if (!anyHuman) return nobodyWatching;
  return allAuto ? everyoneChoseAuto : someoneOutsideAuto;
}

std::string AutoModeReason::line(int64_t tab) const {
  return "auto: aba " + std::to_string(tab) + " · " + (acts() ? "ligado" : "desligado") + " · " + std::string(raw());
}

bool AutoTabRule::acts(std::span<const AutoTabWatcher> focused, std::span<const AutoTabWatcher> holders,
                       bool isAgentHeld, bool isEmergencyOn) {
  return AutoModeReason::reading(focused, holders, isAgentHeld, isEmergencyOn).acts();
}

}  // namespace corvane
