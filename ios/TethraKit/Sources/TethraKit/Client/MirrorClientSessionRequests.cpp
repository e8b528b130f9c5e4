// The device's requests about the Mac's coding sessions and terminals, its
// answers to the Mac's open and save panels, and control-centre commands.
// Requests that expect an answer check the connection, take an id from their
// channel, wait in its table with their time-out and send once registered;
// the rest go out at once and report nothing. Terminal input never reaches
// the log.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/ReplyWait.h"

namespace tethra {

namespace json = boost::json;
namespace asio = boost::asio;

namespace {

json::object answerFields(const std::string& request, const std::string& decision,
                          const std::optional<std::string>& message, const std::map<std::string, std::string>& answers) {
  json::object f{{"request", request}, {"decision", decision}};
  if (message && !message->empty()) f["message"] = *message;
  if (!answers.empty()) {
    json::object a;
    for (const auto& [key, value] : answers) a[key] = value;
    f["answers"] = std::move(a);
  }
  return f;
}

json::object sessionFields(const std::string& session) { return {{"session", session}}; }

json::object sessionTextFields(const std::string& session, std::string_view key, const std::string& value) {
  return {{"session", session}, {key, value}};
}

json::object openTerminalFields(const std::string& token, int64_t cols, int64_t rows,
                                const std::optional<std::string>& cwd) {
  json::object f{{"token", token}, {"cols", cols}, {"rows", rows}};
  if (cwd) f["cwd"] = *cwd;
  return f;
}

json::object filePanelMessage(const FilePanelChoice& choice, const std::string& id, int64_t panel) {
  auto m = choice.fields();
  m["type"] = "file_panel";
  m["id"] = id;
  m["panel"] = panel;
  return m;
}

}  // namespace

// ---- coding sessions ----------------------------------------------------------

template <class T>
MirrorClient::Asked<T> MirrorClient::ridirirAsk(FindReplies<T>& table, std::string action, json::object fields,
                                                corvane::HostClock::duration timeout) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  const auto id = ridirirChannel_.nextId(wallMilliseconds());
  auto sending = [this, id, message = RidirirChannel::request(id, action, std::move(fields))] { send(message); };
  co_return co_await replies::wait(table, id, timeout, sending);
}

MirrorClient::Asked<RidirirSetup> MirrorClient::ridirirSetup() {
  co_return co_await ridirirAsk(ridirirChannel_.setups, "setup", json::object{}, ridirirTimeout);
}

MirrorClient::Asked<RidirirSetup> MirrorClient::ridirirInstall() {
  co_return co_await ridirirAsk(ridirirChannel_.setups, "install", json::object{}, ridirirInstallTimeout);
}

MirrorClient::Asked<std::vector<RidirirSession>> MirrorClient::ridirirSessions(std::optional<int64_t> limit) {
  json::object fields;
  if (limit) fields["limit"] = *limit;
  co_return co_await ridirirAsk(ridirirChannel_.lists, "list", std::move(fields), ridirirTimeout);
}

MirrorClient::Asked<RidirirPage> MirrorClient::ridirirOpen(std::string session, std::optional<int64_t> before,
                                                           std::optional<int64_t> limit) {
  co_return co_await ridirirAsk(ridirirChannel_.pages, "open", RidirirChannel::openFields(session, before, limit),
                                ridirirTimeout);
}

void MirrorClient::ridirirClose() { send(RidirirChannel::request(std::nullopt, "close", json::object{})); }

MirrorClient::Asked<RidirirAck> MirrorClient::ridirirAck(std::string action, json::object fields) {
  co_return co_await ridirirAsk(ridirirChannel_.acks, std::move(action), std::move(fields), ridirirTimeout);
}

namespace {
template <class T>
std::variant<std::monostate, FindError> withoutValue(std::variant<T, FindError> outcome) {
  if (auto* error = std::get_if<FindError>(&outcome)) return std::move(*error);
  return std::monostate{};
}
}  // namespace

MirrorClient::Asked<RidirirAck> MirrorClient::ridirirSay(std::optional<std::string> session,
                                                         std::optional<std::string> cwd, std::string text,
                                                         std::optional<std::string> mode) {
  json::object fields{{"text", text}};
  if (session) fields["session"] = *session;
  if (cwd) fields["cwd"] = *cwd;
  if (mode) fields["mode"] = *mode;
  co_return co_await ridirirAck("say", std::move(fields));
}

