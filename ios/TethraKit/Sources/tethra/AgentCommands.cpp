#include "AgentCommands.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "CardCommand.h"
#include "DriveCommands.h"
#include "ExitCodes.h"
#include "LiveCardCommands.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Conversation/AgentImageDecoder.h"
#include "TethraKit/Conversation/AgentQuestionCard.h"
#include "TethraKit/Conversation/HerScreen.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKit/Conversation/RodaziGallery.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Conversation/TranscriptRows.h"
#include "TethraSession.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
using WallTime = corvane::HostClock::WallTime;

// How long a turn is followed before the command gives it up.
constexpr auto followLimit = std::chrono::minutes(30);

int usage() {
  std::cerr << "usage:\n" << agentConversationUsage();
  return exitUsage;
}

// A flag among the words after `agent <command>`.
bool flagAfterCommand(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] == flag) return true;
  return false;
}

std::optional<int64_t> wholeNumber(const std::string& text) {
  int64_t n = 0;
  if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return n;
}

// Connects and waits for the conversation a Mac with an assistant sends
// right after its welcome (a Mac that finds this device up to date sends only
// "same", and the saved transcript stands).
bool openConversation(Session& session) {
  if (!session.connect()) return false;
  auto& c = *session.client;
  session.readKeptConversation();
  return !c.hasAgent() ||
         session.awaitAnswer([&] { return c.received("agent_history") > 0; }, "its assistant's conversation");
}

// The conversation view without a screen, on screen from the start. tethra
// has no live voice session; its biometric confirmation is the installed
// owner check (the password on the terminal).
std::shared_ptr<RodaziViewModel> conversationView(Session& session) {
  RodaziViewModel::Setup setup;
  setup.client = session.client;
  setup.isOpen = true;
  auto view = RodaziViewModel::make(std::move(setup));
  view->appear();
  return view;
}

// Text indented under a row's line number.
std::string indented(const std::string& text, std::string_view head) {
  std::string out;
  std::string pad(head.size(), ' ');
  std::istringstream in(text);
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    out += (first ? std::string(head) : pad) + line + "\n";
    first = false;
  }
  if (first) out += std::string(head) + "\n";
  return out;
}

// The line a row stands for: its own, or an activity's first.
int64_t lineIdOf(const TranscriptRows::Row& row) {
  if (const auto* line = std::get_if<AgentLine>(&row.item.content)) return line->id;
  const auto& group = std::get<ActivityGroup>(row.item.content);
  return group.lines.empty() ? 0 : group.lines.front().id;
}

// A card line in words, as `tethra agent card` prints it (a structured answer's chips numbered).
std::string cardText(Session& session, const AgentLine& line) {
  if (auto shown = resultCardText(session, line)) {
    if (line.card)
      if (auto caption = AgentCardRules::captionRow(*line.card)) *shown += "caption: " + *caption + "\n";
    return *shown;
  }
  return AgentCardRules::plainText(line);
}

bool isOwners(const TranscriptRows::Row& row) {
  const auto* line = std::get_if<AgentLine>(&row.item.content);
  return line && line->role == AgentLine::Role::user;
}

// Prints the conversation's top bar and rows in their plain-text forms;
// again, row by row, as they change.
class ChatPrinter {
 public:
  ChatPrinter(Session& session, std::shared_ptr<RodaziViewModel> view, bool all)
      : session_(session), view_(std::move(view)), all_(all) {}

  // Everything that changed since the last call: the top bar, then each row whose words changed.
  void print() {
    const auto now = corvane::HostClock::wallNow();
    if (auto bar = view_->topBarText(now); bar != bar_) {
      std::cout << bar << "\n";
      bar_ = std::move(bar);
    }
    const auto& rows = view_->rows();
    once(rows.empty, printedEmpty_, [] {
      return "\u2726 " + std::string(RodaziViewModel::emptyTitle) + "\n    " + std::string(RodaziViewModel::emptyBody);
    });
    // The turn opens with the owner's words, the history's last row.
    for (std::size_t i = 0; i < rows.history.size(); ++i)
      if (all_ || (i + 1 == rows.history.size() && isOwners(rows.history[i]))) printRow(rows.history[i], now);
    for (const auto& row : rows.turn) printRow(row, now);
    const auto thinking = view_->thinkingRow();
    if (thinking && thinking->text != thinking_) std::cout << "    " << thinking->plainText() << "\n";
    thinking_ = thinking ? thinking->text : std::string();
    once(view_->showsHandBack(), printedHandBack_, [] {
      return std::string(RodaziViewModel::handBackText) + "   [" + std::string(RodaziViewModel::handBackButton) +
             "] · tethra agent hand-back";
    });
    std::cout.flush();
  }

