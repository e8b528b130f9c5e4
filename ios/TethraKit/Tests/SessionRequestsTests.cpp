// The device's coding-session, terminal, file-panel and control requests in
// virtual time: the exact messages, answers routed by id to the table that
// waits, each request's time-out, and the readers of the answers.
#include "ClipboardTestKit.h"

namespace sessionrequeststest {

using namespace clipboardtestkit;

template <class V>
std::string outcomeText(const std::variant<V, FindError>& outcome) {
  if (const auto* e = std::get_if<FindError>(&outcome)) return "error: " + e->text();
  return "ok";
}

class SessionRequests : public ConnectedClient {
 protected:
  json::object answer(std::string_view type, json::object fields) {
    fields["type"] = type;
    fields["id"] = lastId();
    return fields;
  }
};

// ---- coding sessions ----------------------------------------------------------------

TEST_F(SessionRequests, CodingSessionRequestsSendOnlyTheFieldsTheyHave) {
  const std::string prefix = "ridirir-" + std::to_string(nowMs) + "-";
  auto say = run(client->ridirirSay(std::nullopt, std::nullopt, "hello", std::nullopt));
  EXPECT_EQ(last(), (json::object{{"type", "ridirir"}, {"action", "say"}, {"id", prefix + "1"}, {"text", "hello"}}));
  auto answerIt = run(client->ridirirAnswer("req-1", "allow", std::string(), {}));
  EXPECT_EQ(last(), (json::object{{"type", "ridirir"}, {"action", "answer"}, {"id", prefix + "2"}, {"request", "req-1"},
                                  {"decision", "allow"}}));
  auto withAnswers = run(client->ridirirAnswer("req-2", "deny", std::string("no"), {{"q", "a"}}));
  EXPECT_EQ(last().at("message"), "no");
  EXPECT_EQ(last().at("answers"), (json::object{{"q", "a"}}));
  auto list = run(client->ridirirSessions(std::nullopt));
  EXPECT_FALSE(last().contains("limit"));
  auto open = run(client->ridirirOpen("s1", std::nullopt, std::nullopt));
  EXPECT_EQ(last(), (json::object{{"type", "ridirir"}, {"action", "open"}, {"id", prefix + "5"}, {"session", "s1"}}));
  auto notify = run(client->ridirirNotify("s1", true));
  EXPECT_EQ(last().at("on"), true);
  // Answers by id, each to its own table, in any order.
  hand(answer("ridirir", {{"ok", true}}));
  hand(json::object{{"type", "ridirir"}, {"id", prefix + "5"}, {"ok", true}, {"session", "s1"}, {"total", 9}, {"start", 7},
                    {"items", json::array{json::object{{"index", 7}, {"role", "user"}, {"blocks", json::array{json::object{{"kind", "text"}}}}},
                                          json::object{{"role", "user"}, {"blocks", json::array{json::object{{"kind", "text"}}}}}}}});
  hand(json::object{{"type", "ridirir"}, {"id", prefix + "4"}, {"ok", true},
                    {"items", json::array{json::object{{"id", "s1"}, {"branch", "HEAD"}, {"modified", 1500}},
                                          json::object{{"id", ""}}}}});
  hand(json::object{{"type", "ridirir"}, {"id", prefix + "1"}, {"ok", true}, {"session", "s9"}, {"turn", "t1"}});
  hand(json::object{{"type", "ridirir"}, {"id", prefix + "2"}, {"ok", false}, {"error", ""}});
  ASSERT_TRUE(say.done() && answerIt.done() && list.done() && open.done() && notify.done());
  EXPECT_EQ(std::get<RidirirAck>(*say), (RidirirAck{"s9", "t1"}));
  EXPECT_EQ(outcomeText(*answerIt), "error: The Mac could not do that.");
  const auto& sessions = std::get<std::vector<RidirirSession>>(*list);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, "Untitled session");
  EXPECT_FALSE(sessions[0].branch);
  EXPECT_EQ(sessions[0].modified, corvane::HostClock::WallTime(1500ms));
  const auto& page = std::get<RidirirPage>(*open);
  EXPECT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.total, 9);
  EXPECT_EQ(outcomeText(*notify), "ok");
  EXPECT_FALSE(withAnswers.done());
}

