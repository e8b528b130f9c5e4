// The conversation's drawn pieces offscreen: a reply at three instants of its
// fade (past the head empty, in the window faint, behind it opaque), the
// glyph renderer against the layout's own drawing, the pointer facing left
// and right, the window dots, and the activity row live and finished. Each
// writes its picture as a PNG (VORN_SCREENSHOT_DIR, else the working
// directory) for a person to look at.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "CorvaneCore/HostClock.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKitUI/ActivityRowView.h"
#include "TethraKitUI/AgentQuestionCardView.h"
#include "TethraKitUI/GlyphFadeRenderer.h"
#include "TethraKitUI/KitStyle.h"
#include "TethraKitUI/OrbFace.h"
#include "TethraKitUI/RodaziPointerView.h"
#include "Support/CornerCheck.h"
#include "TethraKitUI/StreamingReplyView.h"

namespace tethra::ui {
namespace conversation_views_tests {

using Clock = corvane::HostClock;

QString shotPath(const char* name) {
  const char* dir = std::getenv("VORN_SCREENSHOT_DIR");
  return QString::fromUtf8(dir ? dir : ".") + "/" + name;
}

QImage dark(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(18, 22, 30));
  return img;
}

// The brightest red channel inside `r` (white text on the dark ground).
int brightest(const QImage& img, QRectF r) {
  int best = 0;
  const QRect box = r.toAlignedRect().intersected(img.rect());
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x) best = std::max(best, qRed(img.pixel(x, y)));
  return best;
}

// Glyph i's box in the layout: its run position and the raw font's bounds.
QRectF glyphBox(const FadeLayout& layout, int64_t index) {
  for (const auto& line : layout.lines()) {
    int64_t i = line.first;
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
      if (index < i + line.counts[r]) {
        const auto& run = line.runs[r];
        const int k = int(index - i);
        const auto bounds = run.rawFont().boundingRect(run.glyphIndexes()[k]);
        return bounds.translated(run.positions()[k]);
      }
      i += line.counts[r];
    }
  }
  return {};
}

constexpr const char* reply =
    "Rodazi found the invoice from March in your Downloads folder and opened it in Preview. "
    "The total is 1,240 euros, due on the fifteenth. Shall I add a reminder for the day before?";

class FadeDrawing : public ::testing::Test {
 protected:
  void SetUp() override { corvane::qttest::application(); }
  QImage drawAt(const FadeLayout& layout, double revealed, int64_t total, GlyphFadeRenderer::Drawn* drawn = nullptr) {
    QImage img = dark(int(std::ceil(layout.size().width())) + 8, int(std::ceil(layout.size().height())) + 8);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    auto d = GlyphFadeRenderer{revealed, total}.draw(p, layout, QPointF(4, 4));
    if (drawn) *drawn = d;
    return img;
  }
};

TEST_F(FadeDrawing, AReplyAtThreeInstantsOfItsFade) {
  const QString text = QString::fromUtf8(reply);
  FadeLayout layout(text, font(TextStyle::body), 300);
  ASSERT_GE(layout.lines().size(), 3u);
  const auto n = layout.glyphs();
  const auto total = int64_t(text.size());

  // The head half way through the second line.
  const auto& second = layout.lines()[1];
  const int64_t headGlyph = second.first + second.count / 2;
  const double revealed = double(headGlyph) / double(n + 10) * double(total);
  GlyphFadeRenderer::Drawn drawn;
  const QImage mid = drawAt(layout, revealed, total, &drawn);
  const auto fade = GlyphFade::of(revealed, total, n);
  EXPECT_EQ(drawn.lines, 1);  // the first line in one call
  EXPECT_EQ(drawn.runs, 0);   // the second line is one run, partly revealed
  // Its glyphs up to the head one by one, nothing after it.
  EXPECT_NEAR(drawn.glyphs, headGlyph - second.first, 1);

  const QPointF origin(4, 4);
  // Behind the window: opaque.
  EXPECT_GT(brightest(mid, glyphBox(layout, 2).translated(origin)), 200);
  EXPECT_GT(brightest(mid, glyphBox(layout, headGlyph - 12).translated(origin)), 200);
  // In the window: faint, and lower than its place.
  int64_t faint = headGlyph - 5;
  while (faint < n && (fade.fade(faint) < 0.35 || fade.fade(faint) > 0.65)) ++faint;
  const double f = fade.fade(faint);
  const int b = brightest(mid, glyphBox(layout, faint).translated(origin + QPointF(0, GlyphFade::rise * (1 - f))));
  EXPECT_GT(b, 40) << f;
  EXPECT_LT(b, 200) << f;
  // Past the head: nothing, the third line all dark.
  const auto& third = layout.lines()[2];
  QRectF thirdLine(origin.x(), origin.y() + third.line.y() + 2, 300, third.line.height() - 2);
  EXPECT_LT(brightest(mid, thirdLine), 30);

  const QImage start = drawAt(layout, 0, total);
  EXPECT_LT(brightest(start, QRectF(QPointF(0, 0), start.size())), 30);
  GlyphFadeRenderer::Drawn done;
  const QImage end = drawAt(layout, double(total), total, &done);
  EXPECT_TRUE(done.plain);
  EXPECT_GT(brightest(end, thirdLine), 200);

  // The three instants one above the other.
  QImage sheet = dark(end.width(), end.height() * 3 + 16);
  QPainter sp(&sheet);
  sp.drawImage(0, 0, start);
  sp.drawImage(0, end.height() + 8, mid);
  sp.drawImage(0, 2 * (end.height() + 8), end);
  sp.end();
  EXPECT_TRUE(sheet.save(shotPath("reply-fade.png")));
}

