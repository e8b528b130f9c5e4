// The engine's own window-input deliverer and text reader, used when none is given.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/json/parse.hpp>

#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "CorvaneEngine/Windows/TextReader.h"
#include "platform/sim/SimMac.h"
#include "../Agent/FakeAgentWorker.h"
#include "EngineFixture.h"

namespace corvane::test {
namespace {

const char* kEngineDefaultsScene = R"({
  "displays": [{"id": 1, "name": "Main", "main": true, "origin": [0, 0],
                "modes": [{"points": [1512, 982], "pixels": [1512, 982], "refresh": 60, "current": true}]}],
  "apps": [
    {"bundleId": "com.example.notes", "name": "Notes", "path": "/Applications/Notes.app",
     "running": {"pid": 700, "frontmost": true},
     "windows": [{"number": 41, "title": "Doc", "bounds": [100, 100, 800, 600], "key": true}]}
  ]
})";

class EngineWindowDefaults : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);

  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(mac->loadScene(boost::json::parse(kEngineDefaultsScene)), std::nullopt);
  }
  // An engine over the stand-in Mac with neither a deliverer nor a reader given.
  void buildOverMac() {
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      c.windowInput = nullptr;
      c.access.textReader = nullptr;
    });
  }
};

TEST_F(EngineWindowDefaults, TheEnginesOwnDelivererPostsToTheWindowsProcessAndHonoursTheHoldGate) {
  buildOverMac();
  auto input = engine->collaborators().windowInput;
  ASSERT_NE(input, nullptr);
  ASSERT_NE(dynamic_cast<SystemWindowInput*>(input.get()), nullptr);
  EXPECT_TRUE(input->isAvailable());
  EXPECT_TRUE(input->movesCursor());  // the system route
  engine->start();
  driver->runUntilIdle();

  mac->clearPostedEvents();
  input->text("a", 700);
  driver->runUntilIdle();
  const auto typed = mac->postedEvents();
  ASSERT_FALSE(typed.empty());
  for (const auto& e : typed) {
    EXPECT_EQ(e.tap, "pid");
    EXPECT_EQ(e.pid, 700);
    EXPECT_EQ(e.event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);
  }

  // Start handed the deliverer the engine's hold gate: with the owner at the
  // Mac, a tap is dropped and nothing is posted.
  engine->core().presence.set(OwnerPhase::ownerHasMac);
  mac->clearPostedEvents();
  bool dropped = false, done = false;
  input->tap(WindowTarget{41, 700, {100, 100, 800, 600}, 0}, {300, 300}, 1, 0, HostClock::duration::zero(),
             [&] { done = true; }, [&] { dropped = true; });
  driver->runUntilIdle();
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(done);
  EXPECT_TRUE(mac->postedEvents().empty());
}

TEST_F(EngineWindowDefaults, TheEnginesOwnTextReaderReadsAPicture) {
  buildOverMac();
  ASSERT_TRUE(engine->collaborators().access.textReader);
  auto picture = TextReader::drawText("Corvane 42", 640, 120, 48, 20, 40);
  ASSERT_TRUE(picture.has_value());
  auto items = engine->collaborators().access.textReader(*picture, std::nullopt);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].text, "Corvane 42");
}

// The models are loaded ahead of the first request at start only where an assistant worker is
// attached; without one nothing is warmed.
TEST_F(EngineWindowDefaults, TheReaderIsWarmedAtStartOnlyWithAnAssistantWorker) {
  for (const bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "with a worker" : "without a worker");
    auto c = collaborators();
    c.platform = mac->platform();
    c.access.textReader = nullptr;
    if (worker) c.assistant.agentWorker = std::make_shared<FakeAgentWorker>();
    engine = Engine::make(ctx, testConfig(), std::move(c));
    std::vector<std::string> lines;
    engine->callbacks().onLog = [&](const std::string& line) { lines.push_back(line); };
    engine->start();
    engine->warmTextReader();
    driver->runUntilIdle();
    // The warm-up runs on the text queue's own thread: wait for its line, or a while for none.
    for (int i = 0; i < (worker ? 400 : 50); ++i) {
      bool seen = false;
      for (const auto& l : lines) seen = seen || l.rfind("texto · leitor pronto em ", 0) == 0;
      if (seen) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      driver->runUntilIdle();
    }
    std::vector<std::string> warm;
    for (const auto& line : lines)
      if (line.rfind("texto · leitor pronto em ", 0) == 0) warm.push_back(line);
    if (!worker) {
      EXPECT_TRUE(warm.empty());
      engine->stop();
      driver->runUntilIdle();
      continue;
    }
    ASSERT_EQ(warm.size(), 1u);
    std::string languages;
    for (const auto& tag : TextReader::languages()) languages += (languages.empty() ? "" : ", ") + tag;
    EXPECT_NE(warm[0].find(" ms (" + languages + ")"), std::string::npos) << warm[0];
    engine->stop();
    driver->runUntilIdle();
  }
}

}  // namespace
}  // namespace corvane::test
