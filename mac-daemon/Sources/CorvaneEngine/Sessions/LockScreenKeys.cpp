#include "CorvaneEngine/Sessions/LockScreenKeys.h"

#include <string>

#include "CorvaneEngine/Bridge/InputInjector.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace corvane {


EventTapLockScreenKeys::EventTapLockScreenKeys(std::shared_ptr<InputInjector> input,
                                               std::shared_ptr<platform::Accessibility> ax,
                                               std::shared_ptr<platform::Workspace> workspace)
    : input_(std::move(input)), ax_(std::move(ax)), workspace_(std::move(workspace)) {}

bool EventTapLockScreenKeys::hasFocus() {
  if (!ax_ || !workspace_) return false;
  auto focused = ax_->copyAttributeValue(ax_->systemWideElement(), platform::AX::focusedUIElement);
  const auto* element = focused.ok() ? std::get_if<platform::AXElement>(&focused.value) : nullptr;
  if (!element) return false;
  auto subrole = ax_->copyAttributeValue(*element, platform::AX::subrole);
  const auto* name = subrole.ok() ? std::get_if<std::string>(&subrole.value) : nullptr;
  if (!name || *name != "AXSecureTextField") return false;
  auto owner = ax_->pid(*element);
  if (!owner.ok()) return false;
  auto app = workspace_->runningApplication(owner.value);
  return app && app->bundleIdentifier && *app->bundleIdentifier == loginWindowBundle;
}

void EventTapLockScreenKeys::typeText(std::string_view utf8) {
  if (input_) input_->typeText(utf8);
}

void EventTapLockScreenKeys::key(std::string_view name, uint64_t modifiers) {
  // Only the strokes an unlock needs.
  if (name != "return" && name != "delete" && name != "a") return;
  std::vector<KeyModifier> mods;
  for (auto m : KeyModifier::allCases)
    if (modifiers & KeyModifier(m).cgFlag()) mods.push_back(m);
  if (input_) (void)input_->key(name, mods);
}

}  // namespace corvane
