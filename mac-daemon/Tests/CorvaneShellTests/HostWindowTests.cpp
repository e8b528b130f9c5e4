// The host window offscreen: the kit's blocks and their measures, the page
// frame at narrow and wide windows, the dashboard's sidebar, selection and
// Permissions mark, the root's switch from onboarding to a dashboard that
// starts at Home, the Home page over the model and its buttons, the account
// card's clicks, and the delegate's window: one window, its sizes per mode,
// its refresh while open, and what closing it does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <boost/asio/io_context.hpp>
#include <cmath>
#include <functional>

#include "../../../tests/e2e/ProgramRun.h"
#include "../CorvaneAppTests/DelegateSetup.h"
#include "../CorvaneAppTests/TempHome.h"
#include "CorvaneApp/AppDelegate.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/DeviceRegistry.h"
#include "CorvaneApp/EngineRunner.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Video/SleepAssertions.h"
#include "CorvaneShell/BundleIcon.h"
#include "CorvaneShell/DashboardCards.h"
#include "CorvaneShell/DashboardKit.h"
#include "CorvaneShell/DashboardPages.h"
#include "CorvaneShell/HomeSection.h"
#include "CorvaneShell/HostWindow.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneShell/VornTheme.h"
#include "CorvaneShell/VornWindowView.h"
#include "CorvaneShell/WendrelAccountCard.h"
#include "Support/CornerCheck.h"
#include "ShellFixture.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"

namespace corvane::hostwindowtest {

using namespace shelltest;
using namespace std::chrono_literals;

// A model on the stand-in Mac (whose grants are all given), onboarding finished unless told.
struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(io);
  std::shared_ptr<DashboardModel> model;

  explicit Fixture(bool finished = true) {
    application();
    DashboardModel::Environment env;
    env.defaults = platform::makeMemoryDefaults();
    env.rodaziSuite = platform::makeMemoryDefaults();
    env.platform = mac->platform();
    env.loginEnabled = [] { return false; };
    env.fullDiskAccess = [] { return true; };
    model = std::make_shared<DashboardModel>(std::move(env), std::string("tethra://pair?host=127.0.0.1&port=4820"),
                                             std::vector<std::string>{"127.0.0.1", "10.0.0.5"}, 4820);
    model->refresh();
    model->screenRecordingAtLaunch = model->screenRecording.get();
    model->accessibilityAtLaunch = model->accessibility.get();
    model->onboardingFinished = finished;
  }
};

// A rectangle of `w` inside `top`'s coordinates.
QRect within(QWidget* w, QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

// The tile's white ink on its colour at `size`, counted on a render at twice the points.
static int whiteInk(const std::function<void(QPainter&)>& draw, double size) {
  QImage image(int(size * 2), int(size * 2), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    draw(p);
  }
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 200) ++ink;
  return ink;
}

// A tile's symbol is drawn at a semibold weight: its lines carry more ink than the regular glyph's.
TEST(DashboardKit, TileSymbolsAreSemibold) {
  application();
  for (const char* symbol : {"globe", "chevron.right", "iphone"}) {
    const double size = 44;
    IconTile tile(symbol, QColor(0, 0, 0), size);
    const int tileInk = whiteInk([&](QPainter& p) { tile.render(&p, QPoint(), QRegion(), QWidget::DrawChildren); }, size);
    const double glyph = IconTile::symbolSize(size);
    const QRectF box((size - glyph) / 2, (size - glyph) / 2, glyph, glyph);
    const int regular = whiteInk([&](QPainter& p) { SymbolGlyphs::paint(p, symbol, box, Qt::white); }, size);
    const int semibold =
        whiteInk([&](QPainter& p) { SymbolGlyphs::paint(p, symbol, box, Qt::white, IconTile::symbolWeight); }, size);
    EXPECT_GT(IconTile::symbolWeight, 1.0);
    EXPECT_GT(tileInk, regular) << symbol;
    EXPECT_NEAR(tileInk, semibold, semibold / 20) << symbol;
  }
}

