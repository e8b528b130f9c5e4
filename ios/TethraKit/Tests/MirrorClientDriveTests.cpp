// The device drives the Mac: every gesture, key, menu, dialog, app and Mac
// request leaves as the message the host's decoder reads back with the same
// values; the caret's upkeep, the handle drags, the menu and dialog timers,
// the control-centre feed and the password handover in virtual time.
#include "CorvaneCore/Access/AXRequest.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Input/SecondPress.h"

using namespace mirrorclienttest;
using namespace std::chrono_literals;
namespace cl = corvane::client;

namespace {

constexpr std::string_view allCapabilities =
    R"j({"type":"auth_ok","version":"2.0 (300)","capabilities":["text.caret","unlock.secret","stay.awake","lid.awake"]})j";

class Drive : public SendingClientTest {
 protected:
  void hand(std::string_view text) {
    client->handleControl(text);
    driver->poll();
  }
  // Connected to a host with the given auth_ok, on tab 1, an editable field focused when asked.
  void connect(std::string_view authOk = allCapabilities, bool editable = true) {
    hand(authOk);
    MirrorClientProbe::setActiveTab(*client, 1);
    if (editable) hand(R"({"type":"focus","tab":1,"editable":true,"role":"AXTextArea"})");
    sent.clear();
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& m : sent) out.emplace_back(m.at("type").as_string());
    return out;
  }
  corvane::ClientMessage decoded(std::size_t i) const {
    auto m = corvane::ClientMessage::decode(sent.at(i));
    EXPECT_TRUE(m) << json::serialize(sent.at(i));
    return m.value_or(corvane::ClientMessage(cl::LockScreen{}));
  }
  corvane::ClientMessage last() const { return decoded(sent.size() - 1); }
  void caret(int64_t tab, int64_t seq, std::optional<int64_t> length = std::nullopt) {
    json::object m{{"type", "text_caret"}, {"tab", tab}, {"seq", seq}, {"location", 3}};
    if (length) {
      m["length"] = *length;
      m["start"] = json::object{{"x", 0.1}, {"y", 0.2}, {"h", 0.05}};
      m["end"] = json::object{{"x", 0.3}, {"y", 0.2}, {"h", 0.05}};
    }
    hand(json::serialize(m));
  }
  int64_t lastCaretSeq() const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->at("type").as_string() == "text_caret") return it->at("seq").as_int64();
    return 0;
  }
  std::size_t countLog(std::string_view line) {
    std::size_t n = 0;
    ViewerLog::flush();
    std::ifstream in(ViewerLog::filePath(), std::ios::binary);
    in.seekg(std::streamoff(logStart));
    std::string l;
    while (std::getline(in, l))
      if (l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0) ++n;
    return n;
  }

};

// ---- what the host's decoder reads from each sent message ----

TEST_F(Drive, EveryOperationSendsWhatTheHostDecoderReadsBack) {
  connect();
  client->sendTap(0.25, 0.75, 1);
  auto tap = last();
  ASSERT_TRUE(tap.as<cl::Tap>());
  EXPECT_EQ(*tap.as<cl::Tap>(), (cl::Tap{0.25, 0.75, 1, {}, std::nullopt}));
  EXPECT_FALSE(sent.back().contains("menu"));

  client->sendTap(0.5, 0.5, 1, 7);
  ASSERT_TRUE(last().as<cl::Tap>());
  EXPECT_EQ(last().as<cl::Tap>()->menuSeq, 7);

  client->sendScroll(0.1, 0.2, -3, 4.5, MirrorClient::ScrollPhaseValue::changed, MirrorClient::ScrollPhaseValue::began,
                     TabPoint{0.3, 0.4});
  ASSERT_TRUE(last().as<cl::Scroll>());
  const auto scroll = *last().as<cl::Scroll>();
  EXPECT_EQ(scroll.dx, -3);
  EXPECT_EQ(scroll.dy, 4.5);
  EXPECT_EQ(scroll.phase, corvane::ScrollPhase::changed);
  EXPECT_EQ(scroll.momentum, corvane::ScrollPhase::began);
  ASSERT_TRUE(scroll.lift);
  EXPECT_EQ(scroll.lift->x, 0.3);

  client->sendKey("s", {"cmd", "shift"});
  ASSERT_TRUE(last().as<cl::Key>());
  EXPECT_EQ(last().as<cl::Key>()->name, "s");
  EXPECT_EQ(last().as<cl::Key>()->modifiers,
            (std::vector<corvane::KeyModifier>{corvane::KeyModifier::command, corvane::KeyModifier::shift}));
  client->sendKey("return", {});
  ASSERT_TRUE(last().as<cl::Key>());
  EXPECT_TRUE(sent.back().at("modifiers").as_array().empty());

  client->sendText("olá");
  ASSERT_TRUE(last().as<cl::TypeText>());
  client->sendHold(0.5, 0.5);
  EXPECT_TRUE(last().as<cl::Hold>());
  client->sendLongPress(0.5, 0.5);
  EXPECT_TRUE(last().as<cl::LongPress>());
  client->sendMove(0.5, 0.5);
  EXPECT_TRUE(last().as<cl::Move>());
  client->sendDrag("began", 0.5, 0.5);
  EXPECT_TRUE(last().as<cl::Drag>());
  client->sendZoom(0.5, 0.5, 0.1, MirrorClient::ScrollPhaseValue::began);
  ASSERT_TRUE(last().as<cl::Zoom>());
  EXPECT_EQ(last().as<cl::Zoom>()->delta, 0.1);
  client->lockMac();
  EXPECT_TRUE(last().as<cl::LockScreen>());
  client->unlockMac();
  EXPECT_TRUE(last().as<cl::UnlockScreen>());
  client->cancelOpening(7, std::nullopt);
  ASSERT_TRUE(last().as<cl::CancelOpen>());
  EXPECT_EQ(sent.back(), (json::object{{"type", "cancel"}, {"windowId", 7}}));

  client->readMenus(MirrorClient::MenuTarget::ofTab(3), std::nullopt, {});
  const auto titlesAsk = last();
  ASSERT_TRUE(titlesAsk.as<cl::Ax>());
  auto* menus = std::get_if<corvane::AXRequest::Menus>(&titlesAsk.as<cl::Ax>()->request.value);
  ASSERT_TRUE(menus);
  EXPECT_EQ(menus->tab, 3);
  EXPECT_TRUE(menus->titles);
  client->readMenus(MirrorClient::MenuTarget::ofTab(3), std::string("File"), {});
  const auto onlyAsk = last();
  ASSERT_TRUE(onlyAsk.as<cl::Ax>());
  menus = std::get_if<corvane::AXRequest::Menus>(&onlyAsk.as<cl::Ax>()->request.value);
  ASSERT_TRUE(menus);
  EXPECT_EQ(menus->only, "File");
  EXPECT_FALSE(menus->titles);
  EXPECT_FALSE(sent.back().contains("titles"));
  client->runMenu(MirrorClient::MenuTarget::ofApp(std::string(MirrorClient::finderBundleId)), std::nullopt,
                  {"File", "New Folder"}, {});
  const auto runAsk = last();
  ASSERT_TRUE(runAsk.as<cl::Ax>());
  auto* run = std::get_if<corvane::AXRequest::Menu>(&runAsk.as<cl::Ax>()->request.value);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->app, "com.apple.finder");
  EXPECT_EQ(run->path, (std::vector<std::string>{"File", "New Folder"}));
  client->runMenu(MirrorClient::MenuTarget::ofApp("com.apple.finder"), std::string("x"), {"File"}, {});
  EXPECT_EQ(std::get<corvane::AXRequest::Menu>(last().as<cl::Ax>()->request.value).app, "x");

  hand(R"({"type":"context_menu","id":4,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  client->pickContextMenu(4, {"Share", "Mail"});
  ASSERT_TRUE(last().as<cl::ContextMenuPick>());
  EXPECT_EQ(*last().as<cl::ContextMenuPick>(), (cl::ContextMenuPick{4, {"Share", "Mail"}}));
  hand(R"({"type":"context_menu","id":5,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  client->cancelContextMenu(5);
  EXPECT_EQ(*last().as<cl::ContextMenuCancel>(), (cl::ContextMenuCancel{5}));

  client->sendSystemDialogPress(SystemDialogCard{12, "Quit?", "", {{1, "Cancel", false}}}, {1, "Cancel", false});
  EXPECT_EQ(*last().as<cl::SystemDialogPress>(), (cl::SystemDialogPress{12, 1, "Cancel"}));
  client->tapSystemPrompt(5, 50, 25, 100, 100);
  EXPECT_EQ(*last().as<cl::SystemPromptTap>(), (cl::SystemPromptTap{5, 0.5, 0.25}));
  client->openSystemPromptAsWindow(4);
  EXPECT_EQ(*last().as<cl::SystemPromptOpen>(), (cl::SystemPromptOpen{4}));

  client->launchApp("com.example.pad", false);
  ASSERT_TRUE(last().as<cl::LaunchApp>());
  EXPECT_FALSE(last().as<cl::LaunchApp>()->takeover);
  EXPECT_FALSE(sent.back().contains("takeover"));
  client->launchApp("com.example.pad", true);
  EXPECT_TRUE(last().as<cl::LaunchApp>()->takeover);
  client->openItem("/Users/o/Documents/a.txt", false);
  ASSERT_TRUE(last().as<cl::OpenItem>());
  EXPECT_EQ(sent.back().at("takeover"), false);
  client->openRecents(true);
  EXPECT_TRUE(last().as<cl::OpenRecents>());
  client->requestInstalled();
  EXPECT_TRUE(last().as<cl::ListInstalled>());
  client->openControlCenter(std::string("wifi"));
  ASSERT_TRUE(last().as<cl::ControlCenter>());
  EXPECT_EQ(*last().as<cl::ControlCenter>(), (cl::ControlCenter{true, std::string("wifi")}));
  client->sendLocalFocus(true);
  EXPECT_TRUE(last().as<cl::LocalFocus>());

  hand(R"({"type":"stay_awake_state","on":false})");
  hand(R"({"type":"lid_awake_state","on":false,"helper":"ok","active":false})");
  client->setStayAwake(true);
  EXPECT_EQ(*last().as<cl::StayAwake>(), (cl::StayAwake{true}));
  client->setLidAwake(true);
  EXPECT_EQ(*last().as<cl::LidAwake>(), (cl::LidAwake{true}));

  MirrorClientProbe::trustRoute(*client, true);
  client->storeUnlockPassword("hunter2", {});
  ASSERT_TRUE(last().as<cl::UnlockSecretSet>());
  EXPECT_EQ(last().as<cl::UnlockSecretSet>()->password, "hunter2");
  EXPECT_EQ(last().as<cl::UnlockSecretSet>()->id.size(), 36u);
}

// ---- input and the caret ----

TEST_F(Drive, ADoubleTapReadsTheSelectionFirstOnlyFromACaretReadingHost) {
  connect(allCapabilities, false);
  client->sendTap(0.5, 0.5, 2);
  ASSERT_EQ(types(), (std::vector<std::string>{"text_caret", "input"}));
  EXPECT_EQ(sent[0], (json::object{{"type", "text_caret"}, {"op", "read"}, {"seq", 1}, {"delay", 150}}));
  EXPECT_EQ(sent[1].at("clicks"), 2);
  EXPECT_TRUE(client->asksForSelection());
  driver->runFor(1600ms);
  EXPECT_FALSE(client->asksForSelection());

  sent.clear();
  MirrorClientProbe::setConnected(*client, false);
  client->sendTap(0.5, 0.5, 2);
  EXPECT_EQ(types(), (std::vector<std::string>{"input"}));
  EXPECT_FALSE(client->asksForSelection());

  auto plain = MirrorClient::make(main, ConnectionRole::main);
  std::vector<json::object> plainSent;
  plain->onSendForTests([&](const json::object& m) { plainSent.push_back(m); });
  plain->handleControl(R"({"type":"auth_ok","capabilities":[]})");
  driver->poll();
  plain->sendTap(0.5, 0.5, 2);
  ASSERT_EQ(plainSent.size(), 1u);
  EXPECT_EQ(plainSent[0].at("type"), "input");
}

TEST_F(Drive, HoldFallsBackToAClickOnHostsBeforeBuild191) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"j({"type":"auth_ok","version":"2.0 (190)"})j", "tap"},
      {R"({"type":"auth_ok","version":"2.0"})", "tap"},
      {R"({"type":"auth_ok"})", "tap"},
      {R"j({"type":"auth_ok","version":"2.0 (191)"})j", "hold"},
      {R"j({"type":"auth_ok","version":"3.1 (4000)"})j", "hold"},
  };
  for (const auto& [authOk, kind] : cases) {
    SCOPED_TRACE(authOk);
    hand(authOk);
    sent.clear();
    client->sendHold(0.4, 0.6);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("kind").as_string(), kind);
    if (kind == "tap") {
      EXPECT_EQ(sent[0].at("clicks"), 1);
    }
  }
}

