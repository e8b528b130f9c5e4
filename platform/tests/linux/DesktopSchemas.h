#pragma once
// A desktop's settings for tests: compiled schemas in a scratch folder, and
// the desktop's side that writes a key through them. Each program that
// includes this keeps its settings in its own memory (GSettings' memory
// backend, chosen before GIO first looks for one), so nothing written
// reaches the real desktop, and nothing of the desktop's reaches the tests.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/ReduceMotion.h"

namespace platform::testing {

inline const bool memorySettings = [] { return ::setenv("GSETTINGS_BACKEND", "memory", 1) == 0; }();

inline const std::string animationsKey = R"(<key name="enable-animations" type="b"><default>true</default></key>)";

// A folder of compiled schemas holding one schema `id` (none when empty) with the keys given as
// schema XML; the program's folders go when it ends.
inline std::filesystem::path schemaFolder(const std::string& id, const std::string& keys) {
  static int n = 0;
  static const struct Scratch {
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("vorn-schemas-" + std::to_string(::getpid()));
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  } scratch;
  auto d = scratch.root / std::to_string(n++);
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  if (!id.empty()) {
    std::ofstream(d / "test.gschema.xml") << "<schemalist><schema id=\"" << id
                                          << "\" path=\"/org/gnome/desktop/interface/\">" << keys
                                          << "</schema></schemalist>\n";
    const std::string compile = "glib-compile-schemas '" + d.string() + "'";
    EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
  }
  return d;
}

// The desktop's side: turns its animations on or off through the folder's schemas.
inline void setAnimations(const std::filesystem::path& folder, bool on) {
  GError* error = nullptr;
  GSettingsSchemaSource* source = g_settings_schema_source_new_from_directory(folder.c_str(), nullptr, FALSE, &error);
  ASSERT_NE(source, nullptr);
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, FALSE);
  ASSERT_NE(schema, nullptr);
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  EXPECT_TRUE(g_settings_set_boolean(settings, enableAnimationsKey, on));
  g_settings_sync();
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  g_settings_schema_source_unref(source);
}

}  // namespace platform::testing
