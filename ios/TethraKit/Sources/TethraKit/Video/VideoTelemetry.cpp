#include "TethraKit/Video/VideoTelemetry.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <mutex>

#include <fmt/format.h>

#include "CorvaneCore/Services/PowerProbe.h"

namespace tethra {

std::string_view rawValue(VideoDrop d) {
  switch (d) {
    case VideoDrop::tab: return "aba";
    case VideoDrop::keyframe: return "sem chave";
    case VideoDrop::sample: return "amostra";
    case VideoDrop::flush: return "flush";
    case VideoDrop::failed: return "falha";
  }
  return "";
}

std::optional<VideoDrop> videoDropFrom(std::string_view raw) {
  for (auto d : allVideoDrops)
    if (rawValue(d) == raw) return d;
  return std::nullopt;
}

VideoPerformance VideoPerformance::since(const std::optional<VideoPerformance>& earlier) const {
  return LayerReading(*this, earlier).performance;
}

LayerReading::LayerReading(const VideoPerformance& current, const std::optional<VideoPerformance>& e)
    : performance(current) {
  if (!e) return;
  const bool grew = current.frames >= e->frames && current.dropped >= e->dropped &&
                    current.corrupted >= e->corrupted && current.optimized >= e->optimized &&
                    current.delayMs >= e->delayMs;
  if (!grew) {
    restarted = true;
    return;
  }
  performance = {current.frames - e->frames, current.dropped - e->dropped, current.corrupted - e->corrupted,
                 current.optimized - e->optimized, current.delayMs - e->delayMs};
}

namespace {
std::mutex heatLock;
std::optional<DeviceHeat> heatOverride;

std::string num(int64_t v) { return std::to_string(v); }
int64_t rounded(double v) { return int64_t(std::llround(v)); }
}  // namespace

DeviceHeat DeviceHeat::current() {
  {
    std::lock_guard lock(heatLock);
    if (heatOverride) return *heatOverride;
  }
  return read("/");
}

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// The desktop's power-saver setting: the profile power-profiles-daemon keeps, else the firmware's.
bool powerSaverOn(const std::filesystem::path& root) {
  std::ifstream state(root / "var/lib/power-profiles-daemon/state.ini");
  for (std::string line; state && std::getline(state, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.starts_with("Profile=")) return line.substr(8) == "power-saver";
  }
  return firstLine(root / "sys/firmware/acpi/platform_profile") == std::optional<std::string>("low-power");
}

}  // namespace

DeviceHeat DeviceHeat::read(const std::filesystem::path& root) {
  DeviceHeat heat;
  const auto zones = vorn::PowerProbe::thermalReading(root);
  switch (zones.value_or(corvane::LidThermal::nominal)) {
    case corvane::LidThermal::nominal: heat.thermal = Thermal::nominal; break;
    case corvane::LidThermal::fair: heat.thermal = Thermal::fair; break;
    case corvane::LidThermal::serious: heat.thermal = Thermal::serious; break;
    case corvane::LidThermal::critical: heat.thermal = Thermal::critical; break;
  }
  if (!zones) heat.thermal = Thermal::unknown;
  heat.lowPower = powerSaverOn(root);
  return heat;
}

void DeviceHeat::setCurrentForTesting(std::optional<DeviceHeat> heat) {
  std::lock_guard lock(heatLock);
  heatOverride = heat;
}

std::string_view DeviceHeat::word(Thermal t) {
  switch (t) {
    case Thermal::nominal: return "normal";
    case Thermal::fair: return "morno";
    case Thermal::serious: return "quente";
    case Thermal::critical: return "crítico";
    case Thermal::unknown: break;
  }
  return "desconhecido";
}

// ---- the window ----------------------------------------------------------------

bool VideoWindow::isEmpty() const {
  return frames == 0 && drops.empty() && receivedBytes == 0 && acks == 0 && coalescedAcks == 0 && flushes == 0;
}

int64_t VideoWindow::receivedKBps() const { return seconds > 0 ? rounded(double(receivedBytes) / seconds / 1000) : 0; }
int64_t VideoWindow::videoKBps() const { return seconds > 0 ? rounded(double(videoBytes) / seconds / 1000) : 0; }