TEST_F(Drive, CaretAnswersThatAreStaleOutOfOrderOrForeignAreIgnored) {
  connect();
  client->readTextCaret(0, false);
  const auto first = lastCaretSeq();
  client->clearTextCaret();  // the answer to `first` is now stale
  caret(1, first);
  EXPECT_FALSE(client->textCaret());

  client->readTextCaret(0, false);
  client->readTextCaret(0, false);
  const auto high = lastCaretSeq();
  caret(1, high);
  ASSERT_TRUE(client->textCaret());
  caret(1, high - 1);  // older than the held one
  EXPECT_EQ(client->textCaret()->seq, high);
  caret(1, high, 2);  // the same number replaces it
  EXPECT_EQ(client->textCaret()->length, 2);
  caret(9, high + 5);  // another tab
  EXPECT_EQ(client->textCaret()->tab, 1);

  // Outside an editable field a selection still shows; a bare caret goes.
  hand(R"({"type":"focus","tab":1,"editable":false,"role":"AXStaticText"})");
  ASSERT_TRUE(client->textCaret());  // the held selection stays
  client->readTextCaret(0, true);
  caret(1, lastCaretSeq(), 4);
  EXPECT_EQ(client->textCaret()->length, 4);
  client->readTextCaret(0, true);
  caret(1, lastCaretSeq());
  EXPECT_FALSE(client->textCaret());
}

TEST_F(Drive, TheFocusedFieldsCaretIsFollowedOnlyInAnEditableFieldOfTheShownTab) {
  struct Case {
    const char* what;
    std::string_view authOk;
    const char* focus;  // nothing: no focus report
    bool followed;
  } cases[] = {
      {"editable field of the shown tab", allCapabilities, R"({"type":"focus","tab":1,"editable":true})", true},
      {"field that is not editable", allCapabilities, R"({"type":"focus","tab":1,"editable":false})", false},
      {"editable field of another tab", allCapabilities, R"({"type":"focus","tab":2,"editable":true})", false},
      {"no focus report", allCapabilities, nullptr, false},
      {"host that reads no caret", R"({"type":"auth_ok","capabilities":[]})",
       R"({"type":"focus","tab":1,"editable":true})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fresh = MirrorClient::make(main, ConnectionRole::main);
    fresh->handleControl(c.authOk);
    driver->poll();
    MirrorClientProbe::setActiveTab(*fresh, 1);
    if (c.focus) fresh->handleControl(c.focus);
    driver->poll();
    EXPECT_EQ(fresh->textCaretActive(), c.followed);
    // A focus report while the caret is followed asks the Mac for it at once.
    std::vector<json::object> asked;
    fresh->onSendForTests([&](const json::object& m) { asked.push_back(m); });
    if (c.focus) fresh->handleControl(c.focus);
    driver->poll();
    EXPECT_EQ(!asked.empty() && asked.back().at("type") == "text_caret", c.followed);
  }
  // Gone with the connection.
  connect();
  ASSERT_TRUE(client->textCaretActive());
  MirrorClientProbe::setConnected(*client, false);
  EXPECT_FALSE(client->textCaretActive());
}

TEST_F(Drive, InputKeepsTheCaretHonest) {
  connect();
  // Typing hides the caret and reads it once 0.35 s after the last key.
  client->readTextCaret(0, false);
  caret(1, lastCaretSeq());
  ASSERT_TRUE(client->textCaret());
  sent.clear();
  client->sendText("a");
  EXPECT_FALSE(client->textCaret());
  driver->runFor(200ms);
  client->sendKey("b", {});
  driver->runFor(300ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "input"}));
  driver->runFor(100ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "input", "text_caret"}));
  EXPECT_EQ(sent.back().at("delay"), 0);

  // A drag's start turns the text pointer into the arrow; its end asks for the selection.
  hand(R"({"type":"cursor_shape","shape":"text"})");
  client->sendDrag("began", 0.1, 0.1);
  EXPECT_EQ(client->cursorShape(), MacCursorShape::arrow);
  sent.clear();
  client->sendDrag("ended", 0.2, 0.2);
  EXPECT_TRUE(client->asksForSelection());
  driver->runFor(400ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "text_caret"}));

  // A scroll ending only in momentum refreshes; a scroll under way hides the caret.
  caret(1, lastCaretSeq());
  ASSERT_TRUE(client->textCaret());
  using P = MirrorClient::ScrollPhaseValue;
  client->sendScroll(0.5, 0.5, 0, 1, P::began, P::none);
  EXPECT_FALSE(client->textCaret());
  sent.clear();
  client->sendScroll(0.5, 0.5, 0, 0, P::none, P::ended);
  driver->runFor(400ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "text_caret"}));

  // The 0.35 s count the device's sleep.
  caret(1, lastCaretSeq());
  ASSERT_TRUE(client->textCaret());
  sent.clear();
  client->sendText("c");
  driver->sleepMachine(350ms);
  driver->poll();
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "text_caret"}));
}

TEST_F(Drive, TypingOutsideAnEditableFieldReadsNothingAndKeepsASelection) {
  connect(allCapabilities, false);
  client->readTextCaret(0, true);
  caret(1, lastCaretSeq(), 5);
  ASSERT_TRUE(client->textCaret());
  sent.clear();
  client->sendText("x");
  client->sendScroll(0.5, 0.5, 0, 0, MirrorClient::ScrollPhaseValue::ended, MirrorClient::ScrollPhaseValue::none);
  driver->runFor(1s);
  EXPECT_EQ(types(), (std::vector<std::string>{"input", "input"}));
  EXPECT_TRUE(client->textCaret());
}

