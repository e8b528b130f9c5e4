#include "MirrorClientTestKit.h"

#include <thread>
#include <tuple>

using namespace mirrorclienttest;

TEST_F(MirrorClientTest, AFreshClientHoldsItsStartingState) {
  EXPECT_EQ(client->role(), ConnectionRole::main);
  EXPECT_EQ(client->activeTabId(), -1);
  EXPECT_EQ(client->tabReshaping(), (TabReshaping{-1, 0}));
  EXPECT_TRUE(client->isPhoneOnline());
  // A desk that has not said otherwise groups its items into stacks, as a desk message without "stacks" does.
  EXPECT_TRUE(client->deskStacks());
  EXPECT_EQ(client->cursorShape(), MacCursorShape::arrow);
  EXPECT_FALSE(client->isConnected());
  EXPECT_FALSE(client->isConnecting());
  EXPECT_FALSE(client->lastError());
  EXPECT_TRUE(client->windows().empty());
  EXPECT_EQ(client->hostCapabilities(), HostCapabilities::none());
  EXPECT_FALSE(client->addedByLink());
  client->addedByLink(true);  // the owning app says so before it connects
  EXPECT_TRUE(client->addedByLink());
  ASSERT_EQ(client->tag().size(), 4u);
  for (char ch : client->tag()) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << client->tag();
}