std::string VideoWindow::line(const std::optional<VideoPerformance>& p, const DeviceHeat& heat) const {
  // fmt, unlike printf, keeps the point whatever the process's locale.
  std::string s = "vídeo · janela " + fmt::format("{:.1f}", seconds) + " s · " + num(frames) + " quadros";
  if (!p) s += " · camada sem métricas";
  else
    s += " · camada " + num(p->frames) + " · descartou " + num(p->dropped) + " · corrompidos " + num(p->corrupted) +
         " · atraso acumulado " + num(p->delayMs) + " ms · otimizados " + num(p->optimized);
  s += " · falhas de decodificação " + num(decodeFailures);
  s += " · espera alvo " + num(targetMs) + " ms · com espera " + num(waitedPercent) + " % · média " +
       num(meanWaitMs) + " ms";
  s += " · descartes ";
  bool first = true;
  for (auto d : allVideoDrops) {
    auto it = drops.find(d);
    s += (first ? "" : " · ") + std::string(rawValue(d)) + " " + num(it == drops.end() ? 0 : it->second);
    first = false;
  }
  if (!hopP50Ms || !hopP99Ms || !hopMaxMs) s += " · salto sem amostras";
  else
    s += " · salto p50 " + num(*hopP50Ms) + " · p99 " + num(*hopP99Ms) + " · máx " + num(*hopMaxMs) + " ms em " +
         num(hops);
  s += " · térmico " + std::string(DeviceHeat::word(heat.thermal)) + " · economia " + (heat.lowPower ? "sim" : "não");
  s += " · decodificado " + num(int64_t(std::trunc(decoded.width))) + "x" + num(int64_t(std::trunc(decoded.height)));
  return s;
}

std::string VideoWindow::line(const std::optional<LayerReading>& layer, const DeviceHeat& heat) const {
  std::string s = line(layer ? std::optional(layer->performance) : std::nullopt, heat);
  s += " · " + CadenceSummary::text(cadence);
  s += " · recebido " + num(receivedKBps()) + " kB/s · vídeo " + num(videoKBps()) + " kB/s";
  s += " · acks " + num(acks) + " · adiados " + num(heldAcks) + " · agrupados " + num(coalescedAcks);
  s += " · flushes da camada " + num(flushes);
  if (framesAfterFlush) s += " · quadros depois do flush " + num(*framesAfterFlush);
  if (layer && layer->restarted) s += " · camada recomeçou no flush";
  return s;
}

// ---- the accumulator -----------------------------------------------------------

