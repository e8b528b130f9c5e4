#include "CorvaneCore/Policies/SystemPrompt.h"

#include <boost/json/object.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Services/OwnApps.h"

namespace corvane {

namespace {

template <std::size_t N>
bool promptOwnerAmong(const std::array<std::string_view, N>& set, std::string_view owner) {
  return std::find(set.begin(), set.end(), owner) != set.end();
}

bool promptSized(platform::Size s) {
  return s.width >= SystemPromptRule::minWidth && s.height >= SystemPromptRule::minHeight;
}

// Whole points with the fraction dropped; a size that is not a number is 0 and one beyond 64 bits
// is held at the limit, never undefined.
int64_t promptWholePoints(double v) {
  if (std::isnan(v)) return 0;
  constexpr double limit = 9.2e18;
  if (v >= limit) return std::numeric_limits<int64_t>::max();
  if (v <= -limit) return std::numeric_limits<int64_t>::min();
  return int64_t(std::trunc(v));
}

}  // namespace

bool SystemPromptRule::isPromptOwner(std::string_view owner) { return promptOwnerAmong(promptOwners, owner); }

bool SystemPromptRule::isPrompt(std::string_view owner, int64_t layer, platform::Size size, bool ownApp,
                                std::optional<std::string_view> subrole, std::string_view title, double alpha) {
  if (ownApp) return false;
  if (!promptSized(size)) return false;
  if (isPromptOwner(owner)) return true;
  if (layer == modalPanelLayer) return true;
  if (layer < 1) return false;
  if (!subrole || *subrole != systemDialogSubrole) return false;
  return alpha > 0 && !title.empty();
}

bool SystemPromptRule::readsSubrole(std::string_view owner, int64_t layer, platform::Size size, bool ownApp) {
  if (layer < 1 || ownApp) return false;
  if (!promptSized(size)) return false;
  if (layer == modalPanelLayer || isPromptOwner(owner)) return false;
  return OwnApps::systemOwners().count(std::string(owner)) == 0;
}

bool SystemPromptRule::isProtected(std::string_view owner) { return promptOwnerAmong(protectedOwners, owner); }

bool SystemPromptRule::answersOnDevice(std::string_view owner) { return promptOwnerAmong(answeredOnDevice, owner); }

bool SystemPromptRule::floatsOverTab(std::optional<PromptKind> kind, std::string_view owner) {
  if (kind && (kind->value == PromptKind::dialog || kind->value == PromptKind::tool)) return true;
  return answersOnDevice(owner);
}

boost::json::object SystemPrompt::fields() const {
  boost::json::object o;
  o["type"] = "system_prompt";
  o["id"] = id;
  o["owner"] = owner;
  o["title"] = title;
  o["width"] = promptWholePoints(frame.width);
  o["height"] = promptWholePoints(frame.height);
  o["protected"] = isProtected;
  if (image) o["image"] = Base64::encode(std::span<const uint8_t>(*image));
  if (isProtected && SystemPromptRule::answersOnDevice(owner)) {
    o["live"] = true;
    o["radius"] = SystemPromptRule::answeredCornerRadius;
  }
  if (kind) o["kind"] = kind->raw();
  if (basePid) o["basePid"] = *basePid;
  if (isAbout) o["about"] = true;
  if (lights) o["closeAt"] = lights->closeAtFields();
  return o;
}

bool SystemPrompt::opensAsWindow() const { return !isProtected || SystemPromptRule::answersOnDevice(owner); }

SystemPrompt SystemPrompt::withoutImage() const {
  SystemPrompt copy = *this;
  copy.image.reset();
  return copy;
}

std::optional<platform::Point> SystemPrompt::point(double x, double y) const {
  if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1)) return std::nullopt;
  return platform::Point{frame.minX() + x * frame.width, frame.minY() + y * frame.height};
}

}  // namespace corvane
