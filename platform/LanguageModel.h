#pragma once
// The Mac's on-device language model in its own terms: whether the system's
// default model is available (and the reason it is not), and sessions that
// answer a prompt with content in a generation schema. The schemas here are
// what the host asks for: objects of named properties that are a choice among
// texts, a Boolean or an integer with a range guide.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Result.h"

namespace platform {

struct GenerationProperty {
  enum class Kind { choice, boolean, integer };
  std::string name;
  Kind kind = Kind::boolean;
  std::string choiceName{};                            // for `choice`: the choice schema's name
  std::vector<std::string> choices{};                  // for `choice`, in order, repeats kept
  std::optional<std::pair<int64_t, int64_t>> range{};  // for `integer`: a guide, not a limit
  bool isOptional = false;
  std::optional<std::string> description{};
  bool operator==(const GenerationProperty&) const = default;
};

struct GenerationSchema {
  std::string name;
  std::vector<GenerationProperty> properties;
  bool operator==(const GenerationSchema&) const = default;
};

struct GenerationOptions {
  bool greedy = false;
  std::optional<double> temperature{};
  std::optional<int64_t> maximumResponseTokens{};
  bool operator==(const GenerationOptions&) const = default;
};

// The generated object: each property's value as generated.
struct GeneratedContent {
  using Value = std::variant<std::string, bool, int64_t>;
  std::map<std::string, Value> properties;

  // The property read as that type; a missing or differently typed property is the error.
  Result<std::string> text(const std::string& name) const;
  Result<bool> flag(const std::string& name) const;
  Result<int64_t> integer(const std::string& name) const;
  bool operator==(const GeneratedContent&) const = default;
};

class LanguageModelSession {
 public:
  virtual ~LanguageModelSession() = default;
  virtual void respond(std::string prompt, GenerationSchema schema, bool includeSchemaInPrompt,
                       GenerationOptions options, Completion<GeneratedContent> done) = 0;
};

class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // Nothing when the default model is available; otherwise its unavailability
  // reason as the system names it ("deviceNotEligible", "appleIntelligenceNotEnabled", "modelNotReady").
  virtual std::optional<std::string> unavailableReason() const = 0;
  // A new session with no tools and these instructions.
  virtual std::shared_ptr<LanguageModelSession> makeSession(std::string instructions) = 0;
};

}  // namespace platform
