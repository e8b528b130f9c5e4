#include "CorvaneCore/Support/SkillInspection.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Support/SkillText.h"

namespace corvane {

namespace inspection {

std::string_view trimSpaceTab(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isMarkdown(std::string_view path) {
  if (path.size() < 3) return false;
  auto tail = path.substr(path.size() - 3);
  return tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'd' || tail[2] == 'D');
}

bool beginsWithWhiteSpace(std::string_view line) {
  int32_t at = 0;
  UChar32 c;
  U8_NEXT(line.data(), at, static_cast<int32_t>(line.size()), c);
  return c >= 0 && u_isUWhiteSpace(c);
}

// The patterns carry explicit bounds so that no hostile file can make them run long. They are
// matched over Unicode text: a word boundary knows accented letters and other scripts as word
// characters, and white space includes the Unicode space separators (a no-break space too).
class Pattern {
 public:
  explicit Pattern(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    pattern_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), where, status));
    if (U_FAILURE(status)) pattern_.reset();
  }
  // The first match in `text`, with its first group when the pattern has one; nothing without a match.
  std::optional<std::string> first(const icu::UnicodeString& text) const {
    if (!pattern_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(text, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::string group;
    if (matcher->groupCount() > 0) {
      const auto piece = matcher->group(1, status);
      if (U_FAILURE(status)) return std::nullopt;
      piece.toUTF8String(group);
    }
    return group;
  }
  bool found(const icu::UnicodeString& text) const { return first(text).has_value(); }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

const Pattern& deletionPattern() {
  static const Pattern re(R"(\brm\s{1,4}-(?:[A-Za-z]{0,6}r[A-Za-z]{0,6}f|[A-Za-z]{0,6}f[A-Za-z]{0,6}r))");
  return re;
}
const Pattern& networkPattern() {
  static const Pattern re(R"(\b(?:curl|wget)\b|https?://)");
  return re;
}
const Pattern& inlineCommandPattern() {
  static const Pattern re("!`[^`\\n]{1,200}`");
  return re;
}
const Pattern& binsPattern() {
  static const Pattern re(R"("?bins"?\s{0,4}:\s{0,4}\[([^\]\n]{0,400})\])");
  return re;
}

}  // namespace inspection

const std::vector<std::pair<std::string, std::string>>& SkillInspection::protectedFolders() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"Library/Mail", "~/Library/Mail"},
      {"Envelope Index", "~/Library/Mail"},
      {"Library/Messages", "~/Library/Messages"},
      {"chat.db", "~/Library/Messages"},
      {"Library/Safari", "~/Library/Safari"},
      {"group.com.apple.notes", "~/Library/Group Containers/group.com.apple.notes"},
      {"Library/Calendars", "~/Library/Calendars"},
      {"Application Support/AddressBook", "~/Library/Application Support/AddressBook"},
  };
  return table;
}

const std::vector<std::string>& SkillInspection::credentialMarkers() {
  static const std::vector<std::string> markers{"find-generic-password", "find-internet-password", "API_KEY",
                                                "keychain", "Keychain"};
  return markers;
}

const SkillFile* SkillInspection::skillFile(const std::vector<SkillFile>& files) {
  for (const auto& f : files)
    if (f.path == "SKILL.md") return &f;
  return nullptr;
}

std::string_view SkillInspection::frontMatter(std::string_view text) {
  if (!text.starts_with("---\n")) return {};
  auto end = text.find("\n---", 4);
  if (end == std::string_view::npos) return {};
  return text.substr(4, end - 4);
}

std::string_view SkillInspection::frontMatter(const std::vector<SkillFile>& files) {
  const auto* skill = skillFile(files);
  return skill ? frontMatter(skill->contents) : std::string_view{};
}

