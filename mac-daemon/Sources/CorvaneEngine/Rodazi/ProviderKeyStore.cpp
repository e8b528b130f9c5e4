#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/url/parse.hpp>

#include <utility>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"

namespace corvane {

namespace {

// Any white space or line break (Unicode's White_Space), as the trimming uses.
bool holdsWhiteSpace(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
  }
  return false;
}

// The host of the judge's address, its web domain; the text itself when it is no URL.
std::string judgeDomain(std::string_view address) {
  auto url = boost::urls::parse_absolute_uri(address);
  if (!url || !url->has_authority() || url->host().empty()) return std::string(address);
  return url->host();
}

}  // namespace

std::string_view JudgeProviders::id(JudgeProvider provider) {
  switch (provider) {
    case JudgeProvider::typesafe:
      return "typesafe";
    case JudgeProvider::openrouter:
      return "openrouter";
    case JudgeProvider::vercel:
      return "vercel";
  }
  return "";
}

std::string_view JudgeProviders::label(JudgeProvider provider) {
  switch (provider) {
    case JudgeProvider::typesafe:
      return "TypeSafe (Jev)";
    case JudgeProvider::openrouter:
      return "OpenRouter";
    case JudgeProvider::vercel:
      return "Vercel AI Gateway";
  }
  return "";
}

std::string JudgeProviders::help(JudgeProvider provider, const OutsideServices& services) {
  switch (provider) {
    case JudgeProvider::typesafe:
    {
      // A build whose package names no judge keeps the placeholder under ".invalid", which is no
      // address to show the owner: the second sentence then names no vendor.
      const auto domain = judgeDomain(services.judge);
      if (domain == "invalid" || domain.ends_with(".invalid"))
        return "The judge beside Rodazi: calibrated decisions in milliseconds. Used by the host directly.";
      return "The judge beside Rodazi: calibrated decisions in milliseconds. From " + domain +
             "; used by the host directly.";
    }
    case JudgeProvider::openrouter:
      return "Serves Jev too (beta). Kept for when TypeSafe's own key is not at hand.";
    case JudgeProvider::vercel:
      return "Serves Jev through the AI Gateway. Kept for when TypeSafe's own key is not at hand.";
  }
  return "";
}

ProviderKeyStore::ProviderKeyStore(std::shared_ptr<platform::SecretStore> backend) : backend_(std::move(backend)) {}

bool ProviderKeyStore::isStored(JudgeProvider provider) const { return key(provider).has_value(); }

std::optional<std::string> ProviderKeyStore::key(JudgeProvider provider) const {
  auto secret = backend_->secret(service, JudgeProviders::id(provider));
  if (!secret) return std::nullopt;
  return TerminalText::repaired(*secret);
}

std::optional<ProviderKeyStore::Failure> ProviderKeyStore::store(std::string_view key, JudgeProvider provider) {
  const auto trimmed = jr::trimmed(key);
  if (jr::graphemeCount(trimmed) < minimumLength || holdsWhiteSpace(trimmed)) return Failure{Failure::Kind::malformed};
  const auto status = backend_->write(service, JudgeProviders::id(provider), trimmed);
  if (status != platform::SecretStore::success) return Failure{Failure::Kind::keychain, status};
  return std::nullopt;
}

void ProviderKeyStore::clear(JudgeProvider provider) { (void)backend_->remove(service, JudgeProviders::id(provider)); }

std::optional<std::string> ProviderKeyStore::masked(JudgeProvider provider) const {
  auto k = key(provider);
  if (!k) return std::nullopt;
  return masked(*k);
}

std::string ProviderKeyStore::masked(std::string_view key) {
  static constexpr std::string_view bullet = "\xE2\x80\xA2";  // •
  const auto bounds = jr::graphemeBounds(key);
  const std::size_t count = bounds.size() - 1;
  std::string out;
  if (count < 9) {
    for (std::size_t i = 0; i < count; ++i) out += bullet;
    return out;
  }
  out.append(key.substr(0, bounds[4]));
  for (int i = 0; i < 4; ++i) out += bullet;
  out.append(key.substr(bounds[count - 4]));
  return out;
}

}  // namespace corvane