TEST_F(MirrorClientTest, HostMessagesFromTheHostEncoderLandInTheState) {
  MirrorClientProbe::setActiveTab(*client, 3);
  corvane::WindowInfo w1;
  w1.id = 11;
  w1.app = "Finder";
  w1.title = "Docs";
  corvane::WindowInfo w2;
  w2.id = 12;
  w2.app = "Mail";
  struct Case {
    const char* name;
    corvane::ServerMessage message;
    std::function<void(const MirrorClient&)> expect;
  };
  std::vector<Case> cases = {
      {"meta", sm::Meta{.tab = 3, .width = 1280, .height = 800, .viewport = 9, .macWidth = 2560},
       [](const MirrorClient& c) {
         EXPECT_EQ(c.streamWidth(), 1280);
         EXPECT_EQ(c.streamHeight(), 800);
         EXPECT_EQ(c.macWidth(), 2560);
         EXPECT_EQ(c.metaGeneration(), 1);
       }},
      {"windows", sm::Windows{{w1, w2}},
       [](const MirrorClient& c) {
         EXPECT_EQ(c.windows(), (MirrorClient::Windows{{11, "Finder", "Docs"}, {12, "Mail", ""}}));
       }},
      {"lock_state", sm::LockState{.locked = true, .canUnlock = true},
       [](const MirrorClient& c) {
         EXPECT_TRUE(c.locked());
         EXPECT_TRUE(c.canUnlock());
       }},
      {"cursor_shape", sm::CursorShape{"text"},
       [](const MirrorClient& c) { EXPECT_EQ(c.cursorShape(), MacCursorShape::text); }},
      {"dock_order", sm::DockOrder{{"com.a", "com.b"}},
       [](const MirrorClient& c) { EXPECT_EQ(c.dockOrder(), (MirrorClient::Texts{"com.a", "com.b"})); }},
      {"stay_awake_state", sm::StayAwake{.on = true},
       [](const MirrorClient& c) { EXPECT_EQ(c.macStaysAwake(), std::optional<bool>(true)); }},
      {"local_mirroring", sm::LocalMirroring{.active = true},
       [](const MirrorClient& c) { EXPECT_TRUE(c.hostMirroring()); }},
      {"desktop_shape", sm::DesktopShape{.on = true}, [](const MirrorClient& c) { EXPECT_TRUE(c.desktopShaped()); }},
      {"agent_holding", sm::AgentHolding{{5, 7}},
       [](const MirrorClient& c) { EXPECT_EQ(c.rodaziHoldingWindowIds(), (MirrorClient::IdSet{5, 7})); }},
      {"menus_changed", sm::MenusChanged{.tab = 3}, [](const MirrorClient& c) { EXPECT_EQ(c.menusChanged(), 1); }},
      {"voice_moved", sm::VoiceMoved{"iPad"},
       [](const MirrorClient& c) { EXPECT_EQ(c.voiceMove(), (VoiceMove{"iPad", 1})); }},
      {"local_yield", sm::LocalYield{.seconds = 4},
       [](const MirrorClient& c) { EXPECT_EQ(c.localYield(), (LocalYield{4, 1})); }},
      {"tab_reshaping", sm::TabReshaping{.tab = 3},
       [](const MirrorClient& c) { EXPECT_EQ(c.tabReshaping(), (TabReshaping{3, 1})); }},
      {"mac_taken", sm::MacTaken{"iPhone"},
       [](const MirrorClient& c) {
         EXPECT_EQ(c.macTaken(), (MacTaken{"iPhone", 1}));
         EXPECT_FALSE(c.drivesMac());
       }},
      {"error", sm::Error{"disco cheio"},
       [](const MirrorClient& c) { EXPECT_EQ(c.lastError(), std::optional<std::string>("disco cheio")); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    deliver(c.message);
    c.expect(*client);
  }
}

TEST_F(MirrorClientTest, UnknownEmptyAndCaseDifferentTypesChangeNothingAndLogNothing) {
  AnnouncementCounter counter(*client);
  for (const char* text : {R"({"type":"no_such_type","locked":true})", R"({"type":"","locked":true})",
                           R"({"type":"LOCK_STATE","locked":true})", R"({"type":"Meta","width":5})",
                           R"({"type":7})", R"({"locked":true})", R"([1,2])", "not json", ""}) {
    SCOPED_TRACE(text);
    deliver(text);
  }
  EXPECT_TRUE(counter.changed.empty());
  EXPECT_FALSE(client->locked());
  EXPECT_TRUE(clientLog().empty());
}

TEST_F(MirrorClientTest, EachMessageIsReadOnItsOwnWhateverCameBefore) {
  // A broken or over-long text leaves nothing behind for the next one.
  const std::string pad(70 * 1024, 'p');
  struct Case {
    std::string text;
    bool locked;  // the lock state after the text
  };
  const std::vector<Case> cases = {
      {R"({"type":"lock_state","locked":tr)", false},
      {R"({"type":"lock_state","locked":true})", true},
      {R"({"type":"lock_state","locked":false} x)", true},
      {R"({"type":"lock_state","locked":false}{"type":"lock_state","locked":false})", true},
      {R"({"type":"lock_state","locked":false,"nested":[[[{"a":[)", true},
      {R"({"type":"lock_state","pad":")" + pad + R"(","locked":false})", false},
      {R"({"type":"lock_state","pad":")" + pad + R"(","locked":true)", false},
      {R"({"type":"lock_state","locked":true})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    deliver(c.text);
    EXPECT_EQ(client->locked(), c.locked);
  }
}

TEST_F(MirrorClientTest, MetaFollowsOnlyTheShownTab) {
  MirrorClientProbe::setActiveTab(*client, 2);
  deliver(R"({"type":"meta","tab":5,"width":100,"height":100})");
  EXPECT_EQ(client->metaGeneration(), 0);
  EXPECT_EQ(client->streamWidth(), 0);

  deliver(R"({"type":"meta","tab":2,"width":640,"height":480,"viewport":4})");
  EXPECT_EQ(client->metaGeneration(), 1);
  EXPECT_EQ(MirrorClientProbe::pendingMetaViewport(*client), std::optional<int64_t>(4));
  EXPECT_TRUE(MirrorClientProbe::awaitingFirstFrame(*client));

  // No tab means the shown one; missing sizes are 0; no viewport keeps the last one;
  // sizes of another JSON type count as missing.
  deliver(R"({"type":"meta","width":"640","height":true})");
  EXPECT_EQ(client->metaGeneration(), 2);
  EXPECT_EQ(client->streamWidth(), 0);
  EXPECT_EQ(client->streamHeight(), 0);
  EXPECT_EQ(MirrorClientProbe::pendingMetaViewport(*client), std::optional<int64_t>(4));

  auto log = clientLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "[" + client->tag() + "] meta 640x480 gen=1");
  EXPECT_EQ(log[1], "[" + client->tag() + "] meta 0x0 gen=2");
}

TEST_F(MirrorClientTest, KeysOfTheWrongTypeCountAsAbsent) {
  struct Case {
    const char* text;
    std::function<void(const MirrorClient&)> expect;
  };
  std::vector<Case> cases = {
      {R"({"type":"lock_state","locked":true,"unlock":true})", [](auto& c) { EXPECT_TRUE(c.locked()); }},
      {R"({"type":"lock_state"})",
       [](auto& c) {
         EXPECT_FALSE(c.locked());
         EXPECT_FALSE(c.canUnlock());
       }},
      {R"({"type":"lock_state","locked":1})", [](auto& c) { EXPECT_FALSE(c.locked()); }},
      {R"({"type":"cursor_shape","shape":"text"})", [](auto& c) { EXPECT_EQ(c.cursorShape(), MacCursorShape::text); }},
      {R"({"type":"cursor_shape","shape":"beam"})", [](auto& c) { EXPECT_EQ(c.cursorShape(), MacCursorShape::arrow); }},
      {R"({"type":"cursor_shape","shape":"text"})", [](auto&) {}},
      {R"({"type":"cursor_shape","shape":1})", [](auto& c) { EXPECT_EQ(c.cursorShape(), MacCursorShape::arrow); }},
      {R"({"type":"cursor_shape","shape":"text"})", [](auto&) {}},
      {R"({"type":"cursor_shape"})", [](auto& c) { EXPECT_EQ(c.cursorShape(), MacCursorShape::arrow); }},
      {R"({"type":"stay_awake_state","on":false})", [](auto& c) { EXPECT_EQ(c.macStaysAwake(), false); }},
      {R"({"type":"stay_awake_state","on":"yes"})", [](auto& c) { EXPECT_EQ(c.macStaysAwake(), false); }},
      {R"({"type":"stay_awake_state"})", [](auto& c) { EXPECT_EQ(c.macStaysAwake(), false); }},
      {R"({"type":"local_yield","seconds":3})", [](auto& c) { EXPECT_EQ(c.localYield(), (LocalYield{3, 1})); }},
      {R"({"type":"local_yield","seconds":"3"})", [](auto& c) { EXPECT_EQ(c.localYield(), (LocalYield{3, 1})); }},
      {R"({"type":"local_yield","seconds":3})", [](auto& c) { EXPECT_EQ(c.localYield(), (LocalYield{3, 2})); }},
      {R"({"type":"voice_moved"})", [](auto& c) { EXPECT_EQ(c.voiceMove(), (VoiceMove{"another device", 1})); }},
      {R"({"type":"voice_moved"})", [](auto& c) { EXPECT_EQ(c.voiceMove(), (VoiceMove{"another device", 2})); }},
      {R"({"type":"agent_holding","windows":[1,2]})",
       [](auto& c) { EXPECT_EQ(c.rodaziHoldingWindowIds(), (MirrorClient::IdSet{1, 2})); }},
      {R"({"type":"agent_holding"})", [](auto& c) { EXPECT_TRUE(c.rodaziHoldingWindowIds().empty()); }},
      {R"({"type":"dock_order","order":["a"]})", [](auto& c) { EXPECT_EQ(c.dockOrder(), MirrorClient::Texts{"a"}); }},
      {R"({"type":"dock_order","order":["b",3]})", [](auto& c) { EXPECT_EQ(c.dockOrder(), MirrorClient::Texts{"a"}); }},
      {R"({"type":"dock_order"})", [](auto& c) { EXPECT_EQ(c.dockOrder(), MirrorClient::Texts{"a"}); }},
      {R"({"type":"local_mirroring","active":true})", [](auto& c) { EXPECT_TRUE(c.hostMirroring()); }},
      {R"({"type":"local_mirroring"})", [](auto& c) { EXPECT_FALSE(c.hostMirroring()); }},
      {R"({"type":"windows","items":[{"id":1,"app":"A","title":"t"},{"id":2},{"app":"B"},{"id":"3","app":"C"},
          {"id":4,"app":"D","title":5}]})",
       [](auto& c) { EXPECT_EQ(c.windows(), (MirrorClient::Windows{{1, "A", "t"}, {4, "D", ""}})); }},
      {R"({"type":"windows"})", [](auto& c) { EXPECT_EQ(c.windows().size(), 2u); }},
      {R"({"type":"windows","items":[{"id":9,"app":"E"},7]})", [](auto& c) { EXPECT_EQ(c.windows().size(), 2u); }},
      {R"({"type":"mac_taken","device":"iPad"})", [](auto& c) { EXPECT_EQ(c.macTaken(), (MacTaken{"iPad", 1})); }},
      {R"({"type":"mac_taken","device":"iPad"})", [](auto& c) { EXPECT_EQ(c.macTaken(), (MacTaken{"iPad", 2})); }},
      {R"({"type":"mac_taken","device":5})", [](auto& c) { EXPECT_EQ(c.macTaken(), (MacTaken{"another device", 3})); }},
      {R"({"type":"mac_taken","device":"Mac"})", [](auto& c) { EXPECT_EQ(c.macTaken(), (MacTaken{"Mac", 4})); }},
      {R"({"type":"tab_reshaping","tab":"1"})", [](auto& c) { EXPECT_EQ(c.tabReshaping(), (TabReshaping{-1, 0})); }},
      {R"({"type":"tab_reshaping","tab":1})", [](auto& c) { EXPECT_EQ(c.tabReshaping(), (TabReshaping{1, 1})); }},
      {R"({"type":"tab_reshaping","tab":1})", [](auto& c) { EXPECT_EQ(c.tabReshaping(), (TabReshaping{1, 2})); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    deliver(c.text);
    c.expect(*client);
  }
  auto log = clientLog();
  std::string line = "[" + client->tag() + "] aba 1 mudando de tamanho no Mac · capa";
  EXPECT_EQ(std::count(log.begin(), log.end(), line), 2);
}

TEST_F(MirrorClientTest, WindowShotFailuresCountOnlyForTheCurrentRequest) {
  MirrorClientProbe::setShotSeq(*client, 65535);
  deliver(R"({"type":"window_shot_failed","windowId":4,"seq":65534})");
  deliver(R"({"type":"window_shot_failed","windowId":5})");
  EXPECT_TRUE(client->failedShots().empty());
  deliver(R"({"type":"window_shot_failed","windowId":4,"seq":65535})");
  EXPECT_EQ(client->failedShots(), MirrorClient::IdSet{4});
}

TEST_F(MirrorClientTest, HostErrorsSetTheLastErrorAndLogIt) {
  deliver(sm::Error{std::string(sm::Error::accountRequired)});
  EXPECT_EQ(client->lastError(), std::optional<std::string>("This Mac needs your Wendrel account. Signing it in…"));
  deliver(R"({"type":"error"})");
  EXPECT_FALSE(client->lastError());
  deliver(R"({"type":"error","message":""})");
  EXPECT_EQ(client->lastError(), std::optional<std::string>(""));
  std::string tag = "[" + client->tag() + "] ";
  EXPECT_EQ(clientLog(), (std::vector<std::string>{tag + "erro do Mac · This Mac needs your Wendrel account. Signing it in…",
                                                   tag + "erro do Mac · -", tag + "erro do Mac · -"}));
}

TEST_F(MirrorClientTest, AuthOkTurnsTheAnswerIntoSessionState) {
  deliver(R"({"type":"stay_awake_state","on":true})");
  sm::AuthOk answer;
  answer.hostName = "Estúdio";
  answer.agent = true;
  answer.family = "MacBook Pro";
  answer.version = "2.4 (321)";
  answer.scaleBase = 1440;
  answer.capabilities = {"windows.realScreen", "video.hevc"};
  deliver(answer);
  EXPECT_TRUE(client->isConnected());
  EXPECT_FALSE(client->isConnecting());
  EXPECT_EQ(client->hostName(), std::optional<std::string>("Estúdio"));
  EXPECT_EQ(client->hostVersion(), std::optional<std::string>("2.4 (321)"));
  EXPECT_EQ(client->macFamily(), std::optional<std::string>("MacBook Pro"));
  EXPECT_EQ(client->hostScaleBase(), std::optional<int64_t>(1440));
  EXPECT_TRUE(client->hasAgent());
  EXPECT_FALSE(client->macStaysAwake());
  EXPECT_TRUE(client->hostCapabilities().has("video.hevc"));
  EXPECT_FALSE(client->hostCapabilities().has("video"));

  // A bare answer empties the name, version and scale base, clears the agent and keeps the family.
  deliver(R"({"type":"auth_ok","family":"","capabilities":["a",1]})");
  EXPECT_FALSE(client->hostName());
  EXPECT_FALSE(client->hostVersion());
  EXPECT_FALSE(client->hostScaleBase());
  EXPECT_FALSE(client->hasAgent());
  EXPECT_EQ(client->macFamily(), std::optional<std::string>("MacBook Pro"));
  EXPECT_EQ(client->hostCapabilities(), HostCapabilities::none());  // one name of another type drops the list
}

TEST_F(MirrorClientTest, TheAnnouncedRouteIsKeptOnlyOverATrustedRoute) {
  std::vector<IrohRoute> routes;
  client->onIrohRoute([&](const IrohRoute& r) { routes.push_back(r); });
  const std::string authOk = R"({"type":"auth_ok","name":"m","iroh":{"node":"n1","relay":"https://a.relay.qorm.com"}})";
  deliver(authOk);
  EXPECT_TRUE(routes.empty());
  EXPECT_EQ(clientLog(), std::vector<std::string>{"[" + client->tag() +
                                                  "] rota do auth_ok não gravada · conexão sem certificado fixado "
                                                  "nem prova do Mac"});
  MirrorClientProbe::trustRoute(*client, true);
  deliver(authOk);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].node, "n1");
  EXPECT_EQ(clientLog().size(), 1u);
}

