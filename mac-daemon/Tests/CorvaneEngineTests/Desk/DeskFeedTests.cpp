// The desk, Trash and disk requests of devices over the desktop reader and
// the stand-in Mac's disks, in virtual time, in plain and dedupe mode.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "../Engine/EngineFixture.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneEngine/Desk/DeskFeed.h"
#include "CorvaneEngine/Desk/DeskReader.h"
#include "CorvaneEngine/Desk/VolumeEject.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "platform/sim/SimMac.h"
#include "platform/sim/SimVolumes.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace desk_feed_test {

constexpr ViewerId ipad = 3, phone = 4, laptop = 5, agent = 6, stranger = 7;

class DeskFeedTest : public ::testing::Test {
 public:
  fs::path home;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core;
  std::unique_ptr<DriverSeat> seat;
  std::shared_ptr<DeskReader> reader;
  std::shared_ptr<DeskFeed> feed;
  std::vector<std::string> logs, opened, folderChanges, holds;

  void SetUp() override { start(false); }
  void TearDown() override { fs::remove_all(home); }

  void start(bool dedupe) {
    feed.reset();
    reader.reset();
    seat.reset();
    core.reset();
    home = test::scratchFolder("vorn-deskfeed");
    fs::create_directories(home / "Desktop");
    mac->volumes()->setFolder(home / "Volumes");
    HostTrials trials;
    trials.dedupesDeskPush = dedupe;
    core = std::make_unique<EngineCore>(ctx, test::testConfig(), trials, channel);
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    seat = std::make_unique<DriverSeat>(*core, DriverSeat::Hooks{});
    for (const ViewerId v : {ipad, phone, agent}) channel->authenticate(v);
    channel->name(ipad, "iPad");
    core->withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    DeskReader::Services r;
    r.workspace = mac->platform().workspace;
    r.volumes = mac->volumes();
    reader = DeskReader::make(ctx, home / "Desktop", false, std::move(r));
    DeskFeed::Services s;
    s.desk = reader;
    s.preferences = [] { return FinderDesktopPreferences{}; };
    s.volumes = std::make_shared<WorkspaceVolumes>(mac->volumes(), [](std::function<void()> job) { job(); });
    s.volumesFolder = (home / "Volumes").string();
    s.homeFolder = home.string();
    s.trashFolder = (home / ".Trash").string();
    s.takesTheMac = [this](ViewerId v, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
      const bool ok = co_await seat->takesTheMac(v, takeover, std::move(what));
      co_return ok;
    };
    s.openItem = [this](ViewerId v, client::OpenItem item) -> boost::asio::awaitable<void> {
      opened.push_back(std::to_string(v) + " " + item.path);
      co_return;
    };
    s.folderChanged = [this](const std::string& p) { folderChanges.push_back(p); };
    s.hold = [this](const std::string& p) { holds.push_back("hold " + p); };
    s.release = [this](const std::string& p) { holds.push_back("release " + p); };
    feed = DeskFeed::make(*core, std::move(s));
    driver.runUntilIdle();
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
  std::string currentId() {
    std::optional<DeskInfo> info;
    const FinderDesktopPreferences preferences;
    auto task = [&]() -> boost::asio::awaitable<void> { info = co_await reader->snapshot(preferences); };
    boost::asio::co_spawn(ctx, task, boost::asio::detached);
    driver.runUntilIdle();
    return HeavyId::desk(*info).value();
  }
};

TEST_F(DeskFeedTest, AnswersTheDeskOrSame) {
  test::writeFile(home / "Desktop" / "a.txt");
  driver.runUntilIdle();  // the Desktop settles before anyone follows it
  request(ipad, ClientMessage{client::Desk{}});
  auto desks = sent(ipad, "desk");
  ASSERT_EQ(desks.size(), 1u);
  EXPECT_EQ(desks[0].at("items").as_array().size(), 1u);
  EXPECT_TRUE(core->viewer(ipad)->wantsDesk);

  request(ipad, ClientMessage{client::DeskHave{currentId()}});
  desks = sent(ipad, "desk");
  ASSERT_EQ(desks.size(), 2u);
  EXPECT_EQ(desks[1].at("same"), true);
  EXPECT_EQ(desks[1].at("id").as_string(), currentId());
  EXPECT_TRUE(logged("mesa igual à do aparelho · não reenviada"));
  request(ipad, ClientMessage{client::DeskHave{"0123456789abcdef"}});
  EXPECT_TRUE(sent(ipad, "desk").back().contains("items"));

  // The assistant's own connection gets nothing; an unknown one gets a record.
  request(agent, ClientMessage{client::Desk{}});
  EXPECT_TRUE(sent(agent, "desk").empty());
  EXPECT_FALSE(core->viewer(agent)->wantsDesk);
  request(stranger, ClientMessage{client::Desk{}});
  EXPECT_EQ(sent(stranger, "desk").size(), 1u);
  EXPECT_TRUE(core->viewer(stranger)->wantsDesk);
}

TEST_F(DeskFeedTest, AFileLandingIsPushedToAuthenticatedFollowers) {
  test::writeFile(home / "Desktop" / "x.txt");
  driver.runUntilIdle();
  EXPECT_EQ(feed->deskGeneration(), 0);  // nobody follows the desk yet
  request(ipad, ClientMessage{client::Desk{}});
  request(stranger, ClientMessage{client::Desk{}});  // not authenticated
  test::writeFile(home / "Desktop" / "new.pdf");
  driver.runUntilIdle();
  const auto desks = sent(ipad, "desk");
  ASSERT_EQ(desks.size(), 2u);
  EXPECT_EQ(desks[1].at("items").as_array().size(), 2u);
  EXPECT_EQ(sent(stranger, "desk").size(), 1u);
  EXPECT_EQ(feed->deskGeneration(), 1);
}

TEST_F(DeskFeedTest, DedupeSkipsViewersHoldingTheContent) {
  start(true);
  channel->authenticate(laptop);
  for (const ViewerId v : {ipad, phone}) request(v, ClientMessage{client::Desk{}});
  EXPECT_EQ(core->viewer(ipad)->deskSent, currentId());
  // A file lands: both followers get the new desk and hold it from then on.
  test::writeFile(home / "Desktop" / "b.txt");
  driver.runUntilIdle();
  EXPECT_EQ(sent(ipad, "desk").size(), 2u);
  EXPECT_EQ(sent(phone, "desk").size(), 2u);
  EXPECT_EQ(core->viewer(phone)->deskSent, currentId());
  // A change that shows the same content reaches only the viewer without it.
  core->withViewer(laptop, [](Viewer& v) { v.wantsDesk = true; });
  feed->deskChanged();
  driver.runUntilIdle();
  EXPECT_EQ(sent(ipad, "desk").size(), 2u);
  EXPECT_EQ(sent(phone, "desk").size(), 2u);
  EXPECT_EQ(sent(laptop, "desk").size(), 1u);
  EXPECT_TRUE(logged("mesa igual à já enviada · push poupado para 2 aparelho(s)"));

  // Of two quick changes only the newer snapshot goes out.
  test::writeFile(home / "Desktop" / "c.txt");
  feed->deskChanged();
  feed->deskChanged();
  driver.runUntilIdle();
  EXPECT_TRUE(logged("mesa · retrato antigo descartado, um mais novo vai em seguida"));
  EXPECT_EQ(sent(ipad, "desk").size(), 3u);
  EXPECT_EQ(sent(laptop, "desk").size(), 2u);

  // An answer made before a newer push reached the viewer is dropped.
  core->withViewer(ipad, [&](Viewer& v) { v.deskPushedGeneration = feed->deskGeneration() + 1; });
  request(ipad, ClientMessage{client::Desk{}});
  EXPECT_EQ(sent(ipad, "desk").size(), 3u);
  EXPECT_TRUE(logged("mesa · pedido com retrato antigo descartado, o aparelho já tem a mais nova"));
}

TEST_F(DeskFeedTest, EjectRefusalsAndOutcomes) {
  const auto stick = mac->volumes()->mount("Stick");
  driver.runUntilIdle();
  EXPECT_TRUE(logged("disco montado ou desmontado · Mesa e /Volumes de novo"));
  EXPECT_EQ(folderChanges, (std::vector<std::string>{(home / "Volumes").string()}));
  const auto startup = (home / "Volumes" / "Macintosh HD").string();
  struct Case {
    std::string path;
    std::string_view answer;
  } refusals[] = {
      {startup, VolumeEject::startupDisk},
      {"Volumes/Stick", VolumeEject::notADisk},
      {"/etc", VolumeEject::notADisk},
      {(home / "Volumes").string(), VolumeEject::notADisk},
  };
  for (const auto& c : refusals) {
    request(ipad, ClientMessage{client::Eject{"e", c.path, false}});
    const auto answers = sent(ipad, "eject_result");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().at("ok"), false) << c.path;
    EXPECT_EQ(answers.back().at("error").as_string(), c.answer) << c.path;
    EXPECT_TRUE(logged("ejetar " + c.path + " recusado · " + std::string(c.answer)));
  }
  EXPECT_TRUE(holds.empty());

