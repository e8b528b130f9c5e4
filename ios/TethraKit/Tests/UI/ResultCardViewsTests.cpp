// The second half of the result cards drawn offscreen: plain text wherever a
// card shows outside text, the fold, the seven kinds as pictures for a person
// to look at, and pixels on a caution tile, the pills' circles and the chips.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAccessible>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <functional>
#include <optional>

#include "CorvaneCore/Async.h"
#include "CorvaneQtBase/ContinuousCorners.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "CorvaneQtBase/SymbolGlyphs.h"
#include "Support/CornerCheck.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKitUI/CardText.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/ResultCardViews.h"
#include "platform/DevicePasteboards.h"
#include "platform/Pasteboard.h"

namespace tethra::ui {
namespace {

namespace json = boost::json;
using corvane::qttest::grab;
using corvane::qttest::settle;

AgentCard card(std::string_view text) { return AgentCard::fromJson(json::parse(text).as_object()).value(); }

// The pictures land where a person can open them: $VORN_CARD_PNGS, else the test's temporary folder.
void save(const QImage& image, const std::string& name) {
  const char* dir = std::getenv("VORN_CARD_PNGS");
  const std::filesystem::path folder = dir ? dir : ::testing::TempDir();
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
}

// Cards sit on the conversation's dark backdrop, a fixed width wide.
class Cards : public ::testing::Test {
 protected:
  void SetUp() override {
    corvane::qttest::application();
    client = MirrorClient::make(io, ConnectionRole::main);
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
    context.client = client;
    context.main = io.get_executor();
    context.link = corvane::QtDisplayLink::make(io.get_executor());
    context.pasteboard = platform::makeMemoryPasteboard();
    context = context.completed();
  }
  QImage shot(QWidget* card, int width = 360) {
    backdrop = std::make_unique<QWidget>();
    backdrop->setAutoFillBackground(true);
    QPalette pal = backdrop->palette();
    pal.setColor(QPalette::Window, QColor(16, 28, 52));
    backdrop->setPalette(pal);
    auto* layout = new QVBoxLayout(backdrop.get());
    layout->setContentsMargins(12, 12, 12, 12);
    card->setParent(backdrop.get());
    layout->addWidget(card);
    backdrop->setFixedWidth(width);
    // Cards wrap: their height follows the width the conversation gives them.
    auto fit = [&] { backdrop->resize(width, std::max(1, backdrop->heightForWidth(width))); };
    fit();
    backdrop->show();
    // A live card's look comes from the client's strand.
    io.restart();
    io.poll();
    settle();
    fit();
    settle();
    return grab(*backdrop);
  }
  void report(bool wifi, bool bluetooth, bool dark) {
    json::object m{{"type", "control_center"},
                   {"wifi", {{"available", true}, {"on", wifi}}},
                   {"bluetooth", {{"available", true}, {"on", bluetooth}}},
                   {"sound", json::object{}},
                   {"appearance", {{"dark", dark}}},
                   {"player", {{"title", "Clair de lune"}, {"artist", "Debussy"}, {"playing", true}}}};
    client->handleControl(json::serialize(m));
    io.restart();
    io.poll();
  }
  // Lets a shown card's fold ease to its end, running the display link's frames.
  void letFoldEnd(const AgentBodyCardView& view) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (view.folding() && std::chrono::steady_clock::now() < until) {
      io.restart();
      io.poll();
      settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(view.folding());
  }
  void TearDown() override {
    backdrop.reset();
    client.reset();
  }

