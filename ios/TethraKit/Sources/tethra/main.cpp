// tethra: a device on the command line. It pairs with a Mac from the Mac's
// pairing link, connects as a phone would, lists what the Mac offers, saves a
// decoded frame of a Mac window as PNG and asks for keyframes.
//
//   tethra help [command]
//   tethra pair <link> [--yes]
//   tethra pair-code <code>
//   tethra connect [--windows]
//   tethra tab <windowId> --png FILE
//   tethra tab close <tab>
//   tethra keyframe
//   tethra watch <tab> [--seconds N] [--png FILE]
//   tethra view [TAB] (the window of tethra-view)
//   tethra agent say <text> [--allow]
//   tethra agent card <line> [--fetch] [--save FILE]
//   tethra agent card <line> toggle wifi|bluetooth|dark
//   tethra agent card <line> music play|next|previous
//   tethra agent suggest <line> <n> [--allow]
//   tethra agent chat | answer | new | free | hand-back | windows | watch (AgentCommands.h)
//   tethra macs [use N | import-icloud [--apply]], tethra route [choice] (MacCommands.h)
//   and the commands that drive the Mac (DriveCommands.h), move files (FileCommands.h)
//   and use the clipboard (ClipCommands.h)
//   tethra terminal [SESSION] [--yes] (TerminalCommand.h)
//   tethra code ... (CodeCommands.h)
//   tethra voice enroll A.wav B.wav C.wav D.wav [--replace] (EnrollCommand.h)
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "AccountCommands.h"
#include "AgentCommands.h"
#include "CardCommand.h"
#include "ClipCommands.h"
#include "DictateCommand.h"
#include "CodeCommands.h"
#include "DeskCommands.h"
#include "DriveCommands.h"
#include "EnrollCommand.h"
#include "ExitCodes.h"
#include "FileCommands.h"
#include "LinkCommand.h"
#include "PasteCommands.h"
#include "RescueCommand.h"
#include "MacCommands.h"
#include "CorvaneCore/HostClock.h"
#include "TabPicture.h"
#include "TerminalCommand.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Connection/NetworkWatch.h"
#include "TethraKit/Connection/ReachabilityText.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Panel/AIConsent.h"
#include "TethraKit/Pairing/PairingLinkReader.h"
#include "TethraKit/Pairing/VornPairingClient.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Settings/PreferenceMigration.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraKit/Voice/Enrollment.h"
#include "TethraKit/Voice/VoiceText.h"
#include "TethraOwnerAuth.h"
#include "TethraSession.h"
#include "TethraState.h"
#include "TunnelDialer.h"
#include "platform/DevicePasteboards.h"

using namespace tethra;
using namespace std::chrono_literals;

namespace {

using tethra::cli::exitFailed;
using tethra::cli::exitOk;
using tethra::cli::exitUsage;

// Every command's lines of usage, in the order help lists them.
std::string usageText() {
  return std::string("  tethra help [command]\n"
                     "  tethra pair <link> [--yes]\n"
                     "  tethra pair-code <code>\n"
                     "  tethra connect [--windows]\n"
                     "  tethra tab <windowId> --png FILE\n"
                     "  tethra tab close <tab>\n"
                     "  tethra keyframe\n"
                     "  tethra watch <tab> [--seconds N] [--png FILE]   (N whole seconds, 1 to 3600)\n"
                     "  tethra view [TAB]\n"
                     "  tethra agent say <text> [--allow]\n"
                     "  tethra agent card <line> [--fetch] [--save FILE]\n"
                     "  tethra agent card <line> toggle wifi|bluetooth|dark\n"
                     "  tethra agent card <line> music play|next|previous\n"
                     "  tethra agent suggest <line> <n> [--allow]\n") +
         cli::agentConversationUsage() + "  tethra update [--follow]\n" + cli::driveUsage() + cli::deskUsage() +
         cli::fileUsage() + cli::pasteUsage() + cli::clipUsage() + cli::terminalUsage() +
         cli::codeUsage() + cli::macsUsage() + cli::rescueUsage() + cli::accountUsage() + cli::linkUsage() +
         cli::dictateUsage() + cli::voiceUsage();
}

// The commands a usage line is about: the word after "tethra" (split at `|`:
// "hold|long-press") and each word after a " | " outside brackets
// ("tethra lock | unlock"). On a line whose second word is a plain word the
// alternatives are that command's subcommands ("tethra code status | install"),
// not commands of their own.
std::vector<std::string> commandsOf(std::string_view line) {
  std::vector<std::string> out;
  auto addWord = [&](std::string_view word) {
    std::size_t start = 0;
    for (;;) {
      const auto bar = word.find('|', start);
      const auto piece = word.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
      if (!piece.empty()) out.emplace_back(piece);
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
  };
  auto wordAt = [&](std::size_t from) {
    const auto end = line.find(' ', from);
    return line.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
  };
  const auto at = line.find("tethra ");
  if (at == std::string_view::npos) return out;
  const std::size_t first = at + 7;
  const auto command = wordAt(first);
  addWord(command);
  const std::size_t secondAt = first + command.size() + 1;
  const auto second = secondAt < line.size() ? wordAt(secondAt) : std::string_view{};
  const bool subcommands = !second.empty() && std::all_of(second.begin(), second.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '-';
  });
  if (subcommands) return out;
  int depth = 0;
  for (std::size_t i = first; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '[' || c == '(') ++depth;
    else if (c == ']' || c == ')') --depth;
    else if (depth == 0 && line.substr(i, 3) == " | ") addWord(wordAt(i + 3));
  }
  return out;
}

std::vector<std::string> usageLines() {
  std::vector<std::string> lines;
  std::istringstream in(usageText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The usage lines that name `command`; none when it is no command.
std::vector<std::string> usageOf(std::string_view command) {
  std::vector<std::string> out;
  for (const auto& line : usageLines()) {
    const auto names = commandsOf(line);
    if (std::find(names.begin(), names.end(), command) != names.end()) out.push_back(line);
  }
  return out;
}

// Every command's name, in the order help lists them.
std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const auto& line : usageLines())
    for (auto& name : commandsOf(line))
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  return names;
}

// The line for a word that names no command: the commands a slip of one or two
// letters away from it ("conect", "conncet"), when there are such, else the list.
std::string noCommandLine(const std::string& word) {
  // A slip changes at most a third of the word (one letter of "tav", two of
  // "conncet"), so a word of its own is not taken for a command.
  const int allowed = std::min<int>(2, int(word.size()) / 3);
  std::vector<std::string> near;
  int best = allowed + 1;
  for (const auto& name : commandNames()) {
    const int d = PhraseProgress::editDistance(word, name);
    if (d > allowed || d > best) continue;
    if (d < best) near.clear();
    best = d;
    near.push_back(name);
  }
  std::string line = "tethra: no command \"" + word + "\" · ";
  if (near.empty()) return line + "run tethra help for the list\n";
  std::string names;
  for (std::size_t i = 0; i < near.size(); ++i) names += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + near[i];
  return line + "did you mean " + names + "? run tethra help " + near.front() + " for its usage\n";
}

