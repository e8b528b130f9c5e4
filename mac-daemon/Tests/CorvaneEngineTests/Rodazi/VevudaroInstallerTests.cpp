// The local model stage: the shipped revision, the installed marker, and the stage run by the stand-in script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CorvaneEngine/Rodazi/VevudaroInstaller.h"
#include "InstallerTestKit.h"

namespace corvane {
namespace {

using namespace installer_test;
using VState = VevudaroInstaller::State;
namespace fs = std::filesystem;

TEST(VevudaroInstaller, RevisionOfAnInstallScript) {
  struct Case {
    const char* script;
    std::optional<std::string> revision;
  } cases[] = {
      {"#!/bin/bash\nVEVUDARO_MODEL_REVISION=\"r-12\"\n", "r-12"},
      {"VEVUDARO_MODEL_REVISION='r 3' \n", "r 3"},
      {"VEVUDARO_MODEL_REVISION=r4\nVEVUDARO_MODEL_REVISION=r5\n", "r4"},
      {"VEVUDARO_MODEL_REVISION=\nVEVUDARO_MODEL_REVISION=r5\n", std::nullopt},
      {"VEVUDARO_MODEL_REVISION=\"\"\n", std::nullopt},
      {"  VEVUDARO_MODEL_REVISION=r6\n", std::nullopt},
      {"echo no revision\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VevudaroInstaller::revision(std::string_view(c.script)), c.revision) << c.script;
}

TEST(VevudaroInstaller, WhenToInstall) {
  struct Case {
    std::optional<bool> wanted;
    bool wasInstalled, isCurrent, arm, install;
  } cases[] = {
      {true, false, false, true, true},          {true, true, true, true, false},
      {false, true, false, true, false},         {std::nullopt, true, false, true, true},
      {std::nullopt, false, false, true, false}, {true, false, false, false, false},
      {std::nullopt, true, false, false, false}, {std::nullopt, true, true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VevudaroInstaller::shouldInstall(c.wanted, c.wasInstalled, c.isCurrent, c.arm), c.install)
        << c.wanted.value_or(false) << c.wasInstalled << c.isCurrent << c.arm;
  EXPECT_EQ(VevudaroInstaller::downloadSize, "2.7 GB");
}

class VevudaroStage : public InstallerFixture {
 protected:
  std::shared_ptr<VevudaroInstaller> model() {
    auto made = VevudaroInstaller::make(RodaziInstance(instance), agent, std::make_shared<SystemProcessRunner>());
    made->onState = [this](const VState& s) {
      std::lock_guard g(seenLock);
      seen.push_back(s);
    };
    made->onLog = [this](const std::string& l) {
      std::lock_guard g(seenLock);
      lines.push_back(l);
    };
    return made;
  }
  std::vector<VState> seen;
};

TEST_F(VevudaroStage, TheMarkerDecidesWhatIsCurrent) {
  auto m = model();
  ASSERT_TRUE(m->revision());
  EXPECT_EQ(m->state(), VState::missing());
  EXPECT_FALSE(m->wasInstalled());
  fs::create_directories(m->directory());
  std::ofstream(m->marker()) << *m->revision() << "\n";
  EXPECT_FALSE(m->isCurrent()) << "no launcher";
  std::ofstream(m->launcher()) << "#!/bin/bash\n";
  EXPECT_FALSE(m->wasInstalled()) << "not executable";
  EXPECT_FALSE(m->isCurrent());
  ::chmod(m->launcher().c_str(), 0755);
  EXPECT_TRUE(m->wasInstalled());
  EXPECT_TRUE(m->isCurrent());
  EXPECT_EQ(model()->state(), VState::installed());
  std::ofstream(m->marker(), std::ios::trunc) << "older\n";
  EXPECT_FALSE(m->isCurrent());
  fs::remove(m->marker());
  EXPECT_FALSE(m->isCurrent());
}

// The script is read as UTF-8 text: one that is not names no revision, so no
// marker makes its model current.
TEST_F(VevudaroStage, TextThatIsNotUtf8CountsAsUnreadable) {
  struct Case {
    std::string script, marker;
    bool current;
  } cases[] = {
      {"VEVUDARO_MODEL_REVISION=r\xFF\n", "r\xFF\n", false},
      {"VEVUDARO_MODEL_REVISION=r1\n# caf\xE9\n", "r1\n", false},
      {"VEVUDARO_MODEL_REVISION=r\xC3\xA9\n", "r\xC3\xA9\n", true},
  };
  for (const auto& c : cases) {
    auto own = VevudaroInstaller::make(RodaziInstance(instance), ownAgent(c.script), std::make_shared<SystemProcessRunner>());
    fs::create_directories(own->directory());
    std::ofstream(own->marker(), std::ios::trunc) << c.marker;
    std::ofstream(own->launcher(), std::ios::trunc) << "#!/bin/bash\n";
    ::chmod(own->launcher().c_str(), 0755);
    EXPECT_EQ(own->revision().has_value(), c.current) << c.script;
    EXPECT_EQ(own->isCurrent(), c.current) << c.script;
  }
}

TEST_F(VevudaroStage, TheStageInstallsTheModel) {
  auto m = model();
  ASSERT_TRUE(finish(ctx, m->install()));
  EXPECT_TRUE(m->isCurrent());
  EXPECT_EQ(m->state(), VState::installed());
  std::lock_guard g(seenLock);
  EXPECT_THAT(seen, ::testing::ElementsAre(VState::installing("libraries"),
                                           VState::installing("libraries (the stand-in downloads nothing)"),
                                           VState::installing("model standin-1 in place"), VState::installed()));
  EXPECT_EQ(lines.back(), "install.sh pelicula: exit 0");
}

TEST_F(VevudaroStage, FailuresSayWhy) {
  faults("vevudaro-marker=older\n");
  auto m = model();
  EXPECT_FALSE(finish(ctx, m->install()));
  EXPECT_EQ(m->state(), VState::failed("the install ended without the model's marker"));
  faults("fail=vevudaro\n");
  EXPECT_FALSE(finish(ctx, m->install()));
  EXPECT_EQ(m->state(), VState::failed("vevudaro: failed (a fault the test asked for)"));
  faults("quiet-exit=4\n");
  EXPECT_FALSE(finish(ctx, m->install()));
  EXPECT_EQ(m->state(), VState::failed("install.sh exited with 4"));
  auto unstartable = VevudaroInstaller::make(RodaziInstance(instance), agent, std::make_shared<UnstartableRunner>());
  std::vector<std::string> said;
  unstartable->onLog = [&](const std::string& l) { said.push_back(l); };
  EXPECT_FALSE(finish(ctx, unstartable->install()));
  EXPECT_EQ(unstartable->state(), VState::failed("cannot start /bin/bash: No such file or directory"));
  EXPECT_EQ(said, (std::vector<std::string>{"install.sh pelicula: cannot start /bin/bash: No such file or directory"}));
}

}  // namespace
}  // namespace corvane