TEST(DashboardKit, TilesHeadersAndTheThemeHaveTheirMeasures) {
  application();
  EXPECT_NEAR(IconTile::cornerRadius(44), 11.88, 1e-9);
  EXPECT_NEAR(IconTile::symbolSize(44), 22.88, 1e-9);
  EXPECT_NEAR(IconTile::cornerRadius(26), 7.02, 1e-9);
  EXPECT_NEAR(IconTile::symbolSize(26), 13.52, 1e-9);

  PageHeader settings(DashSection::settings, "How it starts.");
  EXPECT_EQ(settings.title()->text(), "Settings");
  EXPECT_EQ(settings.tile()->symbol(), "gearshape.fill");
  EXPECT_EQ(settings.tile()->color(), SystemColors::gray());
  EXPECT_EQ(settings.tile()->tileSize(), 44);
  PageHeader rodazi(DashSection::rodazi, "");
  EXPECT_EQ(rodazi.title()->text(), "Rodazi");
  EXPECT_EQ(rodazi.tile()->symbol(), "sparkles");
  EXPECT_EQ(rodazi.tile()->color(), SystemColors::purple());
  // A long subtitle wraps instead of being cut.
  PageHeader wordy(DashSection::devices, std::string(40, 'w') + " " + std::string(200, 'x'));
  wordy.resize(400, wordy.heightForWidth(400));
  EXPECT_TRUE(wordy.subtitle()->wordWrap());

  // Every page section's glyph and every colour of the content has its own shape and value.
  for (DashSection s : DashSections::allCases) EXPECT_TRUE(SymbolGlyphs::knows(DashSections::symbol(s)));
  for (const char* name : {"macwindow", "macwindow.on.rectangle", "xmark.circle.fill", "checkmark.icloud.fill", "icloud",
                           "person.crop.circle.badge.exclamationmark", "wifi.exclamationmark",
                           "exclamationmark.icloud.fill", "qrcode", "link", "chevron.right"})
    EXPECT_TRUE(SymbolGlyphs::knows(name)) << name;
  EXPECT_EQ(SystemColors::named("systemTeal"), SystemColors::teal());
  EXPECT_EQ(SystemColors::named("systemIndigo"), SystemColors::indigo());
  EXPECT_EQ(SystemColors::named("systemPurple"), SystemColors::purple());

  // The theme's Display P3 colours, shown in sRGB: the P3 primaries mapped through the standard matrix.
  auto expected = [](double r, double g, double b) {
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto encoded = [](double c) {
      c = std::clamp(c, 0.0, 1.0);
      return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    };
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    return std::array<double, 3>{encoded(1.2249 * lr - 0.2247 * lg), encoded(-0.0420 * lr + 1.0419 * lg),
                                 encoded(-0.0197 * lr - 0.0786 * lg + 1.0979 * lb)};
  };
  struct Colour {
    QColor shown;
    double r, g, b;
  } colours[] = {{VornTheme::navy(), 0.04, 0.13, 0.36},
                 {VornTheme::azure(), 0.15, 0.53, 0.98},
                 {VornTheme::sky(), 0.55, 0.80, 1.0}};
  for (const auto& c : colours) {
    const auto e = expected(c.r, c.g, c.b);
    EXPECT_NEAR(c.shown.redF(), e[0], 0.01);
    EXPECT_NEAR(c.shown.greenF(), e[1], 0.01);
    EXPECT_NEAR(c.shown.blueF(), e[2], 0.01);
  }
  EXPECT_NE(VornTheme::azure(), QColor::fromRgbF(0.15f, 0.53f, 0.98f));
  const auto hero = VornTheme::hero(QRectF(0, 0, 100, 50));
  EXPECT_EQ(hero.start(), QPointF(0, 0));
  EXPECT_EQ(hero.finalStop(), QPointF(100, 50));
  ASSERT_EQ(hero.stops().size(), 2);
  EXPECT_EQ(hero.stops()[0].second, VornTheme::navy());
  EXPECT_NEAR(hero.stops()[1].second.alphaF(), 0.95, 0.01);
}

TEST(DashboardKit, CardsAndRowsShowWhatTheyAreGiven) {
  application();
  SectionCard titled(std::string("Status"));
  ASSERT_TRUE(titled.caption());
  EXPECT_EQ(titled.caption()->text(), "STATUS");
  EXPECT_NEAR(titled.caption()->font().letterSpacing(), 0.6, 0.01);
  SectionCard bare(std::nullopt);
  EXPECT_EQ(bare.caption(), nullptr);

  // An absent or empty detail shows the title alone; a row made without trailing views has none.
  for (std::optional<std::string> detail : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SettingsRow row("iphone", SystemColors::teal(), "iPhone", detail);
    EXPECT_EQ(row.detail(), nullptr);
    EXPECT_EQ(row.trailing()->count(), 0);
    EXPECT_EQ(row.tile()->tileSize(), 26);
    StatusHeader header("globe", SystemColors::blue(), "Away", detail);
    EXPECT_EQ(header.detail(), nullptr);
  }
  SettingsRow detailed("iphone", SystemColors::teal(), "iPhone", std::string(300, 'd'));
  ASSERT_TRUE(detailed.detail());
  EXPECT_TRUE(detailed.detail()->wordWrap());

  InfoRow mono("Address", "192.168.1.20:4820 and a long value after it", true);
  EXPECT_EQ(mono.label()->width(), InfoRow::labelWidth);
  EXPECT_TRUE(mono.value()->font().fixedPitch() || mono.value()->font().styleHint() == QFont::Monospace ||
              QFontInfo(mono.value()->font()).fixedPitch());
  EXPECT_TRUE(mono.value()->textInteractionFlags() & Qt::TextSelectableByMouse);

  AdvancedDisclosure more("Advanced");
  more.addContent(new QLabel("inside"));
  more.show();
  settle();
  EXPECT_FALSE(more.isOpen());
  EXPECT_FALSE(more.content()->isVisible());
  // Its chevron is the kit's own, not the platform style's arrow, and turns down when open.
  EXPECT_EQ(more.toggle()->arrowType(), Qt::NoArrow);
  const QImage closedChevron = more.toggle()->icon().pixmap(QSize(12, 12)).toImage();
  ASSERT_FALSE(closedChevron.isNull());
  EXPECT_EQ(more.toggle()->accessibleDescription(), "collapsed");
  QTest::mouseClick(more.toggle(), Qt::LeftButton);
  EXPECT_TRUE(more.isOpen());
  EXPECT_TRUE(more.content()->isVisible());
  EXPECT_NE(more.toggle()->icon().pixmap(QSize(12, 12)).toImage(), closedChevron);
  EXPECT_EQ(more.toggle()->accessibleDescription(), "expanded");

  Badge badge("On screen", SystemColors::green());
  EXPECT_EQ(badge.tint(), SystemColors::green());
  EXPECT_EQ(badge.sizeHint().width(), badge.fontMetrics().horizontalAdvance("On screen") + 12);

  // The whole link card is the button: a click between its texts and its chevron runs it.
  int runs = 0;
  LinkCard link("globe", "Away from home", "Reach this Mac", [&] { ++runs; });
  link.resize(600, link.sizeHint().height());
  link.show();
  settle();
  QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(480, link.height() / 2));
  EXPECT_EQ(runs, 1);
  // Inside the button its detail is drawn in the secondary colour, its title in the primary one.
  {
    const auto labels = link.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    const QImage picture = link.grab().toImage();
    auto darkest = [&](QLabel* label) {
      int least = 3 * 255;
      const QRect box = label->geometry();
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
          const QRgb px = picture.pixel(x, y);
          least = std::min(least, qRed(px) + qGreen(px) + qBlue(px));
        }
      return least;
    };
    EXPECT_LT(darkest(labels[0]), 3 * 60) << "the title is primary text";
    EXPECT_GT(darkest(labels[1]), 3 * 90) << "the detail is secondary text, not the button's text colour";
  }

  // Segments: a selection that names none shows none; a choice replaces it.
  std::string chosen = "nowhere";
  auto* tabs = SubTabs::make<std::string>({"overview", "skills"}, [&] { return chosen; },
                                          [&](std::string t) { chosen = std::move(t); },
                                          [](const std::string& t) { return "Tab " + t; });
  std::unique_ptr<SubTabs> owned(tabs);
  EXPECT_EQ(tabs->count(), 2u);
  EXPECT_EQ(tabs->selection(), std::nullopt);
  QTest::mouseClick(static_cast<QToolButton*>(tabs->segment(1)), Qt::LeftButton);
  EXPECT_EQ(chosen, "skills");
  EXPECT_EQ(tabs->selection(), 1u);
  EXPECT_EQ(static_cast<QToolButton*>(tabs->segment(0))->text(), "Tab overview");
}

