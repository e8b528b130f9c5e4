#pragma once
// The on-device request judge: the Mac's own language model asked for a
// structured verdict whose route must be one of the offered keys, or for one
// yes/no answer about a window listing. No network, no key; a fresh session
// per call, so nothing carries over between requests.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneEngine/Rodazi/Judge.h"

namespace platform {
class LanguageModel;
}

namespace corvane {

class LocalJudge final : public Judging {
 public:
  static constexpr std::string_view source = "local";
  static constexpr std::size_t maxStateCharacters = 6000;
  static constexpr std::string_view noulInstructions =
      "You answer one yes/no question about the state of a Mac app's window, given as a listing of its visible "
      "elements (role, title, value, position). Answer true only when the listing clearly shows it; false when it "
      "shows otherwise or does not show it.";

  explicit LocalJudge(std::shared_ptr<platform::LanguageModel> model);
  // A judge when the model is there and available now, else nothing.
  static std::shared_ptr<LocalJudge> ifAvailable(std::shared_ptr<platform::LanguageModel> model);
  // The model's reason for being unavailable (nothing when it is available, "deviceNotEligible" when there is none).
  static std::optional<std::string> unavailabilityOf(const platform::LanguageModel* model);

  std::string_view sourceName() const override { return source; }
  // "local model " and the reason, while the model is unavailable.
  std::optional<std::string> unavailability() const override;
  boost::asio::awaitable<JudgeOutcome<JudgeVerdict>> judge(std::string text, std::vector<JudgeOption> options) override;
  boost::asio::awaitable<JudgeOutcome<NoulAnswer>> noul(std::string state, std::string question) override;

  static std::string instructions(const std::vector<JudgeOption>& options);
  static std::string judgePrompt(std::string_view text);
  static std::string noulPrompt(std::string_view state, std::string_view question);

 private:
  std::shared_ptr<platform::LanguageModel> model_;
};

}  // namespace corvane