TEST_F(SessionRequests, CodingSessionFailuresAndTimeOuts) {
  auto fork = run(client->ridirirFork("s1"));
  hand(answer("ridirir", {{"ok", true}}));
  EXPECT_EQ(outcomeText(*fork), "error: The Mac sent an answer the app could not read.");
  auto install = run(client->ridirirInstall());
  auto setup = run(client->ridirirSetup());
  // A pushed setup state has no id: it shows as progress and completes no request.
  hand(json::object{{"type", "ridirir"}, {"kind", "setup"}, {"state", "installing"}, {"stage", "npm"}});
  EXPECT_EQ(client->ridirirProgress(), (RidirirSetup{RidirirSetup::Kind::installing, "npm"}));
  driver->runFor(30s);
  ASSERT_TRUE(install.done());
  EXPECT_EQ(outcomeText(*install), "error: The Mac took too long to answer.");
  EXPECT_FALSE(setup.done());
  driver->runFor(20s);
  EXPECT_EQ(outcomeText(*setup), "error: The Mac took too long to answer.");
  MirrorClientProbe::setConnected(*client, false);
  const auto count = sent.size();
  auto offline = run(client->ridirirSessions(10));
  EXPECT_EQ(outcomeText(*offline), "error: Not connected to the Mac.");
  client->ridirirClose();
  EXPECT_EQ(sent.size(), count + 1);
  EXPECT_EQ(last(), (json::object{{"type", "ridirir"}, {"action", "close"}}));
}

TEST(SessionChannels, RequestsKeepTheirTypeActionAndIdOverTheFields) {
  const json::object fields{{"type", "x"}, {"action", "y"}, {"id", "z"}, {"session", "s"}};
  EXPECT_EQ(RidirirChannel::request(std::string("ridirir-1-1"), "open", fields),
            (json::object{{"type", "ridirir"}, {"action", "open"}, {"id", "ridirir-1-1"}, {"session", "s"}}));
  EXPECT_EQ(TerminalWire::request(std::nullopt, "close", fields),
            (json::object{{"type", "terminal"}, {"action", "close"}, {"id", "z"}, {"session", "s"}}));
  RidirirChannel coding;
  EXPECT_EQ(coding.nextId(5), "ridirir-5-1");
  EXPECT_EQ(coding.nextId(5), "ridirir-5-2");
  TerminalChannel terminals;
  EXPECT_EQ(terminals.nextId(4), "terminal-4-1");
  // A pushed listing is an event; the same message with an id is an answer and no event.
  const json::object listing{{"kind", "sessions"}, {"server", "s"}, {"items", json::array{}}};
  EXPECT_TRUE(terminals.receive(listing));
  auto answered = listing;
  answered["id"] = "terminal-4-9";
  EXPECT_FALSE(terminals.receive(answered));
  // An unknown setup state pushed by the Mac is no progress.
  EXPECT_FALSE(coding.receive(json::object{{"kind", "setup"}, {"state", "paused"}}));
}

// ---- terminals --------------------------------------------------------------------

TEST_F(SessionRequests, TerminalMessagesAreExact) {
  client->terminalAttach("vorn-1", 80, 24, true);
  EXPECT_EQ(last(), (json::object{{"type", "terminal"}, {"action", "attach"}, {"session", "vorn-1"}, {"cols", 80},
                                  {"rows", 24}, {"have", true}}));
  client->terminalInput("vorn-1", {});
  EXPECT_EQ(last(), (json::object{{"type", "terminal"}, {"action", "input"}, {"session", "vorn-1"}, {"data", ""}}));
  client->terminalAck({{"vorn-1", TerminalAck{2, 750}}, {"vorn-3", TerminalAck{4294967295u, 1ull << 40}}});
  EXPECT_EQ(last(), json::parse(R"({"type":"terminal","action":"ack","acks":{"vorn-1":[2,750],"vorn-3":[4294967295,1099511627776]}})"));
  client->terminalResize("vorn-1", 100, 30);
  client->terminalDetach("vorn-1");
  client->terminalClose("vorn-1");
  client->terminalShow("vorn-1");
  for (std::size_t i = sent.size() - 4; i < sent.size(); ++i) EXPECT_FALSE(sent[i].contains("id"));
  auto open = run(client->terminalOpen("tok", 80, 24, std::nullopt));
  EXPECT_FALSE(last().contains("cwd"));
  EXPECT_EQ(lastId(), "terminal-" + std::to_string(nowMs) + "-1");
  // Typed keys never reach the log.
  client->terminalInput("vorn-1", {'s', 'e', 'c', 'r', 'e', 't', '9'});
  for (const auto& line : clientLog()) EXPECT_EQ(line.find("secret9"), std::string::npos);
  hand(json::object{{"type", "terminal"}, {"id", "terminal-" + std::to_string(nowMs) + "-1"}, {"ok", false}, {"error", ""}});
  EXPECT_EQ(std::get<FindError>(*open), FindError::refused(""));
}

