// The runtime's config.yaml as the host reads it: no input may crash the reader or
// exhaust its stack, and the servers come out sorted, each active name once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SimpleYAML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::SimpleYAML::parse(text);
  (void)corvane::SimpleYAML::scalar(text);
  const auto config = corvane::InstanceConfig::parse(text);
  const auto& servers = config.mcpServers;
  if (!std::is_sorted(servers.begin(), servers.end(),
                      [](const corvane::MCPServer& a, const corvane::MCPServer& b) { return a.name < b.name; }))
    std::abort();
  const auto& active = config.activeMCPServerNames;
  if (std::adjacent_find(active.begin(), active.end(), [](const auto& a, const auto& b) { return !(a < b); }) !=
      active.end())
    std::abort();
  for (const auto& s : servers) (void)s.endpoint();
  return 0;
}
