#pragma once
// The small rules of the owner's voice and speech input: the gate's
// constants and verdict, vector arithmetic, the capture level, which
// voiceprint a Mac may receive, the request sent to the Mac, spoken
// commands, the note about the window in view, and the chosen language.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class LanguageRecognizer;
class UserDefaults;
}  // namespace platform

namespace tethra {

struct MirrorTab;
struct Voiceprint;

// Owner-voice constants and the per-turn verdict.
struct VoiceGate {
  static constexpr float threshold = 0.4f;
  static constexpr double shortTurnSeconds = 1.5;
  static constexpr double wordsWaitSeconds = 3.0;
  static constexpr double bargeInSeconds = 1.0;
  static constexpr double minSeconds = 0.3;
  static constexpr float learnThreshold = 0.55f;
  static constexpr double learnMinSeconds = 1.5;
  static constexpr float learnWeight = 0.1f;
  static constexpr float anchorFloor = 0.8f;
  static constexpr std::string_view ignoredNotice = "Another voice spoke; Rodazi ignored it.";
  // A turn refines the print from 1.5 s and a score of 0.55 (both inclusive).
  static bool mayLearn(float score, double seconds) { return seconds >= learnMinSeconds && score >= learnThreshold; }
  // A short turn whose voice was not recognised passes only as the stop command.
  static bool wordsPass(std::string_view words);
};

struct VoiceVerdict {
  enum class Kind { owner, other, needsWords };
  Kind kind = Kind::other;
  float score = 0;
  static VoiceVerdict owner(float s) { return {Kind::owner, s}; }
  static VoiceVerdict other(float s) { return {Kind::other, s}; }
  static VoiceVerdict needsWords(float s) { return {Kind::needsWords, s}; }
  // Owner at or above the threshold; below it, a turn under 1.5 s needs its words.
  static VoiceVerdict verdict(float score, double seconds);
  friend bool operator==(const VoiceVerdict&, const VoiceVerdict&) = default;
};

namespace VoiceVector {
// A speaker vector as the model gives it: 256 finite values, not all zero.
bool isUsable(std::span<const float> v);
// Cosine similarity; 0 when either is empty, their lengths differ or a norm is 0.
float cosine(std::span<const float> a, std::span<const float> b);
// The normalised sum of the normalised vectors over their common length; empty for none.
std::vector<float> mean(const std::vector<std::vector<float>>& vectors);
// The vector scaled to length 1 (unchanged when its norm is 0).
std::vector<float> normalised(std::vector<float> v);
}  // namespace VoiceVector

namespace VoiceLevel {
// Root mean square of a buffer's first channel; 0 for no frames.
float rms(std::span<const float> firstChannel);
inline constexpr float floorDecibels = -50;
// The meter's reading of an RMS: -50 dBFS and below read 0, 0 dBFS reads 1.
float normalized(float rms);
}  // namespace VoiceLevel

namespace VoiceAccount {
// The voiceprint a Mac of `macAccount` may receive: stamped with the account
// when it has none yet; none when there is no print, no account, or another account.
std::optional<Voiceprint> outgoing(const std::optional<Voiceprint>& print, const std::optional<std::string>& macAccount);
}  // namespace VoiceAccount

namespace SpokenRequest {
inline constexpr std::string_view unheard = "(couldn't make out the words)";
// The text's pieces of letters and digits of 3 characters or more, folded for
// case and diacritics.
std::set<std::string> words(std::string_view text);
// Whether what was heard has a word of 4 characters or more that the request
// lacks while the request has one that was not heard.
bool swapsAWord(const std::set<std::string>& said, const std::set<std::string>& sent);
// The request the Mac gets: the owner's own words when the voice's request
// strays from what was heard, else the request.
std::string faithful(const std::string& request, const std::optional<std::string>& heard);
}  // namespace SpokenRequest

struct VoiceCommand {
  enum class Kind { nothing, stop, say };
  Kind kind = Kind::nothing;
  std::string words;  // for `say`
  friend bool operator==(const VoiceCommand&, const VoiceCommand&) = default;
};

namespace VoiceCommands {
// Runs of white space as single spaces, and the first character in its full capital form.
std::string clean(std::string_view text);
VoiceCommand interpret(std::string_view heard);
}  // namespace VoiceCommands

// What the voice was last told about the window in view.
struct VoiceWindowContext {
  std::optional<std::string> told;
  // The note for the tab in view, only when it differs from the last one given.
  std::optional<std::string> next(const MirrorTab* tab);
  static std::string note(const MirrorTab* tab);
};

// The language the owner's speech is transcribed in, kept in the user
// defaults: a BCP 47 identifier, or "auto" to follow the system's language.
namespace SpeechLanguage {
inline constexpr std::string_view key = "rodazi.speechLocale";
inline constexpr std::string_view automatic = "auto";
// The owner's chosen speech language; none when unset or "auto" (an empty text is a choice).
std::optional<std::string> chosen();
// Stores the identifier, or "auto" for none; the key is never removed.
void setChosen(const std::optional<std::string>& identifier);
// The identifier in force: the choice, else the system's.
std::string tag();
// The language's own name for it, each word capitalised ("Français" for fr-CA);
// the identifier itself when it names no language.
std::string name(const std::string& identifier);
// The upper-case language code in force ("EN").
std::string mark();
// The language code of an identifier ("pt" for pt-PT); empty when it has none.
std::string languageCode(const std::string& identifier);
// The identifiers on-device transcription supports, sorted by name; empty until loaded.
const std::vector<std::string>& available();
// Fills `available` once: a system without on-device transcription, or an
// empty answer, leaves it empty for a later try.
void loadAvailable();
// Where the choice is read and written: the kit's standard defaults unless
// another source is set (none restores them). The source is asked on every use.
void readFrom(std::function<std::shared_ptr<platform::UserDefaults>()> source);
// The assistant application's domain that the host writes the choice into,
// opened afresh, so the host's latest write is read.
inline constexpr std::string_view hostWrittenDomain = "com.qorm.vorn.host.rodazi";
std::shared_ptr<platform::UserDefaults> hostWrittenDefaults();
}  // namespace SpeechLanguage

// The language tag of the voice that reads a reply aloud.
namespace SpeakerVoice {
inline constexpr double confidence = 0.6;
// The text's dominant language when the recogniser is at least 60% sure of
// it, as a tag; else the fallback locale's identifier with "-" for "_".
std::string language(std::string_view text, const std::string& fallbackIdentifier);
std::string language(std::string_view text, const std::string& fallbackIdentifier, platform::LanguageRecognizer& recognizer);
// The tag for one recognised language: the device's own variant of Portuguese
// or English when it speaks that language, else pt-BR, en-US; es-ES for Spanish.
std::string bcp47(const std::string& language, const std::string& fallbackIdentifier);
}  // namespace SpeakerVoice

// Why a voiceprint could not be made.
struct VoiceprintError {
  enum class Kind { modelFailed, modelMissing, tooShort };
  Kind kind = Kind::modelMissing;
  std::string detail;  // for modelFailed
  static VoiceprintError modelFailed(std::string why) { return {Kind::modelFailed, std::move(why)}; }
  static VoiceprintError modelMissing() { return {Kind::modelMissing, {}}; }
  static VoiceprintError tooShort() { return {Kind::tooShort, {}}; }
  std::string description() const;
  friend bool operator==(const VoiceprintError&, const VoiceprintError&) = default;
};

}  // namespace tethra