TEST_F(SessionRequests, TerminalAnswersGoToTheirTablesAndEventsOnToTheTerminals) {
  std::vector<std::string> events;
  client->terminalEvents([&](const TerminalHostEvent& e) { events.emplace_back(e.kind()); });
  auto list = run(client->terminalList());
  const auto listId = lastId();
  auto open = run(client->terminalOpen("tok", 80, 24, std::string("/tmp")));
  EXPECT_EQ(last().at("cwd"), "/tmp");
  const auto openId = lastId();
  hand(json::object{{"type", "terminal"}, {"id", openId}, {"ok", true}, {"session", "vorn-5"}});
  hand(json::object{{"type", "terminal"}, {"id", listId}, {"kind", "sessions"}, {"server", "srv"},
                    {"items", json::array{json::object{{"session", "a"}, {"cols", 80}, {"rows", 24}},
                                          json::object{{"session", "b"}, {"cols", "80"}, {"rows", 24}}}}});
  hand(json::object{{"type", "terminal"}, {"kind", "exited"}, {"session", "a"}});
  ASSERT_TRUE(list.done() && open.done());
  EXPECT_EQ(std::get<std::string>(*open), "vorn-5");
  const auto& listing = std::get<TerminalListing>(*list);
  EXPECT_EQ(listing.server, "srv");
  ASSERT_EQ(listing.items.size(), 1u);
  EXPECT_EQ(listing.items[0].name, "a");
  EXPECT_EQ(events, (std::vector<std::string>{"exited"}));
  auto late = run(client->terminalList());
  driver->runFor(10s);
  EXPECT_EQ(outcomeText(*late), "error: The Mac took too long to answer.");
  auto unreadable = run(client->terminalList());
  hand(answer("terminal", {{"items", json::array{}}}));
  EXPECT_EQ(outcomeText(*unreadable), "error: The Mac sent an answer the app could not read.");
}

TEST_F(SessionRequests, EnablingTheTerminalNeedsTheCapabilityAndFollowsTheMacsState) {
  const auto count = sent.size();
  auto refusedHere = run(client->terminalEnable());
  EXPECT_EQ(outcomeText(*refusedHere), "error: Not connected to the Mac.");
  EXPECT_EQ(sent.size(), count);
  HostCapabilities caps;
  caps.names.insert("terminal.enable");
  MirrorClientProbe::setHostCapabilities(*client, caps);
  MirrorClientProbe::setTerminalState(*client, TerminalHostState::off);
  auto refused = run(client->terminalEnable());
  EXPECT_EQ(last(), (json::object{{"type", "terminal_enable"}, {"id", lastId()}}));
  EXPECT_TRUE(logged("terminal · pedido para ligar no Mac"));
  hand(answer("terminal_state", {{"on", false}, {"error", "The owner said no"}}));
  EXPECT_EQ(outcomeText(*refused), "error: The owner said no");
  EXPECT_EQ(client->terminalState(), TerminalHostState::off);
  auto enabled = run(client->terminalEnable());
  hand(answer("terminal_state", {{"on", true}}));
  EXPECT_EQ(outcomeText(*enabled), "ok");
  EXPECT_EQ(client->terminalState(), TerminalHostState::on);
  EXPECT_TRUE(logged("terminal · o Mac está com o Terminal ligado"));
  hand(json::object{{"type", "terminal_state"}, {"on", false}});
  EXPECT_EQ(client->terminalState(), TerminalHostState::off);
  EXPECT_TRUE(logged("terminal · o Mac está com o Terminal desligado"));
  const auto lines = clientLog().size();
  hand(json::object{{"type", "terminal_state"}, {"on", false}});
  EXPECT_EQ(clientLog().size(), lines);
  // An answer under the request's id without the flag ends the wait as unreadable and
  // leaves the state; a refusal without a text gets the stock one.
  auto flagless = run(client->terminalEnable());
  hand(answer("terminal_state", {}));
  EXPECT_EQ(outcomeText(*flagless), "error: The Mac sent an answer the app could not read.");
  EXPECT_EQ(client->terminalState(), TerminalHostState::off);
  auto mute = run(client->terminalEnable());
  hand(answer("terminal_state", {{"on", false}}));
  EXPECT_EQ(outcomeText(*mute), "error: The Mac could not do that.");
  EXPECT_EQ(client->terminalState(), TerminalHostState::off);
  auto slow = run(client->terminalEnable());
  driver->runFor(29s);
  EXPECT_FALSE(slow.done());
  driver->runFor(1s);
  EXPECT_EQ(outcomeText(*slow), "error: The Mac took too long to answer.");
  client->terminalAway(false);  // no listener: nothing happens
  std::vector<TerminalLifecycle> seen;
  client->terminalLifecycle([&](TerminalLifecycle l) { seen.push_back(l); });
  client->terminalAway(false);
  client->terminalAway(true);
  EXPECT_EQ(seen, (std::vector<TerminalLifecycle>{TerminalLifecycle::away, TerminalLifecycle::back}));
}

