#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Access/SystemPromptWatch.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"

using namespace corvane;

namespace {

using Key = SystemPromptWatch::ViewerKey;

// Forwards to the stand-in Mac and counts the stills taken.
class CountingCapture final : public platform::ScreenCapture {
 public:
  explicit CountingCapture(std::shared_ptr<platform::ScreenCapture> inner) : inner_(std::move(inner)) {}
  void shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                        platform::Completion<platform::ShareableContent> done) override {
    inner_->shareableContent(excludingDesktopWindows, onScreenWindowsOnly, std::move(done));
  }
  std::shared_ptr<platform::CaptureStream> makeStream(const platform::ContentFilter& filter,
                                                      const platform::StreamConfiguration& config,
                                                      platform::StreamHandlers handlers) override {
    return inner_->makeStream(filter, config, std::move(handlers));
  }
  void captureSample(const platform::ContentFilter& filter, const platform::StreamConfiguration& config,
                     platform::Completion<platform::FrameSample> done) override {
    ++stills;
    lastShowsCursor = config.showsCursor;
    inner_->captureSample(filter, config, std::move(done));
  }
  int stills = 0;
  bool lastShowsCursor = true;

 private:
  std::shared_ptr<platform::ScreenCapture> inner_;
};

struct Sent {
  Key viewer;
  std::string type;
  boost::json::object json;
};

// Width and height from a JPEG's frame header.
std::optional<std::pair<int, int>> promptJpegSize(const std::vector<uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 8 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[i + 1];
    const std::size_t length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xC0 || marker == 0xC2)
      return std::pair{int(jpeg[i + 7]) << 8 | jpeg[i + 8], int(jpeg[i + 5]) << 8 | jpeg[i + 6]};
    i += 2 + length;
  }
  return std::nullopt;
}

struct SystemPromptWatchTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<CountingCapture> capture;
  std::shared_ptr<WindowVerdicts> verdicts;
  std::shared_ptr<SystemPromptWatch> watch;

  std::vector<SystemPromptWatch::Person> viewers;
  std::vector<SystemPromptWatch::TabWindow> heldTabs;
  std::set<int64_t> menuPids;
  std::vector<Sent> sent;
  std::vector<std::string> logs;
  std::vector<int64_t> endedIds;
  std::vector<std::pair<int64_t, platform::Rect>> movedTo;
  std::vector<int64_t> floatingPids;

  void SetUp() override { build(""); }

  void build(const std::string& editorWindows) {
    access_test::loadAccessScene(*mac, editorWindows);
    auto p = mac->platform();
    capture = std::make_shared<CountingCapture>(p.screenCapture);
    p.screenCapture = capture;
    verdicts = WindowVerdicts::make(ctx, mac, mac);
    SystemPromptWatch::Operations ops;
    ops.people = [this] { return viewers; };
    ops.tabs = [this] { return heldTabs; };
    ops.send = [this](Key v, const ServerMessage& m) { sent.push_back({v, std::string(m.type()), m.json()}); };
    ops.ended = [this](int64_t id) { endedIds.push_back(id); };
    ops.moved = [this](int64_t id, platform::Rect r) { movedTo.emplace_back(id, r); };
    ops.floatingChanged = [this](int64_t pid) { floatingPids.push_back(pid); };
    ops.nativeMenuPids = [this] { return menuPids; };
    ops.log = [this](const std::string& line) { logs.push_back(line); };
    watch = SystemPromptWatch::make(ctx, p, verdicts, std::move(ops));
  }

  static SystemPromptWatch::Person person(Key id, std::string device, std::set<int64_t> pids = {}) {
    SystemPromptWatch::Person p;
    p.id = id;
    p.device = std::move(device);
    p.pids = std::move(pids);
    return p;
  }

  void scan() {
    boost::asio::co_spawn(ctx, watch->scan(), boost::asio::detached);
    driver.runUntilIdle();
  }
  void clearSeen() {
    sent.clear();
    logs.clear();
    endedIds.clear();
    movedTo.clear();
    floatingPids.clear();
    capture->stills = 0;
  }
  // Presses the card's button of that title (with another title when `wrongTitle`).
  std::optional<SystemDialogPress> pressOn(int64_t id, const std::string& title, Key by, bool wrongTitle = false) {
    auto card = watch->dialog(id, by);
    EXPECT_TRUE(card);
    if (!card) return std::nullopt;
    std::optional<SystemDialogButton> button;
    for (const auto& b : card->buttons)
      if (b.title == title) button = b;
    EXPECT_TRUE(button);
    if (!button) return std::nullopt;
    std::optional<SystemDialogPress> outcome;
    boost::asio::co_spawn(
        ctx,
        [&, index = button->index, t = wrongTitle ? title + "?" : title]() -> boost::asio::awaitable<void> {
          outcome = co_await watch->press(id, index, t, by);
        },
        boost::asio::detached);
    driver.runUntilIdle();
    return outcome;
  }
  std::vector<std::string> typesTo(Key viewer) const {
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (s.viewer == viewer) out.push_back(s.type);
    return out;
  }
  platform::WindowNumber agentAlert(std::string reaction = "close") {
    platform::sim::PromptSpec spec;
    spec.owner = "CoreServicesUIAgent";
    spec.title = "Open file?";
    spec.message = "It was downloaded from the internet.";
    spec.bounds = platform::Rect{400, 300, 420, 200};
    spec.buttons = {platform::sim::PromptButton{.title = "Open", .reaction = reaction},
                    platform::sim::PromptButton{.title = "Cancel"}};
    auto n = mac->raisePrompt(spec);
    driver.runUntilIdle();
    return n;
  }
};

