#include "TethraKit/Assistant/AgentCard.h"

#include <algorithm>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Assistant/StoredRead.h"
#include "TethraKit/Client/HostMessageRead.h"

namespace tethra {

namespace json = boost::json;

namespace {

constexpr std::array<std::string_view, 11> kKindRaw{"file", "image", "photo", "audio",   "media", "text",
                                                    "code", "mail",  "music", "toggles", "view"};

std::optional<SharedBytes> previewFrom(const json::object& o) {
  auto text = hm::textAt(o, "preview");
  if (!text) return std::nullopt;
  auto bytes = corvane::Base64::decode(*text);
  if (!bytes) return std::nullopt;
  return SharedBytes(std::move(*bytes));
}

void put(json::object& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}
void put(json::object& o, std::string_view key, const std::optional<int64_t>& v) {
  if (v) o[key] = *v;
}

}  // namespace

std::string_view AgentCard::rawValue(Kind k) { return kKindRaw[static_cast<std::size_t>(k)]; }

std::optional<AgentCard::Kind> AgentCard::kindFromRaw(std::string_view raw) {
  for (auto k : allKinds)
    if (rawValue(k) == raw) return k;
  return std::nullopt;
}

bool AgentCard::isFileKind(Kind k) { return std::find(fileKinds.begin(), fileKinds.end(), k) != fileKinds.end(); }
bool AgentCard::isLiveKind(Kind k) { return std::find(liveKinds.begin(), liveKinds.end(), k) != liveKinds.end(); }

std::optional<AgentCard> AgentCard::fromJson(const json::object& o) {
  auto raw = hm::textAt(o, "kind");
  auto kind = raw ? kindFromRaw(*raw) : std::nullopt;
  if (!kind) return std::nullopt;
  AgentCard c;
  c.kind = *kind;
  c.caption = hm::textAt(o, "caption");
  c.id = hm::textAt(o, "id");
  c.name = hm::textAt(o, "name");
  c.size = hm::wholeAt(o, "size");
  c.mime = hm::textAt(o, "mime");
  c.ext = hm::textAt(o, "ext");
  c.path = hm::textAt(o, "path");
  c.preview = previewFrom(o);
  c.width = hm::wholeAt(o, "width");
  c.height = hm::wholeAt(o, "height");
  c.text = hm::textAt(o, "text");
  c.title = hm::textAt(o, "title");
  c.language = hm::textAt(o, "language");
  if (const auto* m = hm::objectAt(o, "mail"))
    c.mail = Mail{hm::textAt(*m, "from").value_or(""),    hm::textAt(*m, "subject").value_or(""),
                  hm::textAt(*m, "date").value_or(""),    hm::textAt(*m, "snippet").value_or(""),
                  hm::textAt(*m, "account"),              hm::textAt(*m, "mailbox")};
  if (const auto* m = hm::objectAt(o, "music"))
    c.music = Music{hm::textAt(*m, "app"), hm::textAt(*m, "title"), hm::textAt(*m, "artist"),
                    hm::boolAt(*m, "playing").value_or(false)};
  if (const auto* t = hm::objectAt(o, "toggles"))
    c.toggles = Toggles{hm::boolAt(*t, "wifi").value_or(false), hm::boolAt(*t, "bluetooth").value_or(false),
                        hm::boolAt(*t, "dark").value_or(false)};
  if (c.kind == Kind::view) c.blocks = hm::textAt(o, "blocks");
  return c;
}

json::object AgentCard::storedJson() const {
  json::object o;
  o["kind"] = rawValue(kind);
  put(o, "caption", caption);
  put(o, "id", id);
  put(o, "name", name);
  put(o, "size", size);
  put(o, "mime", mime);
  put(o, "ext", ext);
  put(o, "path", path);
  if (preview) o["preview"] = corvane::Base64::encode(preview->span());
  put(o, "width", width);
  put(o, "height", height);
  put(o, "text", text);
  put(o, "title", title);
  put(o, "language", language);
  if (mail) {
    json::object m{{"from", mail->from}, {"subject", mail->subject}, {"date", mail->date}, {"snippet", mail->snippet}};
    put(m, "account", mail->account);
    put(m, "mailbox", mail->mailbox);
    o["mail"] = std::move(m);
  }
  if (music) {
    json::object m{{"playing", music->playing}};
    put(m, "app", music->app);
    put(m, "title", music->title);
    put(m, "artist", music->artist);
    o["music"] = std::move(m);
  }
  if (toggles) o["toggles"] = json::object{{"wifi", toggles->wifi}, {"bluetooth", toggles->bluetooth}, {"dark", toggles->dark}};
  put(o, "blocks", blocks);
  return o;
}

std::optional<AgentCard> AgentCard::fromStored(const json::object& o) {
  StoredRead s{o};
  auto raw = s.text("kind");
  auto kind = raw ? kindFromRaw(*raw) : std::nullopt;
  if (!kind) return std::nullopt;
  AgentCard c;
  c.kind = *kind;
  c.caption = s.text("caption");
  c.id = s.text("id");
  c.name = s.text("name");
  c.size = s.integer("size");
  c.mime = s.text("mime");
  c.ext = s.text("ext");
  c.path = s.text("path");
  c.preview = s.bytes("preview");
  c.width = s.integer("width");
  c.height = s.integer("height");
  c.text = s.text("text");
  c.title = s.text("title");
  c.language = s.text("language");
  if (const auto* m = s.object("mail")) {
    StoredRead n{*m};
    c.mail = Mail{n.required("from"), n.required("subject"), n.required("date"), n.required("snippet"),
                  n.text("account"), n.text("mailbox")};
    s.ok = s.ok && n.ok;
  }
  if (const auto* m = s.object("music")) {
    StoredRead n{*m};
    c.music = Music{n.text("app"), n.text("title"), n.text("artist"), n.requiredFlag("playing")};
    s.ok = s.ok && n.ok;
  }
  if (const auto* t = s.object("toggles")) {
    StoredRead n{*t};
    c.toggles = Toggles{n.requiredFlag("wifi"), n.requiredFlag("bluetooth"), n.requiredFlag("dark")};
    s.ok = s.ok && n.ok;
  }
  c.blocks = s.text("blocks");
  if (!s.ok) return std::nullopt;
  return c;
}

bool AgentCard::isFileBacked() const {
  if (isFileKind(kind)) return true;
  return (kind == Kind::text || kind == Kind::code) && id.has_value();
}

AgentCard AgentCard::withoutPreview() const {
  AgentCard c = *this;
  c.preview.reset();
  return c;
}

}  // namespace tethra
