// The engine's window-stills routes: a person's request starts a run (the
// assistant's is refused), picking a tab stops the run and a departing
// viewer's run is dropped. Acknowledgements are checked end to end.
#include <gtest/gtest.h>

#include "CorvaneEngine/Windows/WindowShotService.h"
#include "platform/sim/SimMac.h"
#include "../Engine/EngineFixture.h"

namespace corvane::test {
namespace {

// Pictures that are never there: every window fails, one call at a time, and
// the run stays open between windows until the test lets it go on.
struct HeldShooter final : WindowShooting {
  std::vector<std::vector<int64_t>> asked;
  boost::asio::awaitable<void> shoot(std::vector<int64_t> ids, int64_t, Each each) override {
    asked.push_back(ids);
    for (auto id : ids) {
      if (!co_await each(id, std::nullopt)) co_return;
      co_await after(std::chrono::seconds(1));
    }
  }
};

class EngineWindowShots : public EngineTest {
 protected:
  std::shared_ptr<HeldShooter> shooter = std::make_shared<HeldShooter>();
  // The tab opening a pick starts runs against a Mac (its window is not there).
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  static constexpr ViewerId person = 3, agent = 4;

  void SetUp() override {
    EngineTest::SetUp();
    build([&](Engine::Collaborators& c) {
      c.tabs.windowShooter = shooter;
      c.platform = mac->platform();
    });
    channel->authenticate(person);
    channel->authenticate(agent);
    engine->core().withViewer(agent, [](Viewer& v) { v.role = "agent"; });
  }
  ClientMessage shots(int64_t seq) {
    WindowShotRequest r;
    r.seq = seq;
    r.windowIds = {41, 42};
    r.width = 480;
    return ClientMessage{client::WindowShots{r}};
  }
  WindowShotService* service() { return engine->component<WindowShotService>(); }
};

TEST_F(EngineWindowShots, APersonsRequestRunsAndTheAssistantsIsRefused) {
  engine->handle(agent, shots(1));
  driver->runUntilIdle();
  EXPECT_TRUE(shooter->asked.empty());
  const auto refused = logs();
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "visão: pedido de fotos da Rodazi recusado"), 1);
  EXPECT_TRUE(channel->typesTo(agent).empty());

  engine->handle(person, shots(2));
  driver->runFor(std::chrono::milliseconds(10));
  ASSERT_EQ(shooter->asked.size(), 1u);
  EXPECT_TRUE(service()->running(person));
  EXPECT_EQ(channel->typesTo(person), std::vector<std::string>{"window_shot_failed"});
  driver->runUntilIdle();
  EXPECT_EQ(channel->typesTo(person), (std::vector<std::string>{"window_shot_failed", "window_shot_failed"}));
  EXPECT_FALSE(service()->running(person));
}

TEST_F(EngineWindowShots, PickingATabStopsTheRunAndADepartureDropsIt) {
  struct Row {
    const char* name;
    std::function<void(Engine&)> end;
    bool logsStop;
  };
  const Row rows[] = {
      {"tab activate", [](Engine& e) { e.handle(person, ClientMessage{client::TabActivate{7}}); }, true},
      {"tab open", [](Engine& e) { e.handle(person, ClientMessage{client::TabOpen{41}}); }, true},
      {"departure", [](Engine& e) { e.viewerGone(person); }, false},
  };
  int64_t seq = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    journal.clear();
    channel->authenticate(person);
    engine->handle(person, shots(++seq));
    driver->runFor(std::chrono::milliseconds(10));
    ASSERT_TRUE(service()->running(person));
    auto failures = [&] {
      const auto types = channel->typesTo(person);
      return std::count(types.begin(), types.end(), "window_shot_failed");
    };
    const auto failedBefore = failures();
    row.end(*engine);
    EXPECT_FALSE(service()->running(person));
    driver->runFor(std::chrono::seconds(3));
    EXPECT_EQ(failures(), failedBefore) << "the second window is never tried";
    const auto lines = logs();
    const auto stopLines =
        std::count(lines.begin(), lines.end(), "fotos paradas: escolha chegou · seq " + std::to_string(seq));
    EXPECT_EQ(stopLines, row.logsStop ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvane::test