TEST_F(FadeDrawing, FullyRevealedLinesAndRunsDrawAsTheLayoutDoes) {
  FadeLayout layout(QString::fromUtf8(reply), font(TextStyle::body), 300);
  const int64_t total = int64_t(QString::fromUtf8(reply).size());
  // The head at the very end of the text, its window still open on the last
  // glyphs: every line but the last draws whole, the last through its runs.
  const double almost = double(layout.glyphs() + 5) / double(layout.glyphs() + 10) * double(total);
  GlyphFadeRenderer::Drawn drawn;
  const QImage faded = drawAt(layout, almost, total, &drawn);
  const QImage plain = drawAt(layout, double(total), total);
  EXPECT_EQ(drawn.lines, int(layout.lines().size()) - 1);
  // Outside the last line the pictures are the same to the pixel.
  const auto& last = layout.lines().back();
  const int cut = int(4 + last.line.y());
  EXPECT_EQ(faded.copy(0, 0, faded.width(), cut), plain.copy(0, 0, plain.width(), cut));
}

TEST_F(FadeDrawing, MarkdownRunsBecomeFormats) {
  const auto text = Markdown::parseInline("a **bold** and `code` [link](https://x.org)");
  const auto formats = markdownFormats(text, font(TextStyle::body));
  ASSERT_EQ(formats.size(), 3);
  EXPECT_EQ(markdownString(text), "a bold and code link");
  EXPECT_EQ(formats[0].start, 2);
  EXPECT_EQ(formats[0].format.font().weight(), QFont::Bold);
  EXPECT_EQ(formats[1].format.font().family(), "DejaVu Sans Mono");
  EXPECT_EQ(formats[2].format.anchorHref(), "https://x.org");
}

class Drawn : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::qttest::application();
    link = corvane::QtDisplayLink::make(main.get_executor());
  }
  // Her dot at `frame` in a shown black row, as a layout would place it.
  WindowDotView* darkRowWithHerDot(QWidget& row, QRect frame, QSize size = QSize(40, 20)) {
    row.resize(size);
    QPalette ground = row.palette();
    ground.setColor(QPalette::Window, Qt::black);
    row.setPalette(ground);
    row.setAutoFillBackground(true);
    auto* dot = new WindowDotView(WindowDot::rodazi, frame.width(), link, &row);
    dot->setGeometry(frame);
    row.show();
    return dot;
  }
  boost::asio::io_context main;
  std::shared_ptr<corvane::QtDisplayLink> link;
};

TEST_F(Drawn, TheStreamingReplyWidgetDrawsItsParagraphs) {
  auto ledger = std::make_shared<RevealLedger>(Clock::wallNow() - std::chrono::seconds(1));
  StreamingReplyView view(1, Clock::wallNow(), ledger, link);
  view.resize(320, 200);
  const auto t0 = Clock::now();
  view.setText("First paragraph, finished.\n\nThe second one grows", t0);
  EXPECT_EQ(view.model().paragraphs().finished.size(), 1u);
  QImage early = dark(320, 200), late = dark(320, 200);
  {
    QPainter p(&early);
    view.render(p, t0);
  }
  {
    QPainter p(&late);
    view.render(p, t0 + std::chrono::seconds(1));
  }
  // The finished paragraph shows at once; the growing one only once revealed.
  EXPECT_GT(brightest(early, QRectF(0, 0, 320, 20)), 200);
  const double second = view.heightForWidth(320) - QFontMetricsF(StreamingReplyView::textFont()).height();
  EXPECT_LT(brightest(early, QRectF(0, second + 2, 320, 14)), 30);
  EXPECT_GT(brightest(late, QRectF(0, second + 2, 320, 14)), 200);
  EXPECT_TRUE(late.save(shotPath("reply-streaming.png")));
}

QImage pointerShot(AgentPointer::Facing facing) {
  const platform::Rect rect{0, 0, 240, 140};
  AgentPointer at{1, 0.5, 0.4, AgentPointer::Action::move, 1, 0, facing};
  RodaziPointer model(at, rect);
  QImage img = dark(240, 140);
  QPainter p(&img);
  RodaziPointerView::paintPose(p, model.pose(Clock::now()));
  return img;
}

TEST_F(Drawn, ThePointerFacesLeftAndRight) {
  const QImage left = pointerShot(AgentPointer::Facing::left);
  const QImage right = pointerShot(AgentPointer::Facing::right);
  // The tip at (120, 56): the dart's white outline lies to the lower right
  // of it when facing left, to the lower left when facing right.
  const QRectF lowerRight(122, 58, 13, 12), lowerLeft(104, 58, 14, 12);
  EXPECT_GT(brightest(left, lowerRight), 200);
  EXPECT_LT(brightest(left, lowerLeft), 60);
  EXPECT_GT(brightest(right, lowerLeft), 200);
  EXPECT_LT(brightest(right, lowerRight), 60);
  // The pill's text: right of the tip facing left, left of it facing right.
  EXPECT_GT(brightest(left, QRectF(150, 80, 40, 16)), 200);
  EXPECT_LT(brightest(left, QRectF(50, 80, 40, 16)), 60);
  EXPECT_GT(brightest(right, QRectF(50, 80, 40, 16)), 200);
  EXPECT_LT(brightest(right, QRectF(150, 80, 40, 16)), 60);
  QImage both = dark(488, 140);
  QPainter p(&both);
  p.drawImage(0, 0, left);
  p.drawImage(248, 0, right);
  p.end();
  EXPECT_TRUE(both.save(shotPath("pointer-left-right.png")));
}

