#pragma once
// The stand-in Mac's on-device language model. It generates nothing by
// itself: it is unavailable ("deviceNotEligible") unless the scene or a test
// makes it available, and then each request takes the next scripted answer
// (content, or a failure), else a plain default in the schema (the first
// choice, false, the low end of a range). Every request is recorded.
//
// Scene key "languageModel": {"available": bool, "reason": text,
// "answers": [{property: value, ...}, ...]}.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/LanguageModel.h"

namespace boost::asio {
class io_context;
}
namespace boost::json {
class object;
}

namespace platform::sim {

class SimLanguageModel : public LanguageModel, public std::enable_shared_from_this<SimLanguageModel> {
 public:
  static constexpr const char* defaultReason = "deviceNotEligible";
  // Answers are delivered on `ctx`.
  static std::shared_ptr<SimLanguageModel> make(boost::asio::io_context& ctx);

  std::optional<std::string> unavailableReason() const override;
  std::shared_ptr<LanguageModelSession> makeSession(std::string instructions) override;

  struct Request {
    std::string instructions;
    std::string prompt;
    GenerationSchema schema;
    bool includeSchemaInPrompt = false;
    GenerationOptions options;
  };

  // ---- the scene and test controls ----
  void setAvailable();
  void setUnavailable(std::string reason);
  void queueAnswer(GeneratedContent content);
  void queueFailure(PlatformError error);
  std::vector<Request> requests() const;
  // Back to the start: unavailable for the default reason, nothing scripted or recorded.
  void reset();
  // An English reason when the scene's key is malformed; a missing key resets.
  std::optional<std::string> load(const boost::json::object* scene);

 private:
  explicit SimLanguageModel(boost::asio::io_context& ctx) : ctx_(ctx) {}
  friend class SimModelSession;
  void respond(Request request, Completion<GeneratedContent> done);

  boost::asio::io_context& ctx_;
  mutable std::mutex mutex_;
  std::optional<std::string> reason_ = std::string(defaultReason);
  std::deque<std::variant<GeneratedContent, PlatformError>> answers_;
  std::vector<Request> requests_;
};

}  // namespace platform::sim
