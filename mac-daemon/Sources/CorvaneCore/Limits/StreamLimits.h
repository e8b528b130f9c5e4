#pragma once
// What a viewer asks of its video: ceilings (bitrate, frame rate, resolution), what to keep under
// pressure (priority), automatic quality, and the quality presets with their encoding profiles.
// All values here are plain: the engine keeps one per viewer and merges them per tab.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace boost::json {
class object;
class value;
}  // namespace boost::json

namespace corvane {

// What to keep when the link is under pressure. Usable like an enum (`StreamPriority::smooth`,
// `switch`), with the operations of the type beside it.
struct StreamPriority {
  enum Value : uint8_t { smooth, balanced, sharp };
  static constexpr std::array<Value, 3> allCases{smooth, balanced, sharp};
  // The key of the priority in a "limits" payload.
  static constexpr std::string_view field = "priority";

  constexpr StreamPriority(Value v = balanced) : value(v) {}
  constexpr operator Value() const { return value; }

  // The case whose raw text is `raw`; nothing for any other text.
  static std::optional<StreamPriority> fromRaw(std::string_view raw);
  // A text equal to a raw value gives that case; anything else (absent, not text, other text) `balanced`.
  static StreamPriority decode(const boost::json::value* v);
  std::string_view raw() const;
  // Only `smooth` keeps the frame rate under pressure.
  bool keepsCadence() const { return value == smooth; }
  // "fluidez primeiro" for `smooth`, nothing for the others.
  std::optional<std::string_view> summary() const;
  // Any `smooth` wins, else any `balanced`, else `sharp`; an empty list is `balanced`.
  static StreamPriority mostConservative(std::span<const StreamPriority> all);

  Value value;
};

// A viewer's quality preset. The automatic preset is spelled `automatic` here ("auto" on the
// wire) because `auto` is a keyword.
struct StreamQuality {
  enum Value : uint8_t { automatic, sharp, balanced, fast };
  static constexpr std::array<Value, 4> allCases{automatic, sharp, balanced, fast};

  // The fixed encoding profile of a preset.
  struct Profile {
    double bitrateFactor = 1.0;   // multiplier on the stream's bitrate
    std::optional<int> maxQP;     // quantiser ceiling; nothing: no ceiling
    bool sharpStill = true;       // the still refresh may sharpen a resting picture
    bool operator==(const Profile&) const = default;
  };

  constexpr StreamQuality(Value v = automatic) : value(v) {}
  constexpr operator Value() const { return value; }

  static std::optional<StreamQuality> fromRaw(std::string_view raw);
  std::string_view raw() const;
  Profile profile() const;
  // Any `sharp` wins; `fast` only when every element is `fast`; between `automatic` and
  // `balanced` the first one (after leading `fast` elements) is kept. Empty: `automatic`.
  static StreamQuality mostDemanding(std::span<const StreamQuality> all);

  Value value;
};

// A viewer's requested ceilings. Every constructor keeps the fields in range.
struct StreamLimits {
  std::optional<int64_t> maxKbps;  // 250 ... 50,000
  std::optional<int64_t> maxFps;   // 5 ... 120
  double resolution = 1.0;         // 0.25 ... 1.0 of the full capture width
  StreamPriority priority = StreamPriority::balanced;
  bool wantsAuto = false;          // only together with `smooth`

  static constexpr int64_t minKbps = 250;
  static constexpr int64_t maxKbpsCeiling = 50'000;
  static constexpr int64_t minFps = 5;
  static constexpr int64_t maxFpsCeiling = 120;
  static constexpr double minResolution = 0.25;
  static constexpr int64_t minWidth = 200;
  static constexpr std::string_view autoField = "auto";
  static constexpr std::array<int64_t, 4> bandwidthsKbps{4000, 2000, 1000, 500};
  static constexpr std::array<int64_t, 5> frameRates{120, 60, 30, 20, 10};
  static constexpr std::array<double, 4> resolutions{1.0, 0.75, 0.5, 0.35};

  StreamLimits() = default;
  // Stores the values after clamping.
  StreamLimits(std::optional<int64_t> maxKbps, std::optional<int64_t> maxFps, double resolution,
               StreamPriority priority, bool wantsAuto);
  static StreamLimits none() { return {}; }

  // Reads the keys of a "limits" message ("kbps", "fps", "scale", "priority", "auto"); never
  // fails: unreadable keys fall back to their defaults, out-of-range values are clamped.
  static StreamLimits decode(const boost::json::object& payload);

  bool isUnlimited() const { return !maxKbps && !maxFps && resolution == 1.0; }
  // Bits per second, or nothing when there is no ceiling.
  std::optional<int64_t> maxBitrate() const {
    return maxKbps ? std::optional<int64_t>(*maxKbps * 1000) : std::nullopt;
  }
  // The capture width for a full width: the resolution share, at least min(width, 200), even.
  int64_t scaledWidth(int64_t width) const;
  // The tightest of every ceiling; `wantsAuto` is never merged.
  static StreamLimits mostRestrictive(std::span<const StreamLimits> all);

  // "≤ 4000 kbps · ≤ 30 fps · 50 % da resolução · fluidez primeiro", or "sem limites".
  std::string summary() const;
  // The summary, the priority and the viewer's name, and "auto" when asked.
  std::string requested(std::string_view by) const;

  bool operator==(const StreamLimits&) const = default;
};

}  // namespace corvane
