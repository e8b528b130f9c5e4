#include "CorvaneCore/Cloud/VornCloud.h"

#include "CorvaneCore/Net/OutsideServices.h"

namespace corvane::VornCloud {

std::string defaultURL() { return OutsideServices::current().cloud; }

std::map<std::string, std::string> launchEnvironment(const std::optional<std::string>& token) {
  if (!token || token->empty()) return {};
  return {{std::string(tokenVariable), *token}};
}

std::map<std::string, std::string> workerEnvironment(const std::map<std::string, std::string>& base,
                                                     const std::optional<std::string>& token) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : base) {
    if (name.starts_with(hostVariablePrefix) || name == tokenVariable) continue;
    out.emplace(name, value);
  }
  for (auto& [name, value] : launchEnvironment(token)) out[name] = std::move(value);
  return out;
}

}  // namespace corvane::VornCloud