// The flags that take a value, each given as the next word.
constexpr std::array<std::string_view, 20> valueFlags = {
    "--app",  "--clicks",  "--filter", "--input", "--menu-seq", "--mod",   "--mode",    "--older", "--out",  "--pick",
    "--png",  "--project", "--save",   "--seconds", "--sort",   "--tab",   "--thumbs",  "--wait",  "--wav",  "--window"};

bool isFlag(std::string_view word) {
  return std::find(valueFlags.begin(), valueFlags.end(), word) != valueFlags.end();
}

// The first flag whose value is left off: the last word, or followed straight
// by another flag ("--tab --window 101"). A command would read it as not
// given, and act on another tab or write no file.
std::optional<std::string> flagWithoutValue(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!isFlag(args[i])) continue;
    const bool flagFollows = i + 1 < args.size() && args[i + 1].size() > 2 && args[i + 1].starts_with("--");
    if (i + 1 == args.size() || flagFollows) return args[i];
    ++i;
  }
  return std::nullopt;
}

// "--tab is missing its value" with the usage line of the command that names the flag.
std::string missingValueLine(const std::string& command, const std::string& flag) {
  const auto lines = usageOf(command);
  auto usage = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(flag) != std::string::npos; });
  std::string line = "tethra: " + flag + " is missing its value · ";
  if (usage == lines.end()) return line + "run tethra help " + command + "\n";
  return line + "usage: " + usage->substr(usage->find_first_not_of(' ')) + "\n";
}

