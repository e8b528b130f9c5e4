#pragma once
// Typing at the lock screen: the few key strokes an unlock needs, and the
// check that the lock screen's password field holds the keyboard focus, so
// that a password is never typed into whatever window happens to have it.
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {
class Accessibility;
class Workspace;
}  // namespace platform

namespace corvane {

class InputInjector;

class LockScreenKeys {
 public:
  static constexpr std::string_view loginWindowBundle = "com.apple.loginwindow";

  virtual ~LockScreenKeys() = default;
  // Whether the focused element is the login window's secure password field.
  virtual bool hasFocus() = 0;
  virtual void typeText(std::string_view utf8) = 0;
  // "return", "delete" or a letter; `modifiers` are event flag masks.
  virtual void key(std::string_view name, uint64_t modifiers) = 0;
};

// Types through the host's input injector (marked events, in order with the
// devices' input); the focus check reads the accessibility tree.
class EventTapLockScreenKeys final : public LockScreenKeys {
 public:
  EventTapLockScreenKeys(std::shared_ptr<InputInjector> input, std::shared_ptr<platform::Accessibility> ax,
                         std::shared_ptr<platform::Workspace> workspace);
  bool hasFocus() override;
  void typeText(std::string_view utf8) override;
  void key(std::string_view name, uint64_t modifiers) override;

 private:
  std::shared_ptr<InputInjector> input_;
  std::shared_ptr<platform::Accessibility> ax_;
  std::shared_ptr<platform::Workspace> workspace_;
};

}  // namespace corvane
