#include "CodeCommands.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <set>

#include "ExitCodes.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Ridirir/RidirirStore.h"
#include "TethraKit/Ridirir/RidirirToolSummary.h"

namespace tethra::cli {

namespace code_command {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

constexpr std::chrono::milliseconds answerLimit = 60s;

bool hasFlag(const Args& args, std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); }

std::optional<std::string> valueAfter(const Args& args, std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

// The words that are not flags or flag values.
Args words(const Args& args) {
  static const std::set<std::string_view> valued{"--project", "--older", "--mode"};
  Args out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (valued.contains(args[i])) {
      ++i;
      continue;
    }
    if (args[i] == "--follow") continue;
    out.push_back(args[i]);
  }
  return out;
}

std::string setupText(const RidirirSetup& setup) {
  switch (setup.kind) {
    case RidirirSetup::Kind::ready: return "ready";
    case RidirirSetup::Kind::missing: return "not installed";
    case RidirirSetup::Kind::installing: return "installing" + (setup.detail && !setup.detail->empty() ? " · " + *setup.detail : "");
    case RidirirSetup::Kind::failed: return "failed · " + setup.detail.value_or("");
  }
  return "";
}

std::string sessionLine(const RidirirSession& s) {
  std::string line = "  " + s.id + "  " + s.title;
  if (!s.project.empty()) line += " · " + s.project;
  if (s.branch) line += " · " + *s.branch;
  if (s.live) line += s.live == RidirirSession::Live::busy ? " · working" : " · open on the Mac";
  if (s.bell) line += " · bell";
  return line;
}

std::string toolLine(const std::string& name, const RidirirInput& input) {
  const auto summary = RidirirToolSummary::of(name, input);
  std::string line = "[" + summary.title + "]";
  if (summary.subject) line += " " + *summary.subject;
  if (summary.detail)
    if (const auto* command = std::get_if<RidirirToolSummary::Command>(&*summary.detail)) line += ": " + command->text;
  return line;
}

void printMessage(const RidirirMessage& m, const std::map<std::string, RidirirResult>& results) {
  if (!m.isVisible()) return;
  const char* who = m.role == RidirirMessage::Role::user ? "you" : "claude";
  for (const auto& b : m.blocks) {
    switch (b.kind) {
      case RidirirBlock::Kind::text: std::cout << who << ": " << b.text << "\n"; break;
      case RidirirBlock::Kind::thinking: std::cout << who << " (thinking)\n"; break;
      case RidirirBlock::Kind::tool: {
        std::cout << "  " << toolLine(b.name, b.input);
        if (auto r = results.find(b.call); r != results.end() && r->second.error) std::cout << " (failed)";
        std::cout << "\n";
        break;
      }
      case RidirirBlock::Kind::image: std::cout << who << ": [image]\n"; break;
      case RidirirBlock::Kind::result:
      case RidirirBlock::Kind::meta: break;
    }
  }
}

std::string pendingLine(const RidirirPending& p) {
  if (const auto* a = std::get_if<RidirirPending::Approval>(&p.kind))
    return "approval " + p.id + ": " + toolLine(a->tool, a->input) + " — /approve" + (a->remember ? ", /always" : "") +
           ", /deny, or type a reason to refuse";
  std::string line = "question " + p.id + ":";
  for (const auto& q : std::get<RidirirPending::Questions>(p.kind)) {
    line += " " + q.question;
    if (!q.options.empty()) {
      line += " (";
      for (std::size_t i = 0; i < q.options.size(); ++i) line += (i ? ", " : "") + q.options[i].label;
      line += ")";
    }
  }
  return line + " — type the answer";
}

boost::asio::awaitable<void> finishing(boost::asio::awaitable<void> task, std::shared_ptr<int> running) {
  co_await std::move(task);
  --*running;
}

class Runner {
 public:
  explicit Runner(DriveSession& session)
      : session_(session),
        client_(session.client),
        store_(RidirirStore::make(session.client, session.client->mainContext().get_executor())) {}

  RidirirStore& store() { return *store_; }
  MirrorClient& client() { return *client_; }