// A link card's icon takes the dashboard's tint and its chevron is semibold.
TEST(DashboardKit, ALinkCardsIconIsInTheTintAndItsChevronSemibold) {
  application();
  LinkCard link("globe", "Away from home", "Reach this Mac", [] {});
  // The kit's views carry no meta-object of their own: found by their C++ type.
  std::vector<SymbolView*> symbols;
  for (auto* w : link.findChildren<QWidget*>())
    if (auto* symbol = dynamic_cast<SymbolView*>(w)) symbols.push_back(symbol);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0]->color(), VornTheme::azure());
  SymbolView* chevron = symbols[1];
  ASSERT_EQ(chevron->symbol(), "chevron.right");
  const double side = chevron->width();
  const int drawn = whiteInk(
      [&](QPainter& p) {
        SymbolView white("chevron.right", Qt::white, 13);
        white.setWeight(chevron->weight());
        white.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
      },
      side);
  const int regular = whiteInk(
      [&](QPainter& p) {
        SymbolView white("chevron.right", Qt::white, 13);
        white.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
      },
      side);
  EXPECT_EQ(chevron->weight(), IconTile::symbolWeight);
  EXPECT_GT(drawn, regular);
}

// An info row's label and value stand on one first baseline, a fixed-pitch value too.
TEST(DashboardKit, AnInfoRowsLabelAndValueShareTheFirstBaseline) {
  application();
  for (bool monospaced : {false, true}) {
    InfoRow row("Address", "HHHH", monospaced);
    row.resize(400, row.sizeHint().height());
    row.show();
    settle();
    auto baseline = [&](QLabel* label) {
      const QRect inside = label->contentsRect();
      return label->mapTo(&row, QPoint(0, inside.top())).y() + QFontMetrics(label->font()).ascent();
    };
    EXPECT_EQ(baseline(row.label()), baseline(row.value())) << monospaced;
    // The ink says the same: the last row of ink of two texts without descenders.
    const QImage picture = row.grab().toImage();
    auto lastInk = [&](QLabel* label) {
      const QRect box = within(label, &row);
      int last = -1;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
          if (qGray(picture.pixel(x, y)) < 160) last = y;
      return last;
    };
    EXPECT_NEAR(lastInk(row.label()), lastInk(row.value()), 1) << monospaced;
  }
}