TEST_F(Drive, AFocusReportForAnEditableFieldReadsAtOnceWithTheSelectionAfterADoubleTap) {
  hand(allCapabilities);
  MirrorClientProbe::setActiveTab(*client, 1);
  sent.clear();
  hand(R"({"type":"focus","tab":1,"editable":true,"role":"AXTextField"})");
  ASSERT_EQ(types(), (std::vector<std::string>{"text_caret"}));
  EXPECT_EQ(sent[0].at("delay"), 0);
  hand(R"({"type":"focus","tab":2,"editable":true,"role":"AXTextField"})");  // another tab: no read
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Drive, TheTabsPictureFocusAndTabChangesKeepTheCaretHonest) {
  connect();
  // A new picture for the active tab hides the caret and reads it again 0.35 s later.
  client->readTextCaret(0, false);
  caret(1, lastCaretSeq());
  ASSERT_TRUE(client->textCaret());
  sent.clear();
  hand(R"({"type":"meta","tab":1,"width":640,"height":400})");
  EXPECT_FALSE(client->textCaret());
  driver->runFor(300ms);
  EXPECT_EQ(types(), std::vector<std::string>{});
  driver->runFor(100ms);
  EXPECT_EQ(types(), std::vector<std::string>{"text_caret"});
  // A picture of another tab, or none shown, asks nothing.
  sent.clear();
  hand(R"({"type":"meta","tab":2,"width":640,"height":400})");
  hand(R"({"type":"meta","tab":1,"width":640,"height":400})");
  driver->runFor(1s);
  EXPECT_EQ(types(), std::vector<std::string>{});

  // An accepted selection is logged with its place and length.
  client->readTextCaret(0, false);
  caret(1, lastCaretSeq(), 2);
  EXPECT_EQ(countLog("cursor no campo · seleção 3+2 · alças"), 1u);

  // Another front tab hides the caret and makes the answers asked so far stale.
  client->readTextCaret(0, false);
  const auto asked = lastCaretSeq();
  hand(R"({"type":"tabs","active":1,"items":[{"id":1,"title":"a","app":"A"},{"id":2,"title":"b","app":"B"}]})");
  hand(R"({"type":"tabs","active":2,"items":[{"id":1,"title":"a","app":"A"},{"id":2,"title":"b","app":"B"}]})");
  ASSERT_EQ(client->activeTabId(), 2);
  EXPECT_FALSE(client->textCaret());
  caret(2, asked, 2);
  EXPECT_FALSE(client->textCaret());

  // Within 1.5 s of a double tap even a field that is not editable is read, asking for the selection.
  client->sendTap(0.5, 0.5, 2);
  sent.clear();
  hand(R"({"type":"focus","tab":2,"editable":false,"role":"AXStaticText"})");
  ASSERT_EQ(types(), std::vector<std::string>{"text_caret"});
  caret(2, lastCaretSeq(), 3);
  EXPECT_EQ(client->textCaret()->length, 3);
  driver->runFor(1600ms);
  sent.clear();
  hand(R"({"type":"focus","tab":2,"editable":false,"role":"AXStaticText"})");
  EXPECT_EQ(types(), std::vector<std::string>{});
  EXPECT_TRUE(client->textCaret()) << "a shown selection outlives a focus report outside an editable field";
}

TEST_F(Drive, HandleDragsBecomeClicksMouseDragsAndThrottledReads) {
  connect();
  // A start handle with its anchor, moved three times within 50 ms.
  client->beginTextGrab(TextEdge::start, TabPoint{0.2, 0.3});
  client->moveTextGrab({0.4, 0.3});
  driver->runFor(20ms);
  client->moveTextGrab({0.45, 0.3});
  driver->runFor(20ms);
  client->moveTextGrab({0.5, 0.3});
  std::vector<std::string> steps;
  for (const auto& m : sent)
    steps.push_back(m.at("type") == "text_caret" ? "read" + std::to_string(m.at("delay").as_int64())
                                                 : std::string(m.at("kind").as_string()) +
                                                       (m.contains("phase") ? "." + std::string(m.at("phase").as_string()) : ""));
  EXPECT_EQ(steps, (std::vector<std::string>{"tap", "drag.began", "drag.moved", "read0", "drag.moved", "drag.moved"}));
  EXPECT_EQ(sent[0].at("x"), 0.2);
  EXPECT_EQ(sent[1].at("x"), 0.2);
  sent.clear();
  client->endTextGrab(TabPoint{0.55, 0.3});
  ASSERT_EQ(types(), (std::vector<std::string>{"input", "text_caret"}));
  EXPECT_EQ(sent[0].at("phase"), "ended");
  EXPECT_EQ(sent[0].at("x"), 0.55);
  EXPECT_EQ(sent[1].at("delay"), 150);
  EXPECT_FALSE(client->textGrabWire());

  // The caret handle: unmoved, nothing; moved, one click where it was let go (else the last point).
  sent.clear();
  client->beginTextGrab(TextEdge::caret, std::nullopt);
  client->endTextGrab(std::nullopt);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(countLog("cursor no campo · soltou caret · sem mudança"), 1u);
  client->beginTextGrab(TextEdge::caret, std::nullopt);
  driver->runFor(100ms);
  client->moveTextGrab({0.6, 0.6});
  EXPECT_TRUE(sent.empty()) << "the caret handle sends nothing, not even a read, while it moves";
  client->endTextGrab(std::nullopt);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("kind"), "tap");
  EXPECT_EQ(sent[0].at("x"), 0.6);
  EXPECT_EQ(sent[0].at("clicks"), 1);

  // A selection end without its anchor sends nothing at all.
  sent.clear();
  client->beginTextGrab(TextEdge::end, std::nullopt);
  EXPECT_EQ(countLog("cursor no campo · pegou end · sem a outra ponta"), 1u);
  driver->runFor(100ms);
  client->moveTextGrab({0.7, 0.7});
  client->endTextGrab(TabPoint{0.7, 0.7});
  EXPECT_EQ(types(), std::vector<std::string>{});
}

TEST_F(Drive, TapSequenceNumbersAndSelectionTapReports) {
  EXPECT_EQ(client->nextTapSeq(), 1);
  EXPECT_EQ(client->nextTapSeq(), 2);
  hand(R"({"type":"selection_tap","seq":4,"x":0.5,"y":0.25})");
  ASSERT_TRUE(client->selectionTap());
  EXPECT_EQ(client->selectionTap()->tab, 0);
  hand(R"({"type":"selection_tap","tab":2,"x":0.5,"y":0.25})");
  EXPECT_FALSE(client->selectionTap());
}

// ---- menus ----

TEST_F(Drive, MenuRequestsAnswerOnceWithinSixSeconds) {
  std::vector<MacMenuReply> replies;
  auto keep = [&](MacMenuReply r) { replies.push_back(std::move(r)); };
  client->readMenus(MirrorClient::MenuTarget::ofTab(3), std::nullopt, keep);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], MacMenuReply::failed("not connected to the Mac"));
  EXPECT_TRUE(sent.empty());

  connect();
  client->readAllMenus(MirrorClient::MenuTarget::ofTab(3), keep);
  ASSERT_EQ(sent.size(), 1u);
  const std::string id(sent[0].at("id").as_string());
  ASSERT_EQ(id.size(), 13u);
  EXPECT_EQ(id.rfind("menu-", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF", 5), std::string::npos) << id;
  EXPECT_FALSE(sent[0].contains("titles"));
  hand(json::serialize(json::object{{"type", "ax"}, {"id", id}, {"ok", true}, {"action", "menus"},
                                    {"menus", json::array{json::object{{"title", "File"}}}}, {"app", "TextPad"}}));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1], MacMenuReply::menusOf({MacMenuItem{.title = "File"}}, "TextPad"));

  client->runMenu(MirrorClient::MenuTarget::ofTab(3), std::nullopt, {"File", "Close"}, keep);
  const std::string late(sent.back().at("id").as_string());
  driver->runFor(5900ms);
  EXPECT_EQ(replies.size(), 2u);
  driver->runFor(200ms);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2], MacMenuReply::failed("the Mac took too long to answer"));
  hand(json::serialize(json::object{{"type", "ax"}, {"id", late}, {"ok", true}, {"action", "menu"}}));
  EXPECT_EQ(replies.size(), 3u);

  client->runMenu(MirrorClient::MenuTarget::ofTab(3), std::nullopt, {"File"}, keep);
  hand(json::serialize(json::object{{"type", "ax"}, {"id", sent.back().at("id")}, {"ok", false}}));
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[3], MacMenuReply::failed("the Mac did not answer"));
}

