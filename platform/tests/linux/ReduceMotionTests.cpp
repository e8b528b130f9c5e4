#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/ReduceMotion.h"

namespace fs = std::filesystem;

namespace {

// Settings kept in this process's memory, chosen before GIO first looks for a
// backend: nothing the tests write reaches the desktop, and nothing of the
// desktop's reaches the tests.
const bool memoryBackend = [] { return ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0; }();

// A folder of compiled schemas holding one schema `id` with the keys given as GVariant XML.
fs::path schemaFolder(const std::string& id, const std::string& keys) {
  static int n = 0;
  auto d = fs::temp_directory_path() / ("vorn-schemas-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  fs::remove_all(d);
  fs::create_directories(d);
  if (!id.empty()) {
    std::ofstream(d / "test.gschema.xml") << "<schemalist><schema id=\"" << id << "\" path=\"/org/gnome/desktop/interface/\">"
                                          << keys << "</schema></schemalist>\n";
    const std::string compile = "glib-compile-schemas '" + d.string() + "'";
    EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
  }
  return d;
}

const std::string animationsKey = R"(<key name="enable-animations" type="b"><default>true</default></key>)";

// The desktop's side: writes the key through the same schemas and backend.
void setAnimations(const fs::path& folder, bool on) {
  GError* error = nullptr;
  GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(folder.c_str(), nullptr, FALSE, &error);
  ASSERT_NE(source, nullptr);
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, platform::interfaceSchema, FALSE);
  ASSERT_NE(schema, nullptr);
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  EXPECT_TRUE(g_settings_set_boolean(settings, platform::enableAnimationsKey, on));
  g_settings_sync();
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
}

// What an event loop over the default main context does between two events.
void spin() {
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

TEST(ReduceMotionSetting, AnswersFalseWhereTheKeyIsNotInstalled) {
  ASSERT_TRUE(memoryBackend);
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
  ASSERT_TRUE(memoryBackend);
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
  ASSERT_TRUE(memoryBackend);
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