  // What the client sends outlives the strand: a job still queued there when the test ends may hold the
  // client, whose last words would otherwise go into a freed list.
  std::vector<json::object> sent;
  boost::asio::io_context io;
  std::shared_ptr<MirrorClient> client;
  CardContext context;
  std::unique_ptr<QWidget> backdrop;
  const corvane::HostClock::WallTime at = std::chrono::sys_days{std::chrono::year{2026} / 2 / 27} + std::chrono::hours(15);
};

// The mail card's sender and its smaller date stand on one baseline, the first line's.
TEST_F(Cards, AMailsSenderAndDateShareTheirBaseline) {
  auto* view = new AgentMailCardView(card(R"({"kind":"mail","mail":{"from":"Ana Souza","subject":"Dinner on Friday?",)"
                                          R"("date":"2026-02-27T09:05:00Z","account":"iCloud"}})"));
  shot(view);
  CardLabel* sender = nullptr;
  for (auto* l : view->findChildren<CardLabel*>())
    if (l->cardText() == "Ana Souza") sender = l;
  ASSERT_NE(sender, nullptr);
  const auto top = [&](QWidget* w) { return w->mapTo(view, QPoint(0, 0)).y(); };
  CardLabel* date = nullptr;
  for (auto* l : view->findChildren<CardLabel*>())
    if (l != sender && std::abs(top(l) - top(sender)) < 4 && l->mapTo(view, QPoint()).x() > sender->mapTo(view, QPoint()).x())
      date = l;
  ASSERT_NE(date, nullptr);
  ASSERT_LT(date->fontMetrics().ascent(), sender->fontMetrics().ascent()) << "the date is the smaller text";
  auto baseline = [&](CardLabel* l) { return top(l) + l->contentsRect().top() + l->fontMetrics().ascent(); };
  EXPECT_EQ(baseline(date), baseline(sender));
}

TEST_F(Cards, MarkupInAMailShowsAsTypedAndFetchesNothing) {
  const std::string snippet = "<b>x</b><img src=\"http://example.com/p.png\">";
  auto* view = new AgentMailCardView(card(R"({"kind":"mail","mail":{"from":"<i>Ana</i>","subject":"Plans","date":"",)"
                                          R"("snippet":"<b>x</b><img src=\"http://example.com/p.png\">","account":"Work"}})"));
  ASSERT_NE(view->snippet(), nullptr);
  EXPECT_EQ(view->snippet()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->snippet()->cardText().toStdString(), snippet);
  save(shot(view), "mail");
  // Drawn as typed, cut to its lines, never read as markup.
  EXPECT_TRUE(view->snippet()->text().startsWith("<b>x</b><img src=")) << view->snippet()->text().toStdString();
  for (auto* label : view->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(Cards, ALongTextFoldsToFortyLinesAndCopiesWhole) {
  std::string body;
  for (int i = 1; i <= 60; ++i) body += "Line " + std::to_string(i) + (i < 60 ? "\n" : "");
  AgentCard c = card(R"({"kind":"text","title":"Notes"})");
  c.text = body;
  auto* view = new AgentTextCardView(c, context);
  shot(view);
  ASSERT_NE(view->more(), nullptr);
  EXPECT_EQ(view->body()->shownLines(), 40);
  const int folded = view->height();
  view->copy()->click();
  EXPECT_EQ(context.pasteboard->string(platform::kPasteboardTypeString), body);
  // The body's height eases to its full length and back; each fold is let run to its end here.
  auto finishFold = [&] { letFoldEnd(*view); };
  view->more()->click();
  finishFold();
  settle();
  backdrop->resize(360, backdrop->heightForWidth(360));
  settle();
  EXPECT_EQ(view->body()->shownLines(), 60);
  EXPECT_EQ(view->more()->text(), "Show less");
  EXPECT_GT(view->height(), folded);
  view->more()->click();
  finishFold();
  EXPECT_EQ(view->body()->shownLines(), 40);

  // A short text that wraps past 40 lines on screen is cut there, without a button.
  AgentCard wide = card(R"({"kind":"text"})");
  wide.text = std::string(3000, 'w') ;
  for (std::size_t i = 5; i < wide.text->size(); i += 6) (*wide.text)[i] = ' ';
  auto* wrapped = new AgentTextCardView(wide, context);
  shot(wrapped, 200);
  EXPECT_EQ(wrapped->more(), nullptr);
  EXPECT_EQ(wrapped->body()->shownLines(), 40);
}

// The code scrolls sideways in a scroller of its own, which follows the body's fold both ways: after
// "Show less" the card is as tall as it was before "Show more".
TEST_F(Cards, ACodeCardsScrollerFollowsTheFoldBothWays) {
  std::string code;
  for (int i = 1; i <= 60; ++i) code += "let line" + std::to_string(i) + " = " + std::to_string(i) + (i < 60 ? "\n" : "");
  AgentCard c = card(R"({"kind":"code","name":"main.swift","language":"swift"})");
  c.text = code;
  auto* view = new AgentCodeCardView(c, context);
  shot(view);
  ASSERT_NE(view->more(), nullptr);
  auto refit = [&] {
    letFoldEnd(*view);
    settle();
    backdrop->resize(360, backdrop->heightForWidth(360));
    settle();
  };
  const int folded = view->height();
  const int foldedScroller = view->scroller()->height();
  EXPECT_EQ(foldedScroller, view->body()->height());
  EXPECT_EQ(view->body()->shownLines(), 40);
  view->more()->click();
  refit();
  EXPECT_EQ(view->body()->shownLines(), 60);
  EXPECT_EQ(view->scroller()->height(), view->body()->height());
  EXPECT_GT(view->height(), folded);
  view->more()->click();
  refit();
  EXPECT_EQ(view->body()->shownLines(), 40);
  EXPECT_EQ(view->scroller()->height(), foldedScroller);
  EXPECT_EQ(view->height(), folded);
}

TEST_F(Cards, PicturesOfTheSevenKinds) {
  AgentCard text = card(R"({"kind":"text","title":"Shopping list"})");
  text.text = "Eggs\nFlour\nMilk — the oat one\n<b>not bold</b>";
  save(shot(new AgentTextCardView(text, context)), "text");

  AgentCard code = card(R"({"kind":"code","name":"fetch.py","language":"python"})");
  code.text = "import urllib.request\n\ndef fetch(url):\n    with urllib.request.urlopen(url) as r:  # a long line that must scroll sideways\n        return r.read()\n";
  auto* codeView = new AgentCodeCardView(code, context);
  save(shot(codeView), "code");
  EXPECT_GT(codeView->body()->width(), codeView->scroller()->viewport()->width());  // it scrolls, never wraps

  save(shot(new AgentMailCardView(card(R"({"kind":"mail","mail":{"from":"Ana Souza","subject":"Dinner on Friday?",
      "date":"2026-02-27T09:05:00Z","snippet":"Shall we try the new place on Rua Augusta? <b>x</b>","account":"iCloud","mailbox":"Inbox"}})"))),
       "mail-full");

  const auto blocks = ViewBlocks::decode(R"([
    {"type":"lead","text":"Two plans fit what you asked."},
    {"type":"section","title":"Plans","icon":"sparkles"},
    {"type":"stats","items":[{"value":"5","unit":"$","label":"Basic","tone":"positive"},{"value":"9","unit":"$","label":"Plus"}]},
    {"type":"list","items":[{"title":"Storage","subtitle":"Plenty","value":"2 TB","icon":"externaldrive.fill","tone":"positive","badge":"best"},
                            {"title":"Support","subtitle":"Email only","icon":"exclamationmark.triangle.fill","tone":"caution","badge":"slow"}]},
    {"type":"steps","items":[{"title":"Pick a plan","done":true},{"title":"Pay","detail":"Card or transfer"}]},
    {"type":"tiles","items":[{"title":"Fast","icon":"bolt"},{"title":"Safe","subtitle":"encrypted","icon":"lock.shield.fill"},{"title":"Cheap"},{"title":"Kind"}]},
    {"type":"note","title":"Heads up","text":"Prices rise in March.","tone":"caution"},
    {"type":"suggestions","items":[{"text":"Compare more"},{"text":"Buy Basic"}]}])");
  save(shot(new AgentViewCardView(blocks, true, [](const std::string&) {})), "view");

  const auto table = ViewBlocks::decode(R"([{"type":"compare","columns":[{"title":"Basic","subtitle":"$5"},{"title":"Plus"}],
    "rows":[{"label":"price","cells":[{"text":"$5","tone":"positive","score":4},{"text":"$9"}]},
            {"label":"speed","cells":[{"text":"ok","score":5},{"text":"slow","tone":"caution","score":3}]}]}])");
  save(shot(new AgentViewCardView(table, false, [](const std::string&) {})), "compare");

