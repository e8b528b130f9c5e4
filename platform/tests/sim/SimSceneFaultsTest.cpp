#include "SimFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Support/FailingReaddir.h"
#include "platform/linux/ProcessRunner.h"
#include "platform/sim/SimVolumes.h"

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

// A Trash whose listing fails part-way (a disk that stops answering) fails the run, as the
// Finder reports a Trash it could not empty; the next run empties it.
TEST_F(SimSceneFaultsTest, ATrashThatCannotBeListedFailsTheRun) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("vorn-sim-trash-" + std::to_string(::getpid()));
  const char* oldHome = std::getenv("HOME");
  const std::string kept = oldHome ? oldHome : "";
  ::setenv("HOME", home.c_str(), 1);
  // The disks' folder holds the start-up disk's link: it is listed first, in four reads (".",
  // "..", the link and the end); then the Trash's, in six.
  mac->volumes()->setFolder(home / "Volumes");
  for (int reads : {0, 4, 7}) {
    SCOPED_TRACE(reads);
    fs::create_directories(home / ".Trash");
    for (const char* name : {"a", "b", "c"}) std::ofstream(home / ".Trash" / name) << name;
    ProcessResult failed;
    corvane::test::failReaddirAfter(reads);
    EXPECT_NO_THROW(failed = emptyTrash());
    corvane::test::failReaddirAfter(-1);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.errors.rfind("the Trash could not be read: ", 0), 0u) << failed.errors;
    const auto emptied = emptyTrash();
    EXPECT_EQ(emptied.status, 0) << emptied.errors;
    EXPECT_TRUE(fs::is_empty(home / ".Trash"));
  }
  if (oldHome)
    ::setenv("HOME", kept.c_str(), 1);
  else
    ::unsetenv("HOME");
  fs::remove_all(home);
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