MirrorClient::Asked<std::monostate> MirrorClient::ridirirAnswer(std::string request, std::string decision,
                                                                std::optional<std::string> message,
                                                                std::map<std::string, std::string> answers) {
  auto outcome = co_await ridirirAck("answer", answerFields(request, decision, message, answers));
  co_return withoutValue(std::move(outcome));
}

MirrorClient::Asked<std::monostate> MirrorClient::ridirirStop(std::string session) {
  auto outcome = co_await ridirirAck("stop", sessionFields(session));
  co_return withoutValue(std::move(outcome));
}

MirrorClient::Asked<std::monostate> MirrorClient::ridirirMode(std::string session, std::string mode) {
  auto outcome = co_await ridirirAck("mode", sessionTextFields(session, "mode", mode));
  co_return withoutValue(std::move(outcome));
}

MirrorClient::Asked<std::string> MirrorClient::ridirirFork(std::string session) {
  auto outcome = co_await ridirirAck("fork", sessionFields(session));
  if (auto* error = std::get_if<FindError>(&outcome)) co_return std::move(*error);
  auto& ack = std::get<RidirirAck>(outcome);
  if (!ack.session) co_return FindError::malformed();
  co_return std::move(*ack.session);
}

MirrorClient::Asked<std::monostate> MirrorClient::ridirirPost(std::string session, std::string text) {
  auto outcome = co_await ridirirAck("post", sessionTextFields(session, "text", text));
  co_return withoutValue(std::move(outcome));
}

MirrorClient::Asked<std::monostate> MirrorClient::ridirirNotify(std::string session, bool on) {
  auto fields = sessionFields(session);
  fields["on"] = on;
  auto outcome = co_await ridirirAck("notify", std::move(fields));
  co_return withoutValue(std::move(outcome));
}

// ---- terminals ----------------------------------------------------------------

MirrorClient::Asked<TerminalListing> MirrorClient::terminalList() {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  const auto id = terminalChannel_.nextId(wallMilliseconds());
  auto sending = [this, message = TerminalWire::request(id, "list", json::object{})] { send(message); };
  co_return co_await replies::wait(terminalChannel_.lists, id, terminalTimeout, sending);
}

MirrorClient::Asked<std::string> MirrorClient::terminalOpen(std::string token, int64_t cols, int64_t rows,
                                                            std::optional<std::string> cwd) {
  auto self = shared_from_this();
  if (!isConnected_.get()) co_return FindError::notConnected();
  const auto id = terminalChannel_.nextId(wallMilliseconds());
  auto sending = [this, message = TerminalWire::request(id, "open", openTerminalFields(token, cols, rows, cwd))] {
    send(message);
  };
  co_return co_await replies::wait(terminalChannel_.opens, id, terminalTimeout, sending);
}

void MirrorClient::terminalAttach(const std::string& session, int64_t cols, int64_t rows, bool have) {
  send(TerminalWire::request(std::nullopt, "attach",
                             json::object{{"session", session}, {"cols", cols}, {"rows", rows}, {"have", have}}));
}

void MirrorClient::terminalDetach(const std::string& session) {
  send(TerminalWire::request(std::nullopt, "detach", sessionFields(session)));
}

void MirrorClient::terminalInput(const std::string& session, const std::vector<uint8_t>& bytes) {
  send(TerminalWire::request(std::nullopt, "input",
                             json::object{{"session", session}, {"data", corvane::Base64::encode(bytes)}}));
}

void MirrorClient::terminalResize(const std::string& session, int64_t cols, int64_t rows) {
  send(TerminalWire::request(std::nullopt, "resize", json::object{{"session", session}, {"cols", cols}, {"rows", rows}}));
}

void MirrorClient::terminalAck(const std::map<std::string, TerminalAck>& acks) { send(TerminalWire::ack(acks)); }

void MirrorClient::terminalClose(const std::string& session) {
  send(TerminalWire::request(std::nullopt, "close", sessionFields(session)));
}

void MirrorClient::terminalShow(const std::string& session) {
  send(TerminalWire::request(std::nullopt, "show", sessionFields(session)));
}