TEST_F(MirrorClientTest, SendGoesThroughTheTestHookAndTheAdoptedLinkOnly) {
  std::vector<json::object> seen;
  client->onSendForTests([&](const json::object& m) { seen.push_back(m); });
  MirrorClientProbe::send(*client, {{"type", "keyframe"}});
  ASSERT_EQ(seen.size(), 1u);  // dropped without a link, still seen

  auto link = std::make_shared<RecordingLink>();
  MirrorClientProbe::adopt(*client, link);
  client->requestKeyframe();
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(json::parse(link->sent[0]), json::parse(R"({"type":"keyframe"})"));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(clientLog(), std::vector<std::string>{"[" + client->tag() + "] keyframe pedido"});

  link->sendFailure = LinkError{std::make_error_code(std::errc::broken_pipe), "Socket is not connected", {}};
  MirrorClientProbe::send(*client, {{"type", "ping"}});
  EXPECT_FALSE(client->lastError());  // set on a later turn of the main strand
  main.restart();
  main.poll();
  EXPECT_EQ(client->lastError(), std::optional<std::string>("Socket is not connected"));
}

TEST_F(MirrorClientTest, AMessageWithANonFiniteNumberIsDroppedAndLogged) {
  auto link = std::make_shared<RecordingLink>();
  MirrorClientProbe::adopt(*client, link);
  int hooked = 0;
  client->onSendForTests([&](const json::object&) { ++hooked; });
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    MirrorClientProbe::send(*client, {{"type", "pointer"}, {"x", bad}});
    MirrorClientProbe::send(*client, {{"type", "scroll"}, {"deltas", json::array{1.0, json::object{{"dy", bad}}}}});
  }
  EXPECT_EQ(hooked, 6);
  EXPECT_TRUE(link->sent.empty());
  auto log = clientLog();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0], "[" + client->tag() + "] mensagem descartada · número não finito · pointer");

  MirrorClientProbe::send(*client, {{"type", "pointer"}, {"x", 0.5}});
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(json::parse(link->sent[0]).at("x").as_double(), 0.5);
}

