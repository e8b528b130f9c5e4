#include "CorvaneEngine/Bridge/FocusProbe.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <variant>

#include "CorvaneCore/Access/EditableFocus.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/OwnApps.h"
#include "CorvaneCore/Policies/PasswordField.h"
#include "CorvaneCore/Policies/TextCaret.h"

namespace corvane {

namespace {

template <class V>
std::optional<V> probeValue(platform::Accessibility& ax, const platform::AXElement& e, const char* attribute) {
  auto r = ax.copyAttributeValue(e, attribute);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<V>(&r.value)) return *v;
  return std::nullopt;
}

template <class V>
std::optional<V> probeParam(platform::Accessibility& ax, const platform::AXElement& e, const char* attribute,
                            const platform::AXValue& parameter) {
  auto r = ax.copyParameterizedAttributeValue(e, attribute, parameter);
  if (!r.ok()) return std::nullopt;
  if (const auto* v = std::get_if<V>(&r.value)) return *v;
  return std::nullopt;
}

std::string probePoint(platform::Point p) { return fmt::format("({},{})", p.x, p.y); }
std::string probeRect(const std::optional<platform::Rect>& r) {
  return r ? fmt::format("({},{} {}x{})", r->x, r->y, r->width, r->height) : std::string("nil");
}

bool pidInRange(int64_t pid) { return pid >= 1 && pid <= std::numeric_limits<int32_t>::max(); }

}  // namespace

// ---- the app in front -------------------------------------------------------------------

std::optional<FrontmostApp> FrontmostApp::current(platform::Workspace& workspace) {
  auto app = workspace.frontmostApplication();
  if (!app) return std::nullopt;
  if (OwnApps::isOwn(app->bundleIdentifier)) return std::nullopt;
  return FrontmostApp{int64_t(app->processIdentifier), app->bundleIdentifier};
}

// ---- focus ------------------------------------------------------------------------------

FocusProbe::FocusProbe(std::shared_ptr<platform::Accessibility> ax, std::shared_ptr<platform::Workspace> workspace)
    : ax_(std::move(ax)), workspace_(std::move(workspace)) {}

std::shared_ptr<FocusProbe> FocusProbe::make(std::shared_ptr<platform::Accessibility> ax,
                                             std::shared_ptr<platform::Workspace> workspace) {
  std::shared_ptr<FocusProbe> probe(new FocusProbe(std::move(ax), std::move(workspace)));
  if (probe->workspace_) {
    std::weak_ptr<FocusProbe> weak = probe;
    probe->workspace_->observeTerminate([weak](const platform::RunningApplication& app) {
      if (auto self = weak.lock())
        self->prepared_.with([&](std::set<int32_t>& s) { s.erase(int32_t(app.processIdentifier)); });
    });
  }
  return probe;
}

void FocusProbe::prepare(std::optional<int64_t> pid) {
  // An id beyond 32 bits is no process: it is never cut down onto another one.
  if (!pid || !pidInRange(*pid) || !ax_) return;
  const bool fresh = prepared_.with([&](std::set<int32_t>& s) { return s.insert(int32_t(*pid)).second; });
  if (!fresh) return;
  (void)ax_->setAttributeValue(ax_->applicationElement(platform::Pid(*pid)), platform::AX::manualAccessibility,
                               platform::AXValue(true));
}

bool FocusProbe::isPrepared(int64_t pid) const {
  return pidInRange(pid) && prepared_.read([&](const std::set<int32_t>& s) { return s.count(int32_t(pid)) > 0; });
}

std::optional<platform::Pid> FocusProbe::target(std::optional<int64_t> pid) {
  if (pid && *pid >= 1) {
    if (!pidInRange(*pid)) return std::nullopt;
    return platform::Pid(*pid);
  }
  if (!workspace_) return std::nullopt;
  auto front = workspace_->frontmostApplication();
  if (!front) return std::nullopt;
  return front->processIdentifier;
}

std::optional<platform::Rect> FocusProbe::frameOf(const platform::AXElement& element) {
  auto at = probeValue<platform::Point>(*ax_, element, platform::AX::position);
  auto size = probeValue<platform::Size>(*ax_, element, platform::AX::size);
  if (!at || !size) return std::nullopt;
  return platform::Rect{at->x, at->y, size->width, size->height};
}

std::optional<std::string> FocusProbe::stringOf(const platform::AXElement& element, const char* attribute) {
  return probeValue<std::string>(*ax_, element, attribute);
}