// The semantic colours and the card surface follow the application's light or dark look.
TEST(DashboardKit, TheSemanticColoursFollowTheLightOrDarkAppearance) {
  application();
  const QPalette before = QApplication::palette();
  EXPECT_FALSE(SystemColors::isDark());
  EXPECT_EQ(SystemColors::label(), QColor(0, 0, 0));
  EXPECT_EQ(SystemColors::controlBackground(), QColor(255, 255, 255));
  // A card made in the light look takes the dark one as the palette changes.
  SectionCard madeLight(std::string("Status"));
  InfoRow rowLight("Address", "1.2.3.4", false);
  EXPECT_LT(madeLight.caption()->palette().color(QPalette::WindowText).lightness(), 128);
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  settle();
  EXPECT_TRUE(SystemColors::isDark());
  EXPECT_GT(madeLight.caption()->palette().color(QPalette::WindowText).lightness(), 200);
  EXPECT_GT(rowLight.label()->palette().color(QPalette::WindowText).lightness(), 200);
  EXPECT_EQ(SystemColors::label(), QColor(255, 255, 255));
  EXPECT_GT(SystemColors::secondaryLabel().lightness(), 200);
  EXPECT_GT(SystemColors::tertiaryLabel().lightness(), 200);
  EXPECT_LT(SystemColors::controlBackground().lightness(), 60);
  EXPECT_EQ(SystemColors::named("labelColor"), QColor(255, 255, 255));
  {
    CardSurface card;
    card.resize(80, 40);
    const QImage picture = card.grab().toImage();
    EXPECT_LT(qGray(picture.pixel(40, 20)), 60) << "a dark card, not a white one";
    SectionCard titled(std::string("Status"));
    EXPECT_GT(titled.caption()->palette().color(QPalette::WindowText).lightness(), 200);
  }
  QApplication::setPalette(before);
  EXPECT_FALSE(SystemColors::isDark());
}

// Between settings rows the line starts under their titles: a 26-point tile
// and the row's 12 points of spacing in, then on to the trailing edge.
TEST(DashboardKit, ARowDividerStartsUnderTheRowsTitles) {
  application();
  EXPECT_EQ(RowDivider::inset, 26 + 12);
  QWidget ground;
  ground.setAutoFillBackground(true);
  QPalette palette = ground.palette();
  palette.setColor(QPalette::Window, Qt::black);
  ground.setPalette(palette);
  ground.resize(200, 1);
  auto* divider = new RowDivider(&ground);
  divider->setGeometry(0, 0, 200, 1);
  const QImage picture = ground.grab().toImage();
  const QRgb bare = picture.pixel(0, 0);
  EXPECT_EQ(picture.pixel(RowDivider::inset - 1, 0), bare);
  EXPECT_NE(picture.pixel(RowDivider::inset, 0), bare);
  EXPECT_NE(picture.pixel(199, 0), bare);
}

TEST(DashboardKit, AnAppIconIsTheWorkspacesOrAGrayWindowTile) {
  Fixture f;
  auto workspace = f.mac->platform().workspace;
  AppIconImage installed(workspace, std::string("com.qorm.sim.TextPad"), 50);
  EXPECT_TRUE(installed.hasIcon());
  EXPECT_EQ(installed.fallback(), nullptr);
  EXPECT_EQ(installed.size(), QSize(50, 50));
  for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>("com.example.none")}) {
    AppIconImage missing(workspace, id, 50);
    EXPECT_FALSE(missing.hasIcon());
    ASSERT_TRUE(missing.fallback());
    EXPECT_EQ(missing.fallback()->symbol(), "macwindow");
    EXPECT_EQ(missing.fallback()->color(), SystemColors::gray());
    EXPECT_EQ(missing.fallback()->size(), QSize(43, 43));
    EXPECT_EQ(missing.fallback()->geometry().center(), QRect(0, 0, 50, 50).center());
  }
}

TEST(BundleIcon, AMissingPictureIsLookedUpAgainAndALoadedOneIsKept) {
  application();
  const auto folder = std::filesystem::temp_directory_path() / ("vorn-bundle-icon-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  struct Gone {
    std::filesystem::path p;
    ~Gone() { std::filesystem::remove_all(p); }
  } gone{folder};
  BundleIcon::useResources(folder);
  EXPECT_EQ(BundleIcon::logo(), std::nullopt);
  // Unreadable: nothing, and not kept.
  TempHome::write(folder / "wendrel-logo-dark.png", "not a picture");
  EXPECT_EQ(BundleIcon::logo(), std::nullopt);
  QImage logo(28, 16, QImage::Format_ARGB32);
  logo.fill(Qt::white);
  ASSERT_TRUE(logo.save(QString::fromStdString((folder / "wendrel-logo-dark.png").string())));
  ASSERT_TRUE(BundleIcon::logo());
  EXPECT_EQ(BundleIcon::logo()->size(), QSize(28, 16));
  // Once loaded it is kept, whatever happens to the file.
  std::filesystem::remove(folder / "wendrel-logo-dark.png");
  EXPECT_TRUE(BundleIcon::logo());
  EXPECT_EQ(BundleIcon::icns("icon-vorn-host"), std::nullopt);
  BundleIcon::useResources(std::nullopt);
}

#ifdef VORN_HOST_PROGRAM
TEST(BundleIcon, ThePackagesLogoAndIconFileRead) {
  application();
  BundleIcon::useResources(std::filesystem::path(VORN_HOST_PROGRAM).parent_path().parent_path() / "Resources");
  ASSERT_TRUE(BundleIcon::logo());
  EXPECT_GT(BundleIcon::logo()->width(), 0);
  // The icon file goes through the image-format plugins' reader of Apple icon files.
  ASSERT_TRUE(BundleIcon::appIcon());
  EXPECT_GE(BundleIcon::appIcon()->width(), 128);
  BundleIcon::useResources(std::nullopt);
}
#endif