  // Someone else drives: refused without takeover.
  core->activeViewer.set(phone);
  request(ipad, ClientMessage{client::Eject{"e2", stick.string(), false}});
  EXPECT_EQ(sent(ipad, "eject_result").back().at("error").as_string(), DeskFeed::driverRefusal);
  EXPECT_TRUE(holds.empty());

  mac->volumes()->failEject("Stick", {platform::VolumeError::osStatusDomain, -47, "busy", nullptr}, 1);
  request(ipad, ClientMessage{client::Eject{"e3", stick.string(), true}});
  auto answer = sent(ipad, "eject_result").back();
  EXPECT_EQ(answer.at("id").as_string(), "e3");
  EXPECT_EQ(answer.at("error").as_string(), VolumeEject::inUse);
  EXPECT_EQ(holds, (std::vector<std::string>{"hold " + stick.string(), "release " + stick.string()}));
  EXPECT_TRUE(logged("ejetar " + stick.string() + " falhou · busy"));

  request(ipad, ClientMessage{client::Eject{"e4", stick.string(), false}});
  answer = sent(ipad, "eject_result").back();
  EXPECT_EQ(answer.at("ok"), true);
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_TRUE(logged("ejetando " + stick.string() + " a pedido de iPad"));
  EXPECT_TRUE(logged(stick.string() + " ejetado"));
  EXPECT_FALSE(fs::exists(stick));