// ---- file panels and control ----------------------------------------------------------

TEST(FilePanelReading, EveryOutcomeReadsFromItsAnswer) {
  struct Row {
    const char* answer;
    FilePanelOutcome outcome;
  };
  using O = FilePanelOutcome;
  const std::vector<Row> rows = {
      {R"({"ok":true,"error":"busy"})", O::done()},
      {R"({"ok":false,"error":"exists","question":"Replace report.pdf?"})", {O::Kind::exists, "Replace report.pdf?"}},
      {R"({"ok":false,"error":"exists","question":""})", {O::Kind::exists, std::string(O::existsQuestion)}},
      {R"({"ok":false})", O::failed("The Mac couldn\u2019t complete the panel.")},
      {R"({"error":"expired"})", O::failed("The Mac couldn\u2019t complete the panel.")},
      {R"({"error":"panel_gone"})", O::failed("The panel closed on the Mac.")},
      {R"({"error":"no_panel"})", O::failed("The panel closed on the Mac.")},
      {R"({"error":"not_driver"})", O::failed("Another device is using this Mac.")},
      {R"({"error":"busy"})", O::failed("The Mac is still working on the panel.")},
      {R"({"error":"one_folder"})", O::failed("Choose items from one folder.")},
      {R"({"error":"not_front"})", O::failed("The app didn\u2019t come to the front on the Mac.")},
      {R"({"error":"go_to_failed"})", O::failed("The Mac couldn\u2019t open that folder in the panel.")},
      {R"({"error":"wrong_folder"})", O::failed("The panel didn\u2019t reach that folder.")},
      {R"({"error":"mismatch"})", O::failed("The panel didn\u2019t take that selection.")},
      {R"({"error":"type_refused"})", O::failed("This app doesn\u2019t accept that item.")},
      {R"({"error":"no_discard"})", O::failed("This panel can\u2019t delete the document.")},
      {R"({"error":"panel_stayed"})", O::failed("The panel stayed open on the Mac.")},
  };
  for (const auto& r : rows) EXPECT_EQ(O::fromJson(json::parse(r.answer).as_object()), r.outcome) << r.answer;
  EXPECT_EQ(O::existsQuestion, "A file with that name already exists. Do you want to replace it?");
}

