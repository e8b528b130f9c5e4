// How a card is shown: its kind's words, its symbol and name, its size and the
// date of a mail card.
#include "CorvaneCore/IsoDate.h"
#include "TethraKit/Assistant/AgentCard.h"
#include "TethraKit/Assistant/LocaleText.h"
#include "TethraKit/ViewBlock.h"
#include "platform/UniformTypes.h"

namespace tethra {

std::string_view AgentCard::noun(Kind k) {
  switch (k) {
    case Kind::file: return "file";
    case Kind::image: return "picture";
    case Kind::photo: return "photo";
    case Kind::audio: return "audio clip";
    case Kind::media: return "video";
    case Kind::text: return "text";
    case Kind::code: return "code snippet";
    case Kind::mail: return "message";
    case Kind::music: return "now playing";
    case Kind::toggles: return "Mac's toggles";
    case Kind::view: return "answer";
  }
  return "file";
}

std::string AgentCard::phrase(Kind k) {
  switch (k) {
    case Kind::audio: return "an audio clip";
    case Kind::music: return "what's playing";
    case Kind::toggles: return "the Mac's toggles";
    case Kind::view: return "an answer";
    default: return "a " + std::string(noun(k));
  }
}

std::string AgentCard::systemImage() const {
  switch (kind) {
    case Kind::file: return fileSymbol();
    case Kind::image:
    case Kind::photo: return "photo";
    case Kind::audio: return "waveform";
    case Kind::media: return "film";
    case Kind::text: return "doc.text";
    case Kind::code: return "chevron.left.forwardslash.chevron.right";
    case Kind::mail: return "envelope";
    case Kind::music: return "music.note";
    case Kind::toggles: return "switch.2";
    case Kind::view: return "rectangle.3.group";
  }
  return "doc";
}

std::optional<std::string> AgentCard::utType() const {
  namespace ut = platform::UniformTypes;
  const platform::UniformType* type = nullptr;
  // A MIME type the table knows decides; the extension is asked only without one.
  if (mime) type = ut::withMIMEType(*mime);
  if (!type && ext) type = ut::withExtension(*ext, "public.data");
  if (!type) return std::nullopt;
  return std::string(type->identifier);
}

std::string AgentCard::fileSymbol() const {
  auto type = utType();
  if (!type) return "doc";
  namespace ut = platform::UniformTypes;
  // Source code also conforms to text, so it is asked first.
  struct Rule {
    std::string_view conformsTo, symbol;
  };
  static constexpr Rule rules[] = {{"public.image", "photo"},
                                   {"public.audio", "waveform"},
                                   {"public.movie", "film"},
                                   {"public.source-code", "chevron.left.forwardslash.chevron.right"},
                                   {"public.text", "doc.text"}};
  for (const auto& rule : rules)
    if (ut::conforms(*type, rule.conformsTo)) return std::string(rule.symbol);
  return "doc";
}

std::string AgentCard::displayName() const {
  if (name) return *name;
  if (title) return *title;
  if (blocks)
    if (auto lead = ViewBlocks::lead(*blocks)) return *lead;
  if (caption) return *caption;
  return std::string(noun(kind));
}

std::optional<std::string> AgentCard::sizeText() const {
  if (!size) return std::nullopt;
  return LocaleText::fileSize(*size);
}

std::optional<std::string> AgentCard::formattedMailDate() const {
  if (!mail || mail->date.empty()) return std::nullopt;
  auto at = corvane::IsoDate::parseInternet(mail->date);
  if (!at) at = corvane::IsoDate::parseInternetFractional(mail->date);
  if (!at) return mail->date;
  return LocaleText::abbreviatedDateTime(*at);
}

}  // namespace tethra
