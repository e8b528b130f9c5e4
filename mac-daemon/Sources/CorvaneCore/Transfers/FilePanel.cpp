#include "CorvaneCore/Transfers/FilePanel.h"

namespace corvane {

namespace {

std::string_view filePanelOrDash(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view("\xE2\x80\x94");
}

std::string filePanelDetails(const FilePanel& panel, std::optional<int64_t> tab) {
  std::string out = tab ? "aba " + std::to_string(*tab) : std::string("sem aba");
  out += panel.shape == FilePanel::Shape::sheet ? ", folha, " : ", janela, ";
  out += panel.verb;
  return out;
}

}  // namespace

std::string AXWindowTraits::summary() const {
  std::string out = "papel ";
  out += filePanelOrDash(role);
  out += ", subpapel ";
  out += filePanelOrDash(subrole);
  out += ", id ";
  out += filePanelOrDash(identifier);
  out += ", " + std::to_string(width) + "\xC3\x97" + std::to_string(height);
  return out;
}

std::string_view FilePanel::raw(Kind kind) { return kind == Kind::open ? "open" : "save"; }

std::optional<FilePanel::Kind> FilePanel::kindFrom(std::string_view raw) {
  if (raw == "open") return Kind::open;
  if (raw == "save") return Kind::save;
  return std::nullopt;
}

std::string_view FilePanel::name(Shape shape) { return shape == Shape::sheet ? "sheet" : "window"; }

std::optional<FilePanel> FilePanel::classify(const AXWindowTraits& traits) {
  if (!traits.identifier) return std::nullopt;
  std::optional<Kind> kind;
  if (*traits.identifier == "open-panel") kind = Kind::open;
  else if (*traits.identifier == "save-panel") kind = Kind::save;
  else return std::nullopt;
  if (!traits.role) return std::nullopt;
  Shape shape;
  if (*traits.role == "AXSheet") shape = Shape::sheet;
  else if (*traits.role == "AXWindow") shape = Shape::window;
  else return std::nullopt;
  std::string verb = traits.label && !traits.label->empty() ? *traits.label : std::string(raw(*kind));
  return FilePanel{*kind, shape, std::move(verb)};
}

std::string FilePanel::openedLine(std::string_view app, std::optional<int64_t> tab) const {
  return "painel de arquivo aberto em '" + std::string(app) + "' (" + filePanelDetails(*this, tab) + ")";
}

std::string FilePanel::closedLine(std::string_view app, std::optional<int64_t> tab) const {
  return "painel de arquivo fechado em '" + std::string(app) + "' (" + filePanelDetails(*this, tab) + ")";
}

}  // namespace corvane
