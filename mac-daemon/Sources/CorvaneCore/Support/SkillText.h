#pragma once
// Text rules the skill records share: the slug of a name and the order of
// texts by their Unicode scalars in canonical (NFC) form.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SkillText {

// Folded without case and diacritic distinctions (no locale), lower-cased, cut at
// every character that is neither a Unicode letter nor a number, the non-empty
// runs joined with "-". "Résumé Maker!" gives "resume-maker".
std::string slug(std::string_view utf8);
// The pieces of `text` between `separator`, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator);
// Lower case without a locale.
std::string lowered(std::string_view utf8);
// The text in canonical composed form (NFC); invalid UTF-8 comes back unchanged.
std::string canonical(std::string_view utf8);
// Ascending order by Unicode scalars after NFC (byte order for ASCII).
bool canonicalLess(std::string_view a, std::string_view b);

}  // namespace corvane::SkillText

#include <optional>

#include "CorvaneCore/HostClock.h"

namespace corvane::SkillText {

// A date of the skill records: exactly "yyyy-MM-ddTHH:mm:ssZ" (UTC, whole seconds).
std::optional<HostClock::WallTime> wholeSecondDate(std::string_view text);

}  // namespace corvane::SkillText