// The click ring is one drawing scaled about the tip, its 2-point outline
// with it: at scale 1.4 the ring is 2.8 points thick, at 0.55 about 1.1.
TEST_F(Drawn, TheClickRingsOutlineGrowsWithTheRing) {
  auto thickness = [](double scale) {
    RodaziPointer::Pose pose;
    pose.visible = true;
    pose.tip = {120, 70};
    pose.ring = PointerMotion::Ripple{scale, 1.0};
    QImage img = dark(240, 140);
    QPainter p(&img);
    RodaziPointerView::paintPose(p, pose);
    p.end();
    // Along the row of the tip, left of it, where neither the pill nor the arrow lies:
    // the ring's outline crosses once, and its summed brightness is its thickness.
    const QColor ground = img.pixelColor(2, 70);
    double covered = 0;
    for (int x = 80; x < 116; ++x) covered += (img.pixelColor(x, 70).lightnessF() - ground.lightnessF());
    return covered / (1.0 - ground.lightnessF());
  };
  EXPECT_NEAR(thickness(1.4), 2.8, 0.45);
  EXPECT_NEAR(thickness(0.55), 1.1, 0.45);
}

TEST_F(Drawn, TheAssistantsDotIsHerBlueAndBreathes) {
  const auto t0 = Clock::now();
  QImage img = dark(60, 20);
  QPainter p(&img);
  WindowDotView::paintDot(p, WindowDot::here, 6, QPointF(10, 10), t0, t0);
  WindowDotView::paintDot(p, WindowDot::rodazi, 6, QPointF(30, 10), t0, t0 + std::chrono::milliseconds(900));
  WindowDotView::paintDot(p, WindowDot::rodaziHolding, 6, QPointF(50, 10), t0, t0);
  p.end();
  const QColor her = img.pixelColor(30, 10);
  EXPECT_EQ(her.rgb(), OrbPalette::azure().rgb());
  EXPECT_EQ(OrbPalette::azure(), RodaziPalette::accent());
  EXPECT_GT(img.pixelColor(10, 10).green(), img.pixelColor(10, 10).blue());
  // At the top of its breath the glow reaches beyond the 6-point dot.
  EXPECT_GT(img.pixelColor(30, 15).blue(), 60);
  EXPECT_TRUE(img.save(shotPath("window-dots.png")));
}

// The owner's own dot is the green disc on a green-tinted glass surface: on a clear ground its middle
// is the glass's material and wash under the green, not the green at 55 % alone.
TEST_F(Drawn, TheHereDotCarriesItsGreenGlass) {
  const auto t0 = Clock::now();
  auto middle = [&](bool withGlass) {
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (withGlass) {
      WindowDotView::paintDot(p, WindowDot::here, 12, QPointF(10, 10), t0, t0);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(withOpacity(QColor(52, 199, 89), WindowDot::hereOpacity));
      p.drawEllipse(QPointF(10, 10), 6, 6);
    }
    p.end();
    return img.pixelColor(10, 10);
  };
  const QColor dot = middle(true), bare = middle(false);
  EXPECT_GT(dot.alphaF(), bare.alphaF() + 0.2) << "the glass lies behind the green";
  EXPECT_GT(dot.green(), dot.red());
  EXPECT_GT(dot.green(), dot.blue());
}

TEST_F(Drawn, TheAssistantsDotGlowsBeyondItsFrameWhereALayoutPlacesIt) {
  QWidget row;
  auto* dot = darkRowWithHerDot(row, QRect(17, 7, 6, 6));
  const auto shownAt = Clock::now();
  const auto leftOfTheFrame = [&](Clock::time_point at) {
    dot->breathe(at);
    return row.grab().toImage().pixelColor(15, 10);
  };
  const QColor dim = leftOfTheFrame(shownAt);
  const QColor glowing = leftOfTheFrame(shownAt + std::chrono::milliseconds(900));
  // Two points left of the 6-point frame: her blue at the top of the breath, and more of it than at rest.
  EXPECT_GT(glowing.blue(), 15) << glowing.name().toStdString() << " at rest " << dim.name().toStdString();
  EXPECT_GT(glowing.blue(), glowing.red());
  EXPECT_GT(glowing.blue(), dim.blue());
}

