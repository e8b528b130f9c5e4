#pragma once
// The host's switches kept in its user defaults. Each reader fixes its key and
// what an absent value (or one of another type) means, so every part of the
// host reads the same default. Nothing is cached: each call reads afresh.
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Services/LidAwake.h"
#include "CorvaneCore/Services/NativeAppAccess.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneCore/Services/StayAwake.h"
#include "platform/UserDefaults.h"

namespace corvane {

// Keep the Mac awake while devices use it; on unless stored false.
namespace StayAwakeSwitch {
inline constexpr std::string_view key = StayAwake::defaultsKey;
bool isOn(const platform::UserDefaults& defaults);
}  // namespace StayAwakeSwitch

// Keep the Mac awake with its lid closed; off unless stored true.
namespace LidAwakeSwitch {
inline constexpr std::string_view key = LidAwake::defaultsKey;
bool isOn(const platform::UserDefaults& defaults);
}  // namespace LidAwakeSwitch

// The owner's own input at the Mac means the owner is back; on unless stored false.
namespace OwnerBringsBackSwitch {
inline constexpr std::string_view key = "vorn.owner.bringsBack";
bool isOn(const platform::UserDefaults& defaults);
}  // namespace OwnerBringsBackSwitch

// Which native apps are off for this Mac; the sign-up switch while none is stored.
namespace NativeAppsSwitch {
inline constexpr std::string_view key = NativeAppAccess::defaultsKey;
NativeAppAccess current(const platform::UserDefaults& defaults);
}  // namespace NativeAppsSwitch

// Whether the owner wants the assistant's local model stage; nothing until chosen.
namespace VevudaroChoice {
inline constexpr std::string_view key = "vorn.rodazi.vevudaro";
std::optional<bool> wanted(const platform::UserDefaults& defaults);
}  // namespace VevudaroChoice

// Whether the owner was already asked for a privacy permission (read by its users; absent = never asked).
namespace PermissionAsked {
inline constexpr std::string_view prefix = "vorn.asked.";
std::string key(PermissionPane pane);
}  // namespace PermissionAsked

}  // namespace corvane
