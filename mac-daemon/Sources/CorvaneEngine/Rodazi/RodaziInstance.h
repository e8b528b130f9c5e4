#pragma once
// The assistant's instance files: small text files in its folder, each
// holding one word.
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::RodaziInstance {

// The file's text (UTF-8) without surrounding white space and line ends;
// nothing when the file cannot be read or holds no text.
std::optional<std::string> word(const std::filesystem::path& file);

}  // namespace corvane::RodaziInstance
