#include "CorvaneCore/Services/StayAwake.h"

namespace corvane {

std::string_view StayAwake::rawValue(StayAwakeReason reason) {
  return reason == StayAwakeReason::devices ? "aparelho conectado" : "opção ligada";
}

std::optional<StayAwakeReason> StayAwake::reasonFrom(std::string_view raw) {
  for (auto r : {StayAwakeReason::devices, StayAwakeReason::option}) {
    if (rawValue(r) == raw) return r;
  }
  return std::nullopt;
}

bool StayAwake::isOn(const std::optional<StoredValue>& stored) {
  if (!stored) return isOnByDefault;
  const bool* b = stored->as<bool>();
  return b ? *b : isOnByDefault;
}

std::optional<StayAwakeReason> StayAwake::reason(bool optionOn, int64_t devices) {
  if (devices > 0) return StayAwakeReason::devices;
  if (optionOn) return StayAwakeReason::option;
  return std::nullopt;
}

std::optional<std::string> StayAwake::logLine(std::optional<StayAwakeReason> from, std::optional<StayAwakeReason> to) {
  if (from == to) return std::nullopt;
  if (!from) return "sono: trava ligada · " + std::string(rawValue(*to));
  if (!to) return std::string("sono: trava solta");
  return "sono: trava segue · " + std::string(rawValue(*to));
}

}  // namespace corvane
