#pragma once
// The judge the engine uses: the outside judge (while its key is stored) and a
// second judge, in practice the on-device one, asked side by side. The
// outside verdict wins; the second judge can only add the destructive flag,
// and it stands in when the outside judge fails or has no key.
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/Box.h"
#include "CorvaneEngine/Rodazi/JevJudge.h"
#include "CorvaneEngine/Rodazi/Judge.h"

namespace corvane {

class CompositeJudge final : public Judging {
 public:
  static constexpr std::string_view name = "composite";

  CompositeJudge(std::shared_ptr<JevJudge> jev, std::shared_ptr<Judging> local);

  std::string_view sourceName() const override { return name; }
  // Why the outside judge's last judging failed; nothing after its last success.
  std::optional<std::string> lastRemoteFailure() const;
  // The outside judge has a key, or a second judge exists (ready or not).
  bool isAvailable() const;
  std::optional<std::string> unavailability() const override;
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string text, std::vector<JudgeOption> options) override;
  boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string state, std::string question) override;

  // The outside verdict, made destructive (source "jev+local") when only the local one says so.
  static JudgeVerdict merged(const JudgeVerdict& remote, const std::optional<JudgeVerdict>& local);
  // A short text for logs: "http 500", "resposta estranha (no route)", "sem chave", or the error's own words.
  static std::string describe(const JudgeError& error);

 private:
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> askRemote(std::string text, std::vector<JudgeOption> options);

  std::shared_ptr<JevJudge> jev_;
  std::shared_ptr<Judging> local_;
  Box<std::optional<std::string>> remoteFailure_;
};

}  // namespace corvane
