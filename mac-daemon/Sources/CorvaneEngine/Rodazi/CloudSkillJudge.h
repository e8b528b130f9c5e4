#pragma once
// The skill judge that the product's cloud service runs: one HTTPS request per
// app with its candidates in a fenced prompt, answered by the cloud's model,
// accepted only when it echoes the code drawn for that request. It keeps
// nothing and writes no log; the owner's account token goes out only as the
// request's bearer credential.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Support/SkillJudgePrompt.h"

namespace corvane {

// Why the cloud judge gave no answer, apart from the transport's own errors.
struct CloudSkillJudgeFailure {
  enum class Kind { http, noAccount, unauthorized, unreadable, mismatched };
  Kind kind = Kind::unreadable;
  int status = 0;  // http only: the status, or 0 for an answer that was no HTTP response

  static CloudSkillJudgeFailure http(int status) { return {Kind::http, status}; }
  static CloudSkillJudgeFailure noAccount() { return {Kind::noAccount, 0}; }
  static CloudSkillJudgeFailure unauthorized() { return {Kind::unauthorized, 0}; }
  static CloudSkillJudgeFailure unreadable() { return {Kind::unreadable, 0}; }
  static CloudSkillJudgeFailure mismatched() { return {Kind::mismatched, 0}; }
  // The words the judging round shows and logs.
  std::string description() const;
  bool operator==(const CloudSkillJudgeFailure&) const = default;
};

// The judging interface the skills service holds: one app's candidates in, one decision per
// candidate out, or the judge's failure, or the transport's error unchanged.
class SkillJudging {
 public:
  using Result = std::variant<SkillJudgeAnswer, CloudSkillJudgeFailure, HttpsError>;
  virtual ~SkillJudging() = default;
  // May be called for several apps at once.
  virtual boost::asio::awaitable<Result> judge(SkillJudgeRequest request) const = 0;
};

class CloudSkillJudge final : public SkillJudging {
 public:
  using Token = std::function<std::optional<std::string>()>;
  using Nonce = std::function<std::string()>;
  using Order = std::function<std::vector<SkillJudgeCandidate>(std::vector<SkillJudgeCandidate>)>;

  static constexpr std::chrono::seconds timeout{30};
  static constexpr int64_t largestAnswer = 1 << 20;  // bytes of the service's answer
  static constexpr int maxTokens = 4000;
  static constexpr std::size_t keptText = 300;  // characters of the model's text kept as `raw`

  // Any function left empty takes its default: the token stored in the host's secret store,
  // a fresh random code, a uniform shuffle. All three must be safe to call from any thread.
  CloudSkillJudge(std::string baseURL, std::shared_ptr<HttpsSession> session, Token token = {}, Nonce nonce = {},
                  Order order = {});

  // The host's judge: the cloud service's address, the given session (the shared one when
  // none), every function at its default.
  static CloudSkillJudge standard(std::shared_ptr<HttpsSession> session = nullptr);

  boost::asio::awaitable<Result> judge(SkillJudgeRequest request) const override;
  // The HTTP request for the (already ordered) request, the token and the code.
  HttpsRequest call(const SkillJudgeRequest& request, const std::string& token, const std::string& code) const;

  // The defaults.
  static std::optional<std::string> storedToken();
  // 32 lower-case hex digits of a random UUID.
  static std::string randomCode();
  // A uniform shuffle drawn from the cryptographic random source.
  static std::vector<SkillJudgeCandidate> shuffled(std::vector<SkillJudgeCandidate> candidates);

 private:
  std::string baseURL_;
  std::shared_ptr<HttpsSession> session_;
  Token token_;
  Nonce nonce_;
  Order order_;
};

}  // namespace corvane
