#pragma once
// The character library's entry for hosts: the built-in character (a dark
// ellipse with pale eyes), its configuration and impression catalogue, and
// the words a host steers it with, a mood (a motion id) and a saying (an
// impression id). The view that draws it lives in KestrinCharacterView.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "KestrinCharacter/CharacterEngine/Impression.h"
#include "KestrinCharacter/CharacterEngine/Types.h"

namespace kestrin {

// The motions a mood may name, in the order of MOTIONS.
namespace KestrinMood {
inline constexpr std::string_view idle = "idle";
inline constexpr std::string_view listening = "listening";
inline constexpr std::string_view thinking = "thinking";
inline constexpr std::string_view excited = "excited";
inline constexpr std::string_view happy = "happy";
inline constexpr std::string_view sad = "sad";
inline constexpr std::string_view angry = "angry";
inline constexpr std::string_view surprised = "surprised";
inline constexpr std::string_view confused = "confused";
inline constexpr std::string_view curious = "curious";
inline constexpr std::string_view shy = "shy";
inline constexpr std::string_view wink = "wink";
inline constexpr std::string_view squint = "squint";
inline constexpr std::string_view sideEye = "sideEye";
inline constexpr std::string_view alert = "alert";
inline constexpr std::string_view scan = "scan";
inline constexpr std::string_view lookAround = "lookAround";
inline constexpr std::string_view peek = "peek";
inline constexpr std::string_view nod = "nod";
inline constexpr std::string_view shakeNo = "shakeNo";
inline constexpr std::string_view bored = "bored";
inline constexpr std::string_view sleepy = "sleepy";
inline constexpr std::string_view yawn = "yawn";
inline constexpr std::string_view sleep = "sleep";
inline constexpr std::string_view meditate = "meditate";
inline constexpr std::string_view bounce = "bounce";
inline constexpr std::string_view dance = "dance";
inline constexpr std::string_view spin = "spin";
inline constexpr std::string_view tumble = "tumble";
inline constexpr std::string_view dizzy = "dizzy";
}  // namespace KestrinMood

// The sayings of the built-in catalogue; "none" says nothing.
namespace KestrinSays {
inline constexpr std::string_view hmm = "hmm";
inline constexpr std::string_view question = "question";
inline constexpr std::string_view zzz = "zzz";
inline constexpr std::string_view aha = "aha";
inline constexpr std::string_view smitten = "smitten";
inline constexpr std::string_view oh = "oh";
inline constexpr std::string_view yes = "yes";
inline constexpr std::string_view nope = "nope";
inline constexpr std::string_view meh = "meh";
inline constexpr std::string_view grr = "grr";
inline constexpr std::string_view wow = "wow";
inline constexpr std::string_view woozy = "woozy";
inline constexpr std::string_view none = "none";
}  // namespace KestrinSays

// The catalogue text the library carries: a JSON array of 12 items in the
// order of KestrinSays.
std::string_view builtinImpressionCatalogue();

// What a host asks of the built-in character; the view made from it is
// KestrinCharacterView's `KestrinCharacter` widget.
struct KestrinCharacter {
  std::optional<std::string> mood;  // a motion id; overrides the configured motion
  std::optional<std::string> says;  // an impression id
  bool interactive = true;          // the character can be dragged
  bool texture = true;              // false draws no texture
  bool impressions = true;          // false ignores sayings

  // Built once, on first use from any thread, and never changed.
  static const CharacterSpec& spec();
  static const CharacterConfig& config();
  static const std::shared_ptr<const BakedImpression>& impression();
};

}  // namespace kestrin
