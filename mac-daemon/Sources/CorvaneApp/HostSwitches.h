#pragma once
// The host's switches kept in its user defaults. Each reader fixes its key and
// what an absent value (or one of another type) means, so every part of the
// host reads the same default. Nothing is cached: each call reads afresh.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Services/LidAwake.h"
#include "CorvaneCore/Services/NativeAppAccess.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneCore/Services/StayAwake.h"
#include "platform/UserDefaults.h"

namespace platform {
class AudioSystem;
class SpeechTranscription;
}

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

// The assistant's app on the Mac; on unless stored false.
namespace RodaziOnMacSwitch {
inline constexpr std::string_view key = "vorn.rodazi.onMac";
bool isOn(const platform::UserDefaults& defaults);
}  // namespace RodaziOnMacSwitch

// The assistant's own suite of user defaults, shared with its app.
namespace RodaziSuite {
inline constexpr std::string_view name = "com.qorm.vorn.host.rodazi";
inline constexpr std::string_view automatic = "auto";
// The suite in the host's preferences folder; none when it cannot be opened.
std::shared_ptr<platform::UserDefaults> open();
}  // namespace RodaziSuite

// The assistant's speech language: a locale name, or "auto".
namespace RodaziVoiceLanguage {
inline constexpr std::string_view key = "rodazi.speechLocale";
// "auto" without a suite or a stored text.
std::string chosen(const platform::UserDefaults* suite);
void choose(platform::UserDefaults* suite, std::string_view locale);
// The locales her app can listen in, sorted by `name`; empty without a transcriber on this system.
std::vector<std::string> available(platform::SpeechTranscription* speech);
// The language's name in that language, capitalised ("Deutsch" for "de-DE"); the identifier
// itself where there is no name for it.
std::string name(std::string_view identifier);
// The BCP 47 identifier of the system's current locale.
std::string current();
}  // namespace RodaziVoiceLanguage

// The microphone the assistant listens with: an audio device's unique id, or "auto".
namespace RodaziMicrophone {
inline constexpr std::string_view key = "rodazi.micDevice";
struct Device {
  std::string uid;
  std::string name;
  friend bool operator==(const Device&, const Device&) = default;
};
std::string chosen(const platform::UserDefaults* suite);
void choose(platform::UserDefaults* suite, std::string_view uid);
// The audio devices with input streams whose identifier and name were read, in the system's
// order; empty without an audio system.
std::vector<Device> inputs(const platform::AudioSystem* audio);
}  // namespace RodaziMicrophone

}  // namespace corvane