  save(shot(new AgentTogglesCardView(card(R"({"kind":"toggles","toggles":{"wifi":true,"bluetooth":false,"dark":true}})"),
                                     context, false, at)),
       "toggles-frozen");
  save(shot(new AgentMusicCardView(card(R"({"kind":"music","music":{"app":"Music","title":"Clair de lune","playing":false}})"),
                                   context, false, at)),
       "music-frozen");
  report(true, true, false);
  save(shot(new AgentTogglesCardView(card(R"({"kind":"toggles"})"), context, true, at)), "toggles-live");
  save(shot(new AgentMusicCardView(card(R"({"kind":"music"})"), context, true, at)), "music-live");
}

// The music row's texts stand 2 points apart as one block, centred beside the
// 52-point cover, whichever of the artist and footnote lines show.
TEST_F(Cards, TheMusicRowsTextsAreOneBlockCentredBesideTheCover) {
  struct Case {
    const char* name;
    const char* card;
    bool live;
    int lines;
  };
  report(true, true, false);  // the Mac plays "Clair de lune" by Debussy
  for (const Case& c : {Case{"frozen, title, app and footnote", R"({"kind":"music","music":{"app":"Music","title":"Song"}})",
                             false, 3},
                        Case{"frozen, no payload", R"({"kind":"music"})", false, 2},
                        Case{"live, title and artist", R"({"kind":"music"})", true, 2}}) {
    auto* view = new AgentMusicCardView(card(c.card), context, c.live, at);
    shot(view);
    QWidget* cover = nullptr;
    std::vector<QWidget*> lines;
    for (auto* w : view->widget()->row()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisible()) continue;
      if (dynamic_cast<CardLabel*>(w)) lines.push_back(w);
      else if (w->size() == QSize(52, 52)) cover = w;
    }
    ASSERT_TRUE(cover) << c.name;
    EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*cover, 8)) << c.name << ": the cover's clip";
    ASSERT_EQ(static_cast<int>(lines.size()), c.lines) << c.name;
    std::ranges::sort(lines, {}, [](QWidget* w) { return w->y(); });
    // Each line is as tall as its text, not stretched to share the cover's height.
    for (auto* w : lines) EXPECT_EQ(w->height(), w->heightForWidth(w->width())) << c.name;
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i]->y() - lines[i - 1]->geometry().bottom() - 1, 2) << c.name << ", line " << i;
    const double top = lines.front()->y();
    const double bottom = lines.back()->geometry().bottom() + 1;
    if (bottom - top <= 52) EXPECT_NEAR((top + bottom) / 2, cover->geometry().center().y() + 0.5, 1) << c.name;
    else EXPECT_NEAR(top, cover->y() - (bottom - top - 52) / 2, 1) << c.name;
  }
}

// A positive or caution cell's badge draws its mark heavy, as the kit's other heavy marks: the symbol at
// the heavy line weight on the tone's disc.
TEST_F(Cards, AComparisonBadgeDrawsItsMarkHeavy) {
  const auto blocks = ViewBlocks::decode(R"([{"type":"compare","columns":[{"title":"Basic"},{"title":"Plus"}],
    "rows":[{"label":"price","cells":[{"text":"$5","tone":"positive"},{"text":"$9","tone":"caution"}]}]}])");
  const auto* compare = blocks.front().as<ViewBlock::Compare>();
  ASSERT_TRUE(compare);
  ViewCompareView table(compare->columns, compare->rows);
  table.resize(320, std::max(1, table.heightForWidth(320)));
  table.layout()->activate();
  std::vector<QWidget*> badges;
  for (auto* w : table.findChildren<QWidget*>())
    if (w->minimumSize() == QSize(18, 18) && w->maximumSize() == QSize(18, 18)) badges.push_back(w);
  ASSERT_EQ(badges.size(), 2u);
  auto expected = [](ViewTone tone, double weight) {
    QImage img(18, 18, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ViewToneColors::color(tone);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(ink, 0.18));
    p.drawEllipse(QRectF(0, 0, 18, 18));
    corvane::SymbolGlyphs::paint(p, tone == ViewTone::positive ? "checkmark" : "exclamationmark", QRectF(4.5, 4.5, 9, 9),
                                 ink, weight);
    return img;
  };
  ASSERT_NE(expected(ViewTone::positive, heavySymbolWeight), expected(ViewTone::positive, 1.5));
  std::ranges::sort(badges, {}, [&table](QWidget* w) { return w->mapTo(&table, QPoint()).x(); });
  const ViewTone tones[] = {ViewTone::positive, ViewTone::caution};
  for (int i = 0; i < 2; ++i) {
    QImage drawn(18, 18, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    badges[i]->render(&drawn, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(drawn, expected(tones[i], heavySymbolWeight)) << "badge " << i;
  }
}

// Every row of a comparison carries a hairline over its top edge, white at
// 10 % and half a point tall: one device pixel at twice the density, and it
// takes no room between the header and the rows.
TEST_F(Cards, ComparisonRowsCarryAHalfPointHairlineThatTakesNoRoom) {
  const auto blocks = ViewBlocks::decode(R"([{"type":"compare","columns":[{"title":"Basic"},{"title":"Plus"}],
    "rows":[{"label":"price","cells":[{"text":"$5"},{"text":"$9"}]},{"label":"speed","cells":[{"text":"ok"},{"text":"slow"}]}]}])");
  const auto* compare = blocks.front().as<ViewBlock::Compare>();
  ASSERT_TRUE(compare);
  ViewCompareView table(compare->columns, compare->rows);
  table.resize(320, std::max(1, table.heightForWidth(320)));
  table.resize(320, table.sizeHint().height());
  table.layout()->activate();
  ASSERT_EQ(table.rowViews().size(), 2u);
  // The rows follow each other directly: no line widget stands between them.
  EXPECT_EQ(table.rowViews()[1]->y(), table.rowViews()[0]->geometry().bottom() + 1);

  QImage img(table.size() * 2, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(QColor(16, 28, 52));
  table.render(&img, {}, {}, QWidget::DrawWindowBackground);
  const int x = 2 * (table.rowViews()[1]->x() + 40);
  const int top = 2 * table.rowViews()[1]->y();
  const int line = qGray(img.pixel(x, top));
  const int below = qGray(img.pixel(x, top + 1));
  const int above = qGray(img.pixel(x, top - 1));
  EXPECT_GT(line, below + 8) << "the hairline lies on the row's top edge";
  EXPECT_LE(std::abs(below - above), 3) << "and is one device pixel, half a point, tall";
}

