#pragma once
// The outside request judge: the Jev model of TypeSafe, asked over HTTPS with
// the owner's stored key, one structured question per request (a choice of
// route, two yes/no ratings and a difficulty score) or one yes/no question.
// The key goes only into the request's Authorization header, never a log.
#include <memory>
#include <string>
#include <string_view>

#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneEngine/Rodazi/Judge.h"
#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"

namespace corvane {

class JevJudge final : public Judging {
 public:
  static constexpr std::string_view source = "jev";
  static constexpr std::string_view model = "jev-1.13.0";
  static constexpr std::string_view path = "/v1/systemone";
  static constexpr HostClock::duration timeout = std::chrono::seconds(8);
  static constexpr int64_t maxAnswerBytes = 1 << 20;
  static constexpr std::string_view routeInstructions =
      "The user is asking Rodazi, an assistant that drives a Mac (the request may be in Portuguese or English). Pick "
      "the single recipe or tool that does the whole request in one call; 'window' for anything no recipe covers; "
      "'conversation' when nothing is to be done.";
  static constexpr std::string_view destructiveInstructions =
      "The request deletes, sends something to someone, empties, moves or overwrites the user's data.";
  static constexpr std::string_view needsWindowInstructions =
      "The app's window must be opened and used step by step (clicking, typing, reading the screen).";
  static constexpr std::string_view difficultyInstructions =
      "How hard this request is for an assistant that drives the Mac.";
  static const std::vector<std::string>& difficultyLevels();

  // The judge service's endpoint under the configured judge host.
  static std::string defaultURL(const OutsideServices& services = OutsideServices::current());

  JevJudge(ProviderKeyStore keys, std::string url, std::shared_ptr<HttpsSession> session);

  std::string_view sourceName() const override { return source; }
  // A key is stored for TypeSafe; read afresh each time.
  bool hasKey() const;
  std::optional<std::string> unavailability() const override;
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string text, std::vector<JudgeOption> options) override;
  boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string state, std::string question) override;

  // The judging request; nothing when the body cannot be written.
  static std::optional<HttpsRequest> request(std::string_view text, const std::vector<JudgeOption>& options,
                                             std::string_view key, std::string url);
  static std::optional<HttpsRequest> noulRequest(std::string_view state, std::string_view question,
                                                 std::string_view key, std::string url);
  static JudgeOutcome<JudgeVerdict> verdict(std::string_view body, const std::vector<JudgeOption>& options,
                                            int64_t milliseconds);
  static JudgeOutcome<NoulAnswer> noulAnswer(std::string_view body);

 private:
  // The body of a 2xx answer, else the failure.
  boost::asio::awaitable<std::variant<std::string, JudgeError>> send(HttpsRequest request);

  ProviderKeyStore keys_;
  std::string url_;
  std::shared_ptr<HttpsSession> session_;
};

}  // namespace corvane
