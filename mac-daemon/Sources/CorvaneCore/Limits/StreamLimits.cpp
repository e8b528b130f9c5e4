#include "CorvaneCore/Limits/StreamLimits.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CorvaneCore/Format.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

// --- StreamPriority ---

std::optional<StreamPriority> StreamPriority::fromRaw(std::string_view raw) {
  if (raw == "smooth") return StreamPriority(smooth);
  if (raw == "balanced") return StreamPriority(balanced);
  if (raw == "sharp") return StreamPriority(sharp);
  return std::nullopt;
}

StreamPriority StreamPriority::decode(const boost::json::value* v) {
  if (v == nullptr) return balanced;
  auto t = jr::text(*v);
  if (!t) return balanced;
  return fromRaw(*t).value_or(balanced);
}

std::string_view StreamPriority::raw() const {
  switch (value) {
    case smooth: return "smooth";
    case balanced: return "balanced";
    case sharp: return "sharp";
  }
  return "balanced";
}

std::optional<std::string_view> StreamPriority::summary() const {
  if (value == smooth) return std::string_view("fluidez primeiro");
  return std::nullopt;
}

StreamPriority StreamPriority::mostConservative(std::span<const StreamPriority> all) {
  if (all.empty()) return balanced;
  for (Value candidate : allCases) {
    for (StreamPriority p : all) {
      if (p.value == candidate) return candidate;
    }
  }
  return balanced;
}

// --- StreamQuality ---

std::optional<StreamQuality> StreamQuality::fromRaw(std::string_view raw) {
  if (raw == "auto") return StreamQuality(automatic);
  if (raw == "sharp") return StreamQuality(sharp);
  if (raw == "balanced") return StreamQuality(balanced);
  if (raw == "fast") return StreamQuality(fast);
  return std::nullopt;
}

std::string_view StreamQuality::raw() const {
  switch (value) {
    case automatic: return "auto";
    case sharp: return "sharp";
    case balanced: return "balanced";
    case fast: return "fast";
  }
  return "auto";
}

StreamQuality::Profile StreamQuality::profile() const {
  switch (value) {
    case automatic: return {1.0, 32, true};
    case sharp: return {1.5, 26, true};
    case balanced: return {1.0, 32, true};
    case fast: return {0.6, std::nullopt, false};
  }
  return {1.0, 32, true};
}

StreamQuality StreamQuality::mostDemanding(std::span<const StreamQuality> all) {
  if (all.empty()) return automatic;
  Value result = all.front().value;
  for (std::size_t i = 1; i < all.size(); ++i) {
    Value v = all[i].value;
    if (v == sharp) {
      result = sharp;
    } else if ((v == automatic || v == balanced) && result == fast) {
      result = v;
    }
  }
  return result;
}

// --- StreamLimits ---

namespace {

struct Clamped {
  std::optional<int64_t> kbps, fps;
  double resolution;
  bool wantsAuto;
};

Clamped clamp(std::optional<int64_t> kbps, std::optional<int64_t> fps, double resolution,
              StreamPriority priority, bool wantsAuto) {
  if (kbps) kbps = std::min(std::max(*kbps, StreamLimits::minKbps), StreamLimits::maxKbpsCeiling);
  if (fps) fps = std::min(std::max(*fps, StreamLimits::minFps), StreamLimits::maxFpsCeiling);
  if (std::isnan(resolution)) {
    resolution = 1.0;
  } else {
    resolution = std::max(std::min(resolution, 1.0), StreamLimits::minResolution);
  }
  return {kbps, fps, resolution, wantsAuto && priority == StreamPriority::smooth};
}

// A ceiling key: a whole number above 0, else no ceiling.
std::optional<int64_t> ceilingAt(const boost::json::object& o, std::string_view key) {
  auto v = jr::integer(o, key);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

}  // namespace

StreamLimits::StreamLimits(std::optional<int64_t> kbps, std::optional<int64_t> fps, double res,
                           StreamPriority prio, bool wants)
    : priority(prio) {
  Clamped c = clamp(kbps, fps, res, prio, wants);
  maxKbps = c.kbps;
  maxFps = c.fps;
  resolution = c.resolution;
  wantsAuto = c.wantsAuto;
}

StreamLimits StreamLimits::decode(const boost::json::object& payload) {
  double scale = jr::real(payload, "scale").value_or(1.0);
  return StreamLimits(ceilingAt(payload, "kbps"), ceilingAt(payload, "fps"), scale,
                      StreamPriority::decode(jr::find(payload, StreamPriority::field)),
                      jr::flag(payload, autoField).value_or(false));
}

int64_t StreamLimits::scaledWidth(int64_t width) const {
  int64_t scaled = Format::rounded(resolution * static_cast<double>(width));
  int64_t floor = std::min(width, minWidth);
  int64_t result = std::max(scaled, floor);
  return result & ~int64_t{1};
}

StreamLimits StreamLimits::mostRestrictive(std::span<const StreamLimits> all) {
  std::optional<int64_t> kbps, fps;
  double resolution = 1.0;
  bool first = true;
  StreamPriority priority = StreamPriority::balanced;
  bool anySmooth = false, anyBalanced = false;
  for (const StreamLimits& l : all) {
    if (l.maxKbps) kbps = kbps ? std::min(*kbps, *l.maxKbps) : *l.maxKbps;
    if (l.maxFps) fps = fps ? std::min(*fps, *l.maxFps) : *l.maxFps;
    resolution = first ? l.resolution : std::min(resolution, l.resolution);
    first = false;
    anySmooth |= l.priority == StreamPriority::smooth;
    anyBalanced |= l.priority == StreamPriority::balanced;
  }
  if (!all.empty()) {
    priority = anySmooth ? StreamPriority::smooth
                         : (anyBalanced ? StreamPriority::balanced : StreamPriority::sharp);
  }
  return StreamLimits(kbps, fps, resolution, priority, false);
}

std::string StreamLimits::summary() const {
  std::vector<std::string> parts;
  if (maxKbps) parts.push_back("≤ " + std::to_string(*maxKbps) + " kbps");
  if (maxFps) parts.push_back("≤ " + std::to_string(*maxFps) + " fps");
  if (resolution < 1.0) parts.push_back(std::to_string(Format::rounded(resolution * 100)) + " % da resolução");
  if (auto s = priority.summary()) parts.emplace_back(*s);
  if (parts.empty()) return "sem limites";
  return Format::join(parts);
}

std::string StreamLimits::requested(std::string_view by) const {
  std::string out = summary();
  out += " · prioridade ";
  out += priority.raw();
  out += " · ";
  out += by;
  if (wantsAuto) {
    out += " · ";
    out += autoField;
  }
  return out;
}

}  // namespace corvane
