#include "TethraKit/Client/ClientRecords.h"

namespace tethra {

VoiceMove VoiceMove::following(const std::optional<VoiceMove>& last, const boost::json::object& message) {
  VoiceMove next;
  auto it = message.find("device");
  next.device = it != message.end() && it->value().is_string() ? std::string(it->value().as_string())
                                                                : std::string(unnamedDevice);
  next.serial = last ? last->serial + 1 : 1;
  return next;
}

std::optional<LocalYield> LocalYield::following(const std::optional<LocalYield>& last,
                                                const boost::json::object& message) {
  auto it = message.find("seconds");
  if (it == message.end() || !it->value().is_int64()) return std::nullopt;
  return LocalYield{it->value().as_int64(), last ? last->serial + 1 : 1};
}

std::optional<RescueTarget> RescueTarget::forRound(ConnectionRole role, const std::optional<IrohRoute>& route,
                                                   const std::string& token, const std::vector<std::string>& hosts) {
  if (role == ConnectionRole::local || token.empty() || !route || !route->rescue) return std::nullopt;
  return RescueTarget{*route, token, hosts};
}

}  // namespace tethra