TEST_F(SystemPromptWatchTest, AnAgentAlertGoesWithItsCardAndAPictureTwiceItsSizeAndOnlyOnce) {
  viewers = {person(1, "phone")};
  const auto id = agentAlert();
  scan();

  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  EXPECT_EQ(sent[0].json.at("id").as_int64(), int64_t(id));
  const auto& prompt = sent[1].json;
  EXPECT_EQ(prompt.at("owner").as_string(), "CoreServicesUIAgent");
  ASSERT_TRUE(prompt.contains("image"));
  auto stored = watch->shown(id);
  ASSERT_TRUE(stored && stored->image);
  EXPECT_EQ(promptJpegSize(*stored->image), (std::pair{840, 400}));
  EXPECT_EQ(capture->stills, 1);
  EXPECT_FALSE(capture->lastShowsCursor);
  // The arrival is written before the card is read.
  EXPECT_EQ(logs, (std::vector<std::string>{"aviso do sistema de 'CoreServicesUIAgent' na tela do Mac (420×200)",
                                            "alerta nativo · 'CoreServicesUIAgent' · 2 botões"}));

  // Nothing changed: nothing sent, no picture.
  clearSeen();
  scan();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(capture->stills, 0);
  EXPECT_TRUE(logs.empty());
}

// The loop's second between scans counts the machine's sleep: a sleep of a
// second brings the next scan while the host clock stands still.
TEST_F(SystemPromptWatchTest, TheSecondBetweenScansCountsTheMachinesSleep) {
  viewers = {person(1, "phone")};
  agentAlert();
  watch->start();
  driver.poll();
  EXPECT_TRUE(sent.empty()) << "the first scan waits its second";
  driver.sleepMachine(SystemPromptWatch::pause);
  driver.runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
}

TEST_F(SystemPromptWatchTest, AOnePointMoveIsFollowedAndResentWithANewPicture) {
  viewers = {person(1, "phone"), person(2, "tablet")};
  const auto id = agentAlert();
  scan();
  clearSeen();

  mac->setWindowBounds(id, platform::Rect{401, 300, 420, 200});
  scan();
  ASSERT_EQ(movedTo.size(), 1u);
  EXPECT_EQ(movedTo[0].first, int64_t(id));
  EXPECT_EQ(movedTo[0].second, (platform::Rect{401, 300, 420, 200}));
  EXPECT_EQ(capture->stills, 1);
  // The prompt changed, so the whole audience gets it again (the alert is read again first).
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  EXPECT_EQ(typesTo(2), (std::vector<std::string>{"system_dialog", "system_prompt"}));
}