  // Starts `task` on the main strand; `inFlight` counts it until it ends.
  void spawn(boost::asio::awaitable<void> task) {
    ++*running_;
    boost::asio::co_spawn(client_->mainContext(), finishing(std::move(task), running_), boost::asio::detached);
  }
  bool inFlight() const { return *running_ > 0; }
  // Runs `task` to its end; false when it did not end in time.
  bool await(boost::asio::awaitable<void> task, std::chrono::milliseconds limit = answerLimit) {
    spawn(std::move(task));
    return session_.runUntil([&] { return !inFlight(); }, limit);
  }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return session_.runUntil(done, limit);
  }
  // The store's last failure on standard error; true when there was one.
  bool reportError() {
    if (!store_->error()) return false;
    std::cerr << "tethra: " << *store_->error() << "\n";
    store_->clearError();
    return true;
  }
  // Setup and list; false (with the reason printed) when the Mac side is not ready.
  bool ready() {
    if (!await(store_->start())) {
      std::cerr << "tethra: the Mac did not answer\n";
      return false;
    }
    if (reportError()) return false;
    if (!store_->setup() || store_->setup()->kind != RidirirSetup::Kind::ready) {
      std::cerr << "tethra: coding sessions on the Mac: " << (store_->setup() ? setupText(*store_->setup()) : "unknown")
                << "\n";
      return false;
    }
    return true;
  }
  std::optional<RidirirSession> find(const std::string& id) {
    for (const auto& s : store_->sessions())
      if (s.id == id) return s;
    std::cerr << "tethra: the Mac lists no coding session " << id << "\n";
    return std::nullopt;
  }
  bool open(const RidirirSession& s) {
    if (!await(store_->open(s))) {
      std::cerr << "tethra: the Mac did not answer\n";
      return false;
    }
    return !reportError();
  }

 private:
  DriveSession& session_;
  std::shared_ptr<MirrorClient> client_;
  std::shared_ptr<RidirirStore> store_;
  std::shared_ptr<int> running_ = std::make_shared<int>(0);
};

void printSession(RidirirStore& store) {
  const auto& s = *store.selected();
  const auto shown = store.shownMessages();
  std::cout << "session " << s.id << " · " << s.title << " · " << store.messages().size() << " of " << store.total()
            << " messages\n";
  const auto results = RidirirResults::byCall(shown);
  for (const auto& m : shown) printMessage(m, results);
  for (const auto& p : store.current().pending) std::cout << pendingLine(p) << "\n";
}

// ---- following a session -------------------------------------------------------

class Follower {
 public:
  explicit Follower(Runner& runner) : runner_(runner) {
    auto& store = runner.store();
    followed_.insert(store.selected()->id);
    // The store's own handler first, then the printout of what it did.
    auto storeHandler = runner.client().ridirirEvents();
    runner.client().ridirirEvents([this, storeHandler](const RidirirEvent& event) {
      const bool wasDraft = runner_.store().selected() && runner_.store().selected()->isDraft();
      if (storeHandler) storeHandler(event);
      print(event, wasDraft);
    });
  }

