#pragma once
// Settings fixed when the kit is built: where the product's relays and cloud
// service live, which push environment this build registers its tokens for,
// and the platform word it sends with them. A build for another service or
// environment changes them here and nowhere else.
#include <string_view>

namespace tethra::BuildSettings {

// Relays in this domain (any host ending in "." + relayDomain) may receive relay tokens.
inline constexpr std::string_view relayDomain = "relay.qorm.com";
// HTTPS origin of the product's cloud service.
inline constexpr std::string_view cloudBaseURL = "https://cloud.qorm.com";
// The product's privacy-policy page, opened from the outside-provider consent alert.
inline constexpr std::string_view privacyPolicyURL = "https://qorm.com/privacy";
// "production" or "sandbox".
inline constexpr std::string_view pushEnvironment = "production";
// The platform word of this build of the kit.
inline constexpr std::string_view platform = "macos";

static_assert(pushEnvironment == "production" || pushEnvironment == "sandbox");

}  // namespace tethra::BuildSettings