// Request ids are short: one drawn while the same id still waits is drawn
// again, so neither caller is lost; should every draw meet the waiting id,
// the newer call fails at once and the older keeps its reply.
TEST_F(Drive, MenuRequestsThatDrawAWaitingIdDrawAgainOrFailAtOnce) {
  connect();
  std::vector<std::string> draws{"menu-aaaaaaaa", "menu-aaaaaaaa", "menu-bbbbbbbb"};
  std::size_t next = 0;
  MirrorClientProbe::setMenuIds(*client, [&] { return draws[std::min(next++, draws.size() - 1)]; });
  std::vector<MacMenuReply> first, second, third, fourth;
  client->readAllMenus(MirrorClient::MenuTarget::ofTab(3), [&](MacMenuReply r) { first.push_back(r); });
  client->readAllMenus(MirrorClient::MenuTarget::ofTab(4), [&](MacMenuReply r) { second.push_back(r); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].at("id"), "menu-aaaaaaaa");
  EXPECT_EQ(sent[1].at("id"), "menu-bbbbbbbb");
  hand(R"({"type":"ax","id":"menu-aaaaaaaa","ok":true,"action":"menu"})");
  EXPECT_EQ(first, (std::vector<MacMenuReply>{MacMenuReply::done()}));
  EXPECT_TRUE(second.empty());
  hand(R"({"type":"ax","id":"menu-bbbbbbbb","ok":false,"error":"no such item"})");
  EXPECT_EQ(second, (std::vector<MacMenuReply>{MacMenuReply::failed("no such item")}));

  MirrorClientProbe::setMenuIds(*client, [] { return std::string("menu-cccccccc"); });
  client->readAllMenus(MirrorClient::MenuTarget::ofTab(3), [&](MacMenuReply r) { third.push_back(r); });
  client->readAllMenus(MirrorClient::MenuTarget::ofTab(4), [&](MacMenuReply r) { fourth.push_back(r); });
  EXPECT_EQ(sent.size(), 3u);  // the newer was never sent
  EXPECT_TRUE(third.empty());
  EXPECT_EQ(fourth, (std::vector<MacMenuReply>{MacMenuReply::failed("the Mac did not answer")}));

  // The connection ends: the waiting one fails once, and its time-out later finds nothing.
  client->disconnect();
  driver->poll();
  EXPECT_EQ(third, (std::vector<MacMenuReply>{MacMenuReply::failed("not connected to the Mac")}));
  driver->runFor(std::chrono::seconds(7));
  hand(R"({"type":"ax","id":"menu-cccccccc","ok":true})");
  EXPECT_EQ(third.size(), 1u);
  EXPECT_EQ(fourth.size(), 1u);
  EXPECT_EQ(MirrorClientProbe::menuReplies(*client).size(), 0u);
}

TEST_F(Drive, AHoldWaitingForItsMenuTakesItWithinASecondAndTheFallbackAfterThree) {
  connect();
  struct Case {
    HoldMenuWait::Phase phase;
    std::chrono::milliseconds since;
    int64_t menuTab;
    bool shown;
  };
  const std::vector<Case> cases = {
      {HoldMenuWait::Phase::waiting, 400ms, 2, true},   {HoldMenuWait::Phase::waiting, 1200ms, 2, false},
      {HoldMenuWait::Phase::waiting, 400ms, 5, true},   {HoldMenuWait::Phase::fallback, 2500ms, 2, false},
      {HoldMenuWait::Phase::fallback, 3500ms, 2, true},
  };
  int64_t id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.phase) << " " << c.since.count() << " tab " << c.menuTab);
    if (const auto& menu = client->contextMenu()) client->cancelContextMenu(menu->id);
    const HoldMenuWait wait{2, corvane::HostClock::wallNow(), c.phase, 0};
    client->holdMenuWait(wait);
    driver->runFor(c.since);
    sent.clear();
    ++id;
    hand(json::serialize(json::object{{"type", "context_menu"}, {"id", id}, {"tab", c.menuTab}, {"x", 0.5},
                                      {"y", 0.5}, {"items", json::array{json::object{{"title", "Copy"}}}}}));
    EXPECT_EQ(client->contextMenu().has_value(), c.shown);
    if (!c.shown) {
      EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "context_menu_cancel"}, {"id", id}}}));
    }
    if (c.menuTab != 2) {
      EXPECT_EQ(client->holdMenuWait(), wait);
    } else if (c.phase == HoldMenuWait::Phase::waiting && c.shown) {
      ASSERT_TRUE(client->holdMenuWait());
      EXPECT_EQ(client->holdMenuWait()->phase, HoldMenuWait::Phase::mac);
      EXPECT_EQ(client->holdMenuWait()->menuId, id);
    }
    client->contextMenuPresented(id);
  }
}

TEST_F(Drive, AHoldForAMenuWaitsASecondForTheMacsThenFallsBackAndCancelsLateOnes) {
  connect();
  using P = HoldMenuWait::Phase;
  struct Case {
    std::chrono::milliseconds menuAt;  // after the hold
    bool shown;
    P phase;  // of the wait once the menu came
  };
  const Case cases[] = {
      {400ms, true, P::mac},         // in time: joins the device's menu
      {1000ms, false, P::fallback},  // at the deadline the device already shows its own
      {2900ms, false, P::fallback},  // late: closed on the Mac
      {3200ms, true, P::fallback},   // past the late window: an ordinary menu
  };
  int64_t id = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "menu at " << c.menuAt.count() << " ms");
    if (const auto& menu = client->contextMenu()) client->cancelContextMenu(menu->id);
    sent.clear();
    const auto heldAt = corvane::HostClock::wallNow();
    client->holdForMenu(0.4, 0.6);
    EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "input"}, {"kind", "hold"}, {"x", 0.4}, {"y", 0.6}}}));
    EXPECT_EQ(client->holdMenuWait(), (HoldMenuWait{1, heldAt, P::waiting, 0}));
    driver->runFor(c.menuAt);
    sent.clear();
    ++id;
    hand(json::serialize(json::object{{"type", "context_menu"}, {"id", id}, {"tab", 1}, {"x", 0.5}, {"y", 0.5},
                                      {"items", json::array{json::object{{"title", "Copy"}}}}}));
    EXPECT_EQ(client->contextMenu().has_value(), c.shown);
    if (!c.shown) EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "context_menu_cancel"}, {"id", id}}}));
    ASSERT_TRUE(client->holdMenuWait());
    EXPECT_EQ(client->holdMenuWait()->phase, c.phase);
    if (c.phase == P::mac) EXPECT_EQ(client->holdMenuWait()->menuId, id);
    // A menu that joined the hold keeps it joined past the deadline.
    driver->runFor(HoldMenuWait::deadline);
    EXPECT_EQ(client->holdMenuWait()->phase, c.phase);
    client->contextMenuPresented(id);
  }
  EXPECT_EQ(countLog("segurar · sem menu do Mac em 1 s · menu do app"), 3u);
}

// The hold is dated on the calendar: a sleep of the device counts, so a Mac
// menu that comes after it, past the second, is too late to join the hold.
TEST_F(Drive, ASleepOfTheDeviceCountsTowardTheHoldsSecond) {
  connect();
  client->holdForMenu(0.4, 0.6);
  driver->runFor(200ms);
  driver->sleepMachine(2s);
  driver->poll();
  sent.clear();
  hand(R"({"type":"context_menu","id":40,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  EXPECT_FALSE(client->contextMenu());
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "context_menu_cancel"}, {"id", 40}}}));
  // The device's own menu is shown once the deadline's timer comes round.
  driver->runFor(HoldMenuWait::deadline);
  ASSERT_TRUE(client->holdMenuWait());
  EXPECT_EQ(client->holdMenuWait()->phase, HoldMenuWait::Phase::fallback);
}

