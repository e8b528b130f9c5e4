#include "TethraKit/Tunnel/HostRescue.h"

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/Rescue.h"
#include "CorvaneCore/Records/WireJson.h"
#include "TethraKit/Tunnel/TunnelProof.h"

namespace tethra {

namespace jr = corvane::jr;

static_assert(HostRescue::alpn == corvane::Rescue::alpn);
static_assert(HostRescue::alpn.size() == 13);
static_assert(HostRescue::restartRequest.size() == 23);

std::optional<RescueAnswer> RescueAnswer::fromJson(std::string_view bytes) {
  auto o = jr::parseObject(bytes);
  if (!o) return std::nullopt;
  const auto* type = jr::find(*o, "type");
  if (!type || !type->is_string()) return std::nullopt;
  const std::string_view t = type->get_string();
  if (t == "rescue_state") {
    const auto* host = jr::objectAt(*o, "host");
    const auto* running = host ? jr::find(*host, "running") : nullptr;
    return state(running && running->is_bool() && running->get_bool());
  }
  if (t == "restart_started") return restarting();
  if (t != "error") return std::nullopt;
  const auto* message = jr::find(*o, "message");
  if (!message || !message->is_string()) return refused({});
  const std::string_view m = message->get_string();
  if (m == "too_soon") {
    // Only a whole JSON number counts; anything else waits for nothing.
    const auto* retry = jr::find(*o, "retryIn");
    int64_t seconds = 0;
    if (retry && retry->is_int64()) seconds = retry->get_int64();
    else if (retry && retry->is_uint64() && retry->get_uint64() <= uint64_t(INT64_MAX))
      seconds = int64_t(retry->get_uint64());
    return tooSoon(seconds);
  }
  if (m == "restart_failed") return failed();
  return refused(std::string(m));
}

namespace HostRescue {

std::vector<uint8_t> hello(std::string_view token, std::string_view rescueNode, std::string_view clientId,
                           std::string_view deviceId) {
  corvane::RescueHello h{std::string(clientId), std::string(deviceId), TunnelProof::hello(token, rescueNode, clientId)};
  auto text = corvane::WireJson::writeSorted(h.json());
  if (!text) return {};
  return std::vector<uint8_t>(text->begin(), text->end());
}

RescueOutcome outcome(const std::optional<RescueAnswer>& answer) {
  if (!answer) return RescueOutcome::unreachable();
  switch (answer->kind) {
    case RescueAnswer::Kind::tooSoon: return RescueOutcome::tooSoon(answer->seconds);
    case RescueAnswer::Kind::refused: return RescueOutcome::refused(answer->message);
    case RescueAnswer::Kind::restarting: return RescueOutcome::restarting();
    case RescueAnswer::Kind::failed: return RescueOutcome::failed();
    case RescueAnswer::Kind::state: break;  // a restart request is never answered with a state
  }
  return RescueOutcome::unreachable();
}

std::string note(const RescueOutcome& outcome, std::string_view mac) {
  const std::string m(mac);
  switch (outcome.kind) {
    case RescueOutcome::Kind::tooSoon:
      return "Wendrel Host was just restarted. Try again in " + std::to_string(outcome.seconds) + " s.";
    case RescueOutcome::Kind::refused:
      if (outcome.reason == "cannot_unlock")
        return "Turn on Can unlock for this device in Wendrel Host on " + m + " to restart it from here.";
      return m + " didn\u2019t accept this device.";
    case RescueOutcome::Kind::restarting: return "Restarting Wendrel Host on " + m + "\u2026";
    case RescueOutcome::Kind::failed: return "Wendrel Host on " + m + " couldn\u2019t be restarted. Try again.";
    case RescueOutcome::Kind::unreachable: break;
  }
  return m + " isn\u2019t answering at all. It may be asleep, off or offline.";
}

}  // namespace HostRescue

}  // namespace tethra
