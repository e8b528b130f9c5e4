#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/Rodazi/AgentMode.h"

using namespace corvane;

namespace {

// 2026-12-17T12:00:00Z plus `s` seconds.
HostClock::WallTime modeTime(double s) {
  return HostClock::WallTime(std::chrono::seconds(1'797'508'800)) +
         std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

class AgentModeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/agent-mode-XXXXXX";
    dir = ::mkdtemp(pattern);
    file = dir / "Vorn" / "agent-mode.json";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void put(const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  std::filesystem::path dir, file;
};

}  // namespace

TEST(AgentMode, FreeBoundsAndWholeSecondEnd) {
  const struct {
    int64_t minutes;
    double start;
    double end;
  } cases[] = {
      {0, 0, 60}, {-5, 0, 60}, {1, 0, 60}, {481, 0, 480 * 60}, {10000, 0, 480 * 60}, {30, 0.750, 30 * 60},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AgentMode::free(c.minutes, modeTime(c.start)).freeUntil, modeTime(c.end)) << c.minutes;
}

TEST(AgentMode, FreeOnlyWhileStrictlyLater) {
  auto mode = AgentMode::free(30, modeTime(0));
  EXPECT_TRUE(mode.isFree(modeTime(1799)));
  EXPECT_FALSE(mode.isFree(modeTime(1800)));
  EXPECT_FALSE(AgentMode::normal().isFree(modeTime(0)));

  HostClock::useVirtualTime(HostClock::now(), modeTime(1800));
  EXPECT_EQ(mode.wireText(), "normal");
  EXPECT_EQ(mode.wireExpiry(), std::nullopt);
  HostClock::useVirtualTime(HostClock::now(), modeTime(60));
  EXPECT_EQ(mode.wireText(), "free");
  EXPECT_EQ(mode.wireExpiry(), "2026-12-17T12:30:00Z");
  HostClock::useRealTime();
}

TEST_F(AgentModeFile, SaveAndLoad) {
  auto mode = AgentMode::free(30, modeTime(0.5));
  ASSERT_EQ(mode.save(file), std::nullopt);  // the folder did not exist yet
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*Files::read(file), R"({"freeUntil":"2026-12-17T12:30:00Z"})");
  EXPECT_EQ(AgentMode::load(file, modeTime(60)), mode);
  EXPECT_EQ(AgentMode::load(file, modeTime(1800)), AgentMode::normal());

  ASSERT_EQ(AgentMode::normal().save(file), std::nullopt);
  EXPECT_EQ(*Files::read(file), "{}");
  EXPECT_EQ(AgentMode::load(file, modeTime(0)), AgentMode::normal());
}

// "freeUntil" is read in the internet form: whole seconds, "Z" or an offset with or without its colon.
TEST_F(AgentModeFile, FreeUntilIsReadInTheInternetForm) {
  const auto until = AgentMode::free(30, modeTime(0.5));  // 12:30:00Z
  const struct {
    const char* text;
    bool free;
  } rows[] = {
      {R"({"freeUntil":"2026-12-17T12:30:00Z"})", true},
      {R"({"freeUntil":"2026-12-17T13:30:00+01:00"})", true},
      {R"({"freeUntil":"2026-12-17T13:30:00+0100"})", true},
      {R"({"freeUntil":"2026-12-17T12:30:00.500Z"})", false},
      {R"({"freeUntil":"2026-12-17 12:30:00Z"})", false},
  };
  for (const auto& r : rows) {
    put(r.text);
    EXPECT_EQ(AgentMode::load(file, modeTime(60)), r.free ? until : AgentMode::normal()) << r.text;
  }
}

TEST_F(AgentModeFile, LoadNeverFails) {
  EXPECT_EQ(AgentMode::load(file, modeTime(0)), AgentMode::normal());  // missing
  for (const char* text : {"", "{}", "[]", "not json", R"({"freeUntil":12})", R"({"freeUntil":"tomorrow"})",
                           R"({"freeUntil":"2026-12-17T11:59:00Z"})"}) {
    put(text);
    EXPECT_EQ(AgentMode::load(file, modeTime(0)), AgentMode::normal()) << text;
  }
}
