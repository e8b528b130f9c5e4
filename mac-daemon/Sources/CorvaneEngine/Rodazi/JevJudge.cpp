#include "CorvaneEngine/Rodazi/JevJudge.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Records/WireJson.h"

namespace corvane {
namespace jev_reading {

namespace json = boost::json;

std::optional<json::object> parsedObject(std::string_view body) {
  std::error_code ec;
  json::parse_options opts;
  opts.max_depth = 64;
  auto v = json::parse(body, ec, {}, opts);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

const json::object* objectIn(const json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_object() ? &v->get_object() : nullptr;
}

std::optional<double> numberIn(const json::object* o, std::string_view key) {
  if (!o) return std::nullopt;
  auto* v = o->if_contains(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->to_number<double>();
}

// s × 0.25 × 9, halves away from zero, plus one, kept within 1 to 10 while still
// a real, so no score (however large) can overflow the integer.
int64_t difficultyOf(double score) {
  if (std::isnan(score)) return 1;
  double d = std::round(score * 0.25 * 9) + 1;
  return static_cast<int64_t>(std::clamp(d, 1.0, 10.0));
}

HttpsRequest posted(std::string url, std::string_view key, std::string body) {
  HttpsRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer " + std::string(key)}, {"Content-Type", "application/json"}};
  r.body = std::move(body);
  r.timeout = JevJudge::timeout;
  r.maxBodyBytes = JevJudge::maxAnswerBytes;
  return r;
}

int64_t millisecondsSince(HostClock::time_point start) {
  return static_cast<int64_t>(std::chrono::duration<double, std::milli>(HostClock::now() - start).count());
}

}  // namespace jev_reading

const std::vector<std::string>& JevJudge::difficultyLevels() {
  static const std::vector<std::string> levels{
      "one call does it: a recipe, a reading, a reply",
      "two or three steps in one window, nothing to read back",
      "several steps with results to read between them",
      "a long flow across dialogs or windows",
      "a task with unknowns: files, attachments, apps without recipes",
  };
  return levels;
}

std::string JevJudge::defaultURL(const OutsideServices& services) {
  std::string base = services.judge;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + std::string(path);
}

JevJudge::JevJudge(ProviderKeyStore keys, std::string url, std::shared_ptr<HttpsSession> session)
    : keys_(std::move(keys)), url_(std::move(url)), session_(std::move(session)) {}

bool JevJudge::hasKey() const { return keys_.key(JudgeProvider::typesafe).has_value(); }

std::optional<std::string> JevJudge::unavailability() const {
  if (!hasKey()) return std::string("no TypeSafe key");
  return std::nullopt;
}

std::optional<HttpsRequest> JevJudge::request(std::string_view text, const std::vector<JudgeOption>& options,
                                              std::string_view key, std::string url) {
  namespace json = boost::json;
  json::object criteria;
  for (const auto& o : options)
    if (!criteria.contains(o.key)) criteria[o.key] = o.description;
  json::array levels;
  for (const auto& l : difficultyLevels()) levels.emplace_back(l);
  json::object question;
  question["route"] = json::object{{"type", "choice"}, {"instructions", routeInstructions}, {"criteria", criteria}};
  question["destructive"] = json::object{{"type", "noul"}, {"instructions", destructiveInstructions}};
  question["needs_window"] = json::object{{"type", "noul"}, {"instructions", needsWindowInstructions}};
  question["difficulty"] =
      json::object{{"type", "score"}, {"instructions", difficultyInstructions}, {"criteria", std::move(levels)}};
  json::object body;
  body["model"] = model;
  body["state"] = text;
  body["question"] = std::move(question);
  auto written = WireJson::write(body);
  if (!written) return std::nullopt;
  return jev_reading::posted(std::move(url), key, std::move(*written));
}

std::optional<HttpsRequest> JevJudge::noulRequest(std::string_view state, std::string_view question,
                                                  std::string_view key, std::string url) {
  namespace json = boost::json;
  json::object body;
  body["model"] = model;
  body["state"] = state;
  body["question"] = json::object{{"answer", json::object{{"type", "noul"}, {"instructions", question}}}};
  auto written = WireJson::write(body);
  if (!written) return std::nullopt;
  return jev_reading::posted(std::move(url), key, std::move(*written));
}

JudgeOutcome<JudgeVerdict> JevJudge::verdict(std::string_view body, const std::vector<JudgeOption>& options,
                                             int64_t milliseconds) {
  using namespace jev_reading;
  auto root = parsedObject(body);
  const json::object* answers = root ? objectIn(*root, "answers") : nullptr;
  if (!answers) return JudgeError::malformed("no answers");
  const json::object* route = objectIn(*answers, "route");
  const json::value* choice = route ? route->if_contains("choice") : nullptr;
  if (!choice || !choice->is_string()) return JudgeError::malformed("no route");
  JudgeVerdict v;
  std::string_view picked = choice->get_string();
  bool offered = std::any_of(options.begin(), options.end(), [&](const JudgeOption& o) { return o.key == picked; });
  if (offered) {
    v.route = std::string(picked);
    v.confidence = numberIn(route, "confidence");
  } else {
    v.route = "window";
    v.confidence = 0.0;
  }
  v.destructiveProbability = numberIn(objectIn(*answers, "destructive"), "noul");
  v.destructive = v.destructiveProbability && *v.destructiveProbability >= 0.5;
  v.needsWindowProbability = numberIn(objectIn(*answers, "needs_window"), "noul");
  v.needsWindow = v.needsWindowProbability && *v.needsWindowProbability >= 0.5;
  v.difficulty = difficultyOf(numberIn(objectIn(*answers, "difficulty"), "score").value_or(0));
  v.milliseconds = milliseconds;
  v.source = std::string(source);
  return v;
}

JudgeOutcome<NoulAnswer> JevJudge::noulAnswer(std::string_view body) {
  using namespace jev_reading;
  auto root = parsedObject(body);
  const json::object* answers = root ? objectIn(*root, "answers") : nullptr;
  auto p = numberIn(answers ? objectIn(*answers, "answer") : nullptr, "noul");
  if (!p) return JudgeError::malformed("no answer");
  bool yes = *p >= 0.5;
  return NoulAnswer{yes, yes ? *p : 1 - *p};
}

boost::asio::awaitable<std::variant<std::string, JudgeError>> JevJudge::send(HttpsRequest request) {
  auto result = co_await session_->send(std::move(request));
  if (auto* e = std::get_if<HttpsError>(&result)) co_return JudgeError::transport(*e);
  auto& response = std::get<HttpsResponse>(result);
  if (response.status < 200 || response.status > 299) co_return JudgeError::http(response.status);
  co_return std::move(response.body);
}

boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> JevJudge::judge(std::string text, std::vector<JudgeOption> options) {
  auto key = keys_.key(JudgeProvider::typesafe);
  if (!key) co_return JudgeError::noKey();
  auto start = HostClock::now();
  auto req = request(text, options, *key, url_);
  key->assign(key->size(), '\0');
  if (!req) co_return JudgeError::malformed("unwritable request");
  auto body = co_await send(std::move(*req));
  if (auto* e = std::get_if<JudgeError>(&body)) co_return *e;
  auto ms = jev_reading::millisecondsSince(start);
  co_return verdict(std::get<std::string>(body), options, ms);
}

boost::asio::awaitable<JudgeOutcome<NoulAnswer>> JevJudge::noul(std::string state, std::string question) {
  auto key = keys_.key(JudgeProvider::typesafe);
  if (!key) co_return JudgeError::noKey();
  auto req = noulRequest(state, question, *key, url_);
  key->assign(key->size(), '\0');
  if (!req) co_return JudgeError::malformed("unwritable request");
  auto body = co_await send(std::move(*req));
  if (auto* e = std::get_if<JudgeError>(&body)) co_return *e;
  co_return noulAnswer(std::get<std::string>(body));
}

}  // namespace corvane
