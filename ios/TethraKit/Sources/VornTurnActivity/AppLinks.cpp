#include "VornTurnActivity/AppLinks.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "CorvaneCore/Pairing/TextTools.h"

namespace tethra {

namespace urls = boost::urls;

namespace {

// A query value is taken exactly as it was written: "+" is a plus sign, not a space.
const urls::encoding_opts exact{false, false, false};

// A link of an accepted scheme whose host, lower-cased, is `host`.
std::optional<urls::url_view> linkTo(std::string_view text, std::string_view host) {
  auto parsed = urls::parse_uri(text);
  if (!parsed || !parsed->has_scheme() || !AppLinkScheme::accepts(parsed->scheme())) return std::nullopt;
  if (!parsed->has_authority() || corvane::TextTools::lowered(parsed->host()) != host) return std::nullopt;
  return *parsed;
}

// The first item named exactly `name`: its value, or empty text when it has none; nothing without one.
std::optional<std::string> firstItem(const urls::url_view& link, std::string_view name) {
  for (const auto& param : link.params(exact))
    if (param.key == name) return param.has_value ? param.value : std::string();
  return std::nullopt;
}

std::optional<std::string> built(std::string_view host,
                                 std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  urls::url u;
  u.set_scheme(AppLinkScheme::current);
  u.set_encoded_host(host);
  auto params = u.params(exact);
  for (const auto& [key, value] : items) params.append({key, value});
  return std::string(u.buffer());
}

}  // namespace

bool AppLinkScheme::accepts(std::string_view scheme) {
  if (scheme.empty()) return false;
  const auto lowered = corvane::TextTools::lowered(scheme);
  for (auto s : accepted)
    if (lowered == s) return true;
  return false;
}

std::optional<std::string> QuickLink::url(std::string_view mac, std::string_view bundleId) {
  return built(host, {{"mac", mac}, {"bundle", bundleId}});
}

std::optional<QuickLink::Target> QuickLink::target(std::string_view text) {
  auto link = linkTo(text, host);
  if (!link) return std::nullopt;
  auto bundle = firstItem(*link, "bundle");
  if (!bundle || bundle->empty()) return std::nullopt;
  return Target{firstItem(*link, "mac").value_or(std::string()), std::move(*bundle)};
}

std::optional<std::string> IslandLink::url(std::string_view mac) { return built(host, {{"mac", mac}}); }

std::optional<std::string> IslandLink::mac(std::string_view text) {
  auto link = linkTo(text, host);
  if (!link) return std::nullopt;
  return firstItem(*link, "mac").value_or(std::string());
}

}  // namespace tethra
