// The coding-session service over a scripted worker runner and installer, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>

#include <boost/asio/post.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Folders/FolderEventStream.h"
#include "CorvaneEngine/Folders/FolderWatchers.h"
#include "CorvaneEngine/Ridirir/RidirirService.h"
#include "RidirirFakes.h"

namespace corvane::ridirir_service_tests {

namespace fs = std::filesystem;
namespace json = boost::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ridirir_test::ScriptedRidirirInstaller;
using ridirir_test::ScriptedRidirirRunner;

class RidirirServiceScripted : public ::testing::Test {
 protected:
  static constexpr ViewerId phone = 1, tablet = 2, laptop = 3;
  fs::path folder = fs::temp_directory_path() / ("ridirir-service-" + std::to_string(::getpid()));
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<ScriptedRidirirRunner> runner = std::make_shared<ScriptedRidirirRunner>();
  std::shared_ptr<ScriptedRidirirInstaller> installer = std::make_shared<ScriptedRidirirInstaller>();
  std::set<ViewerId> authed{phone, tablet, laptop};
  std::vector<std::pair<ViewerId, json::object>> sent;
  std::vector<std::string> logs;
  std::vector<RidirirPayload> notices;
  std::shared_ptr<RidirirService> service;

  void SetUp() override {
    fs::create_directories(folder);
    service = RidirirService::make(
        ctx, runner, installer, FolderWatchers::defaultSettle,
        [this](ViewerId v, const ServerMessage& m) { sent.emplace_back(v, json::parse(*m.encode()).as_object()); },
        [this](ViewerId v) { return authed.contains(v); });
    service->setLogger([this](const std::string& l) { logs.push_back(l); });
    service->setNoticeHandler([this](const RidirirPayload& p) { notices.push_back(p); });
  }
  void TearDown() override {
    service.reset();
    driver.runUntilIdle();
    fs::remove_all(folder);
  }

  void request(ViewerId viewer, std::optional<std::string> id, const std::string& message) {
    auto decoded = RidirirRequest::decode(json::parse(message).as_object());
    ASSERT_TRUE(decoded) << message;
    service->handle(viewer, id, *decoded);
    driver.poll();
  }
  // What each viewer was sent since the last look.
  std::vector<json::object> to(ViewerId viewer) {
    std::vector<json::object> out;
    for (const auto& [v, m] : sent)
      if (v == viewer) out.push_back(m);
    return out;
  }
  static json::object obj(const char* text) { return json::parse(text).as_object(); }
  bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
  fs::path file(const std::string& name) {
    std::ofstream(folder / name) << "{}\n";
    return folder / name;
  }
};

TEST_F(RidirirServiceScripted, SetupTellsTheInstallState) {
  request(phone, "ridirir-1", R"({"action":"setup"})");
  installer->installed = true;
  request(phone, "ridirir-2", R"({"action":"setup"})");
  EXPECT_THAT(to(phone), ElementsAre(obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"missing","id":"ridirir-1"})"),
                                     obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"ready","id":"ridirir-2"})")));
  EXPECT_THAT(runner->commands, IsEmpty());
}

TEST_F(RidirirServiceScripted, InstallingWithTheLauncherInPlaceRunsNothing) {
  installer->installed = true;
  request(phone, "ridirir-1", R"({"action":"install"})");
  driver.runUntilIdle();
  EXPECT_EQ(installer->runs, 0);
  EXPECT_THAT(to(phone), ElementsAre(obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"ready","id":"ridirir-1"})")));
}

TEST_F(RidirirServiceScripted, OneInstallServesEveryDeviceThatAsked) {
  installer->stages = {"uv", "python", "python", "sdk"};
  request(phone, "ridirir-1", R"({"action":"install"})");
  driver.runFor(std::chrono::milliseconds(1500));  // "uv" again: nothing new
  request(tablet, "ridirir-7", R"({"action":"install"})");
  request(laptop, "ridirir-3", R"({"action":"install"})");
  request(laptop, "ridirir-4", R"({"action":"setup"})");
  service->forget(laptop);  // gone during the install: no outcome
  driver.runUntilIdle();
  EXPECT_EQ(installer->runs, 1);
  const auto state = [](const char* extra) {
    return json::parse(std::string(R"({"type":"ridirir","ok":true,"kind":"setup",)") + extra + "}").as_object();
  };
  EXPECT_THAT(to(phone), ElementsAre(state(R"("state":"installing","stage":"uv","id":"ridirir-1")"),
                                     state(R"("state":"installing","stage":"python")"),
                                     state(R"("state":"installing","stage":"sdk")"), state(R"("state":"ready")")));
  EXPECT_THAT(to(tablet), ElementsAre(state(R"("state":"installing","stage":"uv","id":"ridirir-7")"),
                                      state(R"("state":"installing","stage":"python")"),
                                      state(R"("state":"installing","stage":"sdk")"), state(R"("state":"ready")")));
  EXPECT_THAT(to(laptop), ElementsAre(state(R"("state":"installing","stage":"uv","id":"ridirir-3")"),
                                      state(R"("state":"installing","stage":"uv","id":"ridirir-4")")));
  EXPECT_TRUE(logged("Ridirir · instalando"));
  EXPECT_TRUE(logged("Ridirir · instalação pronta"));
}