TEST_F(MirrorClientTest, EqualWritesAnnounceNothingAndIsConnectedClearsTheFrameFlag) {
  MirrorClient::Windows list{{1, "A", "one"}};
  MirrorClientProbe::setWindows(*client, list);
  AnnouncementCounter counter(*client);
  MirrorClientProbe::setWindows(*client, list);
  EXPECT_TRUE(counter.changed.empty());
  list[0].title = "two";
  MirrorClientProbe::setWindows(*client, list);
  EXPECT_EQ(counter.changed, std::vector<std::string>{"windows"});

  counter.changed.clear();
  deliver(R"({"type":"lock_state"})");  // equal to the starting values
  EXPECT_TRUE(counter.changed.empty());

  MirrorClientProbe::setDisplayFrameArrived(*client, true);
  MirrorClientProbe::setConnected(*client, false);  // already false: still clears the flag
  EXPECT_FALSE(client->displayFrameArrived());
}

TEST_F(MirrorClientTest, MessagesForAReleasedClientAreDropped) {
  client->handleControl(R"({"type":"lock_state","locked":true})");
  std::weak_ptr<MirrorClient> weak = client;
  client.reset();
  EXPECT_TRUE(weak.expired());  // the queued hand-over does not keep the client alive
  main.restart();
  EXPECT_EQ(main.poll(), 1u);
}