  // Sends one line as the owner's message or explicit answer.
  void take(const std::string& line) {
    auto& store = runner_.store();
    const auto pending = store.current().pending;
    static const std::map<std::string, std::string, std::less<>> commands{
        {"/approve", "allow"}, {"/always", "always"}, {"/deny", "deny"}};
    if (auto command = commands.find(line); command != commands.end()) {
      if (pending.empty()) {
        std::cerr << "tethra: nothing waits for an answer\n";
        return;
      }
      std::cout << "answered " << pending.front().id << ": " << command->second << "\n";
      runner_.spawn(store.answer(pending.front(), command->second, std::nullopt, {}));
      return;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    if (!pending.empty()) std::cout << "answered " << pending.front().id << " in words\n";
    else std::cout << "you: " << line << "\n";
    runner_.spawn(store.send(line));
  }

  // Prints notes and failures the store keeps rather than reports as events.
  void step() {
    closeStream();
    runner_.reportError();
    auto& store = runner_.store();
    if (!store.selected()) return;
    const auto note = store.current().note;
    if (note && note != lastNote_) std::cout << "note: " << *note << "\n";
    lastNote_ = note;
  }

  // A line may go when nothing of ours travels and the session waits for the owner.
  bool wantsInput() const {
    const auto& store = runner_.store();
    // Between a new session's first turn starting and the store opening it.
    const bool handingOver = store.selected() && store.selected()->isDraft() &&
                             !store.book().sessions.contains(std::string(RidirirSession::draftId));
    return !runner_.inFlight() && !store.loadingPage() && !handingOver &&
           (!store.current().pending.empty() || !store.isBusy());
  }

 private:
  void closeStream() {
    if (!streaming_) return;
    std::cout << "\n";
    streaming_ = false;
  }
  // The event's session, when it names one.
  static std::optional<std::string> sessionOf(const RidirirEvent& event) {
    return std::visit(
        [](const auto& e) -> std::optional<std::string> {
          if constexpr (requires { e.session; }) return e.session;
          else return std::nullopt;
        },
        event.value);
  }
  void print(const RidirirEvent& event, bool wasDraft) {
    using E = RidirirEvent;
    auto& store = runner_.store();
    // The placeholder's turn began: its entry moved to the real session.
    if (const auto* started = event.as<E::Started>();
        started && wasDraft && !store.book().sessions.contains(std::string(RidirirSession::draftId)))
      followed_.insert(started->session);
    const auto session = sessionOf(event);
    if (session && !followed_.contains(*session)) return;
    if (const auto* delta = event.as<E::Delta>()) {
      if (!streaming_) std::cout << "claude: ";
      std::cout << delta->text << std::flush;
      streaming_ = true;
      return;
    }
    if (const auto* m = event.as<E::Message>()) {
      if (m->message.role != RidirirMessage::Role::assistant) return;  // the owner's own words, tool results
      const bool streamed = streaming_;
      closeStream();
      RidirirMessage rest = m->message;
      // Text already shown piece by piece is not repeated.
      if (streamed) std::erase_if(rest.blocks, [](const RidirirBlock& b) { return b.kind == RidirirBlock::Kind::text; });
      if (!rest.blocks.empty()) printMessage(rest, {});
      return;
    }
    closeStream();
    if (const auto* p = event.as<RidirirPending>()) std::cout << pendingLine(*p) << "\n";
    else if (const auto* r = event.as<E::Result>(); r && !r->ok) std::cout << "failed: " << r->text << "\n";
    else if (const auto* f = event.as<E::Failed>()) std::cout << "error: " << f->text << "\n";
    else if (event.as<E::Done>()) std::cout << "done\n";
    else if (const auto* n = event.as<E::Notice>()) std::cout << "notice: " << n->title << " · " << n->text << "\n";
  }

  Runner& runner_;
  std::set<std::string> followed_;
  bool streaming_ = false;
  std::optional<std::string> lastNote_;
};

// Reads standard input without blocking; each whole line goes to `take` when the session wants one.
int follow(Runner& runner, Follower& follower) {
  std::string buffered;
  bool closed = false, lost = false;
  auto step = [&] {
    follower.step();
    while (!closed) {
      struct pollfd in {STDIN_FILENO, POLLIN, 0};
      if (poll(&in, 1, 0) <= 0) break;
      char chunk[4096];
      const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = true;
        break;
      }
      buffered.append(chunk, std::size_t(n));
    }
    if (closed && !buffered.empty() && buffered.back() != '\n') buffered += '\n';
    if (follower.wantsInput())
      if (auto end = buffered.find('\n'); end != std::string::npos) {
        auto line = buffered.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffered.erase(0, end + 1);
        follower.take(line);
        return false;
      }
    if (!runner.client().isConnected() && !runner.client().isConnecting()) lost = true;
    return lost || (closed && buffered.empty() && follower.wantsInput());
  };
  runner.runUntil(step, std::chrono::hours(24 * 365));
  follower.step();
  if (lost) {
    std::cerr << "tethra: " << runner.client().lastError().value_or("the connection to the Mac ended") << "\n";
    return exitFailed;
  }
  if (const auto& s = runner.store().selected()) std::cout << "session " << s->id << " · " << s->title << "\n";
  return exitOk;
}

// ---- the commands ----------------------------------------------------------------

