#pragma once
// Text helpers of the voice rules: folding words so that case and accents do
// not count, and cutting heard words into pieces.
#include <string>
#include <string_view>
#include <vector>

namespace tethra::VoiceText {

// Lower-cased (case-folded) with accents removed: "José" gives "jose".
std::string fold(std::string_view text);
// The folded text cut at every character that is not a letter, mark or digit; empty pieces dropped.
std::vector<std::string> alphanumericPieces(std::string_view text);
// Only the letters, marks and digits of the folded word.
std::string alphanumericKey(std::string_view word);
// Trimmed of white space and line ends at both ends (Unicode white space).
std::string trimmed(std::string_view text);
// Pieces between runs of Unicode white space.
std::vector<std::string> whitespaceSplit(std::string_view text);
// Pieces between the code points `cut` picks (after `lowered`, when asked); empty pieces dropped.
std::vector<std::string> splitWhere(std::string_view text, bool (*cut)(int32_t codePoint), bool lowered = false);
// The number of user-perceived characters.
std::size_t characters(std::string_view text);
// The first `n` user-perceived characters.
std::string prefix(std::string_view text, std::size_t n);
// The text lower-cased (full Unicode, root locale).
std::string lowercased(std::string_view text);

}  // namespace tethra::VoiceText