TEST_F(Drawn, TheAssistantsDotSwellsBeyondItsFrameWhereALayoutPlacesIt) {
  // A large dot, so that the swelling (a 1.15 scale) reaches whole pixels past its frame.
  QWidget row;
  auto* dot = darkRowWithHerDot(row, QRect(20, 10, 40, 40), QSize(80, 60));
  dot->breathe(Clock::now() + std::chrono::milliseconds(900));
  const QImage img = row.grab().toImage();
  // Two pixels left of and below the frame, the swollen dot itself: her opaque blue, not a fading glow.
  for (const QPoint at : {QPoint(18, 30), QPoint(40, 51)}) {
    const QColor seen = img.pixelColor(at);
    const QColor her = WindowDotView::rodaziColor();
    EXPECT_NEAR(seen.blue(), her.blue(), 6) << at.x() << "," << at.y() << " " << seen.name().toStdString();
    EXPECT_NEAR(seen.red(), her.red(), 6) << at.x() << "," << at.y() << " " << seen.name().toStdString();
  }
}

AgentLine lineAt(int64_t id, AgentLine::Role role, std::string text, Clock::WallTime at, bool thought = false) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  l.at = at;
  l.isThought = thought;
  return l;
}

// A reader walking an element's parts: each part, then the parts inside it, in order.
void walkReader(QAccessibleInterface* element, const std::function<void(QAccessibleInterface*)>& visit) {
  for (int i = 0; i < element->childCount(); ++i)
    if (QAccessibleInterface* c = element->child(i)) {
      visit(c);
      walkReader(c, visit);
    }
}

// What a reader walking an element's parts hears: each part's name, in the walk's order.
QStringList readerHears(QAccessibleInterface* element) {
  QStringList texts;
  walkReader(element, [&](QAccessibleInterface* c) {
    if (const QString t = c->text(QAccessible::Name); !t.isEmpty()) texts << t;
  });
  return texts;
}

