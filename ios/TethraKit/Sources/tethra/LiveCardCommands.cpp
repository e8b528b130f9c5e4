#include "LiveCardCommands.h"

#include <iostream>

#include "ExitCodes.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Cards/AgentLiveCards.h"
#include "TethraKit/Cards/AgentTextCards.h"
#include "TethraKit/Cards/AgentViewCard.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraSession.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
using Kind = AgentCard::Kind;

bool isLive(const AgentLine& line, const MirrorClient& client, corvane::HostClock::WallTime now) {
  return client.agentTranscript().liveCardIds(now).count(line.id) > 0;
}

int liveCardUsage() {
  std::cerr << "usage: tethra agent card <line> toggle wifi|bluetooth|dark\n"
               "       tethra agent card <line> music play|next|previous\n";
  return exitUsage;
}

// The reason a frozen live-kind card cannot act.
std::string frozenReason(const AgentLine& line, const MirrorClient& client, corvane::HostClock::WallTime now) {
  for (const auto& other : client.agentTranscript().lines)
    if (other.id > line.id && other.card && other.card->kind == line.card->kind)
      return "a newer " + std::string(AgentCard::rawValue(line.card->kind)) + " card took its place";
  if (now - line.at > std::chrono::seconds(static_cast<int64_t>(AgentCard::liveWindow)))
    return "the card is older than 10 minutes";
  return "the card is not live";
}

int toggle(Session& session, const AgentLine& line, const std::string& what) {
  auto key = PendingToggles::keyFrom(what);
  if (!key) return liveCardUsage();
  auto& client = *session.client;
  AgentLiveToggles live(*line.card, session.client);
  live.appear();
  // Pills can be tapped once the Mac's state is in.
  if (!session.awaitAnswer([&] { return client.controlCenter().has_value(); }, "the state of its switches"))
    return exitFailed;
  if (!live.tappable(*key)) {
    std::cerr << "tethra: " << AgentTogglePill::name(*key) << " is not available on the Mac\n";
    return exitFailed;
  }
  const auto results = client.received("control_result");
  live.toggle(*key);
  const bool asked = live.shown(*key);
  std::cout << AgentTogglePill::name(*key) << ": " << (asked ? "on" : "off") << " (asked)\n";
  std::cout.flush();
  // Until the Mac confirms or the pending value ends.
  session.runUntil([&] { return !live.pending().values.count(*key); }, PendingToggles::recheck + 1s);
  const bool shown = live.shown(*key);
  std::cout << AgentTogglePill::name(*key) << ": " << (shown ? "on" : "off")
            << (shown == asked ? "" : " (the Mac did not switch it)") << "\n";
  // The Mac answers the command too: done, or why it refused.
  if (!session.awaitAnswer([&] { return client.received("control_result") != results; }, "the switch"))
    return exitFailed;
  live.disappear();
  if (const auto& error = client.controlError()) {
    std::cerr << "tethra: " << *error << "\n";
    return exitFailed;
  }
  return shown == asked ? exitOk : exitFailed;
}

int music(Session& session, const AgentLine& line, const std::string& what) {
  using Which = AgentMusicButton::Which;
  std::optional<Which> which;
  if (what == "play") which = Which::playPause;
  else if (what == "next") which = Which::next;
  else if (what == "previous") which = Which::previous;
  if (!which) return liveCardUsage();
  auto& client = *session.client;
  AgentLiveMusic live(*line.card, session.client);
  live.appear();
  if (!session.awaitAnswer([&] { return client.controlCenter().has_value(); }, "the state of its player"))
    return exitFailed;
  const auto results = client.received("control_result");
  const auto reports = client.received("control_center");
  live.press(*which);
  // What the card shows after the Mac's answer and its next report.
  if (!session.awaitAnswer(
          [&] { return client.received("control_result") != results && client.received("control_center") != reports; },
          "the button"))
    return exitFailed;
  std::cout << live.plainText();
  live.disappear();
  if (const auto& error = client.controlError()) {
    std::cerr << "tethra: " << *error << "\n";
    return exitFailed;
  }
  return exitOk;
}

}  // namespace

