#include "SimFixture.h"

#include "platform/linux/ProcessRunner.h"

namespace platform::sim::testing {

class SimSceneFaultsTest : public SimFixture {
 protected:
  ProcessResult emptyTrash() {
    ProcessRequest request;
    request.executable = "/usr/bin/osascript";
    request.arguments = {"-e", "tell application \"Finder\" to empty the trash"};
    request.readErrors = true;
    return mac->processes()->run(request);
  }
};

// A scene's faults fail the operations they name, as many times as they say,
// and leave the others alone.
TEST_F(SimSceneFaultsTest, AFaultOfTheSceneFailsItsOperationAsManyTimesAsItSays) {
  load(R"({"faults":[{"operation":"finder.empty","code":1,"description":"The Trash is in use.","count":2},
                     {"operation":"events.warp"}]})");
  for (int call = 0; call < 2; ++call) {
    const auto failed = emptyTrash();
    EXPECT_EQ(failed.status, 1) << call;
    EXPECT_EQ(failed.errors, "The Trash is in use.") << call;
  }
  const auto third = emptyTrash();
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.errors, "");
  // A fault without a count fails every call.
  for (int call = 0; call < 3; ++call) EXPECT_FALSE(p.eventTap->warpMouseCursorPosition({10, 10})) << call;
}

TEST_F(SimSceneFaultsTest, AFaultListThatCannotBeReadIsRefusedWithItsReason) {
  const struct {
    const char* scene;
    const char* reason;
  } cases[] = {
      {R"({"faults":[3]})", "a fault is not an object"},
      {R"({"faults":[{"code":1}]})", "a fault needs an 'operation'"},
      {R"({"faults":[{"operation":""}]})", "a fault needs an 'operation'"},
      {R"({"faults":[{"operation":"finder.empty","count":0}]})", "fault 'finder.empty': 'count' is -1 or positive"},
  };
  for (const auto& c : cases) {
    const auto error = mac->loadScene(boost::json::parse(c.scene));
    ASSERT_TRUE(error) << c.scene;
    EXPECT_EQ(*error, c.reason) << c.scene;
  }
}

}  // namespace platform::sim::testing
