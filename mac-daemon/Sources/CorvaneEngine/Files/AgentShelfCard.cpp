// What a shelf card tells of its copy: the kind and media type from the
// uniform-type table, a small JPEG of a picture, an excerpt of a text and the
// language of code. Computed once, from the copy, right after it was made.
#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <utility>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Clipboard/ClipboardImageCodec.h"
#include "CorvaneEngine/Files/AgentShelf.h"
#include "CorvaneEngine/Folders/FolderPictures.h"
#include "platform/UniformTypes.h"

namespace corvane {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> shelfLanguages{{
    {"swift", "swift"}, {"py", "python"}, {"js", "javascript"}, {"ts", "typescript"}, {"tsx", "tsx"},
    {"jsx", "jsx"},     {"json", "json"}, {"html", "html"},     {"css", "css"},       {"sh", "bash"},
    {"zsh", "bash"},    {"yaml", "yaml"}, {"yml", "yaml"},      {"xml", "xml"},       {"rb", "ruby"},
    {"go", "go"},       {"rs", "rust"},   {"java", "java"},     {"kt", "kotlin"},     {"c", "c"},
    {"h", "c"},         {"m", "objective-c"}, {"cpp", "cpp"},   {"sql", "sql"},
}};

constexpr std::string_view shelfReplacement = "\xEF\xBF\xBD";

std::optional<std::string> shelfJpeg(const FolderPictures::Still& still) {
  tjhandle handle = tjInitCompress();
  if (!handle) return std::nullopt;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int quality = int(std::lround(AgentShelf::previewQuality * 100));
  std::optional<std::string> jpeg;
  if (tjCompress2(handle, still.rgb.data(), still.width, still.width * 3, still.height, TJPF_RGB, &out, &size,
                  TJSAMP_420, quality, TJFLAG_ACCURATEDCT) == 0 &&
      size > 0)
    jpeg.emplace(reinterpret_cast<const char*>(out), size);
  if (out) tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

}  // namespace

std::optional<std::string> AgentShelf::typeIdentifier(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  const auto* type = platform::UniformTypes::withExtension(extension, "public.data");
  if (!type) return std::nullopt;
  return std::string(type->identifier);
}

AgentCard::Kind AgentShelf::inferredKind(const std::optional<std::string>& type) {
  using platform::UniformTypes::conforms;
  if (!type) return AgentCard::Kind::file;
  if (conforms(*type, "public.image")) return AgentCard::Kind::image;
  if (conforms(*type, "public.audio")) return AgentCard::Kind::audio;
  if (conforms(*type, "public.movie") || conforms(*type, "public.video")) return AgentCard::Kind::media;
  for (const auto* code : {"public.source-code", "public.json", "public.xml", "public.yaml", "public.shell-script"})
    if (conforms(*type, code)) return AgentCard::Kind::code;
  if (conforms(*type, "public.text")) return AgentCard::Kind::text;
  return AgentCard::Kind::file;
}

AgentCard::Kind AgentShelf::finalKind(std::optional<AgentCard::Kind> asked, AgentCard::Kind inferred) {
  using K = AgentCard::Kind;
  if (!asked) return inferred;
  if (*asked == K::file) return K::file;
  if (*asked == K::photo && inferred == K::image) return K::photo;
  if (*asked == K::text && inferred == K::code) return K::text;
  if (*asked == K::code && inferred == K::text) return K::code;
  return inferred;
}

std::string AgentShelf::mimeType(const std::optional<std::string>& type) {
  const auto* known = type ? platform::UniformTypes::withIdentifier(*type) : nullptr;
  if (!known || known->mimeTypes.empty()) return "application/octet-stream";
  return std::string(known->mimeTypes.front());
}

namespace {

// The image's own pixel size from its header, for a picture no thumbnail could
// be made of (a decode refused for its size, or one that failed): the headers
// of every kind read lie well inside the file's first bytes.
std::optional<ClipboardImageCodec::PixelSize> headerPixelSize(const std::filesystem::path& file) {
  constexpr std::size_t headerBytes = 4u << 20;
  const int fd = Files::openRegular(file);
  if (fd < 0) return std::nullopt;
  std::string head(headerBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  head.resize(got);
  return ClipboardImageCodec::pixelSize(head);
}

}  // namespace

AgentShelf::Picture AgentShelf::picture(const Path& file) {
  Picture out;
  const auto still = FolderPictures::still(file, previewSide);
  if (!still) {
    // No preview, but the size is the image's all the same.
    if (const auto size = headerPixelSize(file)) {
      out.width = size->width;
      out.height = size->height;
    }
    return out;
  }
  if (still->pixelWidth > 0) out.width = still->pixelWidth;
  if (still->pixelHeight > 0) out.height = still->pixelHeight;
  if (auto jpeg = shelfJpeg(*still)) out.preview = Base64::encode(*jpeg);
  return out;
}

std::optional<std::string> AgentShelf::text(const Path& file, int64_t size) {
  // Only a regular file, opened without waiting: the copy may have been replaced by a FIFO.
  const int fd = Files::openRegular(file);
  if (fd < 0) return std::nullopt;
  const int64_t wanted = size <= wholeTextBytes ? wholeTextBytes : textPreviewBytes;
  std::string bytes(std::size_t(wanted), '\0');
  int64_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(wanted - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) got = 0;
      break;
    }
    got += n;
  }
  ::close(fd);
  if (got <= 0) return std::nullopt;
  bytes.resize(std::size_t(got));
  auto excerpt = TerminalText::repaired(bytes);
  // A character cut in two by the limit is dropped.
  if (got == wanted && excerpt.ends_with(shelfReplacement)) excerpt.resize(excerpt.size() - shelfReplacement.size());
  return excerpt;
}

std::optional<std::string> AgentShelf::language(const std::optional<std::string>& extension) {
  if (!extension) return std::nullopt;
  for (const auto& [ext, name] : shelfLanguages)
    if (ext == *extension) return std::string(name);
  return std::nullopt;
}

AgentCard AgentShelf::card(const Entry& entry, const Path& copy, std::optional<AgentCard::Kind> asked,
                           std::optional<std::string> caption) {
  std::string ext(platform::UniformTypes::pathExtension(copy.filename().native()));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const auto type = typeIdentifier(ext);
  AgentCard card;
  card.kind = finalKind(asked, inferredKind(type));
  card.caption = std::move(caption);
  card.id = entry.id;
  card.name = entry.name;
  card.size = entry.size;
  card.mime = mimeType(type);
  if (!ext.empty()) card.ext = ext;
  card.path = entry.path;
  using K = AgentCard::Kind;
  if (card.kind == K::image || card.kind == K::photo) {
    auto seen = picture(copy);
    card.preview = std::move(seen.preview);
    card.width = seen.width;
    card.height = seen.height;
  } else if (card.kind == K::text || card.kind == K::code) {
    card.text = text(copy, entry.size);
    if (card.kind == K::code && !ext.empty()) card.language = language(ext);
  }
  // The assistant's caption is cut here as on every other card.
  return card.limited();
}

}  // namespace corvane
