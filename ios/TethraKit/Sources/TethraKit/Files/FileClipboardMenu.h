#pragma once
// The four clipboard commands of the browser and the desktop: copy the chosen
// Mac files on the Mac, copy them to this device, paste the Mac's clipboard
// here, paste this device's clipboard here. Which are enabled, with which
// titles and subtitles, their Mac-style menu items and the way back from a
// chosen menu title to the command. Pure values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Files/FindPlaces.h"

namespace tethra {

struct DeskItem;

// A command of the browser's menus; only the case's own value is set.
struct FindMenuAction {
  enum class Kind {
    layout, sort, go, closeWindow, newFolder, getInfo, rename, duplicate, share, trash, selectAll, deselectAll,
    toggleAscending, toggleSidebar, back, forward, copy, copyToDevice, paste, pasteFromDevice
  };
  Kind kind = Kind::closeWindow;
  FindLayout layout = FindLayout::icons;
  FindSort::Field field = FindSort::Field::name;
  std::string path{};

  static FindMenuAction of(Kind k) { return FindMenuAction{k}; }
  static FindMenuAction showing(FindLayout l) { return {Kind::layout, l}; }
  static FindMenuAction sorting(FindSort::Field f) { return {Kind::sort, FindLayout::icons, f}; }
  static FindMenuAction going(std::string to) { return {Kind::go, FindLayout::icons, FindSort::Field::name, std::move(to)}; }
  friend bool operator==(const FindMenuAction&, const FindMenuAction&) = default;
};

enum class FileClipboardAction { copy, copyToDevice, paste, pasteFromDevice };
// The clipboard action of the same name; nothing for every other command.
std::optional<FileClipboardAction> fileClipboardAction(const FindMenuAction& menu);

struct FileClipboardItem {
  FileClipboardAction action = FileClipboardAction::copy;
  std::string title{};
  std::optional<std::string> subtitle{};  // why a paste cannot run, or where it comes from
  bool enabled = false;
  friend bool operator==(const FileClipboardItem&, const FileClipboardItem&) = default;
};

// What a copy would take: the paths of everything but volumes, in selection order.
struct FileClipboardSelection {
  std::vector<std::string> paths{};
  bool hasFolder = false;
  bool hasVolume = false;
  static FileClipboardSelection none() { return {}; }
  static FileClipboardSelection find(const std::vector<FindItem>& items);
  // The files the desktop selection stands for (stack members, no volumes).
  static FileClipboardSelection desk(const std::vector<DeskItem>& items);
  friend bool operator==(const FileClipboardSelection&, const FileClipboardSelection&) = default;
};

// What one clipboard offers a folder.
struct FolderPasteSource {
  enum class Kind { phone, mac, phoneText, nothing, macText };
  Kind kind = Kind::nothing;
  int64_t count = 0;  // pastable files on this device's clipboard, for `phone`
  static FolderPasteSource phone(int64_t n) { return {Kind::phone, n}; }
  static FolderPasteSource of(Kind k) { return {k, 0}; }
  friend bool operator==(const FolderPasteSource&, const FolderPasteSource&) = default;
};

struct FileClipboardContext {
  FileClipboardSelection selection{};
  bool canPasteHere = false;
  FolderPasteSource mac{};
  FolderPasteSource phone{};
  std::string device{};  // the device's name as the owner knows it
  friend bool operator==(const FileClipboardContext&, const FileClipboardContext&) = default;
};

namespace FileClipboardMenu {
inline constexpr std::string_view copyTitle = "Copy";
inline constexpr std::string_view pasteTitle = "Paste";
inline constexpr std::string_view copyToPrefix = "Copy to ";
inline constexpr std::string_view pasteFromPrefix = "Paste from ";
inline constexpr std::string_view fromMac = "From the Mac";
inline constexpr std::string_view nothingToPaste = "Nothing to paste";
inline constexpr std::string_view textOnly = "Text can\u2019t be pasted into a folder";
inline constexpr std::string_view macTextOnly = "The Mac\u2019s clipboard holds no files";
// The Mac takes at most this many paths in one copy request.
inline constexpr std::size_t copyLimit = 500;

// Always the four, in the order copy, copy to device, paste, paste from device;
// a command that cannot run is disabled, never left out.
std::vector<FileClipboardItem> items(const FileClipboardContext& context);
// "this " + the name, unless the name already begins so.
std::string deviceLabel(std::string_view device);
std::vector<MacMenuItem> macMenuItems(const std::vector<FileClipboardItem>& items);
std::optional<FindMenuAction> action(std::string_view editTitle);
}  // namespace FileClipboardMenu

}  // namespace tethra