// Whether `word` is written as a flag: two dashes and a name of letters,
// digits and dashes ("--seconds"). Text that only starts with dashes
// ("-- a note") is a command's word.
bool looksLikeFlag(std::string_view word) {
  if (word.size() < 3 || !word.starts_with("--")) return false;
  return std::all_of(word.begin() + 2, word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The flags the usage lines of `command` name, in the order they name them.
std::vector<std::string> flagsOf(std::string_view command) {
  std::vector<std::string> flags;
  for (const auto& line : usageOf(command)) {
    for (auto at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      auto end = at + 2;
      while (end < line.size() && ((line[end] >= 'a' && line[end] <= 'z') || (line[end] >= '0' && line[end] <= '9') ||
                                   line[end] == '-'))
        ++end;
      auto flag = line.substr(at, end - at);
      if (flag.size() > 2 && std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
      at = end - 2;
    }
  }
  return flags;
}

// The line for the first flag the command does not take, or nothing when it
// takes every flag given. A flag it does not know would otherwise be read as
// absent, and the command would act as if it were not there ("--windws").
std::optional<std::string> unknownFlagLine(const std::vector<std::string>& args) {
  const auto& command = args[0];
  if (usageOf(command).empty()) return std::nullopt;
  const auto known = flagsOf(command);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto& word = args[i];
    if (!looksLikeFlag(word)) continue;
    if (std::find(known.begin(), known.end(), word) != known.end()) {
      // Its value is no flag of its own; a value left off is said below.
      if (isFlag(word) && i + 1 < args.size() && !looksLikeFlag(args[i + 1])) ++i;
      continue;
    }
    std::string line = "tethra: " + command + " has no flag " + word + " · ";
    if (known.empty()) return line + "it takes none; run tethra help " + command + " for its usage\n";
    // A slip of a letter or two ("--windws", "--second").
    const auto name = word.substr(2);
    const int allowed = std::clamp<int>(int(name.size()) / 3, 1, 2);
    std::optional<std::string> nearest;
    int best = allowed + 1;
    for (const auto& flag : known)
      if (const int d = PhraseProgress::editDistance(name, std::string_view(flag).substr(2)); d < best) {
        best = d;
        nearest = flag;
      }
    if (nearest) return line + "did you mean " + *nearest + "? run tethra help " + command + " for its usage\n";
    std::string names;
    for (std::size_t k = 0; k < known.size(); ++k) names += (k == 0 ? "" : ", ") + known[k];
    return line + "its flags are " + names + "; run tethra help " + command + " for its usage\n";
  }
  return std::nullopt;
}

// "usage: <the command's usage line that contains `part`>", or the pointer to its help.
std::string usageHint(const std::string& command, std::string_view part = {}) {
  const auto lines = usageOf(command);
  const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  if (line == lines.end()) return "run tethra help " + command;
  return "usage: " + line->substr(line->find_first_not_of(' '));
}

// A whole number written alone ("12"; not "12x" or "1.5").
std::optional<int64_t> wholeNumber(const std::string& text) {
  int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [at, failed] = std::from_chars(text.data(), end, value);
  if (failed != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// "tethra help": every command's usage; "tethra help <command>": that command's.
int help(const std::vector<std::string>& args) {
  if (args.size() > 2) {
    std::cerr << "tethra: help takes one command · run tethra help for the list\n";
    return exitUsage;
  }
  if (args.size() == 1) {
    std::cout << "usage:\n" << usageText();
    return exitOk;
  }
  const auto lines = usageOf(args[1]);
  if (lines.empty()) {
    std::cerr << noCommandLine(args[1]);
    return exitUsage;
  }
  std::cout << "usage:\n";
  for (const auto& line : lines) std::cout << line << "\n";
  if (args[1] == "key") std::cout << cli::keyNamesText();
  return exitOk;
}

// A command given the wrong arguments answers this; the line that says so is
// written once the command returns (see main), so that each failure has one.
int usage() { return exitUsage; }

// Counts what goes to standard error, so that a failing command that said
// nothing still leaves the one line that says what to do next.
class CountingBuffer : public std::streambuf {
 public:
  explicit CountingBuffer(std::streambuf* inner) : inner_(inner) {}
  std::size_t written() const { return written_; }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    ++written_;
    return inner_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    written_ += std::size_t(n);
    return inner_->sputn(s, n);
  }
  int sync() override { return inner_->pubsync(); }

 private:
  std::streambuf* inner_;
  std::size_t written_ = 0;
};

bool hasFlag(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args)
    if (a == flag) return true;
  return false;
}

std::optional<std::string> valueAfter(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

// What the Mac answers a hello with a token it does not take.
constexpr std::string_view staleTokenAnswer = "token inv\u00e1lido";

struct PairingCheck {
  std::optional<std::string> refusal;   // the Mac's answer to the hello, when it refused it
  std::optional<std::string> unreached;  // why no answer came, when none did
  bool otherCertificate = false;          // what answered showed another certificate than the pinned one
  std::optional<std::string> shownFingerprint;  // that certificate's fingerprint
};

// Whether the link's fingerprint is another certificate's altogether than the
// one the Mac shows, rather than one copied wrong: a slip changes a digit or
// two or cuts it short, while two certificates' fingerprints differ throughout.
bool whollyAnotherCertificate(const std::optional<std::string>& linked, const std::optional<std::string>& shown) {
  if (!linked || !shown || linked->size() != shown->size() || shown->empty()) return false;
  std::size_t same = 0;
  for (std::size_t i = 0; i < shown->size(); ++i)
    same += std::tolower(static_cast<unsigned char>((*linked)[i])) == std::tolower(static_cast<unsigned char>((*shown)[i]));
  return same * 2 < shown->size();
}

// One hello to the active Mac, as `connect` says it (the device's key proved
// when the Mac asks), without counting as the first connection.
PairingCheck checkPairing(cli::TethraState& state) {
  PairingCheck out;
  auto mac = state.activeMac();
  if (!mac) return out;
  cli::Session session(state);
  if (!session.makeClient()) return out;
  auto& c = *session.client;
  c.connect(mac->hosts, mac->port, mac->token, mac->fingerprint, std::nullopt, std::nullopt, mac->dialRoute());
  session.runUntil([&] { return c.isConnected() || !c.isConnecting(); }, std::chrono::seconds(12));
  if (c.isConnected()) {
    session.flush();
    return out;
  }
  if (c.lastRoundMetOtherCertificate()) {
    out.otherCertificate = true;
    out.shownFingerprint = c.pinner()->refusedFingerprint();
  } else if (auto answer = c.lastRoundMacAnswer()) {
    out.refusal = *answer;
  } else {
    out.unreached = c.lastError().value_or("no answer");
  }
  return out;
}

// Whether `text` is the start of a pairing link that ends before its first
// `&`: "tethra://pair?host=192.168.1.20" and nothing more.
bool cutAtAmpersand(std::string_view text) {
  const auto query = text.find('?');
  if (query == std::string_view::npos || text.find('&') != std::string_view::npos) return false;
  return PairingLink::config(std::string(text) + "&port=1&token=t").has_value();
}

int pair(cli::TethraState& state, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  auto config = PairingLink::config(args[1]);
  if (!config) {
    // An unquoted link reaches tethra cut at its first `&`: the shell ran the
    // rest as commands of its own, so only the host is left of it.
    if (cutAtAmpersand(args[1]))
      std::cerr << "tethra: the link was cut at its first & (the shell splits an unquoted link) · put it in quotes: "
                   "tethra pair \"tethra://pair?...\"\n";
    else
      std::cerr << "tethra: not a pairing link · give the whole tethra://pair?... line the host prints, in quotes\n";
    return exitUsage;
  }
  auto saved = state.macs();
  const auto review = PairingReview::review(*config, saved);
  if (review.needsConfirmation() && !hasFlag(args, "--yes")) {
    std::cout << review.title() << "\n" << review.message() << "\n";
    std::cout.flush();
    // On a terminal the owner answers here; otherwise only --yes says yes.
    if (!cli::confirmedOnTerminal(review.actionTitle() + "?")) {
      std::cerr << "tethra: nothing was saved · run the same command with --yes to confirm (" << review.actionTitle()
                << ")\n";
      return exitFailed;
    }
  }
  if (review.kind == PairingReview::Kind::alreadyKnown) {
    auto match = std::find_if(saved.begin(), saved.end(), [&](const MacEntry& m) { return m.isSameMac(*config); });
    std::cout << "already paired with " << match->displayName() << "\n";
    return exitOk;
  }
  const auto activeBefore = state.activeId();
  cli::KeptPairing kept;
  if (auto error = cli::keepPairing(state, *config, std::nullopt, true, kept)) {
    std::cerr << "tethra: " << *error << "\n";
    return exitFailed;
  }
  // The Mac is asked once whether it takes this device with the link's token:
  // a refusal (a stale link, a full list of devices) is a failed pairing, and
  // what was saved is put back as it was.
  const auto check = checkPairing(state);
  if (check.refusal || check.otherCertificate) {
    if (auto error = state.save(saved)) std::cerr << "tethra: " << *error << "\n";
    state.setActive(activeBefore);
  }
  // A pin that the Mac at that address does not show would refuse every
  // connection: the link is another host's (printed under a HOME whose host
  // does not run there, say), or it was copied wrong.
  if (check.otherCertificate && whollyAnotherCertificate(config->fingerprint, check.shownFingerprint)) {
    std::cerr << "tethra: the Mac at " << review.address << " is another host than the one this link was printed for (its "
                 "certificate is wholly another, not a slip in the link) · nothing was saved; the link's host does not run "
                 "there: print the link where the host at that address runs (scripts/run-host.sh --pairing-link, under its "
                 "HOME), or start the link's host, and pair with it\n";
    return exitFailed;
  }
  if (check.otherCertificate) {
    std::cerr << "tethra: the link does not match the Mac at " << review.address << " (it shows another certificate) · nothing was saved; copy the link again from the Mac "
                 "(--pairing-link) and pair with it\n";
    return exitFailed;
  }
  if (check.refusal) {
    std::cerr << "tethra: the Mac refused this device (" << *check.refusal << ") · "
              << (*check.refusal == staleTokenAnswer
                      ? "the link may be mistyped or stale: copy it again, or get a new one from the Mac "
                        "(--pairing-link), and pair with it"
                      : "nothing was saved; pair with the link again later")
              << "\n";
    return exitFailed;
  }
  std::cout << "paired with the Mac at " << review.address << (review.address.empty() ? review.name : "") << "\n";
  if (check.unreached) std::cout << "not reached yet (" << *check.unreached << "); the pairing is kept\n";
  return exitOk;
}

// Pairs by the code the Mac shows: finds the Mac announcing it on the local
// network (or in the folder registry that VORN_SERVICE_REGISTRY names), runs
// the proof exchange, and saves the granted settings for this Mac.
int pairCode(cli::TethraState& state, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  auto secret = corvane::VornPairingSecret::fromManualCode(args[1]);
  if (!secret) {
    std::cerr << "tethra: not a pairing code · type the code the Mac shows, as it shows it\n";
    return exitUsage;
  }
  std::string error;
  auto discovery = platform::makeSystemServiceDiscovery(error);
  if (!discovery) {
    std::cerr << "tethra: no way to look for the Mac on the network (" << error << ")\n";
    return exitFailed;
  }
  boost::asio::io_context ctx;
  VornPairingClient client(discovery);
  std::optional<VornPairingResult<VornPairingGrant>> outcome;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        auto pairing = client.pair(*secret);
        outcome = co_await std::move(pairing);
      },
      boost::asio::detached);
  ctx.run();
  client.stop();
  ViewerLog::flush();
  if (!outcome || !std::holds_alternative<VornPairingGrant>(*outcome)) {
    const auto* failed = outcome ? std::get_if<VornPairingError>(&*outcome) : nullptr;
    std::cerr << "tethra: pairing failed (" << (failed ? failed->logLabel() : "cancelled") << ")\n";
    return exitFailed;
  }
  const auto& grant = std::get<VornPairingGrant>(*outcome);
  const auto config = grant.config();
  // Paired by the code on the Mac's own screen, not from a link.
  cli::KeptPairing kept;
  if (auto failure = cli::keepPairing(state, config, grant.name, false, kept)) {
    std::cerr << "tethra: " << *failure << "\n";
    return exitFailed;
  }
  std::cout << "paired with " << kept.mac.displayName() << "\n";
  // One hello with the granted token, so the Mac lists this device among its
  // own at once rather than at its first connection.
  const auto check = checkPairing(state);
  if (check.refusal)
    std::cout << "the Mac did not take the first hello (" << *check.refusal << "); the pairing is kept\n";
  else if (check.unreached)
    std::cout << "not reached yet (" << *check.unreached << "); the pairing is kept\n";
  return exitOk;
}

using cli::Session;

int connect(cli::TethraState& state, const std::vector<std::string>& args) {
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  std::cout << "conectou via " << c.linkLabel().value_or("?") << " · " << MirrorPaths::title(c.path().value_or(MirrorPath::localNetwork))
            << "\n";
  std::cout << "name: " << c.hostName().value_or("") << "\n";
  std::cout << "version: " << c.hostVersion().value_or("") << "\n";
  std::string capabilities;
  for (const auto& name : c.hostCapabilities().names) capabilities += (capabilities.empty() ? "" : ", ") + name;
  std::cout << "capabilities: " << capabilities << "\n";
  // Right after the welcome the Mac sends its lock state, its tab list and
  // its assistant's setup (which may carry a note for the owner), and ends
  // with her window list; a Mac that admits only its owner's account (its
  // welcome names no capabilities) sends just the account's note and setup.
  const bool accountless = c.hostCapabilities().names.empty();
  if (!session.awaitAnswer(
          [&] { return accountless ? c.received("rodazi_setup") > 0 : c.received("agent_windows") > 0; },
          "its tab list"))
    return exitFailed;
  if (c.lastError()) std::cout << "note: " << *c.lastError() << "\n";
  std::cout << "tabs: " << c.tabs().size() << "\n";
  // A new link's list names the first of the device's tabs in front: the Mac
  // shows the tab this device last brought forward, while it still lists it
  // with the same window.
  int64_t front = c.activeTabId();
  if (const auto mac = state.activeMac())
    if (const auto kept = state.frontTab(mac->id))
      for (const auto& tab : c.tabs())
        if (tab.id == kept->tab && tab.windowId == kept->window) front = kept->tab;
  for (const auto& tab : c.tabs())
    std::cout << "  tab " << tab.id << (tab.id == front ? " (active)" : "") << ": " << tab.title << "\n";
  // The tab this device had in front and the Mac no longer lists for it: what became of it.
  if (const auto mac = state.activeMac())
    if (const auto kept = state.frontTab(mac->id))
      if (const auto lost = cli::lostTabLine(c, kept))
        std::cout << "note: the Mac no longer lists tab " << kept->tab
                  << " for this device, the tab it last had in front · " << *lost << "\n";
  if (hasFlag(args, "--windows") && accountless) {
    std::cout << "windows: 0 (the Mac shares none before its account is signed in)\n";
  } else if (hasFlag(args, "--windows")) {
    const auto before = c.received("windows");
    c.requestWindows();
    if (!session.awaitAnswer([&] { return c.received("windows") != before; }, "its window list")) return exitFailed;
    std::cout << "windows: " << c.windows().size() << "\n";
    for (const auto& w : c.windows()) std::cout << "  window " << w.id << ": " << w.app << " — " << w.title << "\n";
  }
  return exitOk;
}

int keyframe(cli::TethraState& state) {
  Session session(state);
  if (!session.connect()) return exitFailed;
  session.client->requestKeyframe();
  // It leaves before the session ends.
  if (!session.flush()) {
    std::cerr << "tethra: the keyframe request did not leave for the Mac\n";
    return exitFailed;
  }
  std::cout << "keyframe requested\n";
  return exitOk;
}

// The tab now in front for this device, for the next command to bring back.
void keepFrontTab(cli::TethraState& state, const MirrorClient& c) {
  if (auto mac = state.activeMac()) state.setFrontTab(mac->id, cli::frontTabOf(c));
}

// Whether the Mac lists the tab for this device; a device that comes back
// finds its tabs in the Mac's first list. Says what to do when it does not.
bool macListsTab(cli::TethraState& state, Session& session, int64_t tabId, std::string_view naming) {
  auto& c = *session.client;
  // Once that list came, the answer is known.
  session.runUntil([&] { return cli::listsTab(c, tabId) || c.received("tabs") > 0; }, 5s);
  if (cli::listsTab(c, tabId)) return true;
  const auto mac = state.activeMac();
  std::cerr << cli::noTabLine(c, tabId, naming, mac ? state.frontTab(mac->id) : std::nullopt);
  return false;
}

// Closes one of this device's tabs on the Mac, which gives its window back to
// where it stood before the tab opened.
int closeTab(cli::TethraState& state, const std::vector<std::string>& args) {
  const auto number = args.size() == 3 ? wholeNumber(args[2]) : std::nullopt;
  if (!number || *number < 0) {
    std::cerr << "tethra: tab close "
              << (args.size() < 3   ? std::string("needs the number of the tab to close")
                  : args.size() > 3 ? "takes one tab, not " + std::to_string(args.size() - 2) + " words"
                                    : "takes a tab's number, not \"" + args[2] + "\"")
              << " · " << usageHint("tab", "close") << "\n";
    return exitUsage;
  }
  const int64_t tabId = *number;
  {
    Session session(state);
    if (!session.connect()) return exitFailed;
    auto& c = *session.client;
    if (!macListsTab(state, session, tabId, "tethra tab close ")) return exitFailed;
    // Only the device that drives the Mac closes its tabs: naming the tab takes the Mac for this link
    // (this client raises nothing of its own accord). The Mac announces the tab once it is this
    // link's (or says why its window did not come forward); while another device drives the Mac, it
    // answers that the Mac is on that device, and would drop the close.
    const auto metas = c.received("meta");
    const auto errors = c.received("error");
    c.clearTakeover();
    c.activateTab(tabId);
    auto forward = [&] {
      return (c.received("meta") > metas || c.received("error") > errors) && c.activeTabId() == tabId;
    };
    if (!session.awaitAnswer([&] { return forward() || c.pendingTakeover(); },
                             "bringing tab " + std::to_string(tabId) + " forward"))
      return exitFailed;
    if (!forward()) {
      std::cerr << "tethra: the Mac did not close tab " << tabId << ": " << c.pendingTakeover()->title() << "\n";
      return exitFailed;
    }
    // A dialog or tool floating over its app's tab closes back to that tab.
    const auto& tabs = c.tabs();
    const auto closing = std::find_if(tabs.begin(), tabs.end(), [&](const MirrorTab& t) { return t.id == tabId; });
    if (closing != tabs.end() && closing->isFloatingPrompt()) {
      const auto base = cli::floatingBase(tabs, *closing);
      c.closeFloatingPrompt(tabId, base);
      if (base) std::cout << "back to tab " << *base << "\n";
    } else {
      c.closeTab(tabId, false);
    }
    session.runFor(1s);
  }
  // This client forgot the tab at once; a fresh link, once this one is gone,
  // reads what the Mac kept, as connect does: its list comes right after the
  // welcome. (A link of this device that were still up would share the tab
  // while the Mac closes it.)
  Session check(state);
  if (!check.connect()) return exitFailed;
  if (!check.awaitAnswer([&] { return check.client->received("tabs") > 0; }, "its tab list")) return exitFailed;
  const auto& kept = check.client->tabs();
  if (std::any_of(kept.begin(), kept.end(), [&](const MirrorTab& t) { return t.id == tabId; })) {
    std::cerr << "tethra: the Mac kept tab " << tabId << " · its log says why\n";
    return exitFailed;
  }
  std::cout << "closed tab " << tabId << "\n";
  return exitOk;
}

// Waits up to `limit` for the sharp picture of the tab at rest, newer than the
// `shownBefore`th picture (TabPicture::showsRest), asking the Mac for it once the
// stream has been quiet a moment; whether it is shown. `stop` ends the wait.
bool awaitRest(Session& session, int64_t shownBefore, std::chrono::milliseconds limit,
               const std::function<bool()>& stop) {
  auto& c = *session.client;
  std::optional<corvane::HostClock::time_point> askedAt;
  session.runUntil(
      [&] {
        if (stop() || cli::TabPicture::showsRest(c, shownBefore)) return true;
        const auto now = corvane::HostClock::now();
        if (cli::TabPicture::shownCount(c) > 0 && cli::TabPicture::quietFor(c) >= cli::TabPicture::askQuiet &&
            (!askedAt || now - *askedAt >= cli::TabPicture::askAgain)) {
          c.requestKeyframe();
          askedAt = now;
        }
        return false;
      },
      limit);
  return cli::TabPicture::showsRest(c, shownBefore);
}

int tab(cli::TethraState& state, const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "close") return closeTab(state, args);
  auto file = valueAfter(args, "--png");
  // The words that are not --png and its file.
  std::vector<std::string> words;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--png") ++i;
    else words.push_back(args[i]);
  }
  const auto number = words.size() == 1 ? wholeNumber(words[0]) : std::nullopt;
  std::optional<std::string> wrong;
  if (words.empty()) wrong = "needs the number of the window to open (tethra connect --windows lists them)";
  else if (words.size() > 1) wrong = "takes one window, not " + std::to_string(words.size()) + " words";
  else if (!number) wrong = "takes a window's number, not \"" + words[0] + "\"";
  else if (!file) wrong = words[0] + " needs --png FILE, the file the window's picture is saved to";
  if (wrong) {
    std::cerr << "tethra: tab " << *wrong << " · " << usageHint("tab", "--png") << "\n";
    return exitUsage;
  }
  const int64_t windowId = *number;
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  const cli::OpenRefusals refusals(c);
  auto refusal = [&]() -> std::optional<std::string> {
    if (auto busy = cli::openRefusedAsBusy(c, windowId)) return busy;
    return refusals.since(windowId);
  };
  c.clearTakeover();
  c.openTab(windowId, true, false, session.openingScale(windowId));
  // The opened tab becomes the active one; the client then plays its video.
  // Until then a tab the Mac kept for this device may be in front: only a
  // picture shown after the window's tab came to the front is the window's.
  const auto giveUp = corvane::HostClock::now() + 15s;
  auto left = [&] { return cli::timeLeft(giveUp); };
  // A Mac that will not open the window says so at once: no picture is coming.
  const bool inFront = session.runUntil(
      [&] {
        if (refusal()) return true;
        const auto* front = c.activeTab();
        return front && front->windowId == windowId && c.expectedTab() == front->id;
      },
      left());
  std::optional<DecodedPicture> picture;
  if (inFront && !refusal()) {
    // A tab the window already had keeps the shape and scale it was last
    // shown at (by a view, say): it is fitted to this device's area again.
    const int64_t scaleBefore = c.activeTab() ? c.activeTab()->scale : 0;
    session.fitFrontTab(left());
    const auto shownBefore = cli::TabPicture::shownCount(c);
    // A new scale may leave the picture as many pixels wide as before, and a
    // picture the Mac took before it may still be on its way: the Mac is asked
    // for the window as it is now, and the picture kept is its sharp one once
    // the window rests at the new scale.
    const auto* front = c.activeTab();
    const bool rescaled = front && front->scale != scaleBefore;
    // A window that does not change sends no further picture on its own.
    if (shownBefore > 0 || rescaled) c.requestKeyframe();
    if (rescaled &&
        awaitRest(session, shownBefore, std::min<std::chrono::milliseconds>(left(), cli::TabPicture::restWait),
                  [&] { return refusal().has_value(); }))
      picture = cli::TabPicture::shown(c);
    // A keyframe of the old shape may still be on its way when the fit has
    // settled: the picture kept is the first at the size the Mac lists for the
    // tab, or, when none comes at that size within a few seconds, the last one.
    std::optional<corvane::HostClock::time_point> firstAt;
    if (!picture)
      session.runUntil(
          [&] {
            if (refusal()) return true;
            if (cli::TabPicture::shownCount(c) <= shownBefore || !(picture = cli::TabPicture::shown(c))) return false;
            if (!firstAt) firstAt = corvane::HostClock::now();
            const auto* front = c.activeTab();
            const bool listedSize = !front || front->width <= 0 || front->height <= 0 ||
                                    (picture->width == front->width && picture->height == front->height);
            return listedSize || corvane::HostClock::now() - *firstAt >= 3s;
          },
          left());
  }
  if (const auto reason = refusal(); !picture && reason) {
    auto run = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
      return session.runUntil(done, limit);
    };
    std::cerr << "tethra: " << cli::refusedWindowLine(c, run, windowId, *reason) << "\n";
    return exitFailed;
  }
  if (!picture) {
    const auto error = cli::TabPicture::error(c);
    std::cerr << "tethra: no frame of window " << windowId << " arrived" << (error.empty() ? "" : " · ") << error
              << "\n";
    return exitFailed;
  }
  if (const auto* front = c.activeTab(); front && front->windowId == windowId) {
    keepFrontTab(state, c);
    // The tab's number is what the other commands take (--tab, watch).
    std::cout << "tab " << front->id << "\n";
  }
  if (auto error = cli::TabPicture::writePng(*file, *picture)) {
    std::cerr << "tethra: " << *error << "\n";
    return exitFailed;
  }
  std::cout << "saved " << picture->width << "x" << picture->height << " to " << *file << "\n";
  if (const auto* front = c.activeTab(); front && front->windowId == windowId && front->virtualUnavailable)
    std::cout << "the Mac had no virtual display for it: the window was fitted on the Mac's own screen\n";
  return exitOk;
}

