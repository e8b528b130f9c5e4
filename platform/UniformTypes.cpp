#include "platform/UniformTypes.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

const std::vector<UniformType>& uniformTypeTable() {
  static const std::vector<UniformType> table = {
      // Roots and containers.
      {"public.item", {}, {}, "item", {}},
      {"public.content", {}, {}, "content", {}},
      {"public.data", {}, {"public.item"}, "data", {"application/octet-stream"}},
      {"public.directory", {}, {"public.item"}, "folder", {}},
      {"public.folder", {}, {"public.directory"}, "folder", {}},
      {"public.volume", {}, {"public.folder"}, "volume", {}},
      {"com.apple.package", {}, {"public.directory"}, "package", {}, true},
      {"com.apple.bundle", {}, {"public.directory"}, "bundle", {}},
      {"com.apple.application", {}, {"public.item"}, "application", {}},
      {"com.apple.application-bundle", {"app"}, {"com.apple.application", "com.apple.bundle", "com.apple.package"},
       "application", {}, true},
      {"public.symlink", {}, {"public.item"}, "alias", {}},
      // Links: a web address, or a file's own address on a pasteboard.
      {"public.url", {}, {"public.data"}, "URL", {}},
      {"public.file-url", {}, {"public.url"}, "file URL", {}},
      // Documents kept as folders.
      {"com.apple.rtfd", {"rtfd"}, {"com.apple.package", "public.content"}, "rich text document with attachments",
       {}, true},
      {"com.apple.iwork.pages.sav", {"pages"}, {"com.apple.package", "public.content"}, "Pages document", {}, true},
      {"public.spreadsheet", {}, {"public.content"}, "spreadsheet", {}},
      {"public.presentation", {}, {"public.content"}, "presentation", {}},
      {"com.apple.iwork.numbers.sav", {"numbers"}, {"com.apple.package", "public.spreadsheet"}, "Numbers spreadsheet",
       {}, true},
      {"com.apple.iwork.keynote.sav", {"key"}, {"com.apple.package", "public.presentation"}, "Keynote presentation",
       {}, true},
      {"org.openxmlformats.spreadsheetml.sheet", {"xlsx"}, {"public.data", "public.spreadsheet"}, "Excel workbook",
       {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}},
      {"org.openxmlformats.presentationml.presentation", {"pptx"}, {"public.data", "public.presentation"},
       "PowerPoint presentation", {"application/vnd.openxmlformats-officedocument.presentationml.presentation"}},
      {"com.apple.alias-file", {}, {"public.data"}, "alias", {}},
      {"public.archive", {}, {"public.data"}, "archive", {}},
      {"public.executable", {}, {"public.item"}, "executable", {}},
      {"public.unix-executable", {}, {"public.data", "public.executable"}, "Unix executable", {}},
      {"com.apple.disk-image", {}, {"public.data", "public.archive"}, "disk image", {}},
      {"com.apple.disk-image-udif", {"dmg"}, {"com.apple.disk-image"}, "disk image", {"application/x-apple-diskimage"}},
      {"public.iso-image", {"iso"}, {"com.apple.disk-image"}, "ISO disk image", {"application/x-iso9660-image"}},
      {"public.zip-archive", {"zip"}, {"public.data", "public.archive"}, "ZIP archive", {"application/zip"}},
      {"org.gnu.gnu-zip-archive", {"gz", "gzip"}, {"public.data", "public.archive"}, "gzip archive",
       {"application/gzip", "application/x-gzip"}},
      {"public.tar-archive", {"tar"}, {"public.data", "public.archive"}, "tar archive", {"application/x-tar"}},
      {"org.7-zip.7-zip-archive", {"7z"}, {"public.data", "public.archive"}, "7-Zip archive",
       {"application/x-7z-compressed"}},
      // Text and code.
      {"public.text", {}, {"public.data", "public.content"}, "text", {}},
      {"public.plain-text", {"txt", "text"}, {"public.text"}, "plain text", {"text/plain"}},
      {"public.utf8-plain-text", {}, {"public.plain-text"}, "Unicode text", {}},
      {"public.rtf", {"rtf"}, {"public.text"}, "rich text", {"text/rtf", "application/rtf"}},
      {"public.html", {"html", "htm"}, {"public.text"}, "HTML document", {"text/html"}},
      {"public.xml", {"xml"}, {"public.text"}, "XML document", {"application/xml", "text/xml"}},
      {"public.json", {"json"}, {"public.text"}, "JSON document", {"application/json"}},
      {"public.yaml", {"yaml", "yml"}, {"public.text"}, "YAML document", {"application/x-yaml"}},
      {"public.comma-separated-values-text", {"csv"}, {"public.text"}, "CSV document", {"text/csv"}},
      {"net.daringfireball.markdown", {"md", "markdown"}, {"public.plain-text"}, "Markdown document",
       {"text/markdown"}},
      {"public.log", {"log"}, {"public.plain-text"}, "log file", {}},
      {"public.source-code", {}, {"public.plain-text"}, "source code", {}},
      {"public.script", {}, {"public.source-code"}, "script", {}},
      {"public.shell-script", {"sh", "command"}, {"public.script"}, "shell script", {"application/x-sh"}},
      {"public.python-script", {"py"}, {"public.script"}, "Python script", {"text/x-python"}},
      {"public.ruby-script", {"rb"}, {"public.script"}, "Ruby script", {"text/x-ruby"}},
      {"com.netscape.javascript-source", {"js", "mjs"}, {"public.source-code"}, "JavaScript source",
       {"text/javascript", "application/javascript"}},
      {"public.c-source", {"c"}, {"public.source-code"}, "C source", {"text/x-c"}},
      {"public.c-header", {"h"}, {"public.source-code"}, "C header", {}},
      {"public.c-plus-plus-source", {"cpp", "cc", "cxx"}, {"public.source-code"}, "C++ source", {"text/x-c++"}},
      {"public.c-plus-plus-header", {"hpp", "hh", "hxx"}, {"public.source-code"}, "C++ header", {}},
      {"public.objective-c-source", {"m"}, {"public.source-code"}, "Objective-C source", {}},
      {"public.swift-source", {"swift"}, {"public.source-code"}, "Swift source", {}},
      {"com.sun.java-source", {"java"}, {"public.source-code"}, "Java source", {}},
      {"public.css", {"css"}, {"public.text"}, "CSS style sheet", {"text/css"}},
      // Documents.
      {"public.composite-content", {}, {"public.content"}, "document", {}},
      {"com.adobe.pdf", {"pdf"}, {"public.data", "public.composite-content"}, "PDF document", {"application/pdf"}},
      // Images.
      {"public.image", {}, {"public.data", "public.content"}, "image", {}},
      {"public.png", {"png"}, {"public.image"}, "PNG image", {"image/png"}},
      {"public.jpeg", {"jpg", "jpeg", "jpe"}, {"public.image"}, "JPEG image", {"image/jpeg"}},
      {"public.heic", {"heic"}, {"public.image"}, "HEIC image", {"image/heic"}},
      {"public.heif", {"heif"}, {"public.image"}, "HEIF image", {"image/heif"}},
      {"com.compuserve.gif", {"gif"}, {"public.image"}, "GIF image", {"image/gif"}},
      {"public.tiff", {"tiff", "tif"}, {"public.image"}, "TIFF image", {"image/tiff"}},
      {"com.microsoft.bmp", {"bmp"}, {"public.image"}, "BMP image", {"image/bmp"}},
      {"org.webmproject.webp", {"webp"}, {"public.image"}, "WebP image", {"image/webp"}},
      {"public.svg-image", {"svg"}, {"public.image"}, "SVG image", {"image/svg+xml"}},
      {"com.apple.icns", {"icns"}, {"public.image"}, "Apple icon image", {"image/icns"}},
      // Audio and video.
      {"public.audiovisual-content", {}, {"public.data", "public.content"}, "audiovisual content", {}},
      {"public.audio", {}, {"public.audiovisual-content"}, "audio", {}},
      {"public.mp3", {"mp3"}, {"public.audio"}, "MP3 audio", {"audio/mpeg"}},
      {"public.mpeg-4-audio", {"m4a"}, {"public.audio"}, "MPEG-4 audio", {"audio/mp4"}},
      {"com.microsoft.waveform-audio", {"wav", "wave"}, {"public.audio"}, "WAVE audio", {"audio/wav", "audio/x-wav"}},
      {"public.aiff-audio", {"aiff", "aif"}, {"public.audio"}, "AIFF audio", {"audio/aiff"}},
      {"org.xiph.flac", {"flac"}, {"public.audio"}, "FLAC audio", {"audio/flac"}},
      {"public.movie", {}, {"public.audiovisual-content"}, "movie", {}},
      {"public.video", {}, {"public.movie"}, "video", {}},
      {"com.apple.quicktime-movie", {"mov", "qt"}, {"public.movie"}, "QuickTime movie", {"video/quicktime"}},
      {"public.mpeg-4", {"mp4", "mpg4"}, {"public.movie"}, "MPEG-4 movie", {"video/mp4"}},
      {"com.apple.m4v-video", {"m4v"}, {"public.video"}, "MPEG-4 video", {"video/x-m4v"}},
      {"public.avi", {"avi"}, {"public.movie"}, "AVI movie", {"video/x-msvideo", "video/avi"}},
      {"org.matroska.mkv", {"mkv"}, {"public.movie"}, "Matroska video", {"video/x-matroska"}},
      {"org.webmproject.webm", {"webm"}, {"public.movie"}, "WebM video", {"video/webm"}},
  };
  return table;
}