TEST_F(Drawn, TheActivityRowLiveAndFinished) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(12);
  ActivityGroup group{{lineAt(1, AgentLine::Role::rodazi, "Looking for the *invoice* first", start, true),
                       lineAt(2, AgentLine::Role::step, "vorn_look", start + std::chrono::seconds(2)),
                       lineAt(3, AgentLine::Role::step, "vorn_type · invoice", start + std::chrono::seconds(6)),
                       lineAt(4, AgentLine::Role::step, "vorn_set_value · march", start + std::chrono::seconds(12))}};
  ActivityRow finished(group, false);
  EXPECT_EQ(finished.plainText(Clock::wallNow(), *markdown), "[✓] Done in 3 steps · 12 s ▾");

  ActivityRowView view(finished, link, *markdown);
  view.resize(360, view.heightForWidth(360));
  const QImage folded = corvane::qttest::grab(view);
  // The azure disc of the check at the header's left, beside the white check.
  const QColor disc = folded.pixelColor(int(ActivityRowView::padding + 3), view.height() / 2);
  EXPECT_GT(disc.blue(), 200);
  EXPECT_LT(disc.red(), 120);
  // The title's white text right of it.
  QImage shown = dark(360, view.height());
  {
    QPainter p(&shown);
    view.render(p, Clock::now(), Clock::wallNow());
  }
  EXPECT_GT(brightest(shown, QRectF(50, 8, 90, 20)), 200);
  EXPECT_TRUE(shown.save(shotPath("activity-finished.png")));

  view.toggle(Clock::now() - std::chrono::seconds(1));
  view.resize(360, view.heightForWidth(360));
  EXPECT_GT(view.height(), folded.height() + 40);
  // Unfolded, the tally cells are views of their own: the picture is the widget's, with its children.
  QImage open = dark(360, view.height());
  static_cast<QWidget&>(view).render(&open, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_TRUE(open.save(shotPath("activity-unfolded.png")));

  ActivityRowView live(ActivityRow(group, true), link, *markdown);
  live.resize(360, live.heightForWidth(360));
  QImage running = dark(360, live.height());
  {
    QPainter p(&running);
    live.render(p, Clock::now(), start + std::chrono::milliseconds(14'500));
  }
  // Her face at the left: the orb's blue.
  const QColor face = running.pixelColor(int(ActivityRowView::padding + 17), live.height() / 2 + 8);
  EXPECT_GT(face.blue(), face.red() + 40);
  EXPECT_TRUE(running.save(shotPath("activity-live.png")));

  // A new step changes the phrase: the old one fades out as the new one fades in, over 0.2 s.
  ActivityGroup more = group;
  more.lines.push_back(lineAt(5, AgentLine::Role::step, "vorn_click", start + std::chrono::seconds(13)));
  const auto t0 = Clock::now();
  live.setRow(ActivityRow(more, true), t0);
  auto phraseAt = [&](Clock::time_point t) {
    QImage img = dark(360, live.height());
    QPainter p(&img);
    live.render(p, t, start + std::chrono::milliseconds(14'500));
    p.end();
    return img.copy(60, 10, 180, 24);
  };
  ActivityRowView fresh(ActivityRow(more, true), link, *markdown);
  fresh.resize(360, fresh.heightForWidth(360));
  QImage settled = dark(360, fresh.height());
  {
    QPainter p(&settled);
    fresh.render(p, t0, start + std::chrono::milliseconds(14'500));
  }
  EXPECT_NE(phraseAt(t0), settled.copy(60, 10, 180, 24));
  EXPECT_NE(phraseAt(t0 + std::chrono::milliseconds(100)), settled.copy(60, 10, 180, 24));
  EXPECT_EQ(phraseAt(t0 + std::chrono::milliseconds(250)), settled.copy(60, 10, 180, 24));
}


// The row's glass plate, live and finished, has continuous corners of radius 20 (its tally cells share
// the plate's outline, at 10).
TEST_F(Drawn, TheActivityRowsPlateHasContinuousCorners) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(5);
  ActivityGroup group{{lineAt(1, AgentLine::Role::rodazi, "Looking", start, true),
                       lineAt(2, AgentLine::Role::step, "vorn_look", start + std::chrono::seconds(2))}};
  for (bool live : {false, true}) {
    ActivityRowView view(ActivityRow(group, live), link, *markdown);
    view.resize(360, view.heightForWidth(360));
    EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(view, ActivityRowView::liveRadius)) << (live ? "live" : "finished");
  }
}

// The name pill's outline eases into each of its four corners, whatever radius the swing gives each:
// where a circular corner of that radius meets the edge, the outline has already left it.
TEST(RodaziPointerPill, EachCornerOfThePillIsContinuousAtItsOwnRadius) {
  const QRectF pill(0, 0, 200, 40);
  for (double swing : {0.0, 0.5, 1.0}) {
    const auto c = RodaziPointer::pillCorners(swing, pill.height());
    const QPainterPath shape = RodaziPointerView::pillOutline(pill, c);
    struct Corner {
      QPointF at, inward;
      double radius;
    };
    for (const Corner& k : {Corner{pill.topLeft(), {1, 1}, c.topLeft}, Corner{pill.topRight(), {-1, 1}, c.topRight},
                            Corner{pill.bottomRight(), {-1, -1}, c.bottomRight},
                            Corner{pill.bottomLeft(), {1, -1}, c.bottomLeft}}) {
      auto point = [&](double along, double across) {
        return QPointF(k.at.x() + k.inward.x() * along, k.at.y() + k.inward.y() * across);
      };
      QPainterPath circular;
      circular.addEllipse(QRectF(point(k.radius, k.radius) - QPointF(k.radius, k.radius), QSizeF(2 * k.radius, 2 * k.radius)));
      const QPointF meets = point(k.radius, 0.004 * k.radius);
      EXPECT_TRUE(circular.contains(meets));
      EXPECT_FALSE(shape.contains(meets)) << "swing " << swing << " corner at " << k.at.x() << "," << k.at.y();
      EXPECT_TRUE(shape.contains(point(1.7 * k.radius, 0.004 * k.radius))) << "the edge is straight past the easing";
    }
  }
}

// Unfolded, her thoughts are text the owner can select and copy, set where the
// details put them under "On the way"; folded, they are gone with the details.
TEST_F(Drawn, TheActivityRowsThoughtsCanBeSelected) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(30);
  ActivityGroup group{{lineAt(1, AgentLine::Role::rodazi, "Looking for the *invoice* first", start, true),
                       lineAt(2, AgentLine::Role::step, "vorn_look", start + std::chrono::seconds(2)),
                       lineAt(3, AgentLine::Role::rodazi, "Then the **march** folder", start + std::chrono::seconds(4),
                              true),
                       lineAt(4, AgentLine::Role::step, "vorn_click", start + std::chrono::seconds(6))}};
  QWidget window;
  auto* view = new ActivityRowView(ActivityRow(group, false), link, *markdown, &window);
  view->resize(360, view->heightForWidth(360));
  window.resize(360, 400);
  window.show();
  ASSERT_EQ(view->thoughtLabels().size(), 2u);
  for (const QLabel* l : view->thoughtLabels()) EXPECT_FALSE(l->isVisibleTo(&window)) << "folded";
  // A reader walking the row: one element, whose only parts are the thoughts while they are shown.
  QAccessibleInterface* row = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(row);
  const auto heard = [&] { return readerHears(row).join(" | "); };
  EXPECT_EQ(row->childCount(), 0) << "folded";

  view->toggle(Clock::now() - std::chrono::seconds(1));
  view->resize(360, view->heightForWidth(360));
  double lastBottom = view->headerRect().bottom();
  const char* words[] = {"invoice", "march"};
  for (std::size_t i = 0; i < 2; ++i) {
    QLabel* l = view->thoughtLabels()[i];
    EXPECT_TRUE(l->isVisibleTo(&window)) << i;
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByMouse) << i;
    EXPECT_TRUE(l->textInteractionFlags() & Qt::TextSelectableByKeyboard) << i;
    // Its markdown drawn as such, not as the plain text with its marks.
    EXPECT_TRUE(l->text().contains(words[i])) << i;
    EXPECT_FALSE(l->text().contains("*")) << i;
    const QRect at(l->mapTo(view, QPoint(0, 0)), l->size());
    EXPECT_GT(at.top(), lastBottom) << i << ": below what comes before it";
    EXPECT_LE(at.bottom(), view->height()) << i << ": inside the row";
    EXPECT_GE(at.left(), int(ActivityRowView::padding)) << i;
    lastBottom = at.bottom();
    l->setSelection(0, 4);
    EXPECT_EQ(l->selectedText().size(), 4) << i;
  }
  EXPECT_EQ(view->thoughtLabels()[0]->selectedText(), "Look");
  EXPECT_EQ(row->role(), QAccessible::Button);
  EXPECT_EQ(row->text(QAccessible::Name), "Hide what she did");
  EXPECT_TRUE(heard().contains("invoice")) << heard().toStdString();
  EXPECT_TRUE(heard().contains("march")) << heard().toStdString();
  const QImage open = corvane::qttest::grab(window);
  EXPECT_TRUE(open.save(shotPath("activity-thoughts.png")));

  // Folding again takes them away with the details.
  view->toggle(Clock::now() - std::chrono::seconds(1));
  view->resize(360, view->heightForWidth(360));
  for (const QLabel* l : view->thoughtLabels()) EXPECT_FALSE(l->isVisibleTo(&window)) << "folded again";
  EXPECT_EQ(row->childCount(), 0) << "folded again";
  // A running row shows none.
  view->setRow(ActivityRow(group, true), Clock::now());
  for (const QLabel* l : view->thoughtLabels()) EXPECT_FALSE(l->isVisibleTo(&window)) << "live";
}

// Unfolded, a reader hears each tally cell as its label and count, one element a cell, in the tally's
// order and before her thoughts, each where the grid draws it; folded or live, none of them.
TEST_F(Drawn, TheActivityRowsTallyCellsAreRead) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(30);
  ActivityGroup group{{lineAt(1, AgentLine::Role::rodazi, "Looking for the *invoice* first", start, true),
                       lineAt(2, AgentLine::Role::step, "vorn_look", start + std::chrono::seconds(2)),
                       lineAt(3, AgentLine::Role::step, "vorn_type · invoice", start + std::chrono::seconds(4)),
                       lineAt(4, AgentLine::Role::step, "vorn_click", start + std::chrono::seconds(6)),
                       lineAt(5, AgentLine::Role::step, "vorn_set_value · march", start + std::chrono::seconds(8))}};
  ActivityGroup more = group;
  more.lines.push_back(lineAt(6, AgentLine::Role::step, "vorn_click", start + std::chrono::seconds(9)));
  QWidget window;
  auto* view = new ActivityRowView(ActivityRow(group, false), link, *markdown, &window);
  window.resize(360, 400);
  window.show();
  QAccessibleInterface* row = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(row);
  // The cells a reader meets, each a single element: its name and where it stands in the row.
  const auto cells = [&] {
    std::vector<std::pair<QString, QRect>> out;
    walkReader(row, [&](QAccessibleInterface* c) {
      if (c->role() != QAccessible::StaticText || qobject_cast<QLabel*>(c->object())) return;
      EXPECT_EQ(c->childCount(), 0) << c->text(QAccessible::Name).toStdString();
      out.emplace_back(c->text(QAccessible::Name), c->rect().translated(-view->mapToGlobal(QPoint(0, 0))));
    });
    return out;
  };
  const auto settle = [&](bool fold) {
    if (fold) view->toggle(Clock::now() - std::chrono::seconds(1));
    view->resize(360, view->heightForWidth(360));
  };
  settle(false);

  struct Case {
    const char* what;
    std::function<void()> step;
    std::vector<QString> heard;  // the cells' texts, in order; empty: none
  };
  const std::vector<Case> cases{
      {"folded", [] {}, {}},
      {"unfolded", [&] { settle(true); }, {"Typed, 2", "Looked at the screen, 1", "Clicked, 1"}},
      {"a step more while unfolded", [&] { view->setRow(ActivityRow(more, false), Clock::now()); settle(false); },
       {"Typed, 2", "Clicked, 2", "Looked at the screen, 1"}},
      {"folded again", [&] { settle(true); }, {}},
      {"unfolded once more", [&] { settle(true); }, {"Typed, 2", "Clicked, 2", "Looked at the screen, 1"}},
      {"running again", [&] { view->setRow(ActivityRow(more, true), Clock::now()); settle(false); }, {}},
  };
  for (const auto& c : cases) {
    c.step();
    const auto got = cells();
    ASSERT_EQ(got.size(), c.heard.size()) << c.what << ": " << readerHears(row).join(" | ").toStdString();
    // The header's line ends a bottom padding above its rectangle's end.
    const double gridTop = view->headerRect().bottom() - ActivityRowView::finishedPaddingY;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first.toStdString(), c.heard[i].toStdString()) << c.what << " " << i;
      // Two a row, left then right, below the header and inside the row.
      const QRect at = got[i].second;
      EXPECT_GT(at.top(), gridTop) << c.what << " " << i;
      EXPECT_LE(at.bottom(), view->height()) << c.what << " " << i;
      EXPECT_EQ(at.left() < view->width() / 2, i % 2 == 0) << c.what << " " << i;
      EXPECT_GE(at.left(), int(ActivityRowView::padding)) << c.what << " " << i;
      EXPECT_LE(at.right(), view->width() - int(ActivityRowView::padding)) << c.what << " " << i;
      if (i >= 2) EXPECT_GT(at.top(), got[i - 2].second.bottom()) << c.what << " " << i << ": a row lower";
    }
    if (!got.empty()) {
      // The cells come before her thoughts, which a reader still reaches.
      const QStringList all = readerHears(row);
      const auto thought = std::find_if(all.begin(), all.end(), [](const QString& t) { return t.contains("invoice"); });
      ASSERT_NE(thought, all.end()) << c.what;
      EXPECT_GT(thought - all.begin(), all.indexOf(got.back().first)) << c.what;
    }
  }
}