int status(Runner& runner) {
  if (!runner.await(runner.store().start())) return exitFailed;
  if (runner.reportError()) return exitFailed;
  std::cout << "coding sessions: " << setupText(*runner.store().setup()) << "\n";
  return exitOk;
}

int install(Runner& runner) {
  auto& store = runner.store();
  // Every state the Mac pushes, kept as it comes and printed after the answer, until ready or failed.
  std::vector<RidirirSetup> pushed;
  auto watch = runner.client().registrar()->observe(
      "ridirirProgress", [&](std::string_view, ObservationRegistrar::Phase phase) {
        if (phase == ObservationRegistrar::Phase::didSet && runner.client().ridirirProgress())
          pushed.push_back(*runner.client().ridirirProgress());
      });
  if (!runner.await(store.install())) return exitFailed;
  if (runner.reportError()) return exitFailed;
  RidirirSetup last = *store.setup();
  std::cout << setupText(last) << "\n";
  std::size_t printed = 0;
  runner.runUntil(
      [&] {
        for (; printed < pushed.size() && last.kind == RidirirSetup::Kind::installing; ++printed) {
          last = pushed[printed];
          std::cout << setupText(last) << "\n" << std::flush;
        }
        return last.kind != RidirirSetup::Kind::installing;
      },
      std::chrono::minutes(30));
  return last.kind == RidirirSetup::Kind::ready ? exitOk : exitFailed;
}

int list(Runner& runner, const Args& args) {
  auto& store = runner.store();
  if (!runner.ready()) return exitFailed;
  if (auto project = valueAfter(args, "--project")) {
    const auto known = store.projects();
    if (std::find(known.begin(), known.end(), *project) == known.end()) {
      std::cerr << "tethra: the Mac lists no sessions in project " << *project << "\n";
      return exitFailed;
    }
    store.setProject(*project);
  }
  const auto sections = store.visibleSections();
  if (sections.empty()) std::cout << "no coding sessions\n";
  for (const auto& section : sections) {
    if (section.id == RidirirSection::archivedId) {
      std::cout << section.title << ": " << section.sessions.size() << (section.sessions.size() == 1 ? " session" : " sessions")
                << "\n";
      continue;
    }
    std::cout << section.title << "\n";
    for (const auto& s : section.sessions) std::cout << sessionLine(s) << "\n";
  }
  return exitOk;
}

int openSession(Runner& runner, const Args& args, const std::string& id) {
  int64_t older = 0;
  if (auto n = valueAfter(args, "--older")) {
    try {
      older = std::stoll(*n);
    } catch (...) {
      return exitUsage;
    }
    if (older < 0) return exitUsage;
  }
  if (!runner.ready()) return exitFailed;
  auto s = runner.find(id);
  if (!s || !runner.open(*s)) return exitFailed;
  auto& store = runner.store();
  for (int64_t i = 0; i < older && store.canLoadOlder(); ++i) {
    if (!runner.await(store.loadOlder())) return exitFailed;
    if (runner.reportError()) return exitFailed;
  }
  printSession(store);
  if (!hasFlag(args, "--follow")) return exitOk;
  Follower follower(runner);
  return follow(runner, follower);
}