TEST(HostWindowFrame, AtAnyWidthTheBlocksStartAt22And22AndAreNeverWiderThan676) {
  Fixture f;
  for (int width : {820, 1400}) {
    SCOPED_TRACE(width);
    HostWindow window(f.model, {});
    window.resize(width, 640);
    window.show();
    settle();
    auto* dashboard = window.root()->dashboard();
    ASSERT_TRUE(dashboard);
    EXPECT_EQ(dashboard->sidebar()->width(), MacDashboardView::sidebarWidth);
    auto* home = dynamic_cast<HomeSection*>(dashboard->page());
    ASSERT_TRUE(home);
    auto* scaffold = home->scaffold();
    const auto blocks = scaffold->blocks();
    ASSERT_EQ(blocks.size(), 3u);
    QWidget* area = scaffold->viewport();
    EXPECT_EQ(within(blocks.front(), area).topLeft(), QPoint(22, 22));
    for (QWidget* block : blocks) {
      EXPECT_EQ(within(block, area).x(), 22);
      EXPECT_LE(block->width(), 676);
    }
    // Below the blocks the page shows the window's own ground.
    window.dress(false);
    const QImage picture = grab(window);
    EXPECT_EQ(picture.pixelColor(width - 60, 620).rgb(), window.palette().color(QPalette::Window).rgb());
    // A wide page keeps its column at 676 points of content; a narrow one uses what there is.
    if (width == 1400) EXPECT_EQ(blocks.front()->width(), 676);
    else EXPECT_EQ(blocks.front()->width(), area->width() - 44);
  }
}

TEST(HostWindowFrame, TheSidebarListsTwoGroupsAndMarksPermissionsWhileAGrantIsMissing) {
  Fixture f;
  f.model->screenRecording = false;
  MacDashboardView dashboard(f.model, {});
  dashboard.show();
  settle();
  EXPECT_TRUE(dashboard.permissionsMarked());
  // Rows in the order of the groups, at least 34 points high; the gap between the groups takes no selection.
  std::vector<std::string> rows;
  for (int i = 0; i < dashboard.sidebar()->count(); ++i) {
    auto* item = dashboard.sidebar()->item(i);
    if (!(item->flags() & Qt::ItemIsSelectable)) {
      rows.push_back("|");
      continue;
    }
    EXPECT_GE(item->sizeHint().height(), MacDashboardView::rowHeight);
    rows.push_back(item->data(Qt::UserRole + 1).toString().toStdString());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"home", "devices", "remoteAccess", "rodazi", "|", "permissions", "settings"}));
  f.model->screenRecording = true;
  settle();
  EXPECT_FALSE(dashboard.permissionsMarked());
  // A grant given after launch needs a restart: marked again.
  f.model->accessibilityAtLaunch = false;
  settle();
  EXPECT_TRUE(f.model->needsRestart());
  EXPECT_TRUE(dashboard.permissionsMarked());
}

TEST(HostWindowFrame, SelectionFollowsClicksAndTheHomePagesActionsAndNoneShowsHome) {
  Fixture f;
  MacDashboardView dashboard(f.model, {});
  dashboard.show();
  settle();
  EXPECT_EQ(dashboard.selection(), DashSection::home);
  EXPECT_EQ(dashboard.navigationTitle(), "Home");
  auto* home = dynamic_cast<HomeSection*>(dashboard.page());
  ASSERT_TRUE(home);
  // "Pair a device" leads to Devices; a new page each time a section is chosen.
  QTest::mouseClick(home->heroButtons()[0], Qt::LeftButton);
  settle();
  EXPECT_EQ(dashboard.selection(), DashSection::devices);
  EXPECT_EQ(dashboard.navigationTitle(), "Devices");
  EXPECT_EQ(dashboard.navigationTitleLabel()->text(), "Devices") << "the title heads the detail column";
  EXPECT_TRUE(dashboard.navigationTitleLabel()->isVisible());
  EXPECT_TRUE(dynamic_cast<DevicesSection*>(dashboard.page()));
  dashboard.sidebar()->setCurrentItem(dashboard.row(DashSection::home));
  settle();
  home = dynamic_cast<HomeSection*>(dashboard.page());
  ASSERT_TRUE(home);
  QTest::mouseClick(home->heroButtons()[2], Qt::LeftButton);
  settle();
  EXPECT_EQ(dashboard.selection(), DashSection::remoteAccess);
  EXPECT_TRUE(dynamic_cast<RemoteAccessSection*>(dashboard.page()));
  struct Case {
    DashSection section;
    const char* title;
  } cases[] = {{DashSection::rodazi, "Rodazi"}, {DashSection::permissions, "Permissions"},
               {DashSection::settings, "Settings"}};
  for (const auto& c : cases) {
    QRect at = dashboard.sidebar()->visualItemRect(dashboard.row(c.section));
    QTest::mouseClick(dashboard.sidebar()->viewport(), Qt::LeftButton, {}, at.center());
    settle();
    EXPECT_EQ(dashboard.selection(), c.section);
    EXPECT_EQ(dashboard.navigationTitle(), c.title);
    EXPECT_EQ(dashboard.navigationTitleLabel()->text().toStdString(), c.title);
  }
  // The list cleared: Home under the title "Home".
  dashboard.sidebar()->setCurrentItem(nullptr);
  settle();
  EXPECT_EQ(dashboard.selection(), std::nullopt);
  EXPECT_EQ(dashboard.navigationTitle(), "Home");
  EXPECT_EQ(dashboard.navigationTitleLabel()->text(), "Home");
  EXPECT_TRUE(dynamic_cast<HomeSection*>(dashboard.page()));
}

