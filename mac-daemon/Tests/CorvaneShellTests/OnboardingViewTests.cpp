// The onboarding pages offscreen: the QR tile read back with zbar (and the
// empty tile of an address too long for a code), the step pills, the logo's
// fallbacks and fit, and the flow over a real model: welcome, Return, the
// permissions page's buttons, the pair page and the account page's Done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <boost/asio/io_context.hpp>

#include "../CorvaneAppTests/TempHome.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/Dashboard/OnboardingLinks.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneEngine/Windows/TextReader.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/HostOnboardingView.h"
#include "CorvaneShell/OnboardingControls.h"
#include "CorvaneShell/OnboardingPages.h"
#include "Support/CornerCheck.h"
#include "QrRead.h"
#include "ShellFixture.h"
#include "platform/Pasteboard.h"
#include "platform/sim/SimMac.h"

namespace corvane::onboardingviewtest {

using namespace shelltest;
using platform::PrivacyState;
using V = OnboardingFlow::View;

constexpr const char* appAddress = "https://wendrel.app/iphone?from=host";

TEST(OnboardingQRCode, TheTileReadsBackToTheAddressAndATooLongOneLeavesAnEmptyLabelledTile) {
  application();
  for (const std::string& address : {std::string(appAddress), std::string("https://example.com/é?q=ü"),
                                    std::string(OnboardingLinks::builtIn)}) {
    SCOPED_TRACE(address);
    const auto image = OnboardingQRCode::image(address);
    ASSERT_TRUE(image);
    // One pixel a module: a version-n code is 17 + 4n modules, with the quiet margin around it.
    const int modules = image->width() - 2 * OnboardingQRCode::quietModules;
    EXPECT_EQ((modules - 17) % 4, 0);
    EXPECT_EQ(image->width(), image->height());
    OnboardingQRCode tile(address, 132);
    ASSERT_TRUE(tile.hasImage());
    const QImage shot = grab(tile);
    EXPECT_EQ(shot.size(), QSize(132, 132));
    EXPECT_EQ(readQr(shot), address);
    // Sharp modules: nothing but black and white inside the margin.
    int other = 0;
    for (int y = 12; y < 120; ++y)
      for (int x = 12; x < 120; ++x) {
        const QRgb p = shot.pixel(x, y) & 0xffffff;
        if (p != 0 && p != 0xffffff) ++other;
      }
    EXPECT_EQ(other, 0);
  }
  const std::string tooLong = "https://example.com/" + std::string(3000, 'a');
  EXPECT_FALSE(OnboardingQRCode::image(tooLong));
  EXPECT_FALSE(OnboardingQRCode::image(""));
  OnboardingQRCode empty(tooLong, 132);
  EXPECT_FALSE(empty.hasImage());
  EXPECT_EQ(empty.accessibleName(), "QR code for the Wendrel app");
  const QImage blank = grab(empty);
  EXPECT_EQ(blank.pixel(66, 66), qRgb(255, 255, 255));
  EXPECT_FALSE(readQr(blank));
}

TEST(OnboardingSteps, PillsByStepAndTheirLabel) {
  application();
  struct Case {
    int current;
    int widths[4];
    double opacities[4];
    const char* label;
  } cases[] = {
      {0, {28, 6, 6, 6}, {1, 0.3, 0.3, 0.3}, "Step 1 of 4"},
      {2, {6, 6, 28, 6}, {0.6, 0.6, 1, 0.3}, "Step 3 of 4"},
      {3, {6, 6, 6, 28}, {0.6, 0.6, 0.6, 1}, "Step 4 of 4"},
      {7, {6, 6, 6, 6}, {0.6, 0.6, 0.6, 0.6}, "Step 8 of 4"},
      {-1, {6, 6, 6, 6}, {0.3, 0.3, 0.3, 0.3}, "Step 0 of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    OnboardingSteps steps(c.current);
    int width = 0;
    for (int i = 0; i < 4; ++i) {
      const auto pill = OnboardingSteps::pill(i, c.current);
      EXPECT_EQ(pill.width, c.widths[i]);
      EXPECT_DOUBLE_EQ(pill.opacity, c.opacities[i]);
      width += pill.width;
    }
    EXPECT_EQ(steps.width(), width + 3 * OnboardingSteps::gap);
    EXPECT_EQ(steps.height(), 6);
    EXPECT_EQ(steps.accessibleName(), c.label);
  }
}

struct LogoTest : TempHome {};

TEST_F(LogoTest, TheLogoFallsBackToThePackageIconAndFitsItsBox) {
  application();
  const auto folder = home / "Resources";
  std::filesystem::create_directories(folder);
  BundleIcon::useResources(folder);
  // Neither resource: the application's own icon (none in tests), in the box all the same.
  OnboardingLogo none;
  EXPECT_EQ(none.size(), QSize(140, 80));
  EXPECT_EQ(none.accessibleName(), "Wendrel");
  // Only the package's icon: it, square, fitted to the box's height and centred.
  std::filesystem::copy_file(std::filesystem::path(VORN_SOURCE_IMAGES) / "icon-vorn-host.icns",
                             folder / "icon-vorn-host.icns");
  BundleIcon::useResources(folder);
  OnboardingLogo icon;
  ASSERT_TRUE(icon.hasPicture());
  EXPECT_EQ(icon.picture(), QRectF(30, 0, 80, 80));
  // A 300 x 60 logo is drawn 140 x 28, centred.
  QImage wide(300, 60, QImage::Format_ARGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString((folder / "wendrel-logo-dark.png").string())));
  BundleIcon::useResources(folder);
  OnboardingLogo logo;
  ASSERT_TRUE(logo.hasPicture());
  EXPECT_EQ(logo.picture(), QRectF(0, 26, 140, 28));
  const QImage shot = grab(logo);
  EXPECT_EQ(QColor(shot.pixel(70, 40)).red(), 255);
  EXPECT_EQ(shot.pixel(70, 10), shot.pixel(0, 0)) << "above the picture: the background";
  BundleIcon::useResources(std::nullopt);
}

// A model on the stand-in Mac, nothing asked, the onboarding not finished.
struct Flow {
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(io);
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<DashboardModel> model;
  bool fullDisk = false;

