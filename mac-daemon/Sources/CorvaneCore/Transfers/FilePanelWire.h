#pragma once
// The exchange around an open or save panel on the Mac: the host's offer
// ("file_panel"), a device's answer, the failure codes, the owner's approval
// of the assistant's answers, and the checks that the panel really shows what
// was asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CorvaneCore/Transfers/FilePanel.h"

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

// The host's offer of one panel to viewers.
struct FilePanelNotice {
  int64_t panel = 0;  // the host's number for the panel; every answer names it
  std::optional<int64_t> tab;
  FilePanel::Kind kind = FilePanel::Kind::open;
  FilePanel::Shape shape = FilePanel::Shape::window;
  std::string verb;
  std::optional<std::string> prompt;
  std::optional<std::string> name;      // the file name a save panel shows
  std::optional<std::string> question;  // what the panel asks now
  std::optional<std::string> discard;   // the title of the button that deletes the new document
  bool pending = false;                 // sent before the details were read

  // The whole "file_panel" message: optional texts only when present, "pending" only when true.
  boost::json::object fields() const;

  bool operator==(const FilePanelNotice&) const = default;
};

enum class FilePanelError : uint8_t {
  panelGone,
  noPanel,
  notDriver,
  notHerPanel,
  busy,
  oneFolder,
  notFront,
  goToFailed,
  wrongFolder,
  mismatch,
  typeRefused,
  exists,
  noDiscard,
  panelStayed,
  denied,
  expired,
};

namespace FilePanelErrors {
inline constexpr std::array<FilePanelError, 16> allCases = {
    FilePanelError::panelGone,  FilePanelError::noPanel,     FilePanelError::notDriver,   FilePanelError::notHerPanel,
    FilePanelError::busy,       FilePanelError::oneFolder,   FilePanelError::notFront,    FilePanelError::goToFailed,
    FilePanelError::wrongFolder, FilePanelError::mismatch,   FilePanelError::typeRefused, FilePanelError::exists,
    FilePanelError::noDiscard,  FilePanelError::panelStayed, FilePanelError::denied,      FilePanelError::expired};
// The wire code: "panel_gone", "no_panel", ...
std::string_view raw(FilePanelError error);
std::optional<FilePanelError> from(std::string_view raw);
}  // namespace FilePanelErrors

// The owner's approval of the assistant's answer to a panel.
namespace FilePanelApproval {
inline constexpr std::string_view questionPrefix = "file-panel-";
inline constexpr std::array<std::string_view, 2> options = {"Allow", "Deny"};
inline constexpr std::size_t shownPaths = 3;

bool allows(std::string_view answer);
// Choosing, saving and deleting need the owner; cancelling and showing do not.
bool needsOwner(const FilePanelAction& action);
std::string question(std::string_view app, const FilePanelAction& action);
}  // namespace FilePanelApproval

// The view a panel's browser shows.
enum class FilePanelView : uint8_t { columns, list, icons };

namespace FilePanelViews {
// The first identifier (missing ones skipped) that names a known view.
std::optional<FilePanelView> shown(const std::vector<std::optional<std::string>>& identifiers);
}  // namespace FilePanelViews

// Checks that a panel shows the wanted folder and selection.
namespace FilePanelCheck {
// The folder all paths share, or nothing when they lie in several or it is empty.
std::optional<std::string> folder(const std::vector<std::string>& paths);
// The last component of each path, in order.
std::vector<std::string> names(const std::vector<std::string>& paths);
// Whether the folder name the panel shows (directional isolates removed) is the wanted folder.
bool whereMatches(const std::optional<std::string>& shown, std::string_view folder,
                  const std::optional<std::string>& displayName);
// `shown` is `name` or `name` without its extension.
bool shownName(std::string_view shown, std::string_view name);
// The row of each wanted name, or nothing when one has no single row of its own.
std::optional<std::vector<std::size_t>> picks(const std::vector<std::string>& wanted,
                                              const std::vector<std::string>& rows);
// Whether the selection is exactly the wanted names.
bool selectionMatches(const std::vector<std::string>& selected, const std::vector<std::string>& wanted);
}  // namespace FilePanelCheck

}  // namespace corvane
