#include "TethraKit/Pairing/PairingLinkReader.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "CorvaneCore/JsonRead.h"
#include "VornTurnActivity/AppLinks.h"

namespace tethra {

namespace pairing_link_reader_detail {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// White space and line breaks as Unicode has them: a link pasted from a message may carry a
// no-break space or a line separator.
std::string_view trimmed(std::string_view s) { return corvane::jr::trimmed(s); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding only: a plus sign stays a plus sign. A malformed escape is kept as it is.
std::string percentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<int64_t> decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace pairing_link_reader_detail

namespace plrd = pairing_link_reader_detail;

std::string_view PairingLink::scheme() { return AppLinkScheme::current; }

std::optional<MirrorConfig> PairingLink::config(std::string_view text) {
  auto parsed = boost::urls::parse_uri(plrd::trimmed(text));
  if (!parsed) return std::nullopt;
  if (!parsed->has_scheme() || !AppLinkScheme::accepts(parsed->scheme())) return std::nullopt;
  if (!parsed->has_authority() || plrd::lower(parsed->encoded_host()) != host) return std::nullopt;
  if (!parsed->has_query()) return std::nullopt;

  std::map<std::string, std::string> items;
  std::string_view query = parsed->encoded_query();
  while (true) {
    auto amp = query.find('&');
    auto item = query.substr(0, amp);
    auto eq = item.find('=');
    if (eq != std::string_view::npos) {
      auto name = plrd::percentDecoded(item.substr(0, eq));
      items.emplace(std::move(name), plrd::percentDecoded(item.substr(eq + 1)));  // the first keeps its place
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  auto hostItem = items.find("host");
  auto tokenItem = items.find("token");
  auto portItem = items.find("port");
  if (hostItem == items.end() || tokenItem == items.end() || portItem == items.end()) return std::nullopt;
  auto port = plrd::decimal(portItem->second);
  if (!port) return std::nullopt;
  std::vector<std::string> extra;
  if (auto hosts = items.find("hosts"); hosts != items.end()) {
    std::string_view rest = hosts->second;
    while (true) {
      auto comma = rest.find(',');
      auto piece = rest.substr(0, comma);
      if (!piece.empty()) extra.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::optional<std::string> fingerprint;
  if (auto fp = items.find("fp"); fp != items.end() && !fp->second.empty()) fingerprint = fp->second;
  MirrorConfig config(hostItem->second, *port, tokenItem->second, extra, fingerprint);
  if (!config.isComplete() || *port >= 65536) return std::nullopt;
  return config;
}

PairingReview PairingReview::review(const MirrorConfig& config, const std::vector<MacEntry>& entries) {
  const std::string address =
      config.port == MirrorConfig::defaultPort ? config.host : config.host + ":" + std::to_string(config.port);
  // A Mac on another port is another Mac here, whatever its token and pin.
  const auto match =
      std::find_if(entries.begin(), entries.end(), [&](const MacEntry& e) { return e.isSameMac(config); });
  if (match == entries.end()) return {Kind::addNew, {}, address};
  if (match->token == config.token) {
    // A link that pins another certificate than the saved one re-keys the
    // Mac; saying "already paired" would leave a wrong pin in place for good.
    if (config.fingerprint && !config.fingerprint->empty() &&
        (!match->fingerprint || plrd::lower(*match->fingerprint) != plrd::lower(*config.fingerprint)))
      return {Kind::newCertificate, match->displayName(), address};
    for (const auto& h : config.hosts)
      if (std::find(match->hosts.begin(), match->hosts.end(), h) == match->hosts.end())
        return {Kind::moveExisting, match->displayName(), address};
    return {Kind::alreadyKnown, {}, {}};
  }
  return {Kind::newToken, match->displayName(), {}};
}

std::vector<MacEntry>::const_iterator PairingReview::savedMac(const MirrorConfig& config,
                                                              const std::vector<MacEntry>& entries) {
  auto same = std::find_if(entries.begin(), entries.end(), [&](const MacEntry& e) { return e.isSameMac(config); });
  if (same != entries.end() || !config.fingerprint || config.fingerprint->empty()) return same;
  return std::find_if(entries.begin(), entries.end(), [&](const MacEntry& e) {
    return e.token == config.token && e.fingerprint && plrd::lower(*e.fingerprint) == plrd::lower(*config.fingerprint);
  });
}

std::string PairingReview::title() const {
  switch (kind) {
    case Kind::addNew: return "Add this Mac?";
    case Kind::moveExisting: return "Change where " + name + " is reached?";
    case Kind::newToken:
    case Kind::newCertificate: return "Update the pairing of " + name + "?";
    case Kind::alreadyKnown: return "";
  }
  return "";
}

std::string PairingReview::message() const {
  switch (kind) {
    case Kind::addNew: return "This link pairs a Mac at " + address + ". Only add a Mac you recognise.";
    case Kind::moveExisting:
      return "From now on " + name + " would be reached at " + address +
             ". Only accept this if you expected the change.";
    case Kind::newToken:
      return "This pairing carries a new token for " + name +
             ". Accept only if you changed the pairing token on that Mac.";
    case Kind::newCertificate:
      return "This link carries another certificate for " + name +
             " than the one saved here. Accept only if that Mac was set up again.";
    case Kind::alreadyKnown: return "";
  }
  return "";
}

std::string PairingReview::actionTitle() const {
  switch (kind) {
    case Kind::addNew: return "Add";
    case Kind::moveExisting: return "Change";
    case Kind::newToken:
    case Kind::newCertificate: return "Update";
    case Kind::alreadyKnown: return "";
  }
  return "";
}

}  // namespace tethra
