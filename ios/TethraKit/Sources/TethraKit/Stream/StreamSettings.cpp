#include "TethraKit/Stream/StreamSettings.h"

#include <cmath>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

namespace jr = corvane::jr;

std::string_view rawValue(StreamQuality q) {
  switch (q) {
    case StreamQuality::automatic: return "auto";
    case StreamQuality::sharp: return "sharp";
    case StreamQuality::balanced: return "balanced";
    case StreamQuality::fast: return "fast";
  }
  return "auto";
}

std::string_view title(StreamQuality q) {
  switch (q) {
    case StreamQuality::automatic: return "Auto";
    case StreamQuality::sharp: return "Sharp";
    case StreamQuality::balanced: return "Balanced";
    case StreamQuality::fast: return "Fast";
  }
  return "Auto";
}

std::string_view detail(StreamQuality q) {
  switch (q) {
    case StreamQuality::automatic:
      return "Sized for the picture; on a weak network the Mac lowers bits first and the frame rate next (30, then "
             "20 fps).";
    case StreamQuality::sharp:
      return "More bits and a strict quality floor. Text stays crisp; on a weak network the Mac skips frames instead "
             "of blurring.";
    case StreamQuality::balanced:
      return "A bitrate sized for the picture, a quality floor, and a crisp refresh when the screen settles.";
    case StreamQuality::fast:
      return "Fewer bits, no quality floor, no crisp refresh when the screen settles. Motion stays smooth; text may "
             "soften on a weak network.";
  }
  return "";
}

std::optional<StreamQuality> streamQualityFromRaw(std::string_view raw) {
  for (auto q : allStreamQualities)
    if (rawValue(q) == raw) return q;
  return std::nullopt;
}

boost::json::object qualityMessage(StreamQuality q) { return {{"type", "quality"}, {"mode", rawValue(q)}}; }

std::string_view rawValue(StreamPriority p) {
  switch (p) {
    case StreamPriority::smooth: return "smooth";
    case StreamPriority::balanced: return "balanced";
    case StreamPriority::sharp: return "sharp";
  }
  return "smooth";
}

std::string_view title(StreamPriority p) { return title(choiceFor(p)); }
std::string_view detail(StreamPriority p) { return detail(choiceFor(p)); }
StreamQuality quality(StreamPriority p) {
  return p == StreamPriority::sharp ? StreamQuality::sharp : StreamQuality::automatic;
}

