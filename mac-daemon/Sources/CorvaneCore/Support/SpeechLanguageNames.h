#pragma once
// How the host and the kit name a speech language for the owner: the
// language's own name for itself, capitalised ("Français" for fr-CA), and a
// list of identifiers ordered by those names the way the owner's language
// sorts them. One rule for every picker of a speech language.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SpeechLanguageNames {

// The language of a BCP 47 identifier (the identifier itself when it has
// none), named in the identifier's own locale and capitalised; the identifier
// unchanged when no name is known.
std::string name(std::string_view identifier);
// The identifiers in ascending order of `name` by the collator of the current
// locale; identifiers of equal names keep their order.
std::vector<std::string> sortedByName(std::vector<std::string> identifiers);

}  // namespace corvane::SpeechLanguageNames
