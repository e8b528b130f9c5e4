#include "CorvaneEngine/Rodazi/CloudSkillJudge.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>

#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Net/HttpsClient.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "platform/SecretStore.h"

namespace corvane {

namespace cloud_skill_judge {

// The model's text: the "text" of every "text" block of "content", joined by line feeds.
std::string modelText(const boost::json::object& body) {
  auto it = body.find("content");
  if (it == body.end() || !it->value().is_array()) return {};
  const auto& blocks = it->value().get_array();
  for (const auto& b : blocks)
    if (!b.is_object()) return {};
  std::string text;
  bool first = true;
  for (const auto& b : blocks) {
    const auto& o = b.get_object();
    auto type = o.find("type");
    auto part = o.find("text");
    if (type == o.end() || !type->value().is_string() || type->value().get_string() != "text") continue;
    if (part == o.end() || !part->value().is_string()) continue;
    if (!first) text += '\n';
    first = false;
    text += part->value().get_string();
  }
  return text;
}

int64_t usageCount(const boost::json::object& body, std::string_view key) {
  const auto* usage = jr::objectAt(body, "usage");
  if (!usage) return 0;
  auto it = usage->find(key);
  if (it == usage->end()) return 0;
  if (it->value().is_int64()) return it->value().get_int64();
  if (it->value().is_uint64() && it->value().get_uint64() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(it->value().get_uint64());
  return 0;
}

}  // namespace cloud_skill_judge

std::string CloudSkillJudgeFailure::description() const {
  switch (kind) {
    case Kind::http: return "Wendrel answered " + std::to_string(status);
    case Kind::noAccount: return "no Wendrel account on this Mac";
    case Kind::unauthorized: return "the Wendrel account was refused";
    case Kind::unreadable: return "the answer was not the expected JSON";
    case Kind::mismatched: return "the answer carried another request's code";
  }
  return "the answer was not the expected JSON";
}

CloudSkillJudge::CloudSkillJudge(std::string baseURL, std::shared_ptr<HttpsSession> session, Token token, Nonce nonce,
                                 Order order)
    : baseURL_(std::move(baseURL)),
      session_(std::move(session)),
      token_(token ? std::move(token) : Token(&CloudSkillJudge::storedToken)),
      nonce_(nonce ? std::move(nonce) : Nonce(&CloudSkillJudge::randomCode)),
      order_(order ? std::move(order) : Order(&CloudSkillJudge::shuffled)) {}

CloudSkillJudge CloudSkillJudge::standard(std::shared_ptr<HttpsSession> session) {
  return CloudSkillJudge(VornCloud::defaultURL(), session ? std::move(session) : HttpsClient::shared());
}

std::optional<std::string> CloudSkillJudge::storedToken() {
  auto store = platform::openFileSecretStore(platform::secretsFolder());
  if (!store) return std::nullopt;
  return VornCloudCredential::read(*store);
}

std::string CloudSkillJudge::randomCode() {
  std::string code;
  for (char c : AgentActivity::newId())
    if (c != '-') code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return code;
}

std::vector<SkillJudgeCandidate> CloudSkillJudge::shuffled(std::vector<SkillJudgeCandidate> candidates) {
  // Fisher-Yates with an unbiased draw below each bound.
  for (std::size_t i = candidates.size(); i > 1; --i) {
    const uint64_t bound = i;
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t r = Crypto::randomUInt64();
    while (r >= limit) r = Crypto::randomUInt64();
    std::swap(candidates[i - 1], candidates[static_cast<std::size_t>(r % bound)]);
  }
  return candidates;
}

HttpsRequest CloudSkillJudge::call(const SkillJudgeRequest& request, const std::string& token,
                                   const std::string& code) const {
  std::string base = baseURL_;
  while (!base.empty() && base.back() == '/') base.pop_back();
  HttpsRequest r;
  r.method = "POST";
  r.url = base + "/v1/messages";
  r.timeout = timeout;
  r.maxBodyBytes = largestAnswer;
  r.headers = {{"Authorization", "Bearer " + token},
               {"Content-Type", "application/json"},
               {"anthropic-version", "2023-06-01"}};
  boost::json::object body{
      {"model", "vorn-skill-judge"},
      {"max_tokens", maxTokens},
      {"system", SkillJudgePrompt::system},
      {"messages",
       boost::json::array{boost::json::object{{"role", "user"}, {"content", SkillJudgePrompt::user(request, code)}}}},
  };
  r.body = boost::json::serialize(body);
  return r;
}

boost::asio::awaitable<SkillJudging::Result> CloudSkillJudge::judge(SkillJudgeRequest request) const {
  auto token = token_();
  if (!token || token->empty()) co_return CloudSkillJudgeFailure::noAccount();
  request.candidates = order_(std::move(request.candidates));
  const auto code = nonce_();
  auto http = call(request, *token, code);
  Crypto::wipe(*token);
  auto result = co_await session_->send(std::move(http));
  if (auto* error = std::get_if<HttpsError>(&result)) co_return *error;
  const auto& response = std::get<HttpsResponse>(result);
  if (response.status == 401 || response.status == 403) co_return CloudSkillJudgeFailure::unauthorized();
  if (response.status < 200 || response.status > 299) co_return CloudSkillJudgeFailure::http(response.status);
  auto body = jr::parseObject(response.body);
  if (!body) co_return CloudSkillJudgeFailure::unreadable();
  const auto text = cloud_skill_judge::modelText(*body);
  std::vector<std::string> ids;
  ids.reserve(request.candidates.size());
  for (const auto& c : request.candidates) ids.push_back(c.id);
  auto decisions = SkillJudgePrompt::decisions(text, ids);
  if (!decisions) co_return CloudSkillJudgeFailure::unreadable();
  if (SkillJudgePrompt::code(text) != code) co_return CloudSkillJudgeFailure::mismatched();
  SkillJudgeAnswer answer;
  answer.decisions = std::move(*decisions);
  answer.inputTokens = cloud_skill_judge::usageCount(*body, "input_tokens");
  answer.outputTokens = cloud_skill_judge::usageCount(*body, "output_tokens");
  answer.raw = jr::graphemePrefix(text, keptText);
  co_return answer;
}

}  // namespace corvane
