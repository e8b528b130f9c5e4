#pragma once
// The typed blocks of a structured answer card. So far the device reads only
// what the card's name needs: the text of its lead block.
#include <optional>
#include <string>
#include <string_view>

namespace tethra::ViewBlocks {

// The text of the first block whose "type" is "lead" in a JSON array of block
// objects; nothing when the text is no such array or holds no readable lead.
std::optional<std::string> lead(std::string_view blocks);

}  // namespace tethra::ViewBlocks
