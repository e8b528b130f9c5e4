#pragma once
// Clears the owner voiceprint an earlier installation left in the keychain
// when the kit finds itself on a fresh installation (user defaults go with the
// app, keychain items stay).
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace tethra {

class VoiceprintStoring;

namespace InstallHygiene {
inline constexpr std::string_view seenKey = "vorn.installSeen";
// Set while a print survived its deletion, so that later runs try again.
inline constexpr std::string_view voiceLeftKey = "vorn.installSeen.voiceLeft";
inline constexpr std::string_view earlierUsePrefixes[] = {"vorn",     "mirror",     "find",     "corvane",
                                                          "account",  "onboarding", "launcher", "unlock"};

// No marker and no key of an earlier use (case-sensitive prefixes).
bool isFresh(const std::vector<std::string>& keys);
// One pass: marks the installation as seen and, when it was fresh (or an
// earlier deletion left the print behind), deletes the stored voiceprint.
void run(platform::UserDefaults& defaults, VoiceprintStoring& voiceprints);
// The same over the standard defaults and the keychain's voiceprint store.
void run();
}  // namespace InstallHygiene

}  // namespace tethra
