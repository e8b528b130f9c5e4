// The coding-session worker's installer, over the package's stand-in script and scripts of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../Rodazi/InstallerTestKit.h"
#include "CorvaneEngine/Ridirir/RidirirInstaller.h"

namespace corvane::ridirir_installer_tests {

using installer_test::finish;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

class RidirirInstall : public installer_test::InstallerFixture {
 protected:
  std::vector<std::string> stages;
  std::optional<std::string> install(const RidirirInstaller& installer) {
    auto onStage = [this](const std::string& s) {
      std::lock_guard g(seenLock);
      stages.push_back(s);
    };
    return finish(ctx, const_cast<RidirirInstaller&>(installer).install(onStage));
  }
  RidirirInstaller own(const std::string& script) {
    return RidirirInstaller(instance, ownAgent(script), std::make_shared<SystemProcessRunner>());
  }
};

TEST_F(RidirirInstall, ThePackagesScriptInstallsTheStandInWorker) {
  RidirirInstaller installer(instance, agent, std::make_shared<SystemProcessRunner>());
  EXPECT_FALSE(installer.isInstalled());
  EXPECT_EQ(install(installer), std::nullopt);
  EXPECT_THAT(stages, ElementsAre("uv", "python", "sdk"));
  EXPECT_TRUE(installer.isInstalled());
  EXPECT_EQ(installer.launcher(), instance / "tools/ridirir/ridirir.sh");
  EXPECT_EQ(RidirirInstaller::defaultInstance(), root / "home/Library/Application Support/Vorn/Agent");
}

TEST_F(RidirirInstall, StagesComeFromTheStartsOfLines) {
  const struct {
    const char* line;
    std::optional<std::string> stage;
  } cases[] = {{"ridirir: installing the SDK", "sdk"}, {"uv: 0.4", "uv"},   {"python: 3.12", "python"},
               {"ridirir: done", std::nullopt},        {" uv: x", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(RidirirInstaller::stage(c.line), c.stage) << c.line;
}

TEST_F(RidirirInstall, FailuresBecomeSentences) {
  const std::string mkLauncher = "mkdir -p \"$INSTANCE_DIR/tools/ridirir\"; echo > \"$INSTANCE_DIR/tools/ridirir/ridirir.sh\"\n";
  const struct {
    std::string script;
    std::string failure;
    std::vector<std::string> stages;
  } cases[] = {
      {"echo 'python: 3'\necho 'ridirir: installing'\necho 'no room left'\nexit 1\n", "no room left", {"python", "sdk"}},
      {"exit 1\n", "install.sh exited with 1", {}},
      {"echo 'uv: ok'\nexit 0\n", std::string(RidirirInstaller::noLauncher), {"uv"}},
      {mkLauncher + "exit 0\n", std::string(RidirirInstaller::noLauncher), {}},  // not executable
  };
  for (const auto& c : cases) {
    stages.clear();
    fs::remove_all(instance / "tools");
    auto installer = own(c.script);
    EXPECT_EQ(install(installer), c.failure) << c.script;
    EXPECT_EQ(stages, c.stages) << c.script;
    EXPECT_FALSE(installer.isInstalled()) << c.script;
  }
  EXPECT_EQ(install(RidirirInstaller(instance, std::nullopt, std::make_shared<SystemProcessRunner>())),
            std::string(RidirirInstaller::noAgent));
  EXPECT_EQ(install(RidirirInstaller(instance, agent, std::make_shared<installer_test::UnstartableRunner>())),
            "cannot start /bin/bash: No such file or directory");
}

// Records what it was asked to run and plays the lines and status it was given.
class RecordingRunner final : public ProcessRunning {
 public:
  std::vector<std::string> lines;
  int32_t status = 0;
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  boost::asio::awaitable<platform::Result<int32_t>> run(std::filesystem::path exe, std::vector<std::string> args,
                                                        std::map<std::string, std::string> env, OnLine onLine, Limit) override {
    executable = std::move(exe);
    arguments = std::move(args);
    environment = std::move(env);
    for (const auto& l : lines) onLine(l);
    co_return status;
  }
};

TEST_F(RidirirInstall, TheScriptRunsWithItsStageAndExactlyFourVariables) {
  auto runner = std::make_shared<RecordingRunner>();
  runner->lines = {"uv: fetched", "uv: again", ""};
  runner->status = 3;
  RidirirInstaller installer(instance, agent, runner);
  // The last line was empty: the status says what happened.
  EXPECT_EQ(install(installer), "install.sh exited with 3");
  EXPECT_EQ(runner->executable, "/bin/bash");
  EXPECT_THAT(runner->arguments, ElementsAre((agent / "install.sh").string(), "ridirir"));
  EXPECT_EQ(runner->environment, (std::map<std::string, std::string>{
                                     {"INSTANCE_DIR", instance.string()},
                                     {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin"},
                                     {"HOME", (root / "home").string()},
                                     {"LANG", "en_US.UTF-8"}}));
  // Every announcing line is reported; the service drops repeats.
  EXPECT_THAT(stages, ElementsAre("uv", "uv"));
}

}  // namespace corvane::ridirir_installer_tests
