#include "TethraKit/Cards/AgentTextCards.h"

#include <vector>

#include "CorvaneCore/JsonRead.h"

namespace tethra {

namespace {

const std::string& bodyOf(const AgentCard& card) {
  static const std::string empty;
  return card.text ? *card.text : empty;
}

// The body as the card shows it folded or not, then its buttons.
std::string bodyAndFooter(std::string_view body, bool expanded) {
  std::string out;
  const bool isLong = AgentCardBody::isLong(body);
  const auto shown = expanded ? body : AgentCardBody::firstLines(body);
  out += shown;
  if (!out.empty() && out.back() != '\n') out += '\n';
  if (shown.size() < body.size()) out += "…\n";
  out += "[Copy]";
  if (isLong) out += " [" + std::string(AgentMoreButton::title(expanded)) + "]";
  out += '\n';
  return out;
}

}  // namespace

bool AgentCardBody::isLong(std::string_view text) {
  // Counting graphemes stops mattering past the limit in bytes' worth of the
  // smallest character, so a large body is long without being walked twice.
  if (text.size() > longCharacters && corvane::jr::graphemeCount(text) > longCharacters) return true;
  std::size_t pieces = 1;
  for (char c : text)
    if (c == '\n' && ++pieces > longLines) return true;
  return false;
}

std::string_view AgentCardBody::firstLines(std::string_view text) {
  std::size_t at = 0;
  for (int line = 0; line < foldedLines; ++line) {
    const auto feed = text.find('\n', at);
    if (feed == std::string_view::npos) return text;
    if (line == foldedLines - 1) return text.substr(0, feed);
    at = feed + 1;
  }
  return text;
}

const std::string& AgentTextCard::body() const { return bodyOf(card); }

std::optional<std::string> AgentTextCard::header() const {
  if (card.title && !card.title->empty()) return card.title;
  if (card.isFileBacked()) return card.displayName();
  return std::nullopt;
}

std::string AgentTextCard::plainText() const {
  std::string out;
  if (auto h = header()) out += "[" + card.systemImage() + "] " + *h + "\n";
  return out + bodyAndFooter(body(), expanded);
}

const std::string& AgentCodeCard::body() const { return bodyOf(card); }

std::string AgentCodeCard::title() const {
  if (card.title) return *card.title;
  if (card.name) return *card.name;
  return "Code";
}

std::optional<std::string> AgentCodeCard::badge() const {
  if (card.language && !card.language->empty()) return card.language;
  return std::nullopt;
}

std::string AgentCodeCard::plainText() const {
  std::string out = "[" + card.systemImage() + "] " + title();
  if (auto b = badge()) out += "  (" + *b + ")";
  return out + "\n" + bodyAndFooter(body(), expanded);
}

std::string AgentMailCard::sender() const { return card.mail ? card.mail->from : std::string(); }

std::string AgentMailCard::subject() const {
  if (card.mail) return card.mail->subject;
  return card.title.value_or("");
}

std::optional<std::string> AgentMailCard::snippet() const {
  if (card.mail && !card.mail->snippet.empty()) return card.mail->snippet;
  return std::nullopt;
}

std::optional<std::string> AgentMailCard::place(const std::optional<AgentCard::Mail>& mail) {
  if (!mail) return std::nullopt;
  std::string joined;
  for (const auto* part : {&mail->account, &mail->mailbox}) {
    if (!*part || (*part)->empty()) continue;
    if (!joined.empty()) joined += " · ";
    joined += **part;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::string AgentMailCard::accessibilityText() const {
  std::vector<std::string> parts{sender()};
  if (auto d = date()) parts.push_back(*d);
  parts.push_back(subject());
  if (auto s = snippet()) parts.push_back(*s);
  if (auto p = place()) parts.push_back(*p);
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

std::string AgentMailCard::plainText() const {
  std::string out = "[" + card.systemImage() + "] " + sender();
  if (auto d = date()) out += "  " + *d;
  out += "\n" + subject() + "\n";
  if (auto s = snippet()) out += *s + "\n";
  if (auto p = place()) out += *p + "\n";
  return out;
}

}  // namespace tethra
