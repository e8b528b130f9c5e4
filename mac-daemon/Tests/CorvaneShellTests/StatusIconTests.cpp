#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>

#include "CorvaneApp/Shell/StatusDot.h"
#include "CorvaneApp/Shell/StatusMenu.h"
#include "CorvaneApp/Shell/StatusSymbol.h"
#include "CorvaneShell/StatusIconPainter.h"
#include "CorvaneShell/TrayShell.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "CorvaneQtBase/SystemColors.h"
#include "ShellFixture.h"

namespace corvane::statusicontest {

// Pixels a point: the icon is drawn at 8× so single points can be probed.
constexpr double scale = 8;

QColor at(const QImage& image, double xPoints, double yPoints) {
  return image.pixelColor(static_cast<int>(xPoints * scale), static_cast<int>(yPoints * scale));
}

bool near(const QColor& a, const QColor& b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage draw(const MenuBarState* state, bool setup) {
  StatusDot dot;
  StatusSymbol::Logo logo = StatusSymbol::plain();
  if (setup) {
    logo = StatusSymbol::needsSetup();
    dot.show(std::nullopt);
  } else {
    logo = StatusSymbol::image(*state);
    dot.show(*state);
  }
  return StatusIconPainter::render(logo, dot, Qt::black,
                                   QSize(int(StatusSymbol::imageWidth * scale), int(StatusSymbol::imageHeight * scale)));
}

TEST(StatusIcon, EachStateShowsItsLogoHoleAndDot) {
  shelltest::application();
  const auto free = MenuBarState::free(), one = MenuBarState::open(1), three = MenuBarState::open(3),
             streaming = MenuBarState::streaming();
  struct Case {
    const char* name;
    const MenuBarState* state;
    bool setup;
    std::string description;
    double dot;          // 0: no dot
    QColor fill;
    bool count;          // white count text on the dot
    bool warning;
  } cases[] = {
      {"free", &free, false, "Wendrel", 0, {}, false, false},
      {"one device", &one, false, "Wendrel open on a device", 6, SystemColors::blue(), false, false},
      {"three devices", &three, false, "Wendrel open on a device", 10, SystemColors::blue(), true, false},
      {"three mirroring", &streaming, false, "Wendrel streaming", 6, SystemColors::green(), false, false},
      {"setup warning", &three, true, "Wendrel needs setup", 0, {}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto logo = c.setup ? StatusSymbol::needsSetup() : StatusSymbol::image(*c.state);
    EXPECT_EQ(logo.description, c.description);
    const QImage image = draw(c.state, c.setup);
    // The capsule's stroke at the middle of its left side is ink in every state.
    EXPECT_GT(at(image, 0.35, 8).alpha(), 200);
    if (c.dot > 0) {
      const double d = c.dot;
      // The dot fills its hole at the lower-right corner, in its colour...
      const QColor middle = at(image, 30 - d / 2 - (c.count ? d / 4 : 0), 16 - d / 2 + (c.count ? d / 4 : 0));
      EXPECT_TRUE(near(middle, c.fill)) << middle.name().toStdString();
      // ...and a transparent ring erased around it keeps it apart from the logo.
      EXPECT_LT(at(image, 30 - d - 0.8, 16 - d / 2).alpha(), 60);
    } else if (!c.warning) {
      // No hole: the stroke runs on through the lower-right corner.
      EXPECT_GT(at(image, 29.7, 8).alpha(), 200);
    }
    if (c.count) {
      // The count "3" in white, inside the dot.
      int white = 0;
      for (int y = int(6 * scale); y < int(16 * scale); ++y)
        for (int x = int(20 * scale); x < int(30 * scale); ++x)
          if (near(image.pixelColor(x, y), Qt::white, 30) && image.pixelColor(x, y).alpha() > 200) ++white;
      EXPECT_GT(white, 20);
    }
    if (c.warning) {
      // No coloured dot with the warning: nothing blue or green anywhere.
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor p = image.pixelColor(x, y);
          ASSERT_FALSE(p.alpha() > 100 && (p.blue() > 100 || p.green() > 100)) << x << "," << y;
        }
      // The erased corner holds the symbol: ink at its rim, a cut-out bar in its middle.
      EXPECT_GT(at(image, 30 - 4.5, 16 - 8.4).alpha(), 150);
      EXPECT_LT(at(image, 30 - 4.5, 16 - 5.0).alpha(), 60);
    }
  }
}

TEST(StatusIcon, LaterDotsSitBehindATransparentGapAndTheFirstIsWhole) {
  shelltest::application();
  const QImage image = StatusIconPainter::logo(StatusSymbol::plain(), Qt::black, scale);
  auto toImage = [](double logoX, double logoY) {
    return std::pair{(logoX - StatusSymbol::boxX) * StatusSymbol::scaleX({0, 0, 30, 16}),
                     (logoY - StatusSymbol::boxY) * StatusSymbol::scaleY({0, 0, 30, 16})};
  };
  using StatusSymbol::dotCenterY, StatusSymbol::dotCenters, StatusSymbol::dotDiameter, StatusSymbol::haloDiameter;
  const double gap = (dotDiameter + haloDiameter) / 4;  // the middle of the ring, from a dot's centre
  for (int i : {1, 2}) {
    // Left of dot i, inside its halo but outside it: erased out of dot i-1.
    auto [x, y] = toImage(dotCenters[i] - gap, dotCenterY);
    EXPECT_LT(at(image, x, y).alpha(), 60) << "dot " << i;
    // Dot i itself is whole where the next dot's halo does not reach.
    auto [cx, cy] = toImage(dotCenters[i] - dotDiameter / 4, dotCenterY);
    EXPECT_GT(at(image, cx, cy).alpha(), 200) << "dot " << i;
  }
  // Dot 1 keeps its left half whole.
  auto [x, y] = toImage(dotCenters[0] - dotDiameter / 4, dotCenterY);
  EXPECT_GT(at(image, x, y).alpha(), 200);
}

TEST(StatusIcon, DotFollowsItsStateAndHidesForNilAndFree) {
  StatusDot dot;
  EXPECT_TRUE(dot.hidden());
  dot.show(MenuBarState::open(3));
  EXPECT_FALSE(dot.hidden());
  EXPECT_EQ(dot.width(), 10);
  EXPECT_EQ(dot.centerX(), 10);
  EXPECT_EQ(dot.centerY(), 3);
  EXPECT_EQ(dot.text(), "3");
  // The dot lies exactly on the hole the `dot(10)` corner erased.
  const auto frame = dot.frame(30, 16);
  EXPECT_EQ(frame.x, 20);
  EXPECT_EQ(frame.y, 6);
  dot.show(MenuBarState::streaming());
  EXPECT_EQ(dot.width(), 6);
  EXPECT_EQ(dot.fill(), StatusDot::Fill::green);
  EXPECT_EQ(dot.text(), std::nullopt);
  dot.show(std::nullopt);
  EXPECT_TRUE(dot.hidden());
  EXPECT_EQ(dot.state(), std::nullopt);
  dot.show(MenuBarState::free());
  EXPECT_TRUE(dot.hidden());
}

TEST(StatusIcon, TheTrayIconTakesTheNewTextColourWhenTheDesktopTurnsDarkOrLight) {
  shelltest::application();
  const QPalette before = QApplication::palette();
  auto paletteWithText = [&](QColor text) {
    QPalette p = before;
    p.setColor(QPalette::WindowText, text);
    QApplication::setPalette(p);
    shelltest::settle();
  };
  // The ink of the icon: the colour of its most opaque pixels.
  auto inkOf = [](const QSystemTrayIcon& tray) {
    const QImage image = tray.icon().pixmap(QSize(64, 64)).toImage();
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
  };
  paletteWithText(Qt::black);
  StatusMenu model;
  model.adopt(MenuBarState::free());
  model.syncStatusIcon();
  TrayShell shell(nullptr);
  shell.installStatusItem(model, {});
  ASSERT_TRUE(shell.tray());
  EXPECT_TRUE(near(inkOf(*shell.tray()), Qt::black, 10)) << inkOf(*shell.tray()).name().toStdString();
  // A light menu bar turned dark: the logo is drawn again in the new text colour, with no change of state.
  paletteWithText(Qt::white);
  EXPECT_TRUE(near(inkOf(*shell.tray()), Qt::white, 10)) << inkOf(*shell.tray()).name().toStdString();
  EXPECT_EQ(shell.tray()->toolTip().toStdString(), "Wendrel");
  QApplication::setPalette(before);
  shelltest::settle();
}

TEST(SymbolGlyphs, KnownNamesHaveTheirShapeAndOthersANeutralSquare) {
  shelltest::application();
  auto paint = [](std::string_view name) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    SymbolGlyphs::paint(p, name, QRectF(0, 0, 40, 40), Qt::black);
    p.end();
    return image;
  };
  const QImage unknown = paint("sparkles.rectangle.stack"), other = paint("no.such.symbol");
  EXPECT_FALSE(SymbolGlyphs::knows("sparkles.rectangle.stack"));
  // The neutral square: inked along its edge (a tenth in), empty in its middle; the same for every unknown name.
  EXPECT_GT(unknown.pixelColor(20, 5).alpha(), 150);
  EXPECT_EQ(unknown.pixelColor(20, 20).alpha(), 0);
  EXPECT_EQ(unknown, other);
  // The warning: a filled disc with the exclamation cut out of it.
  EXPECT_TRUE(SymbolGlyphs::knows("exclamationmark.circle.fill"));
  const QImage warning = paint("exclamationmark.circle.fill");
  EXPECT_GT(warning.pixelColor(10, 20).alpha(), 200);
  EXPECT_EQ(warning.pixelColor(20, 15).alpha(), 0);
  EXPECT_NE(paint("checkmark"), unknown);

  EXPECT_EQ(SystemColors::named("systemBlue"), SystemColors::blue());
  EXPECT_EQ(SystemColors::blue(), QColor(0, 122, 255));
  EXPECT_EQ(SystemColors::named("systemGreen"), QColor(52, 199, 89));
  EXPECT_EQ(SystemColors::named("systemPurpleish"), std::nullopt);
}

}  // namespace corvane::statusicontest
