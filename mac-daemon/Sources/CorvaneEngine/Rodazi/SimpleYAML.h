#pragma once
// The small YAML reader of the assistant's files. Only its quote remover is here so far.
#include <string>
#include <string_view>

namespace corvane::SimpleYAML {

// Removes one pair of matching outer quotes. Inside double quotes an escaped
// double quote becomes a plain one; single-quoted text is taken literally.
std::string unquote(std::string_view text);

}  // namespace corvane::SimpleYAML
