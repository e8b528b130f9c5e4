// The engine's one input injector and its default probes over the stand-in Mac.
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "EngineFixture.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {

namespace {

class EngineInput : public EngineTest {
 protected:
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  void buildOnMac() {
    build([&](Engine::Collaborators& c) { c.platform = mac->platform(); });
  }
};

TEST_F(EngineInput, TheEngineMakesOneInjectorAndPressesKeysThroughIt) {
  buildOnMac();
  ASSERT_TRUE(engine->input());
  EXPECT_TRUE(engine->keyStroke("return", {KeyModifier::command}));
  EXPECT_FALSE(engine->keyStroke("nokey", {}));
  driver->runUntilIdle();
  auto posted = mac->postedEvents();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].event.integerField(platform::EventField::keyboardEventKeycode), 36);
  EXPECT_EQ(posted[0].event.flags, platform::EventFlags::command);
  EXPECT_EQ(posted[0].event.integerField(platform::EventField::eventSourceUserData), syntheticMarker);

  // The injector's log lines reach the engine's log.
  mac->inject("events.create.blank", {});
  engine->input()->magnify({10, 10}, 0.1, ScrollPhase::changed);
  driver->runUntilIdle();
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "gesto magnify nativo indisponível; usando Cmd+scroll"), lines.end());
}

TEST_F(EngineInput, DefaultProbesReadTheMac) {
  buildOnMac();
  const auto& c = engine->collaborators();
  ASSERT_TRUE(c.frontmostApp && c.focusReader && c.selectionReader && c.precisionReader);
  auto front = c.frontmostApp();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleId, std::optional<std::string>("com.qorm.sim.TextPad"));
  EXPECT_EQ(c.precisionProbeLimit, 0.18);
  // The given readers are kept.
  auto given = collaborators();
  given.platform = mac->platform();
  given.frontmostApp = [] { return std::optional<FrontmostApp>(FrontmostApp{7, std::nullopt}); };
  auto other = Engine::make(ctx, testConfig(), std::move(given));
  EXPECT_EQ(other->collaborators().frontmostApp()->pid, 7);
}

}  // namespace

}  // namespace corvane::test