TEST_F(MirrorClientTest, TabListsReplaceTheTabsAndTheShownTab) {
  const char* item = R"({"id":4,"app":"Finder","title":"Docs"})";
  deliver(std::string(R"({"type":"tabs","active":4,"items":[)") + item + R"(,{"id":"x","app":"B"},{"id":5}]})");
  auto expected = MirrorTab::fromJson(json::parse(item).as_object());
  ASSERT_TRUE(expected);
  EXPECT_EQ(client->tabs(), MirrorClient::Tabs{*expected});
  EXPECT_EQ(client->activeTabId(), 4);

  // A list without "active" names no tab: the client is left without one.
  deliver(R"({"type":"tabs","items":[]})");
  EXPECT_TRUE(client->tabs().empty());
  EXPECT_EQ(client->activeTabId(), -1);
}

TEST_F(MirrorClientTest, TheDeviceKeyProofAnswersAChallengeOnlyOverAPinnedLink) {
  auto dialer = std::make_shared<SigningDialer>();
  IrohDialer::setCurrent(dialer);
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  const std::string withChallenge = R"({"type":"auth_ok","challenge":"c-1"})";

  deliver(withChallenge);  // unpinned
  MirrorClientProbe::pin(*client, std::string(""));
  deliver(withChallenge);  // pinned to nothing
  MirrorClientProbe::pin(*client, std::string("AB:CD"));
  deliver(R"({"type":"auth_ok","challenge":""})");
  deliver(R"({"type":"auth_ok"})");
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(dialer->signedMessages.empty());

  deliver(withChallenge);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json::object{{"type", "device_proof"}, {"signature", "ab01"}}));
  ASSERT_EQ(dialer->signedMessages.size(), 1u);
  EXPECT_EQ(dialer->signedMessages[0], DeviceKeyProof::message("AB:CD", "c-1"));

  IrohDialer::setCurrent(nullptr);
  deliver(withChallenge);  // no dialer: nothing to sign with
  EXPECT_EQ(sent.size(), 1u);
}

