#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Services/LidAwakeService.h"

using namespace corvane;
using LidArgs = std::vector<std::string>;

namespace {

// A recording power tool with scripted answers, a scripted power reading and a
// clock the test moves; the marker lives in a fresh folder.
struct LidAwakeRig {
  std::filesystem::path dir;
  std::vector<LidArgs> runs;
  std::vector<std::string> lines;
  std::string listing = "System-wide power settings:\n SleepDisabled\t\t0\n";
  int32_t listStatus = 0;
  int32_t holdStatus = 0;
  int32_t restoreStatus = 0;
  PowerReading reading{false, 100, LidThermal::nominal};
  double clock = 1000;

  LidAwakeRig() {
    dir = std::filesystem::temp_directory_path() /
          ("lid-awake-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  ~LidAwakeRig() { std::filesystem::remove_all(dir); }
  std::filesystem::path marker() const { return dir / "Wendrel" / "lid-awake.json"; }

  LidAwakeSystem system() {
    return {[this](const LidArgs& a) {
              runs.push_back(a);
              if (a == LidArgs{"-g"}) return LidAwakeSystem::Run{listStatus, listStatus == 0 ? listing : ""};
              if (a == LidArgs{"-a", "disablesleep", "1"}) return LidAwakeSystem::Run{holdStatus, ""};
              return LidAwakeSystem::Run{restoreStatus, ""};
            },
            [this] { return reading; }, [this] { return clock; }, marker()};
  }
  LidAwakeService make() {
    return LidAwakeService(system(), [this](const std::string& l) { lines.push_back(l); });
  }
  std::vector<LidArgs> takeRuns() { return std::exchange(runs, {}); }
  std::vector<std::string> takeLines() { return std::exchange(lines, {}); }
};

const LidArgs lidHoldArgs{"-a", "disablesleep", "1"};
const LidArgs lidRestoreArgs{"-a", "disablesleep", "0"};
using LidAnswer = LidAwakeService::Answer;

}  // namespace

TEST(LidAwakeService, StartRenewAndLapse) {
  LidAwakeRig rig;
  auto service = rig.make();
  EXPECT_EQ(service.hold(), (LidAnswer{true, std::nullopt}));
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{{"-g"}, lidHoldArgs}));
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa ligada (antes: normal)"}));
  EXPECT_EQ(Files::read(rig.marker()), R"({"previous":false})");
  EXPECT_EQ((std::filesystem::status(rig.marker()).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  rig.clock += 30;
  EXPECT_EQ(service.hold(), (LidAnswer{true, std::nullopt}));
  EXPECT_TRUE(rig.takeRuns().empty());

  rig.clock = 1030 + 119.9;
  service.hostGone();
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"o host desconectou · a trava segue até 120 s sem renovação"}));
  service.watch();
  EXPECT_TRUE(rig.takeRuns().empty());
  EXPECT_TRUE(service.state().holding);

  rig.clock = 1030 + 120;
  service.watch();
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{lidRestoreArgs}));
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: o host parou de renovar"}));
  EXPECT_FALSE(std::filesystem::exists(rig.marker()));
  EXPECT_EQ(service.state(), (LidAwakeService::State{false, false, false, 1000 + 30}));

  service.hostGone();  // idle: nothing
  EXPECT_TRUE(rig.takeLines().empty());
}

TEST(LidAwakeService, PowerEndsAndRefusesHolds) {
  LidAwakeRig rig;
  auto service = rig.make();
  rig.reading = {true, 14, LidThermal::nominal};
  EXPECT_EQ(service.hold(), (LidAnswer{false, "battery_low_start"}));
  EXPECT_TRUE(rig.takeRuns().empty());
  EXPECT_TRUE(rig.takeLines().empty());

  rig.reading = {true, 15, LidThermal::nominal};
  EXPECT_TRUE(service.hold().held);
  rig.takeRuns();
  rig.takeLines();
  rig.reading = {true, 11, LidThermal::fair};
  service.watch();
  EXPECT_TRUE(service.state().holding);
  rig.reading = {true, 10, LidThermal::nominal};
  service.watch();
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: bateria em 10 % ou menos"}));
  rig.reading = {true, 12, LidThermal::nominal};
  EXPECT_EQ(service.hold(), (LidAnswer{false, "battery_low_start"}));

  rig.reading = {false, std::nullopt, LidThermal::nominal};
  EXPECT_TRUE(service.hold().held);
  rig.takeLines();
  rig.reading = {false, std::nullopt, LidThermal::serious};
  service.watch();
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: Mac quente"}));
  EXPECT_FALSE(service.state().holding);
}

TEST(LidAwakeService, SleepAlreadyDisabledIsLeftAlone) {
  LidAwakeRig rig;
  rig.listing = " SleepDisabled\t\t1\n";
  auto service = rig.make();
  EXPECT_TRUE(service.hold().held);
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa ligada (antes: já desligado)"}));
  EXPECT_EQ(Files::read(rig.marker()), R"({"previous":true})");
  service.release("o host soltou");
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{{"-g"}, lidHoldArgs}));  // never "0"
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: o host soltou"}));
  EXPECT_FALSE(std::filesystem::exists(rig.marker()));
}

