#include "TethraKit/Settings/MirrorConfig.h"

#include <algorithm>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Settings/KitDefaults.h"

namespace tethra {

namespace {
// White space other than line breaks: tabs and Unicode's space separators (a no-break space).
std::string_view configBlankTrimmed(std::string_view s) { return corvane::jr::trimmedBlanks(s); }
}  // namespace

MirrorConfig::MirrorConfig(std::string host, int64_t port, std::string token, std::vector<std::string> extra,
                           std::optional<std::string> fingerprint)
    : host(std::move(host)), port(port), token(std::move(token)) {
  hosts = mergedHosts(this->host, extra);
  if (fingerprint && !fingerprint->empty()) this->fingerprint = std::move(fingerprint);
}

std::vector<std::string> MirrorConfig::mergedHosts(const std::string& primary, const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  auto add = [&](std::string_view raw) {
    std::string t(corvane::jr::trimmed(raw));
    if (t.empty() || std::find(out.begin(), out.end(), t) != out.end()) return;
    out.push_back(std::move(t));
  };
  add(primary);
  for (const auto& e : extra) add(e);
  return out;
}

bool MirrorConfig::isComplete() const {
  return !configBlankTrimmed(host).empty() && !configBlankTrimmed(token).empty() && port > 0;
}

std::optional<MirrorConfig> MirrorConfigStore::load(const platform::UserDefaults& defaults) {
  auto host = defaults.text(hostKey);
  auto token = defaults.text(tokenKey);
  if (!host || !token) return std::nullopt;
  int64_t port = defaults.integer(portKey).value_or(0);
  auto fingerprint = defaults.text(fingerprintKey);
  MirrorConfig config(*host, port, *token, {}, fingerprint);
  if (!config.isComplete()) return std::nullopt;
  return config;
}

void MirrorConfigStore::save(platform::UserDefaults& defaults, const MirrorConfig& config) {
  defaults.set(hostKey, config.host);
  defaults.set(portKey, config.port);
  defaults.set(tokenKey, config.token);
  if (config.fingerprint) defaults.set(fingerprintKey, *config.fingerprint);
  else defaults.remove(fingerprintKey);
}

void MirrorConfigStore::clear(platform::UserDefaults& defaults) {
  defaults.remove(hostKey);
  defaults.remove(portKey);
  defaults.remove(tokenKey);
  defaults.remove(fingerprintKey);
}

std::optional<MirrorConfig> MirrorConfigStore::load() { return load(*KitDefaults::standard()); }
void MirrorConfigStore::save(const MirrorConfig& config) { save(*KitDefaults::standard(), config); }
void MirrorConfigStore::clear() { clear(*KitDefaults::standard()); }

}  // namespace tethra
