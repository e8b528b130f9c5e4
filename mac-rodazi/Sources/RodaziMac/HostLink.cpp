#include "RodaziMac/HostLink.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace rodazi {

namespace {

// A JSON number that is exactly an integer within [lo, hi]; a fraction, or a
// number written with a fraction or exponent, is no integer.
std::optional<int64_t> integerWithin(const boost::json::value& v, int64_t lo, int64_t hi) {
  if (v.is_int64()) {
    auto n = v.get_int64();
    if (n < lo || n > hi) return std::nullopt;
    return n;
  }
  if (v.is_uint64()) {
    auto n = v.get_uint64();
    if (hi < 0 || n > static_cast<uint64_t>(hi)) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<HostLink> HostLink::decode(std::string_view text) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& o = parsed.get_object();

  HostLink link;
  auto token = o.if_contains("token");
  if (!token || !token->is_string()) return std::nullopt;
  link.token = std::string(token->get_string());
  if (link.token.empty()) return std::nullopt;

  auto port = o.if_contains("port");
  if (!port) return std::nullopt;
  auto p = integerWithin(*port, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  if (!p) return std::nullopt;
  link.port = *p;

  auto pid = o.if_contains("hostPid");
  if (!pid) return std::nullopt;
  auto h = integerWithin(*pid, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!h) return std::nullopt;
  link.hostPid = static_cast<int32_t>(*h);

  if (auto fp = o.if_contains("fingerprint"); fp && !fp->is_null()) {
    if (!fp->is_string()) return std::nullopt;
    link.fingerprint = std::string(fp->get_string());
  }
  return link;
}

std::optional<HostLink> HostLink::read(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    break;
  }
  return decode(text);
}

}  // namespace rodazi
