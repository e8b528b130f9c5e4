#include "TethraKit/Cloud/VornCloud.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <memory>

#include "CorvaneCore/Wire/AccountToken.h"
#include "TethraKit/Client/HostMessageRead.h"
#include "TethraKit/Cloud/AccountNameForm.h"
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

// Why no HTTP answer came back, as the transport said.
std::string noAnswer(const HttpsResponse& response) {
  return response.error.empty() ? std::string("no HTTP response") : response.error;
}

bool succeeded(const HttpsResponse& response) { return response.status >= 200 && response.status <= 299; }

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
  if (!response.ok()) co_return Failure::unreachable(noAnswer(response));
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

VornCloudName::VornCloudName(CloudTransport transport)
    : transport_(transport ? std::move(transport) : defaultCloudTransport()) {}

std::optional<HttpsRequest> VornCloudName::request(std::string_view givenName, std::string_view familyName,
                                                   const AppAccount& account) {
  auto url = TunnelRouteLookup::appending(account.cloud, path);
  if (!url) return std::nullopt;
  auto request = postJson(std::move(*url),
                          json::object{{"givenName", AccountNameForm::cleaned(givenName)},
                                       {"familyName", AccountNameForm::cleaned(familyName)}},
                          timeout);
  request.headers.emplace_back("Authorization", "Bearer " + account.token);
  return request;
}

boost::asio::awaitable<std::optional<VornCloudName::Failure>> VornCloudName::save(std::string givenName,
                                                                                   std::string familyName,
                                                                                   AppAccount account) const {
  auto request = VornCloudName::request(givenName, familyName, account);
  if (!request) co_return Failure::unreachable("not a cloud address: " + account.cloud);
  auto response = co_await transport_(std::move(*request));
  if (!response.ok()) co_return Failure::unreachable(noAnswer(response));
  if (succeeded(response)) co_return std::nullopt;
  const auto answer = bodyObject(response.body);
  std::optional<std::string> message;
  if (const auto* error = hm::objectAt(answer, "error")) message = hm::textAt(*error, "message");
  co_return Failure::refused(message.value_or("Wendrel did not keep the name (" + std::to_string(response.status) + ")"));
}

std::optional<HttpsRequest> VornMacToken::request(const AppAccount& account, std::string_view mac) {
  auto url = TunnelRouteLookup::appending(account.cloud, path);
  if (!url) return std::nullopt;
  auto request = postJson(std::move(*url), json::object{{"label", mac}}, timeout);
  request.headers.emplace_back("Authorization", "Bearer " + account.token);
  return request;
}

boost::asio::awaitable<VornMacToken::Outcome> VornMacToken::issue(AppAccount account, std::string label,
                                                                  CloudTransport transport) {
  if (!transport) transport = defaultCloudTransport();
  auto request = VornMacToken::request(account, label);
  if (!request) co_return CloudFailure::unreachable("not a cloud address: " + account.cloud);
  auto response = co_await transport(std::move(*request));
  if (!response.ok()) co_return CloudFailure::unreachable(noAnswer(response));
  if (!succeeded(response))
    co_return CloudFailure::refused("Wendrel refused a token for " + label + " (" + std::to_string(response.status) +
                                    ")");
  auto token = hm::textAt(bodyObject(response.body), "token");
  if (!token || !hasCloudTokenPrefix(*token)) co_return CloudFailure::malformed();
  co_return std::move(*token);
}

VornCloudAccountDeletion::VornCloudAccountDeletion(CloudTransport transport)
    : transport_(transport ? std::move(transport) : defaultCloudTransport()) {}

std::optional<HttpsRequest> VornCloudAccountDeletion::request(const AppAccount& account,
                                                              const std::optional<std::string>& authorizationCode,
                                                              const std::optional<std::string>& identityToken) {
  auto url = TunnelRouteLookup::appending(account.cloud, path);
  if (!url) return std::nullopt;
  HttpsRequest request;
  request.method = "DELETE";
  request.url = std::move(*url);
  request.timeout = timeout;
  request.headers.emplace_back("Authorization", "Bearer " + account.token);
  if (authorizationCode && identityToken) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body =
        json::serialize(json::object{{"authorizationCode", *authorizationCode}, {"identityToken", *identityToken}});
  }
  return request;
}

boost::asio::awaitable<std::optional<VornCloudAccountDeletion::Failure>> VornCloudAccountDeletion::deleteAccount(
    AppAccount account, std::optional<std::string> authorizationCode, std::optional<std::string> identityToken) const {
  auto request = VornCloudAccountDeletion::request(account, authorizationCode, identityToken);
  if (!request) co_return Failure::unreachable("not a cloud address: " + account.cloud);
  auto response = co_await transport_(std::move(*request));
  if (!response.ok()) co_return Failure::unreachable(noAnswer(response));
  const auto answer = bodyObject(response.body);
  const auto* error = hm::objectAt(answer, "error");
  if (response.status == 409 && error && !error->empty() && hm::textAt(*error, "type") == reauthorizationType)
    co_return Failure::reauthorizationRequired();
  if (!succeeded(response)) {
    std::optional<std::string> message;
    if (error) message = hm::textAt(*error, "message");
    co_return Failure::refused(
        message.value_or("Wendrel refused to delete the account (" + std::to_string(response.status) + ")"));
  }
  if (const auto* deleted = answer.if_contains("deleted"); deleted && deleted->is_bool() && deleted->get_bool())
    co_return std::nullopt;
  co_return Failure::malformed();
}

}  // namespace tethra