TEST_F(SessionRequests, PanelAnswersCarryTheirOwnIdsAndFields) {
  FilePanelPrompt prompt;
  prompt.panel = 4;
  MirrorClientProbe::setFilePanel(*client, prompt);
  auto save = run(client->answerFilePanel(prompt, FilePanelChoice::save("/Users/o", "a.txt", false)));
  EXPECT_EQ(last(), (json::object{{"type", "file_panel"}, {"id", "file-panel-1"}, {"panel", 4}, {"action", "save"},
                                  {"directory", "/Users/o"}, {"name", "a.txt"}}));
  auto replace = run(client->answerFilePanel(prompt, FilePanelChoice::save("/Users/o", "a.txt", true)));
  EXPECT_EQ(lastId(), "file-panel-2");
  EXPECT_EQ(last().at("replace"), true);
  hand(json::object{{"type", "file_panel_result"}, {"id", "file-panel-1"}, {"ok", false}, {"error", "exists"}});
  EXPECT_EQ(*save, (FilePanelOutcome{FilePanelOutcome::Kind::exists, std::string(FilePanelOutcome::existsQuestion)}));
  hand(json::object{{"type", "file_panel_result"}, {"id", "file-panel-2"}, {"ok", true}});
  EXPECT_EQ(*replace, FilePanelOutcome::done());
  EXPECT_TRUE(client->filePanel());  // only the Mac's messages close a panel answered this way
  FilePanelPrompt other = prompt;
  other.panel = 5;
  client->forgetFilePanel(other);
  EXPECT_TRUE(client->filePanel());
  // Handed back to the Mac: the prompt goes before the Mac answers, and a refusal does not bring it back.
  client->handFilePanelToMac(prompt);
  EXPECT_FALSE(client->filePanel());
  driver->poll();
  EXPECT_EQ(last().at("action"), "video");
  EXPECT_EQ(last().at("panel"), prompt.panel);
  hand(json::object{{"type", "file_panel_result"}, {"id", lastId()}, {"ok", false}, {"error", "not_front"}});
  EXPECT_FALSE(client->filePanel());
  // Handing back a panel no longer offered, and its done, leave the newer offer alone.
  MirrorClientProbe::setFilePanel(*client, other);
  client->handFilePanelToMac(prompt);
  ASSERT_TRUE(client->filePanel());
  driver->poll();
  hand(json::object{{"type", "file_panel_result"}, {"id", lastId()}, {"ok", true}});
  ASSERT_TRUE(client->filePanel());
  EXPECT_EQ(client->filePanel()->panel, 5);
  // Without a link the answer goes nowhere and runs out after 60 s.
  MirrorClientProbe::setConnected(*client, false);
  auto lost = run(client->answerFilePanel(prompt, FilePanelChoice::of(FilePanelChoice::Kind::cancel)));
  driver->runFor(59s);
  EXPECT_FALSE(lost.done());
  driver->runFor(1s);
  EXPECT_EQ(*lost, FilePanelOutcome::failed("The Mac didn\u2019t answer. Try again, or use the Mac panel."));
}

TEST_F(SessionRequests, AControlCommandClearsTheLastFailureAndGoesOutAsTakeover) {
  MirrorClientProbe::setControlError(*client, std::string("The Mac did not take the control."));
  client->control(ControlCommand::volume(0.25));
  EXPECT_FALSE(client->controlError());
  EXPECT_EQ(last(), (json::object{{"action", "volume"}, {"level", 0.25}, {"type", "control"}, {"takeover", true},
                                  {"id", "control-" + std::to_string(nowMs)}}));
  struct Row {
    ControlCommand command;
    const char* fields;
  };
  for (const auto& [command, fields] : std::vector<Row>{
           {ControlCommand::wifi(true), R"({"action":"wifi","on":true})"},
           {ControlCommand::appearance(false), R"({"action":"appearance","dark":false})"},
           {ControlCommand::playerCommand(ControlCommand::Player::playPause), R"({"action":"player","command":"play_pause"})"},
           {ControlCommand::wifiJoin("Home"), R"({"action":"wifi_join","name":"Home"})"},
           {ControlCommand::bluetoothConnect("aa:bb", false), R"({"action":"bluetooth_connect","address":"aa:bb","on":false})"},
           {ControlCommand::screenshot(), R"({"action":"screenshot"})"},
       })
    EXPECT_EQ(json::value(command.json()), json::parse(fields)) << fields;
  hand(json::object{{"type", "control_result"}, {"ok", false}});
  EXPECT_EQ(client->controlError(), std::optional<std::string>("The Mac did not take the control."));
  client->clearControlError();
  EXPECT_FALSE(client->controlError());
}

}  // namespace sessionrequeststest
