#include "CorvaneCore/Agent/AgentCard.h"

#include <cstdint>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

namespace {

std::optional<std::string> str(const boost::json::object& o, std::string_view key) {
  auto t = jr::text(o, key);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

std::optional<bool> boolean(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

void put(boost::json::object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}

std::string cut(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  return jr::graphemePrefix(s, limit);
}

}  // namespace

std::optional<AgentCard::Kind> AgentCard::Kind::fromRaw(std::string_view raw) {
  for (Value v : allCases) {
    if (Kind(v).raw() == raw) return Kind(v);
  }
  return std::nullopt;
}

std::string_view AgentCard::Kind::raw() const {
  static constexpr std::string_view names[] = {"file", "image", "photo", "audio", "media", "text",
                                               "code", "mail",  "music", "toggles", "view"};
  return names[value];
}

std::optional<AgentCard::Mail> AgentCard::Mail::decode(const boost::json::object& o) {
  auto from = str(o, "from");
  auto subject = str(o, "subject");
  if (!from || !subject) return std::nullopt;
  return Mail{std::move(*from), std::move(*subject), str(o, "date").value_or(""), str(o, "snippet").value_or(""),
              str(o, "account"), str(o, "mailbox")};
}

boost::json::object AgentCard::Mail::json() const {
  boost::json::object o{{"from", from}, {"subject", subject}, {"date", date}, {"snippet", snippet}};
  put(o, "account", account);
  put(o, "mailbox", mailbox);
  return o;
}

AgentCard::Music AgentCard::Music::decode(const boost::json::object& o) {
  return Music{str(o, "app"), str(o, "title"), str(o, "artist"), boolean(o, "playing").value_or(false)};
}

boost::json::object AgentCard::Music::json() const {
  boost::json::object o{{"playing", playing}};
  put(o, "app", app);
  put(o, "title", title);
  put(o, "artist", artist);
  return o;
}

AgentCard::Toggles AgentCard::Toggles::decode(const boost::json::object& o) {
  return Toggles{boolean(o, "wifi").value_or(false), boolean(o, "bluetooth").value_or(false),
                 boolean(o, "dark").value_or(false)};
}

boost::json::object AgentCard::Toggles::json() const {
  return {{"wifi", wifi}, {"bluetooth", bluetooth}, {"dark", dark}};
}

bool AgentCard::validBlocks(std::string_view text) {
  return !records::trimmed(text).empty() && text.size() <= blocksLimit;
}

AgentCard AgentCard::limited() const {
  AgentCard c = *this;
  if (c.caption) c.caption = cut(*c.caption, captionLimit);
  if (c.text) c.text = cut(*c.text, textLimit);
  return c;
}

std::optional<AgentCard> AgentCard::decode(const boost::json::object& o) {
  auto kindText = jr::text(o, "kind");
  if (!kindText) return std::nullopt;
  auto kind = Kind::fromRaw(*kindText);
  if (!kind) return std::nullopt;
  AgentCard c;
  c.kind = *kind;
  if (auto t = jr::text(o, "text"); t && !records::trimmed(*t).empty()) c.text = std::string(*t);
  if (const auto* m = jr::objectAt(o, "mail")) c.mail = Mail::decode(*m);
  switch (kind->value) {
    case Kind::text:
    case Kind::code:
      if (!c.text) return std::nullopt;
      break;
    case Kind::mail:
      if (!c.mail) return std::nullopt;
      break;
    case Kind::view: {
      auto blocks = jr::text(o, "blocks");
      if (!blocks || !validBlocks(*blocks)) return std::nullopt;
      c.blocks = std::string(*blocks);
      break;
    }
    default:
      break;
  }
  c.caption = str(o, "caption");
  c.id = str(o, "id");
  c.name = str(o, "name");
  c.mime = str(o, "mime");
  c.ext = str(o, "ext");
  c.path = str(o, "path");
  c.preview = str(o, "preview");
  c.title = str(o, "title");
  c.language = str(o, "language");
  c.size = records::keyedInteger(o, "size");
  c.width = records::keyedInteger(o, "width");
  c.height = records::keyedInteger(o, "height");
  if (const auto* m = jr::objectAt(o, "music")) c.music = Music::decode(*m);
  if (const auto* t = jr::objectAt(o, "toggles")) c.toggles = Toggles::decode(*t);
  return c.limited();
}

namespace {

// A stored field: a missing, null or mistyped key reads as absent. Only a
// field the writer always writes makes the card unreadable when it is not there.
struct StoredReader {
  const boost::json::object& o;
  bool ok = true;

  std::optional<std::string> text(std::string_view key) const {
    const auto* v = o.if_contains(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
  }
  std::optional<int64_t> integer(std::string_view key) const {
    const auto* v = o.if_contains(key);
    if (v == nullptr) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(INT64_MAX))
      return static_cast<int64_t>(v->get_uint64());
    return std::nullopt;
  }
  std::optional<bool> flag(std::string_view key) const {
    const auto* v = o.if_contains(key);
    if (v == nullptr || !v->is_bool()) return std::nullopt;
    return v->get_bool();
  }
  const boost::json::object* object(std::string_view key) const {
    const auto* v = o.if_contains(key);
    return v == nullptr ? nullptr : v->if_object();
  }
  // A field the writer always writes.
  template <class T>
  T required(std::optional<T> v) {
    if (!v) ok = false;
    return v ? std::move(*v) : T{};
  }
};

}  // namespace

std::optional<AgentCard> AgentCard::decodeStored(const boost::json::object& o) {
  StoredReader r{o};
  auto kindText = r.text("kind");
  auto kind = kindText ? Kind::fromRaw(*kindText) : std::nullopt;
  if (!kind) return std::nullopt;
  AgentCard c;
  c.kind = *kind;
  c.caption = r.text("caption");
  c.id = r.text("id");
  c.name = r.text("name");
  c.size = r.integer("size");
  c.mime = r.text("mime");
  c.ext = r.text("ext");
  c.path = r.text("path");
  c.preview = r.text("preview");
  c.width = r.integer("width");
  c.height = r.integer("height");
  c.text = r.text("text");
  c.title = r.text("title");
  c.language = r.text("language");
  if (const auto* m = r.object("mail")) {
    StoredReader mr{*m};
    c.mail = Mail{mr.required(mr.text("from")), mr.required(mr.text("subject")), mr.required(mr.text("date")),
                  mr.required(mr.text("snippet")), mr.text("account"), mr.text("mailbox")};
    r.ok = r.ok && mr.ok;
  }
  if (const auto* m = r.object("music")) {
    StoredReader mr{*m};
    c.music = Music{mr.text("app"), mr.text("title"), mr.text("artist"), mr.required(mr.flag("playing"))};
    r.ok = r.ok && mr.ok;
  }
  if (const auto* t = r.object("toggles")) {
    StoredReader tr{*t};
    c.toggles =
        Toggles{tr.required(tr.flag("wifi")), tr.required(tr.flag("bluetooth")), tr.required(tr.flag("dark"))};
    r.ok = r.ok && tr.ok;
  }
  c.blocks = r.text("blocks");
  if (!r.ok) return std::nullopt;
  return c;
}

boost::json::object AgentCard::json() const {
  boost::json::object o{{"kind", kind.raw()}};
  put(o, "caption", caption);
  put(o, "id", id);
  put(o, "name", name);
  if (size) o["size"] = *size;
  put(o, "mime", mime);
  put(o, "ext", ext);
  put(o, "path", path);
  put(o, "preview", preview);
  if (width) o["width"] = *width;
  if (height) o["height"] = *height;
  put(o, "text", text);
  put(o, "title", title);
  put(o, "language", language);
  if (mail) o["mail"] = mail->json();
  if (music) o["music"] = music->json();
  if (toggles) o["toggles"] = toggles->json();
  put(o, "blocks", blocks);
  return o;
}

AgentCard AgentCard::withoutPreview() const {
  AgentCard c = *this;
  c.preview.reset();
  return c.limited();
}

AgentCard AgentCard::with(Music m) const {
  AgentCard c = *this;
  c.music = std::move(m);
  return c.limited();
}

AgentCard AgentCard::with(Toggles t) const {
  AgentCard c = *this;
  c.toggles = t;
  return c.limited();
}

}  // namespace corvane