// Plays one tab for a while through the kit's renderer (the telemetry windows
// go to the viewer log) and saves the picture shown at the end, the sharp one
// the Mac sends once the tab rests.
int watch(cli::TethraState& state, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--png" || args[i] == "--seconds") ++i;
    else words.push_back(args[i]);
  }
  const auto number = words.size() == 1 ? wholeNumber(words[0]) : std::nullopt;
  if (!number || *number < 0) {
    std::cerr << "tethra: watch "
              << (words.empty()       ? std::string("needs the number of the tab to play (tethra connect lists them)")
                  : words.size() > 1 ? "takes one tab, not " + std::to_string(words.size()) + " words"
                                     : "takes a tab's number, not \"" + words[0] + "\"")
              << " · " << usageHint("watch") << "\n";
    return exitUsage;
  }
  const int64_t tabId = *number;
  int64_t seconds = 6;
  if (auto s = valueAfter(args, "--seconds")) {
    const auto whole = cli::wholeSeconds(*s);
    if (!whole) return exitUsage;
    seconds = *whole;
  }
  const auto file = valueAfter(args, "--png");
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // A tab the Mac does not list would leave whatever is in front playing; the
  // desktop's tab (0) is every device's and no list names it.
  if (tabId != 0 && !macListsTab(state, session, tabId, "tethra watch ")) return exitFailed;
  // The front moves to the tab with the Mac's next list, and the client plays it,
  // fitted to this device's area whatever shape a view left it in.
  // The window the tab shows, for what became of it should the tab leave this device.
  const auto listed = std::find_if(c.tabs().begin(), c.tabs().end(), [&](const MirrorTab& t) { return t.id == tabId; });
  const cli::TethraState::FrontTab watched{tabId, listed != c.tabs().end() ? listed->windowId : 0};
  const auto began = corvane::HostClock::now();
  c.activateTab(tabId);
  if (session.runUntil([&] { return c.activeTabId() == tabId || !c.isConnected(); }, 5s)) session.fitFrontTab(10s);
  // A link that drops while the tab plays ends the watch: what was shown so far is not the tab's.
  auto lost = [&] {
    const auto after = std::lround(corvane::HostClock::seconds(corvane::HostClock::now() - began));
    std::cerr << "tethra: the link to the Mac was lost after " << after << " s of watching tab " << tabId
              << (c.lastError() ? " (" + *c.lastError() + ")" : std::string())
              << " · check that the Mac is awake and its host is running, then watch again\n";
    return exitFailed;
  };
  // A tab that leaves this device's list while it plays (another device took
  // its window, or the Mac closed it) ends the watch too, saying what became of it.
  auto gone = [&] { return tabId != 0 && c.isConnected() && !cli::listsTab(c, tabId); };
  auto left = [&] {
    const auto after = std::lround(corvane::HostClock::seconds(corvane::HostClock::now() - began));
    const auto what = cli::lostTabLine(c, watched);
    std::cerr << "tethra: tab " << tabId << " left this device after " << after << " s of watching · "
              << what.value_or("the Mac no longer lists it for this device · run tethra connect for its tabs") << "\n";
    return exitFailed;
  };
  if (session.runUntil([&] { return !c.isConnected() || gone(); }, std::chrono::seconds(seconds)))
    return gone() ? left() : lost();
  // The picture saved is the one the device shows a person at rest: the Mac
  // sends it about a second after the tab's picture stops changing, or at
  // once when asked of a tab at rest, as after a watch as short as a second.
  if (file && !cli::TabPicture::showsRest(c) &&
      !awaitRest(session, 0, cli::TabPicture::restWait, [&] { return !c.isConnected() || gone(); })) {
    if (gone()) return left();
    if (!c.isConnected()) return lost();
  }
  if (c.activeTabId() == tabId) keepFrontTab(state, c);
  auto shown = cli::TabPicture::shown(c);
  std::cout << "frames " << c.videoIntake()->readouts().framesArrived << "\n";
  if (!shown) {
    std::cerr << "tethra: no picture of tab " << tabId << " was shown\n";
    return exitFailed;
  }
  std::cout << "decoded " << shown->width << "x" << shown->height << "\n";
  if (file) {
    if (!cli::TabPicture::showsRest(c)) {
      const auto waited = seconds + cli::TabPicture::restWait.count();
      std::cerr << "tethra: no sharp picture of tab " << tabId << " came within " << waited
                << " s (the Mac sends one once the tab's picture stops changing) · nothing was saved; watch it again "
                   "once the tab is still\n";
      return exitFailed;
    }
    if (auto error = cli::TabPicture::writePng(*file, *shown)) {
      std::cerr << "tethra: " << *error << "\n";
      return exitFailed;
    }
    std::cout << "saved " << *file << "\n";
  }
  return exitOk;
}

