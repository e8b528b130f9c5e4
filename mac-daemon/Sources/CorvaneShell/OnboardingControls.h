#pragma once
// The onboarding pages' shared look: the black canvas with its coloured glow
// and the four step pills, the centred heading, the primary and quiet buttons,
// the Back/Continue row, the QR code tile of the device app's address and the
// button that sends that address on, the green check line and the finishing
// row. Each block holds its inputs and no state of its own; sizes in points.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace platform {
class Pasteboard;
class Workspace;
}  // namespace platform

namespace corvane {

class SymbolView;

namespace OnboardingStyle {
// A platform push button as the dark scheme draws it: the accent with white
// text when prominent, else white at 14 % with a faint edge.
void dressButton(QPushButton* button, bool prominent);
QColor blueGlow();
QColor greenGlow();
QColor secondary();
QColor faint();
QColor card();
QColor cardEdge();
}  // namespace OnboardingStyle

// The step pills: the current one wide and white, the ones before it at 0.6, the ones after at 0.3.
class OnboardingSteps : public QWidget {
 public:
  static constexpr int count = 4, pillHeight = 6, gap = 8, wide = 28, narrow = 6;
  explicit OnboardingSteps(int current, QWidget* parent = nullptr);
  int current() const { return current_; }
  // Each pill's width and opacity, in order.
  struct Pill {
    int width;
    double opacity;
  };
  static Pill pill(int index, int current);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int current_;
};

// Black under everything (the title bar too), the glow at 0.55 centred at 50 % / 46 %
// from radius 60 to 340, then the pills 16 below the top and the content 22 below them.
class OnboardingCanvas : public QWidget {
 public:
  static constexpr double glowOpacity = 0.55, glowX = 0.5, glowY = 0.46, glowInner = 60, glowOuter = 340;
  static constexpr int pillsTop = 16, contentTop = 22, sideMargin = 48, bottomMargin = 30;
  OnboardingCanvas(int step, QColor glow, QWidget* parent = nullptr);
  // The content goes here, centred.
  QVBoxLayout* content() const { return content_; }
  OnboardingSteps* steps() const { return steps_; }
  QColor glow() const { return glow_; }
  void setGlow(QColor glow);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor glow_;
  OnboardingSteps* steps_ = nullptr;
  QVBoxLayout* content_ = nullptr;
};

class OnboardingHeading : public QWidget {
 public:
  static constexpr int subtitleWidth = 400;
  OnboardingHeading(const std::string& title, const std::string& subtitle, QWidget* parent = nullptr);
  QLabel* title() const { return title_; }
  QLabel* subtitle() const { return subtitle_; }

 private:
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
};

// A chrome-less button filling its rounded area: the primary (220 x 40, the
// accent) or the quiet one (110 x 40, white at 12 %).
class OnboardingButton : public QAbstractButton {
 public:
  enum class Kind { primary, quiet };
  static constexpr int radius = 10;
  OnboardingButton(Kind kind, const std::string& title, std::function<void()> action, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // The rounded area takes the click, its cut corners do not.
  bool hitButton(const QPoint& pos) const override;

 private:
  Kind kind_;
};

// "Back", then "Continue" only when given.
class OnboardingNavigation : public QWidget {
 public:
  OnboardingNavigation(std::function<void()> onBack, std::function<void()> onContinue, QWidget* parent = nullptr);
  OnboardingButton* back() const { return back_; }
  OnboardingButton* continueButton() const { return continue_; }

 private:
  OnboardingButton* back_ = nullptr;
  OnboardingButton* continue_ = nullptr;
};

// A white rounded tile with the address's QR code (level M, one pixel a module,
// shown without smoothing) 10 in from its edges; empty when no code can be made.
class OnboardingQRCode : public QWidget {
 public:
  static constexpr int radius = 12, margin = 10;
  // Modules of light margin inside the image, around the code.
  static constexpr int quietModules = 2;
  static constexpr const char* accessibleLabel = "QR code for the Wendrel app";
  OnboardingQRCode(const std::string& url, int side, QWidget* parent = nullptr);
  // The code of the address's UTF-8 bytes, dark modules on white; none when it cannot be made.
  static std::optional<QImage> image(const std::string& url);
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
};

// "Send to my iPhone": Linux has no share picker, so the button offers the
// address to the clipboard (the Mac's pasteboard and the desktop's) or to the browser.
class OnboardingShareButton : public QPushButton {
 public:
  static constexpr const char* copyTitle = "Copy link";
  static constexpr const char* openTitle = "Open in browser";
  // The share symbol drawn before the title.
  static constexpr const char* symbol = "square.and.arrow.up";
  OnboardingShareButton(const std::string& title, const std::string& url,
                        std::shared_ptr<platform::Pasteboard> pasteboard,
                        std::shared_ptr<platform::Workspace> workspace, QWidget* parent = nullptr);
  // A new title or address, on the same button.
  void setItem(const std::string& title, const std::string& url);
  const std::string& url() const { return url_; }
  void copyLink();
  void openInBrowser();

 private:
  std::string url_;
  std::shared_ptr<platform::Pasteboard> pasteboard_;
  std::shared_ptr<platform::Workspace> workspace_;
};

// The green "checkmark.circle.fill" line in the callout style, semibold.
class OnboardingCheck : public QWidget {
 public:
  explicit OnboardingCheck(const std::string& text, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }

 private:
  QLabel* label_ = nullptr;
};

// "Back" (when given), space, then "Done" (Return).
class OnboardingDone : public QWidget {
 public:
  OnboardingDone(std::function<void()> action, std::function<void()> onBack, QWidget* parent = nullptr);
  QPushButton* done() const { return done_; }
  QPushButton* back() const { return back_; }

 private:
  QPushButton* done_ = nullptr;
  QPushButton* back_ = nullptr;
};

// The symbol and text of a label in one colour ("Allowed", the paired device).
class SymbolLabel : public QWidget {
 public:
  SymbolLabel(const std::string& symbol, const std::string& text, QColor color, QFont font, QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  SymbolView* symbol() const { return symbol_; }

 private:
  QLabel* label_ = nullptr;
  SymbolView* symbol_ = nullptr;
};

}  // namespace corvane
