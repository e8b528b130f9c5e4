#include <gtest/gtest.h>

#include <vector>

#include "platform/tests/linux/DesktopSchemas.h"

namespace fs = std::filesystem;
using platform::testing::animationsKey;
using platform::testing::memorySettings;
using platform::testing::schemaFolder;
using platform::testing::setAnimations;

namespace {

// What an event loop over the default main context does between two events.
void spin() {
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(ReduceMotionSetting, AnswersFalseWhereTheKeyIsNotInstalled) {
  ASSERT_TRUE(memorySettings);
  struct Case {
    const char* name;
    std::string id;
    std::string keys;
  } cases[] = {
      {"no compiled schemas", "", ""},
      {"another schema only", "org.example.other", animationsKey},
      {"the schema without the key", platform::interfaceSchema,
       R"(<key name="gtk-theme" type="s"><default>'Adwaita'</default></key>)"},
      {"the key of another type", platform::interfaceSchema,
       R"(<key name="enable-animations" type="s"><default>'no'</default></key>)"},
  };
  for (const auto& c : cases) {
    auto setting = platform::ReduceMotionSetting::fromSchemas(schemaFolder(c.id, c.keys));
    ASSERT_NE(setting, nullptr) << c.name;
    EXPECT_FALSE(setting->installed()) << c.name;
    EXPECT_FALSE(setting->reduceMotion()) << c.name;
    int heard = 0;
    auto w = setting->watch([&](bool) { ++heard; });
    spin();
    EXPECT_EQ(heard, 0) << c.name;
  }
}

TEST(ReduceMotionSetting, FollowsTheKeyWhileTheProgramRuns) {
  ASSERT_TRUE(memorySettings);
  const fs::path folder = schemaFolder(platform::interfaceSchema, animationsKey);
  setAnimations(folder, true);
  auto setting = platform::ReduceMotionSetting::fromSchemas(folder);
  ASSERT_TRUE(setting->installed());
  EXPECT_FALSE(setting->reduceMotion());

  std::vector<bool> heard;
  auto watch = setting->watch([&](bool reduce) { heard.push_back(reduce); });
  EXPECT_TRUE(watch.active());
  // Animations off asks for less motion; on again, it no longer does; writing the same value again is no change.
  setAnimations(folder, false);
  spin();
  EXPECT_TRUE(setting->reduceMotion());
  setAnimations(folder, false);
  spin();
  setAnimations(folder, true);
  spin();
  EXPECT_FALSE(setting->reduceMotion());
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));

  // A reader made while animations are off starts at true.
  setAnimations(folder, false);
  spin();
  EXPECT_TRUE(platform::ReduceMotionSetting::fromSchemas(folder)->reduceMotion());

  // A dropped watch hears nothing more; the reader still follows.
  watch = {};
  EXPECT_FALSE(watch.active());
  setAnimations(folder, true);
  spin();
  EXPECT_FALSE(setting->reduceMotion());
  EXPECT_EQ(heard.size(), 3u);
}

TEST(ReduceMotionSetting, AWatchMayOutliveItsReader) {
  ASSERT_TRUE(memorySettings);
  const fs::path folder = schemaFolder(platform::interfaceSchema, animationsKey);
  platform::ReduceMotionSetting::Watch watch;
  {
    auto setting = platform::ReduceMotionSetting::fromSchemas(folder);
    watch = setting->watch([](bool) {});
    EXPECT_TRUE(watch.active());
  }
  EXPECT_FALSE(watch.active());
  setAnimations(folder, false);
  spin();
}