// One request to the Mac's assistant: the owner's line, the streamed reply as
// it grows and the turn's end, printed as they arrive.
int agent(cli::TethraState& state, const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[1] == "card") {
    Session session(state);
    return cli::agentCard(session, args);
  }
  if (args.size() >= 2 && args[1] == "suggest") {
    Session session(state);
    return cli::agentSuggest(session, args);
  }
  if (auto code = cli::runAgentConversationCommand(state, args)) return *code;
  if (args.size() < 3 || args[1] != "say") return usage();
  std::vector<std::string> words;
  for (std::size_t i = 2; i < args.size(); ++i)
    if (args[i] != "--allow") words.push_back(args[i]);
  if (words.size() != 1) return usage();
  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // Right after the welcome a Mac with an assistant sends her setup and her history, full or "same";
  // the conversation kept here tells whether she still works on an earlier request.
  session.readKeptConversation();
  if (c.hasAgent() &&
      !session.awaitAnswer([&] { return c.received("agent_history") > 0 && c.rodaziSetup(); }, "its assistant's conversation"))
    return exitFailed;
  // The owner's messages go to the provider the Mac's assistant runs on: only with consent for that provider.
  namespace consent = ThirdPartyAIConsent;
  const auto provider = c.rodaziSetup() ? c.rodaziSetup()->modelProvider : std::nullopt;
  auto defaults = KitDefaults::standard();
  if (consent::needs(consent::Kind::messages, provider, *defaults)) {
    if (!hasFlag(args, "--allow")) {
      std::cout << consent::title(consent::Kind::messages) << "\n"
                << consent::message(consent::Kind::messages, provider) << "\n";
      std::cout.flush();
      std::cerr << "tethra: nothing was sent · run again with --allow to share messages with this provider\n";
      return exitFailed;
    }
    consent::allow(consent::Kind::messages, provider, *defaults);
  }
  // A Mac without her answers nothing but that: said at once, nothing sent.
  if (!c.hasAgent()) {
    std::cerr << cli::notSetUpLine;
    return exitFailed;
  }
  std::cout << "history: " << c.agentTranscript().lines.size() << " line(s)\n";
  std::size_t shown = c.agentTranscript().lines.size();
  // Typed words while she waits on a question are its answer, as on the device:
  // said, so that a new request is not taken for one unawares.
  const auto asked = c.agentTranscript().openQuestion();
  if (!c.sayToAgent(words[0])) {
    std::cerr << "tethra: the assistant is busy\n";
    return exitFailed;
  }
  if (asked && asked->questionId)
    std::cout << "answered her question on line " << asked->id << " (\u201C" << asked->text << "\u201D) with \u201C"
              << VoiceText::trimmed(words[0]) << "\u201D, as the device does while she waits for an answer\n";
  std::string streamedSoFar;
  // An error that is her turn's last word, her turn stopped or dropped for a new conversation: the request failed.
  std::optional<std::string> failure;
  auto print = [&] {
    const auto& t = c.agentTranscript();
    if (t.lines.size() < shown) {
      // A new conversation replaced the transcript, and her turn with it.
      shown = 0;
      streamedSoFar.clear();
      failure = "a new conversation was started before she finished";
    }
    for (; shown < t.lines.size(); ++shown) {
      const auto& line = t.lines[shown];
      if (t.streamingLineId == line.id) break;  // printed piece by piece below
      if (line.role == AgentLine::Role::error) failure = line.text;
      else if (line.role == AgentLine::Role::notice && line.text == AgentTranscript::stoppedNotice)
        failure = "her turn was stopped before she finished";
      else if (line.role == AgentLine::Role::rodazi || line.role == AgentLine::Role::card) failure.reset();
      if (line.role == AgentLine::Role::rodazi) {
        if (line.text != streamedSoFar) std::cout << "< " << line.text << "\n";
        streamedSoFar.clear();
      } else {
        std::cout << cli::sayLineText(session, line);
      }
    }
    if (auto id = t.streamingLineId) {
      auto it = c.streamed().texts.find(*id);
      if (it != c.streamed().texts.end() && it->second != streamedSoFar) {
        std::cout << "~ " << it->second << "\n";
        streamedSoFar = it->second;
      }
    }
    std::cout.flush();
    // Her question waits for the owner: the turn goes on only once it is answered.
    return !t.isBusy || t.openQuestion().has_value();
  };
  const bool ended = session.runUntil(print, 30s);
  print();
  if (const auto question = c.agentTranscript().openQuestion()) {
    std::cout << "result: waiting for your answer · tethra agent answer " << question->id << " <n>\n";
    return exitOk;
  }
  if (ended && failure) {
    std::cout << "result: failed\n";
    std::cerr << "tethra: she could not do it · " << *failure << "\n";
    return exitFailed;
  }
  std::cout << (ended ? "result: done" : "result: still working") << "\n";
  if (!ended) std::cerr << "tethra: she is still working · run tethra agent chat --follow to follow on\n";
  return ended ? exitOk : exitFailed;
}