 private:
  // A block that shows while `on`, printed as it appears.
  template <class Text>
  static void once(bool on, bool& printed, Text text) {
    if (on && !printed) std::cout << "    " << text() << "\n";
    printed = on;
  }

  std::string rowText(const TranscriptRows::Row& row, WallTime now) {
    if (std::holds_alternative<ActivityGroup>(row.item.content)) {
      auto activity = view_->activityRow(row);
      // A finished run is printed unfolded: a printed row cannot be tapped open later.
      if (!row.live) activity.toggle(corvane::HostClock::now());
      return activity.plainText(now, MarkdownCache::shared());
    }
    const auto line = view_->lineView(row);
    switch (line.look()) {
      case RodaziLineView::Look::question: {
        // Options numbered, as `tethra agent answer` takes them.
        const auto card = line.question();
        if (card.form() != AgentQuestionCard::Form::options) break;
        std::string out = "? " + card.question();
        const auto options = card.options();
        for (std::size_t i = 0; i < options.size(); ++i) out += "\n[" + std::to_string(i + 1) + "] " + options[i].text;
        return out;
      }
      case RodaziLineView::Look::card: {
        // Worked out once per line: a live card holds the Mac's feed for its words. Other cards
        // are read afresh, since a structured answer's chips come alive when her turn ends.
        const auto kind = line.line.card ? std::optional(line.line.card->kind) : std::nullopt;
        if (kind != AgentCard::Kind::toggles && kind != AgentCard::Kind::music) return cardText(session_, line.line);
        auto it = cards_.find(line.line.id);
        if (it == cards_.end()) it = cards_.emplace(line.line.id, cardText(session_, line.line)).first;
        return it->second;
      }
      default: break;
    }
    return line.plainText(MarkdownCache::shared(), AgentImageDecoder::shared());
  }

  void printRow(const TranscriptRows::Row& row, WallTime now) {
    auto text = rowText(row, now);
    while (text.ends_with('\n')) text.pop_back();
    auto& shown = shown_[row.item.id()];
    if (shown == text) return;
    shown = text;
    char head[16];
    std::snprintf(head, sizeof head, "%3lld ", static_cast<long long>(lineIdOf(row)));
    std::cout << indented(text, head);
  }

  Session& session_;
  std::shared_ptr<RodaziViewModel> view_;
  bool all_;
  std::string bar_, thinking_;
  std::map<std::string, std::string> shown_;
  std::map<int64_t, std::string> cards_;
  bool printedEmpty_ = false, printedHandBack_ = false;
};

// Whether the turn waits for nothing but the owner: done, or a question of hers open.
bool waitsForOwner(const MirrorClient& c) {
  const auto& t = c.agentTranscript();
  return !t.isBusy || t.openQuestion().has_value();
}

// Follows the turn to its end (or to her next question), printing as it goes.
int follow(Session& session, ChatPrinter& printer) {
  auto& c = *session.client;
  printer.print();
  // Without her no turn can run, whatever a kept conversation last showed: nothing to follow.
  if (!c.hasAgent()) {
    std::cerr << notSetUpLine;
    return exitFailed;
  }
  const bool ended = session.runUntil(
      [&] {
        printer.print();
        return waitsForOwner(c) || !c.isConnected();
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(followLimit));
  printer.print();
  if (!c.isConnected()) {
    std::cerr << "tethra: the link to the Mac was lost\n";
    return exitFailed;
  }
  if (!ended) {
    std::cerr << "tethra: she is still working · run tethra agent chat --follow to follow on\n";
    return exitFailed;
  }
  return exitOk;
}

int chat(TethraState& state, const std::vector<std::string>& args) {
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] != "--follow" && args[i] != "--all") return usage();
  Session session(state);
  if (!openConversation(session)) return exitFailed;
  ChatPrinter printer(session, conversationView(session), flagAfterCommand(args, "--all"));
  if (!flagAfterCommand(args, "--follow")) {
    printer.print();
    return exitOk;
  }
  return follow(session, printer);
}

