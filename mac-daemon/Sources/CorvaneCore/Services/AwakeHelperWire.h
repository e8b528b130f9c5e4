#pragma once
// What the host and the awake helper say to each other over the helper's
// Unix-domain stream socket: one JSON object per line, one reply line per call.
//   {"op":"hold"}     -> {"held":true} | {"held":false,"reason":"<LidRelease raw>"}
//   {"op":"release"}  -> {}
// Also where the helper keeps its socket, settings and marker under its root
// ("/" on a real machine, a temporary folder in tests), and the settings record
// the host's installer writes to say which program may call.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "CorvaneCore/Services/LidAwakeService.h"

namespace corvane {

enum class AwakeCall { hold, release };

namespace AwakeHelperWire {

// A line longer than this is not a call; the helper closes the connection.
inline constexpr std::size_t maxLine = 1024;

inline constexpr std::string_view socketName = "var/run/com.qorm.vorn.host.awake.sock";
inline constexpr std::string_view settingsName = "Library/Application Support/Wendrel/awake-helper.json";
inline constexpr std::string_view markerName = "Library/Application Support/Wendrel/lid-awake.json";

std::filesystem::path socketPath(const std::filesystem::path& root);
std::filesystem::path settingsPath(const std::filesystem::path& root);
std::filesystem::path markerPath(const std::filesystem::path& root);

// Lines end with "\n"; readers take a line with or without it.
std::string callLine(AwakeCall call);
std::optional<AwakeCall> readCall(std::string_view line);

std::string holdReplyLine(const LidAwakeService::Answer& answer);
std::string releaseReplyLine();
// Nothing when the line is not a hold reply. A refusal without a reason text
// keeps the reason empty; the reason is dropped when held.
std::optional<LidAwakeService::Answer> readHoldReply(std::string_view line);
bool readReleaseReply(std::string_view line);

}  // namespace AwakeHelperWire

// The helper's root-owned settings: the one user id and the one program (an
// absolute executable path) whose connections may hold or release.
struct AwakeHelperSettings {
  int64_t uid = -1;
  std::string hostExecutable;
  bool operator==(const AwakeHelperSettings&) const = default;
  // {"uid":501,"host":"/Applications/..."}
  static std::optional<AwakeHelperSettings> from(const boost::json::value& v);
  boost::json::object json() const;
};

}  // namespace corvane
