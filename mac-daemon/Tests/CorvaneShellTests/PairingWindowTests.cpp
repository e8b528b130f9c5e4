// The pairing window on the offscreen platform: the texts of its three states,
// the typed code and "Done", one closing path for the close button and "Done",
// the ring's repaint timer and accessible name, and ring frames painted at both
// sides that a camera's averaging stack reads back to the secret; turning paired,
// the header and the footer cross-fade.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Pairing/VornCode.h"
#include "CorvaneShell/PairingRingView.h"
#include "CorvaneShell/PairingWindow.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/TrayShell.h"
#include "ShellFixture.h"
#include "Support/CornerCheck.h"
#include "platform/UserDefaults.h"

namespace corvane::pairingwindowtest {

using namespace shelltest;

std::shared_ptr<DashboardModel> makeModel() {
  DashboardModel::Environment env;
  env.defaults = platform::makeMemoryDefaults();
  env.rodaziSuite = platform::makeMemoryDefaults();
  env.loginEnabled = [] { return false; };
  env.fullDiskAccess = [] { return false; };
  return std::make_shared<DashboardModel>(std::move(env), std::nullopt, std::vector<std::string>{}, 4820);
}

const VornPairingSecret secret{0x9C41'07E2'B35Dull};

// The ring alone at `frames` frame times 0.37 s apart (the specks take new
// places at each life, so the dots fill in), painted over black and
// read the way the device does: grey frames averaged in its stack.
std::optional<uint64_t> readBack(double side, int frames, std::optional<double> connectedAt = std::nullopt,
                                 double scale = 1, double start = 820'000'000.0) {
  const int margin = 40;
  const int canvas = static_cast<int>((side + 2 * margin) * scale);
  VornCodeStack stack(canvas, canvas, frames);
  PairingRing::Frame f;
  for (int i = 0; i < frames; ++i) {
    QImage picture(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.scale(scale, scale);
    p.translate(margin, margin);
    PairingRing::frame(f, start + i * 0.37, secret, connectedAt, side, side);
    PairingRingPaint::paint(p, f, side);
    p.end();
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(canvas) * canvas);
    for (int y = 0; y < canvas; ++y)
      std::copy_n(gray.constScanLine(y), canvas, pixels.begin() + static_cast<std::ptrdiff_t>(y) * canvas);
    stack.add(pixels);
  }
  const auto mean = stack.average();
  QImage(mean.data(), canvas, canvas, canvas, QImage::Format_Grayscale8)
      .save(QString::fromStdString(::testing::TempDir() + "pairing-ring-" + std::to_string(int(side)) + "-x" +
                                   std::to_string(int(scale)) + ".png"));
  return VornCode::decode(mean, canvas, canvas);
}

TEST(PairingRingPaint, AveragedFramesReadBackToTheSecretAtBothSides) {
  application();
  for (double side : {340.0, 300.0})
    for (double scale : {1.0, 2.0}) EXPECT_EQ(readBack(side, 20, std::nullopt, scale), secret.value) << side << " x" << scale;
}

TEST(PairingRingPaint, OncePairedNoCodeIsLeftToRead) {
  application();
  EXPECT_FALSE(readBack(340, 20, 820'000'000.0 - 2));
}

TEST(PairingRingPaint, TheBlurSpreadsAndKeepsTheInk) {
  QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::transparent);
  dot.setPixel(20, 20, qRgba(255, 255, 255, 255));
  const auto out = PairingRingPaint::blurred(dot, 6.8);
  double sum = 0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) sum += qAlpha(out.pixel(x, y));
  EXPECT_NEAR(sum, 255, 40);
  EXPECT_LT(qAlpha(out.pixel(20, 20)), 255);
  EXPECT_GT(qAlpha(out.pixel(22, 20)), 0);
  EXPECT_EQ(qAlpha(out.pixel(20, 22)), qAlpha(out.pixel(22, 20))) << "the same both ways";
}

TEST(PairingRingView, RepaintsOnlyWhileShownAndNamesItsState) {
  application();
  std::optional<double> connected;
  PairingRingView view(340, [&] { return PairingRingView::Inputs{secret, connected}; });
  EXPECT_EQ(view.size(), QSize(340, 340));
  EXPECT_FALSE(view.animating());
  view.show();
  settle();
  EXPECT_TRUE(view.animating());
  EXPECT_EQ(view.accessibleName(), "Pairing cloud");
  connected = PairingRingPaint::now();
  view.repaint();
  EXPECT_EQ(view.accessibleName(), "Connected");
  view.hide();
  EXPECT_FALSE(view.animating());
}

struct PairingWindowTest : ::testing::Test {
  std::shared_ptr<DashboardModel> model = makeModel();
  PairingWindowCloser closer;
  int closes = 0;
  void SetUp() override {
    application();
    closer.onClose = [this] { ++closes; };
  }
};

