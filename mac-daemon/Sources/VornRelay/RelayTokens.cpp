#include "VornRelay/RelayTokens.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "CorvaneCore/Crypto.h"

namespace corvane::RelayTokens {

std::optional<std::vector<std::string>> load(const std::string& path, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "arquivo de tokens ausente: " + path;
    return std::nullopt;
  }
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    error = "arquivo de tokens aberto a outros usuários (use chmod 600): " + path;
    return std::nullopt;
  }
  std::ifstream in(path);
  if (!in) {
    error = "não li o arquivo de tokens: " + path;
    return std::nullopt;
  }
  std::vector<std::string> tokens;
  std::string line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    auto last = line.find_last_not_of(" \t\r");
    tokens.push_back(line.substr(first, last - first + 1));
  }
  Crypto::wipe(line);
  if (tokens.empty()) {
    error = "arquivo de tokens vazio: " + path;
    return std::nullopt;
  }
  return tokens;
}

bool accepts(const std::vector<std::string>& tokens, const std::string& token) {
  bool found = false;
  // Every token is compared, so the time taken says nothing about which matched.
  for (const auto& t : tokens) found = Crypto::constantTimeEquals(t, token) || found;
  return found;
}

}  // namespace corvane::RelayTokens
