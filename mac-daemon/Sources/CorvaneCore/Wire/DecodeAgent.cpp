// Assistant conversation messages ("type" "agent", selected by "action").
#include "CorvaneCore/Agent/AgentConversationText.h"
#include "CorvaneCore/Wire/AccountToken.h"
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane {

bool AccountToken::matches(std::string_view text) {
  static_assert(prefix.size() + bodyLength == length);
  if (text.size() != length || !text.starts_with(prefix)) return false;
  for (char c : text.substr(prefix.size())) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace wire {

namespace {

std::optional<std::string> notBlank(const Object& o, std::string_view key) {
  auto t = jr::nonBlankText(o, key);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

Decoded say(const Object& o) {
  auto text = notBlank(o, "text");
  if (!text) return std::nullopt;
  std::optional<int64_t> windowId = jr::viewer::integer(o, "windowId");
  if (windowId && *windowId < 1) windowId.reset();
  return make(client::AgentSay{std::move(*text), jr::flag(o, "voice").value_or(false), windowId});
}

Decoded voiceLine(const Object& o, AgentEventKind kind) {
  auto text = notBlank(o, "text");
  if (!text) return std::nullopt;
  client::AgentVoiceLine line{kind, std::move(*text), std::nullopt};
  if (auto at = jr::text(o, "at")) line.at = jr::moment(*at);
  return make(std::move(line));
}

Decoded forget(const Object& o) {
  if (jr::flag(o, "all") == true) return make(client::AgentForget{{}, true});
  std::vector<std::string> ids;
  if (auto list = jr::textList(o, "ids")) {
    for (auto& id : *list) {
      if (!id.empty()) ids.push_back(std::move(id));
    }
  }
  if (ids.empty()) return std::nullopt;
  return make(client::AgentForget{std::move(ids), false});
}

Decoded account(const Object& o) {
  auto token = jr::text(o, "token");
  if (!token || !AccountToken::matches(*token)) return std::nullopt;
  return make(client::AgentAccount{str(*token), optText(o, "label")});
}

Decoded card(const Object& o) {
  const auto* inner = jr::objectAt(o, "card");
  if (inner == nullptr) return std::nullopt;
  if (auto c = corvane::AgentCard::decode(*inner)) return make(client::AgentCard{std::move(*c)});
  auto kind = jr::text(*inner, "kind");
  return make(client::AgentCardRefused{kind ? str(*kind) : std::string("?")});
}

Decoded share(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  auto path = jr::nonEmptyText(o, "path");
  if (!id || !path) return std::nullopt;
  client::AgentShare s{str(*id), str(*path), optText(o, "name"), optText(o, "caption"), std::nullopt};
  if (auto kind = jr::text(o, "kind")) {
    if (auto k = corvane::AgentCard::Kind::fromRaw(*kind)) s.kind = k->value;
  }
  return make(std::move(s));
}

template <class T>
Decoded idAndPath(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  auto path = jr::nonEmptyText(o, "path");
  if (!id || !path) return std::nullopt;
  return make(T{str(*id), str(*path)});
}

}  // namespace

Decoded agent(const Object& o) {
  auto action = jr::text(o, "action");
  if (!action) return std::nullopt;
  const auto& a = *action;
  if (a == "say") return say(o);
  if (a == "add") {
    auto text = notBlank(o, "text");
    if (!text) return std::nullopt;
    return make(client::AgentAdd{std::move(*text)});
  }
  if (a == "heard") return voiceLine(o, AgentEventKind::heard);
  if (a == "spoken") return voiceLine(o, AgentEventKind::spoken);
  if (a == "stop") return make(client::AgentStop{});
  if (a == "reset") return make(client::AgentReset{});
  if (a == "resume") return make(client::AgentResume{});
  if (a == "idle") return make(client::AgentIdle{});
  if (a == "front") return make(client::AgentFront{});
  if (a == "progress") {
    auto tool = jr::nonEmptyText(o, "tool");
    if (!tool) return std::nullopt;
    return make(client::AgentProgress{str(*tool), optText(o, "summary").value_or("")});
  }
  if (a == "gallery") return make(client::AgentGallery{jr::flag(o, "on").value_or(true)});
  if (a == "conversations") return make(client::AgentConversations{AgentConversationText::query(jr::text(o, "query"))});
  if (a == "conversation") {
    auto id = jr::nonEmptyText(o, "id");
    if (!id) return std::nullopt;
    return make(client::AgentConversation{str(*id)});
  }
  if (a == "forget") return forget(o);
  if (a == "mode") {
    auto free = jr::flag(o, "free");
    if (!free) return std::nullopt;
    return make(client::AgentMode{*free, jr::viewer::integer(o, "minutes")});
  }
  if (a == "account") return account(o);
  if (a == "attach") {
    auto image = jr::nonEmptyText(o, "image");
    if (!image) return std::nullopt;
    return make(client::AgentAttach{optText(o, "caption").value_or(""), str(*image)});
  }
  if (a == "ask") {
    auto id = jr::nonEmptyText(o, "id");
    auto question = jr::nonEmptyText(o, "question");
    if (!id || !question) return std::nullopt;
    return make(client::AgentAsk{str(*id), str(*question), jr::textList(o, "options").value_or(std::vector<std::string>{})});
  }
  if (a == "answer") {
    auto id = jr::nonEmptyText(o, "id");
    auto text = jr::text(o, "text");
    if (!id || !text) return std::nullopt;
    return make(client::AgentAnswer{str(*id), str(*text)});
  }
  if (a == "share") return share(o);
  if (a == "card") return card(o);
  if (a == "open_file") {
    auto id = jr::nonEmptyText(o, "id");
    auto path = jr::nonEmptyText(o, "path");
    if (!id || !path) return std::nullopt;
    return make(client::AgentOpenFile{str(*id), str(*path), jr::flag(o, "reveal").value_or(false), optText(o, "app")});
  }
  if (a == "show_folder") return idAndPath<client::AgentShowFolder>(o);
  return std::nullopt;
}

}  // namespace wire
}  // namespace corvane
