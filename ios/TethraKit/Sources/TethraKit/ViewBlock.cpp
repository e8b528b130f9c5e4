#include "TethraKit/ViewBlock.h"

#include <boost/json/parse.hpp>

#include "TethraKit/Client/HostMessageRead.h"

namespace tethra::ViewBlocks {

std::optional<std::string> lead(std::string_view blocks) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(blocks, ec);
  if (ec || !parsed.is_array()) return std::nullopt;
  for (const auto& v : parsed.get_array()) {
    const auto* block = v.if_object();
    if (!block || hm::textAt(*block, "type") != "lead") continue;
    // A lead block is read only with its text; one without is no block and is skipped.
    if (auto text = hm::textAt(*block, "text")) return text;
  }
  return std::nullopt;
}

}  // namespace tethra::ViewBlocks
