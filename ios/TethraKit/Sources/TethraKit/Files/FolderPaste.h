#pragma once
// Before a paste into a Mac folder: which of this device's clipboard items are
// files and under which type, what each clipboard offers, whether a place
// takes pastes, the plan of the paste and the name an uploaded item lands
// under. Also the device's clipboard as the browser reads files from it and
// puts files on it (`PhoneFileBoard`), which the application implements.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TethraKit/Files/FileClipboardMenu.h"

namespace tethra {

struct PhoneClipboardContent {
  enum class Kind { files, empty, text };
  Kind kind = Kind::empty;
  int64_t count = 0;  // pastable items, for `files`
  friend bool operator==(const PhoneClipboardContent&, const PhoneClipboardContent&) = default;
};

// One item of this device's clipboard to upload.
struct FolderUpload {
  int64_t index = 0;  // its place on the clipboard
  std::string type{};   // the type it goes up as
  std::string name{};   // the name it gets when the clipboard suggests none
  friend bool operator==(const FolderUpload&, const FolderUpload&) = default;
};

// A clipboard item written to a local file.
struct PhoneFile {
  std::filesystem::path url{};
  std::optional<std::string> suggestedName{};
  friend bool operator==(const PhoneFile&, const PhoneFile&) = default;
};

// This device's clipboard as the browser uses it for files.
class PhoneFileBoard {
 public:
  using Fraction = std::function<void(double)>;
  virtual ~PhoneFileBoard() = default;
  virtual int64_t changeCount() const = 0;
  // Writes the item's data to a new file inside `staging`.
  virtual boost::asio::awaitable<std::variant<PhoneFile, FindError>> file(FolderUpload upload,
                                                                          std::filesystem::path staging,
                                                                          Fraction progress) = 0;
  // Puts the files on the clipboard in order; the new change count, or nothing when they could not be put.
  virtual std::optional<int64_t> put(const std::vector<std::filesystem::path>& files) = 0;
};

struct FolderPaste {
  enum class Kind { mac, uploads, unavailable };
  Kind kind = Kind::unavailable;
  std::vector<FolderUpload> uploads{};
  std::string folder{};
  friend bool operator==(const FolderPaste&, const FolderPaste&) = default;

  static constexpr std::size_t maxNameBytes = 255;
  static constexpr std::string_view imageName = "Pasted Image";
  static constexpr std::string_view itemName = "Pasted Item";
  static constexpr std::string_view clipboardChanged = "This device\u2019s clipboard changed while pasting. Paste again.";
  static constexpr std::string_view notOnBoard = "The files couldn\u2019t be put on this device\u2019s clipboard.";

  // The type an item is pasted as, or nothing when it is not a file: images
  // always are; text and web links are not; otherwise the first data or
  // content type that is not a file's address.
  static std::optional<std::string> fileType(const std::vector<std::string>& types);
  static PhoneClipboardContent content(const std::vector<std::vector<std::string>>& items);
  static FolderPasteSource phoneSource(const PhoneClipboardContent& content);
  // Not reported: nothing; files, or not said: the Mac; no files: its text only.
  static FolderPasteSource macSource(bool known, std::optional<bool> files);
  static bool canPaste(std::string_view folder, bool writable);
  static FolderPaste plan(const FolderPasteSource& source, const std::vector<std::vector<std::string>>& itemTypes,
                          std::string folder, bool canPaste);
  // The cleaned suggestion, or the default name, with the type's extension
  // unless it has one, within 255 bytes of whole characters.
  static std::string name(const std::optional<std::string>& suggested, std::string_view type);
};

// Where Mac files are brought before they go on this device's clipboard: one
// batch folder per copy; only the newest successful batch stays.
struct DeviceCopyFolders {
  std::filesystem::path root{};
  // The user's caches folder's "device-copy", else the temporary folder's.
  static DeviceCopyFolders standard();
  // A new folder named by a fresh UUID, parents made as needed.
  std::variant<std::filesystem::path, FindError> makeBatch() const;
  // Removes the batch; a symbolic link in its place is left alone.
  void discard(const std::filesystem::path& batch) const;
  // Removes every entry of the root but the batch; symbolic links stay,
  // so nothing outside the root is ever reached.
  void keepOnly(const std::optional<std::filesystem::path>& batch) const;
};

}  // namespace tethra