TEST_F(PairingWindowTest, TheThreeStates) {
  PairingWindow window(model, closer);
  window.show();
  settle();
  EXPECT_EQ(window.size(), QSize(520, 680));
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed";
  EXPECT_EQ(window.ring()->width(), 340);

  // Waiting without a code: the sphere, the waiting line, no typed code.
  EXPECT_EQ(window.title()->text(), "Pair a New Device");
  EXPECT_EQ(window.subtitle()->text().toStdString(),
            "Open Wendrel on your iPhone or iPad, tap Pair on this Mac (or Scan your Mac), and hold it over the sphere.");
  EXPECT_EQ(window.waiting()->text().toStdString(), "Waiting for your device\u2026");
  EXPECT_EQ(window.waiting()->text().size(), 24) << "the ellipsis is one character";
  EXPECT_TRUE(window.waiting()->isVisible());
  EXPECT_FALSE(window.codeCapsule()->isVisible());
  EXPECT_FALSE(window.done()->isVisible());

  // Waiting: the typed code, selectable; a renewal changes it.
  model->pairingSecret = secret;
  settle();
  EXPECT_TRUE(window.codeCapsule()->isVisible());
  EXPECT_EQ(window.manualCode()->text().toStdString(), secret.manualCode());
  EXPECT_TRUE(window.manualCode()->textInteractionFlags() & Qt::TextSelectableByMouse);
  const VornPairingSecret renewed{0x1234'5678'9ABCull};
  model->pairingSecret = renewed;
  EXPECT_EQ(window.manualCode()->text().toStdString(), renewed.manualCode());
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(closes, 0) << "no Done to press while waiting";

  // Paired: no typed code or waiting line although the secret is still there.
  EXPECT_FALSE(window.connectedCheck()->bounceStartedAt()) << "no bounce before the first pairing";
  model->pairedAt = HostClock::wallNow();
  settle();
  // The line is the green check symbol and its words; the check bounced as the window turned paired.
  EXPECT_EQ(window.connectedCheck()->symbol(), "checkmark.circle.fill");
  EXPECT_TRUE(window.connectedCheck()->bounceStartedAt());
  EXPECT_EQ(window.connected()->text(), "Connected");
  EXPECT_TRUE(window.paired());
  EXPECT_EQ(window.title()->text(), "Paired");
  EXPECT_EQ(window.subtitle()->text(), "Your device can now bring this Mac with it.");
  // The one-line subtitle sits the header's spacing under the title, not in the middle of the three lines the
  // waiting text took.
  const int line = window.subtitle()->fontMetrics().lineSpacing();
  EXPECT_LT(window.subtitle()->height(), 2 * line) << "one line";
  const QRect titleAt(window.title()->mapTo(&window, QPoint(0, 0)), window.title()->size());
  const QRect subtitleAt(window.subtitle()->mapTo(&window, QPoint(0, 0)), window.subtitle()->size());
  EXPECT_NEAR(subtitleAt.top() - titleAt.bottom() - 1, 10, 2) << "title ends at " << titleAt.bottom()
                                                               << ", subtitle starts at " << subtitleAt.top();
  EXPECT_FALSE(window.waiting()->isVisible());
  EXPECT_FALSE(window.codeCapsule()->isVisible());
  EXPECT_TRUE(window.connected()->isVisible());
  // Paired by its code, the device is called connected at once.
  EXPECT_EQ(window.connected()->text(), "Connected");
  // Back to waiting and paired again: a fresh bounce for the new change.
  const auto firstBounce = *window.connectedCheck()->bounceStartedAt();
  model->pairedAt = std::nullopt;
  settle();
  EXPECT_GE(window.subtitle()->height(), 2 * line) << "the waiting text takes its lines again";
  QTest::qWait(20);
  model->pairedAt = HostClock::wallNow();
  settle();
  EXPECT_GT(*window.connectedCheck()->bounceStartedAt(), firstBounce);
  EXPECT_TRUE(window.done()->isVisible());
  EXPECT_EQ(window.done()->text(), "Done");
  EXPECT_TRUE(window.done()->isDefault());
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(closes, 1) << "Return presses Done";
}

// Turning paired, the header (the title above all) and the footer cross-fade: a picture of what
// they showed lies over them and fades out over the 0.35 s in which the new ones fade in.
// The typed code sits on a capsule with continuous corners, whatever height its text gives it.
TEST_F(PairingWindowTest, TheTypedCodesCapsuleHasContinuousCorners) {
  PairingWindow window(model, closer);
  model->pairingSecret = secret;
  window.show();
  settle();
  QWidget* capsule = window.codeCapsule();
  ASSERT_TRUE(capsule->isVisible());
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*capsule, capsule->height() / 2.0));
}