MirrorClient::Asked<std::monostate> MirrorClient::terminalEnable() {
  auto self = shared_from_this();
  if (!offersTerminalEnable()) co_return FindError::notConnected();
  const auto id = terminalChannel_.nextId(wallMilliseconds());
  log("terminal · pedido para ligar no Mac");
  auto sending = [this, id] { send(TerminalEnableWire::request(id)); };
  auto outcome = co_await replies::wait(terminalChannel_.enables, id, TerminalEnableWire::timeout, sending);
  co_return withoutValue(std::move(outcome));
}

void MirrorClient::terminalStateChanged(const json::object& m) {
  if (auto on = TerminalEnableWire::state(m)) {
    // An answer that refuses leaves the state as it is; pushes and confirmations set it.
    if (*on || !m.contains("id")) {
      const auto state = *on ? TerminalHostState::on : TerminalHostState::off;
      if (state != terminalState_.get()) {
        terminalState_ = state;
        log(std::string("terminal · o Mac está com o Terminal ") + (*on ? "ligado" : "desligado"));
      }
    }
  }
  terminalChannel_.enables.resolve(m);
}

void MirrorClient::terminalAway(bool foreground) {
  if (terminalLifecycle_) terminalLifecycle_(foreground ? TerminalLifecycle::back : TerminalLifecycle::away);
}

// ---- file panels and the control centre -----------------------------------------

asio::awaitable<FilePanelOutcome> MirrorClient::answerFilePanel(FilePanelPrompt prompt, FilePanelChoice choice) {
  auto self = shared_from_this();
  const auto id = "file-panel-" + std::to_string(++filePanelSerial_);
  // No connection check: while disconnected nothing goes out and the wait runs out.
  auto sending = [this, message = filePanelMessage(choice, id, prompt.panel)] { send(message); };
  auto outcome = co_await replies::wait(filePanelReplies_, id, filePanelTimeout, sending);
  if (std::holds_alternative<FindError>(outcome)) co_return FilePanelOutcome::failed(std::string(FilePanelOutcome::noAnswer));
  auto result = std::get<FilePanelOutcome>(std::move(outcome));
  if (choice.kind == FilePanelChoice::Kind::video && result.kind == FilePanelOutcome::Kind::done) forgetFilePanel(prompt);
  co_return result;
}

void MirrorClient::forgetFilePanel(const FilePanelPrompt& prompt) {
  const auto& shown = filePanel_.get();
  if (shown && shown->panel == prompt.panel) filePanel_ = std::nullopt;
}

void MirrorClient::handFilePanelToMac(const FilePanelPrompt& prompt) {
  // The device lets the panel go: its prompt goes at once, before the Mac answers.
  forgetFilePanel(prompt);
  asio::co_spawn(main_, answerFilePanel(prompt, FilePanelChoice::of(FilePanelChoice::Kind::video)), asio::detached);
}

void MirrorClient::control(const ControlCommand& command) {
  clearControlError();
  auto message = command.json();
  message["type"] = "control";
  message["takeover"] = true;
  message["id"] = "control-" + std::to_string(wallMilliseconds());
  send(message);
}

namespace {
PendingToggles::Actual reportedToggles(const std::optional<ControlCenterState>& state) {
  return state ? PendingToggles::actual(*state) : PendingToggles::Actual{};
}
}  // namespace

bool MirrorClient::shownToggle(PendingToggles::Key key) const {
  const auto actual = reportedToggles(controlCenter_.get());
  const auto it = actual.find(key);
  return pendingToggles_.get().value(key, it != actual.end() && it->second);
}

void MirrorClient::switchControl(PendingToggles::Key key, bool on) {
  pendingToggles_ = pendingToggles_.get().setting(key, on, corvane::SleepCountingClock::now());
  control(PendingToggles::command(key, on));
  auto recheck = [weak = weak_from_this()]() -> asio::awaitable<void> {
    co_await corvane::afterCountingSleep(PendingToggles::recheck);
    if (auto self = weak.lock()) self->prunePendingToggles();
  };
  asio::co_spawn(main_, std::move(recheck), asio::detached);
}

void MirrorClient::prunePendingToggles() {
  auto next = pendingToggles_.get().pruned(reportedToggles(controlCenter_.get()), corvane::SleepCountingClock::now());
  if (next != pendingToggles_.get()) pendingToggles_ = std::move(next);
}

void MirrorClient::clearControlError() {
  if (controlError_.get()) controlError_ = std::nullopt;
}

}  // namespace tethra
