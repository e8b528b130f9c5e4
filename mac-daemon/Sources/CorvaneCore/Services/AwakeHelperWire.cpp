#include "CorvaneCore/Services/AwakeHelperWire.h"

#include <boost/json/serialize.hpp>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

namespace {

std::optional<boost::json::object> parseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.size() > AwakeHelperWire::maxLine) return std::nullopt;
  return jr::parseObject(line);
}

}  // namespace

namespace AwakeHelperWire {

std::filesystem::path socketPath(const std::filesystem::path& root) { return root / socketName; }
std::filesystem::path settingsPath(const std::filesystem::path& root) { return root / settingsName; }
std::filesystem::path markerPath(const std::filesystem::path& root) { return root / markerName; }

std::string callLine(AwakeCall call) {
  return call == AwakeCall::hold ? "{\"op\":\"hold\"}\n" : "{\"op\":\"release\"}\n";
}

std::optional<AwakeCall> readCall(std::string_view line) {
  auto object = parseLine(line);
  if (!object) return std::nullopt;
  auto op = jr::text(*object, "op");
  if (op == "hold") return AwakeCall::hold;
  if (op == "release") return AwakeCall::release;
  return std::nullopt;
}

std::string holdReplyLine(const LidAwakeService::Answer& answer) {
  boost::json::object reply{{"held", answer.held}};
  if (!answer.held) reply["reason"] = answer.reason.value_or("");
  return boost::json::serialize(reply) + "\n";
}

std::string releaseReplyLine() { return "{}\n"; }

std::optional<LidAwakeService::Answer> readHoldReply(std::string_view line) {
  auto object = parseLine(line);
  if (!object) return std::nullopt;
  auto held = jr::flag(*object, "held");
  if (!held) return std::nullopt;
  if (*held) return LidAwakeService::Answer{true, std::nullopt};
  return LidAwakeService::Answer{false, std::string(jr::text(*object, "reason").value_or(""))};
}

bool readReleaseReply(std::string_view line) { return parseLine(line).has_value(); }

}  // namespace AwakeHelperWire

std::optional<AwakeHelperSettings> AwakeHelperSettings::from(const boost::json::value& v) {
  const auto* object = v.if_object();
  if (!object) return std::nullopt;
  auto uid = jr::integer(*object, "uid");
  auto host = jr::nonEmptyText(*object, "host");
  if (!uid || *uid < 0 || *uid > 0xFFFFFFFE || !host || host->front() != '/') return std::nullopt;
  return AwakeHelperSettings{*uid, std::string(*host)};
}

boost::json::object AwakeHelperSettings::json() const { return {{"uid", uid}, {"host", hostExecutable}}; }

}  // namespace corvane