// Columns share the table's width equally whatever their texts, and every cell stands under its
// column's title, in rows with long and short texts alike.
TEST_F(Cards, ComparisonColumnsShareTheWidthAndCellsStandUnderTheirTitles) {
  const auto blocks = ViewBlocks::decode(R"([{"type":"compare","columns":[{"title":"A"},
      {"title":"The family plan with every extra included"},{"title":"Plus","subtitle":"yearly"}],
    "rows":[{"label":"price","cells":[{"text":"$5","score":4},{"text":"$9 a month, billed every year","tone":"positive"},
             {"text":"$7"}]},
            {"label":"speed","cells":[{"text":"a very long answer about how fast it is on a slow line","score":5},
             {"text":"ok"},{"text":"slow","tone":"caution","score":3}]}]}])");
  const auto* compare = blocks.front().as<ViewBlock::Compare>();
  ASSERT_TRUE(compare);
  // At a width where the long title would fit on one line if its column took more than its share, and at one
  // where it must wrap.
  for (const int width : {640, 360}) {
  auto* table = new ViewCompareView(compare->columns, compare->rows);
  shot(table, width);
  auto labelled = [&](const QString& text) -> QWidget* {
    for (auto* l : table->findChildren<CardLabel*>())
      if (l->cardText() == text) return l;
    return nullptr;
  };
  auto left = [&](QWidget* w) { return w->mapTo(table, QPoint(0, 0)).x(); };
  const QStringList titles{"A", "The family plan with every extra included", "Plus"};
  std::vector<QWidget*> heads;
  for (const auto& t : titles) {
    heads.push_back(labelled(t));
    ASSERT_NE(heads.back(), nullptr) << t.toStdString();
  }
  for (auto* h : heads) EXPECT_LE(std::abs(h->width() - heads[0]->width()), 1) << "columns share the width";
  // Cells without a badge: their text starts where their column's title starts.
  struct Under { const char* text; int column; };
  for (const auto& u : std::vector<Under>{{"$5", 0}, {"$7", 2}, {"a very long answer about how fast it is on a slow line", 0},
                                          {"ok", 1}}) {
    auto* cell = labelled(u.text);
    ASSERT_NE(cell, nullptr) << u.text;
    EXPECT_EQ(left(cell), left(heads[u.column])) << u.text << " at " << width;
  }
  }
}

// The card surface, the glass panels of the structured card, its note and the card button's capsule
// have continuous corners: on the corner's diagonal there are points that a circular arc of the same
// radius covers and the eased corner leaves clear.
TEST_F(Cards, CardPlatesHaveContinuousCorners) {
  constexpr int scale = 8;
  // How much of the sliver that a circular arc would cover and the eased corner leaves clear (pixel
  // centres at the top-leading corner) is painted, as a share of the plate's own opacity.
  auto sliverCover = [](const QImage& img, const QRectF& box, double r, double inside) {
    QPainterPath circular;
    circular.addRoundedRect(box, r, r);
    const auto eased = corvane::ContinuousCorners::roundedRect(box, r);
    double painted = 0;
    int pixels = 0;
    for (int y = 0; y < int(2 * r * scale); ++y)
      for (int x = 0; x < int(2 * r * scale); ++x) {
        const QPointF at((x + 0.5) / scale, (y + 0.5) / scale);
        if (!circular.contains(at) || eased.contains(at)) continue;
        painted += img.pixelColor(x, y).alphaF() / inside;
        ++pixels;
      }
    return pixels ? painted / pixels : -1.0;
  };
  AgentCard textCard = card(R"({"kind":"text"})");
  textCard.text = "Hello";
  AgentTextCardView surface(textCard, context);
  surface.resize(300, 120);
  const auto blocks = ViewBlocks::decode(R"([{"type":"list","items":[{"title":"Storage"},{"title":"Support"}]},
      {"type":"note","text":"Prices rise in March."}])");
  AgentViewCardView page(blocks, true, [](const std::string&) {});
  page.resize(300, page.heightForWidth(300));
  page.layout()->activate();
  AgentCardButton button("Open the file", "doc", nullptr);
  button.resize(button.sizeHint());
  struct Case {
    const char* what;
    QWidget* widget;
    QRectF box;  // the drawn outline
    double radius;
  };
  auto* list = page.layout()->itemAt(0)->widget();
  auto* note = page.layout()->itemAt(1)->widget();
  for (const auto& c : std::vector<Case>{
           {"surface", &surface, QRectF(0.5, 0.5, surface.width() - 1, surface.height() - 1), AgentCardSurface::radius},
           {"list panel", list, QRectF(0, 0, list->width(), list->height()), 22},
           {"note", note, QRectF(0, 0, note->width(), note->height()), 22},
           {"button", &button, QRectF(0.5, 0.5, button.width() - 1, button.height() - 1), (button.height() - 1) / 2.0}}) {
    QImage img(c.widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    c.widget->render(&img, {}, {}, QWidget::DrawChildren);
    const double inside = img.pixelColor(img.width() / 2, 2 * scale).alphaF();
    ASSERT_GT(inside, 0.1) << c.what;
    const double cover = sliverCover(img, c.box, std::min(c.radius, std::min(c.box.width(), c.box.height()) / 2), inside);
    ASSERT_GE(cover, 0) << c.what << ": the corners differ";
    EXPECT_LT(cover, 0.5) << c.what;
  }
}

