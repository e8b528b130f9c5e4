// Continuous corners: the outline eases from each edge into the corner's arc,
// so it stays inside a plain rounded rectangle of the same radius near where
// that one's arc meets the edge and meets it again on the arc; a capsule's
// ends stay round; the card surface is drawn with it.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <QPainter>

#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/SystemColors.h"
#include "CorvaneShell/DashboardCards.h"
#include "Support/CornerCheck.h"
#include "CorvaneShell/DashboardKit.h"
#include "ShellFixture.h"

namespace corvane {

namespace {

QPainterPath circular(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

}  // namespace

TEST(ContinuousCorners, EachCornerEasesInsideTheCircularCornerAndMeetsItsArc) {
  // Drawn large, so that the differences are many times the curves' flattening.
  const QRectF rect(100, 200, 2000, 1000);
  const double radius = 120;
  const QPainterPath shape = ContinuousCorners::roundedRect(rect, radius);
  const QPainterPath plain = circular(rect, radius);
  EXPECT_NEAR(shape.boundingRect().left(), rect.left(), 1e-9);
  EXPECT_NEAR(shape.boundingRect().right(), rect.right(), 1e-9);
  EXPECT_NEAR(shape.boundingRect().top(), rect.top(), 1e-9);
  EXPECT_NEAR(shape.boundingRect().bottom(), rect.bottom(), 1e-9);
  // Each corner, seen from the corner point: (along the top or bottom edge, across it) inward.
  struct Corner {
    QPointF at;
    QPointF inward;
  };
  for (const Corner& c : {Corner{rect.topLeft(), {1, 1}}, Corner{rect.topRight(), {-1, 1}},
                          Corner{rect.bottomRight(), {-1, -1}}, Corner{rect.bottomLeft(), {1, -1}}}) {
    auto point = [&](double along, double across) {
      return QPointF(c.at.x() + c.inward.x() * along, c.at.y() + c.inward.y() * across);
    };
    // Where the circular arc meets the edge, the eased curve has already left it (1.15 deep).
    EXPECT_TRUE(plain.contains(point(radius, 0.5)));
    EXPECT_FALSE(shape.contains(point(radius, 0.5))) << c.at.x() << "," << c.at.y();
    // 90 from the corner the arc is 3.8 deep and the eased curve 4.8.
    EXPECT_TRUE(plain.contains(point(90, 4.3)));
    EXPECT_FALSE(shape.contains(point(90, 4.3)));
    EXPECT_TRUE(shape.contains(point(90, 5.3)));
    // On the arc the two agree: the point of the circle nearest the corner, just inside and outside.
    const double onArc = radius * (1 - 1 / std::sqrt(2.0));
    EXPECT_TRUE(shape.contains(point(onArc + 0.5, onArc + 0.5)));
    EXPECT_FALSE(shape.contains(point(onArc - 0.5, onArc - 0.5)));
    // Past the easing (1.6 radii) the edge is straight.
    EXPECT_TRUE(shape.contains(point(1.61 * radius, 0.05)));
  }
  // A radius larger than the rectangle allows is half its short side; none is a plain rectangle.
  EXPECT_EQ(ContinuousCorners::roundedRect(QRectF(0, 0, 40, 10), 50).boundingRect(), QRectF(0, 0, 40, 10));
  EXPECT_TRUE(ContinuousCorners::roundedRect(QRectF(0, 0, 40, 10), 0).contains(QPointF(0.1, 0.1)));
}

// Corners of their own radii: each is the corner a rectangle of that one radius has, and a corner of 0
// (or a radius that is no number) is square.
TEST(ContinuousCorners, EachCornerOfItsOwnRadiusIsTheCornerOfThatRadius) {
  const QRectF rect(0, 0, 2000, 1000);
  const ContinuousCorners::Radii radii{40, 120, 0, std::nan("")};
  const QPainterPath shape = ContinuousCorners::roundedRect(rect, radii);
  struct Corner {
    QPointF at, inward;
    double radius;
  };
  for (const Corner& c : {Corner{rect.topLeft(), {1, 1}, 40}, Corner{rect.topRight(), {-1, 1}, 120}}) {
    const QPainterPath same = ContinuousCorners::roundedRect(rect, c.radius);
    for (double along : {0.3, 0.6, 1.0, 1.3, 1.59})
      for (double across : {0.002, 0.01, 0.05, 0.2, 0.29}) {
        const QPointF p(c.at.x() + c.inward.x() * along * c.radius, c.at.y() + c.inward.y() * across * c.radius);
        EXPECT_EQ(shape.contains(p), same.contains(p)) << c.radius << ": " << along << ", " << across;
      }
  }
  EXPECT_TRUE(shape.contains(QPointF(1999.9, 999.9))) << "the square corner";
  EXPECT_TRUE(shape.contains(QPointF(0.1, 999.9))) << "a radius that is no number draws square";
  EXPECT_EQ(ContinuousCorners::roundedRect(rect, ContinuousCorners::Radii{}).boundingRect(), rect);
}

TEST(ContinuousCorners, ACapsuleHasRoundEndsEasedIntoItsLongSides) {
  const QRectF rect(0, 0, 2000, 200);
  const QPainterPath shape = ContinuousCorners::capsule(rect);
  const QPainterPath semicircles = circular(rect, 100);
  EXPECT_NEAR(shape.boundingRect().left(), 0, 1e-9);
  EXPECT_NEAR(shape.boundingRect().top(), 0, 1e-9);
  EXPECT_NEAR(shape.boundingRect().right(), 2000, 1e-9);
  EXPECT_NEAR(shape.boundingRect().bottom(), 200, 1e-9);
  // Where a semicircle meets a long side, the eased end has already left it (0.96 deep).
  for (QPointF p : {QPointF(100, 0.5), QPointF(1900, 0.5), QPointF(1900, 199.5), QPointF(100, 199.5)}) {
    EXPECT_TRUE(semicircles.contains(p));
    EXPECT_FALSE(shape.contains(p)) << p.x() << "," << p.y();
  }
  // The ends are the semicircles' own arcs: no room for an easing there.
  const double onArc = 100 * (1 - 1 / std::sqrt(2.0));
  for (QPointF corner : {QPointF(0, 0), QPointF(2000, 0), QPointF(2000, 200), QPointF(0, 200)}) {
    const QPointF inward(corner.x() == 0 ? 1 : -1, corner.y() == 0 ? 1 : -1);
    EXPECT_TRUE(shape.contains(corner + inward * (onArc + 0.5)));
    EXPECT_FALSE(shape.contains(corner + inward * (onArc - 0.5)));
  }
  EXPECT_TRUE(shape.contains(QPointF(0.3, 100)));
  EXPECT_TRUE(shape.contains(QPointF(1999.7, 100)));
  EXPECT_TRUE(shape.contains(QPointF(161, 0.05)));
}

TEST(ContinuousCorners, TheCardSurfaceIsDrawnWithThem) {
  shelltest::application();
  auto painted = [](auto paint) {
    QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(picture.rect()));
    return picture;
  };
  const QImage surface = painted([](QPainter& p, const QRectF& r) { CardSurface::paintSurface(p, r); });
  // The surface as drawn with a given outline: the fill and the border inside its edge.
  auto drawnWith = [&](auto outline) {
    return painted([&](QPainter& p, const QRectF& r) {
      p.fillPath(outline(r, CardSurface::radius), SystemColors::controlBackground());
      QColor border = SystemColors::secondaryLabel();
      border.setAlphaF(0.12f);
      p.setPen(QPen(border, 1));
      p.setBrush(Qt::NoBrush);
      p.drawPath(outline(r.adjusted(0.5, 0.5, -0.5, -0.5), CardSurface::radius - 0.5));
    });
  };
  const QImage eased = drawnWith([](const QRectF& r, double radius) { return ContinuousCorners::roundedRect(r, radius); });
  const QImage plain = drawnWith([](const QRectF& r, double radius) { return circular(r, radius); });
  // Summed over each corner's 20-point square, the surface covers what the
  // eased outline covers, about 1.35 square points less than a circular corner.
  auto covered = [](const QImage& picture, QRect box) {
    int64_t sum = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) sum += qAlpha(picture.pixel(x, y));
    return sum;
  };
  for (QRect box : {QRect(0, 0, 20, 20), QRect(180, 0, 20, 20), QRect(180, 80, 20, 20), QRect(0, 80, 20, 20)}) {
    EXPECT_EQ(covered(surface, box), covered(eased, box)) << box.x() << "," << box.y();
    EXPECT_LT(covered(surface, box), covered(plain, box) - 200) << box.x() << "," << box.y();
  }
}