TEST_F(Drive, AContextMenuNotShownWithinASecondIsCancelledAndANewOneReplacesTheOld) {
  connect();
  hand(R"({"type":"context_menu","id":1,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"A"}]})");
  driver->runFor(1100ms);
  EXPECT_FALSE(client->contextMenu());
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "context_menu_cancel"}, {"id", 1}}}));
  EXPECT_EQ(countLog("menu de contexto · não apareceu no aparelho em 1.0 s · cancelado"), 1u);

  sent.clear();
  hand(R"({"type":"context_menu","id":2,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  client->contextMenuPresented(2);
  driver->runFor(1100ms);
  EXPECT_TRUE(client->contextMenu());
  EXPECT_TRUE(sent.empty());
  hand(R"({"type":"context_menu","id":3,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "context_menu_cancel"}, {"id", 2}}}));
  EXPECT_EQ(client->contextMenu()->id, 3);

  sent.clear();
  client->pickContextMenu(3, {});  // an empty path picks nothing
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(client->contextMenu());
  client->pickContextMenu(9, {"A"});  // not the current menu
  EXPECT_TRUE(sent.empty());
}

TEST_F(Drive, SubmenusAnswerTheNewestAskerAndGiveUpAfterTwoSeconds) {
  connect();
  hand(R"({"type":"context_menu","id":7,"tab":1,"x":0.5,"y":0.5,"items":[{"title":"Copy"}]})");
  client->contextMenuPresented(7);
  std::vector<std::pair<int, std::size_t>> answers;
  client->expandContextMenu(7, {"Share"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(1, a.size()); });
  client->expandContextMenu(7, {"Share"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(2, a.size()); });
  EXPECT_EQ(answers, (std::vector<std::pair<int, std::size_t>>{{1, 0}}));
  hand(R"({"type":"context_menu_items","id":7,"path":["Share"],"items":[{"title":"Mail"},{"title":"Notes"}]})");
  EXPECT_EQ(answers, (std::vector<std::pair<int, std::size_t>>{{1, 0}, {2, 2}}));

  client->expandContextMenu(7, {"Open With"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(3, a.size()); });
  driver->runFor(2100ms);
  EXPECT_EQ(answers.back(), (std::pair<int, std::size_t>{3, 0}));
  EXPECT_EQ(countLog("menu de contexto · submenu 'Open With' sem resposta do Mac em 2 s"), 1u);
  hand(R"({"type":"context_menu_items","id":7,"path":["Open With"],"items":[{"title":"X"}]})");  // late
  EXPECT_EQ(answers.size(), 3u);

  client->expandContextMenu(8, {"Share"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(4, a.size()); });
  EXPECT_EQ(answers.back(), (std::pair<int, std::size_t>{4, 0}));

  // A second ask for the same submenu waits its own two seconds: the first ask's
  // time-out does not end it.
  answers.clear();
  client->expandContextMenu(7, {"Find"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(5, a.size()); });
  driver->runFor(1500ms);
  client->expandContextMenu(7, {"Find"}, [&](std::vector<ContextMenuNode> a) { answers.emplace_back(6, a.size()); });
  driver->runFor(1000ms);
  EXPECT_EQ(answers, (std::vector<std::pair<int, std::size_t>>{{5, 0}}));
  hand(R"({"type":"context_menu_items","id":7,"path":["Find"],"items":[{"title":"Next"}]})");
  EXPECT_EQ(answers, (std::vector<std::pair<int, std::size_t>>{{5, 0}, {6, 1}}));
}

// ---- dialogs and prompts ----

TEST_F(Drive, APressedDialogWaitsFiveSecondsForTheMac) {
  connect();
  auto dialog = [&](int64_t id) {
    hand(R"({"type":"system_dialog","id":)" + std::to_string(id) +
         R"(,"title":"Quit?","message":"","buttons":[{"index":0,"title":"OK"}]})");
  };
  auto press = [&](int64_t id) {
    for (const auto& card : client->systemDialogs())
      if (card.id == id) return client->sendSystemDialogPress(card, card.choices[0]);
    ADD_FAILURE() << "no dialog " << id;
  };
  hand(R"({"type":"system_prompt","id":12,"owner":"Finder","width":260,"height":120})");
  hand(R"({"type":"system_prompt","id":14,"owner":"Finder","width":260,"height":120})");
  for (int64_t id : {12, 13, 14}) dialog(id);
  press(12);
  EXPECT_EQ(client->systemDialogs().size(), 2u);
  EXPECT_EQ(client->systemDialogIds(), (MirrorClient::IdSet{12, 13, 14}));
  driver->runFor(2s);
  press(13);
  press(14);
  EXPECT_TRUE(client->systemDialogs().empty());
  // At 5 s: 12's press is 5 s old, 13 has no prompt on the Mac; 14 is 3 s old and still shown there.
  driver->runFor(3100ms);
  EXPECT_EQ(client->systemDialogIds(), (MirrorClient::IdSet{14}));
  EXPECT_EQ(countLog("alerta nativo · sem resposta do Mac em 5 s · [12, 13] volta(m) ao cartão"), 1u);
  driver->runFor(2000ms);
  EXPECT_TRUE(client->systemDialogIds().empty());
  EXPECT_EQ(countLog("alerta nativo · sem resposta do Mac em 5 s · [14] volta(m) ao cartão"), 1u);
  dialog(12);  // shown again
  EXPECT_EQ(client->systemDialogIds(), (MirrorClient::IdSet{12}));

  // Gone within 5 s: the run changes nothing and says nothing.
  press(12);
  hand(R"({"type":"system_dialog_gone","id":12})");
  const auto lines = clientLog().size();
  driver->runFor(6s);
  EXPECT_EQ(clientLog().size(), lines);
}

TEST_F(Drive, APromptTapSendsFractionsOnlyInsideThePicture) {
  connect();
  struct Case {
    double x, y, w, h;
    std::optional<std::pair<double, double>> sentAt;
  };
  const std::vector<Case> cases = {
      {50, 25, 100, 100, std::pair{0.5, 0.25}}, {101, 25, 100, 100, std::nullopt}, {10, 10, 0, 100, std::nullopt},
      {100, 100, 100, 100, std::pair{1.0, 1.0}}, {0, 0, 100, 100, std::pair{0.0, 0.0}}, {-1, 0, 100, 100, std::nullopt},
  };
  for (const auto& c : cases) {
    sent.clear();
    client->tapSystemPrompt(5, c.x, c.y, c.w, c.h);
    if (!c.sentAt) {
      EXPECT_TRUE(sent.empty()) << c.x << "," << c.y;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("x").to_number<double>(), c.sentAt->first);
    EXPECT_EQ(sent[0].at("y").to_number<double>(), c.sentAt->second);
  }
}

// ---- apps and the control-centre feed ----

TEST_F(Drive, TheControlFeedIsWantedWhileAHolderOrThePanelWantsIt) {
  connect();
  auto wants = [&] {
    std::vector<bool> out;
    for (const auto& m : sent) out.push_back(m.at("want").as_bool());
    return out;
  };
  client->releaseControlFeed();  // nothing held: nothing at all
  EXPECT_TRUE(sent.empty());
  client->retainControlFeed();
  client->retainControlFeed();
  client->releaseControlFeed();
  client->releaseControlFeed();
  EXPECT_EQ(wants(), (std::vector<bool>{true, false}));

  sent.clear();
  client->retainControlFeed();
  client->retainControlFeed();
  client->openControlCenter(std::string("wifi"));
  client->closeControlCenter();
  EXPECT_EQ(wants(), (std::vector<bool>{true, true}));
  EXPECT_EQ(sent[1].at("detail"), "wifi");
  client->releaseControlFeed();
  client->releaseControlFeed();
  EXPECT_EQ(wants(), (std::vector<bool>{true, true, false}));

  // A feed held across a reconnection starts again at the next welcome.
  client->retainControlFeed();
  sent.clear();
  hand(allCapabilities);
  std::size_t controlCentre = 0;
  for (const auto& m : sent) controlCentre += m.at("type") == "control_center";
  EXPECT_EQ(controlCentre, 1u);
}

TEST_F(Drive, OpeningThingsStampsTheOpeningAndCancellingStopsTheBounce) {
  connect();
  EXPECT_FALSE(client->openedAt());
  client->openRecents(false);
  EXPECT_TRUE(client->openedAt());
  EXPECT_EQ(sent.back(), (json::object{{"type", "open_recents"}, {"takeover", false}}));
  // The log names the item by its last component, a folder written with its closing slash too.
  for (const auto& [path, named] : {std::pair<std::string, std::string>{"/Users/o/Notes/list.txt", "list.txt"},
                                    {"/Users/o/Notes/", "Notes"},
                                    {"/Users/o/Notes//", "Notes"},
                                    {"/", "/"},
                                    {"//", "/"}}) {
    client->openItem(path, true);
    EXPECT_EQ(clientLog().back().substr(clientLog().back().find("] ") + 2), "open_item " + named) << path;
    EXPECT_EQ(sent.back().at("path").as_string(), path) << "the path itself goes as given";
  }

  client->openingRequested(std::string("com.example.pad"), "Pad", false);
  ASSERT_FALSE(client->bouncingApps().apps.empty());
  client->cancelOpening(std::nullopt, std::string("com.example.pad"));
  EXPECT_TRUE(client->bouncingApps().apps.empty());
  EXPECT_EQ(sent.back(), (json::object{{"type", "cancel"}, {"bundleId", "com.example.pad"}}));
}

// ---- the unlock password and the awake switches ----

TEST_F(Drive, ThePasswordGoesOnlyOverAVouchedRouteAndNeverToTheLog) {
  using K = UnlockSecretOutcome::Kind;
  struct Case {
    std::string password;
    bool connected, trusted, byLink;
    K expected;
  };
  const std::string longest(1024, 'a');
  std::string fourByte;
  for (int i = 0; i < 300; ++i) fourByte += "\xF0\x9F\x98\x80";
  const std::vector<Case> cases = {
      {"secret-pw", false, true, false, K::notConnected}, {"", true, true, false, K::invalid},
      {longest + "b", true, true, false, K::invalid},     {fourByte, true, true, false, K::invalid},
      {"secret-pw", true, true, true, K::addedByLink},    {"secret-pw", true, false, false, K::notSecure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password.size());
    hand(allCapabilities);
    if (!c.connected) MirrorClientProbe::setConnected(*client, false);
    MirrorClientProbe::trustRoute(*client, c.trusted);
    client->addedByLink(c.byLink);
    sent.clear();
    std::optional<UnlockSecretOutcome> got;
    client->storeUnlockPassword(c.password, [&](UnlockSecretOutcome o) { got = o; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, c.expected);
    EXPECT_TRUE(sent.empty());
  }
  EXPECT_EQ(countLog("senha do desbloqueio · não enviada · addedByLink"), 1u);

  // A pane connection may not hand it over at all.
  auto pane = MirrorClient::make(main, ConnectionRole::pane);
  pane->handleControl(allCapabilities);
  driver->poll();
  std::optional<UnlockSecretOutcome> paneGot;
  pane->storeUnlockPassword("secret-pw", [&](UnlockSecretOutcome o) { paneGot = o; });
  ASSERT_TRUE(paneGot);
  EXPECT_EQ(paneGot->kind, K::notConnected);

  // The longest password goes; no verdict in 30 s is no answer, and a later verdict changes nothing.
  hand(allCapabilities);
  MirrorClientProbe::trustRoute(*client, true);
  client->addedByLink(false);
  sent.clear();
  std::vector<UnlockSecretOutcome> got;
  client->storeUnlockPassword(longest, [&](UnlockSecretOutcome o) { got.push_back(o); });
  ASSERT_EQ(sent.size(), 1u);
  const auto id = sent[0].at("id");
  driver->runFor(29s);
  EXPECT_TRUE(got.empty());
  driver->runFor(1100ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, K::noAnswer);
  hand(json::serialize(json::object{{"type", "unlock_secret_result"}, {"id", id}, {"ok", true}}));
  EXPECT_EQ(got.size(), 1u);

  // The verdicts.
  const std::vector<std::pair<std::string, UnlockSecretOutcome>> verdicts = {
      {R"("ok":true)", {K::saved, std::nullopt}},
      {R"("ok":false,"error":"wrong_password")", {K::wrongPassword, std::nullopt}},
      {R"("ok":false,"error":"too_many_tries","retryIn":90)", {K::tooManyTries, 90}},
      {R"("ok":false,"error":"too_many_tries")", {K::tooManyTries, std::nullopt}},
      {R"("ok":false,"error":"not_allowed")", {K::notAllowed, std::nullopt}},
      {R"("ok":false,"error":"busy")", {K::busy, std::nullopt}},
      {R"("ok":false,"error":"disk_full")", {K::notSaved, std::nullopt}},
      {R"("ok":false)", {K::notSaved, std::nullopt}},
  };
  for (const auto& [fields, outcome] : verdicts) {
    SCOPED_TRACE(fields);
    got.clear();
    sent.clear();
    client->storeUnlockPassword("secret-pw", [&](UnlockSecretOutcome o) { got.push_back(o); });
    ASSERT_EQ(sent.size(), 1u);
    hand(R"({"type":"unlock_secret_result","id":)" + json::serialize(sent[0].at("id")) + "," + fields + "}");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], outcome);
  }

  // The password reached no log line.
  ViewerLog::flush();
  std::ifstream in(ViewerLog::filePath(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str().find("secret-pw"), std::string::npos);
  EXPECT_EQ(all.str().find(longest), std::string::npos);
}

TEST_F(Drive, TheMacsVerdictOnThePasswordIsLoggedWithItsRetryTime) {
  hand(allCapabilities);
  MirrorClientProbe::trustRoute(*client, true);
  client->addedByLink(false);
  const std::vector<std::pair<std::string, std::string>> verdicts = {
      {R"("ok":true)", "senha do desbloqueio · resposta do Mac · saved"},
      {R"("ok":false,"error":"too_many_tries","retryIn":90)", "senha do desbloqueio · resposta do Mac · tooManyTries · 90 s"},
      {R"("ok":false,"error":"too_many_tries")", "senha do desbloqueio · resposta do Mac · tooManyTries"},
      {R"("ok":false,"error":"busy")", "senha do desbloqueio · resposta do Mac · busy"},
  };
  for (const auto& [fields, line] : verdicts) {
    SCOPED_TRACE(fields);
    sent.clear();
    const std::size_t before = countLog(line);
    client->storeUnlockPassword("secret-pw", [](UnlockSecretOutcome) {});
    ASSERT_EQ(sent.size(), 1u);
    hand(R"({"type":"unlock_secret_result","id":)" + json::serialize(sent[0].at("id")) + "," + fields + "}");
    EXPECT_EQ(countLog(line), before + 1);
  }
}

TEST_F(Drive, TheAwakeSwitchesWaitForTheMacsState) {
  connect();
  client->setStayAwake(true);
  client->setLidAwake(true);
  EXPECT_TRUE(sent.empty());
  hand(R"({"type":"stay_awake_state","on":false})");
  client->setStayAwake(true);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "stay_awake"}, {"on", true}}}));
  EXPECT_EQ(client->macStaysAwake(), false);  // the Mac's answer changes it, not the request
  EXPECT_EQ(countLog("manter o Mac acordado · pedido ligar"), 1u);
  hand(R"({"type":"lid_awake_state","on":true})");
  sent.clear();
  client->setLidAwake(false);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "lid_awake"}, {"on", false}}}));
  EXPECT_EQ(client->macLidAwake()->on, true);
  EXPECT_EQ(countLog("tampa fechada · pedido desligar"), 1u);
  hand(allCapabilities);  // a new welcome forgets both states
  sent.clear();
  client->setStayAwake(false);
  client->setLidAwake(true);
  EXPECT_TRUE(sent.empty());
}

}  // namespace

