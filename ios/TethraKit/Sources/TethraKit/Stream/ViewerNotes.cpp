#include "TethraKit/Stream/ViewerNotes.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace tethra {

std::string_view rawValue(VideoPauseReason r) {
  switch (r) {
    case VideoPauseReason::background: return "app em segundo plano";
    case VideoPauseReason::inactive: return "aba do Mac inativa";
    case VideoPauseReason::unwanted: return "vídeo não desejado";
  }
  return "";
}

std::optional<VideoPauseReason> videoPauseReasonFromRaw(std::string_view raw) {
  for (auto r : allVideoPauseReasons)
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

VideoPauseNote VideoPauseNote::from(bool isForeground, bool isActive, bool wanted) {
  std::vector<VideoPauseReason> reasons;
  if (!isForeground) reasons.push_back(VideoPauseReason::background);
  if (!isActive) reasons.push_back(VideoPauseReason::inactive);
  if (!wanted) reasons.push_back(VideoPauseReason::unwanted);
  bool paused = !reasons.empty();
  return VideoPauseNote{paused, std::move(reasons)};
}

std::string VideoPauseNote::line() const {
  std::string out = "vídeo · paused=";
  out += paused ? "true" : "false";
  out += " · motivo ";
  if (!reasons) {
    out += "não informado";
  } else if (reasons->empty()) {
    out += "app à frente, aba ativa e vídeo desejado";
  } else {
    for (size_t i = 0; i < reasons->size(); ++i) {
      if (i) out += " + ";
      out += rawValue((*reasons)[i]);
    }
  }
  return out;
}

namespace ScenePhaseNote {
std::string line(ScenePhase phase) {
  switch (phase) {
    case ScenePhase::background: return "app · cena background · foi para o fundo";
    case ScenePhase::inactive: return "app · cena inactive";
    case ScenePhase::active: return "app · cena active · voltou à frente";
  }
  return "app · cena desconhecida";
}
}  // namespace ScenePhaseNote

namespace GestureNote {
std::string pinch(double scale, int64_t ms, bool cancelled) {
  // fmt, unlike printf, keeps the point whatever the process's locale.
  std::string out = "dedo: pinça · escala " + fmt::format("{:.2f}", scale);
  out += " · " + std::to_string(ms) + " ms";
  if (cancelled) out += " · cancelada";
  return out;
}

std::string twoFingerPan(double x, double y, int64_t ms, bool cancelled) {
  double distance = std::round(std::hypot(x, y));
  // A distance that is not finite cannot be a whole number of points: 0.
  int64_t points = std::isfinite(distance) && distance < 9.0e18 ? static_cast<int64_t>(distance) : 0;
  std::string out = "dedo: dois dedos · arrasto · " + std::to_string(ms) + " ms · " + std::to_string(points) + " pt";
  if (cancelled) out += " · cancelado";
  return out;
}

int64_t milliseconds(double from, double to) {
  double ms = std::round((to - from) * 1000);
  if (!std::isfinite(ms) || ms < 0) return 0;
  if (ms > 9.0e18) return 0;
  return static_cast<int64_t>(ms);
}
}  // namespace GestureNote

namespace DisplayRateNote {
std::string line(int64_t maxFps, bool lowPower) {
  std::string out = "zuro · taxa máxima " + std::to_string(maxFps) + " Hz · ProMotion ";
  out += maxFps > 119 ? "sim" : "não";
  out += " · economia ";
  out += lowPower ? "sim" : "não";
  return out;
}
}  // namespace DisplayRateNote

}  // namespace tethra