TEST_F(SystemPromptWatchTest, AJoiningViewerGetsTheCardJustBeforeThePromptAndALeavingOneBothGoneMessages) {
  viewers = {person(1, "phone")};
  const auto id = agentAlert();
  scan();
  clearSeen();

  viewers.push_back(person(2, "tablet"));
  scan();
  EXPECT_TRUE(typesTo(1).empty());
  EXPECT_EQ(typesTo(2), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  EXPECT_EQ(capture->stills, 0);
  EXPECT_EQ(watch->sentTo(id), (std::set<Key>{1, 2}));

  // A pane does not get system prompts: viewer 2 leaves the audience.
  clearSeen();
  viewers[1].isPane = true;
  scan();
  EXPECT_TRUE(typesTo(1).empty());
  EXPECT_EQ(typesTo(2), (std::vector<std::string>{"system_dialog_gone", "system_prompt_gone"}));
  EXPECT_EQ(watch->dialog(id, 2), std::nullopt);
  EXPECT_TRUE(watch->dialog(id, 1).has_value());
  clearSeen();
  scan();
  EXPECT_TRUE(sent.empty());
}

TEST_F(SystemPromptWatchTest, APressThatClosesTheWindowRetiresItAtTheNextScan) {
  viewers = {person(1, "phone"), person(2, "tablet")};
  const auto id = agentAlert();
  scan();
  clearSeen();

  auto outcome = pressOn(id, "Open", 1);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, SystemDialogPress::pressed);

  scan();
  for (Key v : {Key(1), Key(2)})
    EXPECT_EQ(typesTo(v), (std::vector<std::string>{"system_dialog_gone", "system_prompt_gone"}));
  EXPECT_EQ(endedIds, (std::vector<int64_t>{int64_t(id)}));
  EXPECT_EQ(logs, (std::vector<std::string>{"aviso do sistema " + std::to_string(id) + " fechou no Mac"}));
  EXPECT_EQ(watch->shown(id), std::nullopt);
}

TEST_F(SystemPromptWatchTest, APressWhoseWindowStaysIsFollowedUpOnceForThePresserOnly) {
  viewers = {person(1, "phone"), person(2, "tablet")};
  const auto id = agentAlert("stay");
  scan();
  clearSeen();

  auto outcome = pressOn(id, "Open", 2);
  ASSERT_TRUE(outcome && outcome->kind == SystemDialogPress::pressed);

  // Within the second nothing is followed up.
  scan();
  EXPECT_TRUE(sent.empty());
  driver.runFor(std::chrono::seconds(1));
  scan();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].viewer, Key(2));
  EXPECT_EQ(sent[0].type, "system_dialog_gone");
  EXPECT_EQ(logs, (std::vector<std::string>{"alerta nativo " + std::to_string(id) +
                                            " · botão apertado e a janela continua · volta ao cartão"}));
  clearSeen();
  driver.runFor(std::chrono::seconds(2));
  scan();
  EXPECT_TRUE(sent.empty());
}

TEST_F(SystemPromptWatchTest, PressesOnUnknownPromptsAreRefusedAndAStaleCardIsReplaced) {
  viewers = {person(1, "phone")};
  std::optional<SystemDialogPress> outcome;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { outcome = co_await watch->press(999, 0, "OK", 1); },
      boost::asio::detached);
  driver.runUntilIdle();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, SystemDialogPress::refused);
  EXPECT_EQ(outcome->current, std::nullopt);

  const auto id = agentAlert();
  scan();
  // A title that is not the button's at that index is refused with the card as it stands.
  outcome = pressOn(id, "Open", 1, /*wrongTitle=*/true);
  ASSERT_TRUE(outcome && outcome->kind == SystemDialogPress::refused);
  ASSERT_TRUE(outcome->current);
  EXPECT_EQ(watch->dialog(id, 1), outcome->current);
}

TEST_F(SystemPromptWatchTest, APasswordPromptGoesWithoutPictureOrCard) {
  viewers = {person(1, "phone")};
  platform::sim::PromptSpec spec;
  spec.owner = "SecurityAgent";
  spec.title = "Password";
  spec.message = "An app wants to make changes.";
  spec.bounds = platform::Rect{400, 300, 360, 240};
  spec.buttons = {platform::sim::PromptButton{.title = "OK"}};
  const auto id = mac->raisePrompt(spec);
  driver.runUntilIdle();
  scan();

  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt"}));
  EXPECT_FALSE(sent[0].json.contains("image"));
  EXPECT_TRUE(sent[0].json.at("protected").as_bool());
  EXPECT_EQ(capture->stills, 0);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "aviso do sistema de 'SecurityAgent' na tela do Mac (360×240) · protegido");
  EXPECT_EQ(watch->dialog(id, 1), std::nullopt);
}