double VideoTelemetry::milliseconds(Time from, Time to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void VideoTelemetry::open(Time at) {
  if (startedAt) return;
  startedAt = at;
  if (closedAt && at - *closedAt <= hopCarryOverLimit) return;
  hopsMs.clear();
  hopCount = 0;
  hopMaxMs = 0;
}

void VideoTelemetry::recordFrame(int64_t waitMs, Time at, std::optional<double> presentedAtMs) {
  open(at);
  ++frames;
  if (flushes > 0) ++framesAfterFlush;
  if (presentedAtMs) cadence.present(*presentedAtMs);
  if (waitMs > 0) {
    ++waitedFrames;
    waitTotalMs += waitMs;
  }
}

void VideoTelemetry::recordDrop(VideoDrop reason, Time at) {
  open(at);
  ++drops[reason];
}

bool VideoTelemetry::noticeTabDrop(Time at) {
  recordDrop(VideoDrop::tab, at);
  if (tabNoticeAt && at - *tabNoticeAt < tabNoticeEvery) return false;
  tabNoticeAt = at;
  return true;
}

void VideoTelemetry::recordDecodeFailure() { ++decodeFailures; }

void VideoTelemetry::recordHop(double ms) {
  ++hopCount;
  if (ms >= hopMaxMs) hopMaxMs = ms;
  if (hopsMs.size() < hopSampleLimit) hopsMs.push_back(ms);
}

void VideoTelemetry::recordReceived(int64_t bytes, bool video) {
  if (!startedAt) return;
  receivedBytes += bytes;
  if (video) videoBytes += bytes;
}

void VideoTelemetry::recordAck(bool held, Time at) {
  open(at);
  ++acks;
  if (held) ++heldAcks;
}

void VideoTelemetry::recordCoalescedAck(Time at) {
  open(at);
  ++coalescedAcks;
}

void VideoTelemetry::recordFlush(Time at) {
  open(at);
  ++flushes;
  framesAfterFlush = 0;
}

SealedVideoWindow VideoTelemetry::seal(Time at, int64_t targetMs, VideoPixelSize decoded, CadenceAfter after) {
  SealedVideoWindow sealed{*this, std::max(0.0, milliseconds(*startedAt, at) / 1000.0), targetMs, decoded};
  VideoTelemetry next;
  next.tabNoticeAt = tabNoticeAt;
  next.closedAt = at;
  next.cadence = after == CadenceAfter::restart ? cadence.restarted() : FrameCadence{};
  *this = std::move(next);
  return sealed;
}

std::optional<SealedVideoWindow> VideoTelemetry::sealedTick(Time at, bool quiet, int64_t targetMs,
                                                            VideoPixelSize decoded) {
  if (quiet) cadence = cadence.forgettingLast();
  if (!startedAt) {
    if (!quiet) open(at);
    return std::nullopt;
  }
  if (at - *startedAt < reportEvery) return std::nullopt;
  auto sealed = seal(at, targetMs, decoded, CadenceAfter::restart);
  if (!quiet) {
    open(at);
    return sealed;
  }
  if (sealed.isEmpty()) return std::nullopt;
  return sealed;
}

std::optional<SealedVideoWindow> VideoTelemetry::sealedInterruption(Time at, int64_t targetMs,
                                                                    VideoPixelSize decoded) {
  cadence = cadence.forgettingLast();
  if (!startedAt) return std::nullopt;
  auto sealed = seal(at, targetMs, decoded, CadenceAfter::fresh);
  if (sealed.isEmpty()) return std::nullopt;
  return sealed;
}

std::optional<VideoWindow> VideoTelemetry::ticking(Time at, bool quiet, int64_t targetMs, VideoPixelSize decoded) {
  auto s = sealedTick(at, quiet, targetMs, decoded);
  return s ? std::optional(s->window()) : std::nullopt;
}

std::optional<VideoWindow> VideoTelemetry::interrupting(Time at, int64_t targetMs, VideoPixelSize decoded) {
  auto s = sealedInterruption(at, targetMs, decoded);
  return s ? std::optional(s->window()) : std::nullopt;
}

std::optional<VideoWindow> VideoTelemetry::closing(Time at, int64_t targetMs, VideoPixelSize decoded) {
  if (!startedAt || at - *startedAt < reportEvery) return std::nullopt;
  return seal(at, targetMs, decoded, CadenceAfter::restart).window();
}

bool SealedVideoWindow::isEmpty() const {
  const auto& t = telemetry;
  return t.frames == 0 && t.drops.empty() && t.receivedBytes == 0 && t.acks == 0 && t.coalescedAcks == 0 &&
         t.flushes == 0;
}

VideoWindow SealedVideoWindow::window() const {
  const auto& t = telemetry;
  VideoWindow w;
  w.seconds = seconds;
  w.frames = t.frames;
  w.waitedPercent = t.frames > 0 ? t.waitedFrames * 100 / t.frames : 0;
  w.meanWaitMs = t.frames > 0 ? t.waitTotalMs / t.frames : 0;
  w.targetMs = targetMs;
  w.drops = t.drops;
  w.decodeFailures = t.decodeFailures;
  w.hops = t.hopCount;
  if (auto p = rankOf(t.hopsMs, 0.5)) w.hopP50Ms = rounded(*p);
  if (auto p = rankOf(t.hopsMs, 0.99)) w.hopP99Ms = rounded(*p);
  if (t.hopCount > 0) w.hopMaxMs = rounded(t.hopMaxMs);
  w.decoded = decoded;
  w.cadence = t.cadence.summary();
  w.receivedBytes = t.receivedBytes;
  w.videoBytes = t.videoBytes;
  w.acks = t.acks;
  w.heldAcks = t.heldAcks;
  w.coalescedAcks = t.coalescedAcks;
  w.flushes = t.flushes;
  if (t.flushes > 0) w.framesAfterFlush = t.framesAfterFlush;
  return w;
}

}  // namespace tethra
