#pragma once
// What the text, code and mail cards show, worked out from the card alone:
// the widgets draw these values, and `tethra agent card` prints their plain
// forms. Every text is the card's verbatim; nothing here is markup.
#include <optional>
#include <string>
#include <string_view>

#include "TethraKit/Assistant/AgentCard.h"

namespace tethra {

// The body rules the text and code cards share.
struct AgentCardBody {
  // Above this many user-perceived characters a body is long without its lines being counted.
  static constexpr std::size_t longCharacters = 4000;
  // Above this many pieces between line feeds (empty ones counted) a body is long.
  static constexpr std::size_t longLines = 40;
  // Lines a folded body shows, long or not.
  static constexpr int foldedLines = 40;

  static bool isLong(std::string_view text);
  // The body grows to its full length or shrinks back to its folded lines with an ease-out of 0.2 s.
  static constexpr double foldSeconds = 0.2;
  // The first `foldedLines` pieces between line feeds, as a folded body starts.
  static std::string_view firstLines(std::string_view text);
};

// "Show more" while folded, "Show less" while unfolded.
struct AgentMoreButton {
  static std::string_view title(bool expanded) { return expanded ? "Show less" : "Show more"; }
};

struct AgentTextCard {
  AgentCard card;
  bool expanded = false;  // the owner unfolded it; a card built anew starts folded

  const std::string& body() const;
  // The title when present and not empty, else the display name of a file-backed card, else none.
  std::optional<std::string> header() const;
  bool isLong() const { return AgentCardBody::isLong(body()); }
  // The body's line limit: 40 while folded, none while unfolded.
  std::optional<int> lineLimit() const {
    return expanded ? std::nullopt : std::optional<int>(AgentCardBody::foldedLines);
  }
  std::string plainText() const;
};

struct AgentCodeCard {
  AgentCard card;
  bool expanded = false;

  const std::string& body() const;
  // The title when present (an empty one stays empty), else the name, else "Code".
  std::string title() const;
  // The language when present and not empty.
  std::optional<std::string> badge() const;
  bool isLong() const { return AgentCardBody::isLong(body()); }
  std::optional<int> lineLimit() const {
    return expanded ? std::nullopt : std::optional<int>(AgentCardBody::foldedLines);
  }
  std::string plainText() const;
};

struct AgentMailCard {
  AgentCard card;

  static constexpr int subjectLines = 2;
  static constexpr int snippetLines = 3;

  std::string sender() const;
  std::optional<std::string> date() const { return card.formattedMailDate(); }
  // The mail's subject; without a mail the card's title, else empty.
  std::string subject() const;
  // The snippet when the card has a mail whose snippet is not empty.
  std::optional<std::string> snippet() const;
  std::optional<std::string> place() const { return place(card.mail); }
  // The account and the mailbox that are present and not empty, joined with " · ".
  static std::optional<std::string> place(const std::optional<AgentCard::Mail>& mail);
  // Sender, date, subject, snippet and place, read as one item.
  std::string accessibilityText() const;
  std::string plainText() const;
};

}  // namespace tethra