TEST_F(SystemPromptWatchTest, WithoutViewersNothingIsReadLoggedOrSent) {
  const auto id = agentAlert();
  scan();
  mac->setWindowBounds(id, platform::Rect{0, 0, 300, 200});
  scan();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(logs.empty());
  EXPECT_EQ(capture->stills, 0);
  EXPECT_EQ(watch->cachedSubroles() + watch->cachedSystemPids(), 0u);
  // A viewer that comes later gets it then.
  viewers = {person(1, "phone")};
  scan();
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
}

TEST_F(SystemPromptWatchTest, AnUnreadableWindowListRetiresEveryEntry) {
  viewers = {person(1, "phone")};
  const auto id = agentAlert();
  scan();
  clearSeen();
  mac->inject("windowServer.list", platform::sim::Fault{.count = 1});
  scan();
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog_gone", "system_prompt_gone"}));
  EXPECT_EQ(endedIds, (std::vector<int64_t>{int64_t(id)}));
  // It comes back as new once the list reads again.
  clearSeen();
  scan();
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
}

TEST_F(SystemPromptWatchTest, TapsReachOnlyAnUnmovedPromptThatIsTopmostUnderTheFinger) {
  viewers = {person(1, "phone")};
  const auto id = agentAlert();
  scan();
  auto record = watch->shown(id);
  ASSERT_TRUE(record);
  EXPECT_TRUE(watch->receives(*record, platform::Point{500, 400}));
  // Outside the prompt, the editor's document lies under the finger.
  EXPECT_FALSE(watch->receives(*record, platform::Point{150, 150}));
  // Moved since the record was built.
  mac->setWindowBounds(id, platform::Rect{401, 300, 420, 200});
  EXPECT_FALSE(watch->receives(*record, platform::Point{500, 400}));
  // Gone from the list.
  SystemPrompt unknown = *record;
  unknown.id = 4242;
  EXPECT_FALSE(watch->receives(unknown, platform::Point{500, 400}));
}

TEST_F(SystemPromptWatchTest, TouchedDropsThePictureSoTheNextScanResendsAFreshOne) {
  viewers = {person(1, "phone")};
  const auto id = agentAlert();
  scan();
  clearSeen();
  watch->touched(id);
  watch->touched(4242);  // unknown: nothing
  EXPECT_FALSE(watch->shown(id)->image);
  scan();
  EXPECT_EQ(capture->stills, 1);
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  EXPECT_TRUE(watch->shown(id)->image);
}

TEST_F(SystemPromptWatchTest, AnAppModalWindowNobodyHoldsIsLoggedOnceAndReachesAHolderLater) {
  build(R"({"number": 40, "title": "Export", "bounds": [300, 300, 400, 200], "layer": 8})");
  viewers = {person(1, "phone")};
  scan();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(logs, (std::vector<std::string>{"aviso de 'Editor' (camada 8) · app sem aba no aparelho · não vai"}));
  EXPECT_EQ(capture->stills, 0);
  clearSeen();
  scan();
  EXPECT_TRUE(logs.empty());

  // The device opens the editor as a tab: the window is now the editor's dialog and reaches it.
  viewers[0].pids = {access_test::kEditor};
  scan();
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt"}));
  EXPECT_EQ(sent[0].json.at("kind").as_string(), "dialog");
  EXPECT_EQ(capture->stills, 1);
}

TEST_F(SystemPromptWatchTest, APopUpMenuOfARelayedMenuIsNoPanel) {
  // A layer-101 window of the editor reaching past its adapted document window.
  build(R"({"number": 41, "title": "", "bounds": [850, 200, 200, 150], "layer": 101})");
  viewers = {person(1, "phone", {access_test::kEditor})};
  heldTabs = {SystemPromptWatch::TabWindow{.windowId = access_test::kDocument,
                                           .pid = access_test::kEditor,
                                           .adapted = true,
                                           .viewers = {1}}};
  menuPids = {access_test::kEditor};
  scan();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(watch->lastPanelCount(), 0u);

  menuPids.clear();
  scan();
  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt"}));
  EXPECT_EQ(sent[0].json.at("kind").as_string(), "dialog");
  EXPECT_EQ(logs.back(), "janela de 'Editor' fora da aba (200×150) · vai como flutuante (diálogo)");
  // Not read as a dialog or tool window, so it does not float over the tab.
  EXPECT_TRUE(watch->floatingPanelIds(access_test::kEditor).empty());
  EXPECT_TRUE(floatingPids.empty());

  // With no tab held, panels are gone and their views forgotten.
  clearSeen();
  heldTabs.clear();
  scan();
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt_gone"}));
  EXPECT_EQ(watch->lastPanelCount(), 0u);
}

