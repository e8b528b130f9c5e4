#pragma once
// Where the cloud service lives and how the owner's account token reaches the
// assistant's worker process.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::VornCloud {

inline constexpr std::string_view tokenVariable = "VORN_CLOUD_TOKEN";
// The host's own variables, kept out of the worker's environment.
inline constexpr std::string_view hostVariablePrefix = "CORVANE_";

// The service's base URL: the cloud address of the outside-services settings.
std::string defaultURL();

// Empty without a token (absent or ""); else exactly {VORN_CLOUD_TOKEN: token}.
std::map<std::string, std::string> launchEnvironment(const std::optional<std::string>& token);

// The worker's whole environment: `base` without the host's CORVANE_ variables
// (and without any inherited token), then the launch environment of `token`.
std::map<std::string, std::string> workerEnvironment(const std::map<std::string, std::string>& base,
                                                     const std::optional<std::string>& token);

}  // namespace corvane::VornCloud
