#include "TethraKit/Voice/VoiceValues.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>

#include "CorvaneCore/Support/SpeechLanguageNames.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "TethraKit/Voice/Voiceprint.h"
#include "platform/LanguageRecognition.h"
#include "platform/SpeechTranscription.h"
#include "platform/UserDefaults.h"

namespace tethra {

VoiceVerdict VoiceVerdict::verdict(float score, double seconds) {
  if (score >= VoiceGate::threshold) return owner(score);
  if (seconds < VoiceGate::shortTurnSeconds) return needsWords(score);
  return other(score);
}

namespace VoiceVector {

bool isUsable(std::span<const float> v) {
  if (v.size() != 256) return false;
  bool anyNonZero = false;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    anyNonZero = anyNonZero || x != 0;
  }
  return anyNonZero;
}

float cosine(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 0;
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (!(na > 0) || !(nb > 0)) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::vector<float> normalised(std::vector<float> v) {
  if (v.empty()) return v;
  float s = 0;
  for (float x : v) s += x * x;
  if (!(s > 0) || !std::isfinite(std::sqrt(s))) return v;
  const float n = std::sqrt(s);
  for (float& x : v) x /= n;
  return v;
}

std::vector<float> mean(const std::vector<std::vector<float>>& vectors) {
  if (vectors.empty()) return {};
  std::size_t common = vectors.front().size();
  for (const auto& v : vectors) common = std::min(common, v.size());
  std::vector<float> sum(common, 0.0f);
  for (const auto& v : vectors) {
    auto n = normalised(std::vector<float>(v.begin(), v.begin() + std::ptrdiff_t(common)));
    for (std::size_t i = 0; i < common; ++i) sum[i] += n[i];
  }
  return normalised(std::move(sum));
}

}  // namespace VoiceVector

namespace VoiceLevel {

float rms(std::span<const float> firstChannel) {
  if (firstChannel.empty()) return 0;
  // Eight running sums, so the capture thread's loop over a buffer runs in vector lanes.
  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const std::size_t n = firstChannel.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) lanes[k] += firstChannel[i + k] * firstChannel[i + k];
  double sum = 0;
  for (float lane : lanes) sum += lane;
  for (; i < n; ++i) sum += double(firstChannel[i]) * firstChannel[i];
  return float(std::sqrt(sum / double(n)));
}

float normalized(float r) {
  if (!(r > 0)) return 0;
  float level = (20.0f * std::log10(r) - floorDecibels) / -floorDecibels;
  return std::clamp(level, 0.0f, 1.0f);
}

}  // namespace VoiceLevel

namespace VoiceAccount {

std::optional<Voiceprint> outgoing(const std::optional<Voiceprint>& print, const std::optional<std::string>& macAccount) {
  if (!print || !macAccount || macAccount->empty()) return std::nullopt;
  if (!print->account) {
    Voiceprint stamped = *print;
    stamped.account = macAccount;
    return stamped;
  }
  if (*print->account == *macAccount) return print;
  return std::nullopt;
}

}  // namespace VoiceAccount

namespace SpokenRequest {

namespace {

bool hasLongWordMissingFrom(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const auto& w : a)
    if (VoiceText::characters(w) >= 4 && !b.count(w)) return true;
  return false;
}

}  // namespace

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  for (auto& piece : VoiceText::alphanumericPieces(text))
    if (VoiceText::characters(piece) >= 3) out.insert(std::move(piece));
  return out;
}

bool swapsAWord(const std::set<std::string>& said, const std::set<std::string>& sent) {
  return hasLongWordMissingFrom(said, sent) && hasLongWordMissingFrom(sent, said);
}

std::string faithful(const std::string& request, const std::optional<std::string>& heard) {
  if (!heard || *heard == unheard) return request;
  auto h = words(*heard);
  if (h.size() < 2) return request;
  auto r = words(request);
  std::size_t shared = 0;
  for (const auto& w : h) shared += r.count(w);
  double overlap = double(shared) / double(h.size());
  if (overlap < 0.34) return VoiceText::trimmed(*heard);
  if (swapsAWord(h, r)) return VoiceText::trimmed(*heard);
  return request;
}

}  // namespace SpokenRequest

