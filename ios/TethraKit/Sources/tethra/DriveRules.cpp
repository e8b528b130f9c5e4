#include "DriveRules.h"

#include <algorithm>
#include <sstream>

#include "TethraKit/Client/MirrorClient.h"

namespace tethra::cli {

std::string dialogsText(const MirrorClient& client) {
  std::ostringstream out;
  for (const auto& d : client.systemDialogs()) {
    out << "dialog " << d.id << ": " << d.title << " — " << d.message << "\n";
    for (const auto& choice : d.choices)
      out << "  " << choice.index << ": " << choice.title << (choice.isDefault ? " (default)" : "") << "\n";
  }
  for (const auto& p : client.systemPrompts()) {
    out << "prompt " << p.id << ": " << p.owner << (p.title.empty() ? "" : " — " + p.title) << " (" << p.size.width
        << "×" << p.size.height << (p.kind ? ", " + std::string(rawValue(*p.kind)) : "")
        << (p.isProtected ? ", password" : "") << (p.showsAsCard() ? ", card" : ", floating") << ")\n";
  }
  // The listed dialogs and the ones pressed a moment ago, which the Mac has not yet said are gone.
  const auto alerts = client.systemDialogIds();
  if (!alerts.empty()) {
    out << "native alerts:";
    for (auto id : alerts) out << " " << id;
    out << "\n";
  }
  return out.str();
}

PressOutcome pressOutcome(const MirrorClient& client, int64_t id, corvane::HostClock::duration sincePress) {
  if (!client.isConnected()) return PressOutcome::lost;
  const auto& dialogs = client.systemDialogs();
  if (std::any_of(dialogs.begin(), dialogs.end(), [&](const SystemDialogCard& d) { return d.id == id; }))
    return PressOutcome::shownAgain;
  if (client.systemDialogIds().count(id) || sincePress >= SystemDialogCard::answerGrace) return PressOutcome::unconfirmed;
  return PressOutcome::closed;
}

std::optional<TabPoint> grabAnchor(const TextCaret& caret, TextEdge edge) {
  if (!caret.hasSelection() || edge == TextEdge::caret) return std::nullopt;
  const auto& bar = edge == TextEdge::start ? *caret.end : *caret.start;
  return TabPoint{bar.x, bar.y + bar.h / 2};
}

std::optional<int64_t> floatingBase(const std::vector<MirrorTab>& tabs, const MirrorTab& floating) {
  if (!floating.basePid) return std::nullopt;
  for (const auto& t : tabs)
    if (t.id != floating.id && !t.isPrompt && !t.isDisplay() && t.pid == floating.basePid) return t.id;
  return std::nullopt;
}

}  // namespace tethra::cli
