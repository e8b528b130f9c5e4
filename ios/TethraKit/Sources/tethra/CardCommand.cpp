#include "CardCommand.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "ExitCodes.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Cards/AgentFileFetch.h"
#include "TethraKit/Cards/FileOpener.h"
#include "LiveCardCommands.h"
#include "TethraSession.h"

namespace tethra::cli {

namespace {
using namespace std::chrono_literals;

std::optional<int64_t> lineNumber(const std::string& number) {
  int64_t id = 0;
  if (auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
      ec != std::errc() || end != number.data() + number.size())
    return std::nullopt;
  return id;
}

// Connects and finds the card line `id` in the conversation a Mac with an assistant sends right
// after the welcome (it may be in before `connect` returns); none, with the reason printed, otherwise.
std::optional<AgentLine> cardLine(Session& session, int64_t id) {
  if (!session.connect()) return std::nullopt;
  auto& c = *session.client;
  session.readKeptConversation();
  if (c.hasAgent() &&
      !session.awaitAnswer([&] { return c.received("agent_history") > 0; }, "its assistant's conversation"))
    return std::nullopt;
  const auto& lines = c.agentTranscript().lines;
  auto it = std::find_if(lines.begin(), lines.end(), [id](const AgentLine& l) { return l.id == id; });
  if (it == c.agentTranscript().lines.end() || it->role != AgentLine::Role::card || !it->card) {
    std::cerr << "No card on that line.\n";
    return std::nullopt;
  }
  return *it;
}
}  // namespace

const char* cardUsage() {
  return "  tethra agent card <line> [--fetch] [--save FILE]\n"
         "  tethra agent card <line> toggle wifi|bluetooth|dark\n"
         "  tethra agent card <line> music play|next|previous\n"
         "  tethra agent suggest <line> <n> [--allow]\n";
}

int agentCard(Session& session, const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::cerr << "usage:\n" << cardUsage();
    return exitUsage;
  }
  const auto number = lineNumber(args[2]);
  if (!number) {
    std::cerr << "usage:\n" << cardUsage();
    return exitUsage;
  }
  const int64_t id = *number;
  bool fetch = false;
  std::optional<std::string> saveTo;
  // A live card's action: "toggle wifi" or "music next".
  std::vector<std::string> action;
  if (args.size() == 5 && (args[3] == "toggle" || args[3] == "music")) action = {args[3], args[4]};
  for (std::size_t i = 3; i < args.size() && action.empty(); ++i) {
    if (args[i] == "--fetch") fetch = true;
    else if (args[i] == "--save" && i + 1 < args.size()) saveTo = args[++i];
    else {
      std::cerr << "usage:\n" << cardUsage();
      return exitUsage;
    }
  }
  auto found = cardLine(session, id);
  if (!found) return exitFailed;
  auto& c = *session.client;
  const AgentLine line = *found;
  if (!action.empty()) return actOnLiveCard(session, line, action);
  bool unanswered = false;
  if (auto shown = resultCardText(session, line, &unanswered)) {
    std::cout << *shown;
    if (auto caption = AgentCardRules::captionRow(*line.card)) std::cout << "caption: " << *caption << "\n";
  } else if (unanswered) {
    return exitFailed;
  } else {
    std::cout << AgentCardRules::plainText(line);
  }
  if (!fetch && !saveTo) return exitOk;
  if (!AgentCard::isFileKind(line.card->kind)) {
    std::cerr << "tethra: that card holds no file\n";
    return exitFailed;
  }
  auto files = AgentFileFetch::make();
  auto result = std::make_shared<std::optional<std::optional<std::string>>>();
  boost::asio::co_spawn(c.mainContext(), files->load(*line.card, session.client),
                        [result](std::exception_ptr error, std::optional<std::string> path) {
                          if (!error) *result = std::move(path);
                        });
  session.runUntil([&] { return result->has_value(); }, std::chrono::hours(2));
  if (!result->has_value() || !**result) {
    std::cerr << "tethra: " << files->failureText().value_or("the file did not arrive") << "\n";
    return exitFailed;
  }
  const auto& path = ***result;
  if (fetch) std::cout << "fetched: " << path << "\n";
  if (saveTo) {
    if (auto why = ShareSink::saveCopy(path, *saveTo)) {
      std::cerr << "tethra: " << *why << "\n";
      return exitFailed;
    }
    std::cout << "saved: " << *saveTo << "\n";
  }
  return exitOk;
}

int agentSuggest(Session& session, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] != "--allow") words.push_back(args[i]);
  const auto id = words.size() == 2 ? lineNumber(words[0]) : std::nullopt;
  const auto n = words.size() == 2 ? lineNumber(words[1]) : std::nullopt;
  if (!id || !n) {
    std::cerr << "usage:\n" << cardUsage();
    return exitUsage;
  }
  auto line = cardLine(session, *id);
  if (!line) return exitFailed;
  return tapSuggestion(session, *line, *n, std::find(args.begin(), args.end(), "--allow") != args.end());
}

}  // namespace tethra::cli