TEST(MirrorClientFlags, FollowRoleConnectionAndCapabilities) {
  const std::string everything =
      R"({"type":"auth_ok","capabilities":["auto","windows.realScreen","stay.awake","unlock.secret","terminal.enable",)"
      R"("touch.disambiguation","text.caret","folder.stack","mic.input"]})";
  struct Case {
    ConnectionRole role;
    bool connected;
    bool stayAwakeReported;
    bool trusted;
    bool addedByLink;
    // offersAuto, placement, stayAwake, unlockSecret, sendsUnlock, terminal, precision, caret, folderStack
    std::array<bool, 9> flags;
  };
  const std::vector<Case> cases = {
      {ConnectionRole::main, true, true, true, false, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {ConnectionRole::main, true, false, true, false, {1, 1, 0, 1, 1, 1, 1, 1, 1}},
      {ConnectionRole::main, true, true, false, false, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
      {ConnectionRole::main, true, true, true, true, {1, 1, 1, 1, 0, 1, 1, 1, 1}},
      {ConnectionRole::main, false, true, true, false, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {ConnectionRole::pane, true, true, true, false, {1, 1, 0, 0, 0, 0, 1, 1, 1}},
      // The assistant's local application shares the Mac's screen: it never places windows.
      {ConnectionRole::local, true, true, true, false, {1, 0, 0, 0, 0, 0, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.role) << c.connected << c.stayAwakeReported << c.trusted << c.addedByLink);
    boost::asio::io_context main;
    auto client = MirrorClient::make(main, c.role);
    std::array<bool, 9> before = {client->offersAuto(), client->offersWindowPlacement(), client->offersStayAwake(),
                                  client->offersUnlockSecret(), client->sendsUnlockSecret(),
                                  client->offersTerminalEnable(), client->offersPrecisionTouch(),
                                  client->offersTextCaret(), client->offersFolderStack()};
    EXPECT_EQ(before, (std::array<bool, 9>{}));
    client->handleControl(everything);
    if (c.stayAwakeReported) client->handleControl(R"({"type":"stay_awake_state","on":false})");
    main.poll();
    MirrorClientProbe::trustRoute(*client, c.trusted);
    client->addedByLink(c.addedByLink);
    if (!c.connected) MirrorClientProbe::setConnected(*client, false);
    std::array<bool, 9> flags = {client->offersAuto(), client->offersWindowPlacement(), client->offersStayAwake(),
                                 client->offersUnlockSecret(), client->sendsUnlockSecret(),
                                 client->offersTerminalEnable(), client->offersPrecisionTouch(),
                                 client->offersTextCaret(), client->offersFolderStack()};
    EXPECT_EQ(flags, c.flags);
    EXPECT_FALSE(client->offersMicInput());
  }
}

TEST(MirrorClientFlags, HostBuildGatesReadTheLastBracketedNumber) {
  struct Case {
    std::optional<std::string> version;
    std::optional<int64_t> build;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"2.0", std::nullopt},        {"2.0 (192)", 192},      {"2.0 (193)", 193},
      {"1 (2) (321)", 321},         {"2.0 (12a)", std::nullopt},  {"2.0 ()", std::nullopt}, {"2.0 )193(", std::nullopt},
      {"2.0 (193", std::nullopt},   {"(7) x", 7},                 {"v (99999999999999999999)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.value_or("<none>"));
    EXPECT_EQ(MirrorClient::hostBuild(c.version), c.build);
  }
  struct Gate {
    const char* version;
    bool shots, close, turn, shape;
  };
  for (const Gate& g : {Gate{"2.0 (192)", 0, 0, 0, 0}, Gate{"2.0 (193)", 1, 0, 0, 0}, Gate{"2.0 (195)", 1, 1, 0, 0},
                        Gate{"2.0 (297)", 1, 1, 1, 0}, Gate{"2.0 (321)", 1, 1, 1, 1}, Gate{"2.0 (x)", 0, 0, 0, 0}}) {
    SCOPED_TRACE(g.version);
    boost::asio::io_context main;
    auto client = MirrorClient::make(main, ConnectionRole::main);
    client->handleControl(json::serialize(json::object{{"type", "auth_ok"}, {"version", g.version}}));
    main.poll();
    EXPECT_EQ(client->takesWindowShots(), g.shots);
    EXPECT_EQ(client->closesOnMac(), g.close);
    EXPECT_EQ(client->addsToRunningTurn(), g.turn);
    EXPECT_EQ(client->shapesDesktop(), g.shape);
  }
}

TEST_F(MirrorClientTest, WindowShotRequestsNumberTheirSequenceAndWrap) {
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  client->requestWindowShots({1, 2}, 300);  // the host build is unknown: nothing is asked
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(MirrorClientProbe::shotSeq(*client), 1);

  deliver(R"j({"type":"auth_ok","version":"3.1 (193)"})j");
  client->requestWindowShots({}, 300);
  EXPECT_EQ(MirrorClientProbe::shotSeq(*client), 2);
  client->requestWindowShots({7}, 0);
  EXPECT_TRUE(sent.empty());

  MirrorClientProbe::setShotSeq(*client, 65534);
  deliver(R"({"type":"window_shot_failed","windowId":9,"seq":65534})");
  EXPECT_EQ(client->failedShots(), MirrorClient::IdSet{9});
  client->requestWindowShots({4, 5}, 320);
  EXPECT_TRUE(client->failedShots().empty());
  EXPECT_EQ(MirrorClientProbe::shotSeq(*client), 0);  // 65534 -> 65535 (clear) -> 0 (request)
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json::parse(R"({"type":"window_shots","seq":0,"windowIds":[4,5],"width":320})").as_object());
  EXPECT_EQ(clientLog().back(), "[" + client->tag() + "] visão · 2 fotos pedidas · 320 px · seq 0");
}

TEST_F(MirrorClientTest, ClosingOnTheMacNeedsAHostThatDoesIt) {
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  deliver(R"j({"type":"auth_ok","version":"3.1 (194)"})j");
  client->closeWindowOnMac(42);
  EXPECT_TRUE(sent.empty());
  deliver(R"j({"type":"auth_ok","version":"3.1 (195)"})j");
  client->closeWindowOnMac(42);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], json::parse(R"({"type":"window","action":"close_on_mac","windowId":42})").as_object());
  EXPECT_EQ(clientLog().back(), "[" + client->tag() + "] fechar no Mac · janela 42");
}

