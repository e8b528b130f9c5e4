#pragma once
// Settings fixed when the kit is built: where the product's relays and cloud
// service live, and the platform word the kit sends with its push tokens. A
// build for another service changes them here and nowhere else. The push
// environment is read from the package's provisioning profile instead.
#include <string_view>

namespace tethra::BuildSettings {

// Relays in this domain (any host ending in "." + relayDomain) may receive relay tokens.
inline constexpr std::string_view relayDomain = "relay.qorm.com";
// HTTPS origin of the product's cloud service.
inline constexpr std::string_view cloudBaseURL = "https://cloud.qorm.com";
// The product's privacy-policy page, opened from the outside-provider consent alert.
inline constexpr std::string_view privacyPolicyURL = "https://qorm.com/privacy";
// The platform word of this build of the kit.
inline constexpr std::string_view platform = "macos";

}  // namespace tethra::BuildSettings