// The last component of a folder path, as the project a new session shows under.
std::string projectOf(const std::string& cwd) {
  std::string_view p = cwd;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool knownMode(const std::string& mode) {
  return std::any_of(RidirirStore::modes.begin(), RidirirStore::modes.end(), [&](const auto& m) { return m.id == mode; });
}

int startSession(Runner& runner, const Args& args, const std::string& cwd, const std::string& text) {
  auto mode = valueAfter(args, "--mode");
  if (mode && !knownMode(*mode)) return exitUsage;
  if (!runner.ready()) return exitFailed;
  auto& store = runner.store();
  store.startNew(cwd, projectOf(cwd));
  if (mode) runner.await(store.setMode(*mode));
  const bool following = hasFlag(args, "--follow");
  std::optional<Follower> follower;
  if (following) follower.emplace(runner);
  std::cout << "you: " << text << "\n";
  if (!runner.await(store.send(text))) return exitFailed;
  const auto note = store.book().live(std::string(RidirirSession::draftId)).note;
  if (note && !store.book().live(std::string(RidirirSession::draftId)).busy) {
    std::cerr << "tethra: " << *note << "\n";
    return exitFailed;
  }
  if (following) return follow(runner, *follower);
  // The session is named once its first turn starts.
  runner.runUntil([&] { return store.selected() && !store.selected()->isDraft(); }, answerLimit);
  if (store.selected() && !store.selected()->isDraft()) std::cout << "session " << store.selected()->id << "\n";
  else std::cout << "sent; the Mac has not started the session yet\n";
  return exitOk;
}

int steer(Runner& runner, const std::string& verb, const Args& rest) {
  if (verb == "mode" && (rest.size() != 3 || !knownMode(rest[2]))) return exitUsage;
  if (verb == "bell" && (rest.size() != 3 || (rest[2] != "on" && rest[2] != "off"))) return exitUsage;
  if ((verb == "stop" || verb == "fork") && rest.size() != 2) return exitUsage;
  if (!runner.ready()) return exitFailed;
  auto s = runner.find(rest[1]);
  if (!s) return exitFailed;
  auto& store = runner.store();
  if (verb == "bell") {
    const bool on = rest[2] == "on";
    if (!runner.await(store.setBell(on, *s)) || runner.reportError()) return exitFailed;
    std::cout << "bell " << rest[2] << "\n";
    return exitOk;
  }
  if (!runner.open(*s)) return exitFailed;
  if (verb == "stop") {
    if (!runner.await(store.stop()) || runner.reportError()) return exitFailed;
    std::cout << "asked " << s->id << " to stop\n";
  } else if (verb == "mode") {
    if (!runner.await(store.setMode(rest[2])) || runner.reportError()) return exitFailed;
    if (!s->owned) std::cout << "the session runs on the Mac; the mode applies to messages from here\n";
    else std::cout << "mode " << rest[2] << "\n";
  } else {
    if (s->owned) {
      std::cerr << "tethra: session " << s->id << " is already this device's\n";
      return exitFailed;
    }
    if (!runner.await(store.continueHere()) || runner.reportError()) return exitFailed;
    std::cout << "continued here as " << store.selected()->id << "\n";
  }
  // The close leaves before the link does: the session sends what is handed to it before it ends.
  store.close();
  return exitOk;
}

int run(DriveSession& session, const Args& args) {
  const auto rest = words(args);
  Runner runner(session);
  const auto& verb = rest[0];
  if (verb == "status" && rest.size() == 1) return status(runner);
  if (verb == "install" && rest.size() == 1) return install(runner);
  if (verb == "list" && rest.size() == 1) return list(runner, args);
  if (verb == "open" && rest.size() == 2) return openSession(runner, args, rest[1]);
  if (verb == "new" && rest.size() == 3) return startSession(runner, args, rest[1], rest[2]);
  return steer(runner, verb, rest);
}

bool valid(const Args& rest) {
  static const std::map<std::string, std::pair<std::size_t, std::size_t>, std::less<>> arity{
      {"status", {1, 1}}, {"install", {1, 1}}, {"list", {1, 1}}, {"open", {2, 2}}, {"new", {3, 3}},
      {"stop", {2, 2}},   {"mode", {3, 3}},    {"bell", {3, 3}}, {"fork", {2, 2}}};
  if (rest.empty()) return false;
  auto it = arity.find(rest[0]);
  return it != arity.end() && rest.size() >= it->second.first && rest.size() <= it->second.second;
}

}  // namespace code_command

const char* codeUsage() {
  return "  tethra code status | install | list [--project P]\n"
         "  tethra code open ID [--older N] [--follow] | new CWD TEXT [--mode plan|acceptEdits] [--follow]\n"
         "  tethra code stop ID | mode ID default|acceptEdits|plan | bell ID on|off | fork ID\n";
}

std::optional<int> runCodeCommand(const std::vector<std::string>& args,
                                  const std::function<std::optional<DriveSession>()>& open) {
  if (args.empty() || args[0] != "code") return std::nullopt;
  const code_command::Args rest(args.begin() + 1, args.end());
  if (!code_command::valid(code_command::words(rest))) return exitUsage;
  auto session = open();
  if (!session) return exitFailed;
  return code_command::run(*session, rest);
}

}  // namespace tethra::cli