// An error line shows its whole message, however many lines it takes.
TEST(CardChromeLines, AnErrorLineHasNoLineLimit) {
  corvane::qttest::application();
  std::string message;
  for (int i = 0; i < 40; ++i) message += "The file could not be brought over ";
  AgentCardError error(message);
  const int lines = error.heightForWidth(160) / QFontMetrics(font(TextStyle::footnote)).lineSpacing();
  EXPECT_GT(lines, 4);
}

TEST_F(Cards, ACautionTileShadesCornerToCornerAndPillCirclesShowTheirState) {
  QImage tile(40, 40, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  {
    QPainter p(&tile);
    paintIconTile(p, {0, 0}, ViewIconTile{std::string("nothing.known"), ViewTone::caution, 34});
  }
  const auto [first, second] = ViewToneColors::gradient(ViewTone::caution);
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
  };
  EXPECT_TRUE(near(tile.pixelColor(4, 4), first)) << tile.pixelColor(4, 4).name().toStdString();
  EXPECT_TRUE(near(tile.pixelColor(30, 30), second)) << tile.pixelColor(30, 30).name().toStdString();
  EXPECT_EQ(tile.pixelColor(0, 0).alpha(), 0);  // the rounded corner
  EXPECT_EQ(tile.pixelColor(37, 17).alpha(), 0);  // 34 wide
  EXPECT_EQ(ViewToneColors::gradient(ViewTone::neutral), ViewToneColors::gradient(ViewTone::accent));
  EXPECT_NE(ViewToneColors::color(ViewTone::neutral), ViewToneColors::color(ViewTone::accent));

  auto* view = new AgentTogglesCardView(card(R"({"kind":"toggles","toggles":{"wifi":true,"bluetooth":false,"dark":false}})"),
                                        context, false, at);
  const QImage img = shot(view);
  auto circle = [&](PendingToggles::Key key) {
    auto* pill = view->pills()->pill(key);
    // A point on the disc beside the symbol.
    const QPoint p = pill->mapTo(backdrop.get(), QPoint(pill->width() / 2 - 12, 8 + 15));
    return img.pixelColor(p);
  };
  // A frozen card's pills have no action and are drawn disabled: on (white at 95 %) still stands
  // clear of off (white at 18 %), both dimmed.
  EXPECT_GT(circle(PendingToggles::Key::wifi).lightness(), circle(PendingToggles::Key::bluetooth).lightness() + 40);
  EXPECT_LT(circle(PendingToggles::Key::wifi).lightness(), 220);
  EXPECT_LT(circle(PendingToggles::Key::bluetooth).lightness(), 140);
  EXPECT_FALSE(view->pills()->pill(PendingToggles::Key::wifi)->isEnabled());
}

// A tile's corners are continuous: the curve eases out of each edge before its arc, so it cuts more
// from the square than a circular corner of the same radius (0.2146 r²), measured on a tile drawn
// ten times its size. Screen readers skip it.
TEST_F(Cards, AnIconTileHasContinuousCornersAndIsHiddenFromScreenReaders) {
  const ViewIconTile tile{std::string("nothing.known"), ViewTone::positive, 34};
  constexpr int scale = 10;
  QImage big(34 * scale, 34 * scale, QImage::Format_ARGB32_Premultiplied);
  big.fill(Qt::transparent);
  {
    QPainter p(&big);
    p.scale(scale, scale);
    paintIconTile(p, {0, 0}, tile);
  }
  const double r = tile.cornerRadius() * scale;
  const int reach = int(std::ceil((1 + corvane::ContinuousCorners::smoothing) * r)) + 2;
  double cut = 0;
  for (int y = 0; y < reach; ++y)
    for (int x = 0; x < reach; ++x) cut += 1 - big.pixelColor(x, y).alphaF();
  EXPECT_GT(cut, 0.2146 * r * r * 1.025) << "more than a circular corner cuts";
  // The corner's curve is the same at all four corners.
  double other = 0;
  for (int y = 0; y < reach; ++y)
    for (int x = 0; x < reach; ++x) other += 1 - big.pixelColor(big.width() - 1 - x, big.height() - 1 - y).alphaF();
  EXPECT_NEAR(other, cut, 0.002 * r * r);
  // A radius larger than the sides allow is cut to what they allow: a circle-like blob, no spikes.
  const auto blob = corvane::ContinuousCorners::roundedRect(QRectF(0, 0, 30, 30), 100);
  EXPECT_TRUE(QRectF(0, 0, 30, 30).contains(blob.boundingRect()));
  EXPECT_TRUE(blob.contains(QPointF(15, 15)));
  EXPECT_FALSE(blob.contains(QPointF(1, 1)));

  ViewIconTileView view(tile);
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(a11y);
  EXPECT_TRUE(a11y->state().invisible);
  EXPECT_EQ(a11y->role(), QAccessible::NoRole);
  EXPECT_TRUE(a11y->text(QAccessible::Name).isEmpty());
}