namespace {

TEST(SecondPressTest, ATapThenAPressNearbyWithinTheWindowBegins) {
  using S = SecondPress::Step;
  struct Case {
    double lift, second;
    SecondPress::Point at;
    S step;
  };
  // First press down at (100, 100) at 0 s.
  const std::vector<Case> cases = {
      {0.3, 0.65, {120, 130}, S::began},   {0.3, 0.71, {120, 130}, S::failed},
      {0.3, 0.7, {144, 100}, S::began},    {0.3, 0.5, {144.5, 100}, S::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    auto [a, s1] = SecondPress::make().down({100, 100}, 0);
    EXPECT_EQ(s1, S::waiting);
    auto [b, s2] = a.up(c.lift);
    EXPECT_EQ(s2, S::waiting);
    auto [d, s3] = b.down(c.at, c.second);
    EXPECT_EQ(s3, c.step);
    EXPECT_EQ(d, b);  // a second press records nothing
  }
  auto [held, s] = SecondPress::make().down({0, 0}, 0);
  EXPECT_EQ(held.up(0.36).second, S::failed);
  EXPECT_EQ(held.moved({12, 0}).second, S::waiting);
  EXPECT_EQ(held.moved({12.5, 0}).second, S::failed);
  EXPECT_EQ(SecondPress::make().up(0.1).second, S::failed);
  auto lifted = held.up(0.2).first;
  EXPECT_FALSE(held.expired(10));
  EXPECT_FALSE(lifted.expired(0.6));
  EXPECT_TRUE(lifted.expired(0.6001));
}

}  // namespace

// ---- precision taps ----

namespace {

TEST_F(Drive, APrecisionTapIsCheckedLoggedAndSentWithTheOwnersSkipList) {
  KitDefaults::install(platform::makeMemoryDefaults());
  hand(R"({"type":"auth_ok","capabilities":["touch.disambiguation"]})");
  sent.clear();
  struct Case {
    double x, y, sigma, required, scale;
    bool enabled, sent;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {0.5, 0.5, 6, 1, 2, true, true},       {0.5, 0.5, 6, 0, 2, true, false},   {0.5, 0.5, 6, -0.1, 2, true, false},
      {0.5, 0.5, 6, 1.0001, 2, true, false}, {0.5, 0.5, 6, inf, 2, true, false}, {-0.0001, 0.5, 6, 1, 2, true, false},
      {0.5, 1.0001, 6, 1, 2, true, false},   {0.5, 0.5, 0, 1, 2, true, false},   {0.5, 0.5, 6, 1, 0, true, false},
      {0.5, 0.5, 6, 1, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.sigma << " " << c.required << " " << c.scale);
    sent.clear();
    EXPECT_EQ(client->sendPrecisionTap(1, c.x, c.y, c.sigma, c.required, c.scale, false, false, std::nullopt, c.enabled),
              c.sent);
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
  }
  sent.clear();
  ASSERT_TRUE(client->sendPrecisionTap(5, 0.5, 0.25, 6, 0.125, 2, true, true, std::nullopt, true));
  EXPECT_EQ(sent[0].at("skip"), (json::array{"text"}));
  auto decodedTap = corvane::ClientMessage::decode(sent[0]);
  ASSERT_TRUE(decodedTap && decodedTap->as<cl::PrecisionTap>());
  EXPECT_EQ(decodedTap->as<cl::PrecisionTap>()->seq, 5);
  EXPECT_TRUE(decodedTap->as<cl::PrecisionTap>()->menu);
  EXPECT_TRUE(decodedTap->as<cl::PrecisionTap>()->explain);
  EXPECT_EQ(countLog("precisão · sonda 5 · 0.500,0.250 · dedo 6.0 pt · exige 13% · escala 2.000 · sem zoom em text"), 1u);
  ASSERT_TRUE(client->sendPrecisionTap(6, 0.5, 0.25, 6, 0.5, 2, false, false, std::vector<std::string>{}, true));
  EXPECT_TRUE(sent.back().at("skip").as_array().empty());
  EXPECT_EQ(countLog("precisão · sonda 6 · 0.500,0.250 · dedo 6.0 pt · exige 50% · escala 2.000 · sem zoom em nada"), 1u);

  auto defaults = platform::makeMemoryDefaults();
  defaults->set("mirror.precisionTouchKind.text", platform::StoredValue(true));
  defaults->set("mirror.precisionTouchKind.link", platform::StoredValue(false));
  defaults->set("mirror.precisionTouchKind.menu", platform::StoredValue(std::string("no")));
  EXPECT_EQ(PrecisionTouchPreference::skipped(*defaults), (std::vector<std::string>{"link"}));
  KitDefaults::install(nullptr);
}

TEST_F(Drive, AnOfferLivesEightSecondsForItsTabAndPictureSize) {
  hand(R"({"type":"auth_ok","capabilities":["touch.disambiguation"]})");
  hand(R"({"type":"meta","tab":-1,"width":640,"height":400})");
  const std::string offer =
      R"({"type":"precision_offer","id":7,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},)"
      R"("streamWidth":640,"streamHeight":400})";
  hand(R"({"type":"precision_offer","id":6,"tab":-1,"x":0.5,"y":0.5,"region":{"x":0.4,"y":0.4,"w":0.2,"h":0.2},)"
       R"("streamWidth":320,"streamHeight":200})");
  EXPECT_FALSE(client->precisionOffer());  // measured in another picture
  hand(offer);
  ASSERT_TRUE(client->precisionOffer());
  EXPECT_EQ(countLog("precisão · oferta 7 · região 0.400,0.400 · 0.200×0.200"), 1u);
  driver->runFor(7900ms);
  EXPECT_TRUE(client->precisionOffer());
  driver->runFor(200ms);
  EXPECT_FALSE(client->precisionOffer());
  sent.clear();
  client->pickPrecision(7, 0.5, 0.5);  // expired
  EXPECT_TRUE(sent.empty());

  hand(offer);
  client->pickPrecision(7, 0.7, 0.5);  // outside the region
  EXPECT_TRUE(sent.empty());
  client->pickPrecision(7, 0.6, 0.6);  // its exact edge
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json::object{{"type", "precision_pick"}, {"id", 7}, {"x", 0.6}, {"y", 0.6}}));
  EXPECT_FALSE(client->precisionOffer());
  hand(R"({"type":"precision_gone","id":7})");
  EXPECT_FALSE(client->precisionOffer());