TEST(HostWindowFrame, TheRootFadesToOnboardingAndBackToADashboardAtHome) {
  Fixture f;
  HostWindow window(f.model, {});
  window.resize(900, 640);
  window.show();
  settle();
  auto* root = window.root();
  ASSERT_FALSE(root->showsOnboarding());
  auto* first = root->dashboard();
  first->sidebar()->setCurrentItem(first->row(DashSection::settings));
  settle();
  // Closing and opening again keeps the same dashboard and its selection.
  window.close();
  window.show();
  settle();
  EXPECT_EQ(root->dashboard(), first);
  EXPECT_EQ(first->selection(), DashSection::settings);

  f.model->screenRecording = false;
  settle();
  EXPECT_TRUE(root->showsOnboarding());
  EXPECT_EQ(root->dashboard(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return root->current()->graphicsEffect() == nullptr; }, 10000));
  f.model->screenRecording = true;
  settle();
  EXPECT_FALSE(root->showsOnboarding());
  ASSERT_TRUE(root->dashboard());
  EXPECT_EQ(root->dashboard()->selection(), DashSection::home);
  EXPECT_EQ(root->current(), root->dashboard());
  // Once the fade is over the page draws plainly again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return root->current()->graphicsEffect() == nullptr; }, 10000));
}

// The hero card has 18-point continuous corners and its pills are capsules eased into their sides.
TEST(HomePage, TheHeroAndItsPillsHaveContinuousCorners) {
  Fixture f;
  HomeSection home(f.model, [](int64_t) {}, [] {}, [] {}, [] {});
  home.resize(900, 640);
  home.show();
  settle();
  ASSERT_TRUE(home.hero());
  EXPECT_TRUE(cornercheck::continuousTopLeft(*home.hero(), 18));
  ASSERT_EQ(home.heroButtons().size(), 3u);
  for (auto* pill : home.heroButtons()) {
    SCOPED_TRACE(pill->text().toStdString());
    EXPECT_TRUE(cornercheck::continuousTopLeft(*pill, pill->height() / 2.0));
  }
}

TEST(HomePage, TheHeroTabsAndButtonsFollowTheModel) {
  Fixture f;
  std::vector<int64_t> closed;
  int disconnects = 0, pairs = 0;
  HomeSection home(f.model, [&](int64_t id) { closed.push_back(id); }, [&] { ++disconnects; }, [&] { ++pairs; }, [] {});
  home.resize(900, 640);
  home.show();
  settle();
  EXPECT_EQ(home.headline()->text(), "Ready for your iPhone and iPad");
  EXPECT_EQ(home.statusText()->text(), "Waiting for a device");
  EXPECT_EQ(home.disconnect(), nullptr);
  EXPECT_EQ(home.addressLine()->text(), "127.0.0.1:4820   10.0.0.5:4820");
  EXPECT_TRUE(home.closeButtons().empty());

  // "Copy pairing link" replaces what the pasteboard held.
  f.mac->platform().pasteboard->clearContents();
  f.mac->platform().pasteboard->writeItems({platform::PasteboardItem{{{platform::kPasteboardTypeString, "old"}}}});
  QTest::mouseClick(home.heroButtons()[1], Qt::LeftButton);
  EXPECT_EQ(f.mac->platform().pasteboard->items().size(), 1u);
  EXPECT_EQ(f.mac->platform().pasteboard->string(platform::kPasteboardTypeString),
            "tethra://pair?host=127.0.0.1&port=4820");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "tethra://pair?host=127.0.0.1&port=4820");
  // The pill keeps its own title: copying shows nothing of its own.
  EXPECT_EQ(home.heroButtons()[1]->text().toStdString(), "Copy pairing link");

  // Tabs and a viewer arrive with the next refresh: one draw for the burst.
  TabInfo a, b;
  a.id = 5;
  a.app = "TextPad";
  a.title = "Notes.txt";
  a.bundleId = "com.qorm.sim.TextPad";
  b.id = 6;
  b.app = "Browser";
  f.model->status = EngineStatus(1, "Screen", 1512, 982);
  f.model->tabs = std::vector<TabInfo>{a, b};
  f.model->activeTab = 6;
  settle();
  EXPECT_EQ(home.headline()->text(), "Your Mac is on your device");
  EXPECT_EQ(home.statusText()->text().toStdString(), "1 device connected \u00b7 Screen \u00b7 1512 \u00d7 982");
  ASSERT_TRUE(home.disconnect());
  EXPECT_EQ(home.disconnect()->text(), "Disconnect");
  ASSERT_EQ(home.closeButtons().size(), 2u);
  EXPECT_EQ(home.closeButtons()[0]->toolTip(), "Close this window on the device");
  QTest::mouseClick(home.closeButtons()[1], Qt::LeftButton);
  QTest::mouseClick(home.disconnect(), Qt::LeftButton);
  EXPECT_EQ(closed, std::vector<int64_t>{6});
  EXPECT_EQ(disconnects, 1);
  // The row stays until the model's list changes.
  settle();
  EXPECT_EQ(home.closeButtons().size(), 2u);
  f.model->tabs = std::vector<TabInfo>{a};
  settle();
  EXPECT_EQ(home.closeButtons().size(), 1u);
  EXPECT_EQ(home.content().tabs[0].name, "TextPad");

  // The account card asks the page to pair.
  ASSERT_TRUE(home.accountCard()->button());
  EXPECT_EQ(home.accountCard()->state(), HostAccountState::disconnected);
  QTest::mouseClick(home.accountCard()->button(), Qt::LeftButton);
  EXPECT_EQ(pairs, 1);
}

