#pragma once
// Why each keyframe of a tab was made: reasons asked for by parts of the engine plus the ones
// seen on the frame itself (size or codec changed), handed out with the next keyframe. And the
// landing hold: after a rest landing, delta frames are skipped until the keyframe of the new
// size arrives, asking again every half second.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane {

struct KeyframeCauses {
  std::vector<std::string> pending;
  int64_t lastWidth = 0;
  int64_t lastHeight = 0;
  std::optional<std::string> lastCodec;

  static constexpr std::size_t reasonLimit = 6;
  static constexpr std::string_view sizeChange = "tamanho";
  static constexpr std::string_view codecChange = "codec";
  static constexpr std::string_view newSession = "sessão nova";
  static constexpr std::string_view unrecorded = "sem motivo registrado";

  KeyframeCauses requesting(std::string_view reason) const;
  KeyframeCauses forgettingSession() const { return {}; }
  // The next record and this frame's reasons (empty for a delta frame).
  std::pair<KeyframeCauses, std::vector<std::string>> emitting(int64_t width, int64_t height, std::string_view codec,
                                                                bool keyframe) const;
  // "IDR: aba 3 · motivo tamanho + codec · 212 kB · 1920x1080 hevc"
  static std::string line(int64_t tab, const std::vector<std::string>& reasons, int64_t bytes, int64_t width,
                          int64_t height, std::string_view codec);

  bool operator==(const KeyframeCauses&) const = default;
};

struct LandingHold {
  enum class Verdict : uint8_t { send, skip, expired };

  std::optional<HostClock::time_point> since;

  static constexpr double patience = 0.5;

  std::pair<Verdict, LandingHold> judging(bool keyframe, HostClock::time_point at) const;
  // "auto: aba 3 · pouso sem quadro-chave há 500 ms · 4 quadros pulados · pedindo quadro-chave"
  static std::string line(int64_t tab, int64_t skipped);

  bool operator==(const LandingHold&) const = default;
};

}  // namespace corvane
