// The Mac's family from its model identifier and its machine name, the
// detected family taking over from the identifier, and the platform UUID,
// all read from firmware files under a root of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../../../../tests/e2e/ProcessThreads.h"
#include "../Engine/EngineFixture.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Identity/MacFamily.h"
#include "CorvaneEngine/Identity/MacPlatformUUID.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace mac_family_test {

TEST(MacFamily, ModelIdentifiersByPrefix) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"MacBookPro18,3", "macbook"}, {"MacBookAir10,1", "macbook"}, {"Macmini9,1", "macmini"},
      {"iMac21,1", "imac"},          {"MacPro7,1", "macpro"},       {"Mac14,13", std::nullopt},
      {"macbookpro18,3", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [identifier, want] : cases) EXPECT_EQ(MacFamily::fromModelIdentifier(identifier), want) << identifier;
}

TEST(MacFamily, MachineNamesByWhatTheyContainInOrder) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Mac mini", "macmini"},        {"MacMini", "macmini"},       {"Mac Studio", "macstudio"},
      {"MacBook Air", "macbook"},     {"MacBook Pro (Mac Pro)", "macbook"},
      {"iMac with Mac Pro parts", "imac"}, {"Mac Pro", "macpro"},   {"Standard PC (Q35)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(MacFamily::fromModelName(name), want) << name;
}

TEST(MacFamily, TheDetectedFamilyTakesOverFromAnIdentifierThatNamesNone) {
  const fs::path root = test::scratchFolder("vorn-macfamily");
  test::writeFile(root / "sys/class/dmi/id/product_name", "Mac14,13\n");
  MacFamily::forgetDetected();
  EXPECT_EQ(MacFamily::current(root), "");
  test::writeFile(root / "sys/class/dmi/id/product_family", "Mac Studio\n");
  {
    // The detection runs on a thread of the context's; its end waits for it.
    boost::asio::io_context ctx;
    MacFamily::detect(root, ContextThreads::runner(ctx));
  }
  EXPECT_EQ(MacFamily::current(root), "macstudio");
  // Once detected it is never cleared by what the files say later.
  test::writeFile(root / "sys/class/dmi/id/product_name", "MacBookPro18,3\n");
  EXPECT_EQ(MacFamily::current(root), "macstudio");
  MacFamily::forgetDetected();
  EXPECT_EQ(MacFamily::current(root), "macbook");
  fs::remove_all(root);
}

TEST(MacFamily, AStandInScenesMachineIsReadThroughTheSameRoot) {
  boost::asio::io_context ctx;
  auto mac = platform::sim::SimMac::make(ctx);
  const fs::path folder = test::scratchFolder("vorn-firmware");
  EXPECT_FALSE(mac->writeFirmware(folder.string()));
  ASSERT_FALSE(mac->loadScene(boost::json::parse(
      R"({"machine": {"model": "Macmini9,1", "name": "Mac mini", "uuid": " 1A2B-3C \n"}})")));
  ASSERT_EQ(mac->writeFirmware(folder.string()), folder.string());
  MacFamily::forgetDetected();
  EXPECT_EQ(MacFamily::modelIdentifier(folder), "Macmini9,1");
  EXPECT_EQ(MacFamily::machineName(folder), "Mac mini");
  EXPECT_EQ(MacFamily::current(folder), "macmini");
  EXPECT_EQ(MacPlatformUUID::read(folder), "1A2B-3C");
  // Facts the scene leaves out are missing.
  EXPECT_FALSE(fs::exists(folder / "sys/firmware/devicetree/base/model"));
  test::writeFile(folder / "sys/class/dmi/id/product_uuid", " \n");
  EXPECT_EQ(MacPlatformUUID::read(folder), std::nullopt);
  EXPECT_EQ(MacPlatformUUID::read(folder / "nothing"), std::nullopt);
  fs::remove_all(folder);
}

