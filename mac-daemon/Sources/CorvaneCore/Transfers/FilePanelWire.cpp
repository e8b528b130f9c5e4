#include "CorvaneCore/Transfers/FilePanelWire.h"

#include <boost/json/object.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/RecordText.h"

namespace corvane {

namespace {

// True when the text holds a control character (general category Cc) or is not valid UTF-8.
bool hasControl(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || u_iscntrl(c)) return true;
  }
  return false;
}

}  // namespace

bool FilePanelAction::isPanelPath(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.size() <= maxPathBytes && !hasControl(path);
}

bool FilePanelAction::isPlainName(std::string_view name) {
  auto t = records::trimmed(name);
  if (t.empty() || t == "." || t == "..") return false;
  return name.find('/') == std::string_view::npos && name.size() <= maxNameBytes && !hasControl(name);
}

std::optional<FilePanelAction> FilePanelAction::decode(const boost::json::object& message) {
  auto action = jr::text(message, "action");
  if (!action) return std::nullopt;
  if (*action == "choose") {
    auto paths = jr::textList(message, "paths");
    if (!paths || paths->empty() || paths->size() > maxPaths) return std::nullopt;
    for (const auto& p : *paths) {
      if (!isPanelPath(p)) return std::nullopt;
    }
    return FilePanelAction{Choose{std::move(*paths)}};
  }
  if (*action == "save") {
    auto directory = jr::text(message, "directory");
    if (!directory || !isPanelPath(*directory)) return std::nullopt;
    auto name = jr::text(message, "name");
    if (!name || !isPlainName(*name)) return std::nullopt;
    bool replace = false;
    if (const auto* r = message.if_contains("replace"); r && r->is_bool()) replace = r->get_bool();
    return FilePanelAction{Save{std::string(*directory), std::string(*name), replace}};
  }
  if (*action == "discard") return FilePanelAction{Discard{}};
  if (*action == "cancel") return FilePanelAction{Cancel{}};
  if (*action == "video") return FilePanelAction{Video{}};
  return std::nullopt;
}

std::string_view FilePanelAction::name() const {
  static constexpr std::string_view names[] = {"choose", "save", "discard", "cancel", "video"};
  return names[value.index()];
}

std::string_view FilePanelAction::logName() const {
  static constexpr std::string_view names[] = {"escolher", "salvar", "apagar", "cancelar", "mostrar no vídeo"};
  return names[value.index()];
}

}  // namespace corvane

// ---- Offer, failure codes, approval and checks ------------------------------

