#include "TethraKit/Assistant/AgentNotifier.h"

#include "CorvaneCore/JsonRead.h"

namespace tethra {

std::optional<std::pair<std::string, std::string>> AgentNotifier::content(const AgentEvent& e) {
  using K = AgentEvent::Kind;
  std::string text(e.text ? corvane::jr::trimmed(*e.text) : std::string_view{});
  switch (e.kind) {
    case K::reply:
      if (text.empty()) return std::nullopt;
      return std::pair{std::string("Rodazi"), text};
    case K::image: return std::pair{std::string("Rodazi sent a picture"), text};
    case K::question:
      if (text.empty()) return std::nullopt;
      return std::pair{std::string("Rodazi is asking"), text};
    case K::error:
      return std::pair{std::string("Rodazi hit a problem"), text.empty() ? std::string("Open the chat for details.") : text};
    case K::takenOver:
      return std::pair{std::string("You took over the Mac"),
                       std::string("Rodazi stopped; hand the Mac back when you are done.")};
    case K::card:
      if (!e.card) return std::nullopt;
      return std::pair{"Rodazi shared " + AgentCard::phrase(e.card->kind),
                       e.card->caption ? *e.card->caption : e.card->displayName()};
    default: return std::nullopt;
  }
}

void AgentNotifier::notify(const AgentEvent& event, bool inFront, const Post& post) {
  if (inFront || !post) return;
  auto shown = content(event);
  if (!shown) return;
  post(Notification{std::string(threadIdentifier), std::move(shown->first), std::move(shown->second)});
}

void AgentNotifier::notify(const AgentEvent& event) { notify(event, appIsInFront, nullptr); }

std::string AgentEventLogLine::of(AgentEvent::Kind kind, const std::optional<std::string>& text) {
  std::string line = "agente · evento " + std::string(AgentEvent::rawValue(kind));
  if (kind == AgentEvent::Kind::step) {
    line += " · " + text.value_or("");
  } else if (kind == AgentEvent::Kind::error && text && !text->empty()) {
    line += " · ";
    if (corvane::jr::graphemeCount(*text) > errorLimit) line += corvane::jr::graphemePrefix(*text, errorLimit) + "\u2026";
    else line += *text;
  }
  return line;
}

}  // namespace tethra