// The corner check tells the two corners apart: a widget that fills a plain rounded rectangle
// fails it, one that fills the continuous one passes, for the radii the views use.
TEST(ContinuousCorners, TheCornerCheckTellsAPlainCornerFromAContinuousOne) {
  qttest::application();
  struct Filled : QWidget {
    bool continuous;
    double radius;
    Filled(bool c, double r) : continuous(c), radius(r) { resize(120, 80); }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.fillPath(continuous ? ContinuousCorners::roundedRect(QRectF(rect()), radius) : circular(QRectF(rect()), radius),
                 QColor(255, 255, 255, 15));
    }
  };
  for (double radius : {4.0, 7.02, 11.5, 14.0, 18.0, 22.0}) {
    SCOPED_TRACE(radius);
    Filled plain(false, radius), eased(true, radius);
    EXPECT_FALSE(cornercheck::continuousTopLeft(plain, radius));
    EXPECT_TRUE(cornercheck::continuousTopLeft(eased, radius));
  }
}

// The kit's symbol tile is a square with continuous corners of 27 % of its side, at every size.
TEST(ContinuousCorners, TheSymbolTileHasContinuousCorners) {
  qttest::application();
  for (double size : {44.0, 26.0}) {
    SCOPED_TRACE(size);
    IconTile tile("house.fill", QColor(0, 122, 255), size);
    EXPECT_TRUE(cornercheck::continuousTopLeft(tile, IconTile::cornerRadius(size)));
  }
}

}  // namespace corvane
