#pragma once
// The reading rules every decoder of outside JSON follows:
// - a key whose value has the wrong JSON type counts as absent;
// - integers are numbers with a whole value that fit in 64 bits (true/false are no numbers);
// - reals are finite numbers (true/false are no numbers);
// - flags are booleans or the numbers 0 and 1;
// - lists are absent as a whole when one element has the wrong type;
// - text lengths count user-perceived characters (extended grapheme clusters).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"

namespace corvane::jr {

using boost::json::object;
using boost::json::value;

// Parses one JSON text whose top level is an object; anything else gives nothing.
// Invalid UTF-8, trailing bytes and nesting deeper than 64 levels are refused.
std::optional<object> parseObject(std::string_view bytes);
// Parses one JSON text whose top level is an object or an array.
std::optional<value> parseContainer(std::string_view bytes);

// Value readers.
std::optional<std::string_view> text(const value& v);
std::optional<int64_t> integer(const value& v);
std::optional<double> real(const value& v);
std::optional<bool> flag(const value& v);
std::optional<std::vector<int64_t>> integerList(const value& v);

// Key readers on an object.
const value* find(const object& o, std::string_view key);
// The member under `key`, or nothing when it is missing or null.
const value* present(const object& o, std::string_view key);
std::optional<std::string_view> text(const object& o, std::string_view key);
std::optional<std::string_view> nonEmptyText(const object& o, std::string_view key);
// Text that is not blank once white space and line breaks are trimmed (the text is kept as sent).
std::optional<std::string_view> nonBlankText(const object& o, std::string_view key);
// Non-empty text of at most `maxChars` user-perceived characters.
std::optional<std::string_view> textUpTo(const object& o, std::string_view key, std::size_t maxChars);
std::optional<int64_t> integer(const object& o, std::string_view key);
std::optional<double> real(const object& o, std::string_view key);
std::optional<bool> flag(const object& o, std::string_view key);
const object* objectAt(const object& o, std::string_view key);
const boost::json::array* arrayAt(const object& o, std::string_view key);
std::optional<std::vector<std::string>> textList(const object& o, std::string_view key);
std::optional<std::vector<int64_t>> integerList(const object& o, std::string_view key);
std::optional<std::vector<std::vector<double>>> realListList(const object& o, std::string_view key);

// Key "id" when it is non-empty text.
std::optional<std::string> requestId(const object& o);
// Base64 text that decodes to exactly `count` bytes.
std::optional<std::vector<uint8_t>> bytes(const value& v, std::size_t count);
std::optional<std::vector<uint8_t>> bytes(const object& o, std::string_view key, std::size_t count);
// An ISO 8601 date (with or without a fraction of seconds, "Z" or "+hhmm").
std::optional<HostClock::WallTime> moment(std::string_view text);

// User-perceived characters (extended grapheme clusters) in UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);
// The first `maxChars` user-perceived characters of the text.
std::string graphemePrefix(std::string_view utf8, std::size_t maxChars);
// The first `maxChars` user-perceived characters of the text that fit in `maxBytes`; a first
// character that alone passes `maxBytes` (one letter may carry any number of marks) is cut at a
// code point. Only the text's first `maxBytes` bytes and a few more are looked at.
std::string textPrefix(std::string_view utf8, std::size_t maxChars, std::size_t maxBytes);
// Byte offsets of the user-perceived characters: 0 first, the text's size last.
std::vector<std::size_t> graphemeBounds(std::string_view utf8);
// The text without white space and line breaks (Unicode's definition) at both ends.
std::string_view trimmed(std::string_view utf8);
// The text without white space and line breaks at its start.
std::string_view trimmedStart(std::string_view utf8);
// The text without white space other than line breaks (tabs and Unicode's space separators,
// the no-break space among them) at both ends.
std::string_view trimmedBlanks(std::string_view utf8);
// The text without line ends of every kind (line feed, vertical tab, form
// feed, carriage return, U+0085, U+2028, U+2029) at both ends; blanks stay.
std::string_view trimmedLineEnds(std::string_view utf8);
// True when the text is empty after trimming white space and line breaks.
bool isBlank(std::string_view utf8);
// True when the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes);
// Whether a name holds a character that does not show as itself: a control, bidirectional,
// zero-width or other invisible character, or a stray tag or joiner (HiddenCharacters.h).
bool holdsHiddenCharacter(std::string_view utf8);
// The name without those characters; bytes that are not UTF-8 are kept as they are.
std::string withoutHiddenCharacters(std::string_view utf8);

}  // namespace corvane::jr
