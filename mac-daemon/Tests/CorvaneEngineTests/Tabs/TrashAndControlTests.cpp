// The Trash and control-center requests over a scratch home folder: the
// driver's seat, the folder policy in front of the Trash, the moves and the
// answers to the requester.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Desk/FolderTrash.h"
#include "CorvaneEngine/Desk/SystemControlCenter.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "CorvaneEngine/Tabs/TrashAndControl.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace trash_control_test {

constexpr ViewerId trashIpad = 7;
constexpr ViewerId trashPhone = 8;
constexpr ViewerId trashAgent = 9;

class RecordingControlCenter final : public ControlCenterReading {
 public:
  std::vector<std::string> actions;
  std::vector<std::optional<std::string>> details;
  std::optional<std::string> failure;
  boost::asio::awaitable<ControlCenterInfo> snapshot(std::optional<std::string> detail) override {
    details.push_back(detail);
    ControlCenterInfo info;
    info.wifi.available = true;
    info.wifi.on = true;
    co_return info;
  }
  boost::asio::awaitable<std::optional<std::string>> perform(ControlAction action) override {
    actions.push_back(TrashAndControl::describe(action));
    co_return failure;
  }
};

class TrashAndControlTest : public ::testing::Test {
 public:
  fs::path home;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::unique_ptr<DriverSeat> seat;
  std::shared_ptr<RecordingControlCenter> controlCenter = std::make_shared<RecordingControlCenter>();
  std::vector<std::string> logs;
  std::vector<FinderAsk> asks;
  std::vector<std::string> folderChanges;
  std::shared_ptr<TrashAndControl> jobs;

  void SetUp() override {
    home = fs::canonical(fs::temp_directory_path()) /
           ("vorn-trash-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / "Desktop");
    fs::create_directories(home / "Library");
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    seat = std::make_unique<DriverSeat>(*core, DriverSeat::Hooks{});
    for (const ViewerId v : {trashIpad, trashPhone, trashAgent}) channel->authenticate(v);
    channel->name(trashIpad, "iPad");
    channel->name(trashPhone, "iPhone");
    core->withViewer(trashIpad, [](Viewer& v) { v.deviceId = "ipad-1"; });
    core->withViewer(trashAgent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });

    const FolderPolicy policy(home, home / "Volumes", std::nullopt, 501, false);
    auto trash = std::make_shared<FolderTrash>(policy);
    TrashAndControl::Services s;
    s.trashReader = trash;
    s.desk = trash;
    s.controlCenter = controlCenter;
    s.policy = policy;
    s.takesTheMac = [this](ViewerId v, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
      const bool ok = co_await seat->takesTheMac(v, takeover, std::move(what));
      co_return ok;
    };
    s.noteFinderAsk = [this](FinderAsk ask) { asks.push_back(std::move(ask)); };
    s.folderChanged = [this](const std::string& path) { folderChanges.push_back(path); };
    jobs = TrashAndControl::make(*core, std::move(s));
  }
  void TearDown() override { fs::remove_all(home); }

  fs::path desktopFile(const std::string& name) {
    const auto p = home / "Desktop" / name;
    std::ofstream(p) << name;
    return p;
  }
  void request(ViewerId v, ClientMessage m) {
    core->handler(m.kind())(v, m);
    driver.runUntilIdle();
  }
  std::vector<boost::json::object> sent(ViewerId to, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
  static std::vector<std::string> texts(const boost::json::value& v) {
    std::vector<std::string> out;
    for (const auto& t : v.as_array()) out.emplace_back(t.as_string());
    return out;
  }
};

}  // namespace trash_control_test

using namespace trash_control_test;

TEST_F(TrashAndControlTest, TrashItemsMovesWhatThePolicyAllowsAndCountsTheRest) {
  const auto a = desktopFile("a.txt");
  const auto b = desktopFile("b.txt");
  std::ofstream(home / "Library" / "x") << "kept";
  request(trashIpad, ClientMessage{client::TrashItems{{a.native(), b.native(), "~/Library/x"}, false, "t1"}});

  EXPECT_TRUE(fs::exists(home / ".Trash" / "a.txt"));
  EXPECT_TRUE(fs::exists(home / ".Trash" / "b.txt"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(home / "Library" / "x"));
  EXPECT_TRUE(logged("Lixo · 'x' não foi: " + std::string(FolderPolicy::outside)));
  EXPECT_TRUE(logged("2 item(ns) da Mesa para o Lixo a pedido de iPad · falhou: x"));
  const auto answers = sent(trashIpad, "items_trashed");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at("id").as_string(), "t1");
  EXPECT_EQ(texts(answers[0].at("failed")), std::vector<std::string>{"x"});
  // The Finder's prompts of the next moments belong to the asking device.
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].device, "ipad-1");
  EXPECT_EQ(core->activeViewer.get(), trashIpad);
}