TEST(AccountCardView, TheRowFollowsTheModelsStatusAndConnectAgainForgetsTheTokenBeforePairing) {
  application();
  auto model = RodaziModel::placeholder();
  std::vector<std::string> calls;
  WendrelAccountCard card(model, [&] { calls.push_back(model->cloud.get().tokenStored ? "pair with token" : "pair"); });
  card.show();
  settle();
  ASSERT_TRUE(card.card()->caption());
  EXPECT_EQ(card.card()->caption()->text(), "WENDREL");
  EXPECT_EQ(card.state(), HostAccountState::disconnected);
  EXPECT_EQ(card.row()->title()->text(), "Connect Wendrel");
  ASSERT_TRUE(card.button());
  EXPECT_EQ(card.button()->text(), "Connect this Mac");
  // A standard push button: no style sheet of the kit's, the platform's bevel.
  EXPECT_TRUE(card.button()->styleSheet().isEmpty());
  ASSERT_TRUE(qobject_cast<QPushButton*>(card.button()));
  EXPECT_FALSE(qobject_cast<QPushButton*>(card.button())->isFlat());

  auto status = model->cloud.get();
  status.isChecking = true;
  model->cloud = status;
  settle();
  EXPECT_EQ(card.state(), HostAccountState::checking);
  EXPECT_EQ(card.button(), nullptr);
  ASSERT_TRUE(card.spinner());
  EXPECT_EQ(card.row()->title()->text().toStdString(), "Connecting to Wendrel\u2026");

  // Signed out: the placeholder holds no token store, so forgetting leaves no token, then pairing starts.
  status.isChecking = false;
  status.tokenStored = true;
  status.issue = HostAccountIssue::invalid;
  model->cloud = status;
  settle();
  EXPECT_EQ(card.state(), HostAccountState::signedOut);
  ASSERT_TRUE(card.button());
  EXPECT_EQ(card.button()->text(), "Connect again");
  QTest::mouseClick(card.button(), Qt::LeftButton);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(model->cloud.get().tokenStored) << "the token is forgotten before pairing starts";
}

// ---- The delegate's host window, over the tray view offscreen, in virtual time.

// Below the kernel's range for outgoing connections: a port it hands out for port 0 can be taken by
// another test's connection before the engine binds it.
int64_t freeTcpPort() { return e2e::freeLoopbackPort(); }

struct DelegateWindow : VirtualTimeHome {
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<TrayShell> shell;
  std::shared_ptr<AppDelegate> delegate;
  std::vector<std::string> lines;

  void SetUp() override {
    VirtualTimeHome::SetUp();
    application();
    mac = platform::sim::SimMac::withDefaultScene(ctx);
    shell = std::make_shared<TrayShell>(nullptr);
    write(folder() / "config.json", "{\"token\":\"host-window-token-0123456789abcdef\",\"host\":\"127.0.0.1\",\"port\":" +
                                        std::to_string(freeTcpPort()) + ",\"fps\":30,\"width\":1000,\"quality\":0.6,\"tls\":false}");
  }
  void TearDown() override {
    if (delegate) {
      bool done = false;
      delegate->willTerminate([&] { done = true; });
      driver->runFor(6s);
    }
    delegate.reset();
    shell.reset();
    VirtualTimeHome::TearDown();
  }
  void launch(platform::Platform platform) {
    auto setup = test::delegateSetup(ctx, std::move(platform), defaults, folder(), [this](const std::string& line) { lines.push_back(line); });
    setup.shell = shell;
    setup.rodaziSuite = platform::makeMemoryDefaults();
    delegate = AppDelegate::make(std::move(setup));
    delegate->didFinishLaunching();
    driver->poll();
    settle();
  }
  int count(std::string_view text) const {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) == 0; }));
  }
  HostWindow* window() const { return shell->hostWindow(); }
};

