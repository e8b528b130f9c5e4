#include "TethraKit/Assistant/AgentLine.h"

#include "CorvaneCore/Base64.h"
#include "TethraKit/Assistant/StoredRead.h"

namespace tethra {

namespace json = boost::json;

namespace {
constexpr std::array<std::string_view, 8> kRoleRaw{"user",     "rodazi", "step",   "image",
                                                   "question", "error",  "notice", "card"};
}

std::string_view AgentLine::rawValue(Role r) { return kRoleRaw[static_cast<std::size_t>(r)]; }

std::optional<AgentLine::Role> AgentLine::roleFromRaw(std::string_view raw) {
  for (auto r : allRoles)
    if (rawValue(r) == raw) return r;
  return std::nullopt;
}

AgentLine AgentLine::replacingText(std::string newText) const {
  AgentLine l = *this;
  l.text = std::move(newText);
  return l;
}

AgentLine AgentLine::asThought(bool flag) const {
  AgentLine l = *this;
  l.isThought = flag;
  return l;
}

AgentLine AgentLine::withoutCardPreview() const {
  if (!card || !card->preview) return *this;
  AgentLine l = *this;
  l.card = card->withoutPreview();
  return l;
}

json::object AgentLine::storedJson() const {
  json::object o;
  o["id"] = id;
  o["role"] = rawValue(role);
  o["text"] = text;
  o["at"] = corvane::referenceSeconds(at);
  if (image) o["image"] = corvane::Base64::encode(image->span());
  if (questionId) o["questionId"] = *questionId;
  json::array list;
  for (const auto& option : options) list.emplace_back(option);
  o["options"] = std::move(list);
  if (answer) o["answer"] = *answer;
  o["isThought"] = isThought;
  if (card) o["card"] = card->storedJson();
  return o;
}

std::optional<AgentLine> AgentLine::fromStored(const json::object& o) {
  StoredRead s{o};
  auto id = s.integer("id");
  auto raw = s.text("role");
  auto role = raw ? roleFromRaw(*raw) : std::nullopt;
  auto text = s.text("text");
  auto at = s.number("at");
  if (!id || !role || !text || !at) return std::nullopt;
  AgentLine l;
  l.id = *id;
  l.role = *role;
  l.text = std::move(*text);
  l.at = corvane::fromReferenceSeconds(*at);
  // Only the four keys above are required; any other that does not read takes
  // its default, so one spoilt picture or card never costs the whole
  // conversation. The optional reads' own failures are therefore not checked.
  StoredRead optional{o};
  l.image = optional.bytes("image");
  l.questionId = optional.text("questionId");
  l.options = optional.texts("options").value_or(std::vector<std::string>{});
  l.answer = optional.text("answer");
  l.isThought = optional.flag("isThought").value_or(false);
  if (const auto* card = optional.object("card")) l.card = AgentCard::fromStored(*card);
  return l;
}

}  // namespace tethra
