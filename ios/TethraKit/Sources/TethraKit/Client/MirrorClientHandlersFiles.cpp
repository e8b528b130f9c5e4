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
    // The icons are kept before the page is handed back, so that `icon(for:)`
    // right after the answer finds the icons it brought.
    if (auto texts = FindChannel::iconTexts(m)) c.findChannel_.keepIcons(FindChannel::decodeImages(*texts));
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
  t.emplace("clipboard", [](C& c, const O& m) { c.receiveClipboard(m); });
  t.emplace("clipboard_result", [](C& c, const O& m) {
    if (FileClipboard::isCopyAnswer(m)) c.findChannel_.fileCopies.resolve(m);
    else c.receiveClipboardResult(m);
  });
  t.emplace("clipboard_put_result", [](C& c, const O& m) { c.receivePutResult(m); });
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
    ++c.trashAnswers_;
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

}  // namespace tethra