int answer(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() != 4) return usage();
  const auto id = wholeNumber(args[2]);
  const auto n = wholeNumber(args[3]);
  if (!id || !n) return usage();
  Session session(state);
  if (!openConversation(session)) return exitFailed;
  auto view = conversationView(session);
  const auto* row = view->rowOfLine(*id);
  if (!row || !std::holds_alternative<AgentLine>(row->item.content) ||
      view->lineView(*row).look() != RodaziLineView::Look::question) {
    std::cerr << "tethra: line " << *id << " holds no question · tethra agent chat shows her open question on its line\n";
    return exitFailed;
  }
  const auto line = view->lineView(*row);
  const auto card = line.question();
  switch (card.form()) {
    case AgentQuestionCard::Form::options: break;
    case AgentQuestionCard::Form::answered:
      std::cerr << "tethra: that question is answered already (" << card.note() << ")\n";
      return exitFailed;
    case AgentQuestionCard::Form::hint:
      std::cerr << "tethra: that question has no options · answer it with tethra agent say <text>\n";
      return exitFailed;
    case AgentQuestionCard::Form::notAnswered:
      std::cerr << "tethra: that question is closed (" << card.note() << ")\n";
      return exitFailed;
  }
  const auto options = card.options();
  if (*n < 1 || *n > static_cast<int64_t>(options.size())) {
    std::cerr << "tethra: the question has " << options.size() << " option(s)\n";
    return exitFailed;
  }
  ChatPrinter printer(session, view, false);
  auto& c = *session.client;
  const auto events = c.received("agent_event");
  view->answer(line.line, options[static_cast<std::size_t>(*n - 1)].text);
  // Her turn goes on from the Mac's next event.
  if (!session.awaitAnswer([&] { return c.received("agent_event") != events; }, "the answer")) return exitFailed;
  return follow(session, printer);
}

int newConversation(TethraState& state, const std::vector<std::string>& args) {
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] != "--yes") return usage();
  Session session(state);
  if (!openConversation(session)) return exitFailed;
  auto view = conversationView(session);
  view->tapNewConversation();
  if (!flagAfterCommand(args, "--yes")) {
    if (const auto alert = view->resetAlert()) std::cout << alert->title << "\n" << alert->message << "\n";
    std::cout.flush();
    if (!confirmedOnTerminal("New conversation?")) {
      view->cancelReset();
      std::cerr << "tethra: nothing was sent · add --yes to start a new conversation\n";
      return exitUsage;
    }
  }
  view->confirmReset();
  // The Mac confirms with its own reset; the new transcript stands here either way.
  ChatPrinter(session, view, false).print();
  return exitOk;
}

int freeMode(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[2] != "on" && args[2] != "off")) return usage();
  const bool wanted = args[2] == "on";
  Session session(state);
  if (!openConversation(session)) return exitFailed;
  auto view = conversationView(session);
  auto& c = *session.client;
  auto status = [&] { std::cout << view->topBarText(corvane::HostClock::wallNow()) << "\n"; };
  if (view->freeModeOn(corvane::HostClock::wallNow()) == wanted) {
    status();
    return exitOk;
  }
  // The switch: off at once, on once the owner confirms.
  using Outcome = RodaziViewModel::FreeModeOutcome;
  auto outcome = std::make_shared<std::optional<Outcome>>();
  boost::asio::co_spawn(c.mainContext(), view->switchFreeMode(corvane::HostClock::wallNow()),
                        [outcome](std::exception_ptr error, Outcome done) {
                          *outcome = error ? Outcome::refused : done;
                        });
  session.runUntil([&] { return outcome->has_value(); }, std::chrono::minutes(5));
  if (outcome->value_or(Outcome::refused) == Outcome::refused) {
    if (const auto alert = view->freeModeAlert()) std::cout << alert->title << "\n" << alert->message << "\n";
    std::cout.flush();
    std::cerr << "tethra: free mode stays off · nothing was sent\n";
    return exitFailed;
  }
  // The switch follows the Mac's report of its mode.
  const bool reported = session.runUntil([&] { return view->freeModeOn(corvane::HostClock::wallNow()) == wanted; }, 5s);
  status();
  if (!reported) {
    std::cerr << "tethra: the Mac did not report free mode " << (wanted ? "on" : "off") << "\n";
    return exitFailed;
  }
  return exitOk;
}

int handBack(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  Session session(state);
  if (!openConversation(session)) return exitFailed;
  auto view = conversationView(session);
  if (!view->showsHandBack()) {
    std::cerr << "tethra: there is nothing to hand back · she has the Mac, or you did not take it over\n";
    return exitFailed;
  }
  ChatPrinter printer(session, view, false);
  auto& c = *session.client;
  const auto events = c.received("agent_event");
  view->tapHandBack();
  // Her turn goes on from the Mac's next event.
  if (!session.awaitAnswer([&] { return c.received("agent_event") != events; }, "the hand-back")) return exitFailed;
  return follow(session, printer);
}