  hand(offer);
  sent.clear();
  client->fallbackPrecision(8);
  EXPECT_TRUE(sent.empty());
  client->fallbackPrecision(7);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "input"}, {"kind", "tap"}, {"x", 0.5}, {"y", 0.5}, {"clicks", 1}}}));
  hand(offer);
  sent.clear();
  client->cancelPrecision(7);
  EXPECT_EQ(sent, (std::vector<json::object>{{{"type", "precision_cancel"}, {"id", 7}}}));
}

TEST(PrecisionTouchValues, FramesAndOffersReadWithTheirTolerance) {
  auto frame = [](std::string_view text) { return PrecisionTouchFrame::fromJson(json::parse(text).as_object()); };
  ASSERT_TRUE(frame(R"({"x":-5e-10,"y":0,"w":0.5,"h":0.5})"));
  EXPECT_EQ(frame(R"({"x":-5e-10,"y":0,"w":0.5,"h":0.5})")->x, 0);
  EXPECT_FALSE(frame(R"({"x":-0.5,"y":0,"w":0.5,"h":0.5})"));
  auto lowered = frame(R"({"x":0.6,"y":0,"w":0.4000000005,"h":0.5})");
  ASSERT_TRUE(lowered);
  EXPECT_DOUBLE_EQ(lowered->x, 1 - lowered->width);
  EXPECT_FALSE(frame(R"({"x":0.1,"y":0,"w":0,"h":0.5})"));
  EXPECT_FALSE(frame(R"({"x":0.1,"y":0,"h":0.5})"));

  auto offer = [](double x) {
    json::object o{{"type", "precision_offer"}, {"id", 1}, {"tab", 1}, {"x", x}, {"y", 0.5},
                   {"region", json::object{{"x", 0.4}, {"y", 0.4}, {"w", 0.2}, {"h", 0.2}}},
                   {"streamWidth", 10}, {"streamHeight", 10}};
    return PrecisionTouchOffer::fromJson(o);
  };
  EXPECT_FALSE(offer(0.4 - 2e-9));
  EXPECT_TRUE(offer(0.4 - 5e-10));
}

TEST(PrecisionTouchValues, AnalysesReadEveryFieldSkipBadCandidatesAndRefuseItemsThatAreNotObjects) {
  const json::object good{{"frame", json::object{{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}}},
                          {"role", "AXButton"}, {"probability", 0.75}, {"size", 44}, {"direct", true},
                          {"treeOnly", false}};
  const json::object full{{"type", "precision_analysis"}, {"id", 7}, {"tab", 2}, {"outcome", "offer"},
                          {"reason", "uncertain"}, {"ms", 35}, {"confidence", 0.5}, {"required", 0.9},
                          {"displayScale", 2}, {"items", json::array{good}}};
  auto read = PrecisionTouchAnalysis::fromJson(full);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->outcome, "offer");
  EXPECT_EQ(read->reason, "uncertain");
  EXPECT_EQ(read->milliseconds, 35);
  EXPECT_EQ(read->confidence, 0.5);
  EXPECT_EQ(read->required, 0.9);
  EXPECT_EQ(read->displayScale, 2);
  ASSERT_EQ(read->candidates.size(), 1u);
  EXPECT_EQ(read->candidates[0], (PrecisionTouchCandidateAnalysis{{0.1, 0.2, 0.3, 0.4}, "AXButton", 0.75, 44, true, false}));

  // A missing or mistyped field fails the whole record.
  for (const char* key : {"id", "tab", "outcome", "reason", "ms", "confidence", "required", "displayScale", "items"}) {
    auto without = full;
    without.erase(key);
    EXPECT_FALSE(PrecisionTouchAnalysis::fromJson(without)) << key << " missing";
    auto mistyped = full;
    mistyped[key] = json::array{};
    if (std::string_view(key) == "items") mistyped[key] = "none";
    EXPECT_FALSE(PrecisionTouchAnalysis::fromJson(mistyped)) << key << " mistyped";
  }
  auto zeroId = full;
  zeroId["id"] = 0;
  EXPECT_FALSE(PrecisionTouchAnalysis::fromJson(zeroId));

  // Each candidate the reader rejects is skipped; the analysis stands.
  auto withRole = [&](json::value role) {
    auto c = good;
    c["role"] = role;
    return c;
  };
  auto without = [&](const char* key) {
    auto c = good;
    c.erase(key);
    return c;
  };
  auto mixed = full;
  mixed["items"] = json::array{good,
                               without("frame"),
                               without("probability"),
                               without("size"),
                               without("direct"),
                               without("treeOnly"),
                               withRole(5),
                               without("role"),
                               json::object{{"frame", json::object{{"x", -0.5}, {"y", 0}, {"w", 0.1}, {"h", 0.1}}},
                                            {"probability", 0.1}, {"size", 1}, {"direct", false}, {"treeOnly", true}}};
  read = PrecisionTouchAnalysis::fromJson(mixed);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->candidates.size(), 3u);
  EXPECT_EQ(read->candidates[0].role, "AXButton");
  EXPECT_FALSE(read->candidates[1].role);  // a role that is not text reads as none
  EXPECT_FALSE(read->candidates[2].role);

  // "items" is a list of objects: anything else in it refuses the whole analysis.
  for (json::value stray : {json::value("not an object"), json::value(5), json::value(nullptr), json::value(json::array{})}) {
    auto strayed = full;
    strayed["items"] = json::array{good, stray};
    EXPECT_FALSE(PrecisionTouchAnalysis::fromJson(strayed)) << json::serialize(stray);
  }
}

TEST(PrecisionTouchValues, TheMagnifierFitsTheViewAndMapsBackToThePicture) {
  using L = PrecisionTouchLayout;
  const PrecisionTouchFrame region{0.25, 0.5, 0.1, 0.2};
  auto small = L::place(region, {60, 60}, {120, 120});
  ASSERT_TRUE(small);
  EXPECT_DOUBLE_EQ(small->content.width, 96);
  EXPECT_DOUBLE_EQ(small->content.height, 67.2);
  EXPECT_FALSE(L::place(region, {20, 20}, {40, 40}));
  EXPECT_FALSE(L::place(PrecisionTouchFrame{0.1, 0.1, 0, 0.1}, {200, 200}, {400, 400}));

  auto corner = L::place(region, {0, 0}, {400, 400});
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->content.x, 12);
  EXPECT_EQ(corner->content.y, 12);
  EXPECT_EQ(corner->anchor, (L::Point{0, 0}));
  EXPECT_EQ(corner->growth({400, 400}), (L::Point{0.03, 0.03}));
  EXPECT_EQ(corner->growth({0, 400}), (L::Point{0.5, 0.5}));

  const auto& c = corner->content;
  EXPECT_EQ(L::fraction({8, 8}, region, *corner), (L::Point{0.25, 0.5}));
  auto far = L::fraction({c.width - 8, c.height - 8}, region, *corner);
  ASSERT_TRUE(far);
  EXPECT_DOUBLE_EQ(far->x, 0.35);
  EXPECT_DOUBLE_EQ(far->y, 0.7);
  EXPECT_EQ(L::fraction({0, 0}, region, *corner), (L::Point{0.25, 0.5}));
  EXPECT_FALSE(L::fraction({c.width + 1, 0}, region, *corner));

  auto image = std::make_shared<DecodedImage>();
  image->width = 1000;
  image->height = 500;
  image->rgba.assign(1000 * 500 * 4, 0);
  image->rgba[(250 * 1000 + 250) * 4] = 9;  // the crop's top-left pixel
  auto cut = L::crop(image, PrecisionTouchFrame{0.25, 0.5, 0.0005, 0.5});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 1);
  EXPECT_EQ(cut->height, 250);
  EXPECT_EQ(cut->rgba[0], 9);
  EXPECT_FALSE(L::crop(image, PrecisionTouchFrame{0.25, 0.5, 0, 0.5}));
}

}  // namespace

