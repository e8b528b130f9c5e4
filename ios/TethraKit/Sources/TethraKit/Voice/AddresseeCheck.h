#pragma once
// Whether a hands-free turn was meant for the assistant: a quick test for
// her name, and the instructions of the text-only response in which the
// realtime model picks one of three tools. Pure; written over any transcript
// of the conversation's shape (`lines` with `id`, `role`, `text`, `at`;
// `turnsClosedThrough`, `isBusy`, and its open question).
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace tethra::AddresseeCheck {

// The lower-case spellings her name is heard as.
inline constexpr std::string_view names[] = {"rodazi", "tabina", "tábina", "tebina", "tábyna", "tabyna", "tebyna"};

// True when one of the first two or last two words is her name.
bool namesHer(std::string_view words);
// One line, cut to 240 characters and "…", in straight double quotes.
std::string quoted(std::string_view text);

namespace detail {
std::string joinLines(const std::vector<std::string>& lines);
std::string instructions(std::string_view situation, std::string_view ownerWords);
}  // namespace detail

template <class Transcript>
std::optional<std::string> openQuestionText(const Transcript& t) {
  if constexpr (requires { t.openQuestion(); }) {
    if (auto q = t.openQuestion()) return q->text;
    return std::nullopt;
  } else {
    using Role = typename std::decay_t<decltype(t.lines.front())>::Role;
    for (auto it = t.lines.rbegin(); it != t.lines.rend(); ++it)
      if (it->id > t.turnsClosedThrough && it->role == Role::question && !it->answer) return it->text;
    return std::nullopt;
  }
}

template <class Transcript>
std::string situation(const Transcript& t, corvane::HostClock::WallTime now) {
  using Role = typename std::decay_t<decltype(t.lines.front())>::Role;
  std::vector<std::string> out;
  if (t.isBusy) {
    std::optional<std::string> request;
    for (const auto& l : t.lines)
      if (l.id > t.turnsClosedThrough && l.role == Role::user) request = l.text;
    if (!request)
      for (const auto& l : t.lines)
        if (l.role == Role::user) request = l.text;
    out.push_back("Rodazi is working on the owner's request: " + AddresseeCheck::quoted(request.value_or("unknown")) + ".");
    std::vector<std::string> steps;
    for (const auto& l : t.lines)
      if (l.id > t.turnsClosedThrough && l.role == Role::step) steps.push_back(l.text);
    if (steps.size() > 3) steps.erase(steps.begin(), steps.end() - 3);
    if (!steps.empty()) {
      std::string line = "Her latest steps: ";
      for (std::size_t i = 0; i < steps.size(); ++i) line += (i ? "; " : "") + steps[i];
      out.push_back(line + ".");
    }
  } else {
    out.push_back("Rodazi is not working on anything right now.");
  }
  if (auto q = openQuestionText(t)) out.push_back("She asked the owner and waits for the answer: " + AddresseeCheck::quoted(*q) + ".");
  std::vector<const std::decay_t<decltype(t.lines.front())>*> recent;
  for (const auto& l : t.lines)
    if (l.role == Role::user || l.role == Role::rodazi) recent.push_back(&l);
  if (recent.size() > 6) recent.erase(recent.begin(), recent.end() - 6);
  if (!recent.empty()) {
    out.push_back("The last lines between them, oldest first:");
    for (const auto* l : recent) {
      auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - l->at).count();
      out.push_back(std::string("- ") + (l->role == Role::user ? "Owner" : "Rodazi") + ", " +
                    std::to_string(std::max<int64_t>(ago, 0)) + " s ago: " + AddresseeCheck::quoted(l->text));
    }
  }
  return detail::joinLines(out);
}

template <class Transcript>
std::string instructions(const Transcript& t, std::string_view ownerWords, corvane::HostClock::WallTime now) {
  return detail::instructions(situation(t, now), ownerWords);
}

}  // namespace tethra::AddresseeCheck
