#include "CorvaneApp/Dashboard/OnboardingLinks.h"

#include <boost/url/parse.hpp>

#include "CorvaneApp/PackageInfo.h"

namespace corvane {

bool OnboardingLinks::isUsable(std::string_view address) {
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return false;
  const auto scheme = parsed->scheme_id();
  return (scheme == boost::urls::scheme::https || scheme == boost::urls::scheme::http) && parsed->has_authority() &&
         !parsed->host().empty();
}

std::string OnboardingLinks::iPhoneApp(const std::optional<std::filesystem::path>& bundle) {
  if (bundle)
    if (auto named = PackageInfo::text(*bundle, infoKey); named && isUsable(*named)) return *named;
  return std::string(builtIn);
}

}  // namespace corvane