TEST_F(MirrorClientTest, NamesScaleBaseAndHostRestart) {
  EXPECT_FALSE(client->macName());
  client->savedName(std::string("Saved"));
  EXPECT_EQ(client->macName(), std::optional<std::string>("Saved"));
  EXPECT_FALSE(client->scalesFromNativeBase());
  deliver(R"({"type":"auth_ok","name":"Given","scaleBase":1512})");
  EXPECT_EQ(client->macName(), std::optional<std::string>("Given"));
  EXPECT_TRUE(client->scalesFromNativeBase());
  // A later answer without a name brings the saved name back, not an empty one.
  deliver(R"({"type":"auth_ok","scaleBase":1512})");
  EXPECT_EQ(client->macName(), std::optional<std::string>("Saved"));

  auto route = IrohRoute::fromAuthOk(json::parse(R"({"iroh":{"node":"n1"}})").as_object());
  ASSERT_TRUE(route);
  MirrorClientProbe::setRescueTarget(*client, RescueTarget{*route, "tok", {"h"}});
  IrohDialer::setCurrent(std::make_shared<SigningDialer>());
  EXPECT_FALSE(client->offersHostRestart());  // connected
  MirrorClientProbe::setConnected(*client, false);
  EXPECT_TRUE(client->offersHostRestart());
  IrohDialer::setCurrent(nullptr);
  EXPECT_FALSE(client->offersHostRestart());
  client->restartHost();
  EXPECT_FALSE(client->isRestartingHost());
  EXPECT_FALSE(client->hostRescueNote());
}

