#include "CorvaneCore/Transfers/FilePanelWire.h"

#include <boost/json/object.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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