int windows(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // Her windows and their thumbnails come while the gallery is on screen.
  const auto lists = c.received("agent_windows");
  c.setGallery(true);
  if (!session.awaitAnswer([&] { return c.received("agent_windows") != lists; }, "her window list")) return exitFailed;
  const auto list = c.agentWindows();
  const auto acting = RodaziGallery::actingTab(c.agentPointers());
  const auto holding = c.rodaziHoldingWindowIds();
  c.setGallery(false);
  std::cout << RodaziGallery::title << "\n";
  if (list.empty()) {
    std::cout << RodaziGallery::emptyLine << "\n";
    return exitOk;
  }
  const auto [left, right] = Masonry::split(list);
  auto column = [&](const char* name, const std::vector<AgentWindow>& windows) {
    std::cout << name << "\n";
    for (const auto& w : windows)
      std::cout << "  " << w.app << " · "
                << RodaziGallery::detail(w, acting == w.tab, holding.count(w.windowId) > 0) << "   (window "
                << w.windowId << ", tab " << w.tab << ", " << w.width << " x " << w.height << ")\n";
  };
  column("left:", left);
  column("right:", right);
  return exitOk;
}

int watchWindow(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() != 3) return usage();
  const auto windowId = wholeNumber(args[2]);
  if (!windowId || *windowId <= 0) return usage();
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // The Mac's tab list comes right after the welcome: the card asks only for a window it does not show yet.
  if (!session.awaitAnswer([&] { return c.received("tabs") > 0; }, "its tab list")) return exitFailed;
  if (HerScreen::needsWatch(HerScreen::Seen::of(c), *windowId))
    std::cout << "asking the Mac for window " << *windowId << "\n";
  else
    std::cout << "window " << *windowId << " is the front tab already\n";
  c.clearTakeover();
  HerScreen::watch(*windowId, c);
  std::cout.flush();
  // A Mac that another device drives answers at once that it will not open the window.
  const bool showing = session.runUntil(
      [&] { return HerScreen::isShowing(HerScreen::Seen::of(c), *windowId) || openRefusedAsBusy(c, *windowId); }, 15s);
  const auto seen = HerScreen::Seen::of(c);
  std::cout << HerScreen::caption(HerScreen::appName(seen, *windowId)) << "\n";
  if (!showing || !HerScreen::isShowing(seen, *windowId)) {
    std::cout << HerScreen::waitingLine << "\n";
    if (const auto busy = openRefusedAsBusy(c, *windowId))
      std::cerr << "tethra: the Mac did not open window " << *windowId << ": " << *busy << "\n";
    else
      std::cerr << "tethra: no picture of window " << *windowId << " came\n";
    return exitFailed;
  }
  char aspect[32];
  std::snprintf(aspect, sizeof aspect, "%.2f", HerScreen::aspect(seen, *windowId));
  std::cout << "showing " << std::lround(seen.videoSize.width) << " x " << std::lround(seen.videoSize.height)
            << " · aspect " << aspect << "\n";
  std::cout << HerScreen::fullStatus(seen, *windowId) << "\n";
  return exitOk;
}

}  // namespace

const char* agentConversationUsage() {
  return "  tethra agent chat [--follow] [--all]\n"
         "  tethra agent answer <line> <n>\n"
         "  tethra agent new [--yes]\n"
         "  tethra agent free on|off\n"
         "  tethra agent hand-back\n"
         "  tethra agent windows\n"
         "  tethra agent watch <windowId>\n";
}

std::string sayLineText(Session& session, const AgentLine& line) {
  switch (line.role) {
    case AgentLine::Role::user: return "> " + line.text + "\n";
    case AgentLine::Role::card: return indented(cardText(session, line), "card: ");
    case AgentLine::Role::question: {
      std::string text = line.text;
      for (std::size_t i = 0; i < line.options.size(); ++i) text += "\n[" + std::to_string(i + 1) + "] " + line.options[i];
      return indented(text, "question: ");
    }
    default: break;
  }
  return indented(line.text, std::string(AgentLine::rawValue(line.role)) + ": ");
}

std::optional<int> runAgentConversationCommand(TethraState& state, const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  const auto& what = args[1];
  if (what == "chat") return chat(state, args);
  if (what == "answer") return answer(state, args);
  if (what == "new") return newConversation(state, args);
  if (what == "free") return freeMode(state, args);
  if (what == "hand-back") return handBack(state, args);
  if (what == "windows") return windows(state, args);
  if (what == "watch") return watchWindow(state, args);
  return std::nullopt;
}

}  // namespace tethra::cli