std::optional<std::string> resultCardText(Session& session, const AgentLine& line, bool* unanswered) {
  if (!line.card) return std::nullopt;
  auto& client = *session.client;
  const auto& card = *line.card;
  const bool live = isLive(line, client, corvane::HostClock::wallNow());
  // A live card shows the Mac's present state: hold the feed until it is in.
  auto withFeed = [&](auto& model) -> std::optional<std::string> {
    model.appear();
    const bool in = session.awaitAnswer([&] { return client.controlCenter().has_value(); }, "the card's live state");
    std::string out = "live\n" + model.plainText();
    model.disappear();
    if (in) return out;
    if (unanswered) *unanswered = true;
    return std::nullopt;
  };
  switch (card.kind) {
    case Kind::text: return AgentTextCard{card}.plainText();
    case Kind::code: return AgentCodeCard{card}.plainText();
    case Kind::mail: return AgentMailCard{card}.plainText();
    case Kind::view: {
      const auto blocks = ViewBlocks::decode(card.blocks.value_or(""));
      std::vector<ViewBlock> shown;
      for (const auto& b : blocks)
        if (!b.as<ViewBlock::Suggestions>()) shown.push_back(b);
      std::string out = ViewBlocks::plainText(shown);
      const auto chips = viewSuggestions(blocks);
      const bool tappable = client.agentTranscript().suggestionsLiveId() == line.id;
      for (std::size_t i = 0; i < chips.size(); ++i)
        out += "[" + std::to_string(i + 1) + "] " + chips[i] + (tappable ? "" : " (Available after she finishes)") + "\n";
      return out;
    }
    case Kind::toggles: {
      if (!live) return AgentTogglesSnapshot{card, line.at}.plainText();
      AgentLiveToggles model(card, session.client);
      return withFeed(model);
    }
    case Kind::music: {
      if (!live) return AgentMusicSnapshot{card, line.at}.plainText();
      AgentLiveMusic model(card, session.client);
      return withFeed(model);
    }
    default: return std::nullopt;
  }
}

int actOnLiveCard(Session& session, const AgentLine& line, const std::vector<std::string>& words) {
  if (words.size() != 2) return liveCardUsage();
  const auto& client = *session.client;
  const auto now = corvane::HostClock::wallNow();
  const bool toggles = words[0] == "toggle", player = words[0] == "music";
  if (!toggles && !player) return liveCardUsage();
  const auto wanted = toggles ? Kind::toggles : Kind::music;
  if (!line.card || line.card->kind != wanted) {
    std::cerr << "tethra: line " << line.id << " holds no " << AgentCard::rawValue(wanted) << " card\n";
    return exitFailed;
  }
  if (!isLive(line, client, now)) {
    std::cerr << "tethra: the card is frozen · " << frozenReason(line, client, now) << "\n";
    return exitFailed;
  }
  return toggles ? toggle(session, line, words[1]) : music(session, line, words[1]);
}

int tapSuggestion(Session& session, const AgentLine& line, int n, bool allow) {
  auto& client = *session.client;
  if (!line.card || line.card->kind != Kind::view) {
    std::cerr << "tethra: line " << line.id << " holds no structured card\n";
    return exitFailed;
  }
  const auto chips = viewSuggestions(ViewBlocks::decode(line.card->blocks.value_or("")));
  if (n < 1 || n > static_cast<int>(chips.size())) {
    std::cerr << "tethra: the card has " << chips.size() << " suggestion(s)\n";
    return exitFailed;
  }
  if (client.agentTranscript().suggestionsLiveId() != line.id) {
    std::cerr << "tethra: the suggestions are not live · Available after she finishes\n";
    return exitFailed;
  }
  const auto& text = chips[static_cast<std::size_t>(n - 1)];
  // The tap goes the card's way: sent at once with consent on record, else held for the owner's consent.
  auto suggestions = CardSuggestions::forClient(session.client, KitDefaults::standard());
  const auto sentBefore = client.agentTranscript().lines.size();
  suggestions.authorizeRodaziSuggestion(text);
  if (const auto& held = suggestions.aiConsent()) {
    namespace consent = ThirdPartyAIConsent;
    if (!allow) {
      std::cout << consent::title(held->kind) << "\n" << consent::message(held->kind, held->provider) << "\n";
      std::cout.flush();
      std::cerr << "tethra: nothing was sent · run again with --allow to share messages with this provider\n";
      return exitFailed;
    }
    suggestions.accept();
  }
  if (client.agentTranscript().lines.size() == sentBefore) {
    std::cerr << "tethra: the suggestion was not sent\n";
    return exitFailed;
  }
  std::cout << "> " << text << "\n";
  return exitOk;
}

}  // namespace tethra::cli