std::optional<FocusProbe::Reading> FocusProbe::read(std::optional<int64_t> pid) {
  if (!ax_) return std::nullopt;
  auto process = target(pid);
  if (!process) return std::nullopt;
  prepare(*process);
  const auto app = ax_->applicationElement(*process);
  (void)ax_->setMessagingTimeout(app, appTimeout);
  auto focused = probeValue<platform::AXElement>(*ax_, app, platform::AX::focusedUIElement);
  if (!focused) return std::nullopt;
  Reading out;
  auto role = stringOf(*focused, platform::AX::role);
  out.subrole = stringOf(*focused, platform::AX::subrole);
  const auto settable = ax_->isAttributeSettable(*focused, platform::AX::value);
  const auto names = ax_->copyAttributeNames(*focused);
  const bool hasRange = names.ok() && std::find(names.value.begin(), names.value.end(),
                                                platform::AX::selectedTextRange) != names.value.end();
  out.editable = EditableFocus::isEditable(role, out.subrole, settable.ok() && settable.value, hasRange);
  out.frame = frameOf(*focused);
  out.role = role.value_or("");
  return out;
}

// ---- selection --------------------------------------------------------------------------

std::optional<SelectionProbe::Reading> SelectionProbe::read(std::optional<int64_t> pid, platform::Point point) {
  if (!focus_) return std::nullopt;
  auto& ax = focus_->ax();
  auto process = focus_->target(pid);
  if (!process) return std::nullopt;
  focus_->prepare(*process);
  const auto app = ax.applicationElement(*process);
  (void)ax.setMessagingTimeout(app, timeout);
  auto field = probeValue<platform::AXElement>(ax, app, platform::AX::focusedUIElement);
  if (!field) return std::nullopt;
  (void)ax.setMessagingTimeout(*field, timeout);

  auto role = focus_->stringOf(*field, platform::AX::role);
  auto subrole = focus_->stringOf(*field, platform::AX::subrole);
  if (PasswordField::matches(role, subrole)) return std::nullopt;  // a password field is never probed
  auto selected = probeValue<platform::AXRange>(ax, *field, platform::AX::selectedTextRange);
  if (!selected || selected->length < 1) return std::nullopt;
  const SelectionHit::Span span{selected->location, selected->length};

  std::optional<int64_t> index;
  std::optional<platform::Rect> character;
  if (auto at = probeParam<platform::AXRange>(ax, *field, platform::AX::rangeForPosition, point)) {
    index = at->location;
    character = probeParam<platform::Rect>(ax, *field, platform::AX::boundsForRange, platform::AXRange{*index, 1});
  }
  const auto frame = focus_->frameOf(*field);
  auto markers = probeValue<platform::AXTextMarkerRange>(ax, *field, platform::AX::selectedTextMarkerRange);
  std::optional<platform::Rect> selectionBox;
  if (markers) selectionBox = probeParam<platform::Rect>(ax, *field, platform::AX::boundsForTextMarkerRange, *markers);

  const bool direct = SelectionHit::covers(point, frame, span, index, character, selectionBox);

  std::string notes;
  std::optional<std::pair<int64_t, platform::Rect>> hit;
  if (!direct && markers) {
    const platform::Rect grown = selectionBox ? platform::Rect{selectionBox->x - 4, selectionBox->y - 4,
                                                               selectionBox->width + 8, selectionBox->height + 8}
                                              : platform::Rect{};
    if (selectionBox && SelectionHit::isUsable(*selectionBox) && !grown.contains(point)) {
      notes += " · fora da caixa " + probeRect(selectionBox);
    } else {
      const auto deadline = HostClock::now() + std::chrono::duration_cast<HostClock::duration>(
                                                   std::chrono::duration<double>(walkLimit));
      platform::AXTextMarker current = markers->start;
      for (int64_t i = 0; i < span.length; ++i) {
        if (HostClock::now() >= deadline) {
          notes += " · limite";
          break;
        }
        auto next = probeParam<platform::AXTextMarker>(ax, *field, platform::AX::nextTextMarkerForTextMarker, current);
        if (!next) {
          notes += " · sem marcador " + std::to_string(i);
          break;
        }
        auto box = probeParam<platform::Rect>(ax, *field, platform::AX::boundsForTextMarkerRange,
                                              platform::AXTextMarkerRange{current, *next});
        if (i < notedCharacters) notes += " [" + std::to_string(i) + " " + probeRect(box) + "]";
        if (box && SelectionHit::covers(point, frame, SelectionHit::Span{0, span.length}, i, box, selectionBox)) {
          hit = std::pair{i, *box};
          break;
        }
        current = *next;
      }
    }
  }

  Reading out;
  const auto settable = ax.isAttributeSettable(*field, platform::AX::value);
  out.focus.editable = EditableFocus::isEditable(role, subrole, settable.ok() && settable.value, true);
  out.focus.role = role.value_or("");
  out.focus.subrole = subrole;
  out.focus.frame = frame;
  out.covers = direct || hit.has_value();
  out.evidence = "ponto " + probePoint(point) + " campo " + probeRect(frame) + " seleção " +
                 std::to_string(span.location) + "+" + std::to_string(span.length) + " índice " +
                 (index ? std::to_string(*index) : std::string("nil")) + " caractere " + probeRect(character);
  if (direct) out.evidence += " · direto";
  out.evidence += notes;
  if (hit)
    out.evidence += " · marcador " + std::to_string(hit->first) + " " + probeRect(hit->second) + " caixa " +
                    probeRect(selectionBox);
  return out;
}

}  // namespace corvane