// What the structured card draws, measured on the laid-out widgets and the grabbed picture.
TEST_F(Cards, TheStructuredCardLaysOutEachBlockAsDrawn) {
  const auto blocks = ViewBlocks::decode(R"([
    {"type":"section","title":"Plans","icon":"sparkles"},
    {"type":"stats","items":[{"value":"5","unit":"ms","label":"Basic","tone":"positive"},{"value":"9"},{"value":"12","label":"Max"}]},
    {"type":"stats","items":[{"value":"1"}]},
    {"type":"list","items":[{"title":"Storage","subtitle":"Plenty","value":"2 TB","tone":"positive","badge":"best"},
                            {"title":"Support","tone":"caution"}]},
    {"type":"steps","items":[{"title":"Pick a plan","done":true},{"title":"Pay","detail":"Card or transfer"}]},
    {"type":"tiles","items":[{"title":"Fast"},{"title":"Safe"},{"title":"Cheap"},{"title":"Kind"}]},
    {"type":"tiles","items":[{"title":"Alone"}]}])");
  ASSERT_EQ(blocks.size(), 7u);
  auto* view = new AgentViewCardView(blocks, true, [](const std::string&) {});
  const QImage img = shot(view);
  auto named = [&](QWidget* in, const char* name) { return in->findChildren<QWidget*>(name); };
  auto blockAt = [&](int i) { return view->layout()->itemAt(i)->widget(); };

  // The section reads as a heading, by its title.
  auto sections = named(view, "viewSection");
  ASSERT_EQ(sections.size(), 1u);
  QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(sections[0]);
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(heading->text(QAccessible::Name), "Plans");

  // Three stats: two dividers, equal widths, one element each with its texts; one stat: no divider.
  struct StatCase { int block; std::size_t dividers; QStringList names; };
  for (const auto& c : std::vector<StatCase>{{1, 2, {"5 ms, Basic", "9", "12, Max"}}, {2, 0, {"1"}}}) {
    auto stats = named(blockAt(c.block), "viewStat");
    EXPECT_EQ(named(blockAt(c.block), "viewDivider").size(), c.dividers) << c.block;
    ASSERT_EQ(stats.size(), static_cast<std::size_t>(c.names.size()));
    for (int i = 0; i < stats.size(); ++i) {
      EXPECT_EQ(stats[i]->accessibleName(), c.names[i]);
      EXPECT_LE(std::abs(stats[i]->width() - stats[0]->width()), 1) << "stats share the width";
    }
  }
  // A divider is lighter than the glass beside it, and 34 tall.
  auto* divider = named(blockAt(1), "viewDivider")[0];
  EXPECT_EQ(divider->height(), 34);
  const QPoint onDivider = divider->mapTo(backdrop.get(), QPoint(0, 17));
  EXPECT_GT(img.pixelColor(onDivider).lightness(), img.pixelColor(onDivider - QPoint(4, 0)).lightness());

  // Two rows: one separator, starting where the texts start; two steps: one connector.
  auto* list = blockAt(3);
  auto separators = named(list, "viewSeparator");
  ASSERT_EQ(separators.size(), 1u);
  EXPECT_EQ(separators[0]->x(), 60);
  EXPECT_EQ(separators[0]->width(), list->width() - 60);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(named(list, "viewRow")[1])->text(QAccessible::Value),
            "needs attention");
  EXPECT_EQ(named(blockAt(4), "viewConnector").size(), 1u);

  // Four tiles: three columns, the fourth alone at the leading side; one tile spans the grid.
  auto tiles = named(blockAt(5), "viewTile");
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[0]->y(), tiles[2]->y());
  EXPECT_LT(tiles[0]->x(), tiles[1]->x());
  EXPECT_LT(tiles[1]->x(), tiles[2]->x());
  EXPECT_EQ(tiles[3]->x(), tiles[0]->x());
  EXPECT_GT(tiles[3]->y(), tiles[0]->y());
  auto alone = named(blockAt(6), "viewTile");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0]->width(), blockAt(6)->width());
}

// The stats' dividers and the list's separators are half a point thick (one device pixel at twice the
// density); the tiles span their cells with no side inset, are made only when the grid is first shown,
// and the figures (stat values, row values, tile titles) are set in the rounded face.
TEST_F(Cards, StructuredCardLinesAreHalfAPointAndItsFiguresRounded) {
  const auto blocks = ViewBlocks::decode(R"([
    {"type":"stats","items":[{"value":"5"},{"value":"9"}]},
    {"type":"list","items":[{"title":"Storage","value":"2 TB"},{"title":"Support"}]},
    {"type":"tiles","items":[{"title":"Fast"},{"title":"Safe"}]}])");
  ASSERT_EQ(blocks.size(), 3u);
  auto* view = new AgentViewCardView(blocks, true, [](const std::string&) {});
  EXPECT_TRUE(view->findChildren<QWidget*>("viewTile").isEmpty()) << "no tile is made before the grid shows";
  shot(view);
  auto blockAt = [&](int i) { return view->layout()->itemAt(i)->widget(); };

  QImage img(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(QColor(16, 28, 52));
  view->render(&img, {}, {}, QWidget::DrawWindowBackground | QWidget::DrawChildren);
  save(img, "view-card-hairlines");
  auto* divider = blockAt(0)->findChild<QWidget*>("viewDivider");
  ASSERT_NE(divider, nullptr);
  const QPoint d = 2 * divider->mapTo(view, QPoint(0, 17));
  EXPECT_GT(qGray(img.pixel(d)), qGray(img.pixel(d + QPoint(1, 0))) + 8) << "the divider's one device pixel";
  EXPECT_LE(std::abs(qGray(img.pixel(d + QPoint(1, 0))) - qGray(img.pixel(d - QPoint(1, 0)))), 3)
      << "and nothing on its second";
  auto* separator = blockAt(1)->findChild<QWidget*>("viewSeparator");
  ASSERT_NE(separator, nullptr);
  const QPoint sp = 2 * separator->mapTo(view, QPoint(40, 0));
  EXPECT_GT(qGray(img.pixel(sp)), qGray(img.pixel(sp + QPoint(0, 1))) + 8) << "the separator's one device pixel";
  EXPECT_LE(std::abs(qGray(img.pixel(sp + QPoint(0, 1))) - qGray(img.pixel(sp - QPoint(0, 1)))), 3);

  auto tiles = blockAt(2)->findChildren<QWidget*>("viewTile");
  ASSERT_EQ(tiles.size(), 2u);
  auto* title = tiles[0]->findChildren<CardLabel*>().value(0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->cardText(), "Fast");
  EXPECT_EQ(title->x(), 0);
  EXPECT_EQ(title->width(), tiles[0]->width()) << "the title has the tile's whole width";

  ASSERT_TRUE(QFontDatabase::hasFamily("Quicksand")) << "scripts/install-deps.sh installs the rounded face";
  EXPECT_EQ(QFontInfo(title->font()).family(), "Quicksand");
  CardLabel* rowValue = nullptr;
  for (auto* l : blockAt(1)->findChildren<CardLabel*>())
    if (l->cardText() == "2 TB") rowValue = l;
  ASSERT_NE(rowValue, nullptr);
  EXPECT_EQ(QFontInfo(rowValue->font()).family(), "Quicksand");
  EXPECT_EQ(QFontInfo(roundedFont(26, QFont::Bold)).family(), "Quicksand");
  EXPECT_EQ(QFontInfo(systemFont(26, QFont::Bold)).family(), "DejaVu Sans") << "the plain face stays";
}

