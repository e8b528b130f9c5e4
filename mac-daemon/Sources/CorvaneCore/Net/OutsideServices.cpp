#include "CorvaneCore/Net/OutsideServices.h"

#include <boost/url/parse.hpp>

#include <mutex>

#include "CorvaneCore/JsonRead.h"

namespace corvane {

bool isHttpsURL(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  return url && url->scheme_id() == boost::urls::scheme::https && url->has_authority() &&
         !url->host_address().empty();
}

OutsideServices OutsideServices::overriddenBy(const boost::json::object& info) const {
  OutsideServices out = *this;
  auto address = [&](std::string_view key, std::string& field) {
    if (auto v = jr::text(info, key); v && isHttpsURL(*v)) field = std::string(*v);
  };
  address(cloudKey, out.cloud);
  address(judgeKey, out.judge);
  address(registryKey, out.registry);
  address(auditKey, out.audit);
  address(skillsIndexKey, out.skillsIndex);
  if (auto v = jr::nonBlankText(info, registryNameKey)) out.registryName = std::string(jr::trimmed(*v));
  if (auto v = jr::nonBlankText(info, extraAuthorityKey)) out.extraAuthorityFile = std::string(jr::trimmed(*v));
  return out;
}

namespace {
std::mutex& servicesMutex() {
  static std::mutex m;
  return m;
}
OutsideServices& installed() {
  static OutsideServices s;
  return s;
}
}  // namespace

OutsideServices OutsideServices::current() {
  std::lock_guard lock(servicesMutex());
  return installed();
}

void OutsideServices::install(OutsideServices services) {
  std::lock_guard lock(servicesMutex());
  installed() = std::move(services);
}

}  // namespace corvane