// A new step counts the number up: the digits that change roll up with the
// phrase's ease-out while the rest of "step N" stands; the first step just appears.
TEST_F(Drawn, TheActivityRowsStepNumberCountsUp) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(60);
  auto steps = [&](int n) {
    ActivityGroup g;
    for (int i = 0; i < n; ++i)
      g.lines.push_back(lineAt(i + 1, AgentLine::Role::step, i % 2 ? "vorn_click" : "vorn_look",
                               start + std::chrono::seconds(i)));
    return g;
  };
  struct Case {
    int from, to;
    const char *steady, *leaving, *entering;
  } cases[] = {
      {3, 4, "step ", "3", "4"},
      {9, 10, "step ", "9", "10"},
      {12, 13, "step 1", "2", "3"},
      {19, 20, "step ", "19", "20"},
  };
  for (const auto& c : cases) {
    ActivityRowView view(ActivityRow(steps(c.from), true), link, *markdown);
    view.resize(360, view.heightForWidth(360));
    const auto t0 = Clock::now();
    view.setRow(ActivityRow(steps(c.to), true), t0);
    const auto begun = view.stepRoll(t0);
    EXPECT_EQ(begun.steady, c.steady) << c.from;
    EXPECT_EQ(begun.leaving, c.leaving) << c.from;
    EXPECT_EQ(begun.entering, c.entering) << c.from;
    EXPECT_EQ(begun.progress, 0) << c.from;
    const double mid = view.stepRoll(t0 + std::chrono::milliseconds(100)).progress;
    EXPECT_GT(mid, 0.5) << c.from << ": an ease-out";
    EXPECT_LT(mid, 1) << c.from;
    const auto done = view.stepRoll(t0 + std::chrono::milliseconds(250));
    EXPECT_EQ(done.progress, 1) << c.from;
    EXPECT_EQ(done.steady, QString("step %1").arg(c.to)) << c.from;
    EXPECT_TRUE(done.leaving.isEmpty() && done.entering.isEmpty()) << c.from;
  }

  // The first step appears without rolling from anything.
  ActivityRowView first(ActivityRow(steps(0), true), link, *markdown);
  first.setRow(ActivityRow(steps(1), true), Clock::now());
  EXPECT_EQ(first.stepRoll(Clock::now()).progress, 1);
  EXPECT_EQ(first.stepRoll(Clock::now()).steady, "step 1");

  // Drawn mid-roll, the number differs from both the old and the settled one; settled, it is the new one.
  ActivityRowView view(ActivityRow(steps(3), true), link, *markdown);
  view.resize(360, view.heightForWidth(360));
  ActivityRowView settled(ActivityRow(steps(4), true), link, *markdown);
  settled.resize(360, settled.heightForWidth(360));
  const auto wall = start + std::chrono::seconds(61);
  auto number = [&](ActivityRowView& v, Clock::time_point t) {
    QImage img = dark(360, v.height());
    QPainter p(&img);
    v.render(p, t, wall);
    p.end();
    return img.copy(300, 0, 60, v.height() / 2);
  };
  const auto t0 = Clock::now();
  const QImage before = number(view, t0);
  view.setRow(ActivityRow(steps(4), true), t0);
  const QImage rolling = number(view, t0 + std::chrono::milliseconds(60));
  EXPECT_NE(rolling, before);
  EXPECT_NE(rolling, number(settled, t0));
  EXPECT_EQ(number(view, t0 + std::chrono::milliseconds(250)), number(settled, t0));
}

