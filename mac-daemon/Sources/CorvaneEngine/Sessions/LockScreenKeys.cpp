#include "CorvaneEngine/Sessions/LockScreenKeys.h"

#include <string>

#include "CorvaneCore/Crypto.h"
#include "platform/Accessibility.h"
#include "platform/EventTap.h"
#include "platform/Workspace.h"

namespace corvane {

namespace {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 0xE && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}


}  // namespace

EventTapLockScreenKeys::EventTapLockScreenKeys(std::shared_ptr<platform::EventTap> events,
                                               std::shared_ptr<platform::Accessibility> ax,
                                               std::shared_ptr<platform::Workspace> workspace)
    : events_(std::move(events)), ax_(std::move(ax)), workspace_(std::move(workspace)) {}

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

void EventTapLockScreenKeys::post(uint16_t code, uint64_t flags, std::u16string_view text) {
  if (!events_) return;
  for (bool down : {true, false}) {
    auto e = events_->createKeyboardEvent(code, down);
    if (!e) continue;
    e->flags = flags;
    e->unicode = std::u16string(text);
    events_->post(platform::TapLocation::hid, *e);
    Crypto::wipe(e->unicode);
  }
}

void EventTapLockScreenKeys::typeText(std::string_view utf8) {
  auto text = utf16(utf8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A surrogate pair goes in one event.
    std::size_t n = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    post(0, 0, std::u16string_view(text).substr(i, n));
    i += n - 1;
  }
  Crypto::wipe(text);
}

void EventTapLockScreenKeys::key(std::string_view name, uint64_t modifiers) {
  // Virtual key codes of a US layout.
  uint16_t code = 0;
  if (name == "return") code = 36;
  else if (name == "delete") code = 51;
  else if (name == "a") code = 0;
  else return;
  post(code, modifiers, {});
}

}  // namespace corvane