namespace corvane {

namespace {

constexpr std::array<std::string_view, 16> filePanelErrorCodes = {
    "panel_gone", "no_panel", "not_driver",  "not_her_panel", "busy",        "one_folder", "not_front", "go_to_failed",
    "wrong_folder", "mismatch", "type_refused", "exists",      "no_discard", "panel_stayed", "denied", "expired"};

// The name without its extension: "report.pdf" gives "report"; a name whose
// only dot leads it (".profile") has none.
std::string_view filePanelStem(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool filePanelSameItem(std::string_view shown, std::string_view wanted) {
  return shown == wanted || shown == filePanelStem(wanted);
}

std::string_view filePanelTrimmedSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view filePanelLastComponent(std::string_view path) {
  path = filePanelTrimmedSlashes(path);
  if (path == "/") return path;
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string filePanelParent(std::string_view path) {
  path = filePanelTrimmedSlashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return path == "/" ? std::string() : std::string("/");
  return std::string(filePanelTrimmedSlashes(path.substr(0, slash)));
}

}  // namespace

boost::json::object FilePanelNotice::fields() const {
  boost::json::object o;
  o["type"] = "file_panel";
  o["panel"] = panel;
  o["kind"] = FilePanel::raw(kind);
  o["shape"] = FilePanel::name(shape);
  o["verb"] = verb;
  if (tab) o["tab"] = *tab;
  if (prompt) o["prompt"] = *prompt;
  if (name) o["name"] = *name;
  if (question) o["question"] = *question;
  if (discard) o["discard"] = *discard;
  if (pending) o["pending"] = true;
  return o;
}

std::string_view FilePanelErrors::raw(FilePanelError error) {
  return filePanelErrorCodes[static_cast<std::size_t>(error)];
}

std::optional<FilePanelError> FilePanelErrors::from(std::string_view raw) {
  for (std::size_t i = 0; i < filePanelErrorCodes.size(); ++i) {
    if (filePanelErrorCodes[i] == raw) return allCases[i];
  }
  return std::nullopt;
}

bool FilePanelApproval::allows(std::string_view answer) { return answer == options[0]; }

bool FilePanelApproval::needsOwner(const FilePanelAction& action) {
  return std::holds_alternative<FilePanelAction::Choose>(action.value) ||
         std::holds_alternative<FilePanelAction::Save>(action.value) ||
         std::holds_alternative<FilePanelAction::Discard>(action.value);
}

std::string FilePanelApproval::question(std::string_view app, const FilePanelAction& action) {
  const std::string name(app);
  if (const auto* choose = std::get_if<FilePanelAction::Choose>(&action.value)) {
    std::string out = "Rodazi wants to choose in " + name + "\xE2\x80\x99s file panel:";
    const std::size_t shown = std::min(shownPaths, choose->paths.size());
    for (std::size_t i = 0; i < shown; ++i) out += "\n" + choose->paths[i];
    if (choose->paths.size() > shown) out += "\nand " + std::to_string(choose->paths.size() - shown) + " more";
    return out + "\nAllow?";
  }
  if (const auto* save = std::get_if<FilePanelAction::Save>(&action.value)) {
    std::string path = save->directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += save->name;
    std::string out = "Rodazi wants to save from " + name;
    if (save->replace) out += ", replacing the file that is there";
    return out + ":\n" + path + "\nAllow?";
  }
  if (std::holds_alternative<FilePanelAction::Discard>(action.value)) {
    return "Rodazi wants to delete the new document in " + name + ". Allow?";
  }
  return "Rodazi wants to answer " + name + "\xE2\x80\x99s file panel. Allow?";
}

std::optional<FilePanelView> FilePanelViews::shown(const std::vector<std::optional<std::string>>& identifiers) {
  for (const auto& id : identifiers) {
    if (!id) continue;
    if (*id == "ColumnView") return FilePanelView::columns;
    if (*id == "ListView") return FilePanelView::list;
    if (*id == "IconView") return FilePanelView::icons;
  }
  return std::nullopt;
}

std::optional<std::string> FilePanelCheck::folder(const std::vector<std::string>& paths) {
  std::optional<std::string> shared;
  for (const auto& path : paths) {
    auto parent = filePanelParent(path);
    if (shared && *shared != parent) return std::nullopt;
    shared = std::move(parent);
  }
  if (!shared || shared->empty()) return std::nullopt;
  return shared;
}

std::vector<std::string> FilePanelCheck::names(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.emplace_back(filePanelLastComponent(path));
  return out;
}

bool FilePanelCheck::whereMatches(const std::optional<std::string>& shown, std::string_view folder,
                                  const std::optional<std::string>& displayName) {
  if (!shown || shown->empty()) return false;
  // Apps wrap names in first-strong and pop isolates (U+2068, U+2069).
  std::string text = *shown;
  for (std::string_view mark : {std::string_view("\xE2\x81\xA8"), std::string_view("\xE2\x81\xA9")}) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.erase(at, mark.size());
  }
  if (text == filePanelLastComponent(folder)) return true;
  return displayName && text == *displayName;
}

bool FilePanelCheck::shownName(std::string_view shown, std::string_view name) { return filePanelSameItem(shown, name); }

std::optional<std::vector<std::size_t>> FilePanelCheck::picks(const std::vector<std::string>& wanted,
                                                              const std::vector<std::string>& rows) {
  if (wanted.empty()) return std::nullopt;
  std::vector<std::size_t> out;
  std::set<std::size_t> taken;
  for (const auto& name : wanted) {
    std::vector<std::size_t> hits;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == name) hits.push_back(i);
    }
    if (hits.empty()) {
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (filePanelSameItem(rows[i], name)) hits.push_back(i);
      }
    }
    if (hits.size() != 1 || !taken.insert(hits[0]).second) return std::nullopt;
    out.push_back(hits[0]);
  }
  return out;
}

bool FilePanelCheck::selectionMatches(const std::vector<std::string>& selected, const std::vector<std::string>& wanted) {
  if (wanted.empty() || selected.size() != wanted.size()) return false;
  if (std::set<std::string>(wanted.begin(), wanted.end()).size() != wanted.size()) return false;
  for (const auto& name : wanted) {
    auto n = std::count_if(selected.begin(), selected.end(), [&](const auto& s) { return filePanelSameItem(s, name); });
    if (n != 1) return false;
  }
  for (const auto& s : selected) {
    auto n = std::count_if(wanted.begin(), wanted.end(), [&](const auto& name) { return filePanelSameItem(s, name); });
    if (n != 1) return false;
  }
  return true;
}

}  // namespace corvane
