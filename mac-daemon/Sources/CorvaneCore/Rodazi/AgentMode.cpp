#include "CorvaneCore/Rodazi/AgentMode.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/IsoDate.h"
#include "CorvaneCore/JsonRead.h"

namespace corvane {

AgentMode AgentMode::free(int64_t minutes, HostClock::WallTime from) {
  const int64_t bounded = std::clamp<int64_t>(minutes, 1, maxMinutes);
  const auto end = from + std::chrono::minutes(bounded);
  return {std::chrono::floor<std::chrono::seconds>(end)};
}

std::string AgentMode::wireText() const { return isFree(HostClock::wallNow()) ? "free" : "normal"; }

std::optional<std::string> AgentMode::wireExpiry() const {
  if (!isFree(HostClock::wallNow())) return std::nullopt;
  return IsoDate::format(*freeUntil);
}

std::optional<std::string> AgentMode::save(const std::filesystem::path& file) const {
  boost::json::object o;
  if (freeUntil) o["freeUntil"] = IsoDate::format(*freeUntil);
  // Owner-only from the first byte: the temporary file is made 0600 and renamed into place.
  return Files::writeAtomically(file, boost::json::serialize(o), Files::Access::ownerOnly);
}

AgentMode AgentMode::load(const std::filesystem::path& file, HostClock::WallTime now) {
  auto data = Files::read(file, 64 * 1024);
  if (!data) return normal();
  auto o = jr::parseObject(*data);
  if (!o) return normal();
  const auto* v = o->if_contains("freeUntil");
  if (v == nullptr) return normal();
  if (!v->is_string()) return normal();
  // The file's form: the internet date-time, whole seconds, "Z" or an offset.
  auto t = IsoDate::parseInternet(v->get_string());
  if (!t) return normal();
  AgentMode mode{*t};
  return mode.isFree(now) ? mode : normal();
}

}  // namespace corvane