TEST_F(DelegateWindow, AFirstRunOpensOneOnboardingWindowAndFinishingItTurnsItIntoTheDashboard) {
  launch(mac->platform());
  // Onboarding unfinished: the window opened at launch, fixed at 560 × 720, dark.
  ASSERT_TRUE(window()) << [&] {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }();
  EXPECT_TRUE(shell->hostWindowVisible());
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
  EXPECT_TRUE(window()->root()->showsOnboarding());
  EXPECT_EQ(window()->size(), QSize(560, 720));
  EXPECT_EQ(window()->minimumSize(), QSize(560, 720));
  EXPECT_EQ(window()->maximumSize(), QSize(560, 720));
  EXPECT_TRUE(window()->dressedDark());
  EXPECT_EQ(window()->windowTitle(), "Wendrel Host");
  EXPECT_TRUE(delegate->dashboardRefreshing());
  // Opening again makes no second window.
  HostWindow* first = window();
  delegate->openDashboard();
  EXPECT_EQ(window(), first);

  // Done: the next refresh switches the window to the dashboard's size, centred, in the system's look.
  delegate->dashboardModel()->onFinishOnboarding.get()();
  settle();
  EXPECT_EQ(count("onboarding concluído · a janela vira o painel"), 1);
  EXPECT_FALSE(window()->root()->showsOnboarding());
  EXPECT_EQ(window()->size(), QSize(900, 640));
  EXPECT_EQ(window()->minimumSize(), QSize(820, 580));
  EXPECT_EQ(window()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  EXPECT_FALSE(window()->dressedDark());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((window()->frameGeometry().center() - screen.center()).manhattanLength(), 2);
  // Finishing again logs nothing more.
  delegate->finishOnboarding();
  EXPECT_EQ(count("onboarding concluído"), 1);
}

TEST_F(DelegateWindow, ADashboardWindowOfTheModesSizeStaysWhereItIsAndAResizedOneKeepsItsSizeUntilASwitch) {
  defaults->set(AppDelegate::welcomeSeenKey, true);
  launch(mac->platform());
  // Onboarding finished and every grant given: no window at launch; the tray opens it.
  EXPECT_FALSE(window());
  delegate->openDashboard();
  ASSERT_TRUE(window());
  EXPECT_EQ(window()->size(), QSize(900, 640));
  window()->move(37, 41);
  const QPoint placed = window()->pos();
  delegate->syncWindowSize();
  EXPECT_EQ(window()->pos(), placed);
  EXPECT_EQ(window()->size(), QSize(900, 640));
  // The owner's own size survives the refreshes that change no mode.
  window()->resize(1000, 700);
  driver->runFor(5s);
  settle();
  EXPECT_EQ(window()->size(), QSize(1000, 700));
  EXPECT_EQ(window()->pos(), placed);
  // A switch to onboarding and back resizes and centres.
  mac->setPrivacyState("screenRecording", platform::PrivacyState::denied);
  driver->runFor(3s);
  settle();
  EXPECT_EQ(window()->size(), QSize(560, 720));
}

TEST_F(DelegateWindow, TheRefreshRunsEvery2SecondsWhileOpenAndClosingStopsItAndBringsBackTheMenuBarApp) {
  defaults->set(AppDelegate::welcomeSeenKey, true);
  launch(mac->platform());
  delegate->openDashboard();
  ASSERT_TRUE(shell->hostWindowVisible());
  auto model = delegate->dashboardModel();
  TabInfo tab;
  tab.id = 3;
  tab.app = "TextPad";
  delegate->updateTabs(3, {tab});
  driver->runFor(2100ms);
  ASSERT_EQ(model->tabs.get().size(), 1u);
  EXPECT_EQ(model->activeTab.get(), 3);
  // Without an engine's tab a close and a disconnect ask nothing of anyone, and nothing breaks.
  window()->close();
  settle();
  EXPECT_FALSE(shell->hostWindowVisible());
  EXPECT_FALSE(delegate->dashboardRefreshing());
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
  // The engine's tabs reach the model at once; what only a refresh reads (the paired devices) waits.
  delegate->updateTabs(-1, {});
  EXPECT_TRUE(model->tabs.get().empty());
  const auto pairedBefore = model->pairedDevices.get().size();
  DeviceRegistry::seeing(*defaults, "DEVICE-WHILE-CLOSED", "Ana's iPad", HostClock::wallNow());
  driver->runFor(5s);
  EXPECT_EQ(model->pairedDevices.get().size(), pairedBefore) << "no refresh while the window is closed";
  delegate->openDashboard();
  EXPECT_EQ(model->pairedDevices.get().size(), pairedBefore + 1);
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
  // A restart asked for while the window shows, from no package that could start again: this host
  // keeps running and leaves no request to show the window to a later start.
  EXPECT_FALSE(defaults->flag(AppDelegate::reopenWindowKey).value_or(false));
  delegate->quitAndReopen();
  EXPECT_EQ(count("reinício: o novo host não pôde ser aberto · este segue"), 1);
  EXPECT_FALSE(defaults->flag(AppDelegate::reopenWindowKey).value_or(false));
}

TEST_F(DelegateWindow, ClosingTheOnboardingFinishesItOnlyWhenBothGrantsAreGiven) {
  // A permission missing: closing only hides the window and goes back to the menu bar.
  mac->setPrivacyState("accessibility", platform::PrivacyState::denied);
  launch(mac->platform());
  ASSERT_TRUE(shell->hostWindowVisible());
  window()->close();
  settle();
  EXPECT_EQ(count("onboarding concluído"), 0);
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::accessory);
  EXPECT_FALSE(defaults->flag(AppDelegate::welcomeSeenKey).value_or(false));
  // Both given (and given at launch, so no restart): closing finishes the onboarding and keeps the policy.
  mac->setPrivacyState("accessibility", platform::PrivacyState::granted);
  delegate->dashboardModel()->accessibilityAtLaunch = true;
  delegate->openDashboard();
  window()->close();
  settle();
  EXPECT_EQ(count("onboarding concluído · a janela vira o painel"), 1);
  EXPECT_TRUE(defaults->flag(AppDelegate::welcomeSeenKey).value_or(false));
  EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
}

}  // namespace corvane::hostwindowtest
