#pragma once
// Where the owner gets the device app: the address the welcome page shows as
// a QR code and sends on. The package's information file names it; a package
// without a usable one falls back to the product's own.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::OnboardingLinks {

inline constexpr std::string_view infoKey = "VornIPhoneAppURL";
inline constexpr std::string_view builtIn = "https://wendrel.app/iphone";

// An absolute http or https address with a host.
bool isUsable(std::string_view address);
// The package's address when usable, else the built-in one.
std::string iPhoneApp(const std::optional<std::filesystem::path>& bundle);

}  // namespace corvane::OnboardingLinks
