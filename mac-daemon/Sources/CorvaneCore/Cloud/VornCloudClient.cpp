#include "CorvaneCore/Cloud/VornCloudClient.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>


namespace corvane {

namespace json = boost::json;

std::string VornCloudClient::Failure::text() const {
  switch (kind) {
    case Kind::http: return "http(" + std::to_string(status) + ")";
    case Kind::unreachable: return "unreachable(\"" + message + "\")";
    case Kind::unauthorized: return "unauthorized";
  }
  return "unauthorized";
}

bool VornCloudAccountRevocation::shouldForget(const VornCloudClient::Failure& failure) {
  return failure.kind == VornCloudClient::Failure::Kind::unauthorized;
}

VornCloudClient::VornCloudClient(std::string baseURL, std::string token, std::shared_ptr<HttpsSession> session)
    : baseURL_(std::move(baseURL)), token_(std::move(token)), session_(std::move(session)) {}

std::string VornCloudClient::url(std::string_view pathAndQuery) const {
  // The service's paths all begin with "/": they replace any path of the base.
  // Set as encoded text, so a percent-encoded segment is never turned back
  // into "/" or a dot segment on the way.
  auto base = boost::urls::parse_uri(baseURL_);
  if (!base) return {};
  boost::urls::url u(*base);
  auto q = pathAndQuery.find('?');
  u.set_encoded_path(pathAndQuery.substr(0, q));
  if (q == std::string_view::npos) u.remove_query();
  else u.set_encoded_query(pathAndQuery.substr(q + 1));
  u.remove_fragment();
  return std::string(u.buffer());
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::RawAnswer>> VornCloudClient::exchange(
    const char* method, std::string path, std::optional<json::object> body) const {
  HttpsRequest request;
  request.method = method;
  request.url = url(path);
  request.timeout = request.method == "GET" ? HostClock::duration(getTimeout) : HostClock::duration(sendTimeout);
  request.maxBodyBytes = maxAnswerBytes;
  request.headers.emplace_back("Authorization", "Bearer " + token_);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::serialize(*body);
  }
  HttpsResult result = co_await session_->send(std::move(request));
  if (auto* error = std::get_if<HttpsError>(&result)) co_return Failure::unreachable(error->message);
  auto& response = std::get<HttpsResponse>(result);
  if (response.status == 401) co_return Failure::unauthorized();
  if (response.status < 200 || response.status > 299) co_return Failure::http(response.status);
  co_return RawAnswer{std::move(response.body), response.status};
}

namespace {
template <class T>
VornCloudClient::Result<T> cloudDecoded(VornCloudClient::Result<VornCloudClient::RawAnswer> raw) {
  if (auto* failure = std::get_if<VornCloudClient::Failure>(&raw)) return *failure;
  const auto& answer = std::get<VornCloudClient::RawAnswer>(raw);
  boost::system::error_code ec;
  json::value v = json::parse(answer.body, ec);
  if (ec) return VornCloudClient::Failure::http(answer.status);
  auto record = T::from(v);
  if (!record) return VornCloudClient::Failure::http(answer.status);
  return std::move(*record);
}

// A record read only to check that the answer fits; its values are not used.
template <class T>
VornCloudClient::Result<VornCloudClient::Done> cloudFits(VornCloudClient::Result<T> r) {
  if (auto* failure = std::get_if<VornCloudClient::Failure>(&r)) return *failure;
  return VornCloudClient::Done{};
}
}  // namespace

template <class T>
boost::asio::awaitable<VornCloudClient::Result<T>> VornCloudClient::get(std::string path) const {
  auto raw = co_await exchange("GET", std::move(path), std::nullopt);
  co_return cloudDecoded<T>(std::move(raw));
}

template <class T>
boost::asio::awaitable<VornCloudClient::Result<T>> VornCloudClient::post(std::string path, json::object body) const {
  auto raw = co_await postData(std::move(path), std::move(body));
  co_return cloudDecoded<T>(std::move(raw));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::RawAnswer>> VornCloudClient::postData(
    std::string path, json::object body) const {
  co_return co_await exchange("POST", std::move(path), std::move(body));
}

// The operations build their bodies in plain code and leave the waiting to
// the few coroutines above and below.
namespace {

template <class T>
boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> cloudDone(
    boost::asio::awaitable<VornCloudClient::Result<T>> call) {
  auto r = co_await std::move(call);
  co_return cloudFits(std::move(r));
}

boost::asio::awaitable<VornCloudClient::Result<std::vector<VornCloudModel>>> cloudModelList(
    boost::asio::awaitable<VornCloudClient::Result<VornCloudModels>> call) {
  auto r = co_await std::move(call);
  if (auto* failure = std::get_if<VornCloudClient::Failure>(&r)) co_return *failure;
  co_return std::move(std::get<VornCloudModels>(r).data);
}

boost::asio::awaitable<VornCloudClient::Result<std::string>> widgetTokenText(
    boost::asio::awaitable<VornCloudClient::Result<VornCloudWidgetTokenReply>> call) {
  auto r = co_await std::move(call);
  if (auto* failure = std::get_if<VornCloudClient::Failure>(&r)) co_return *failure;
  co_return std::move(std::get<VornCloudWidgetTokenReply>(r).token);
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> cloudRefused(std::string why) {
  co_return VornCloudClient::Failure::unreachable(std::move(why));
}

json::object cloudDeviceBody(const PushDevice& device) {
  json::object body{{"token", device.token},
                    {"platform", device.platform},
                    {"environment", device.environment},
                    {"name", device.name}};
  if (device.kind != PushDevice::alertKind) body["kind"] = device.kind;
  if (device.ref) body["ref"] = *device.ref;
  return body;
}

json::object cloudReportBody(const std::vector<std::pair<std::string, std::string>>& devices,
                        const std::vector<DeviceSessionLedger::Session>& sessions) {
  json::array list;
  for (const auto& [id, name] : devices) list.push_back(json::object{{"id", id}, {"name", name}});
  json::object body{{"devices", std::move(list)}};
  if (!sessions.empty()) {
    json::array entries;
    for (const auto& s : sessions) entries.push_back(s.cloudEntry());
    body["sessions"] = std::move(entries);
  }
  return body;
}

// One path segment that no key can break out of: only letters, digits, "-",
// "_" and "~" stay as they are (so the URL-safe Base64 keys go out unchanged);
// "/", "?", "#", "%" and "." are all encoded, so not even ".." is a dot segment.
std::string relayKeySegment(std::string_view key) {
  std::string out;
  for (unsigned char c : key) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      static constexpr char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

}  // namespace

boost::asio::awaitable<VornCloudClient::Result<VornCloudAccount>> VornCloudClient::me() const {
  return get<VornCloudAccount>("/v1/me");
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudUsage>> VornCloudClient::usageToday() const {
  return get<VornCloudUsage>("/v1/usage?days=1");
}

boost::asio::awaitable<VornCloudClient::Result<std::vector<VornCloudModel>>> VornCloudClient::models() const {
  return cloudModelList(get<VornCloudModels>("/v1/models"));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> VornCloudClient::registerDevice(
    PushDevice device) const {
  return cloudDone(post<VornCloudDeviceReply>("/v1/devices", cloudDeviceBody(device)));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudDevicesReply>> VornCloudClient::reportDevices(
    std::vector<std::pair<std::string, std::string>> devices, std::vector<DeviceSessionLedger::Session> sessions) const {
  return post<VornCloudDevicesReply>("/v1/me/devices", cloudReportBody(devices, sessions));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> VornCloudClient::publishRoute(
    std::string pairing, IrohAdvert advert) const {
  json::object body{{"pairing", pairing}, {"route", advert.cloudRoute()}};
  return cloudDone(post<VornCloudOK>("/v1/me/route", std::move(body)));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> VornCloudClient::registerRelayKey(
    std::string key) const {
  json::object body{{"key", key}};
  return cloudDone(post<VornCloudRelayKeyReply>("/v1/me/relay-key", std::move(body)));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudClient::Done>> VornCloudClient::deleteRelayKey(
    std::string key) const {
  if (key.empty()) return cloudRefused("No relay key to delete.");
  return cloudDone(exchange("DELETE", "/v1/me/relay-key/" + relayKeySegment(key), std::nullopt));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudPushReply>> VornCloudClient::activity(
    IslandPush island) const {
  return post<VornCloudPushReply>("/v1/activity", island.wire());
}

boost::asio::awaitable<VornCloudClient::Result<std::string>> VornCloudClient::widgetToken(std::string label) const {
  json::object body{{"label", label}};
  return widgetTokenText(post<VornCloudWidgetTokenReply>("/v1/widget/token", std::move(body)));
}

boost::asio::awaitable<VornCloudClient::Result<VoiceSession>> VornCloudClient::voiceSession(
    std::optional<std::string> language, std::string hostName) const {
  json::object body{{"hostName", hostName}};
  if (language) body["language"] = *language;
  return post<VoiceSession>("/v1/voice/session", std::move(body));
}

boost::asio::awaitable<VornCloudClient::Result<VornCloudPushReply>> VornCloudClient::push(
    std::string title, std::string body, std::optional<std::string> collapseId, std::string thread) const {
  json::object o{{"title", title}, {"body", body}, {"thread", thread}};
  if (collapseId) o["collapseId"] = *collapseId;
  return post<VornCloudPushReply>("/v1/push", std::move(o));
}

}  // namespace corvane
