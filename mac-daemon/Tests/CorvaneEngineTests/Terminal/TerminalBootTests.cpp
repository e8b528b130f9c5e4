#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Terminal/TerminalBoot.h"
#include "CorvaneEngine/Terminal/TerminalService.h"
#include "FakeTmux.h"

using namespace corvane;
using corvane::test::FakeTmux;
using corvane::test::FakeWindow;

namespace {
struct BootRig {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FakeTmux> tmux = std::make_shared<FakeTmux>();
  int makes = 0;
  bool failMake = false;
  std::vector<std::string> logs;

  std::shared_ptr<TerminalBoot> boot(bool available = true) {
    return TerminalBoot::make(ctx, available, [this]() -> std::shared_ptr<TerminalService> {
      ++makes;
      if (failMake) return nullptr;
      return TerminalService::make(ctx, tmux, std::make_shared<FakeWindow>(), "/", {});
    });
  }
};
}  // namespace

TEST(TerminalBoot, MakesOneServiceAndKeepsIt) {
  BootRig rig;
  auto boot = rig.boot();
  boot->setLog([&](const std::string& l) { rig.logs.push_back(l); });
  int handed = 0;
  boot->ifReady([&](TerminalService&) { ++handed; });  // never makes one
  rig.driver.poll();
  EXPECT_EQ(rig.makes, 0);
  boot->withService([&](TerminalService&) { ++handed; });
  boot->prepare([&](std::shared_ptr<TerminalService> s) { handed += s ? 1 : 0; });
  boot->withService([&](TerminalService&) { ++handed; });
  rig.driver.poll();
  EXPECT_EQ(rig.makes, 1);
  EXPECT_EQ(handed, 3);
  EXPECT_EQ(rig.logs, std::vector<std::string>{"terminal · tmux pronto"});
  EXPECT_FALSE(boot->failed());
}

TEST(TerminalBoot, AFailedMakeHoldsUntilTheNextPrepare) {
  BootRig rig;
  rig.failMake = true;
  auto boot = rig.boot();
  boot->setLog([&](const std::string& l) { rig.logs.push_back(l); });
  std::optional<bool> result;
  boot->prepare([&](std::shared_ptr<TerminalService> s) { result = s != nullptr; });
  rig.driver.poll();
  EXPECT_EQ(result, false);
  EXPECT_TRUE(boot->failed());
  EXPECT_EQ(rig.logs.back(), "terminal · o tmux não ficou pronto · desligado até ligarem de novo");
  int handed = 0;
  boot->withService([&](TerminalService&) { ++handed; });
  rig.driver.poll();
  EXPECT_EQ(rig.makes, 1);  // no new attempt
  rig.failMake = false;
  boot->prepare();
  boot->withService([&](TerminalService&) { ++handed; });
  rig.driver.poll();
  EXPECT_EQ(rig.makes, 2);
  EXPECT_EQ(handed, 1);
  EXPECT_FALSE(boot->failed());

  BootRig none;
  auto unavailable = none.boot(false);
  unavailable->prepare();
  none.driver.poll();
  EXPECT_EQ(none.makes, 0);
  EXPECT_FALSE(unavailable->current());
}

TEST(TerminalBoot, SweepsStartOncePerServiceWhicheverComesFirst) {
  for (bool sweepsFirst : {true, false}) {
    BootRig rig;
    rig.tmux->add(1);
    auto boot = rig.boot();
    if (sweepsFirst) boot->startSweeps();
    boot->prepare();
    if (!sweepsFirst) boot->startSweeps();
    rig.driver.poll();
    const int before = rig.tmux->listings;
    rig.driver.runFor(std::chrono::seconds(601));
    EXPECT_EQ(rig.tmux->listings, before + 1) << sweepsFirst;  // exactly one timer
    // First found idle at the first sweep (10 minutes), closed by the sweep 24 hours later.
    rig.driver.runFor(std::chrono::hours(24) - std::chrono::minutes(2));
    EXPECT_EQ(rig.tmux->records.size(), 1u) << sweepsFirst;
    rig.driver.runFor(std::chrono::minutes(10));
    EXPECT_TRUE(rig.tmux->records.empty()) << sweepsFirst;
  }
}
