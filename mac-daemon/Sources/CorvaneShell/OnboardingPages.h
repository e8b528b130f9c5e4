#pragma once
// The onboarding's four pages over the host window's model: welcome (the logo,
// the get-the-app card with the QR code, Continue), permissions, pair and
// account. Each draws again when a model value it read changes; the flow hands
// in the Back and Continue it allows (an empty one: no such control).
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneCore/HostClock.h"

class QVBoxLayout;

namespace corvane {

class DashboardModel;
class ModelRedraw;
class OnboardingCanvas;
class OnboardingQRCode;
class OnboardingShareButton;
class PairingRingView;
class SymbolView;

// A page of the flow: what Return presses, when anything.
class OnboardingPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual QAbstractButton* defaultButton() const = 0;
  // The button of this text on the page now, if any (tests, Return).
  QAbstractButton* button(const std::string& text) const;
};

// The logo: the product logo, else the package's icon, else the application's, fitted into 140 x 80.
class OnboardingLogo : public QWidget {
 public:
  static constexpr int boxWidth = 140, boxHeight = 80;
  explicit OnboardingLogo(QWidget* parent = nullptr);
  // Where the picture is drawn inside the box.
  QRectF picture() const;
  bool hasPicture() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
};

class OnboardingWelcomeView : public OnboardingPage {
 public:
  static constexpr int qrSide = 132;
  OnboardingWelcomeView(std::shared_ptr<DashboardModel> model, const std::string& appAddress,
                        std::function<void()> onContinue, QWidget* parent = nullptr);
  QAbstractButton* defaultButton() const override { return continue_; }
  OnboardingQRCode* qrCode() const { return qr_; }
  OnboardingShareButton* share() const { return share_; }
  OnboardingLogo* logo() const { return logo_; }

 private:
  QAbstractButton* continue_ = nullptr;
  OnboardingQRCode* qr_ = nullptr;
  OnboardingShareButton* share_ = nullptr;
  OnboardingLogo* logo_ = nullptr;
};

class OnboardingPermissionsView : public OnboardingPage {
 public:
  OnboardingPermissionsView(std::shared_ptr<DashboardModel> model, bool isReopening, std::function<void()> onBack,
                            std::function<void()> onContinue, QWidget* parent = nullptr);
  ~OnboardingPermissionsView() override;
  QAbstractButton* defaultButton() const override { return primary_; }
  // The footer's text now.
  std::string footerText() const;

 private:
  void draw();
  std::shared_ptr<DashboardModel> model_;
  bool isReopening_;
  std::function<void()> onBack_, onContinue_;
  QWidget* body_ = nullptr;
  QAbstractButton* primary_ = nullptr;
  std::string footer_;
  std::unique_ptr<ModelRedraw> redraw_;
};

class OnboardingPairView : public OnboardingPage {
 public:
  OnboardingPairView(std::shared_ptr<DashboardModel> model, std::optional<HostClock::WallTime> pairedAt,
                     std::function<void()> onBack, std::function<void()> onContinue, QWidget* parent = nullptr);
  ~OnboardingPairView() override;
  // Continue, when the flow gave one.
  QAbstractButton* defaultButton() const override { return continue_; }
  // The flow moved the page on in place (paired, or a Continue given or taken).
  void moveOn(std::optional<HostClock::WallTime> pairedAt, std::function<void()> onContinue);
  bool isPaired() const { return pairedAt_.has_value(); }
  PairingRingView* ring() const { return ring_; }
  OnboardingCanvas* canvas() const { return canvas_; }
  // The check of the paired label, while it shows.
  SymbolView* pairedCheck() const { return pairedCheck_; }

 private:
  void draw();
  std::shared_ptr<DashboardModel> model_;
  std::optional<HostClock::WallTime> pairedAt_;
  std::function<void()> onBack_, onContinue_;
  OnboardingCanvas* canvas_ = nullptr;
  QWidget* heading_ = nullptr;
  QWidget* below_ = nullptr;
  PairingRingView* ring_ = nullptr;
  QAbstractButton* continue_ = nullptr;
  SymbolView* pairedCheck_ = nullptr;
  // When the page last turned paired (host-clock seconds): the check bounces from then.
  std::optional<double> pairedBounceAt_;
  std::unique_ptr<ModelRedraw> redraw_;
};

class OnboardingAccountView : public OnboardingPage {
 public:
  OnboardingAccountView(std::shared_ptr<DashboardModel> model, bool isLive, std::function<void()> onBack,
                        QWidget* parent = nullptr);
  ~OnboardingAccountView() override;
  QAbstractButton* defaultButton() const override { return done_; }

 private:
  void draw();
  std::shared_ptr<DashboardModel> model_;
  bool isLive_;
  std::function<void()> onBack_;
  QWidget* body_ = nullptr;
  QAbstractButton* done_ = nullptr;
  std::unique_ptr<ModelRedraw> redraw_;
};

}  // namespace corvane
