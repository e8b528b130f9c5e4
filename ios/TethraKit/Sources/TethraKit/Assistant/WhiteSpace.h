#pragma once
// White space as Unicode defines it, over UTF-8 text, for the transcript's
// text rules. Invalid UTF-8 counts as text, never as white space.
#include <string_view>
#include <vector>

namespace tethra::WhiteSpace {

// The pieces between runs of white space, empty pieces left out.
std::vector<std::string_view> words(std::string_view utf8);
// The pieces between line breaks (LF, VT, FF, CR, NEL, LS, PS), empty pieces left out.
std::vector<std::string_view> lines(std::string_view utf8);

}  // namespace tethra::WhiteSpace
