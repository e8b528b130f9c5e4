#pragma once
// The model judge of outside skills: one request per app with every candidate's
// whole package, put before the model in a prompt that keeps the strangers'
// text as data (fenced between markers carrying a fresh code, hidden
// characters shown as escapes), and the model's answer read back into checked
// decisions with cleaned reasons.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Support/SkillPackage.h"

namespace corvane {

struct SkillJudgeCandidate {
  std::string id;  // the decisions come back under it
  std::string origin;
  std::string author;
  std::optional<int64_t> installs;
  std::vector<std::string> audits;
  std::vector<std::string> checks;
  std::vector<SkillFile> files;
  std::string hash;  // the package digest

  bool operator==(const SkillJudgeCandidate&) const = default;
};

struct SkillJudgeRequest {
  std::string app;  // display name
  std::string bundleId;
  std::vector<SkillJudgeCandidate> candidates;  // in label order

  // 64 lower-case hex digits; the same whatever the candidates' order, the app's name, their
  // origins, install counts and file texts (the package digest stands for those).
  std::string cacheKey() const;
  bool operator==(const SkillJudgeRequest&) const = default;
};

struct SkillDecision {
  enum class Kind { best, good, weak, reject };

  std::string id;  // the candidate's id, never a label
  Kind kind = Kind::weak;
  std::string why;
  std::string risk;  // may be empty

  static std::string_view kindText(Kind k);
  static std::optional<Kind> kindFrom(std::string_view text);  // exact and case-sensitive

  // `why`, and " Risk: " with the risk when there is one.
  std::string note() const;
  // The stored record: "id", "kind", "why" and "risk", all strings, all required.
  static std::optional<SkillDecision> from(const boost::json::value& v);
  boost::json::object json() const;
  bool operator==(const SkillDecision&) const = default;
};

struct SkillJudgeAnswer {
  std::vector<SkillDecision> decisions;  // in the answer's order
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  std::string raw;  // the start of the model's text

  bool operator==(const SkillJudgeAnswer&) const = default;
};

namespace SkillJudgePrompt {

inline constexpr int version = 2;
inline constexpr std::size_t largestCandidate = 48'000;  // UTF-8 bytes of paths and contents
inline constexpr std::size_t mostFiles = 40;
inline constexpr std::size_t longestWhy = 160;
inline constexpr std::size_t longestRisk = 140;

// The fixed instructions to the model.
extern const std::string_view system;

// At most `mostFiles` files and `largestCandidate` bytes of paths and contents.
bool fits(const SkillJudgeCandidate& candidate);
// The one user message for a request, fenced with `nonce` (used unchanged).
std::string user(const SkillJudgeRequest& request, std::string_view nonce);
// The text with every character that could hide text written as ⟨U+XXXX⟩; tabs and line
// feeds too when `singleLine`.
std::string visible(std::string_view text, bool singleLine);
// Appends `visible(text, singleLine)` to `out`.
void appendVisible(std::string& out, std::string_view text, bool singleLine);

// The code the answer echoes, spaces and tabs trimmed; nothing without one.
std::optional<std::string> code(std::string_view answer);
// The answer's decisions for the candidates whose ids are `ids` (ids[k] labelled S(k+1));
// nothing when the answer holds no object with a "skills" list of objects.
std::optional<std::vector<SkillDecision>> decisions(std::string_view answer, const std::vector<std::string>& ids);
// The text made safe for one line: links removed, hidden characters and white space runs as
// single spaces, at most `longest` user-perceived characters.
std::string plain(std::string_view text, std::size_t longest);

}  // namespace SkillJudgePrompt

}  // namespace corvane