// The row is read out as what it shows now: the live status as "Rodazi: "
// and the current phrase, which follows each new step, and once finished
// its header's fold.
TEST_F(Drawn, TheActivityRowsAccessibleNameFollowsTheRow) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(20);
  ActivityGroup group{{lineAt(1, AgentLine::Role::step, "vorn_look", start)}};
  ActivityGroup more = group;
  more.lines.push_back(lineAt(2, AgentLine::Role::step, "vorn_click", start + std::chrono::seconds(3)));
  const auto spoken = [](const ActivityRow& row) {
    return QString::fromStdString(row.liveStatus(Clock::wallNow()).accessibilityLabel);
  };
  ASSERT_NE(spoken(ActivityRow(group, true)), spoken(ActivityRow(more, true)));

  ActivityRowView view(ActivityRow(group, true), link, *markdown);
  EXPECT_EQ(view.accessibleName(), spoken(ActivityRow(group, true)));
  struct Case {
    const char* what;
    ActivityRow row;
    QString name;
  };
  const std::vector<Case> cases{
      {"a new step", ActivityRow(more, true), spoken(ActivityRow(more, true))},
      {"the group done", ActivityRow(more, false), QStringLiteral("Show what she did")},
      {"running again", ActivityRow(group, true), spoken(ActivityRow(group, true))},
  };
  for (const auto& c : cases) {
    view.setRow(c.row, Clock::now());
    EXPECT_EQ(view.accessibleName(), c.name) << c.what;
    EXPECT_TRUE(view.accessibleName().startsWith(c.row.live() ? "Rodazi: " : "Show")) << c.what;
  }
}

