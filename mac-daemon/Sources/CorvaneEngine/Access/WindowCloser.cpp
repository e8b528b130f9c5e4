#include "CorvaneEngine/Access/WindowCloser.h"

#include <limits>
#include <vector>

#include "CorvaneCore/Access/AboutRule.h"
#include "CorvaneEngine/Access/AXRead.h"
#include "CorvaneEngine/Windows/WindowAdapter.h"
#include "CorvanePrivate/CorvaneWindows.h"

namespace corvane {

namespace {

namespace AX = platform::AX;

const char* closerState(const std::optional<bool>& s) {
  if (!s) return "ausente";
  return *s ? "ativo" : "desligado";
}

// The app's windows as the adapter reads them; a pid out of range has none.
std::vector<platform::AXElement> closerWindowsNow(platform::Accessibility& ax, int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<int32_t>::max()) return {};
  return WindowAdapter::windowsNow(ax, int32_t(pid));
}

}  // namespace

bool WindowCloser::Buttons::closesOnly() const {
  return close == true && minimize != true && zoom != true;
}

bool WindowCloser::Buttons::isAboutPanel() const {
  return AboutRule::matches(close, zoom, fullScreen, resizable, titled);
}

std::string WindowCloser::Buttons::text() const {
  std::string out = "fechar ";
  out += closerState(close);
  out += " · minimizar ";
  out += closerState(minimize);
  out += " · ampliar ";
  out += closerState(zoom);
  out += " · tela cheia ";
  out += closerState(fullScreen);
  out += resizable ? " · redimensiona" : " · tamanho fixo";
  out += titled ? " · com título" : " · sem título";
  return out;
}

std::optional<platform::AXElement> WindowCloser::find(platform::Accessibility& ax, int64_t pid, int64_t windowId) {
  for (const auto& w : closerWindowsNow(ax, pid))
    if (int64_t(CorvaneWindowIdentifier(ax, w)) == windowId) return w;
  return std::nullopt;
}

WindowCloser::Outcome WindowCloser::pressClose(platform::Accessibility& ax, int64_t pid, int64_t windowId) {
  auto window = find(ax, pid, windowId);
  if (!window) return {Outcome::notFound};
  (void)ax.setMessagingTimeout(*window, windowTimeout);
  auto button = axread::element(ax, *window, AX::closeButton);
  if (!button) return {Outcome::noButton};
  (void)ax.setMessagingTimeout(*button, windowTimeout);
  const auto e = ax.performAction(*button, AX::press);
  if (e == platform::AXError::success) return {Outcome::pressed};
  return Outcome::failedWith(static_cast<int32_t>(e));
}

bool WindowCloser::exists(platform::Accessibility& ax, int64_t pid, int64_t windowId) {
  return find(ax, pid, windowId).has_value();
}

std::optional<bool> WindowCloser::enabled(platform::Accessibility& ax, const char* attribute,
                                          const platform::AXElement& window) {
  auto button = axread::element(ax, window, attribute);
  if (!button) return std::nullopt;
  auto r = ax.copyAttributeValue(*button, AX::enabled);
  // A failed read is unknown; an empty value or one of another kind is not enabled.
  if (!r.ok()) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&r.value)) return *b;
  return false;
}

std::optional<WindowCloser::Buttons> WindowCloser::buttons(platform::Accessibility& ax, int64_t pid,
                                                           int64_t windowId) {
  auto window = find(ax, pid, windowId);
  if (!window) return std::nullopt;
  (void)ax.setMessagingTimeout(*window, windowTimeout);
  Buttons out;
  const auto title = axread::text(ax, *window, AX::title);
  const auto settable = ax.isAttributeSettable(*window, AX::size);
  out.resizable = settable.ok() && settable.value;
  out.close = enabled(ax, AX::closeButton, *window);
  out.minimize = enabled(ax, AX::minimizeButton, *window);
  out.zoom = enabled(ax, AX::zoomButton, *window);
  out.fullScreen = enabled(ax, AX::fullScreenButton, *window);
  out.titled = title && !title->empty();
  return out;
}

}  // namespace corvane
