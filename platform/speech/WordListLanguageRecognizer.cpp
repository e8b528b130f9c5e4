#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "platform/LanguageRecognition.h"

namespace platform {

namespace {

struct WordList {
  const char* language;
  std::set<std::string> words;
};

// Frequent short words of each language, lower case; a word may belong to several.
const std::array<WordList, 6>& wordLists() {
  static const std::array<WordList, 6> lists = {{
      {"en", {"the", "and", "is", "are", "you", "your", "it", "this", "that", "what", "with", "have", "for", "not", "of",
              "to", "in", "on", "was", "will", "can", "hello", "please", "thanks", "yes", "my", "we", "they", "there",
              "today", "how", "world", "good", "morning", "i", "be", "do", "at"}},
      {"pt", {"o", "os", "as", "é", "não", "você", "um", "uma", "que", "do", "da", "em", "para", "com", "obrigado",
              "olá", "sim", "está", "isso", "eu", "meu", "minha", "bom", "dia", "tudo", "bem", "hoje", "muito", "como",
              "também", "mas", "ao", "seu", "sua"}},
      {"es", {"el", "los", "las", "es", "usted", "un", "una", "que", "del", "en", "para", "con", "gracias", "hola", "sí",
              "está", "eso", "yo", "mi", "buenos", "días", "todo", "bien", "hoy", "muy", "cómo", "y", "por", "favor",
              "estás", "aquí", "pero", "su"}},
      {"de", {"der", "die", "das", "und", "ist", "nicht", "ich", "du", "sie", "wir", "ein", "eine", "mit", "für", "auf",
              "guten", "morgen", "danke", "ja", "nein", "heute", "wie", "geht", "es", "dir", "bitte", "was", "hallo",
              "gut", "sehr", "zu", "den", "dem", "ihr"}},
      {"fr", {"le", "la", "les", "et", "est", "pas", "je", "tu", "vous", "nous", "un", "une", "avec", "pour", "sur",
              "bonjour", "merci", "oui", "non", "comment", "ça", "va", "très", "bien", "du", "des", "il", "elle", "ce",
              "qui", "au", "mais"}},
      {"it", {"il", "lo", "gli", "le", "e", "è", "non", "io", "lei", "noi", "con", "per", "buongiorno", "grazie", "sì",
              "oggi", "come", "sta", "molto", "bene", "di", "che", "ciao", "questo", "sono", "della", "anche"}},
  }};
  return lists;
}

// The text's words: runs of letters, lower-cased.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = int32_t(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_isalpha(c)) {
      char buf[U8_MAX_LENGTH];
      int32_t len = 0;
      UBool error = false;
      U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, u_tolower(c), error);
      if (!error) current.append(buf, std::size_t(len));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

class WordListRecognizer : public LanguageRecognizer {
 public:
  void processString(std::string_view text) override {
    for (const auto& w : wordsOf(text))
      for (std::size_t l = 0; l < counts_.size(); ++l)
        if (wordLists()[l].words.count(w)) ++counts_[l];
  }
  std::optional<std::string> dominantLanguage() const override {
    auto h = languageHypotheses(1);
    if (h.empty()) return std::nullopt;
    return h.front().language;
  }
  std::vector<LanguageHypothesis> languageHypotheses(std::size_t maximum) const override {
    int total = 0;
    for (int c : counts_) total += c;
    std::vector<LanguageHypothesis> out;
    if (total == 0) return out;
    for (std::size_t l = 0; l < counts_.size(); ++l)
      if (counts_[l] > 0) out.push_back({wordLists()[l].language, double(counts_[l]) / double(total)});
    // Equal shares keep the lists' order, so the answer never depends on the sort.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.probability > b.probability; });
    if (out.size() > maximum) out.resize(maximum);
    return out;
  }

 private:
  std::array<int, 6> counts_{};
};

}  // namespace

std::unique_ptr<LanguageRecognizer> makeWordListLanguageRecognizer() { return std::make_unique<WordListRecognizer>(); }

}  // namespace platform