namespace mirrorrescuetest {
// A dialer that keeps the rescue asked of it and answers only when told to.
class RescueDialer : public IrohDialing {
 public:
  std::vector<std::tuple<IrohRoute, std::vector<std::string>, std::string, std::string>> asked;
  std::function<void(RescueOutcome)> answer;
  std::shared_ptr<MirrorLink> dial(const IrohRoute&, const std::vector<std::string>&) override { return nullptr; }
  void rescue(const IrohRoute& route, const std::vector<std::string>& hosts, const std::string& token,
              const std::string& deviceId, std::function<void(RescueOutcome)> done) override {
    asked.emplace_back(route, hosts, token, deviceId);
    answer = std::move(done);
  }
};
}  // namespace mirrorrescuetest

TEST_F(MirrorClientTest, RestartingTheHostAsksTheDialerAndKeepsItsSentence) {
  auto route = IrohRoute::fromAuthOk(json::parse(R"({"iroh":{"node":"n1"}})").as_object());
  ASSERT_TRUE(route);
  client->savedName(std::string("Studio"));
  client->deviceId(std::string("dev-7"));
  MirrorClientProbe::setRescueTarget(*client, RescueTarget{*route, "tok", {"h1", "h2"}});
  MirrorClientProbe::setConnected(*client, false);
  auto dialer = std::make_shared<mirrorrescuetest::RescueDialer>();
  IrohDialer::setCurrent(dialer);

  client->restartHost();
  EXPECT_TRUE(client->isRestartingHost());
  client->restartHost();  // one at a time
  ASSERT_EQ(dialer->asked.size(), 1u);
  EXPECT_EQ(dialer->asked[0], std::make_tuple(*route, std::vector<std::string>{"h1", "h2"}, std::string("tok"),
                                              std::string("dev-7")));
  // The answer may come from the dialer's own thread; the note lands on the main strand.
  std::thread([answer = dialer->answer] { answer(RescueOutcome::tooSoon(12)); }).join();
  main.restart();
  main.poll();
  EXPECT_FALSE(client->isRestartingHost());
  EXPECT_EQ(client->hostRescueNote(), std::optional<std::string>("Wendrel Host was just restarted. Try again in 12 s."));

  // The kit's default dialer answers unreachable at once.
  IrohDialer::setCurrent(std::make_shared<SigningDialer>());
  client->restartHost();
  main.restart();
  main.poll();
  EXPECT_EQ(client->hostRescueNote(),
            std::optional<std::string>("Studio isn\u2019t answering at all. It may be asleep, off or offline."));
  EXPECT_EQ(clientLog().back(), "[" + client->tag() + "] resgate · " + *client->hostRescueNote());
  // A new authentication clears the note.
  deliver(R"({"type":"auth_ok"})");
  EXPECT_FALSE(client->hostRescueNote());
  IrohDialer::setCurrent(nullptr);
}