  // The assistant's own connection is not answered at all.
  request(agent, ClientMessage{client::Eject{"e5", stick.string(), true}});
  EXPECT_TRUE(sent(agent, "eject_result").empty());
}

TEST_F(DeskFeedTest, OpensTheTrashAndRecents) {
  request(ipad, ClientMessage{client::OpenTrash{false, "t"}});
  request(ipad, ClientMessage{client::OpenRecents{true, std::nullopt}});
  request(agent, ClientMessage{client::OpenTrash{true, "a"}});
  EXPECT_EQ(opened, (std::vector<std::string>{std::to_string(ipad) + " " + (home / ".Trash").string(),
                                              std::to_string(ipad) + " " + std::string(DeskReader::recentsSearch)}));
}

}  // namespace desk_feed_test

namespace desk_feed_test {

// An engine built anew (a restart) leaves one mount watch, not one per engine it ever built.
TEST_F(DeskFeedTest, ARebuiltFeedLeavesOneMountWatch) {
  EXPECT_EQ(mac->volumes()->observers(), 1u);
  start(false);
  start(true);
  EXPECT_EQ(mac->volumes()->observers(), 1u);
  feed.reset();
  EXPECT_EQ(mac->volumes()->observers(), 0u);
}

}  // namespace desk_feed_test