std::optional<StreamPriority> streamPriorityFromRaw(std::string_view raw) {
  for (auto p : allStreamPriorities)
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

std::string_view rawValue(StreamPriorityChoice c) {
  switch (c) {
    case StreamPriorityChoice::smooth: return "smooth";
    case StreamPriorityChoice::balanced: return "balanced";
    case StreamPriorityChoice::sharp: return "sharp";
    case StreamPriorityChoice::automatic: return "auto";
  }
  return "smooth";
}

std::string_view title(StreamPriorityChoice c) {
  switch (c) {
    case StreamPriorityChoice::smooth: return "Smooth";
    case StreamPriorityChoice::balanced: return "Balanced";
    case StreamPriorityChoice::sharp: return "Sharp";
    case StreamPriorityChoice::automatic: return "Auto";
  }
  return "Smooth";
}

std::string_view detail(StreamPriorityChoice c) {
  switch (c) {
    case StreamPriorityChoice::smooth: return "Full frame rate. Sharpness gives way first.";
    case StreamPriorityChoice::balanced: return "Keeps the resolution. Frame rate gives way.";
    case StreamPriorityChoice::sharp: return "Crisp text. Drops frames before it blurs.";
    case StreamPriorityChoice::automatic: return "Full frame rate, tuned to your network as it changes.";
  }
  return "";
}

std::string_view symbol(StreamPriorityChoice c) {
  switch (c) {
    case StreamPriorityChoice::smooth: return "hare.fill";
    case StreamPriorityChoice::balanced: return "scale.3d";
    case StreamPriorityChoice::sharp: return "textformat.size";
    case StreamPriorityChoice::automatic: return "wand.and.stars";
  }
  return "";
}

StreamPriority priority(StreamPriorityChoice c) {
  switch (c) {
    case StreamPriorityChoice::balanced: return StreamPriority::balanced;
    case StreamPriorityChoice::sharp: return StreamPriority::sharp;
    case StreamPriorityChoice::smooth:
    case StreamPriorityChoice::automatic: return StreamPriority::smooth;
  }
  return StreamPriority::smooth;
}

StreamQuality quality(StreamPriorityChoice c) {
  return c == StreamPriorityChoice::sharp ? StreamQuality::sharp : StreamQuality::automatic;
}

StreamPriorityChoice choiceFor(StreamPriority p) {
  switch (p) {
    case StreamPriority::smooth: return StreamPriorityChoice::smooth;
    case StreamPriority::balanced: return StreamPriorityChoice::balanced;
    case StreamPriority::sharp: return StreamPriorityChoice::sharp;
  }
  return StreamPriorityChoice::smooth;
}

std::optional<StreamPriorityChoice> streamPriorityChoiceFromRaw(std::string_view raw) {
  for (auto c : allStreamPriorityChoices)
    if (rawValue(c) == raw) return c;
  return std::nullopt;
}

namespace StreamPriorityChoices {
std::vector<StreamPriorityChoice> offered(bool withAuto) {
  if (withAuto)
    return {StreamPriorityChoice::automatic, StreamPriorityChoice::smooth, StreamPriorityChoice::balanced,
            StreamPriorityChoice::sharp};
  return {StreamPriorityChoice::smooth, StreamPriorityChoice::balanced, StreamPriorityChoice::sharp};
}
StreamPriorityChoice byDefault(bool offersAuto) {
  return offersAuto ? StreamPriorityChoice::automatic : StreamPriorityChoice::smooth;
}
StreamPriorityChoice shown(const StreamLimits& limits, bool offersAuto) {
  if (offersAuto && limits.wantsAuto) return StreamPriorityChoice::automatic;
  return choiceFor(limits.priority);
}
}  // namespace StreamPriorityChoices

StreamLimits::StreamLimits(std::optional<int64_t> maxKbps_, std::optional<int64_t> maxFps_, double resolution_,
                           StreamPriority priority_, bool wantsAuto_)
    : maxKbps(maxKbps_),
      maxFps(maxFps_),
      resolution(resolution_),
      priority(priority_),
      wantsAuto(wantsAuto_ && priority_ == StreamPriority::smooth) {}

const StreamLimits StreamLimits::none{std::nullopt, std::nullopt, 1.0, StreamPriority::smooth, false};
const StreamLimits StreamLimits::standard{std::nullopt, std::nullopt, 1.0, StreamPriority::smooth, true};

std::string StreamLimits::bandwidthTitle(std::optional<int64_t> kbps) {
  if (!kbps) return "Auto";
  if (*kbps % 1000 == 0) return std::to_string(*kbps / 1000) + " Mbps";
  return std::to_string(*kbps) + " kbps";
}

std::string StreamLimits::frameRateTitle(std::optional<int64_t> fps) {
  return fps ? std::to_string(*fps) : std::string("Full");
}

std::string StreamLimits::resolutionTitle(double scale) {
  double percent = std::round(scale * 100);
  if (!std::isfinite(percent)) return "100%";
  return std::to_string(static_cast<int64_t>(percent)) + "%";
}

StreamPriorityChoice StreamLimits::choice() const {
  return wantsAuto ? StreamPriorityChoice::automatic : choiceFor(priority);
}

namespace {
std::string streamLimitsJoin(const std::vector<std::string>& parts, std::string_view glue) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += glue;
    out += parts[i];
  }
  return out;
}
}  // namespace