TEST_F(RidirirServiceScripted, AFailedInstallReachesItsConnectedListeners) {
  installer->failure = "no room left";
  request(phone, "ridirir-1", R"({"action":"install"})");
  request(tablet, "ridirir-2", R"({"action":"install"})");
  authed.erase(tablet);
  driver.runUntilIdle();
  EXPECT_EQ(to(phone).back(), obj(R"({"type":"ridirir","ok":true,"kind":"setup","state":"failed","error":"no room left"})"));
  EXPECT_EQ(to(tablet).size(), 1u);
  EXPECT_TRUE(logged("Ridirir · instalação falhou: no room left"));
  request(phone, "ridirir-3", R"({"action":"setup"})");
  EXPECT_EQ(to(phone).back().at("state"), "missing");
}

TEST_F(RidirirServiceScripted, WorkerAnswersAndFailuresGoToTheAskingDevice) {
  runner->answers.push_back(RidirirPayload::of("list", obj(R"({"items":[{"id":"s1"}]})")));
  runner->answers.push_back(RidirirRunnerError::notInstalled());
  runner->answers.push_back(RidirirOtherError{"Permission denied"});
  request(phone, "ridirir-1", R"({"action":"list","limit":3})");
  request(phone, "ridirir-2", R"({"action":"stop","session":"s1"})");
  request(phone, "ridirir-3", R"({"action":"fork","session":"s1"})");
  request(phone, std::nullopt, R"({"action":"close"})");
  ASSERT_EQ(runner->commands.size(), 3u);
  EXPECT_EQ(runner->commands[0], (RidirirCommand{"list", std::nullopt, std::nullopt, 3, {}, std::nullopt}));
  EXPECT_THAT(to(phone), ElementsAre(obj(R"({"type":"ridirir","id":"ridirir-1","ok":true,"kind":"list","items":[{"id":"s1"}]})"),
                                     obj(R"({"type":"ridirir","id":"ridirir-2","ok":false,"error":"Dravel Mirror is not installed on this Mac"})"),
                                     obj(R"({"type":"ridirir","id":"ridirir-3","ok":false,"error":"Permission denied"})")));
  EXPECT_TRUE(logged("Ridirir · stop falhou: Dravel Mirror is not installed on this Mac"));
  EXPECT_TRUE(logged("Ridirir · fork falhou: Permission denied"));
}

TEST_F(RidirirServiceScripted, AnOpenSessionsFilesAreWatchedAndTheirChangesTold) {
  const auto page = file("s1.jsonl"), record = file("s1.live.json");
  runner->answers.push_back(RidirirPayload::of(
      "page", json::object{{"session", "s1"}, {"file", page.string()}, {"record", record.string()}, {"total", 2}}));
  request(phone, "ridirir-1", R"({"action":"open","session":"s1"})");
  EXPECT_THAT(to(phone), ElementsAre(obj(R"({"type":"ridirir","id":"ridirir-1","ok":true,"kind":"page","session":"s1","total":2})")));
  // A second viewer of the session, whose worker named other files: the first viewer's are kept.
  runner->answers.push_back(RidirirPayload::of("page", json::object{{"file", file("other").string()}}));
  request(tablet, "ridirir-2", R"({"action":"open","session":"s1"})");
  driver.poll();
  EXPECT_EQ(service->watchers().followed(), (std::set<std::string>{"s1", "s1|live"}));
  sent.clear();
  service->watchers().inject({{FolderEventStream::canonical(record), 0}});
  driver.runFor(FolderWatchers::defaultSettle - std::chrono::milliseconds(1));
  EXPECT_THAT(sent, IsEmpty());
  driver.runFor(std::chrono::milliseconds(1));
  driver.poll();
  const auto changed = obj(R"({"type":"ridirir_changed","session":"s1"})");
  EXPECT_THAT(to(phone), ElementsAre(changed));
  EXPECT_THAT(to(tablet), ElementsAre(changed));
  // The watch was armed again on the file's path.
  EXPECT_EQ(service->watchers().followed(), (std::set<std::string>{"s1", "s1|live"}));
  // A closed viewing and a departed one leave the watch with the others; a close without one changes nothing.
  request(laptop, std::nullopt, R"({"action":"close"})");
  request(phone, std::nullopt, R"({"action":"close"})");
  service->forget(tablet);
  driver.poll();
  EXPECT_THAT(service->watchers().followed(), IsEmpty());
}