TEST_F(SystemPromptWatchTest, APaletteOverAHeldTabFloatsAndItsComingAndGoingIsReported) {
  build(R"({"number": 42, "title": "Colors", "bounds": [950, 150, 220, 300], "layer": 3,
            "subrole": "AXFloatingWindow", "buttons": {"minimize": "disabled"}, "resizable": false})");
  viewers = {person(1, "phone", {access_test::kEditor}), person(2, "tablet")};
  heldTabs = {SystemPromptWatch::TabWindow{.windowId = access_test::kDocument,
                                           .pid = access_test::kEditor,
                                           .adapted = false,
                                           .viewers = {1}}};
  // The first scans start the verdict reading; once it landed the palette is offered.
  for (int i = 0; i < 3 && sent.empty(); ++i) scan();
  ASSERT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt"}));
  EXPECT_TRUE(typesTo(2).empty());
  EXPECT_EQ(sent[0].json.at("kind").as_string(), "tool");
  EXPECT_EQ(floatingPids, (std::vector<int64_t>{access_test::kEditor}));
  EXPECT_EQ(watch->floatingPanelIds(access_test::kEditor), (std::vector<int64_t>{42}));
  EXPECT_TRUE(watch->isPanel(42)) << "closing its tab closes the palette on the Mac";
  EXPECT_FALSE(watch->isPanel(access_test::kDocument));
  EXPECT_EQ(std::count(logs.begin(), logs.end(),
                       "janela de 'Editor' fora da aba (220×300) · vai como flutuante (ferramenta)"),
            1);

  clearSeen();
  scan();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(floatingPids.empty());

  mac->overrideWindowValue(42, platform::kCGWindowAlpha, 0.0);
  scan();
  EXPECT_EQ(floatingPids, (std::vector<int64_t>{access_test::kEditor}));
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_prompt_gone"}));
  EXPECT_TRUE(watch->floatingPanelIds(access_test::kEditor).empty());
  EXPECT_FALSE(watch->isPanel(42));
}

TEST_F(SystemPromptWatchTest, TheLoopScansOnceASecondAfterStartAndEndsWithTheWatch) {
  viewers = {person(1, "phone")};
  agentAlert();
  watch->start();
  watch->start();  // a second start does nothing
  driver.runFor(std::chrono::milliseconds(900));
  EXPECT_TRUE(sent.empty());
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  clearSeen();
  driver.runFor(std::chrono::seconds(3));
  EXPECT_TRUE(sent.empty());
  watch.reset();
  driver.runFor(std::chrono::seconds(2));
  EXPECT_EQ(driver.runUntilIdle(), 0u);
}

// Started once, the loop runs for as long as the watch lives: with nobody
// connected its scans read nothing, and the people who come are served by it.
TEST_F(SystemPromptWatchTest, TheLoopStartsOnceAndRunsWhileTheWatchLives) {
  viewers = {};
  watch->start();
  EXPECT_TRUE(watch->running());
  driver.runFor(std::chrono::seconds(3));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(watch->running());

  viewers = {person(1, "phone")};
  agentAlert();
  watch->start();  // a second start changes nothing
  driver.runFor(std::chrono::milliseconds(1100));
  EXPECT_EQ(typesTo(1), (std::vector<std::string>{"system_dialog", "system_prompt"}));
  EXPECT_TRUE(watch->running());
}

TEST(SystemPromptArrival, LinesForEachCase) {
  SystemPromptWatch::Found prompt;
  prompt.owner = "UserNotificationCenter";
  prompt.frame = platform::Rect{0, 0, 300.9, 120.2};
  prompt.layer = 8;
  auto panel = prompt;
  panel.owner = "Paint";
  panel.viewers = std::set<SystemPromptWatch::ViewerKey>{1};
  panel.kind = PromptKind::tool;
  panel.isAbout = true;
  struct Case {
    SystemPromptWatch::Found found;
    bool reaches;
    std::string line;
  } cases[] = {
      {prompt, true, "aviso do sistema de 'UserNotificationCenter' na tela do Mac (300×120)"},
      {prompt, false, "aviso de 'UserNotificationCenter' (camada 8) · app sem aba no aparelho · não vai"},
      {panel, true, "janela de 'Paint' fora da aba (300×120) · vai como flutuante (ferramenta) · About"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemPromptWatch::arrival(c.found, c.reaches), c.line);
}

}  // namespace
