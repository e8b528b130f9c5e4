#include "TethraKit/Cloud/TunnelRouteLookup.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Hex.h"
#include "CorvaneCore/IsoDate.h"
#include "TethraKit/BuildSettings.h"
#include "TethraKit/Cloud/HttpsSession.h"

namespace tethra {

std::string_view TunnelRouteLookup::cloud() { return BuildSettings::cloudBaseURL; }

std::string TunnelRouteLookup::proof(std::string_view token) {
  return corvane::Hex::encode(corvane::Crypto::sha256(corvane::Crypto::view(token)));
}

std::optional<std::string> TunnelRouteLookup::appending(std::string_view base, std::string_view component) {
  auto parsed = boost::urls::parse_uri(base);
  if (!parsed) return std::nullopt;
  boost::urls::url u(*parsed);
  std::string path(u.encoded_path());
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(component);
  u.set_encoded_path(path);
  return std::string(u.buffer());
}

std::optional<corvane::HostClock::WallTime> TunnelRouteLookup::seenAt(const boost::json::value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  std::string_view text = value->as_string();
  // A full date and time in UTC: "yyyy-MM-ddTHH:mm:ss[.fff]" and its zone.
  if (text.size() < 20 || text[10] != 'T') return std::nullopt;
  return corvane::IsoDate::parse(text);
}

std::optional<TunnelRouteReply> TunnelRouteLookup::reply(const boost::json::object& object) {
  auto route = IrohRoute::fromAuthOk(boost::json::object{{"iroh", object}});
  if (!route) return std::nullopt;
  auto it = object.find("seenAt");
  return TunnelRouteReply{std::move(*route), seenAt(it == object.end() ? nullptr : &it->value())};
}

boost::asio::awaitable<std::optional<TunnelRouteReply>> TunnelRouteLookup::lookUp(std::string token,
                                                                                   std::string cloud,
                                                                                   HttpsSession& session) {
  auto url = appending(cloud, routePath);
  if (!url) co_return std::nullopt;
  HttpsRequest request;
  request.method = "GET";
  request.url = *url;
  request.timeout = timeout;
  request.headers.emplace_back(pairingHeader, proof(token));
  auto response = co_await session.send(std::move(request));
  if (response.status != 200) co_return std::nullopt;
  boost::system::error_code ec;
  auto body = boost::json::parse(response.body, ec);
  if (ec || !body.is_object()) co_return std::nullopt;
  co_return reply(body.as_object());
}

boost::asio::awaitable<bool> TunnelRouteLookup::registerKey(std::string token, std::string key, std::string cloud,
                                                            HttpsSession& session) {
  auto url = appending(cloud, keyPath);
  if (!url) co_return false;
  HttpsRequest request;
  request.method = "POST";
  request.url = *url;
  request.timeout = timeout;
  request.headers.emplace_back(pairingHeader, proof(token));
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = boost::json::serialize(boost::json::object{{"key", key}});
  auto response = co_await session.send(std::move(request));
  co_return response.status == 200;
}

}  // namespace tethra
