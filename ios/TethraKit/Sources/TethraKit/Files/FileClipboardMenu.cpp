// The clipboard commands' enabling, titles and Mac-style items.
#include "TethraKit/Files/FileClipboardMenu.h"

#include <algorithm>

#include "TethraKit/Desk/FileDragPayload.h"

namespace tethra {

std::optional<FileClipboardAction> fileClipboardAction(const FindMenuAction& menu) {
  using K = FindMenuAction::Kind;
  switch (menu.kind) {
    case K::copy: return FileClipboardAction::copy;
    case K::copyToDevice: return FileClipboardAction::copyToDevice;
    case K::paste: return FileClipboardAction::paste;
    case K::pasteFromDevice: return FileClipboardAction::pasteFromDevice;
    default: return std::nullopt;
  }
}

FileClipboardSelection FileClipboardSelection::find(const std::vector<FindItem>& items) {
  FileClipboardSelection out;
  for (const auto& item : items) {
    out.hasFolder = out.hasFolder || item.kind == FindItem::Kind::folder;
    out.hasVolume = out.hasVolume || item.kind == FindItem::Kind::volume;
    if (item.kind != FindItem::Kind::volume) out.paths.push_back(item.path);
  }
  return out;
}

FileClipboardSelection FileClipboardSelection::desk(const std::vector<DeskItem>& items) {
  FileClipboardSelection out;
  for (const auto& file : DeskSelection::files(items)) {
    out.paths.push_back(file.path);
    out.hasFolder = out.hasFolder || file.kind == DeskItem::Kind::folder;
  }
  out.hasVolume = std::any_of(items.begin(), items.end(),
                              [](const DeskItem& item) { return item.kind == DeskItem::Kind::volume; });
  return out;
}

namespace FileClipboardMenu {

namespace {

FileClipboardItem pasteItem(FileClipboardAction action, std::string title, bool canPasteHere,
                            const FolderPasteSource& source) {
  FileClipboardItem item{action, std::move(title), std::nullopt, false};
  if (!canPasteHere) return item;
  using K = FolderPasteSource::Kind;
  switch (source.kind) {
    case K::phone: item.enabled = true; break;
    case K::mac:
      item.enabled = true;
      item.subtitle = std::string(fromMac);
      break;
    case K::phoneText: item.subtitle = std::string(textOnly); break;
    case K::nothing: item.subtitle = std::string(nothingToPaste); break;
    case K::macText: item.subtitle = std::string(macTextOnly); break;
  }
  return item;
}

}  // namespace

std::string deviceLabel(std::string_view device) {
  if (device.starts_with("this ")) return std::string(device);
  return "this " + std::string(device);
}

std::vector<FileClipboardItem> items(const FileClipboardContext& context) {
  const auto& selection = context.selection;
  const auto n = selection.paths.size();
  const auto label = deviceLabel(context.device);
  return {
      {FileClipboardAction::copy, std::string(copyTitle), std::nullopt,
       n >= 1 && n <= copyLimit && !selection.hasVolume},
      {FileClipboardAction::copyToDevice, std::string(copyToPrefix) + label, std::nullopt,
       n >= 1 && !selection.hasVolume && !selection.hasFolder},
      pasteItem(FileClipboardAction::paste, std::string(pasteTitle), context.canPasteHere, context.mac),
      pasteItem(FileClipboardAction::pasteFromDevice, std::string(pasteFromPrefix) + label, context.canPasteHere,
                context.phone),
  };
}

std::vector<MacMenuItem> macMenuItems(const std::vector<FileClipboardItem>& items) {
  std::vector<MacMenuItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    MacMenuItem entry;
    entry.title = item.title;
    if (item.action == FileClipboardAction::copy) entry.shortcut = "\u2318C";
    if (item.action == FileClipboardAction::paste) entry.shortcut = "\u2318V";
    entry.enabled = item.enabled;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<FindMenuAction> action(std::string_view editTitle) {
  using K = FindMenuAction::Kind;
  if (editTitle == copyTitle) return FindMenuAction::of(K::copy);
  if (editTitle == pasteTitle) return FindMenuAction::of(K::paste);
  if (editTitle.starts_with(pasteFromPrefix)) return FindMenuAction::of(K::pasteFromDevice);
  if (editTitle.starts_with(copyToPrefix)) return FindMenuAction::of(K::copyToDevice);
  return std::nullopt;
}

}  // namespace FileClipboardMenu

}  // namespace tethra
