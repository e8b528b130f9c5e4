#include "CorvaneEngine/Agent/AgentRunner.h"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <atomic>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Format.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Agent/AgentLineBuffer.h"
#include "CorvaneEngine/Agent/AgentWorkerInput.h"

extern char** environ;

namespace corvane {
namespace {

namespace json = boost::json;

const std::string kAgentReachFailure = "could not reach Rodazi: ";

std::optional<std::string> runnerText(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

// SIGPIPE would end the host when it writes to a worker that went away: ignored once per process,
// so such a write fails instead.
void ignoreBrokenPipesOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

// One worker process. Its line buffer is shared with the output callback, so lines of a process
// that is no longer current still arrive; the exit report holds it only weakly.
class AgentRunner::Child : public std::enable_shared_from_this<AgentRunner::Child> {
 public:
  explicit Child(boost::asio::any_io_executor executor)
      : lines(std::make_shared<LineBuffer>()), executor_(std::move(executor)) {}

  std::shared_ptr<AgentWorkerProcess> process;
  const std::shared_ptr<LineBuffer> lines;

  bool running() const { return process && process->running(); }
  bool leaving() const { return leaving_.load(); }

  // A queued command that did not reach the process: its refusal (the queue was full) or the
  // write's failure, for the command's own answer.
  using Unsent = std::function<void(bool busy, const std::string& failure)>;

  // One command, serialised compactly and ended by a line feed. With no write in flight the caller
  // writes what the pipe takes and gets the failure's description, if any. While a write is held
  // up (a worker that stopped reading, its pipe full), it joins a bounded queue that the background
  // writer works through as the worker reads, and the caller returns at once; when the queue is
  // full its oldest command not yet begun is refused as busy.
  std::optional<std::string> send(const json::object& command, Unsent onUnsent = {}) {
    return flush(enqueue(command, std::move(onUnsent)));
  }
  // `send` in two steps: the command's place among the worker's lines is taken by `enqueue`
  // (under the runner's lock, so the worker reads commands in the order the runner decided
  // them) and its write by `flush`, after the lock is let go.
  AgentWorkerInput::Ticket enqueue(const json::object& command, Unsent onUnsent = {}) {
    return input_.enqueue(json::serialize(command) + "\n",
                          [onUnsent = std::move(onUnsent)](bool busy, const std::string& failure) {
                            if (onUnsent) onUnsent(busy, busy ? std::string(busyMessage) : failure);
                          });
  }
  std::optional<std::string> flush(AgentWorkerInput::Ticket ticket) { return input_.flush(process, ticket); }

  void quit(HostClock::duration killAfter) {
    if (!running()) return;
    leaving_ = true;
    std::weak_ptr<Child> weak = weak_from_this();
    auto unsent = [weak, killAfter](bool, const std::string&) {
      if (auto self = weak.lock()) self->terminate(killAfter);
    };
    if (send(json::object{{"op", "quit"}}, unsent)) {
      terminate(killAfter);
      return;
    }
    auto self = shared_from_this();
    schedule(executor_, killAfter, [self, killAfter] { self->terminate(killAfter); });
  }

  void terminate(HostClock::duration killAfter) {
    if (!running()) return;
    leaving_ = true;
    process->terminate();
    auto self = shared_from_this();
    schedule(executor_, killAfter, [self] {
      if (self->running()) self->process->kill();
    });
  }

  // The runner goes away: the process is asked to quit and ends on its own clock.
  void retire(HostClock::duration grace) {
    if (!running()) return;
    leaving_ = true;
    (void)send(json::object{{"op", "quit"}});
    process->abandon(grace);
  }

 private:
  boost::asio::any_io_executor executor_;
  AgentWorkerInput input_{maxQueuedWrites};
  std::atomic<bool> leaving_{false};
};

std::shared_ptr<AgentRunner> AgentRunner::make(boost::asio::any_io_executor executor, std::string command,
                                               AgentWorkerLauncher launcher, std::vector<std::string> arguments,
                                               std::map<std::string, std::string> environment) {
  return std::shared_ptr<AgentRunner>(new AgentRunner(std::move(executor), std::move(command), std::move(launcher),
                                                      std::move(arguments), std::move(environment)));
}

AgentRunner::AgentRunner(boost::asio::any_io_executor executor, std::string command, AgentWorkerLauncher launcher,
                         std::vector<std::string> arguments, std::map<std::string, std::string> environment)
    : executor_(std::move(executor)),
      command_(std::move(command)),
      launcher_(std::move(launcher)),
      arguments_(std::move(arguments)),
      environment_(std::move(environment)) {
  ignoreBrokenPipesOnce();
}

AgentRunner::~AgentRunner() {
  // A rebuilt engine must not leave its worker behind.
  if (child_) child_->retire(killGrace);
}

void AgentRunner::log(const std::string& line) const {
  if (onLog) onLog(line);
}

void AgentRunner::emit(const AgentActivity& record) const {
  if (onActivity) onActivity(record);
}

std::map<std::string, std::string> AgentRunner::hostEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

std::map<std::string, std::string> AgentRunner::workerEnvironment(const std::map<std::string, std::string>& host,
                                                                  const std::map<std::string, std::string>& extra) {
  // The cloud's rule drops the host's own settings and any inherited token; the
  // runner's launch environment (the token among it) goes over that.
  auto env = VornCloud::workerEnvironment(host, std::nullopt);
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

std::variant<std::shared_ptr<AgentRunner::Child>, std::string> AgentRunner::liveChildLocked() {
  if (child_ && child_->running() && !child_->leaving()) return child_;
  if (!launcher_) return std::string("no way to start the worker");
  auto child = std::make_shared<Child>(executor_);
  AgentWorkerLaunch launch;
  launch.executable = std::string(shell);
  launch.arguments.push_back(command_);
  launch.arguments.insert(launch.arguments.end(), arguments_.begin(), arguments_.end());
  launch.environment = workerEnvironment(hostEnvironment(), environment_);
  std::weak_ptr<AgentRunner> weak = weak_from_this();
  std::weak_ptr<Child> weakChild = child;
  launch.onOutput = [weak, lines = child->lines](std::string_view bytes) {
    auto cut = lines->append(bytes);
    auto self = weak.lock();
    if (!self) return;
    for (std::size_t i = 0; i < cut.dropped; ++i)
      self->log(fmt::format("Rodazi: linha de mais de {} MiB sem fim descartada", LineBuffer::longestLine >> 20));
    for (const auto& line : cut.lines) self->handle(line);
  };
  launch.onErrors = [weak](std::string_view bytes) {
    if (auto self = weak.lock()) self->childErrors(bytes);
  };
  launch.onExit = [weak, weakChild](AgentWorkerExit exit) {
    auto self = weak.lock();
    auto child = weakChild.lock();
    if (self && child) self->childExited(child, exit);
  };
  auto started = launcher_(std::move(launch));
  if (auto* failure = std::get_if<std::string>(&started)) return std::move(*failure);
  child->process = std::get<std::shared_ptr<AgentWorkerProcess>>(std::move(started));
  child_ = child;
  fatal_.reset();
  relaunchPending_ = false;
  // These two are emitted with the lock held: the record must precede any event of the process.
  const auto pid = std::to_string(child->process->pid());
  log("Rodazi: processo iniciado (pid " + pid + ")");
  emit(AgentActivity(AgentActivity::Kind::process, std::nullopt, "pid " + pid, Format::join(arguments_, " ")));
  return child;
}

std::optional<std::string> AgentRunner::sendLive(std::unique_lock<std::mutex>& guard, const json::object& command,
                                                  const std::function<void(bool, const std::string&)>& onUnsent) {
  auto live = liveChildLocked();
  if (auto* failure = std::get_if<std::string>(&live)) {
    guard.unlock();
    return std::move(*failure);
  }
  auto child = std::get<std::shared_ptr<Child>>(live);
  const auto ticket = child->enqueue(command, onUnsent);
  guard.unlock();
  return child->flush(ticket);
}

void AgentRunner::turnUnreached(const std::string& id, bool busy, const std::string& failure) {
  std::unique_lock guard(lock_);
  if (!turn_ || turn_->id != id) return;
  auto turn = std::move(*turn_);
  turn_.reset();
  guard.unlock();
  turn.onEvent(AgentEventKind::error, busy ? std::string(busyMessage) : kAgentReachFailure + failure);
  turn.onEvent(AgentEventKind::done, std::nullopt);
}

std::function<void(bool, const std::string&)> AgentRunner::turnUnsent(const std::string& id) {
  std::weak_ptr<AgentRunner> weak = weak_from_this();
  return [weak, id](bool busy, const std::string& failure) {
    if (auto self = weak.lock()) self->turnUnreached(id, busy, failure);
  };
}

std::function<void(bool, const std::string&)> AgentRunner::endingUnsent(const std::shared_ptr<Child>& child,
                                                                      std::string asked) {
  // The queue it may wait in belongs to the child: held weakly there.
  return [weak = weak_from_this(), weakChild = std::weak_ptr<Child>(child), asked = std::move(asked)](
             bool busy, const std::string& why) {
    if (auto self = weak.lock())
      self->log("Rodazi: não consegui pedir " + asked + " (" + (busy ? std::string(busyMessage) : why) +
                ") · encerrando o processo");
    if (auto c = weakChild.lock()) c->terminate(killGrace);
  };
}

bool AgentRunner::isRunning() const {
  std::lock_guard guard(lock_);
  return turn_.has_value();
}

std::optional<std::string> AgentRunner::currentTurn() const {
  std::lock_guard guard(lock_);
  if (!turn_) return std::nullopt;
  return turn_->id;
}

std::vector<std::string> AgentRunner::launchArguments() const {
  std::lock_guard guard(lock_);
  return arguments_;
}

void AgentRunner::run(std::string text, OnEvent onEvent) {
  std::unique_lock guard(lock_);
  if (turn_) {
    guard.unlock();
    onEvent(AgentEventKind::error, std::string(busyMessage));
    return;
  }
  const std::string id = std::to_string(++generation_);
  turn_ = Turn{id, onEvent};
  if (child_ && child_->running() && child_->leaving()) {
    queuedText_ = text;
    guard.unlock();
    log("Rodazi: processo encerrando · turno " + id + " espera o próximo");
    emit(AgentActivity(AgentActivity::Kind::turnStarted, id, text));
    onEvent(AgentEventKind::accepted, std::nullopt);
    return;
  }
  if (auto failure = sendLive(guard, json::object{{"op", "say"}, {"id", id}, {"text", text}}, turnUnsent(id))) {
    {
      std::lock_guard inner(lock_);
      if (turn_ && turn_->id == id) turn_.reset();
    }
    onEvent(AgentEventKind::error, kAgentReachFailure + *failure);
    onEvent(AgentEventKind::done, std::nullopt);
    return;
  }
  log("Rodazi: turno " + id + " enviado");
  emit(AgentActivity(AgentActivity::Kind::turnStarted, id, text));
  onEvent(AgentEventKind::accepted, std::nullopt);
}

void AgentRunner::resume(OnEvent onEvent) {
  log("Rodazi: dono devolveu o Mac · retomando a tarefa");
  run(std::string(handBackMessage), std::move(onEvent));
}

bool AgentRunner::add(std::string_view text) {
  std::unique_lock guard(lock_);
  if (!turn_ || queuedText_ || !child_ || !child_->running() || child_->leaving()) return false;
  const std::string id = turn_->id;
  auto child = child_;
  std::weak_ptr<AgentRunner> weak = weak_from_this();
  const auto ticket = child->enqueue(json::object{{"op", "add"}, {"text", text}}, [weak](bool busy, const std::string& why) {
    if (auto self = weak.lock())
      self->log("Rodazi: recado não chegou ao processo (" + (busy ? std::string(busyMessage) : why) + ")");
  });
  guard.unlock();
  auto failure = child->flush(ticket);
  if (failure) {
    log("Rodazi: recado não chegou ao processo (" + *failure + ")");
    return false;
  }
  log("Rodazi: recado enviado ao turno " + id);
  return true;
}

void AgentRunner::stop() {
  std::unique_lock guard(lock_);
  if (!turn_) return;
  if (queuedText_) {
    queuedText_.reset();
    auto turn = std::move(*turn_);
    turn_.reset();
    guard.unlock();
    log("Rodazi: parada pedida (turno " + turn.id + ", ainda à espera do processo)");
    turn.onEvent(AgentEventKind::stopped, std::nullopt);
    turn.onEvent(AgentEventKind::done, std::nullopt);
    return;
  }
  if (!child_ || !child_->running()) return;
  auto child = child_;
  const std::string id = turn_->id;
  // The stop takes its place after the say it follows, whichever thread writes first.
  const auto ticket = child->enqueue(json::object{{"op", "stop"}, {"id", id}}, endingUnsent(child, "a parada"));
  guard.unlock();
  log("Rodazi: parada pedida (turno " + id + ")");
  if (auto failure = child->flush(ticket)) {
    log("Rodazi: não consegui pedir a parada (" + *failure + ") · encerrando o processo");
    child->terminate(killGrace);
    return;
  }
  std::weak_ptr<AgentRunner> weak = weak_from_this();
  schedule(executor_, stopGrace, [weak, child, id] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard inner(self->lock_);
      if (!self->turn_ || self->turn_->id != id) return;
    }
    self->log(fmt::format("Rodazi: não parou em {} s · encerrando o processo",
                          std::chrono::duration_cast<std::chrono::seconds>(stopGrace).count()));
    child->terminate(killGrace);
  });
}

void AgentRunner::reset() {
  std::unique_lock guard(lock_);
  ++generation_;
  auto turn = std::exchange(turn_, std::nullopt);
  queuedText_.reset();
  auto child = child_;
  guard.unlock();
  if (turn) log("Rodazi: turno " + turn->id + " descartado pela conversa nova");
  if (child && child->running()) {
    if (auto failure = child->send(json::object{{"op", "reset"}}, endingUnsent(child, "a conversa nova"))) {
      log("Rodazi: não consegui pedir a conversa nova (" + *failure + ") · encerrando o processo");
      child->terminate(killGrace);
    } else {
      log("Rodazi: conversa nova pedida");
    }
    return;
  }
  log("Rodazi: conversa nova");
}

void AgentRunner::forget(std::vector<std::string> ids, bool all, bool stop, OnForget onDone) {
  std::unique_lock guard(lock_);
  std::optional<Turn> turn;
  if (stop) {
    ++generation_;
    turn = std::exchange(turn_, std::nullopt);
    queuedText_.reset();
  }
  json::object command{{"op", "forget"}};
  if (all) {
    command["all"] = true;
  } else {
    json::array list;
    for (const auto& id : ids) list.emplace_back(id);
    command["ids"] = std::move(list);
  }
  if (stop) command["stop"] = true;
  // Its answer is matched in order; booked before the write so an answer cannot come first.
  const int64_t ticket = ++forgetTickets_;
  forgets_.push_back(PendingForget{ticket, std::move(onDone)});
  std::weak_ptr<AgentRunner> weak = weak_from_this();
  auto unsent = [weak, ticket](bool busy, const std::string& why) {
    if (auto self = weak.lock()) self->forgetUnsent(ticket, busy ? std::string(busyMessage) : kAgentReachFailure + why);
  };
  if (auto failure = sendLive(guard, command, unsent)) {
    log("Rodazi: não consegui pedir para apagar conversas (" + *failure + ")");
    forgetUnsent(ticket, kAgentReachFailure + *failure);
    return;
  }
  if (turn) log("Rodazi: turno " + turn->id + " descartado ao apagar a conversa atual");
  log("Rodazi: apagar " + (all ? std::string("todas as conversas") : std::to_string(ids.size()) + " conversa(s)") +
      " pedido");
}

void AgentRunner::setLaunchArguments(std::vector<std::string> arguments) {
  {
    std::lock_guard guard(lock_);
    if (arguments == arguments_) return;
    arguments_ = arguments;
  }
  log("Rodazi: argumentos de partida mudaram · " + Format::join(arguments, " "));
  relaunch();
}

void AgentRunner::setLaunchEnvironment(std::map<std::string, std::string> environment) {
  std::vector<std::string> names;
  {
    std::lock_guard guard(lock_);
    if (environment == environment_) return;
    environment_ = environment;
  }
  for (const auto& entry : environment) names.push_back(entry.first);  // a map's keys come sorted
  log("Rodazi: ambiente de partida mudou · " + Format::join(names, ", "));
  relaunch();
}

void AgentRunner::relaunch() {
  std::unique_lock guard(lock_);
  if (!child_ || !child_->running()) return;
  if (turn_) {
    relaunchPending_ = true;
    guard.unlock();
    log("Rodazi: reinício agendado para o fim do turno");
    return;
  }
  auto child = child_;
  guard.unlock();
  log("Rodazi: encerrando o processo para reiniciar");
  child->quit(killGrace);
}

std::string AgentRunner::readySeconds(const json::value* value) {
  if (!value) return "?";
  double seconds = 0;
  if (value->is_double()) seconds = value->get_double();
  else if (value->is_int64()) seconds = static_cast<double>(value->get_int64());
  else if (value->is_uint64()) seconds = static_cast<double>(value->get_uint64());
  else return "?";
  return fmt::format("{:.1f}", seconds);
}

void AgentRunner::handle(std::string_view line) {
  auto parsed = jr::parseObject(line);
  std::optional<std::string> ev;
  if (parsed) ev = runnerText(*parsed, "ev");
  if (!ev) {
    log("Rodazi: linha ilegível do daemon · " + jr::graphemePrefix(line, 120));
    return;
  }
  const json::object& o = *parsed;
  const auto text = runnerText(o, "text");
  const auto id = runnerText(o, "id");
  if (!id) {
    auto seconds = o.find("seconds");
    handleGlobal(*ev, text, seconds == o.end() ? nullptr : &seconds->value(), o);
    return;
  }
  OnEvent onEvent;
  bool relaunchNow = false;
  {
    std::lock_guard guard(lock_);
    if (turn_ && turn_->id == *id) {
      onEvent = turn_->onEvent;
      if (*ev == "done") {
        turn_.reset();
        relaunchNow = std::exchange(relaunchPending_, false);
      }
    }
  }
  if (!onEvent) {
    log("Rodazi: evento " + *ev + " do turno " + *id + " chegou depois de uma conversa nova · ignorado");
    return;
  }
  using K = AgentActivity::Kind;
  if (*ev == "accepted") return;  // the runner said accepted when it wrote the request
  if (*ev == "added") {
    log("Rodazi: recado entrou no turno " + *id);
  } else if (*ev == "reply") {
    onEvent(AgentEventKind::reply, text);
    emit(AgentActivity(K::turnEnded, *id, "reply", text));
  } else if (*ev == "error") {
    onEvent(AgentEventKind::error, text.value_or("Rodazi reported an error"));
    emit(AgentActivity(K::turnEnded, *id, "error", text));
  } else if (*ev == "stopped") {
    onEvent(AgentEventKind::stopped, std::nullopt);
    emit(AgentActivity(K::turnEnded, *id, "stopped"));
  } else if (*ev == "done") {
    onEvent(AgentEventKind::done, std::nullopt);
    log("Rodazi: turno " + *id + " terminou");
    if (relaunchNow) relaunch();
  } else if (*ev == "delta") {
    onEvent(AgentEventKind::delta, text);
  } else if (*ev == "thinking_level") {
    if (auto record = AgentActivity::from(*ev, *id, o)) {
      emit(*record);
      log("Rodazi: pensamento " + record->text + " (" + record->detail.value_or("") + ")");
    }
  } else if (*ev == "tool" || *ev == "thinking") {
    if (auto record = AgentActivity::from(*ev, *id, o)) emit(*record);
    if (*ev == "tool") {
      const auto phase = runnerText(o, "phase");
      const auto name = runnerText(o, "name");
      // The host's own Mac tools ("vorn_…") are not steps the owner follows.
      if (phase == "start" && name && !name->starts_with("vorn_")) onEvent(AgentEventKind::step, name);
      else if (phase == "end") onEvent(AgentEventKind::thinking, std::nullopt);
    }
  } else {
    log("Rodazi: evento desconhecido " + *ev);
  }
}

void AgentRunner::handleGlobal(std::string_view ev, const std::optional<std::string>& text,
                               const json::value* seconds, const json::object& object) {
  if (ev == "ready") {
    const auto s = readySeconds(seconds);
    log("Rodazi: pronta em " + s + " s");
    emit(AgentActivity(AgentActivity::Kind::ready, std::nullopt, "ready in " + s + " s"));
  } else if (ev == "reset") {
    log("Rodazi: conversa nova confirmada");
  } else if (ev == "forgotten") {
    auto ids = jr::textList(object, "ids").value_or(std::vector<std::string>{});
    auto fresh = object.find("fresh");
    bool isFresh = fresh != object.end() && fresh->value().is_bool() && fresh->value().get_bool();
    log("Rodazi: " + std::to_string(ids.size()) + " conversa(s) apagada(s)");
    finishForget(AgentForgetOutcome::forgotten(std::move(ids), isFresh));
  } else if (ev == "forget_failed") {
    log("Rodazi: apagar conversas falhou · " + text.value_or("?"));
    finishForget(AgentForgetOutcome::failed(text.value_or("Rodazi could not delete the conversation")));
  } else if (ev == "error") {
    {
      std::lock_guard guard(lock_);
      fatal_ = text;
    }
    log("Rodazi: erro · " + text.value_or("?"));
    emit(AgentActivity(AgentActivity::Kind::error, std::nullopt, text.value_or("error")));
  } else if (ev == "log") {
    log("Rodazi: " + text.value_or(""));
  } else if (ev == "add_left") {
    if (text && !text->empty()) {
      log("Rodazi: recado que o turno não leu · vai como pedido novo");
      if (onLeftover) onLeftover(*text);
    }
  } else if (ev == "tool" || ev == "thinking" || ev == "thinking_level") {
    if (auto record = AgentActivity::from(ev, std::nullopt, object)) emit(*record);
  } else {
    log("Rodazi: evento desconhecido " + std::string(ev));
  }
}

void AgentRunner::finishForget(AgentForgetOutcome outcome) {
  OnForget done;
  {
    std::lock_guard guard(lock_);
    if (forgets_.empty()) return;
    done = std::move(forgets_.front().onDone);
    forgets_.pop_front();
  }
  if (done) done(std::move(outcome));
}

void AgentRunner::forgetUnsent(int64_t ticket, const std::string& failure) {
  OnForget done;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(forgets_.begin(), forgets_.end(), [&](const PendingForget& f) { return f.ticket == ticket; });
    if (it == forgets_.end()) return;
    done = std::move(it->onDone);
    forgets_.erase(it);
  }
  if (done) done(AgentForgetOutcome::failed(failure));
}

void AgentRunner::childErrors(std::string_view bytes) {
  // A chunk that is not valid UTF-8 is dropped whole; chunks are not joined.
  if (TerminalText::repaired(bytes) != bytes) return;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    auto nl = bytes.find('\n', start);
    auto piece = bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!piece.empty() && !jr::trimmed(piece).empty())
      log("Rodazi (stderr): " + jr::graphemePrefix(piece, 300));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void AgentRunner::childExited(const std::shared_ptr<Child>& child, AgentWorkerExit exit) {
  const std::string status = std::to_string(exit.status);
  std::unique_lock guard(lock_);
  if (child_ != child) return;  // a later process replaced it: a stale report
  child_.reset();
  if (turn_ && queuedText_) {
    const auto text = std::move(*queuedText_);
    queuedText_.reset();
    const std::string id = turn_->id;
    auto failure = sendLive(guard, json::object{{"op", "say"}, {"id", id}, {"text", text}}, turnUnsent(id));
    if (!failure) {
      log("Rodazi: processo terminou (exit " + status + ") · turno " + id + " enviado ao novo");
      return;
    }
    turnUnreached(id, false, *failure);
    return;
  }
  auto turn = std::exchange(turn_, std::nullopt);
  const auto fatal = fatal_;
  auto forgets = std::exchange(forgets_, {});
  guard.unlock();
  for (auto& pending : forgets)
    if (pending.onDone) pending.onDone(AgentForgetOutcome::failed("Rodazi ended before deleting (exit " + status + ")"));
  const bool bySignal = exit.reason == AgentWorkerExit::Reason::uncaughtSignal;
  log("Rodazi: processo terminou (exit " + status + (bySignal ? ", por sinal" : "") + ")");
  if (exit.status == brainMissingExit && !bySignal)
    log("Rodazi: o cérebro escolhido não está neste app · nenhuma troca automática; a próxima mensagem tenta de "
        "novo e o painel mostra o motivo");
  if (!turn) return;
  if (bySignal) turn->onEvent(AgentEventKind::stopped, std::nullopt);
  else turn->onEvent(AgentEventKind::error, fatal.value_or("Rodazi ended unexpectedly (exit " + status + ")"));
  turn->onEvent(AgentEventKind::done, std::nullopt);
}

}  // namespace corvane