std::vector<std::string> SkillInspection::programs(std::string_view frontMatter) {
  const auto inside = inspection::binsPattern().first(inspection::unicode(frontMatter));
  if (!inside) return {};
  std::vector<std::string> out;
  for (auto piece : SkillText::pieces(*inside, ',')) {
    auto isTrim = [](char c) { return c == '"' || c == '\'' || c == ' '; };
    while (!piece.empty() && isTrim(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && isTrim(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

bool SkillInspection::pipesToShell(std::string_view text) {
  for (auto line : SkillText::pieces(text, '\n')) {
    auto stages = SkillText::pieces(line, '|');
    auto download = std::find_if(stages.begin(), stages.end(), [](std::string_view s) {
      return s.find("curl") != std::string_view::npos || s.find("wget") != std::string_view::npos;
    });
    if (download == stages.end()) continue;
    for (auto it = std::next(download); it != stages.end(); ++it) {
      auto words = SkillText::pieces(inspection::trimSpaceTab(*it), ' ');
      if (words.empty()) continue;
      std::string_view program = words[0];
      if (program == "sudo") {
        if (words.size() < 2) continue;
        program = words[1];
      }
      if (program == "sh" || program == "bash" || program == "zsh") return true;
    }
  }
  return false;
}

std::vector<std::string> SkillInspection::needs(const std::vector<SkillFile>& files) {
  std::string scripts, whole, markdown;
  std::size_t scriptCount = 0;
  auto join = [](std::string& into, bool& first, const std::string& contents) {
    if (!first) into += '\n';
    first = false;
    into += contents;
  };
  bool firstScript = true, firstWhole = true, firstMarkdown = true;
  for (const auto& f : files) {
    join(whole, firstWhole, f.contents);
    if (inspection::isMarkdown(f.path)) {
      join(markdown, firstMarkdown, f.contents);
    } else {
      join(scripts, firstScript, f.contents);
      ++scriptCount;
    }
  }
  auto contains = [&](std::string_view marker) { return whole.find(marker) != std::string::npos; };

  std::vector<std::string> out;
  if (auto bins = programs(frontMatter(files)); !bins.empty()) {
    std::string line = "programs: ";
    for (std::size_t i = 0; i < bins.size(); ++i) line += (i ? ", " : "") + bins[i];
    out.push_back(std::move(line));
  }
  if (contains("brew install")) out.emplace_back("Homebrew");
  if (scriptCount > 0)
    out.push_back("scripts: " + std::to_string(scriptCount) + ", not installed (Rodazi uses only her own tools)");
  std::vector<std::string> folders;
  for (const auto& [marker, folder] : protectedFolders())
    if (contains(marker) && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  if (!folders.empty()) {
    std::string line = "reads protected folders (Full Disk Access): ";
    for (std::size_t i = 0; i < folders.size(); ++i) line += (i ? ", " : "") + folders[i];
    out.push_back(std::move(line));
  }
  if (pipesToShell(whole)) out.emplace_back("downloads and runs code (curl | sh)");
  const auto scriptText = inspection::unicode(scripts);
  if (inspection::deletionPattern().found(scriptText)) out.emplace_back("deletes files (rm -rf)");
  if (inspection::networkPattern().found(scriptText)) out.emplace_back("network");
  if (std::any_of(credentialMarkers().begin(), credentialMarkers().end(), contains))
    out.emplace_back("passwords or keys");
  if (inspection::inlineCommandPattern().found(inspection::unicode(markdown)))
    out.emplace_back("inline shell commands (Rodazi runs none)");
  return out;
}

std::string SkillInspection::summary(const std::vector<SkillFile>& files) {
  auto lines = SkillText::pieces(frontMatter(files), '\n');
  auto at = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return l.starts_with("description:"); });
  if (at == lines.end()) return {};
  std::string value(inspection::trimSpaceTab(at->substr(std::string_view("description:").size())));
  if (value.empty() || value == ">" || value == "|" || value == ">-" || value == "|-") {
    value.clear();
    bool first = true;
    for (auto it = std::next(at); it != lines.end() && inspection::beginsWithWhiteSpace(*it); ++it) {
      if (!first) value += ' ';
      first = false;
      value += inspection::trimSpaceTab(*it);
    }
  }
  if (value.size() > 1 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    value = value.substr(1, value.size() - 2);
  return jr::graphemePrefix(value, 240);
}

}  // namespace corvane
