#include "TethraKit/Terminal/TerminalChannel.h"

#include <array>
#include <string_view>

namespace tethra {

namespace json = boost::json;

TerminalHostState TerminalHostStates::fromAuthOk(const json::object& message) {
  auto on = hm::boolAt(message, "terminal");
  if (!on) return TerminalHostState::unsupported;
  return *on ? TerminalHostState::on : TerminalHostState::off;
}

std::optional<TerminalHostEvent> TerminalHostEvent::fromJson(const json::object& m) {
  static constexpr std::array<std::string_view, 5> events = {"sessions", "profile", "resized", "exited", "detached"};
  auto event = hm::textAt(m, "kind");
  if (!event) return std::nullopt;
  for (auto e : events)
    if (e == *event) return TerminalHostEvent{std::move(*event), m};
  return std::nullopt;
}

namespace terminal_channel_detail {
std::optional<TerminalAnswer> whole(const json::object& m) { return TerminalAnswer{m}; }
}  // namespace terminal_channel_detail

TerminalChannel::TerminalChannel()
    : listing(leniently<TerminalAnswer>(terminal_channel_detail::whole)),
      texts(leniently<TerminalAnswer>(terminal_channel_detail::whole)),
      answers(leniently<TerminalAnswer>(terminal_channel_detail::whole)) {}

std::optional<TerminalHostEvent> TerminalChannel::receive(const json::object& message) {
  if (hm::textAt(message, "id")) {
    if (!listing.resolve(message) && !texts.resolve(message)) answers.resolve(message);
    return std::nullopt;
  }
  return TerminalHostEvent::fromJson(message);
}

void TerminalChannel::failAll(const FindError& error) {
  listing.failAll(error);
  texts.failAll(error);
  answers.failAll(error);
}

}  // namespace tethra
