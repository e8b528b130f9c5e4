#include "CardCommand.h"

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>

#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Cards/AgentFileFetch.h"
#include "TethraKit/Cards/FileOpener.h"
#include "TethraSession.h"

namespace tethra::cli {

namespace {
using namespace std::chrono_literals;
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
}  // namespace

const char* cardUsage() { return "  tethra agent card <line> [--fetch] [--save FILE]\n"; }

int agentCard(Session& session, const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::cerr << "usage:\n" << cardUsage();
    return exitUsage;
  }
  int64_t id = 0;
  const auto& number = args[2];
  if (auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
      ec != std::errc() || end != number.data() + number.size()) {
    std::cerr << "usage:\n" << cardUsage();
    return exitUsage;
  }
  bool fetch = false;
  std::optional<std::string> saveTo;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--fetch") fetch = true;
    else if (args[i] == "--save" && i + 1 < args.size()) saveTo = args[++i];
    else {
      std::cerr << "usage:\n" << cardUsage();
      return exitUsage;
    }
  }
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // Right after the welcome the Mac sends its assistant's history (it may be in before `connect` returns).
  const auto epoch = c.conversationEpoch();
  auto find = [&c, id] {
    const auto& lines = c.agentTranscript().lines;
    return std::find_if(lines.begin(), lines.end(), [id](const AgentLine& l) { return l.id == id; });
  };
  session.runUntil([&] { return c.conversationEpoch() != epoch || find() != c.agentTranscript().lines.end(); }, 3s);
  const auto& lines = c.agentTranscript().lines;
  auto it = find();
  if (it == lines.end() || it->role != AgentLine::Role::card || !it->card) {
    std::cerr << "No card on that line.\n";
    return exitFailed;
  }
  const AgentLine line = *it;
  std::cout << AgentCardRules::plainText(line);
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

}  // namespace tethra::cli
