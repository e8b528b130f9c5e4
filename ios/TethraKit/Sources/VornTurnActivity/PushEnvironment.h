#pragma once
// Whether a build receives its push notifications from the production or the
// development (sandbox) push service, read from the push entitlement of the
// provisioning profile inside its package. An unreadable or unexpected
// profile, and a package without one, counts as production.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tethra::PushEnvironment {

inline constexpr std::string_view production = "production";
inline constexpr std::string_view sandbox = "sandbox";

// From the package's "embedded.mobileprovision", else its
// "Contents/embedded.provisionprofile", whichever reads first.
std::string_view of(const std::filesystem::path& bundle);
// From a profile's bytes: the XML property list found inside the signed
// container, its "Entitlements" dictionary, and there "aps-environment" (else
// "com.apple.developer.aps-environment") as text; "development" is the sandbox.
std::string_view fromProfile(std::span<const uint8_t> profile);
// The running program's package, or the program's own folder outside one.
std::filesystem::path mainBundle();
// `of` the main bundle, worked out on first use and kept for the process.
std::string_view current();

}  // namespace tethra::PushEnvironment