// In real time: a changed file is handled (the watch armed again, the viewers
// told) on the shared utility queue, away from the watchers' own queue.
TEST(RidirirServiceLevels, AChangedFileIsHandledAtTheUtilityLevel) {
  const fs::path folder = fs::temp_directory_path() / ("ridirir-levels-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "s1.jsonl") << "{}\n";
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  std::thread pool([&] { ctx.run(); });
  auto runner = std::make_shared<ScriptedRidirirRunner>();
  auto told = std::make_shared<std::promise<std::pair<std::string, int>>>();
  auto seen = told->get_future();
  auto once = std::make_shared<std::once_flag>();
  auto service = RidirirService::make(
      ctx, runner, std::make_shared<ScriptedRidirirInstaller>(), FolderWatchers::defaultSettle,
      [told, once](ViewerId, const ServerMessage& m) {
        if (m.type() != "ridirir_changed") return;
        std::call_once(*once, [&] {
          char name[16] = {};
          ::pthread_getname_np(::pthread_self(), name, sizeof name);
          told->set_value({name, ThreadPriority::currentNice()});
        });
      },
      [](ViewerId) { return true; });
  runner->answers.push_back(RidirirPayload::of(
      "page", json::object{{"session", "s1"}, {"file", (folder / "s1.jsonl").string()}, {"total", 1}}));
  boost::asio::post(ctx, [&] {
    const auto open = RidirirRequest::decode(json::parse(R"({"action":"open","session":"s1"})").as_object());
    service->handle(1, std::string("ridirir-1"), *open);
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (service->watchers().followed().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(service->watchers().followed().empty());
  service->watchers().inject({{FolderEventStream::canonical(folder / "s1.jsonl"), 0}});
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto [name, nice] = seen.get();
  EXPECT_EQ(name, "vorn.utility");
  EXPECT_EQ(nice, ThreadPriority::niceFor(QueuePriority::utility));
  service.reset();
  guard.reset();
  ctx.stop();
  pool.join();
  fs::remove_all(folder);
}

TEST_F(RidirirServiceScripted, EventsGoToConnectedSubscribersAndNoticesToTheEngine) {
  request(phone, "ridirir-1", R"({"action":"setup"})");
  request(tablet, "ridirir-2", R"({"action":"setup"})");
  authed.erase(tablet);
  sent.clear();
  runner->listener(RidirirPayload::of("result", obj(R"({"session":"s1","ok":true,"text":"All tests pass."})")));
  runner->listener(RidirirPayload::of("delta", obj(R"({"session":"s1","text":"Hel"})")));
  runner->listener(RidirirPayload::of("notice", obj(R"({"session":"s1","title":"Session s1","text":"Done."})")));
  EXPECT_THAT(to(phone), ElementsAre(obj(R"({"type":"ridirir_event","kind":"result","session":"s1","ok":true,"text":"All tests pass."})"),
                                     obj(R"({"type":"ridirir_event","kind":"delta","session":"s1","text":"Hel"})")));
  EXPECT_THAT(to(tablet), IsEmpty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, "notice");
  EXPECT_TRUE(logged("Ridirir · turno result: All tests pass."));
  EXPECT_TRUE(logged("Ridirir · fim de turno avisado · Session s1"));
  // The tablet stayed subscribed and hears the next event once it is back.
  authed.insert(tablet);
  runner->listener(RidirirPayload::of("error", obj(R"({"text":5})")));
  EXPECT_EQ(to(tablet).size(), 1u);
  EXPECT_TRUE(logged("Ridirir · turno error"));
}

TEST_F(RidirirServiceScripted, BellsWakeTheWorkerOnlyWhenTheyRing) {
  const auto bells = folder / "ridirir-bells.json";
  installer->installed = true;
  for (const char* text : {"[]", R"({"s1":true})", "not json"}) {
    std::ofstream(bells, std::ios::trunc) << text;
    service->wakeIfRinging(bells);
  }
  service->wakeIfRinging(folder / "none.json");
  driver.runUntilIdle();
  EXPECT_THAT(runner->commands, IsEmpty());
  EXPECT_THAT(logs, IsEmpty());
  std::ofstream(bells, std::ios::trunc) << R"([{"session":"s1"},{"session":"s2"}])";
  installer->installed = false;
  service->wakeIfRinging(bells);
  driver.runUntilIdle();
  EXPECT_THAT(runner->commands, IsEmpty());
  installer->installed = true;
  service->wakeIfRinging(bells);
  driver.runUntilIdle();
  EXPECT_THAT(logs, ElementsAre("Ridirir · 2 sino(s) ligado(s) · acordando o daemon"));
  EXPECT_THAT(runner->commands, ElementsAre(RidirirCommand{"list", std::nullopt, std::nullopt, 1, {}, std::nullopt}));
}

}  // namespace corvane::ridirir_service_tests
