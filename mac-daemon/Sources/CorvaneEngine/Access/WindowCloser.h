#pragma once
// Closing a Mac window with its own close button, reading which title-bar
// buttons a window has, and telling whether it still exists. Every operation
// is synchronous and may block for as long as its accessibility time-outs
// allow (1 s on the app element, 2 s on the window and its button), so
// callers run them off the main queue. Accessibility failures map to the
// outcomes below; nothing throws.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Accessibility.h"

namespace corvane {

struct WindowCloser {
  static constexpr double windowTimeout = 2;  // seconds, on the window and its close button

  // The title-bar buttons: each enabled or not, absent when the window has
  // none or its state cannot be read.
  struct Buttons {
    std::optional<bool> close;
    std::optional<bool> minimize;
    std::optional<bool> zoom;
    std::optional<bool> fullScreen;
    bool resizable = false;  // the size can be set (false when the question fails)
    bool titled = false;     // the accessibility title is a non-empty text

    // Only the close button works.
    bool closesOnly() const;
    // An app's About window, by the same button condition as the About rule.
    bool isAboutPanel() const;
    // The engine closes the Mac window together with its tab.
    bool closesWithTab() const { return closesOnly() || isAboutPanel(); }
    // "fechar <s> · minimizar <s> · ampliar <s> · tela cheia <s> · <r> · <t>"
    std::string text() const;

    bool operator==(const Buttons&) const = default;
  };

  struct Outcome {
    enum Case : uint8_t { failed, pressed, notFound, noButton };
    Case kind = notFound;
    int32_t code = 0;  // the accessibility error, for `failed` only

    static Outcome failedWith(int32_t code) { return {failed, code}; }
    friend bool operator==(const Outcome& a, const Outcome& b) {
      return a.kind == b.kind && (a.kind != failed || a.code == b.code);
    }
  };

  static Outcome pressClose(platform::Accessibility& ax, int64_t pid, int64_t windowId);
  static bool exists(platform::Accessibility& ax, int64_t pid, int64_t windowId);
  static std::optional<Buttons> buttons(platform::Accessibility& ax, int64_t pid, int64_t windowId);

 private:
  static std::optional<platform::AXElement> find(platform::Accessibility& ax, int64_t pid, int64_t windowId);
  static std::optional<bool> enabled(platform::Accessibility& ax, const char* attribute,
                                     const platform::AXElement& window);
};

}  // namespace corvane
