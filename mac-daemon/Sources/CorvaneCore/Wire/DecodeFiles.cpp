// File, desk and clipboard messages.
#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

namespace {

bool takeover(const Object& o) { return jr::flag(o, "takeover").value_or(false); }

template <class T>
Decoded opening(const Object& o) {
  return make(T{takeover(o), jr::requestId(o)});
}

// Base64 of 262,144 bytes: a "data" text this long or longer is refused before decoding.
constexpr std::size_t kClipboardDataLimit = 349'530;

}  // namespace

Decoded listApps(const Object& o) {
  client::ListApps l;
  if (auto have = jr::textList(o, "have")) l.have = std::set<std::string>(have->begin(), have->end());
  l.appearance = optText(o, "appearance");
  return make(std::move(l));
}

Decoded listInstalled(const Object&) { return make(client::ListInstalled{}); }

Decoded desk(const Object& o) {
  if (auto have = jr::text(o, "have")) return make(client::DeskHave{str(*have)});
  return make(client::Desk{});
}

Decoded openItem(const Object& o) {
  auto path = jr::text(o, "path");
  if (!path || !path->starts_with('/')) return std::nullopt;
  return make(client::OpenItem{str(*path), takeover(o), jr::requestId(o)});
}

Decoded openRecents(const Object& o) { return opening<client::OpenRecents>(o); }
Decoded openTrash(const Object& o) { return opening<client::OpenTrash>(o); }
Decoded emptyTrash(const Object& o) { return opening<client::EmptyTrash>(o); }
Decoded trash(const Object&) { return make(client::Trash{}); }

Decoded trashItems(const Object& o) {
  auto paths = jr::textList(o, "paths");
  if (!paths || paths->empty()) return std::nullopt;
  for (const auto& p : *paths) {
    if (!p.starts_with('/')) return std::nullopt;
  }
  return make(client::TrashItems{std::move(*paths), takeover(o), jr::requestId(o)});
}

Decoded folder(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto request = FolderRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::Folder{std::move(*id), std::move(*request)});
}

Decoded folderClose(const Object&) { return make(client::FolderClose{}); }

Decoded thumbnails(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto paths = FolderWire::thumbnailPaths(o);
  if (!paths) return std::nullopt;
  return make(client::Thumbnails{std::move(*id), std::move(*paths), FolderWire::thumbnailSide(o)});
}

Decoded itemInfo(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto path = jr::nonEmptyText(o, "path");
  if (!path) return std::nullopt;
  return make(client::ItemInfo{std::move(*id), str(*path)});
}

Decoded fileOp(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto op = FileOperation::decode(o);
  if (!op) return std::nullopt;
  return make(client::FileOp{std::move(*id), std::move(*op), takeover(o)});
}

Decoded eject(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto path = jr::nonEmptyText(o, "path");
  if (!path) return std::nullopt;
  return make(client::Eject{std::move(*id), str(*path), takeover(o)});
}

Decoded filePut(const Object& o) {
  auto part = FilePutPart::decode(o);
  if (!part) return std::nullopt;
  return make(client::FilePut{std::move(*part), takeover(o)});
}

Decoded fileFetch(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  const auto* offsetValue = o.if_contains("offset");
  if (offsetValue == nullptr) return make(client::FileFetch{str(*id)});
  auto offset = jr::viewer::integer(*offsetValue);
  if (!offset || *offset < 0) return std::nullopt;
  std::optional<int64_t> length;
  if (const auto* l = o.if_contains("length")) {
    length = jr::viewer::integer(*l);
    if (length && *length < 1) return std::nullopt;
  }
  return make(client::FilePart{str(*id), *offset, length});
}

Decoded shelve(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  auto path = jr::nonEmptyText(o, "path");
  if (!id || !path) return std::nullopt;
  return make(client::Shelve{str(*id), str(*path)});
}

Decoded clipboard(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  auto action = ClipboardAction::decode(o);
  if (!action) return std::nullopt;
  return make(client::Clipboard{str(*id), std::move(*action)});
}

Decoded clipboardPut(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  auto offset = jr::viewer::integer(o, "offset");
  if (!offset || *offset < 0) return std::nullopt;
  auto total = jr::viewer::integer(o, "total");
  if (!total) return std::nullopt;
  auto uti = jr::nonEmptyText(o, "uti");
  if (!uti) return std::nullopt;
  auto text = jr::text(o, "data");
  // Base64 text is ASCII, so its characters are its bytes; longer text is not decoded at all.
  if (!text || text->size() >= kClipboardDataLimit) return std::nullopt;
  auto data = Base64::decode(*text);
  if (!data || data->empty()) return std::nullopt;
  return make(client::ClipboardPut{str(*id), *offset, *total, str(*uti), std::move(*data)});
}

Decoded filePanel(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  auto action = FilePanelAction::decode(o);
  if (!action) return std::nullopt;
  return make(client::FilePanel{str(*id), jr::viewer::integer(o, "panel"), std::move(*action)});
}

}  // namespace corvane::wire