// ---- the host update ----

namespace {

class HostUpdate : public Drive {
 protected:
  void SetUp() override {
    Drive::SetUp();
    defaults = platform::makeMemoryDefaults();
    remake();
  }
  void remake() {
    MirrorClient::Setup setup;
    setup.hostUpdateStore = HostUpdateLedgerStore::forMac("mac-1", "812", defaults);
    client = MirrorClient::make(main, ConnectionRole::main, std::move(setup));
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
    sent.clear();
  }
  std::size_t asks() const {
    std::size_t n = 0;
    for (const auto& m : sent) n += m.at("type") == "host_update";
    return n;
  }
  std::optional<HostUpdateLedger> ledger() const { return HostUpdateLedgerStore::forMac("mac-1", "812", defaults).load(); }
  void store(HostUpdateLedger l) { HostUpdateLedgerStore::forMac("mac-1", "812", defaults).save(l); }
  std::shared_ptr<platform::UserDefaults> defaults;
  static constexpr std::string_view updatable =
      R"j({"type":"auth_ok","version":"2.3 (700)","capabilities":["host.update"]})j";
};

TEST_F(HostUpdate, TheLedgerDecidesWhetherThisBuildAsksTheMac) {
  // Whole seconds, so that the stored form gives back the same instants.
  const HostUpdateLedger::WallTime now = std::chrono::floor<std::chrono::seconds>(corvane::HostClock::wallNow());
  struct Case {
    std::optional<HostUpdateLedger> ledger;
    std::size_t asks;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 1},
      {HostUpdateLedger{"811", std::nullopt}, 1},
      {HostUpdateLedger{"812", std::nullopt}, 0},
      {HostUpdateLedger{"812", now - std::chrono::seconds(10)}, 1},
      {HostUpdateLedger{"812", now + std::chrono::seconds(10)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ledger ? c.ledger->encoded() : "none");
    defaults->remove("vorn.hostUpdate.mac-1");
    if (c.ledger) store(*c.ledger);
    sent.clear();
    hand(updatable);
    EXPECT_EQ(asks(), c.asks);
    EXPECT_EQ(ledger(), c.ledger);  // asking writes nothing
  }

  // The host's answers write it: final when current, an hour's wait after installing or a failure.
  defaults->remove("vorn.hostUpdate.mac-1");
  hand(R"({"type":"host_update_state","state":"downloading","to":"2.4.1","progress":0.5})");
  EXPECT_FALSE(ledger());
  hand(R"({"type":"host_update_state","state":"current"})");
  EXPECT_EQ(ledger(), (HostUpdateLedger{"812", std::nullopt}));
  hand(R"({"type":"host_update_state","state":"failed","reason":"no disk"})");
  ASSERT_TRUE(ledger() && ledger()->retryAfter);
  EXPECT_NEAR(std::chrono::duration<double>(*ledger()->retryAfter - corvane::HostClock::wallNow()).count(), 3600, 1);
  EXPECT_EQ(countLog("atualização do host · failed · no disk"), 1u);
  // A pane never asks.
  auto pane = MirrorClient::make(main, ConnectionRole::pane,
                                 MirrorClient::Setup{.hostUpdateStore = HostUpdateLedgerStore::forMac("p", "812", defaults)});
  std::vector<json::object> paneSent;
  pane->onSendForTests([&](const json::object& m) { paneSent.push_back(m); });
  pane->handleControl(updatable);
  driver->poll();
  for (const auto& m : paneSent) EXPECT_NE(m.at("type"), "host_update");
}

TEST_F(HostUpdate, AnOldHostIsNotedOnceAndNotAskedAgain) {
  hand(R"j({"type":"auth_ok","version":"2.0 (100)"})j");
  EXPECT_EQ(asks(), 0u);
  EXPECT_EQ(ledger(), (HostUpdateLedger{"812", std::nullopt}));
  ASSERT_TRUE(client->clipboardNotice());
  EXPECT_EQ(client->clipboardNotice()->text, "Update Wendrel Host on the Mac");
  EXPECT_EQ(countLog("atualização do host · 2.0 (100) não atualiza a pedido · aviso ao dono"), 1u);
  hand(R"j({"type":"auth_ok","version":"2.0 (100)"})j");
  EXPECT_EQ(countLog("atualização do host · 2.0 (100) não atualiza a pedido · aviso ao dono"), 1u);
}

TEST_F(HostUpdate, AfterTheLinkIsLostTheMacHasThreeMinutesToComeBack) {
  hand(updatable);
  hand(R"({"type":"host_update_state","state":"installing","to":"2.4.1"})");
  MirrorClientProbe::linkLost(*client, "gone");
  driver->runFor(179s);
  EXPECT_TRUE(client->updatingHost());
  EXPECT_EQ(client->hostUpdateLabel(), "Updating your Mac\u2026");
  // Watchers hear of the notice's end, which no message brings.
  int told = 0;
  auto watch = client->registrar()->observe("hostUpdate", [&](std::string_view, corvane::ObservationRegistrar::Phase p) {
    told += p == corvane::ObservationRegistrar::Phase::didSet;
  });
  driver->runFor(2s);
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(client->updatingHost());
  EXPECT_FALSE(client->hostUpdateLabel());
  EXPECT_FALSE(client->hostUpdateBar());
  EXPECT_EQ(countLog("atualização do host · o Mac não voltou em 3 min · aviso some"), 1u);
  // The update is given up: its state and the loss are cleared, so a Mac that
  // comes back later has nothing to say it was updated to.
  EXPECT_FALSE(client->hostUpdate());
  EXPECT_FALSE(MirrorClientProbe::hostUpdateLostAt(*client));
  driver->runFor(60s);
  hand(R"j({"type":"auth_ok","version":"2.4.1 (812)","capabilities":["host.update"]})j");
  EXPECT_FALSE(client->hostUpdated());
  EXPECT_FALSE(client->hostUpdate());

  // Back at 100 s with a new version: noted for 2 s, and the 3-minute watch does nothing.
  remake();
  hand(updatable);
  hand(R"({"type":"host_update_state","state":"installing","to":"2.4.1"})");
  MirrorClientProbe::linkLost(*client, "gone");
  driver->runFor(100s);
  hand(R"j({"type":"auth_ok","version":"2.4.1 (812)","capabilities":["host.update"]})j");
  EXPECT_EQ(client->hostUpdated(), "2.4.1");
  EXPECT_FALSE(client->hostUpdate());
  driver->runFor(2100ms);
  EXPECT_FALSE(client->hostUpdated());
  driver->runFor(100s);
  EXPECT_EQ(countLog("atualização do host · o Mac não voltou em 3 min · aviso some"), 1u);
}

}  // namespace

namespace {

TEST(UnlockSecretOutcomeText, TheOwnerIsToldWhatHappenedInWords) {
  using K = UnlockSecretOutcome::Kind;
  const std::vector<std::pair<UnlockSecretOutcome, std::string>> cases = {
      {{K::saved, {}}, "Saved on Studio. It's kept in the Mac's Keychain, not on this device."},
      {{K::addedByLink, {}}, "Studio was added from a link, so the password wasn't sent. Pair again with the dot code."},
      {{K::invalid, {}}, "Type the Mac password, up to 1024 bytes."},
      {{K::tooManyTries, {}}, "Too many wrong passwords. Try again later."},
      {{K::tooManyTries, 0}, "Too many wrong passwords. Try again later."},
      {{K::tooManyTries, 60}, "Too many wrong passwords. Try again in a minute."},
      {{K::tooManyTries, 61}, "Too many wrong passwords. Try again in 2 minutes."},
      {{K::tooManyTries, 300}, "Too many wrong passwords. Try again in 5 minutes."},
      {{K::tooManyTries, 1}, "Too many wrong passwords. Try again in a minute."},
      {{K::tooManyTries, 900}, "Too many wrong passwords. Try again in 15 minutes."},
      {{K::tooManyTries, -5}, "Too many wrong passwords. Try again later."},
      // The largest wait a host can send rounds up without running past the top of the range.
      {{K::tooManyTries, std::numeric_limits<int64_t>::max()},
       "Too many wrong passwords. Try again in 153722867280912931 minutes."},
  };
  for (const auto& [outcome, text] : cases) EXPECT_EQ(outcome.message("Studio"), text);
}

}  // namespace