TEST_F(PairingWindowTest, TheHeaderAndTheFooterCrossFadeAsTheWindowTurnsPaired) {
  PairingWindow window(model, closer);
  model->pairingSecret = secret;
  window.show();
  settle();
  EXPECT_TRUE(window.leaving().empty());
  const QPoint headerAt = window.title()->parentWidget()->mapTo(&window, QPoint(0, 0));
  const QSize headerSize = window.title()->parentWidget()->size();
  model->pairedAt = HostClock::wallNow();
  settle();
  auto leaving = window.leaving();
  ASSERT_EQ(leaving.size(), 2u);
  auto* old = dynamic_cast<QLabel*>(leaving[0]);
  ASSERT_TRUE(old);
  // The waiting header's texts in white on clear, the window's glow left to show through.
  const QImage picture = old->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(picture.size(), headerSize * window.devicePixelRatioF());
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  int white = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) white += qAlpha(picture.pixel(x, y)) > 200 && qGray(picture.pixel(x, y)) > 200;
  EXPECT_GT(white, 100) << "the title's letters";
  EXPECT_EQ(old->geometry().topLeft(), headerAt) << "where the waiting header was";
  EXPECT_TRUE(old->testAttribute(Qt::WA_TransparentForMouseEvents));
  for (auto* shown : window.leaving()) {
    auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect());
    ASSERT_TRUE(fade);
    auto* anim = shown->findChild<QPropertyAnimation*>();
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->duration(), PairingWindow::fadeMs);
    // Halfway through, set rather than waited for: a loaded machine stretches a wait past the fade's end.
    anim->pause();
    anim->setCurrentTime(PairingWindow::fadeMs / 2);
    EXPECT_GT(fade->opacity(), 0.05);
    EXPECT_LT(fade->opacity(), 0.95);
    anim->resume();
  }
  QTest::qWait(PairingWindow::fadeMs + 100);
  settle();
  EXPECT_TRUE(window.leaving().empty());
}

// What a person sees, kept as pictures beside the test's other output: the
// waiting window reads back to its code, the paired one shows the green check.
TEST_F(PairingWindowTest, ThePicturesOfBothStates) {
  PairingWindow window(model, closer);
  model->pairingSecret = secret;
  window.show();
  const auto waiting = grab(window);
  waiting.save(QString::fromStdString(::testing::TempDir() + "pairing-waiting.png"));
  ASSERT_EQ(waiting.size(), QSize(520, 680));
  // Black at the corners, the glow's blue toward the middle.
  EXPECT_EQ(qRed(waiting.pixel(2, 2)) + qGreen(waiting.pixel(2, 2)) + qBlue(waiting.pixel(2, 2)), 0);
  model->pairedAt = HostClock::wallNow() - std::chrono::seconds(2);
  QTest::qWait(PairingWindow::fadeMs + 100);
  const auto paired = grab(window);
  paired.save(QString::fromStdString(::testing::TempDir() + "pairing-paired.png"));
  const auto ringAt = window.ring()->mapTo(&window, QPoint(0, 0));
  int green = 0;
  for (int y = 0; y < 340; ++y)
    for (int x = 0; x < 340; ++x) {
      const QColor c = paired.pixelColor(ringAt.x() + x, ringAt.y() + y);
      green += c.green() > 150 && c.green() > c.red() + 60 && c.green() > c.blue() + 40;
    }
  EXPECT_GT(green, 400) << "the check and the gathered points are green";
}

TEST_F(PairingWindowTest, TheCloseButtonAndDoneTakeOnePath) {
  {
    PairingWindow window(model, closer);
    window.show();
    settle();
    window.close();  // the title bar's close button
    EXPECT_EQ(closes, 1);
  }
  model->pairedAt = HostClock::wallNow();
  PairingWindow window(model, closer);
  window.show();
  settle();
  window.done()->click();
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(window.isVisible());
}

// Without a window manager to move it, the window follows a drag that starts on its background
// (here on the ring, which takes no clicks of its own); it stays put once the button is up.
TEST_F(PairingWindowTest, DraggingTheBackgroundMovesTheWindow) {
  PairingWindow window(model, closer);
  window.move(100, 100);
  window.show();
  settle();
  const QPoint start = window.frameGeometry().topLeft();
  QWidget* target = window.ring();
  const QPoint local(20, 20);
  const QPoint global = target->mapToGlobal(local);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, target->mapFromGlobal(at), target->mapFromGlobal(at), at, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  };
  send(QEvent::MouseButtonPress, global, Qt::LeftButton);
  send(QEvent::MouseMove, global + QPoint(30, 45), Qt::LeftButton);
  settle();
  EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, 45));
  send(QEvent::MouseButtonRelease, global + QPoint(30, 45), Qt::NoButton);
  send(QEvent::MouseMove, global + QPoint(80, 80), Qt::NoButton);
  settle();
  EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, 45)) << "a move without the button held moves nothing";
}

TEST(PairingTrayShell, OneWindowAtATimeAndItsCloseIsReported) {
  application();
  TrayShell shell([](const std::string&) {});
  auto model = makeModel();
  int closed = 0;
  ASSERT_TRUE(shell.openPairingWindow(model, [&] { ++closed; }));
  ASSERT_TRUE(shell.pairingWindow());
  EXPECT_FALSE(shell.openPairingWindow(model, [&] { ++closed; })) << "the open one stays the only one";
  shell.raisePairingWindow();
  settle();
  EXPECT_TRUE(shell.pairingWindow()->isVisible());
  shell.pairingWindow()->close();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(shell.pairingWindow());
  settle();
  ASSERT_TRUE(shell.openPairingWindow(model, [&] { ++closed; }));
  shell.pairingWindow()->close();
  EXPECT_EQ(closed, 2);
}

}  // namespace corvane::pairingwindowtest