// Each half-point line takes half a point of room: three list rows stand one point apart in all, and
// three stats share all but one point of their row; at twice the density the second line, half a
// point further down, is the one device pixel below the point it starts in. A row's texts are
// centred down it.
TEST_F(Cards, StructuredCardLinesTakeHalfAPointOfRoom) {
  const auto blocks = ViewBlocks::decode(R"([
    {"type":"stats","items":[{"value":"5"},{"value":"9"},{"value":"12"}]},
    {"type":"list","items":[{"title":"Storage"},{"title":"Support"},{"title":"Price"}]}])");
  ASSERT_EQ(blocks.size(), 2u);
  auto* view = new AgentViewCardView(blocks, true, [](const std::string&) {});
  shot(view);
  auto blockAt = [&](int i) { return view->layout()->itemAt(i)->widget(); };

  auto* stats = blockAt(0);
  int statWidths = 0;
  for (auto* stat : stats->findChildren<QWidget*>("viewStat")) statWidths += stat->width();
  EXPECT_EQ(statWidths, stats->width() - 12 - 1) << "two dividers of half a point";

  auto* list = blockAt(1);
  auto rows = list->findChildren<QWidget*>("viewRow");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(list->height(), rows[0]->height() + rows[1]->height() + rows[2]->height() + 1);
  EXPECT_EQ(list->heightForWidth(list->width()), list->height());
  // A row is centred down its height: its title beside the middle of its icon tile.
  auto* title = rows[0]->findChildren<CardLabel*>().value(0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->height(), QFontMetrics(title->font()).lineSpacing()) << "one line, not stretched to the tile's height";
  EXPECT_LE(std::abs(title->geometry().center().y() - rows[0]->height() / 2), 1);
  auto separators = list->findChildren<QWidget*>("viewSeparator");
  ASSERT_EQ(separators.size(), 2u);
  EXPECT_EQ(separators[1]->y(), rows[0]->height() + rows[1]->height());

  QImage img(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(QColor(16, 28, 52));
  view->render(&img, {}, {}, QWidget::DrawWindowBackground | QWidget::DrawChildren);
  save(img, "view-card-half-point-room");
  const QPoint second = 2 * separators[1]->mapTo(view, QPoint(40, 0));
  EXPECT_GT(qGray(img.pixel(second + QPoint(0, 1))), qGray(img.pixel(second)) + 8) << "the line's one device pixel";
  EXPECT_GT(qGray(img.pixel(second + QPoint(0, 1))), qGray(img.pixel(second + QPoint(0, 2))) + 8);
}

// A long tile grid makes the rows that are drawn, and the others as they scroll into view; a made
// tile fills its cell, as tall as the grid kept for it.
TEST_F(Cards, TheTileGridMakesItsTilesAsTheyScrollIntoView) {
  std::string items;
  for (int i = 0; i < 30; ++i)
    items += std::string(i ? "," : "") + R"({"title":"Tile )" + std::to_string(i) + (i % 2 ? R"(","subtitle":"Sub"})" : R"("})");
  const auto blocks = ViewBlocks::decode(R"([{"type":"tiles","items":[)" + items + "]}]");
  ASSERT_EQ(blocks.size(), 1u);
  auto* view = new AgentViewCardView(blocks, true, [](const std::string&) {});
  QScrollArea scroller;
  scroller.resize(320, 200);
  scroller.setWidgetResizable(true);
  scroller.setWidget(view);
  scroller.show();
  settle();
  ASSERT_GT(view->height(), 1000) << "ten rows of tiles";
  auto tiles = [&] {
    std::vector<QWidget*> made;
    for (auto* t : view->findChildren<QWidget*>("viewTile")) made.push_back(t);
    return made;
  };
  const auto first = tiles();
  EXPECT_GE(first.size(), 3u) << "the first row is drawn";
  EXPECT_LE(first.size(), 9u) << "only the rows in view are made";

  scroller.verticalScrollBar()->setValue(scroller.verticalScrollBar()->maximum());
  settle();
  const auto later = tiles();
  EXPECT_GT(later.size(), first.size());
  EXPECT_LT(later.size(), 30u) << "the rows scrolled past in one step are never drawn, so never made";
  QWidget* last = nullptr;
  for (auto* t : later)
    if (t->accessibleName() == "Tile 29, Sub") last = t;
  ASSERT_NE(last, nullptr) << "the last row is made once it is in view";
  save(scroller.grab().toImage(), "view-card-tiles-scrolled");
  EXPECT_EQ(last->geometry().bottom(), last->parentWidget()->height() - 1);
  EXPECT_GE(last->height(), last->sizeHint().height()) << "the row kept room for its texts";
  EXPECT_LE(last->height(), last->sizeHint().height() + 1);
}

TEST_F(Cards, ChipsAnswerOnlyWhileLiveAndPassTheirOwnText) {
  const auto blocks = ViewBlocks::decode(R"([{"type":"suggestions","items":[{"text":"Again"},{"text":"Again"},{"text":"  Other  "}]}])");
  std::vector<std::string> tapped;
  auto* live = new AgentViewCardView(blocks, true, [&](const std::string& s) { tapped.push_back(s); });
  shot(live);
  ASSERT_EQ(live->chips().size(), 3u);
  live->chips()[1]->click();
  live->chips()[2]->click();
  EXPECT_EQ(tapped, (std::vector<std::string>{"Again", "Other"}));
  EXPECT_EQ(live->chips()[0]->accessibleDescription(), "Sends it to Rodazi");

  auto* dim = new AgentViewCardView(blocks, false, [&](const std::string& s) { tapped.push_back(s); });
  shot(dim);
  dim->chips()[0]->click();
  EXPECT_EQ(tapped.size(), 2u);
  EXPECT_FALSE(dim->chips()[0]->isEnabled());
  EXPECT_EQ(dim->chips()[0]->accessibleDescription(), "Available after she finishes");

  auto* empty = new AgentViewCardView({}, false, [](const std::string&) {});
  shot(empty);
  EXPECT_EQ(empty->height(), 0);
}

