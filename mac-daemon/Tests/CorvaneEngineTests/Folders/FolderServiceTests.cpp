// The folder service over a scratch home folder in virtual time: sessions and
// their watches, stale pages, pushes to watching connections, holds, the
// routes and their gates.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "../Engine/EngineFixture.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "FolderScratch.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace folder_service_test {

constexpr ViewerId ipad = 3;
constexpr ViewerId phone = 4;
constexpr ViewerId agent = 5;

class FolderServiceTest : public ::testing::Test {
 public:
  fs::path base, home;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::vector<std::string> logs;
  bool park = false;
  std::vector<std::function<void()>> parked;
  std::shared_ptr<FolderService> service;

  void SetUp() override {
    base = test::scratchFolder("vorn-service");
    home = base / "owner";
    for (auto p : {home / "A", home / "B", home / "Library"}) fs::create_directories(p);
    test::writeFile(home / "A" / "a.txt");
    test::writeFile(home / "B" / "b.txt");
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    for (auto v : {ipad, phone, agent}) channel->authenticate(v);
    core->withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    FolderReader::Options o;
    o.policy = FolderPolicy(home, base / "Volumes", std::nullopt, 501, false);
    o.recents = nullptr;
    o.runBlocking = [this](std::function<void()> job) {
      if (park)
        parked.push_back(std::move(job));
      else
        job();
    };
    o.icons = [](FolderIconSource) -> boost::asio::awaitable<std::optional<std::string>> { co_return "png"; };
    service = FolderService::make(*core, FolderReader::make(ctx, std::move(o)));
  }
  void TearDown() override {
    service.reset();
    fs::remove_all(base);
  }

  std::string at(const char* rel) const { return (home / rel).native(); }
  void send(ViewerId viewer, const std::string& json) {
    auto message = ClientMessage::decode(json);
    ASSERT_TRUE(message) << json;
    core->handler(message->kind())(viewer, *message);
  }
  void openFolder(ViewerId viewer, const std::string& id, const std::string& path, bool watches = true) {
    send(viewer, R"({"type":"folder","id":")" + id + R"(","path":")" + path + R"(","watch":)" +
                     (watches ? "true" : "false") + "}");
  }
  std::optional<std::string> watched(ViewerId viewer) const {
    auto s = service->session(viewer);
    if (!s || !s->watch) return std::nullopt;
    return s->watch->path;
  }
  // The folder answers to a viewer as "id:ok" or "id:error".
  std::vector<std::string> answers(ViewerId viewer) const {
    std::vector<std::string> out;
    for (const auto& o : channel->objectsTo(viewer)) {
      if (o.at("type") != "folder") continue;
      out.push_back(std::string(o.at("id").as_string()) + ":" +
                    (o.at("ok").as_bool() ? "ok" : std::string(o.at("error").as_string())));
    }
    return out;
  }
  std::vector<std::string> changes(ViewerId viewer) const {
    std::vector<std::string> out;
    for (const auto& o : channel->objectsTo(viewer))
      if (o.at("type") == "folder_changed") out.emplace_back(o.at("path").as_string());
    return out;
  }
};

TEST_F(FolderServiceTest, TheLaterOfTwoOpensHoldsTheWatchWhateverArrivesLast) {
  park = true;
  openFolder(ipad, "1", "~/A");
  openFolder(ipad, "2", "~/B");
  driver.poll();  // both reads wait on the runner; the limit is not reached
  ASSERT_EQ(parked.size(), 2u);
  parked[1]();
  driver.poll();
  parked[0]();
  driver.runUntilIdle();
  EXPECT_EQ(answers(ipad), (std::vector<std::string>{"2:ok", "1:ok"}));
  EXPECT_EQ(watched(ipad), at("B"));
  EXPECT_EQ(service->reader().watchers().followed(), (std::set<std::string>{at("B")}));
}

TEST_F(FolderServiceTest, APageReadBeforeACloseIsSentButWatchesNothing) {
  park = true;
  openFolder(ipad, "1", "~/A");
  driver.poll();
  send(ipad, R"({"type":"folder_close"})");
  parked.at(0)();
  driver.runUntilIdle();
  EXPECT_EQ(answers(ipad), (std::vector<std::string>{"1:ok"}));
  EXPECT_FALSE(watched(ipad));
  EXPECT_TRUE(service->reader().watchers().followed().empty());
}

TEST_F(FolderServiceTest, IconsTravelOncePerConnection) {
  openFolder(ipad, "1", "~/A");
  driver.runUntilIdle();
  openFolder(ipad, "2", "~/A", false);  // a peek keeps the watch where it was
  driver.runUntilIdle();
  const auto sent = channel->objectsTo(ipad);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].at("icons").as_object().contains("public.plain-text"));
  EXPECT_FALSE(sent[1].at("icons").as_object().contains("public.plain-text"));
  EXPECT_EQ(watched(ipad), at("A"));
  service->forget(ipad);
  openFolder(ipad, "3", "~/A");
  driver.runUntilIdle();
  EXPECT_TRUE(channel->objectsTo(ipad).back().at("icons").as_object().contains("public.plain-text"));
}

