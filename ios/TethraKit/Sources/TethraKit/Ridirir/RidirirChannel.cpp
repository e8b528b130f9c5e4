#include "TethraKit/Ridirir/RidirirChannel.h"

#include <array>
#include <string_view>

namespace tethra {

namespace json = boost::json;

std::optional<RidirirSetup> RidirirSetup::fromJson(const json::object& m) {
  auto state = hm::textAt(m, "state");
  if (!state) return std::nullopt;
  if (*state == "installing") return RidirirSetup{Kind::installing, hm::textAt(m, "stage")};
  if (*state == "failed") return RidirirSetup{Kind::failed, hm::textAt(m, "error").value_or("")};
  if (*state == "missing") return RidirirSetup{Kind::missing, std::nullopt};
  if (*state == "ready") return RidirirSetup{Kind::ready, std::nullopt};
  return std::nullopt;
}

std::optional<RidirirEvent> RidirirEvent::fromJson(const json::object& m) {
  static constexpr std::array<std::string_view, 9> kinds = {"started", "delta",  "message", "pending", "answered",
                                                            "result",  "failed", "done",    "notice"};
  auto kind = hm::textAt(m, "kind");
  if (!kind) return std::nullopt;
  for (auto k : kinds)
    if (k == *kind) return RidirirEvent{std::move(*kind), m};
  return std::nullopt;
}

namespace ridirir_channel_detail {
std::optional<RidirirAnswer> whole(const json::object& m) { return RidirirAnswer{m}; }
}  // namespace ridirir_channel_detail

RidirirChannel::RidirirChannel()
    : setup(leniently<RidirirSetup>([](const json::object& m) { return RidirirSetup::fromJson(m); })),
      sessions(leniently<RidirirAnswer>(ridirir_channel_detail::whole)),
      page(leniently<RidirirAnswer>(ridirir_channel_detail::whole)),
      ack(leniently<RidirirAnswer>(ridirir_channel_detail::whole)) {}

std::optional<RidirirSetup> RidirirChannel::receive(const json::object& message) {
  if (hm::textAt(message, "id")) {
    if (!setup.resolve(message) && !sessions.resolve(message) && !page.resolve(message)) ack.resolve(message);
    return std::nullopt;
  }
  if (hm::textAt(message, "kind") == "setup") return RidirirSetup::fromJson(message);
  return std::nullopt;
}

void RidirirChannel::failAll(const FindError& error) {
  setup.failAll(error);
  sessions.failAll(error);
  page.failAll(error);
  ack.failAll(error);
}

}  // namespace tethra
