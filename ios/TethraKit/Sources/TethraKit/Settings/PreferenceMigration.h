#pragma once
// The device's one-time reset of older preferences, run by the app at start.
#include "platform/UserDefaults.h"

namespace tethra::PreferenceMigration {

inline constexpr std::string_view doneKey = "preferences.migration.2026-11-15";
// Adopts the older slide record, then, once per installation, turns the auto-hidden chrome and the
// statistics overlay off where the owner had stored a choice for them.
void run(platform::UserDefaults& defaults);

}  // namespace tethra::PreferenceMigration