bool uniformTypeSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool uniformTypeConforms(const UniformType* type, std::string_view to, int depth) {
  if (!type) return false;
  if (uniformTypeSameText(type->identifier, to)) return true;
  if (depth > 16) return false;  // the table has no cycles; this only bounds a mistake in it
  for (auto parent : type->parents)
    if (uniformTypeConforms(UniformTypes::withIdentifier(parent), to, depth + 1)) return true;
  return false;
}

}  // namespace

namespace UniformTypes {

const std::vector<UniformType>& all() { return uniformTypeTable(); }

const UniformType* withIdentifier(std::string_view identifier) {
  for (const auto& t : uniformTypeTable())
    if (uniformTypeSameText(t.identifier, identifier)) return &t;
  return nullptr;
}

const UniformType* withMIMEType(std::string_view mime) {
  for (const auto& t : uniformTypeTable())
    for (auto m : t.mimeTypes)
      if (uniformTypeSameText(m, mime)) return &t;
  return nullptr;
}

const UniformType* withExtension(std::string_view extension, std::string_view conformingTo) {
  if (extension.empty()) return nullptr;
  for (const auto& t : uniformTypeTable()) {
    for (auto e : t.extensions) {
      if (uniformTypeSameText(e, extension) && uniformTypeConforms(&t, conformingTo, 0)) return &t;
    }
  }
  return nullptr;
}

bool conforms(std::string_view identifier, std::string_view to) {
  if (uniformTypeSameText(identifier, to)) return true;
  return uniformTypeConforms(withIdentifier(identifier), to, 0);
}

std::string_view pathExtension(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension (".profile" has none).
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace UniformTypes

}  // namespace platform
