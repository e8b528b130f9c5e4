#pragma once
// Reads the owner's Terminal look from the Terminal app's preferences (domain
// "com.apple.Terminal"): the default profile's font, colours, cursor and palette.
//
// The Mac stores fonts and colours as archived objects. Their stand-in form here is data
// holding one JSON object, and exactly this form is read:
//   colour: {"color": "sRGB", "components": [red, green, blue, alpha]} (numbers, 0...1)
//   font:   {"font": "<PostScript name>", "size": <points, above 0>}
// Anything else counts as unreadable and the default applies.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Link/StoredValue.h"
#include "CorvaneCore/Terminal/TerminalProfile.h"

namespace platform {
class UserDefaults;
}  // namespace platform

namespace corvane::TerminalProfileReader {

inline constexpr std::string_view suite = "com.apple.Terminal";
inline constexpr std::string_view basicName = "Basic";

// The default profile of the given suite; nothing when it could not be opened (null).
std::optional<TerminalProfile> current(std::string_view user, const std::shared_ptr<platform::UserDefaults>& defaults);
// The suite in the user's preferences folder.
std::optional<TerminalProfile> current(std::string_view user);
TerminalProfile profile(std::string_view name, const StoredDictionary& settings, std::string_view user);
// The colour text of one stored colour, or nothing.
std::optional<std::string> color(const StoredValue* value);

// The stored forms, as the stand-in Mac writes them.
StoredValue archivedColor(double red, double green, double blue, double alpha);
StoredValue archivedFont(std::string_view postScriptName, double size);

}  // namespace corvane::TerminalProfileReader
