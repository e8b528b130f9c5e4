#pragma once
// The relay's token file: one token per line, blank lines ignored. The file
// must belong to the relay's user and be readable by it alone, since whoever
// reads it can use the relay.
#include <optional>
#include <string>
#include <vector>

namespace corvane::RelayTokens {

// The tokens of the file; nothing with `error` set when it cannot be read, is
// open to others, or holds no token.
std::optional<std::vector<std::string>> load(const std::string& path, std::string& error);
// Whether `token` is one of `tokens`, compared in constant time.
bool accepts(const std::vector<std::string>& tokens, const std::string& token);

}  // namespace corvane::RelayTokens
