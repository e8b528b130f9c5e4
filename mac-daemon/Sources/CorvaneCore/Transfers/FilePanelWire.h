#pragma once
// A device's answer to an open or save panel on the Mac ("file_panel").
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace corvane {

struct FilePanelAction {
  struct Choose {
    std::vector<std::string> paths;  // absolute paths, 1 to 500
    bool operator==(const Choose&) const = default;
  };
  struct Save {
    std::string directory;  // absolute path
    std::string name;       // a plain file name
    bool replace = false;
    bool operator==(const Save&) const = default;
  };
  struct Discard {
    bool operator==(const Discard&) const = default;
  };
  struct Cancel {
    bool operator==(const Cancel&) const = default;
  };
  struct Video {
    bool operator==(const Video&) const = default;
  };

  std::variant<Choose, Save, Discard, Cancel, Video> value;

  static constexpr std::size_t maxPaths = 500;
  static constexpr std::size_t maxPathBytes = 1024;
  static constexpr std::size_t maxNameBytes = 255;

  // "action" one of "choose", "save", "discard", "cancel", "video", with its keys.
  static std::optional<FilePanelAction> decode(const boost::json::object& message);
  // Begins with "/", at most 1,024 UTF-8 bytes, no control character.
  static bool isPanelPath(std::string_view path);
  // Not empty and not "." or ".." once trimmed; no "/", no control character, at most 255 bytes.
  static bool isPlainName(std::string_view name);

  // "choose", "save", "discard", "cancel", "video".
  std::string_view name() const;
  // "escolher", "salvar", "apagar", "cancelar", "mostrar no vídeo".
  std::string_view logName() const;

  bool operator==(const FilePanelAction&) const = default;
};

}  // namespace corvane