// A reader meets each structured item, comparison row, mail card and music row as one element named by
// its texts: no child of it is offered, and a list row's tone and a step's state are its value.
TEST_F(Cards, EachItemIsOneElementForAReaderWithItsTextsAsItsName) {
  const auto blocks = ViewBlocks::decode(R"([
    {"type":"section","title":"Plans","icon":"sparkles"},
    {"type":"stats","items":[{"value":"5","unit":"ms","label":"Basic","tone":"positive"}]},
    {"type":"list","items":[{"title":"Storage","subtitle":"Plenty","value":"2 TB","tone":"positive","badge":"best"},
                            {"title":"Support","tone":"caution"},{"title":"Plain"}]},
    {"type":"compare","columns":[{"title":"Basic"},{"title":"Plus"}],
     "rows":[{"label":"Price","cells":[{"text":"$5","tone":"positive","score":4},{"text":"$9"}]}]},
    {"type":"steps","items":[{"title":"Pick a plan","done":true},{"title":"Pay","detail":"Card or transfer"}]},
    {"type":"tiles","items":[{"title":"Fast","subtitle":"Very"}]},
    {"type":"note","title":"Tip","text":"Pay yearly","tone":"caution"}])");
  ASSERT_EQ(blocks.size(), 7u);
  struct Case {
    const char* what;
    QWidget* widget;
    QAccessible::Role role;
    QString name, value;
  };
  auto check = [](const Case& c) {
    ASSERT_TRUE(c.widget) << c.what;
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(c.widget);
    ASSERT_TRUE(a11y) << c.what;
    EXPECT_EQ(a11y->role(), c.role) << c.what;
    EXPECT_EQ(a11y->text(QAccessible::Name), c.name) << c.what;
    EXPECT_EQ(a11y->text(QAccessible::Value), c.value) << c.what;
    EXPECT_EQ(a11y->childCount(), 0) << c.what << ": its texts are not read one by one";
    EXPECT_EQ(a11y->child(0), nullptr) << c.what;
    const QPoint inside = c.widget->mapToGlobal(c.widget->rect().center());
    EXPECT_EQ(a11y->childAt(inside.x(), inside.y()), nullptr) << c.what;
    EXPECT_FALSE(a11y->state().invisible) << c.what;
  };
  // Each card is checked while it is on its backdrop: the next one takes its place.
  auto* view = new AgentViewCardView(blocks, true, [](const std::string&) {});
  shot(view);
  auto one = [&](const char* name, int i = 0) { return view->findChildren<QWidget*>(name).value(i); };
  ViewCompareView* compare = nullptr;
  for (auto* w : view->findChildren<QWidget*>())
    if (auto* table = dynamic_cast<ViewCompareView*>(w)) compare = table;
  ASSERT_TRUE(compare);
  ASSERT_EQ(compare->rowViews().size(), 1u);
  for (const Case& c : {
           Case{"section", one("viewSection"), QAccessible::Heading, "Plans", ""},
           Case{"stat", one("viewStat"), QAccessible::StaticText, "5 ms, Basic", ""},
           Case{"positive row", one("viewRow"), QAccessible::StaticText, "Storage, Plenty, 2 TB, best", "advantage"},
           Case{"caution row", one("viewRow", 1), QAccessible::StaticText, "Support", "needs attention"},
           Case{"neutral row", one("viewRow", 2), QAccessible::StaticText, "Plain", ""},
           Case{"comparison row", compare->rowViews()[0], QAccessible::StaticText,
                "Price. Basic: $5, 4 of 5, advantage. Plus: $9", ""},
           Case{"done step", one("viewStep"), QAccessible::StaticText, "Pick a plan", "done"},
           Case{"open step", one("viewStep", 1), QAccessible::StaticText, "Pay, Card or transfer", ""},
           Case{"tile", one("viewTile"), QAccessible::StaticText, "Fast, Very", ""},
           Case{"note", one("viewNote"), QAccessible::StaticText, "Tip, Pay yearly", ""},
       })
    check(c);
  auto* mail = new AgentMailCardView(card(R"({"kind":"mail","mail":{"from":"Ana","subject":"Dinner",)"
                                          R"("snippet":"At eight?","account":"Home","mailbox":"Inbox"}})"));
  shot(mail);
  check({"mail card", mail, QAccessible::StaticText, "Ana, Dinner, At eight?, Home · Inbox", ""});
  // The live music card offers its row and its buttons, not the row's labels.
  auto* live = new AgentMusicCardView(card(R"({"kind":"music"})"), context, true, at);
  shot(live);
  QAccessibleInterface* liveCard = QAccessible::queryAccessibleInterface(live->widget());
  QStringList offered;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
    for (int i = 0; i < a->childCount(); ++i) {
      QAccessibleInterface* c = a->child(i);
      if (!c || c->state().invisible) continue;
      if (!c->text(QAccessible::Name).isEmpty()) offered << c->text(QAccessible::Name);
      walk(c);
    }
  };
  walk(liveCard);
  EXPECT_EQ(offered, QStringList({live->widget()->row()->accessibleName(), "Previous track", "Play", "Next track"}));
  // The frozen form takes its place while the client still listens for the live one letting go.
  auto* music = new AgentMusicCardView(card(R"({"kind":"music","music":{"app":"Music","title":"Song"}})"), context,
                                       false, at);
  shot(music);
  const QString frozen = music->widget()->row()->accessibleName();
  EXPECT_TRUE(frozen.startsWith("Song, Music, ")) << frozen.toStdString();
  check({"music row", music->widget()->row(), QAccessible::StaticText, frozen, ""});
}

}  // namespace
}  // namespace tethra::ui