TEST_F(TrashAndControlTest, PathsOutsideTheOwnersFoldersNeverReachTheTrash) {
  const auto kept = desktopFile("kept.txt");
  const std::vector<std::string> refused = {"~/Library/x", "/etc/hosts", "/Users/other/f"};
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    logs.clear();
    request(trashIpad, ClientMessage{client::TrashItems{{path}, false, "r"}});
    EXPECT_TRUE(logged("0 item(ns) da Mesa para o Lixo a pedido de iPad · falhou: " +
                       fs::path(path).filename().string()));
  }
  EXPECT_TRUE(fs::exists("/etc/hosts"));
  EXPECT_FALSE(fs::exists(home / ".Trash") && !fs::is_empty(home / ".Trash"));
  // A file of the home folder passes.
  request(trashIpad, ClientMessage{client::TrashItems{{"~/Desktop/kept.txt"}, false, std::nullopt}});
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(logged("1 item(ns) da Mesa para o Lixo a pedido de iPad"));
}

// A device that gave no id is known by its connection, under the same key the prompts use.
TEST_F(TrashAndControlTest, ADeviceWithoutAnIdIsAskedForByItsConnection) {
  const auto a = desktopFile("a.txt");
  request(trashPhone, ClientMessage{client::TrashItems{{a.native()}, false, "p"}});
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].device, "conexão-" + std::to_string(trashPhone));
}

TEST_F(TrashAndControlTest, AMoveNeverReplacesWhatTheTrashHolds) {
  fs::create_directories(home / ".Trash");
  std::ofstream(home / ".Trash" / "a.txt") << "older";
  const auto a = desktopFile("a.txt");
  request(trashIpad, ClientMessage{client::TrashItems{{a.native()}, false, std::nullopt}});
  std::ifstream older(home / ".Trash" / "a.txt");
  std::string text;
  older >> text;
  EXPECT_EQ(text, "older");
  EXPECT_TRUE(fs::exists(home / ".Trash" / "a 2.txt"));
}

TEST_F(TrashAndControlTest, ABusySeatRefusesEveryChangeAndAnswersOnlyWithARequestId) {
  core->activeViewer.set(trashPhone);
  const auto a = desktopFile("a.txt");
  request(trashIpad, ClientMessage{client::TrashItems{{a.native(), "/x/b"}, false, "t"}});
  request(trashIpad, ClientMessage{client::TrashItems{{a.native()}, false, std::nullopt}});
  request(trashIpad, ClientMessage{client::EmptyTrash{false, "e"}});
  request(trashIpad, ClientMessage{client::Control{ControlAction{ControlAction::Wifi{true}}, false, "c"}});

  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(asks.empty());
  EXPECT_TRUE(controlCenter->actions.empty());
  const auto trashed = sent(trashIpad, "items_trashed");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(texts(trashed[0].at("failed")), (std::vector<std::string>{"a.txt", "b"}));
  const auto emptied = sent(trashIpad, "trash_result");
  ASSERT_EQ(emptied.size(), 1u);
  EXPECT_EQ(emptied[0].at("error").as_string(), TrashAndControl::menuRefusal);
  const auto controlled = sent(trashIpad, "control_result");
  ASSERT_EQ(controlled.size(), 1u);
  EXPECT_EQ(controlled[0].at("error").as_string(), TrashAndControl::menuRefusal);
  EXPECT_TRUE(sent(trashIpad, "control_center").empty());
  EXPECT_EQ(core->activeViewer.get(), trashPhone);
}

TEST_F(TrashAndControlTest, EmptyingTellsTheRequesterAndEveryTrashFollower) {
  fs::create_directories(home / ".Trash");
  std::ofstream(home / ".Trash" / "old.txt") << "old";
  std::ofstream(home / ".Trash" / ".DS_Store") << "";
  request(trashPhone, ClientMessage{client::Trash{}});
  const auto first = sent(trashPhone, "trash");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].at("count").as_int64(), 1);
  EXPECT_EQ(first[0].at("name").as_string(), "Trash");

  request(trashIpad, ClientMessage{client::EmptyTrash{false, "e1"}});
  EXPECT_TRUE(logged("esvaziando o Lixo a pedido de iPad"));
  EXPECT_TRUE(fs::is_empty(home / ".Trash"));
  const auto result = sent(trashIpad, "trash_result");
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].at("id").as_string(), "e1");
  EXPECT_TRUE(result[0].at("ok").as_bool());
  // The follower hears the new state; the requester did not follow the Trash.
  const auto after = sent(trashPhone, "trash");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].at("count").as_int64(), 0);
  EXPECT_TRUE(sent(trashIpad, "trash").empty());
}