TEST(LidAwakeService, RefusedStarts) {
  {
    LidAwakeRig rig;
    rig.listStatus = 1;
    auto service = rig.make();
    EXPECT_EQ(service.hold(), (LidAnswer{false, "refused"}));
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"pmset não leu o ajuste atual · trava recusada"}));
    EXPECT_FALSE(std::filesystem::exists(rig.marker()));
  }
  {
    LidAwakeRig rig;
    rig.holdStatus = 1;
    auto service = rig.make();
    EXPECT_EQ(service.hold(), (LidAnswer{false, "refused"}));
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"pmset recusou desligar o sono"}));
    EXPECT_FALSE(std::filesystem::exists(rig.marker()));
    EXPECT_EQ(service.state(), LidAwakeService::State{});
  }
  {
    // The marker's folder is a file: no marker, so sleep is never disabled.
    LidAwakeRig rig;
    std::filesystem::create_directories(rig.dir);
    std::ofstream(rig.dir / "Wendrel") << "not a folder";
    auto service = rig.make();
    EXPECT_EQ(service.hold(), (LidAnswer{false, "refused"}));
    EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{{"-g"}}));
    EXPECT_FALSE(service.state().holding);
  }
}

TEST(LidAwakeService, OwedRestoreIsRetriedOrResumed) {
  LidAwakeRig rig;
  auto service = rig.make();
  EXPECT_TRUE(service.hold().held);
  rig.takeRuns();
  rig.takeLines();
  rig.restoreStatus = 1;
  service.release("o host soltou");
  EXPECT_EQ(rig.takeLines(),
            (std::vector<std::string>{"pmset recusou devolver o sono (o host soltou) · nova tentativa em 15 s"}));
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{lidRestoreArgs}));
  EXPECT_TRUE(std::filesystem::exists(rig.marker()));
  EXPECT_TRUE(service.state().unrestored);

  service.watch();
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{lidRestoreArgs}));
  EXPECT_EQ(rig.takeLines(),
            (std::vector<std::string>{"pmset recusou devolver o sono (nova tentativa) · nova tentativa em 15 s"}));

  rig.clock += 10;
  EXPECT_EQ(service.hold(), (LidAnswer{true, std::nullopt}));  // resumes without the tool
  EXPECT_TRUE(rig.takeRuns().empty());
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa retomada antes de o sono voltar"}));
  EXPECT_EQ(service.state(), (LidAwakeService::State{true, false, false, 1010}));

  rig.restoreStatus = 0;
  rig.clock += 120;
  service.watch();
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: o host parou de renovar"}));
  EXPECT_FALSE(std::filesystem::exists(rig.marker()));
}

TEST(LidAwakeService, LeftoverRepairedAtStart) {
  LidAwakeRig rig;
  {
    auto crashed = rig.make();
    EXPECT_TRUE(crashed.hold().held);
  }
  rig.takeRuns();
  rig.takeLines();
  auto service = rig.make();
  service.restoreIfLeftOn();
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{lidRestoreArgs}));
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: deixada ligada na partida anterior"}));
  EXPECT_FALSE(std::filesystem::exists(rig.marker()));

  const char* malformed[] = {"", "[]", "{\"previous\":1}", "{\"other\":true}", "{\"previous\":false,\"x\":2}", "{"};
  for (const char* text : malformed) {
    ASSERT_FALSE(Files::writeAtomically(rig.marker(), text));
    auto fresh = rig.make();
    fresh.restoreIfLeftOn();
    EXPECT_TRUE(rig.takeRuns().empty()) << text;
    EXPECT_EQ(fresh.state(), LidAwakeService::State{}) << text;
  }
  ASSERT_FALSE(Files::writeAtomically(rig.marker(), R"({"previous":true})"));
  auto fresh = rig.make();
  fresh.restoreIfLeftOn();
  EXPECT_TRUE(rig.takeRuns().empty());  // sleep was disabled before: leave it
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: deixada ligada na partida anterior"}));
}

TEST(LidAwakeService, TerminateTries) {
  LidAwakeRig rig;
  auto service = rig.make();
  int pauses = 0;
  EXPECT_TRUE(service.terminate(3, [&] { ++pauses; }));
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(rig.takeLines().empty());

  EXPECT_TRUE(service.hold().held);
  rig.takeRuns();
  rig.takeLines();
  rig.restoreStatus = 1;
  EXPECT_FALSE(service.terminate(3, [&] { ++pauses; }));
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(rig.takeRuns(), (std::vector<LidArgs>{lidRestoreArgs, lidRestoreArgs, lidRestoreArgs}));
  auto lines = rig.takeLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "o sono não voltou antes de o ajudante sair · o marcador fica para a próxima partida");
  EXPECT_TRUE(std::filesystem::exists(rig.marker()));

  rig.restoreStatus = 0;
  EXPECT_TRUE(service.terminate(0, [&] { ++pauses; }));  // at least one try
  EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"trava de tampa solta: o ajudante vai sair"}));
}