// The command-line device is one build until it has versions of its own: it
// asks each Mac to update its host once.
constexpr std::string_view tethraBuild = "1";

// The host update's line as a device shows it: the label with its bar.
std::string updateLine(const MirrorClient& c) {
  auto label = c.hostUpdateLabel();
  if (!label) return {};
  auto bar = c.hostUpdateBar();
  if (!bar || bar->indeterminate) return *label;
  return *label + " " + std::to_string(int(std::lround(bar->fraction * 100))) + " %";
}

// Asks the active Mac to update its host (once per build, as the ledger
// allows) and, with --follow, follows the update through the host's restart
// until the Mac is back with its new version.
int update(cli::TethraState& state, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--follow") return usage();
  const bool follow = hasFlag(args, "--follow");
  auto active = state.activeMac();
  if (!active) {
    std::cerr << "tethra: no Mac is paired; run tethra pair <link> first\n";
    return exitFailed;
  }
  Session session(state);
  session.hostUpdateStore = HostUpdateLedgerStore::forMac(active->id, std::string(tethraBuild), KitDefaults::standard());
  const bool due = HostUpdateAsk::shouldAsk(session.hostUpdateStore->load(), session.hostUpdateStore->appBuild,
                                            corvane::HostClock::wallNow());
  // Each state is printed as it arrives. The host answers the ask right after
  // the welcome, often with several states in one burst, before the connect
  // round has even returned: the watch starts with the client itself.
  std::string shown;
  corvane::ObservationRegistrar::Observation watching;
  auto print = [&] {
    if (const auto line = updateLine(*session.client); line != shown) {
      shown = line;
      if (!line.empty()) std::cout << line << "\n";
      std::cout.flush();
    }
  };
  if (follow) {
    session.followsLostLink = [&session] { return session.client->updatingHost() || session.client->hostUpdated(); };
    session.onClient = [&](MirrorClient& client) {
      watching = client.registrar()->observe("hostUpdate", [&](std::string_view, corvane::ObservationRegistrar::Phase phase) {
        if (phase == corvane::ObservationRegistrar::Phase::didSet) print();
      });
    };
  }
  if (!session.connect()) return exitFailed;
  auto& c = *session.client;
  // An old host cannot update on request; the client says so once and keeps the ledger.
  if (auto notice = c.clipboardNotice(); notice && notice->text == HostUpdateAsk::oldMacNotice) {
    std::cout << notice->text << "\n";
    return exitFailed;
  }
  const bool asked = due && c.hostCapabilities().has("host.update");
  if (!follow) {
    // Only an asked host answers with its update's state.
    if (asked && !session.awaitAnswer([&] { return c.hostUpdate().has_value(); }, "its host update")) return exitFailed;
    if (const auto line = updateLine(c); !line.empty()) std::cout << line << "\n";
    else if (auto u = c.hostUpdate()) std::cout << "host update: " << HostUpdateState::rawValue(u->phase) << "\n";
    else std::cout << (asked ? "host update: asked" : "host update: already asked by this build") << "\n";
    return exitOk;
  }
  print();
  const auto giveUp = corvane::HostClock::now() + 30min;
  while (corvane::HostClock::now() < giveUp) {
    session.runUntil([&] { return c.hostUpdated() || !c.isConnected() || (c.hostUpdate() && !c.hostUpdate()->isUnderway()); },
                     1s);
    if (auto version = c.hostUpdated()) {
      std::cout << HostUpdateAsk::updatedLabel(*version) << "\n";
      return exitOk;
    }
    if (auto u = c.hostUpdate(); u && !u->isUnderway()) {
      using P = HostUpdateState::Phase;
      if (u->phase == P::current) {
        std::cout << "Wendrel Host is up to date\n";
        return exitOk;
      }
      if (u->phase == P::failed) {
        std::cerr << "tethra: the host's update failed" << (u->reason ? " (" + *u->reason + ")" : "") << "\n";
        return exitFailed;
      }
    }
    if (c.isConnected()) continue;
    // The host relaunches to finish its update: come back quickly while it may still.
    if (!c.updatingHost()) {
      std::cerr << "tethra: the Mac did not come back after its update\n";
      return exitFailed;
    }
    session.runFor(std::chrono::duration_cast<std::chrono::milliseconds>(HostUpdateAsk::retryCeiling(true, 30s)));
    session.reconnect(12s);
  }
  std::cerr << "tethra: the host's update did not end within 30 min\n";
  return exitFailed;
}

}  // namespace

