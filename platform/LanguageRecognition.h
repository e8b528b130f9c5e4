#pragma once
// The natural-language recogniser in the Mac's terms: the dominant language
// of a text and the language hypotheses with their probabilities. Languages
// are the recogniser's codes ("en", "pt", "es", "de", "fr", "it").
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct LanguageHypothesis {
  std::string language;
  double probability = 0;
  bool operator==(const LanguageHypothesis&) const = default;
};

class LanguageRecognizer {
 public:
  virtual ~LanguageRecognizer() = default;
  virtual void processString(std::string_view text) = 0;
  virtual std::optional<std::string> dominantLanguage() const = 0;
  // The likeliest languages first, at most `maximum`.
  virtual std::vector<LanguageHypothesis> languageHypotheses(std::size_t maximum) const = 0;
};

// Our own recogniser: common-word lists of six languages (English,
// Portuguese, Spanish, German, French, Italian). The language with the most
// matched words is dominant, with its share of all matched words as its
// probability; a text with no listed word has no dominant language.
std::unique_ptr<LanguageRecognizer> makeWordListLanguageRecognizer();

}  // namespace platform