std::string StreamLimits::shortSummary() const {
  std::vector<std::string> parts;
  if (maxKbps) parts.push_back("≤ " + bandwidthTitle(maxKbps));
  if (maxFps) parts.push_back("≤ " + std::to_string(*maxFps) + " fps");
  if (resolution < 1.0) parts.push_back("≤ " + resolutionTitle(resolution));
  if (parts.empty()) return "None";
  return streamLimitsJoin(parts, " · ");
}

std::string StreamLimits::summary() const {
  std::vector<std::string> parts;
  if (maxKbps) parts.push_back("at most " + bandwidthTitle(maxKbps));
  if (maxFps) parts.push_back(std::to_string(*maxFps) + " fps");
  if (resolution < 1.0) parts.push_back(resolutionTitle(resolution) + " of the resolution");
  // A resolution above full is no ceiling either: it reads like none rather
  // than as a sentence with nothing in it.
  if (parts.empty())
    return "No ceilings: the Mac sizes the stream for the window and adapts to the network by itself.";
  return "The Mac never sends more than " + streamLimitsJoin(parts, ", ") +
         ". Hard ceilings for a link you know is slow.";
}

boost::json::object StreamLimits::message() const {
  boost::json::object o;
  o["type"] = "limits";
  o["kbps"] = maxKbps.value_or(0);
  o["fps"] = maxFps.value_or(0);
  o["scale"] = resolution;
  o["priority"] = rawValue(priority);
  if (wantsAuto) o["auto"] = true;
  return o;
}

StreamLimits StreamLimits::withoutCeilings() const {
  return StreamLimits(std::nullopt, std::nullopt, 1.0, priority, wantsAuto);
}

StreamLimits StreamLimits::prioritizing(StreamPriority p) const {
  return StreamLimits(maxKbps, maxFps, resolution, p, false);
}

StreamLimits StreamLimits::choosing(StreamPriorityChoice c) const {
  return StreamLimits(maxKbps, maxFps, resolution, tethra::priority(c), c == StreamPriorityChoice::automatic);
}

StreamLimits StreamLimits::reconciled(StreamQuality with) const {
  if (priority != StreamPriority::smooth) return *this;
  switch (with) {
    case StreamQuality::automatic: return *this;
    case StreamQuality::sharp: return StreamLimits(maxKbps, maxFps, resolution, StreamPriority::sharp, false);
    case StreamQuality::balanced:
    case StreamQuality::fast: return StreamLimits(maxKbps, maxFps, resolution, StreamPriority::balanced, false);
  }
  return *this;
}

boost::json::object StreamLimits::stored() const {
  boost::json::object o;
  if (maxKbps) o["maxKbps"] = *maxKbps;
  if (maxFps) o["maxFps"] = *maxFps;
  o["resolution"] = resolution;
  o["priority"] = rawValue(priority);
  if (priority == StreamPriority::smooth) o["auto"] = wantsAuto;
  return o;
}

std::optional<StreamLimits> StreamLimits::fromStored(const boost::json::object& o) {
  StreamLimits out;
  auto keyOf = [&](std::string_view key) { return jr::present(o, key); };
  if (const auto* v = keyOf("maxKbps")) {
    auto n = jr::integer(*v);
    if (!n || v->is_bool()) return std::nullopt;
    out.maxKbps = n;
  }
  if (const auto* v = keyOf("maxFps")) {
    auto n = jr::integer(*v);
    if (!n || v->is_bool()) return std::nullopt;
    out.maxFps = n;
  }
  if (const auto* v = keyOf("resolution")) {
    auto r = jr::real(*v);
    if (!r || v->is_bool()) return std::nullopt;
    out.resolution = *r;
  }
  if (const auto* v = keyOf("priority")) {
    auto text = jr::text(*v);
    if (!text) return std::nullopt;
    auto p = streamPriorityFromRaw(*text);
    if (!p) return std::nullopt;
    out.priority = *p;
  }
  bool wanted = true;
  if (const auto* v = keyOf("auto")) {
    if (!v->is_bool()) return std::nullopt;
    wanted = v->get_bool();
  }
  out.wantsAuto = wanted && out.priority == StreamPriority::smooth;
  return out;
}

}  // namespace tethra
