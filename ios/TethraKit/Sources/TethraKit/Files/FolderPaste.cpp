// Paste plans into Mac folders, the names pasted items land under, and the
// local batch folders of copies onto this device.
#include "TethraKit/Files/FolderPaste.h"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Pairing/TextTools.h"
#include "TethraKit/Client/RandomUuid.h"
#include "platform/UniformTypes.h"

namespace tethra {

namespace {

namespace UT = platform::UniformTypes;

std::string_view pasteTrimmed(std::string_view text) { return corvane::jr::trimmed(text); }

// No "/" or ":", no surrounding blanks, no leading "." (no hidden files).
std::string cleanedName(std::string name) {
  for (auto& c : name)
    if (c == '/' || c == ':') c = '-';
  std::string_view text = pasteTrimmed(name);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return std::string(pasteTrimmed(text));
}

std::string defaultPasteName(std::string_view type) {
  const bool image = UT::withIdentifier(type) && UT::conforms(type, "public.image");
  return std::string(image ? FolderPaste::imageName : FolderPaste::itemName);
}

}  // namespace

std::optional<std::string> FolderPaste::fileType(const std::vector<std::string>& types) {
  std::vector<std::string_view> known;
  for (const auto& type : types)
    if (UT::withIdentifier(type)) known.push_back(type);
  for (auto type : known)
    if (UT::conforms(type, "public.image")) return std::string(type);
  for (auto type : known) {
    const bool webLink = UT::conforms(type, "public.url") && !UT::conforms(type, "public.file-url");
    if (UT::conforms(type, "public.text") || webLink) return std::nullopt;
  }
  for (auto type : known)
    if (!UT::conforms(type, "public.file-url") &&
        (UT::conforms(type, "public.data") || UT::conforms(type, "public.content")))
      return std::string(type);
  return std::nullopt;
}

PhoneClipboardContent FolderPaste::content(const std::vector<std::vector<std::string>>& items) {
  if (items.empty()) return {PhoneClipboardContent::Kind::empty, 0};
  int64_t files = 0;
  for (const auto& types : items) files += fileType(types) ? 1 : 0;
  if (files == 0) return {PhoneClipboardContent::Kind::text, 0};
  return {PhoneClipboardContent::Kind::files, files};
}

FolderPasteSource FolderPaste::phoneSource(const PhoneClipboardContent& content) {
  switch (content.kind) {
    case PhoneClipboardContent::Kind::files: return FolderPasteSource::phone(content.count);
    case PhoneClipboardContent::Kind::empty: return FolderPasteSource::of(FolderPasteSource::Kind::nothing);
    case PhoneClipboardContent::Kind::text: break;
  }
  return FolderPasteSource::of(FolderPasteSource::Kind::phoneText);
}

FolderPasteSource FolderPaste::macSource(bool known, std::optional<bool> files) {
  using K = FolderPasteSource::Kind;
  if (!known) return FolderPasteSource::of(K::nothing);
  return FolderPasteSource::of(files.value_or(true) ? K::mac : K::macText);
}

bool FolderPaste::canPaste(std::string_view folder, bool writable) {
  return writable && folder != "trash:" && folder != "recents:" && folder != "/Volumes";
}

FolderPaste FolderPaste::plan(const FolderPasteSource& source, const std::vector<std::vector<std::string>>& itemTypes,
                              std::string folder, bool canPaste) {
  if (!canPaste) return {};
  if (source.kind == FolderPasteSource::Kind::mac) return {Kind::mac, {}, std::move(folder)};
  if (source.kind != FolderPasteSource::Kind::phone) return {};
  std::vector<FolderUpload> uploads;
  for (std::size_t i = 0; i < itemTypes.size(); ++i)
    if (auto type = fileType(itemTypes[i]))
      uploads.push_back({static_cast<int64_t>(i), *type, name(std::nullopt, *type)});
  if (uploads.empty()) return {};
  return {Kind::uploads, std::move(uploads), std::move(folder)};
}

std::string FolderPaste::name(const std::optional<std::string>& suggested, std::string_view type) {
  std::string base = cleanedName(suggested.value_or(""));
  if (base.empty()) base = defaultPasteName(type);
  const auto* known = UT::withIdentifier(type);
  std::string suffix;
  if (known && !known->extensions.empty() && UT::pathExtension(base).empty())
    suffix = "." + std::string(known->extensions.front());
  if (base.size() + suffix.size() <= maxNameBytes) return base + suffix;
  if (suffix.empty()) {
    const auto extension = UT::pathExtension(base);
    // The extension survives the cut only when it leaves room for the name
    // itself; one as long as the limit is cut with the rest.
    if (!extension.empty() && extension.size() + 1 < maxNameBytes) {
      suffix = "." + std::string(extension);
      base.resize(base.size() - suffix.size());
    }
  }
  const auto room = suffix.size() < maxNameBytes ? maxNameBytes - suffix.size() : 0;
  auto kept = std::string(corvane::TextTools::prefixWithin(base, room));
  // One character longer than the room would leave only the suffix: a hidden
  // file, which the cleaning exists to prevent.
  if (kept.empty()) kept = std::string(corvane::TextTools::prefixWithin(defaultPasteName(type), room));
  return kept + suffix;
}

// ---- the copies onto this device -------------------------------------------------

DeviceCopyFolders DeviceCopyFolders::standard() {
  const char* home = std::getenv("HOME");
  if (home && *home) return {std::filesystem::path(home) / "Library" / "Caches" / "device-copy"};
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  return {(ec ? std::filesystem::path("/tmp") : temp) / "device-copy"};
}

std::variant<std::filesystem::path, FindError> DeviceCopyFolders::makeBatch() const {
  auto batch = root / randomUuidText();
  std::error_code ec;
  std::filesystem::create_directories(batch, ec);
  if (ec) return FindError::refused("The folder for the copy couldn\u2019t be made: " + ec.message() + ".");
  return batch;
}

void DeviceCopyFolders::discard(const std::filesystem::path& batch) const {
  // remove_all never follows a link, the batch's own or one inside it: a link
  // goes, its target stays.
  std::error_code ec;
  std::filesystem::remove_all(batch, ec);
}

void DeviceCopyFolders::keepOnly(const std::optional<std::filesystem::path>& batch) const {
  // A root that cannot be listed whole keeps everything until the next call.
  std::error_code ec;
  const auto entries = corvane::Files::folderItems(root, ec);
  const auto kept = batch ? batch->lexically_normal().filename() : std::filesystem::path();
  std::vector<std::filesystem::path> doomed;
  for (const auto& entry : entries) {
    if (batch && entry.path().lexically_normal().filename() == kept) continue;
    doomed.push_back(entry.path());
  }
  for (const auto& path : doomed) {
    std::error_code removeError;
    std::filesystem::remove_all(path, removeError);
  }
}

}  // namespace tethra