// A detection still reading when its context ends (the machine name here a
// pipe that a slow firmware answers through) is waited for: no thread of it
// writes the family after its owner has gone.
TEST(MacFamily, TheContextsEndWaitsForADetectionStillReading) {
  const fs::path root = test::scratchFolder("vorn-macfamily-slow");
  test::writeFile(root / "sys/class/dmi/id/product_name", "Mac14,13\n");
  const auto name = root / "sys/class/dmi/id/product_family";
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  MacFamily::forgetDetected();
  std::atomic<bool> answered{false};
  std::thread firmware;
  {
    boost::asio::io_context ctx;
    MacFamily::detect(root, ContextThreads::runner(ctx));
    firmware = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      answered = true;
      std::ofstream(name) << "Mac mini\n";
    });
  }
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(MacFamily::current(root), "macmini");
  firmware.join();
  MacFamily::forgetDetected();
  fs::remove_all(root);
}

class MacFamilyHello : public test::EngineTest {};

TEST_F(MacFamilyHello, HelloAnswersNameTheFamilyOnceTheDetectionFoundIt) {
  const fs::path root = test::scratchFolder("vorn-macfamily-hello");
  test::writeFile(root / "sys/class/dmi/id/product_name", "Mac14,13\n");
  test::writeFile(root / "sys/class/dmi/id/product_family", "Mac Studio\n");
  MacFamily::forgetDetected();
  auto c = collaborators();
  c.firmwareRoot = root;
  engine = Engine::make(ctx, test::testConfig(), std::move(c));
  auto hello = [this](ViewerId id) {
    client::Hello h;
    h.token = "0123456789abcdef0123";
    h.protocolVersion = 4;
    h.device = "iPad";
    h.deviceId = "dev-" + std::to_string(id);
    engine->handle(id, ClientMessage{h});
    for (const auto& o : channel->objectsTo(id))
      if (o.at("type").as_string() == "auth_ok") return o;
    return json::object{};
  };
  EXPECT_FALSE(hello(1).contains("family"));
  MacFamily::detect(root, ContextThreads::runner(ctx));
  for (int i = 0; i < 1000 && MacFamily::current(root).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto later = hello(2);
  ASSERT_TRUE(later.contains("family"));
  EXPECT_EQ(later.at("family").as_string(), "macstudio");
  MacFamily::forgetDetected();
  engine.reset();
  fs::remove_all(root);
}

// Nobody waits on the engine's detection: it reads the machine name on a thread at the utility
// level, seen here while the firmware holds the read.
TEST_F(MacFamilyHello, TheEnginesDetectionReadsAtTheUtilityLevel) {
  const fs::path root = test::scratchFolder("vorn-macfamily-level");
  test::writeFile(root / "sys/class/dmi/id/product_name", "Mac14,13\n");
  const auto name = root / "sys/class/dmi/id/product_family";
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  MacFamily::forgetDetected();
  auto c = collaborators();
  c.firmwareRoot = root;
  engine = Engine::make(ctx, test::testConfig(), std::move(c));
  ASSERT_TRUE(engine->core().hooks.detectMacFamily);
  engine->core().hooks.detectMacFamily();
  const int utility = ThreadPriority::niceFor(QueuePriority::utility);
  const auto threads = e2e::threadsOnceThey(
      0, [&](const auto& seen) { return e2e::nicesOf(seen, "vorn.utility") == std::vector<int>{utility}; },
      std::chrono::seconds(30));
  // The firmware answers whatever was seen, so the read ends.
  std::ofstream(name) << "Mac mini\n";
  EXPECT_EQ(e2e::nicesOf(threads, "vorn.utility"), std::vector<int>{utility}) << e2e::describe(threads);
  for (int i = 0; i < 3000 && MacFamily::current(root) != "macmini"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(MacFamily::current(root), "macmini");
  MacFamily::forgetDetected();
  engine.reset();
  fs::remove_all(root);
}

}  // namespace mac_family_test
