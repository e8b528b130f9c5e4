#pragma once
// How a viewer wants its video shaped: a quality preset, and ceilings with a
// priority. These are the client's own values; their raw texts and message
// keys are the ones the host reads. Unlike the host's copies they do not clamp:
// the client sends what the user picked from the option lists.
#include <boost/json/object.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tethra {

// "auto" is spelled `automatic`: `auto` is a keyword.
enum class StreamQuality { automatic, sharp, balanced, fast };
enum class StreamPriority { smooth, balanced, sharp };
enum class StreamPriorityChoice { smooth, balanced, sharp, automatic };

inline constexpr std::array<StreamQuality, 4> allStreamQualities{StreamQuality::automatic, StreamQuality::sharp,
                                                                 StreamQuality::balanced, StreamQuality::fast};
inline constexpr std::array<StreamPriority, 3> allStreamPriorities{StreamPriority::smooth, StreamPriority::balanced,
                                                                   StreamPriority::sharp};
inline constexpr std::array<StreamPriorityChoice, 4> allStreamPriorityChoices{
    StreamPriorityChoice::smooth, StreamPriorityChoice::balanced, StreamPriorityChoice::sharp,
    StreamPriorityChoice::automatic};

std::string_view rawValue(StreamQuality q);
std::string_view title(StreamQuality q);
std::string_view detail(StreamQuality q);
std::optional<StreamQuality> streamQualityFromRaw(std::string_view raw);
// {"type": "quality", "mode": raw value}
boost::json::object qualityMessage(StreamQuality q);

std::string_view rawValue(StreamPriority p);
std::string_view title(StreamPriority p);
std::string_view detail(StreamPriority p);
StreamQuality quality(StreamPriority p);
std::optional<StreamPriority> streamPriorityFromRaw(std::string_view raw);

std::string_view rawValue(StreamPriorityChoice c);
std::string_view title(StreamPriorityChoice c);
std::string_view detail(StreamPriorityChoice c);
std::string_view symbol(StreamPriorityChoice c);
StreamPriority priority(StreamPriorityChoice c);
StreamQuality quality(StreamPriorityChoice c);
StreamPriorityChoice choiceFor(StreamPriority p);
std::optional<StreamPriorityChoice> streamPriorityChoiceFromRaw(std::string_view raw);

namespace StreamPriorityChoices {
std::vector<StreamPriorityChoice> offered(bool withAuto);
StreamPriorityChoice byDefault(bool offersAuto);
}  // namespace StreamPriorityChoices

class StreamLimits {
 public:
  std::optional<int64_t> maxKbps;
  std::optional<int64_t> maxFps;
  double resolution = 1.0;
  StreamPriority priority = StreamPriority::smooth;
  bool wantsAuto = false;  // true only with smooth; every constructor and operation keeps it so

  StreamLimits() = default;
  StreamLimits(std::optional<int64_t> maxKbps, std::optional<int64_t> maxFps, double resolution,
               StreamPriority priority, bool wantsAuto);

  static const StreamLimits none;
  static const StreamLimits standard;

  static constexpr std::array<std::optional<int64_t>, 5> bandwidthOptions{std::nullopt, 4000, 2000, 1000, 500};
  static constexpr std::array<std::optional<int64_t>, 5> frameRateOptions{std::nullopt, 60, 30, 20, 10};
  static constexpr std::array<double, 4> resolutionOptions{1.0, 0.75, 0.5, 0.35};

  static std::string bandwidthTitle(std::optional<int64_t> kbps);
  static std::string frameRateTitle(std::optional<int64_t> fps);
  static std::string resolutionTitle(double scale);

  bool isUnlimited() const { return !maxKbps && !maxFps && resolution == 1.0; }
  StreamPriorityChoice choice() const;
  std::string shortSummary() const;
  std::string summary() const;
  // The "limits" message: "kbps" and "fps" 0 for no ceiling, "scale",
  // "priority", and "auto": true only when wanted.
  boost::json::object message() const;

  StreamLimits withoutCeilings() const;
  StreamLimits prioritizing(StreamPriority p) const;
  StreamLimits choosing(StreamPriorityChoice c) const;
  // Folds a stored quality preset into a smooth priority.
  StreamLimits reconciled(StreamQuality with) const;

  // The form kept inside a saved Mac record.
  boost::json::object stored() const;
  // Every key optional; a key of the wrong type, a priority text naming no
  // case, or a resolution that is not finite is a decoding error (nothing).
  static std::optional<StreamLimits> fromStored(const boost::json::object& o);

  friend bool operator==(const StreamLimits&, const StreamLimits&) = default;
};

namespace StreamPriorityChoices {
StreamPriorityChoice shown(const StreamLimits& limits, bool offersAuto);
}

}  // namespace tethra