namespace VoiceCommands {

namespace {

constexpr std::array<std::string_view, 9> stopWords = {"stop", "para", "pare", "parar", "chega",
                                                        "cancela", "cancelar", "cancel", "basta"};

std::string strippedOfPunctuation(const std::string& text) {
  auto s = icu::UnicodeString::fromUTF8(text);
  int32_t start = 0, end = s.length();
  while (start < end && u_ispunct(s.char32At(start))) start += U16_LENGTH(s.char32At(start));
  while (end > start && u_ispunct(s.char32At(end - 1))) end -= U16_LENGTH(s.char32At(end - 1));
  std::string out;
  s.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace

std::string clean(std::string_view text) {
  std::string joined;
  for (const auto& piece : VoiceText::whitespaceSplit(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  if (joined.empty()) return joined;
  // The first character as the reader sees it, in its full capital form: "ß" becomes "SS".
  const std::string first = VoiceText::prefix(joined, 1);
  auto capital = icu::UnicodeString::fromUTF8(first);
  capital.toUpper(icu::Locale::getRoot());
  std::string out;
  capital.toUTF8String(out);
  return out + joined.substr(first.size());
}

VoiceCommand interpret(std::string_view heard) {
  std::string cleaned = clean(heard);
  if (cleaned.empty()) return {};
  auto bare = strippedOfPunctuation(VoiceText::lowercased(cleaned));
  for (auto w : stopWords)
    if (bare == w) return {VoiceCommand::Kind::stop, {}};
  return {VoiceCommand::Kind::say, std::move(cleaned)};
}

}  // namespace VoiceCommands

namespace {

// A window's title and app name go into an instruction to the voice model
// and come from outside (web pages name their windows): control characters
// and line breaks become spaces, so the note stays one line, and a double
// quote in the title becomes an apostrophe, so the quoted title cannot end
// early. Only the title is cut, at 120 characters.
std::string noteField(const std::string& text, bool isTitle) {
  auto s = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString out;
  for (int32_t i = 0; i < s.length();) {
    UChar32 c = s.char32At(i);
    i += U16_LENGTH(c);
    const auto type = u_charType(c);
    if (u_iscntrl(c) || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) c = ' ';
    else if (isTitle && c == '"') c = '\'';
    out.append(c);
  }
  std::string clean;
  out.toUTF8String(clean);
  if (!isTitle || VoiceText::characters(clean) <= 120) return clean;
  return VoiceText::prefix(clean, 120) + "…";
}

}  // namespace

std::string VoiceWindowContext::note(const MirrorTab* tab) {
  if (!tab) return "The owner is not looking at any window of the Mac on their phone right now.";
  return "The owner is now looking, on their phone, at the window \"" + noteField(tab->title, true) + "\" of " +
         noteField(tab->app, false) + " on the Mac. You know its name, not what it shows.";
}

std::optional<std::string> VoiceWindowContext::next(const MirrorTab* tab) {
  auto n = note(tab);
  if (told && *told == n) return std::nullopt;
  told = n;
  return n;
}

bool VoiceGate::wordsPass(std::string_view words) {
  return VoiceCommands::interpret(words).kind == VoiceCommand::Kind::stop;
}

namespace SpeechLanguage {

namespace {

std::function<std::shared_ptr<platform::UserDefaults>()>& source() {
  static std::function<std::shared_ptr<platform::UserDefaults>()> s;
  return s;
}

std::shared_ptr<platform::UserDefaults> defaults() {
  if (source())
    if (auto d = source()()) return d;
  return KitDefaults::standard();
}

std::vector<std::string>& loaded() {
  static std::vector<std::string> list;
  return list;
}

std::string systemTag() {
  UErrorCode status = U_ZERO_ERROR;
  auto tag = icu::Locale::getDefault().toLanguageTag<std::string>(status);
  return U_FAILURE(status) || tag.empty() ? std::string("en-US") : tag;
}

}  // namespace

std::string languageCode(const std::string& identifier) {
  UErrorCode status = U_ZERO_ERROR;
  auto l = icu::Locale::forLanguageTag(identifier, status);
  if (U_FAILURE(status) || l.isBogus()) return {};
  return l.getLanguage();
}

std::optional<std::string> chosen() {
  auto value = defaults()->text(key);
  if (!value || *value == automatic) return std::nullopt;
  return value;
}

void setChosen(const std::optional<std::string>& identifier) {
  defaults()->set(key, corvane::StoredValue(identifier ? *identifier : std::string(automatic)));
}

std::string tag() {
  if (auto c = chosen()) return *c;
  return systemTag();
}

std::string name(const std::string& identifier) { return corvane::SpeechLanguageNames::name(identifier); }

std::string mark() {
  const auto t = tag();
  auto code = languageCode(t);
  if (code.empty()) code = t;
  for (auto& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
  return code;
}

const std::vector<std::string>& available() { return loaded(); }

void loadAvailable() {
  if (!loaded().empty()) return;
  auto speech = KitSpeech::installed().transcription;
  if (!speech || !speech->available()) return;
  loaded() = corvane::SpeechLanguageNames::sortedByName(speech->supportedLocales());
}

void readFrom(std::function<std::shared_ptr<platform::UserDefaults>()> s) { source() = std::move(s); }

std::shared_ptr<platform::UserDefaults> hostWrittenDefaults() {
  return platform::openFileDefaults(platform::defaultsFolder(), hostWrittenDomain);
}

}  // namespace SpeechLanguage

namespace SpeakerVoice {

namespace {
std::string dashed(std::string identifier) {
  for (auto& c : identifier)
    if (c == '_') c = '-';
  return identifier;
}
}  // namespace

std::string bcp47(const std::string& language, const std::string& fallbackIdentifier) {
  if (language == "pt") return fallbackIdentifier.starts_with("pt") ? dashed(fallbackIdentifier) : "pt-BR";
  if (language == "en") return fallbackIdentifier.starts_with("en") ? dashed(fallbackIdentifier) : "en-US";
  if (language == "es") return "es-ES";
  return language;
}

std::string language(std::string_view text, const std::string& fallbackIdentifier, platform::LanguageRecognizer& recognizer) {
  recognizer.processString(text);
  if (auto dominant = recognizer.dominantLanguage())
    for (const auto& h : recognizer.languageHypotheses(1))
      if (h.language == *dominant && h.probability >= confidence) return bcp47(*dominant, fallbackIdentifier);
  return dashed(fallbackIdentifier);
}

std::string language(std::string_view text, const std::string& fallbackIdentifier) {
  auto recognizer = KitSpeech::recognizer();
  return language(text, fallbackIdentifier, *recognizer);
}

}  // namespace SpeakerVoice

std::string VoiceprintError::description() const {
  switch (kind) {
    case Kind::modelFailed: return "The voice model failed: " + detail;
    case Kind::modelMissing: return "The voice model is missing from the app.";
    case Kind::tooShort: return "Not enough speech was heard.";
  }
  return {};
}

}  // namespace tethra