namespace {

// `tethra view` is a program of its own beside this one, so that the other
// commands need no desktop and load no window toolkit.
int view(const std::vector<std::string>& args) {
  std::error_code failed;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
  const auto program = (failed ? std::filesystem::path() : self.parent_path()) / "tethra-view";
  if (failed || ::access(program.c_str(), X_OK) != 0) {
    std::cerr << "tethra: view is not built here (no tethra-view beside tethra; it needs Qt 6)\n";
    return exitFailed;
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  ::execv(program.c_str(), argv.data());
  std::cerr << "tethra: could not start " << program.string() << " (" << std::strerror(errno) << ")\n";
  return exitFailed;
}

int runCommand(std::vector<std::string> args) {
  std::string error;
  auto state = cli::TethraState::openUnderHome(error);
  if (!state) {
    std::cerr << "tethra: " << error << " · check that HOME names a folder this user can write\n";
    return exitFailed;
  }
  // Free mode is granted by the owner at the keyboard: the account's password on the terminal.
  cli::installTethraOwnerAuth();
  // The app's own preferences are brought up to date before any command reads them.
  PreferenceMigration::run(*KitDefaults::standard());
  // This device's pasteboard lives in a file, so what one run copies the next one pastes.
  DevicePasteboard::useGeneral(platform::makeFilePasteboard(cli::pasteboardFile()));
  // A link comes to another command, run in its place.
  if (auto routed = cli::routeLink(*state, args)) {
    if (routed->exitCode) return *routed->exitCode;
    args = std::move(routed->command);
  }
  const auto& command = args[0];
  if (command == "pair") return pair(*state, args);
  if (command == "pair-code") return pairCode(*state, args);
  if (command == "connect") return connect(*state, args);
  if (command == "tab") return tab(*state, args);
  if (command == "keyframe") return keyframe(*state);
  if (command == "watch") return watch(*state, args);
  if (command == "agent") return agent(*state, args);
  if (command == "update") return update(*state, args);
  if (auto code = cli::runMacCommand(*state, args)) return *code;
  if (auto code = cli::runRescueCommand(*state, args)) return *code;
  if (auto code = cli::runAccountCommand(args)) return *code;
  if (auto code = cli::runDictateCommand(args)) return *code;
  if (auto code = cli::runVoiceCommand(*state, args)) return *code;
  std::unique_ptr<Session> session;
  auto open = [&]() -> std::optional<cli::DriveSession> {
    session = std::make_unique<Session>(*state);
    if (!session->connect()) return std::nullopt;
    auto mac = state->activeMac();
    auto savePlacement = [state = &*state, id = mac ? mac->id : std::string()](
                             WindowPlacement placement) -> std::optional<std::string> {
      auto macs = state->macs();
      for (auto& entry : macs)
        if (entry.id == id) entry.windowPlacement = placement;
      return state->save(macs);
    };
    return cli::DriveSession{session->client,
                             [s = session.get()](const std::function<bool()>& done, std::chrono::milliseconds limit) {
                               return s->runUntil(done, limit);
                             },
                             mac ? mac->id : std::string(), savePlacement,
                             [s = session.get()](const std::function<bool()>& answered, std::string_view what,
                                                 std::optional<std::chrono::milliseconds> limit) {
                               return s->awaitAnswer(answered, what, limit);
                             },
                             mac ? state->frontTab(mac->id) : std::nullopt,
                             [state = &*state, id = mac ? mac->id : std::string()](
                                 const cli::TethraState::FrontTab& front) { state->setFrontTab(id, front); },
                             [s = session.get()](std::chrono::milliseconds limit) { return s->fitFrontTab(limit); },
                             [s = session.get()](const std::function<bool()>& answered, std::string_view what,
                                                 std::optional<std::chrono::milliseconds> limit) {
                               using R = cli::DriveSession::Reply;
                               using Waited = cli::DriveSession::Waited;
                               if (!s->client) return Waited{R::unanswered, {}};
                               const auto outcome = s->awaitReply(answered, limit);
                               if (outcome.reply == Session::Reply::answered) return Waited{R::answered, outcome.waited};
                               if (outcome.reply == Session::Reply::macAlive) return Waited{R::ignored, outcome.waited};
                               Session::printUnanswered(outcome, what);
                               return Waited{R::unanswered, outcome.waited};
                             }};
  };
  if (auto code = cli::runDriveCommand(args, open)) return *code;
  if (auto code = cli::runDeskCommand(args, open)) return *code;
  if (auto code = cli::runFileCommand(args, open)) return *code;
  if (auto code = cli::runPasteCommand(args, open)) return *code;
  if (auto code = cli::runClipCommand(args, open)) return *code;
  if (auto code = cli::runTerminalCommand(args, open)) return *code;
  if (auto code = cli::runCodeCommand(args, open)) return *code;
  return exitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cout << "usage:\n" << usageText();
    std::cerr << "tethra: no command given · run tethra help <command> for one command's usage\n";
    return exitUsage;
  }
  // Help reads nothing of this device's state, so it works before the first pairing.
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    args[0] = "help";
    return help(args);
  }
  if (args[0] == "view") return view(args);
  if (const auto line = unknownFlagLine(args)) {
    std::cerr << *line;
    return exitUsage;
  }
  if (const auto flag = flagWithoutValue(args)) {
    std::cerr << missingValueLine(args[0], *flag);
    return exitUsage;
  }
  CountingBuffer counted(std::cerr.rdbuf());
  std::streambuf* const original = std::cerr.rdbuf(&counted);
  const int code = runCommand(args);
  if (code != exitOk && counted.written() == 0) {
    if (usageOf(args[0]).empty())
      std::cerr << noCommandLine(args[0]);
    else if (code == exitUsage)
      std::cerr << "tethra: wrong arguments for " << args[0] << " · run tethra help " << args[0] << "\n";
    else
      std::cerr << "tethra: " << args[0] << " failed · run tethra help " << args[0]
                << " and check the device log (~/Library/Logs/VornViewer.log)\n";
  }
  std::cerr.flush();
  std::cerr.rdbuf(original);
  return code;
}
