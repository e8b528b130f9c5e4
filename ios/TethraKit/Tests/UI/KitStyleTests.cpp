#include <gtest/gtest.h>

#include <QFontInfo>

#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/KitStyle.h"

namespace tethra::ui {
namespace {

TEST(KitStyle, TextStylesUseDejaVuAtTheSystemSizes) {
  corvane::qttest::application();
  const struct {
    TextStyle style;
    int points;
  } cases[] = {{TextStyle::body, 17},     {TextStyle::headline, 17}, {TextStyle::subheadline, 15},
               {TextStyle::footnote, 13}, {TextStyle::caption, 12},  {TextStyle::caption2, 11},
               {TextStyle::title3, 20},   {TextStyle::title2, 22}};
  for (const auto& c : cases) {
    const QFont f = font(c.style);
    EXPECT_EQ(f.pixelSize(), c.points);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
  }
  EXPECT_EQ(QFontInfo(font(TextStyle::body, true)).family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_GT(font(TextStyle::headline).weight(), font(TextStyle::body).weight());
}

TEST(KitStyle, DisplayP3ColoursAreConvertedToSrgb) {
  // Pure P3 white stays white; a saturated P3 blue lies outside sRGB's red and is clamped there.
  const QColor white = displayP3(1, 1, 1);
  EXPECT_NEAR(white.redF(), 1, 0.01);
  EXPECT_NEAR(white.blueF(), 1, 0.01);
  const QColor azure = displayP3(0.15, 0.53, 0.98, 0.5);
  EXPECT_LT(azure.redF(), 0.15);  // P3's red reaches further than sRGB's
  EXPECT_GT(azure.blueF(), 0.98);
  EXPECT_NEAR(azure.alphaF(), 0.5, 0.01);
}

TEST(KitStyle, KitImageIsWrappedWithoutACopy) {
  auto img = std::make_shared<DecodedImage>();
  img->width = 3;
  img->height = 2;
  img->rgba.assign(3 * 2 * 4, 0);
  img->rgba[4] = 200;  // (1, 0) red
  img->rgba[7] = 255;
  KitImage kit = img;
  QImage q = wrap(kit);
  ASSERT_FALSE(q.isNull());
  EXPECT_EQ(q.constBits(), img->rgba.data());
  EXPECT_EQ(q.pixelColor(1, 0).red(), 200);
  // The picture outlives its last other holder while the QImage lives.
  std::weak_ptr<const DecodedImage> weak = img;
  img.reset();
  kit.reset();
  EXPECT_FALSE(weak.expired());
  q = QImage();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(wrap(nullptr).isNull());
}

TEST(KitStyle, BoxBlurSpreadsSymmetricallyAndKeepsTheLight) {
  QImage img(41, 41, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  for (int y = 18; y <= 22; ++y)
    for (int x = 18; x <= 22; ++x) img.setPixel(x, y, 0xffffffff);
  auto total = [](const QImage& i) {
    long sum = 0;
    for (int y = 0; y < i.height(); ++y)
      for (int x = 0; x < i.width(); ++x) sum += qAlpha(i.pixel(x, y));
    return sum;
  };
  const long before = total(img);
  boxBlur(img, 3);
  EXPECT_NEAR(static_cast<double>(total(img)), static_cast<double>(before), before * 0.03);
  EXPECT_LT(qAlpha(img.pixel(20, 20)), 255);
  EXPECT_GT(qAlpha(img.pixel(20, 26)), 0);  // spread beyond the square
  EXPECT_EQ(qAlpha(img.pixel(14, 20)), qAlpha(img.pixel(26, 20)));
  EXPECT_EQ(qAlpha(img.pixel(20, 14)), qAlpha(img.pixel(20, 26)));
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}

// Only the drawn part of a picture is blurred: the result is the same, pixel for
// pixel, as when the drawing covers the whole picture, for a narrow and a wide
// blur and for a drawing that touches the picture's edge.
TEST(KitStyle, BoxBlurOfAPartIsTheSameAsOfTheWholePicture) {
  for (const double radius : {2.5, 9.0}) {
    for (const QPoint at : {QPoint(70, 60), QPoint(0, 40)}) {
      SCOPED_TRACE(std::to_string(radius) + " at " + std::to_string(at.x()));
      QImage part(160, 140, QImage::Format_ARGB32_Premultiplied);
      part.fill(Qt::transparent);
      {
        QPainter p(&part);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 200, 255, 180));
        p.drawEllipse(QRectF(at, QSizeF(22, 14)));
      }
      // One black pixel in each far corner makes the whole picture the drawn part.
      QImage whole = part.copy();
      whole.setPixel(159, 0, qRgba(0, 0, 0, 255));
      whole.setPixel(159, 139, qRgba(0, 0, 0, 255));
      boxBlur(part, radius);
      boxBlur(whole, radius);
      int differing = 0;
      for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 110; ++x) differing += part.pixel(x, y) != whole.pixel(x, y);
      EXPECT_EQ(differing, 0);
      EXPECT_GT(qAlpha(part.pixel(at.x() + 11, at.y() + 7)), 0);
    }
  }
  QImage empty(30, 30, QImage::Format_ARGB32_Premultiplied);
  empty.fill(Qt::transparent);
  boxBlur(empty, 3);
  EXPECT_EQ(empty.pixel(15, 15), 0u);
}

}  // namespace
}  // namespace tethra::ui
