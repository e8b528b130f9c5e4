#pragma once
// Behaviour changes still being tried out, as switches in the host's user
// defaults, read once when the engine is created. Five are on unless turned off.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Link/StoredValue.h"

namespace corvane {

struct HostTrials {
  static constexpr std::string_view deskDedupeKey = "vorn.desk.dedupePush";
  static constexpr std::string_view promptPixelsKey = "vorn.systemPrompt.viewerPixels";
  static constexpr std::string_view galleryAudienceKey = "vorn.gallery.onlyWatchers";
  static constexpr std::string_view realScreenKey = "vorn.desktop.realScreen";
  static constexpr std::string_view autoAsSmoothKey = "vorn.stream.autoAsSmooth";
  static constexpr std::string_view linkAlarmKey = "vorn.fix.linkAlarm";
  static constexpr std::string_view blindStartKey = "vorn.fix.blindStart";
  static constexpr std::string_view fpsCapRecoversKey = "vorn.fix.fpsCapRecovers";
  static constexpr std::string_view tracesAcksKey = "vorn.trace.acks";
  static constexpr std::string_view warmResizeKey = "vorn.fix.warmResize";
  static constexpr std::string_view offersAutoKey = "vorn.stream.auto";

  // Every key, in field order.
  static constexpr std::array<std::string_view, 11> keys{
      deskDedupeKey, promptPixelsKey, galleryAudienceKey, realScreenKey, autoAsSmoothKey, linkAlarmKey,
      blindStartKey, fpsCapRecoversKey, tracesAcksKey, warmResizeKey, offersAutoKey};
  static constexpr std::array<std::string_view, 5> onByDefault{linkAlarmKey, blindStartKey, fpsCapRecoversKey,
                                                               warmResizeKey, offersAutoKey};
  static bool isOnByDefault(std::string_view key);

  bool dedupesDeskPush = false;
  bool limitsPromptPixels = false;
  bool galleryOnlyToWatchers = false;
  bool usesRealScreen = false;
  bool autoAsSmooth = false;
  bool fixesLinkAlarm = true;
  bool fixesBlindStart = true;
  bool recoversFpsCap = true;
  bool tracesAcks = false;
  bool warmsResize = true;
  bool offersAuto = true;

  HostTrials() = default;
  // Asks `isOn` once per key, in field order.
  explicit HostTrials(const std::function<bool(std::string_view)>& isOn);

  // A stored value of any type is read with the defaults' boolean reading (so the
  // text "YES" is on and the number 0 off); a missing key takes its default.
  using Lookup = std::function<std::optional<StoredValue>(std::string_view)>;
  static HostTrials reading(const Lookup& defaults);

  bool runsAuto() const { return offersAuto && !autoAsSmooth; }
  std::vector<std::string> enabledKeys() const;
  // "testes ligados: k1, k2", or nothing when every trial is off.
  std::optional<std::string> line() const;

  bool operator==(const HostTrials&) const = default;

 private:
  std::array<bool HostTrials::*, 11> fields() const;
};

}  // namespace corvane