// The listing is no request job: a job still running on the chain does not hold it back.
TEST_F(TrashAndControlTest, TheTrashListingIsAnsweredWithoutWaitingForTheRequestJobs) {
  fs::create_directories(home / ".Trash");
  bool earlierDone = false;
  core->serial.enqueue([&]() -> boost::asio::awaitable<void> {
    co_await after(std::chrono::seconds(2));
    std::ofstream(home / ".Trash" / "moved.txt") << "m";
    earlierDone = true;
  });
  core->handler(ClientKind::trash)(trashPhone, ClientMessage{client::Trash{}});
  driver.runFor(std::chrono::seconds(1));
  EXPECT_FALSE(earlierDone);
  const auto listed = sent(trashPhone, "trash");
  ASSERT_EQ(listed.size(), 1u) << "answered while the job before it still runs";
  EXPECT_EQ(listed[0].at("count").as_int64(), 0);
  driver.runUntilIdle();
  EXPECT_TRUE(earlierDone);
}

TEST_F(TrashAndControlTest, AControlActionIsAnsweredThenFollowedByAFreshControlCenter) {
  core->withViewer(trashIpad, [](Viewer& v) { v.controlDetail = "wifi"; });
  controlCenter->failure = "no Wi-Fi interface";
  request(trashIpad, ClientMessage{client::Control{ControlAction{ControlAction::Wifi{true}}, false, "c1"}});

  EXPECT_EQ(controlCenter->actions, std::vector<std::string>{"wifi(on: true)"});
  EXPECT_TRUE(logged("controle wifi(on: true) a pedido de iPad"));
  EXPECT_TRUE(logged("controle wifi(on: true) falhou: no Wi-Fi interface"));
  const auto types = channel->typesTo(trashIpad);
  ASSERT_EQ(types, (std::vector<std::string>{"control_result", "control_center"}));
  const auto result = sent(trashIpad, "control_result");
  EXPECT_EQ(result[0].at("error").as_string(), "no Wi-Fi interface");
  EXPECT_EQ(controlCenter->details, std::vector<std::optional<std::string>>{"wifi"});

  // Without a request id only the fresh state comes.
  request(trashIpad, ClientMessage{client::Control{ControlAction{ControlAction::Screenshot{}}, false, std::nullopt}});
  EXPECT_EQ(channel->typesTo(trashIpad).back(), "control_center");
  EXPECT_EQ(sent(trashIpad, "control_result").size(), 1u);
}

TEST_F(TrashAndControlTest, TheAssistantsViewerIsIgnored) {
  const auto a = desktopFile("a.txt");
  request(trashAgent, ClientMessage{client::Trash{}});
  request(trashAgent, ClientMessage{client::TrashItems{{a.native()}, true, "t"}});
  request(trashAgent, ClientMessage{client::EmptyTrash{true, "e"}});
  request(trashAgent, ClientMessage{client::Control{ControlAction{ControlAction::Mute{true}}, true, "c"}});
  EXPECT_TRUE(channel->objectsTo(trashAgent).empty());
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(controlCenter->actions.empty());
  EXPECT_FALSE(core->viewer(trashAgent)->wantsTrash);
}

TEST(SystemControlCenterTest, AMacWithoutQuickSettingsSaysWhatIsMissing) {
  boost::asio::io_context ctx;
  SystemControlCenter cc;
  struct Case {
    ControlAction action;
    std::optional<std::string> expected;
  };
  using A = ControlAction;
  const std::vector<Case> cases = {
      {{A::Wifi{true}}, "no Wi-Fi interface"},
      {{A::Bluetooth{false}}, "no Bluetooth controller"},
      {{A::Volume{1.7}}, "no output device"},
      {{A::Appearance{true}}, "osascript exited with -1"},
      {{A::Screenshot{}}, "screencapture exited with -1"},
      {{A::Player{A::PlayerCommand::next}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got = "unset";
    boost::asio::co_spawn(
        ctx, [&]() -> boost::asio::awaitable<void> { got = co_await cc.perform(c.action); }, boost::asio::detached);
    ctx.restart();
    ctx.run();
    EXPECT_EQ(got, c.expected) << TrashAndControl::describe(c.action);
  }
}

TEST_F(TrashAndControlTest, TrashChangesReloadTrashListingsAndReachAuthenticatedFollowers) {
  jobs->trashChanged();
  driver.runUntilIdle();
  EXPECT_EQ(folderChanges, std::vector<std::string>{"trash:"});
  EXPECT_TRUE(sent(trashIpad, "trash").empty());
  constexpr ViewerId unauthenticated = 12;
  request(trashIpad, ClientMessage{client::Trash{}});
  core->withViewer(unauthenticated, [](Viewer& v) { v.wantsTrash = true; });
  jobs->trashChanged();
  driver.runUntilIdle();
  EXPECT_EQ(sent(trashIpad, "trash").size(), 2u);
  EXPECT_TRUE(channel->objectsTo(unauthenticated).empty());
  EXPECT_EQ(folderChanges.size(), 2u);
}