// For a reader the drawn row is one element: the live status is text with nothing to press; the finished
// row is its header button, and a reader's press unfolds and folds it as a tap does.
TEST_F(Drawn, TheFinishedActivityRowIsAButtonAReaderCanPress) {
  auto markdown = MarkdownCache::make();
  const auto start = Clock::wallNow() - std::chrono::seconds(20);
  ActivityGroup group{{lineAt(1, AgentLine::Role::step, "vorn_look", start)}};
  ActivityRowView view(ActivityRow(group, true), link, *markdown);
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(a11y);
  EXPECT_EQ(a11y->childCount(), 0);
  EXPECT_EQ(a11y->role(), QAccessible::StaticText);
  ASSERT_TRUE(a11y->actionInterface());
  EXPECT_FALSE(a11y->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(view.row().expanded()) << "the live row does not fold";

  view.setRow(ActivityRow(group, false), Clock::now());
  EXPECT_EQ(a11y->role(), QAccessible::Button);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Show what she did");
  a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(view.row().expanded());
  EXPECT_EQ(a11y->text(QAccessible::Name), "Hide what she did");
  a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(view.row().expanded());
}

// The overlay is made before its window's report and size reach it: those
// are its first values, so it first shows the pointer where it is, facing
// as it faces, held as it is held; only later reports glide and turn.
TEST_F(Drawn, ThePointersFirstReportBeforeItIsDrawnTakesEffectAtOnce) {
  AgentPointer first{1, 0.5, 0.4, AgentPointer::Action::down, 1, 600, AgentPointer::Facing::right};
  RodaziPointerView view(std::nullopt, link);
  const auto t0 = Clock::now();
  view.setPointer(first, t0);
  view.resize(240, 140);
  view.show();  // the size reaches a hidden widget as it is shown
  const auto pose = view.model().pose(t0 + std::chrono::milliseconds(50));
  EXPECT_DOUBLE_EQ(pose.tip.x, 120);
  EXPECT_DOUBLE_EQ(pose.tip.y, 56);
  EXPECT_DOUBLE_EQ(pose.turn, 1);
  EXPECT_DOUBLE_EQ(pose.swing, 1);
  EXPECT_DOUBLE_EQ(pose.hold, 1);
  EXPECT_FALSE(view.model().animating(t0 + std::chrono::milliseconds(50)));

  // Drawn once, it keeps its state: the next report glides there and turns.
  (void)corvane::qttest::grab(view);
  AgentPointer next = first;
  next.serial = 2;
  next.action = AgentPointer::Action::move;
  next.x = 0.25;
  next.facing = AgentPointer::Facing::left;
  const auto t1 = Clock::now();
  view.setPointer(next, t1);
  const auto midway = view.model().pose(t1 + std::chrono::milliseconds(100));
  EXPECT_GT(midway.tip.x, 60);
  EXPECT_LT(midway.tip.x, 120);
  EXPECT_GT(midway.turn, 0);
  EXPECT_LT(midway.turn, 1);
  EXPECT_TRUE(view.model().animating(t1 + std::chrono::milliseconds(100)));
}

// A long typed answer wraps inside the card, which grows to hold it, as a long question does.
TEST_F(Drawn, AQuestionCardsLongAnswerWrapsAndTheCardGrows) {
  AgentLine q = lineAt(8, AgentLine::Role::question, "Where should the files go?", Clock::wallNow());
  q.questionId = "q8";
  q.answer = "Put them in the shared folder";
  AgentQuestionCardView brief(AgentQuestionCard(q, false, {}));
  const int oneLine = brief.heightForWidth(300);
  q.answer = "Put the signed ones in the shared folder, the drafts in my documents under this month, and send "
             "the rest back to Ana with a short note saying they still need her review before Friday";
  AgentQuestionCardView full(AgentQuestionCard(q, false, {}));
  const double line = QFontMetricsF(font(TextStyle::footnote)).lineSpacing();
  EXPECT_GE(full.heightForWidth(300), oneLine + 2 * line - 1) << "three lines or more at 300 points";
  EXPECT_EQ(full.heightForWidth(2000), brief.heightForWidth(2000) + 0) << "one line where it fits";
}

TEST_F(Drawn, TheQuestionCardOffersItsOptionsAndAPressAnswers) {
  AgentLine q = lineAt(7, AgentLine::Role::question, "Which invoice should I pay?", Clock::wallNow());
  q.questionId = "q7";
  q.options = {"March", "April"};
  std::vector<std::string> chosen;
  AgentQuestionCardView view(AgentQuestionCard(q, true, [&](std::string o) { chosen.push_back(o); }));
  view.resize(360, view.heightForWidth(360));
  const auto rects = view.optionRects();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_LT(rects[0].right(), rects[1].left());
  QImage shot = dark(360, view.height());
  {
    QPainter p(&shot);
    view.render(p);
  }
  // The first capsule carries the owner's tint; the second none.
  const QColor first = shot.pixelColor(int(rects[0].left() + 4), int(rects[0].center().y()));
  const QColor second = shot.pixelColor(int(rects[1].left() + 4), int(rects[1].center().y()));
  EXPECT_GT(qGray(first.rgb()), qGray(second.rgb()));
  EXPECT_TRUE(shot.save(shotPath("question-card.png")));
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(view, AgentQuestionCardView::radius)) << "the card's glass";
  view.show();
  QTest::mouseClick(&view, Qt::LeftButton, {}, rects[1].center().toPoint());
  EXPECT_EQ(chosen, std::vector<std::string>{"April"});

  q.answer = "April";
  view.setCard(AgentQuestionCard(q, true, {}));
  EXPECT_TRUE(view.optionRects().empty());
  EXPECT_EQ(view.card().note(), "You answered: April");
}

}  // namespace conversation_views_tests
}  // namespace tethra::ui
