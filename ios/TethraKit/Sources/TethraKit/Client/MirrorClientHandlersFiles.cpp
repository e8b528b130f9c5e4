// Host messages about the Mac's files and clipboard: the file browser's
// answers, file parts and shelved files of the assistant, transfer progress,
// watched folders, the clipboard, the open and save panels, the Trash.
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

void MirrorClient::Dispatch::addFiles(Table& t) {
  t.emplace("file", [](C& c, const O& m) { c.fileReplies_.resolve(m); });
  t.emplace("shelved", [](C& c, const O& m) { c.shelfReplies_.resolve(m); });
  t.emplace("folder", [](C& c, const O& m) {
    c.findChannel_.receiveIcons(m);
    c.findChannel_.folders.resolve(m);
  });
  t.emplace("thumbnails", [](C& c, const O& m) { c.findChannel_.thumbnails.resolve(m); });
  t.emplace("item_info", [](C& c, const O& m) { c.findChannel_.itemInfos.resolve(m); });
  t.emplace("file_result", [](C& c, const O& m) { c.findChannel_.operations.resolve(m); });
  t.emplace("eject_result", [](C& c, const O& m) { c.findChannel_.ejects.resolve(m); });
  t.emplace("file_put_result", [](C& c, const O& m) { c.findChannel_.filePuts.resolve(m); });
  t.emplace("file_progress", [](C& c, const O& m) { c.receiveFileProgress(m); });
  t.emplace("folder_changed", [](C& c, const O& m) {
    auto path = hm::textAt(m, "path");
    if (!path) return;
    c.folderChanged_ = FindChange{std::move(*path), nextSerial(c.folderChanged_.get())};
  });
  t.emplace("clipboard", [](C& c, const O& m) { receiveClipboard(c, m); });
  t.emplace("clipboard_result", [](C& c, const O& m) {
    if (FileClipboard::isCopyAnswer(m)) c.findChannel_.fileCopies.resolve(m);
    else receiveClipboardResult(c, m);
  });
  t.emplace("clipboard_put_result", [](C& c, const O& m) { receivePutResult(c, m); });
  t.emplace("file_panel", [](C& c, const O& m) {
    if (auto prompt = FilePanelPrompt::fromJson(m)) c.filePanel_ = std::move(*prompt);
  });
  t.emplace("file_panel_closed", [](C& c, const O& m) {
    auto panel = hm::intAt(m, "panel");
    const auto& held = c.filePanel_.get();
    if (panel && held && held->panel == *panel) c.filePanel_ = std::nullopt;
  });
  t.emplace("file_panel_result", [](C& c, const O& m) { c.filePanelReplies_.resolve(m); });
  t.emplace("trash_result", [](C& c, const O& m) {
    if (hm::boolAt(m, "ok") == false) c.trashError_ = hm::textAt(m, "error").value_or("The Mac could not empty the Trash.");
    else c.trashError_ = std::nullopt;
    const auto& error = c.trashError_.get();
    c.log("esvaziar o Lixo · " + (error ? *error : std::string("feito")));
  });
  t.emplace("items_trashed", [](C& c, const O& m) {
    auto failed = hm::textsAt(m, "failed").value_or(std::vector<std::string>{});
    if (failed.empty()) {
      c.trashError_ = std::nullopt;
      c.log("para o Lixo · feito");
      return;
    }
    c.trashError_ = itemsTrashedMessage(failed);
    std::string joined;
    for (const auto& item : failed) joined += (joined.empty() ? "" : ", ") + item;
    c.log("para o Lixo · falhou: " + joined);
  });
}

// ---- what the file and clipboard models own; least form --------------------

void MirrorClient::Dispatch::receiveClipboard(C& c, const O& m) {
  auto count = hm::intAt(m, "count");
  if (!count) return;
  c.macClipboardCount_ = *count;
  const auto* item = hm::objectAt(m, "item");
  c.macClipboardFiles_ = item && hm::textsAt(*item, "files").has_value();
  // Only the kind and size of what was copied reach the log: the text itself may be a secret.
  if (auto text = hm::textAt(m, "text")) c.macClipboard_ = "text · " + std::to_string(text->size()) + " bytes";
  else if (item) c.macClipboard_ = "item";
  else c.macClipboard_ = std::nullopt;
  bool initial = hm::boolAt(m, "initial").value_or(false);
  c.clipboardPrimed_ = true;
  c.log("área de transferência · do Mac · " + std::to_string(*count) + (initial ? " · inicial" : ""));
}

void MirrorClient::Dispatch::receiveClipboardResult(C& c, const O& m) {
  auto id = hm::textAt(m, "id");
  if (!id) return;
  if (c.clipboardRequests_.get().count(*id))
    c.clipboardRequests_.mutate([&](mct::ClipboardRequests& r) { r.erase(*id); });
  auto it = c.clipboardWaiters_.get().find(*id);
  if (it == c.clipboardWaiters_.get().end()) return;
  auto waiter = it->second;
  c.clipboardWaiters_.mutate([&](mct::JsonWaiters& w) { w.erase(*id); });
  if (waiter) waiter(m);
}

void MirrorClient::Dispatch::receivePutResult(C& c, const O& m) {
  auto id = hm::textAt(m, "id");
  if (!id) return;
  auto it = c.putReplies_.get().find(*id);
  if (it == c.putReplies_.get().end()) return;
  auto waiter = it->second;
  c.putReplies_.mutate([&](mct::PutWaiters& w) { w.erase(*id); });
  if (!waiter) return;
  if (auto error = hm::textAt(m, "error")) waiter(mct::PutAnswer{*error});
  else if (auto next = hm::intAt(m, "next")) waiter(mct::PutAnswer{*next});
  else waiter(mct::PutAnswer{std::string("malformed")});
}

}  // namespace tethra
