#include "TethraKit/Voice/VoiceValues.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Tabs/MirrorTab.h"
#include "TethraKit/Voice/VoiceText.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace tethra {

VoiceVerdict VoiceVerdict::verdict(float score, double seconds) {
  if (score >= VoiceGate::threshold) return owner(score);
  if (seconds < VoiceGate::shortTurnSeconds) return needsWords(score);
  return other(score);
}

namespace VoiceVector {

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

float meter(float r) {
  if (!(r > 0)) return 0;
  float level = (20.0f * std::log10(r) + 50.0f) / 50.0f;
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

std::set<std::string> words(std::string_view text) {
  std::set<std::string> out;
  for (auto& piece : VoiceText::alphanumericPieces(text))
    if (VoiceText::characters(piece) >= 3) out.insert(std::move(piece));
  return out;
}

bool hasLongWordMissingFrom(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const auto& w : a)
    if (VoiceText::characters(w) >= 4 && !b.count(w)) return true;
  return false;
}

}  // namespace

std::string faithful(const std::string& request, const std::optional<std::string>& heard) {
  if (!heard || *heard == unheard) return request;
  auto h = words(*heard);
  if (h.size() < 2) return request;
  auto r = words(request);
  std::size_t shared = 0;
  for (const auto& w : h) shared += r.count(w);
  double overlap = double(shared) / double(h.size());
  if (overlap < 0.34) return VoiceText::trimmed(*heard);
  if (hasLongWordMissingFrom(h, r) && hasLongWordMissingFrom(r, h)) return VoiceText::trimmed(*heard);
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

VoiceCommand interpret(std::string_view heard) {
  std::string cleaned;
  for (const auto& piece : VoiceText::whitespaceSplit(heard)) {
    if (!cleaned.empty()) cleaned += ' ';
    cleaned += piece;
  }
  if (cleaned.empty()) return {};
  auto s = icu::UnicodeString::fromUTF8(cleaned);
  UChar32 first = s.char32At(0);
  icu::UnicodeString capital;
  capital.append(u_toupper(first));
  s.replace(0, U16_LENGTH(first), capital);
  cleaned.clear();
  s.toUTF8String(cleaned);
  auto bare = strippedOfPunctuation(VoiceText::lowercased(cleaned));
  for (auto w : stopWords)
    if (bare == w) return {VoiceCommand::Kind::stop, {}};
  return {VoiceCommand::Kind::say, std::move(cleaned)};
}

}  // namespace VoiceCommands

std::string VoiceWindowContext::note(const MirrorTab* tab) {
  if (!tab) return "The owner is not looking at any window of the Mac on their phone right now.";
  std::string title = VoiceText::characters(tab->title) > 120 ? VoiceText::prefix(tab->title, 120) + "…" : tab->title;
  return "The owner is now looking, on their phone, at the window \"" + title + "\" of " + tab->app +
         " on the Mac. You know its name, not what it shows.";
}

std::optional<std::string> VoiceWindowContext::next(const MirrorTab* tab) {
  auto n = note(tab);
  if (told && *told == n) return std::nullopt;
  told = n;
  return n;
}

namespace SpeechLanguage {

std::optional<std::string> chosen() {
  auto value = KitDefaults::standard()->text(key);
  if (!value || *value == "auto") return std::nullopt;
  return value;
}

}  // namespace SpeechLanguage

std::string VoiceprintError::description() const {
  switch (kind) {
    case Kind::modelFailed: return "The voice model failed: " + detail;
    case Kind::modelMissing: return "The voice model is not available on this device.";
    case Kind::tooShort: return "Too little speech to recognise the voice.";
  }
  return {};
}

}  // namespace tethra
