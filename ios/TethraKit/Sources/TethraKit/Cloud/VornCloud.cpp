#include "TethraKit/Cloud/VornCloud.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>

#include "CorvaneCore/Wire/AccountToken.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Cloud/TunnelRouteLookup.h"

namespace tethra {

namespace json = boost::json;

std::string CloudFailure::description() const {
  switch (kind) {
    case Kind::refused: return text;
    case Kind::unreachable: return text;
    case Kind::malformed: return "the cloud service's answer held no usable token";
  }
  return text;
}

CloudTransport defaultCloudTransport() {
  static auto session = std::make_shared<HttpsSession>();
  return [](HttpsRequest request) { return session->send(std::move(request)); };
}

bool hasCloudTokenPrefix(std::string_view token) { return token.starts_with(corvane::AccountToken::prefix); }

namespace {

json::object bodyObject(const std::string& body) {
  boost::system::error_code ec;
  auto parsed = json::parse(body, ec);
  if (ec || !parsed.is_object()) return {};
  return std::move(parsed.get_object());
}

HttpsRequest postJson(std::string url, const json::object& body, std::chrono::seconds timeout) {
  HttpsRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = json::serialize(body);
  r.timeout = timeout;
  return r;
}

}  // namespace

VornCloudSignIn::VornCloudSignIn(CloudTransport transport)
    : transport_(transport ? std::move(transport) : defaultCloudTransport()) {}

boost::asio::awaitable<VornCloudSignIn::Outcome> VornCloudSignIn::exchange(std::string identityToken,
                                                                           std::optional<std::string> authorizationCode,
                                                                           std::string cloud, std::string label) const {
  auto url = TunnelRouteLookup::appending(cloud, path);
  if (!url) co_return Failure::unreachable("not a cloud address: " + cloud);
  json::object body{{"identityToken", identityToken}, {"label", label}};
  if (authorizationCode) body["authorizationCode"] = *authorizationCode;
  auto request = postJson(std::move(*url), body, timeout);
  auto response = co_await transport_(std::move(request));
  if (!response.ok()) co_return Failure::unreachable(response.error);
  auto answer = bodyObject(response.body);
  if (response.status < 200 || response.status > 299) {
    std::optional<std::string> message;
    if (const auto* error = hm::objectAt(answer, "error")) message = hm::textAt(*error, "message");
    co_return Failure::refused(message.value_or("Wendrel refused the sign-in (" + std::to_string(response.status) + ")"));
  }
  auto token = hm::textAt(answer, "token");
  if (!token || !hasCloudTokenPrefix(*token)) co_return Failure::malformed();
  Result result{std::move(*token), std::nullopt, response.status == 201};
  if (const auto* account = hm::objectAt(answer, "account")) result.email = hm::textAt(*account, "email");
  co_return result;
}

boost::asio::awaitable<VornMacToken::Outcome> VornMacToken::issue(AppAccount account, std::string label,
                                                                  CloudTransport transport) {
  if (!transport) transport = defaultCloudTransport();
  auto url = TunnelRouteLookup::appending(account.cloud, path);
  if (!url) co_return CloudFailure::unreachable("not a cloud address: " + account.cloud);
  auto request = postJson(std::move(*url), json::object{{"label", label}}, timeout);
  request.headers.emplace_back("Authorization", "Bearer " + account.token);
  auto response = co_await transport(std::move(request));
  if (!response.ok()) co_return CloudFailure::unreachable(response.error);
  if (response.status < 200 || response.status > 299)
    co_return CloudFailure::refused("Wendrel refused a token for " + label + " (" + std::to_string(response.status) +
                                    ")");
  auto token = hm::textAt(bodyObject(response.body), "token");
  if (!token || !hasCloudTokenPrefix(*token)) co_return CloudFailure::malformed();
  co_return std::move(*token);
}

}  // namespace tethra