TEST_F(FolderServiceTest, ChangesReachEveryAuthenticatedWatcherOfThatPath) {
  openFolder(ipad, "1", "~/A");
  openFolder(phone, "1", at("A"));
  driver.runUntilIdle();
  EXPECT_EQ(service->reader().watchers().followed(), (std::set<std::string>{at("A")}));
  service->changed(at("B"));
  channel->leave(phone);
  service->changed(at("A"));
  EXPECT_EQ(changes(ipad), (std::vector<std::string>{at("A")}));
  EXPECT_TRUE(changes(phone).empty());
}

TEST_F(FolderServiceTest, HoldsDropWatchesOnAndInsideAFolderIgnoringCase) {
  fs::create_directories(home / "A2");
  openFolder(ipad, "1", "~/A");
  openFolder(phone, "1", "~/A2");
  driver.runUntilIdle();
  service->hold(home.native() + "/a");
  driver.poll();
  EXPECT_EQ(service->reader().watchers().followed(), (std::set<std::string>{at("A2")}));
  service->release(home.native() + "/a");
  driver.poll();
  EXPECT_EQ(service->reader().watchers().followed(), (std::set<std::string>{at("A"), at("A2")}));
  struct Case {
    const char *path, *held;
    bool within;
  } cases[] = {
      {"/Volumes/backup/Photos", "/Volumes/Backup", true},
      {"/Volumes/Backup2", "/Volumes/Backup", false},
      {"/Volumes/ünsere/Photos", "/Volumes/Ünsere", true},
      {"/Volumes/ΑΡΧΕΙΑ", "/Volumes/αρχεια", true},
      {"/Volumes/Straße", "/Volumes/STRASSE", true},
      {"/Volumes/Unsere", "/Volumes/Ünsere", false},
      {"/Volumes", "/Volumes/Backup", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderService::within(c.path, c.held), c.within) << c.path << " in " << c.held;
}

TEST_F(FolderServiceTest, RefreshReloadsOnlyTouchedWatchesAndDropsADeletedOne) {
  openFolder(ipad, "7", "~/A");
  openFolder(phone, "8", "~/B");
  driver.runUntilIdle();
  const auto before = channel->sent().size();
  auto refresh = [&](std::set<std::string> paths) {
    boost::asio::co_spawn(ctx, service->refresh(std::move(paths)), boost::asio::detached);
    driver.runUntilIdle();
  };
  refresh({at("A")});
  EXPECT_EQ(channel->sent().size(), before + 1);
  EXPECT_EQ(answers(ipad).back(), "7:ok");
  fs::remove_all(home / "A");
  refresh({at("A")});
  EXPECT_EQ(answers(ipad).back(), "7:no such folder: ~/A");  // the path as the device asked
  EXPECT_FALSE(watched(ipad));
  EXPECT_EQ(service->reader().watchers().followed(), (std::set<std::string>{at("B")}));
  EXPECT_EQ(logs.back(), "pasta ~/A · no such folder: ~/A");
}

TEST_F(FolderServiceTest, RoutesServePersonsAndTheFindSwitch) {
  openFolder(agent, "1", "~/A");
  send(ipad, R"({"type":"folder","id":"9","path":"~/Library"})");
  send(ipad, R"({"type":"item_info","id":"i","path":"~/A/a.txt"})");
  driver.runUntilIdle();
  EXPECT_TRUE(channel->objectsTo(agent).empty());
  EXPECT_EQ(answers(ipad), (std::vector<std::string>{"9:" + std::string(FolderPolicy::noListing)}));
  const auto info = channel->objectsTo(ipad).back();
  EXPECT_EQ(info.at("type"), "item_info");
  EXPECT_EQ(info.at("item").at("name"), "a.txt");

  service->setAllowsFind([] { return false; });
  openFolder(ipad, "10", "~/A");
  driver.runUntilIdle();
  EXPECT_EQ(answers(ipad).back(), "10:" + std::string(FolderService::findOff));
  EXPECT_EQ(logs.back(), FolderService::findOffLog);
}

TEST_F(FolderServiceTest, DepartureForgetsTheSessionAndItsWatch) {
  openFolder(ipad, "1", "~/A");
  driver.runUntilIdle();
  core->hooks.departure[static_cast<std::size_t>(DepartureStep::folders)](ipad);
  driver.poll();
  EXPECT_FALSE(service->session(ipad));
  EXPECT_TRUE(service->reader().watchers().followed().empty());
}

}  // namespace folder_service_test