  explicit Flow(bool grantedAtLaunch = true) {
    application();
    if (!grantedAtLaunch) {
      mac->setPrivacyState("screenRecording", PrivacyState::notDetermined);
      mac->setPrivacyState("accessibility", PrivacyState::notDetermined);
    }
    DashboardModel::Environment env;
    env.defaults = defaults;
    env.rodaziSuite = platform::makeMemoryDefaults();
    env.platform = mac->platform();
    env.fullDiskAccess = [this] { return fullDisk; };
    model = std::make_shared<DashboardModel>(std::move(env), std::string("tethra://pair?host=127.0.0.1"),
                                             std::vector<std::string>{"127.0.0.1"}, 4820);
    model->screenRecordingAtLaunch = model->screenRecording.get();
    model->accessibilityAtLaunch = model->accessibility.get();
  }
};

// Turns the event loop until the fade has ended and the model's redraws ran.
void turn() {
  for (int i = 0; i < 40; ++i) {
    QApplication::processEvents();
    QTest::qWait(10);
  }
}

std::string text(QWidget* root) {
  std::string out;
  for (auto* label : root->findChildren<QLabel*>())
    if (label->isVisibleTo(root)) out += label->text().toStdString() + "\n";
  return out;
}

// What a widget draws, read back from its picture with the host's text reader
// (three times the size, as a small button's text is too small to read as drawn).
std::string drawnText(QWidget* widget) {
  QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  picture = picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  platform::PixelBuffer frame;
  frame.width = picture.width();
  frame.height = picture.height();
  frame.bytesPerRow = int(picture.bytesPerLine());
  frame.bytes.assign(picture.constBits(), picture.constBits() + picture.sizeInBytes());
  std::string all;
  if (auto lines = TextReader::read(frame))
    for (const auto& line : *lines) all += line.text + "\n";
  return all;
}

// The symbols under `root` that have no shape of their own (they would draw a neutral square).
std::string unknownSymbols(QWidget* root) {
  std::string out;
  // The kit's views have no meta-object of their own, so findChildren cannot tell them apart.
  for (auto* child : root->findChildren<QWidget*>()) {
    if (auto* symbol = dynamic_cast<SymbolView*>(child); symbol && !SymbolGlyphs::knows(symbol->symbol()))
      out += symbol->symbol() + " ";
    if (auto* tile = dynamic_cast<IconTile*>(child); tile && !SymbolGlyphs::knows(tile->symbol()))
      out += tile->symbol() + " ";
  }
  return out;
}

// The account page's texts in the platform's named styles: the live title in title 2 (17 points)
// at semibold, the sign-in line in the headline style (13 points, bold), its detail in callout (12).
TEST(OnboardingAccountView, ItsTextsTakeThePlatformsTextStyles) {
  Flow f;
  OnboardingAccountView page(f.model, true, [] {});
  page.resize(OnboardingFlow::width, OnboardingFlow::height);
  const auto label = [&](const char* text) -> QLabel* {
    for (auto* l : page.findChildren<QLabel*>())
      if (l->text() == text) return l;
    return nullptr;
  };
  struct Case {
    const char* text;
    int pixels;
    QFont::Weight weight;
  } cases[] = {
      {"Your Mac is on your iPhone", 17, QFont::DemiBold},
      {"Not signed in", 13, QFont::Bold},
      {"Sign in on your iPhone to use it away from home.", 12, QFont::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto* l = label(c.text);
    ASSERT_TRUE(l) << text(&page);
    EXPECT_EQ(l->font().pixelSize(), c.pixels);
    EXPECT_EQ(l->font().weight(), c.weight);
  }
}

// Paired by code, the page waits until the device is listed (it said hello); then it turns
// green, its texts cross-fading, and names the device, without a page turn.
// The welcome page's card (18), the permissions page's tile (22) and its cards (14) are rounded
// rectangles with continuous corners.
TEST(OnboardingPages, TheirBoxesHaveContinuousCorners) {
  Flow f(false);
  OnboardingWelcomeView welcome(f.model, appAddress, [] {});
  welcome.resize(OnboardingFlow::width, OnboardingFlow::height);
  welcome.show();
  OnboardingPermissionsView permissions(f.model, false, [] {}, {});
  permissions.resize(OnboardingFlow::width, OnboardingFlow::height);
  permissions.show();
  settle();
  QWidget* tile = nullptr;
  // The kit's views carry no meta-object of their own: found by their C++ type.
  for (auto* w : permissions.findChildren<QWidget*>())
    if (auto* symbol = dynamic_cast<SymbolView*>(w); symbol && symbol->symbol() == "macbook.and.iphone")
      tile = symbol->parentWidget();
  ASSERT_TRUE(permissions.button("Allow"));
  struct Case {
    const char* name;
    QWidget* box;
    double radius;
  } cases[] = {
      {"the get-the-app card", welcome.qrCode()->parentWidget(), 18},
      {"the permissions tile", tile, 22},
      {"a permission card", permissions.button("Allow")->parentWidget(), 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.box);
    // The box's own shape: its outline, centred on the edge over the content, is left out.
    auto* edge = c.box->findChild<QWidget*>("edge", Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(edge);
    edge->hide();
    EXPECT_TRUE(cornercheck::continuousTopLeft(*c.box, c.radius));
    edge->show();
  }
}

// The get-the-app card's 1-point outline is centred on the card's edge: only its inner
// half lands on the card, so the outermost row of pixels carries half a line.
TEST(OnboardingPages, TheWelcomeCardsOutlineIsCentredOnItsEdge) {
  Flow f(false);
  OnboardingWelcomeView welcome(f.model, appAddress, [] {});
  welcome.resize(OnboardingFlow::width, OnboardingFlow::height);
  welcome.show();
  settle();
  QWidget* card = welcome.qrCode()->parentWidget();
  ASSERT_TRUE(card);
  QImage picture(card->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::black);
  {
    QPainter p(&picture);
    card->render(&p, QPoint(), QRegion(QRect(QPoint(), card->size())), QWidget::DrawChildren);
  }
  const int x = card->width() / 2;
  const int edgeRow = qRed(picture.pixel(x, 0));
  const int fillRow = qRed(picture.pixel(x, 3));
  const double wholeLine = OnboardingStyle::cardEdge().alphaF() * (255 - fillRow);
  EXPECT_NEAR(edgeRow - fillRow, wholeLine / 2, 2.0);
}

// The step pills, the primary and quiet buttons, the QR tile and the pair page's typed code and
// device chips are drawn with continuous corners too; the buttons' cut corners take no click.
TEST(OnboardingControls, TheirShapesHaveContinuousCorners) {
  Flow f(false);
  OnboardingSteps steps(0);
  int pressed = 0;
  OnboardingButton primary(OnboardingButton::Kind::primary, "Continue", [&] { ++pressed; });
  OnboardingButton quiet(OnboardingButton::Kind::quiet, "Back", [&] { ++pressed; });
  OnboardingQRCode qr(appAddress, 132);
  f.model->pairingSecret = VornPairingSecret(0x2468ace);
  const HostClock::WallTime seen{};
  f.model->iCloudDevices = std::vector<ICloudDevice>{{"a", "Ana's iPad", "iPad13,1", seen}};
  OnboardingPairView pair(f.model, std::nullopt, [] {}, {});
  pair.resize(OnboardingFlow::width, OnboardingFlow::height);
  pair.show();
  settle();
  QWidget* typed = pair.findChild<QWidget*>("typedCode");
  QWidget* chip = pair.findChild<QWidget*>("chip");
  ASSERT_TRUE(typed && chip);
  struct Case {
    const char* name;
    QWidget* shape;
    double radius;
  } cases[] = {
      {"the current step's pill", &steps, OnboardingSteps::pillHeight / 2.0},
      {"the primary button", &primary, OnboardingButton::radius},
      {"the quiet button", &quiet, OnboardingButton::radius},
      {"the QR code tile", &qr, OnboardingQRCode::radius},
      {"the typed code's capsule", typed, typed->height() / 2.0},
      {"a device chip", chip, chip->height() / 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(cornercheck::continuousTopLeft(*c.shape, c.radius));
  }
  for (OnboardingButton* b : {&primary, &quiet}) {
    b->show();
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(pressed, 0) << "a click in the cut corner";
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(OnboardingButton::radius, 1));
    EXPECT_EQ(pressed, 1) << "a click on the rounded area";
    pressed = 0;
  }
}

TEST(HostOnboardingView, ACodePairingTurnsThePageOnceTheDeviceIsListedAndNamesIt) {
  Flow f;
  f.model->introSeen = true;
  f.model->recommendedSkipped = true;
  HostOnboardingView view(f.model, appAddress);
  view.resize(OnboardingFlow::width, OnboardingFlow::height);
  view.show();
  turn();
  ASSERT_EQ(view.pageView().view, V::pair);
  auto* pair = dynamic_cast<OnboardingPairView*>(view.page());
  ASSERT_TRUE(pair);
  // The pairing window's own mark of a pairing is no device seen.
  f.model->pairedAt = HostClock::wallNow();
  turn();
  ASSERT_EQ(view.page(), pair);
  EXPECT_FALSE(pair->isPaired());
  f.model->pairedDevices = PairedDeviceList::List{PairedDevice("dev-1", std::string("vm"), {}, {})};
  settle();
  // The waiting texts fade out over the paired ones.
  EXPECT_EQ(pair->findChildren<QLabel*>("leaving", Qt::FindDirectChildrenOnly).size(), 2u);
  turn();
  EXPECT_TRUE(pair->findChildren<QLabel*>("leaving", Qt::FindDirectChildrenOnly).empty());
  ASSERT_EQ(view.page(), pair);
  ASSERT_TRUE(pair->isPaired());
  EXPECT_NE(text(pair).find("vm detected and paired"), std::string::npos) << text(pair);
}

TEST(HostOnboardingView, AFirstRunWalksFromWelcomeToTheAccountPageAndDoneFinishes) {
  Flow f(false);
  HostOnboardingView view(f.model, appAddress);
  view.resize(OnboardingFlow::width, OnboardingFlow::height);
  view.show();
  turn();
  ASSERT_EQ(view.pageView().view, V::welcome);
  auto* welcome = dynamic_cast<OnboardingWelcomeView*>(view.page());
  ASSERT_TRUE(welcome);
  EXPECT_EQ(welcome->size(), QSize(560, 720));
  EXPECT_NE(text(welcome).find("Welcome to Wendrel"), std::string::npos);
  EXPECT_EQ(unknownSymbols(welcome), "");
  EXPECT_EQ(readQr(grab(*welcome->qrCode())), appAddress);
  // "Copy link" puts the address on the Mac's pasteboard.
  welcome->share()->copyLink();
  EXPECT_EQ(f.mac->platform().pasteboard->string(std::string(platform::kPasteboardTypeString)), appAddress);
  EXPECT_EQ(welcome->share()->text().toStdString(), copiedTitle);  // the sign that it copied
  welcome->share()->openInBrowser();
  EXPECT_EQ(f.mac->journal("workspace.openURL").back().detail.at("url").as_string(), appAddress);
  // The share symbol stands before the title: a white glyph the width of the button grows by.
  {
    auto* button = welcome->share();
    ASSERT_FALSE(button->icon().isNull());
    const QImage glyph = button->icon().pixmap(button->iconSize()).toImage();
    int inked = 0;
    for (int y = 0; y < glyph.height(); ++y)
      for (int x = 0; x < glyph.width(); ++x)
        if (qAlpha(glyph.pixel(x, y)) > 128 && qGray(glyph.pixel(x, y)) > 200) ++inked;
    EXPECT_GT(inked, 10);
    QPushButton plain(button->text());
    plain.setStyleSheet(button->styleSheet());
    plain.setFont(button->font());
    EXPECT_GE(button->sizeHint().width(), plain.sizeHint().width() + button->iconSize().width());
  }
  // A new title or address changes the same button.
  auto* share = welcome->share();
  share->setItem("Send it", "https://wendrel.app/other");
  EXPECT_EQ(welcome->share(), share);
  EXPECT_EQ(share->text(), "Send it");
  share->copyLink();
  EXPECT_EQ(f.mac->platform().pasteboard->string(std::string(platform::kPasteboardTypeString)),
            "https://wendrel.app/other");

  // Return runs Continue.
  QTest::keyClick(&view, Qt::Key_Return);
  turn();
  EXPECT_TRUE(f.model->introSeen.get());
  ASSERT_EQ(view.pageView().view, V::permissions);
  auto* permissions = view.page();
  EXPECT_NE(text(permissions).find("Wendrel Host reopens by itself when both are on."), std::string::npos);
  EXPECT_EQ(unknownSymbols(permissions), "");
  EXPECT_FALSE(permissions->button("Not now"));
  EXPECT_FALSE(permissions->button("Continue"));
  // The first Allow prompts (the stand-in grants), the page shows it.
  auto* allow = permissions->button("Allow");
  ASSERT_TRUE(allow);
  allow->click();
  turn();
  EXPECT_EQ(f.defaults->flag("vorn.asked.Privacy_ScreenCapture"), true);
  ASSERT_TRUE(view.page()->button("Allow"));
  view.page()->button("Allow")->click();
  turn();
  EXPECT_EQ(f.defaults->flag("vorn.asked.Privacy_Accessibility"), true);
  // Both granted after launch: reopening, with its footer, and no primary button.
  EXPECT_EQ(f.model->onboardingStage(), OnboardingStage::reopening);
  EXPECT_TRUE(view.pageView().isReopening);
  EXPECT_NE(text(view.page()).find("Reopening…"), std::string::npos);

  // As after the restart: both in effect at launch, Full Disk Access missing.
  f.model->screenRecordingAtLaunch = true;
  f.model->accessibilityAtLaunch = true;
  turn();
  ASSERT_EQ(f.model->onboardingStage(), OnboardingStage::recommended);
  EXPECT_NE(text(view.page()).find("Without Full Disk Access, Find can't show everything on your Mac."),
            std::string::npos)
      << text(view.page());
  // Full Disk Access: Allow opens its pane and turns the card into Settings and Quit & Reopen.
  int reopened = 0;
  f.model->onQuitAndReopen = [&] { ++reopened; };
  auto* fdaAllow = view.page()->button("Allow");
  ASSERT_TRUE(fdaAllow);
  fdaAllow->click();
  turn();
  EXPECT_TRUE(f.model->askedFullDiskAccess.get());
  ASSERT_TRUE(view.page()->button("Quit & Reopen"));
  EXPECT_TRUE(view.page()->button("Settings"));
  // Drawn with its "&": Qt would take a lone "&" as a shortcut mark and draw "Quit _Reopen".
  const auto drawn = drawnText(view.page()->button("Quit & Reopen"));
  EXPECT_NE(drawn.find("Quit & Reopen"), std::string::npos) << drawn;
  view.page()->button("Quit & Reopen")->click();
  EXPECT_EQ(reopened, 1);
  EXPECT_NE(text(view.page()).find("then Quit & Reopen."), std::string::npos);
  // Not now (Return) skips to the pair page.
  QTest::keyClick(&view, Qt::Key_Return);
  turn();
  EXPECT_EQ(f.defaults->flag(DashboardModel::recommendedSkippedKey), true);
  ASSERT_EQ(view.pageView().view, V::pair);
  EXPECT_FALSE(view.pageView().pairedAt);
  f.model->pairingSecret = VornPairingSecret(0x2468ace);
  turn();
  auto* pair = dynamic_cast<OnboardingPairView*>(view.page());
  ASSERT_TRUE(pair);
  auto* code = pair->findChild<QLabel*>("manualCode");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->text().toStdString(), VornPairingSecret(0x2468ace).manualCode());
  EXPECT_NE(text(pair).find("Waiting for your iPhone…"), std::string::npos);
  EXPECT_FALSE(pair->button("Continue"));

  // A device pairs: the page turns green in place, names it and offers Continue.
  f.model->pairedDevices = PairedDeviceList::List{PairedDevice("dev-1", std::string("Ana's iPhone"), {}, {})};
  turn();
  ASSERT_EQ(view.page(), pair);
  EXPECT_TRUE(pair->isPaired());
  EXPECT_EQ(pair->canvas()->glow(), OnboardingStyle::greenGlow());
  EXPECT_NE(text(pair).find("Ana's iPhone detected and paired"), std::string::npos);
  // Its check bounced when the page turned paired.
  ASSERT_TRUE(pair->pairedCheck());
  EXPECT_EQ(pair->pairedCheck()->symbol(), "checkmark.circle.fill");
  EXPECT_TRUE(pair->pairedCheck()->bounceStartedAt());
  EXPECT_FALSE(pair->findChild<QLabel*>("manualCode"));
  ASSERT_TRUE(pair->button("Continue"));
  // Continue is the primary button: Return runs it.
  QTest::keyClick(&view, Qt::Key_Return);
  turn();
  ASSERT_EQ(view.pageView().view, V::account);
  EXPECT_NE(text(view.page()).find("Not signed in"), std::string::npos);
  EXPECT_EQ(unknownSymbols(view.page()), "");
  // Done runs the application's finish.
  int finished = 0;
  f.model->onFinishOnboarding = [&] { ++finished; };
  turn();
  ASSERT_TRUE(view.page()->button("Done"));
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(finished, 1);
  // Back revisits the pair page with the finished paired picture.
  view.page()->button("Back")->click();
  turn();
  EXPECT_EQ(view.pageView().view, V::pair);
  EXPECT_EQ(view.pageView().pairedAt, OnboardingFlow::distantPast());
  // Shown paired from the start: nothing changed, so the check keeps still.
  auto* revisited = dynamic_cast<OnboardingPairView*>(view.page());
  ASSERT_TRUE(revisited && revisited->pairedCheck());
  EXPECT_FALSE(revisited->pairedCheck()->bounceStartedAt());
  EXPECT_EQ(unknownSymbols(revisited), "");
}

}  // namespace corvane::onboardingviewtest
