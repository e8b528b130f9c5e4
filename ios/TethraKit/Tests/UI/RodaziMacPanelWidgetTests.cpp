// The drawn assistant panel over its model, offscreen and in virtual time:
// the model and the widget share one thread here, as the app's two do through
// posts. Shapes and frames reported, the hold through real mouse events, the
// slide to cancel, the text row, the conversation card, the display link and
// the pixels of the orb and the listening card.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "CorvaneQtBase/SymbolGlyphs.h"

#include <boost/asio/io_context.hpp>

#include <thread>

#include "../PanelFakes.h"
#include "CorvaneCore/Async.h"
#include "CorvaneQtBase/OffscreenFixture.h"
#include "TethraKit/Panel/PanelModel.h"
#include "TethraKitUI/ConsentDialog.h"
#include "TethraKitUI/MotionEffect.h"
#include "Support/CornerCheck.h"
#include "TethraKitUI/RodaziMacPanelWidget.h"
#include "platform/UserDefaults.h"
#include "platform/tests/linux/DesktopSchemas.h"

namespace tethra::ui {
namespace {

using namespace std::chrono_literals;
using Shape = PanelModel::Shape;
using panelfakes::FakeClient;
using panelfakes::FakeLive;

// The window the assistant's app gives the panel, in miniature: 516 wide, the bleed on every side.
constexpr int windowWidth = 516;
constexpr int windowHeight = 820;

class PanelWidgetTest : public ::testing::Test, public panelfakes::PanelReports {
 public:
  void SetUp() override {
    corvane::qttest::application();
    corvane::HostClock::useVirtualTime(corvane::HostClock::time_point{}, corvane::fromReferenceSeconds(1000.5));
    driver = std::make_unique<corvane::VirtualTimeDriver>(main);
    client = std::make_shared<FakeClient>();
    live = std::make_shared<FakeLive>();
    placement = std::make_shared<RodaziMacPlacement>();
    defaults = platform::makeMemoryDefaults();
    auto cb = callbacks();
    model = PanelModel::make(main, client, PanelVoice{std::make_shared<RecordingSpeaker>(), live}, placement,
                             Binding<bool>{[this] { return expanded; }, [this](bool v) { expanded = v; }}, cb,
                             PanelModel::Setup{defaults, "https://example.test/privacy",
                                               [this](std::string_view url) { opened.emplace_back(url); }});
    link = corvane::QtDisplayLink::make(main.get_executor());
    host = std::make_unique<QWidget>();
    host->resize(windowWidth, windowHeight);
    conversationView = new QWidget;
    panel = new RodaziMacPanelWidget(main, model, link, main.get_executor(), conversationView, host.get());
    panel->setGeometry(0, 0, windowWidth, windowHeight);
    host->show();
    run(50ms);
  }
  void TearDown() override {
    host.reset();
    run(50ms);
    model.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  // The model's strand and the widget's events, in turn.
  void run(corvane::HostClock::duration d) {
    for (auto left = d; left > 0ms; left -= 10ms) {
      driver->runFor(std::min<corvane::HostClock::duration>(left, 10ms));
      corvane::qttest::settle();
    }
  }
  QPoint orbCentre() const { return panel->layout().orb.center().toPoint(); }
  // The button a screen reader finds among the panel's children by its name, shown or not.
  QAccessibleInterface* reader(const QString& name) const {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(panel);
    if (!root) return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
      if (QAccessibleInterface* c = root->child(i); c && !c->state().invisible && c->text(QAccessible::Name) == name)
        return c;
    for (int i = 0; i < root->childCount(); ++i)
      if (QAccessibleInterface* c = root->child(i); c && c->text(QAccessible::Name) == name) return c;
    return nullptr;
  }
  static bool shown(QAccessibleInterface* b) { return b && !b->state().invisible; }
  // A screen reader's press, which clicks after the button's own short delay.
  void readerPress(QAccessibleInterface* b) {
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(200);
    run(50ms);
  }
  void allowVoice() { ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::voice, "openai", *defaults); }
  QImage frame() {
    QImage img(panel->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    panel->render(p, corvane::HostClock::now());
    return img;
  }

  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver;
  std::shared_ptr<FakeClient> client;
  std::shared_ptr<FakeLive> live;
  std::shared_ptr<RodaziMacPlacement> placement;
  std::shared_ptr<platform::UserDefaults> defaults;
  std::shared_ptr<PanelModel> model;
  std::shared_ptr<corvane::QtDisplayLink> link;
  std::unique_ptr<QWidget> host;
  QWidget* conversationView = nullptr;
  RodaziMacPanelWidget* panel = nullptr;
  bool expanded = false;
  std::vector<std::string> opened;  // the addresses the panel opened
};

TEST_F(PanelWidgetTest, AppearingReportsTheShapeOnceAndTheBarInWindowPointsAtTheBottomTrailingCorner) {
  ASSERT_EQ(shapes, std::vector<Shape>{Shape::orb});
  ASSERT_FALSE(frames.empty());
  // The collapsed bar: the 72-point orb, 8 points in from the content's corner, the content 48 in from the window's.
  const MotionRect want{windowWidth - 48 - 8 - 72.0, windowHeight - 48 - 8 - 72.0, 72, 72};
  EXPECT_EQ(frames.back(), want);
  run(200ms);
  EXPECT_EQ(shapes.size(), 1u) << "no second report without a change";

  // The host lifts the panel above the Dock: the bar rises with the lift's spring.
  placement->setLift(70);
  run(1500ms);
  EXPECT_NEAR(frames.back().y, want.y - 70, 0.5);
  // The drawn region covers the bar and never the window's empty top.
  const QRegion drawn = panel->drawnRegion();
  EXPECT_TRUE(drawn.contains(panel->layout().orb.center().toPoint()));
  EXPECT_FALSE(drawn.contains(QPoint(20, 20)));
  EXPECT_LT(drawn.boundingRect().width(), 120);
}

TEST_F(PanelWidgetTest, APressHoldAndReleaseOverTheOrbRunTheModelsHoldAndOpenTheConversation) {
  allowVoice();
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
  EXPECT_EQ(pressesBegan, 1);
  EXPECT_EQ(holdsBegan, 0);
  run(500ms);
  EXPECT_EQ(holdsBegan, 1);
  EXPECT_EQ(model->shape(), Shape::listening);
  EXPECT_EQ(panel->look().shape, Shape::listening);
  EXPECT_EQ(panel->layout().cardKind, PanelLayout::Card::listening);
  EXPECT_FALSE(panel->layout().cancel.isEmpty()) << "the cancel target comes in with the hold";
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
  EXPECT_EQ(live->calls, (std::vector<std::string>{"beginHold", "endHold"}));
  run(400ms);
  EXPECT_TRUE(expanded) << "an ended hold opens the conversation 0.26 s later";
}

TEST_F(PanelWidgetTest, TheHeardWordsOfAHoldChangeWithAFifthOfASecondsEaseOut) {
  allowVoice();
  live->heard_ = std::string("open");
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(700ms);
  ASSERT_EQ(panel->layout().cardKind, PanelLayout::Card::listening);
  EXPECT_EQ(panel->words().text(), "open");
  EXPECT_EQ(panel->words().progress(corvane::HostClock::now()), 1) << "the first words show at once";
  live->heard_ = std::string("open my mail");
  run(50ms);
  EXPECT_EQ(panel->words().from(), "open");
  EXPECT_EQ(panel->words().text(), "open my mail");
  const double midway = panel->words().progress(corvane::HostClock::now());
  EXPECT_GT(midway, 0);
  EXPECT_LT(midway, 1);
  run(250ms);
  EXPECT_EQ(panel->words().progress(corvane::HostClock::now()), 1);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
}

TEST_F(PanelWidgetTest, ThePillAndTheSideButtonsCastShadowsDownwardsAndTheBareOrbNone) {
  // Clear of the orb's own glow, at the pill's far end: below it and above it.
  auto under = [&](const QRectF& r, double dy) { return QPoint(int(r.right() - 40), int(r.bottom() + dy)); };
  auto over = [&](const QRectF& r, double dy) { return QPoint(int(r.right() - 40), int(r.top() - dy)); };
  EXPECT_EQ(panel->look().pillShadow, 0) << "the bare orb casts no shadow";

  client->busy();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  EXPECT_DOUBLE_EQ(panel->look().pillShadow, 0.3);
  QImage img = frame();
  const QRectF pill = panel->layout().pill;
  const QColor below = img.pixelColor(under(pill, 6));
  EXPECT_GT(below.alpha(), 10) << "the stage's pill casts a shadow";
  EXPECT_LT(below.lightness(), 40) << "a black one";
  EXPECT_GT(below.alpha(), img.pixelColor(over(pill, 6)).alpha()) << "it falls downwards";
  // Blurred by its whole radius of 14 points, as the orb's shadows are: it still shows 20 points below.
  EXPECT_GT(img.pixelColor(under(pill, 20)).alpha(), 6);
  // The window keeps it (offscreen windows compose).
  EXPECT_TRUE(panel->drawnRegion().contains(under(pill, 6)));
  client->idle();

  // The side buttons beside the open conversation's bar.
  expanded = true;
  model->evaluate();
  run(1500ms);
  const QRectF keyboard = panel->layout().keyboard;
  ASSERT_FALSE(keyboard.isEmpty());
  img = frame();
  const QPoint belowKey(int(keyboard.center().x()), int(keyboard.bottom() + 5));
  const QPoint aboveKey(int(keyboard.center().x()), int(keyboard.top() - 5));
  EXPECT_GT(img.pixelColor(belowKey).alpha(), img.pixelColor(aboveKey).alpha());
}

TEST_F(PanelWidgetTest, ASlideOntoTheCancelTargetDropsTheHold) {
  allowVoice();
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(700ms);
  ASSERT_EQ(model->shape(), Shape::listening);
  const QRectF cancel = panel->layout().cancel;
  ASSERT_FALSE(cancel.isEmpty());
  // Beside the row while the conversation is closed, left of the orb.
  EXPECT_LT(cancel.right(), panel->layout().orb.left());
  QTest::mouseMove(panel, cancel.center().toPoint());
  run(100ms);
  EXPECT_TRUE(model->cancelling());
  EXPECT_EQ(panel->look().cancelWords, "Release to cancel");
  QTest::mouseRelease(panel, Qt::LeftButton, {}, cancel.center().toPoint());
  run(600ms);
  EXPECT_EQ(live->calls, (std::vector<std::string>{"beginHold", "cancelHold"}));
  EXPECT_FALSE(expanded) << "a cancelled hold does not open the conversation";
  EXPECT_EQ(model->shape(), Shape::orb);
}

TEST_F(PanelWidgetTest, TheTextRowTakesPastedRichTextAsPlainTextAndReturnSendsIt) {
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::messages, std::nullopt, *defaults);
  expanded = true;
  model->evaluate();
  run(100ms);
  QTest::mousePress(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(600ms);
  ASSERT_EQ(model->mode(), RodaziBar::Mode::text);
  QPlainTextEdit* field = panel->field();
  ASSERT_TRUE(field->isVisible());
  EXPECT_EQ(field->placeholderText(), "Ask Rodazi…");
  EXPECT_TRUE(model->fieldFocused()) << "focus follows 0.38 s after text mode";

  auto* rich = new QMimeData;
  rich->setHtml(QStringLiteral("<b>open</b> <span style='color:red'>my mail</span>"));
  rich->setText(QStringLiteral("open my mail"));
  QGuiApplication::clipboard()->setMimeData(rich);
  field->paste();
  run(50ms);
  EXPECT_EQ(model->draft(), "open my mail");
  EXPECT_EQ(field->toPlainText(), "open my mail");
  EXPECT_FALSE(field->document()->toHtml().contains("color:red"));

  QTest::keyClick(field, Qt::Key_Return);
  run(50ms);
  EXPECT_EQ(client->said, std::vector<std::string>{"open my mail"});
  EXPECT_EQ(model->draft(), "");
  EXPECT_EQ(field->toPlainText(), "") << "the sent draft clears in the field too";
}

// The row's stop and send buttons are painted, so screen readers find them through accessible
// children: named, where they are drawn, enabled as the drawn ones are, and a reader's press runs
// the same action as a click.
TEST_F(PanelWidgetTest, TheTextRowsButtonsCarryTheirNamesForScreenReaders) {
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::messages, std::nullopt, *defaults);
  expanded = true;
  model->evaluate();
  run(100ms);
  EXPECT_FALSE(shown(reader("Send"))) << "no send button while the bare orb shows";

  // She starts working as the text row opens: the field waits disabled, the stop button beside the send button.
  QTest::mousePress(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(100ms);
  client->busy();
  run(600ms);
  ASSERT_EQ(model->mode(), RodaziBar::Mode::text);
  ASSERT_FALSE(panel->layout().stop.isEmpty());
  QAccessibleInterface* stop = reader("Stop Rodazi");
  QAccessibleInterface* send = reader("Send");
  ASSERT_TRUE(shown(stop));
  ASSERT_TRUE(shown(send));
  EXPECT_EQ(stop->role(), QAccessible::Button);
  EXPECT_EQ(send->role(), QAccessible::Button);
  EXPECT_EQ(stop->rect(), QRect(panel->mapToGlobal(panel->layout().stop.toAlignedRect().topLeft()),
                                panel->layout().stop.toAlignedRect().size()));
  EXPECT_EQ(send->rect(), QRect(panel->mapToGlobal(panel->layout().send.toAlignedRect().topLeft()),
                                panel->layout().send.toAlignedRect().size()));
  EXPECT_TRUE(send->state().disabled) << "nothing to send while she works without a question";
  EXPECT_FALSE(stop->state().disabled);
  ASSERT_NE(stop->actionInterface(), nullptr);
  stop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(200);  // a reader's press clicks after the button's own short delay
  run(50ms);
  EXPECT_EQ(client->stops.size(), 1u) << "the reader's press stops her as a click does";

  client->idle();
  run(600ms);
  EXPECT_FALSE(shown(reader("Stop Rodazi"))) << "no stop button once she is idle";
  QTest::keyClicks(panel->field(), "hi");
  run(100ms);
  send = reader("Send");
  ASSERT_TRUE(shown(send));
  EXPECT_FALSE(send->state().disabled);
  send->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QTest::qWait(200);
  run(50ms);
  EXPECT_EQ(client->said, std::vector<std::string>{"hi"});
}

// The orb, the stage and the side buttons are painted, yet a screen reader
// finds each by the name the bar gives it, where it is drawn, and can press it.
TEST_F(PanelWidgetTest, TheBarsPaintedPartsCarryTheirNamesForScreenReaders) {
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::messages, std::nullopt, *defaults);
  run(100ms);
  // Closed and idle: only the orb speaks, and its press opens the conversation.
  QAccessibleInterface* orb = reader("Talk to Rodazi");
  ASSERT_TRUE(shown(orb));
  EXPECT_EQ(orb->role(), QAccessible::Button);
  EXPECT_EQ(orb->text(QAccessible::Description), "Hold to talk. Double tap to open the conversation.");
  EXPECT_EQ(orb->rect(), QRect(panel->mapToGlobal(panel->layout().orb.toAlignedRect().topLeft()),
                               panel->layout().orb.toAlignedRect().size()));
  EXPECT_FALSE(shown(reader("Type instead")));
  EXPECT_FALSE(shown(reader("Stop Rodazi")));
  readerPress(orb);
  EXPECT_TRUE(expanded) << "the reader's press opens the conversation as a tap does";
  run(600ms);

  // Open: the side buttons speak, and the orb's hint offers the hands-free conversation.
  struct Named {
    const char* name;
    QRectF where;
  };
  for (const Named& n : {Named{"Attach, coming soon", panel->layout().attach},
                         Named{"Type instead", panel->layout().keyboard}}) {
    SCOPED_TRACE(n.name);
    QAccessibleInterface* b = reader(n.name);
    ASSERT_TRUE(shown(b));
    EXPECT_EQ(b->rect(), QRect(panel->mapToGlobal(n.where.toAlignedRect().topLeft()), n.where.toAlignedRect().size()));
  }
  ASSERT_TRUE(shown(reader("Talk to Rodazi")));
  EXPECT_EQ(reader("Talk to Rodazi")->text(QAccessible::Description),
            "Hold to talk. Double tap for a hands-free conversation.");

  // Closed again and busy: the stage opens; its words and stop button speak instead of the orb.
  expanded = false;
  client->busy();
  model->evaluate();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  EXPECT_FALSE(shown(reader("Talk to Rodazi")));
  EXPECT_FALSE(shown(reader("Type instead")));
  const QString words = QString::fromStdString(panel->look().stageWords) + " Open the conversation";
  QAccessibleInterface* stageWords = reader(words);
  ASSERT_TRUE(shown(stageWords)) << words.toStdString();
  EXPECT_FALSE(stageWords->state().disabled);
  QAccessibleInterface* stop = reader("Stop Rodazi");
  ASSERT_TRUE(shown(stop));
  readerPress(stop);
  EXPECT_EQ(client->stops.size(), 1u) << "the reader's press on the stage button stops her";
}

// The model's looks and the owner's keys cross: a look made before the model
// took a key must not take the key back out of the field.
TEST_F(PanelWidgetTest, TypingIsNotUndoneByALookMadeBeforeTheModelTookIt) {
  expanded = true;
  model->evaluate();
  run(100ms);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(600ms);
  ASSERT_TRUE(panel->field()->isVisible());
  // A change of the model queues a look with the empty draft; the key follows before it is drawn.
  placement->setLift(12);
  QTest::keyClicks(panel->field(), QStringLiteral("hi"));
  // Handler by handler, as the two threads would interleave them: the field never loses a key.
  for (int i = 0; i < 200 && main.poll_one(); ++i) ASSERT_EQ(panel->field()->toPlainText(), "hi") << "after step " << i;
  run(50ms);
  EXPECT_EQ(panel->field()->toPlainText(), "hi");
  EXPECT_EQ(model->draft(), "hi");
}

// Another window taking the keyboard (her consent prompt) leaves the text row open with the draft in
// it; a field that does not show takes no focus, so nothing is typed into a draft out of sight.
TEST_F(PanelWidgetTest, AWindowTakingTheKeyboardLeavesTheDraftInTheOpenTextRow) {
  expanded = true;
  model->evaluate();
  run(100ms);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(600ms);
  QPlainTextEdit* field = panel->field();
  ASSERT_TRUE(field->isVisible());
  QTest::keyClicks(field, QStringLiteral("hello there"));
  run(50ms);
  ASSERT_TRUE(model->fieldFocused());
  struct Row {
    Qt::FocusReason reason;
    bool staysOpen;
  };
  for (const Row r : {Row{Qt::ActiveWindowFocusReason, true}, Row{Qt::PopupFocusReason, true},
                      Row{Qt::MouseFocusReason, false}}) {
    SCOPED_TRACE(int(r.reason));
    if (model->mode() != RodaziBar::Mode::text) {
      QTest::mouseClick(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
      run(600ms);
    }
    ASSERT_EQ(model->mode(), RodaziBar::Mode::text);
    QFocusEvent out(QEvent::FocusOut, r.reason);
    QCoreApplication::sendEvent(field, &out);
    run(600ms);
    EXPECT_EQ(model->mode() == RodaziBar::Mode::text, r.staysOpen);
    EXPECT_EQ(model->fieldFocused(), r.staysOpen);
    EXPECT_EQ(model->draft(), "hello there") << "the draft is kept either way";
    if (r.staysOpen) EXPECT_EQ(field->toPlainText(), "hello there");
  }
  // The row is closed now: a focus the field is handed is refused and reaches nobody.
  ASSERT_EQ(model->mode(), RodaziBar::Mode::voice);
  QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(field, &in);
  run(50ms);
  EXPECT_FALSE(model->fieldFocused());
  EXPECT_FALSE(field->hasFocus());
}

TEST_F(PanelWidgetTest, TheConversationShapeHostsTheViewHandedIn420PointsWide) {
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(60ms);
  // It comes in with its card, fading and growing from 0.96 about its bottom-trailing corner.
  auto* motion = dynamic_cast<MotionEffect*>(conversationView->graphicsEffect());
  ASSERT_NE(motion, nullptr);
  EXPECT_TRUE(motion->isEnabled());
  EXPECT_GT(motion->pose().opacity, 0.02);
  EXPECT_LT(motion->pose().opacity, 0.95);
  EXPECT_GT(motion->pose().scale, 0.96);
  EXPECT_LT(motion->pose().scale, 1);
  run(1500ms);
  EXPECT_FALSE(motion->isEnabled()) << "in place it is drawn as it is";
  EXPECT_EQ(shapes.back(), Shape::conversation);
  ASSERT_TRUE(conversationView->isVisible());
  EXPECT_EQ(conversationView->parentWidget(), panel);
  EXPECT_EQ(conversationView->width(), 420);
  EXPECT_EQ(conversationView->height(), 500);
  EXPECT_EQ(conversationView->geometry().right() + 1, windowWidth - 48);
  // Clipped to the card's 28-point rounded corners.
  EXPECT_FALSE(conversationView->mask().contains(QPoint(2, 2)));
  EXPECT_FALSE(conversationView->mask().contains(QPoint(417, 2)));
  EXPECT_TRUE(conversationView->mask().contains(QPoint(28, 2)));
  EXPECT_TRUE(conversationView->mask().contains(QPoint(210, 250)));
  // The bar stretches over the card's foot: 420 less 10 either side.
  EXPECT_DOUBLE_EQ(panel->layout().bar.width(), 400);
  // Escape without a call closes it.
  QTest::keyClick(panel, Qt::Key_Escape);
  run(100ms);
  EXPECT_FALSE(expanded);
  // It leaves with its card, where it stood, taking no presses on its way out.
  EXPECT_TRUE(conversationView->isVisible());
  EXPECT_TRUE(conversationView->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(conversationView->geometry().right() + 1, windowWidth - 48);
  EXPECT_LT(motion->pose().opacity, 0.95);
  run(1500ms);
  EXPECT_FALSE(conversationView->isVisible());
}

// The bar's parts light softly under a resting pointer: white at 14 % over
// the part, easing in and out on a quick spring; a disabled part stays dark.
TEST_F(PanelWidgetTest, ThePartUnderThePointerLightsAndADisabledOneDoesNot) {
  using Part = RodaziMacPanelWidget::HoverPart;
  client->mirroring = true;  // a still orb, so two frames differ only by the light
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(1500ms);
  const QRectF keyboard = panel->layout().keyboard;
  ASSERT_FALSE(keyboard.isEmpty());
  // Inside the circle, clear of the keyboard symbol drawn at its middle.
  const QPoint glassPoint = (keyboard.center() + QPointF(0, keyboard.height() * 0.36)).toPoint();
  const QColor dark = frame().pixelColor(glassPoint);

  QTest::mouseMove(panel, keyboard.center().toPoint());
  run(20ms);
  EXPECT_EQ(panel->hovered(), Part::keyboard);
  const double early = panel->hoverLight(Part::keyboard, corvane::HostClock::now());
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 0.14) << "it eases in";
  run(600ms);
  EXPECT_NEAR(panel->hoverLight(Part::keyboard, corvane::HostClock::now()), 0.14, 1e-3);
  const QColor lit = frame().pixelColor(glassPoint);
  EXPECT_GT(lit.lightness(), dark.lightness() + 10);
  EXPECT_EQ(panel->hoverLight(Part::attach, corvane::HostClock::now()), 0);

  // Off the part the light goes out again.
  QTest::mouseMove(panel, QPoint(20, 20));
  run(600ms);
  EXPECT_FALSE(panel->hovered());
  EXPECT_EQ(panel->hoverLight(Part::keyboard, corvane::HostClock::now()), 0);
  EXPECT_EQ(frame().pixelColor(glassPoint), dark);

  // Busy with the conversation closed: the stage opens; its stop button lights.
  expanded = false;
  client->busy();
  model->evaluate();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  QTest::mouseMove(panel, panel->layout().stageButton.center().toPoint());
  run(600ms);
  EXPECT_EQ(panel->hovered(), Part::stageButton);
  EXPECT_NEAR(panel->hoverLight(Part::stageButton, corvane::HostClock::now()), 0.14, 1e-3);

  // Open again while busy: the stage words are disabled, so they take no light.
  expanded = true;
  model->evaluate();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  ASSERT_FALSE(panel->look().stageWordsEnabled);
  ASSERT_FALSE(panel->layout().stageWords.isEmpty());
  QTest::mouseMove(panel, panel->layout().stageWords.center().toPoint());
  run(600ms);
  EXPECT_FALSE(panel->hovered());
  EXPECT_EQ(panel->hoverLight(Part::stageWords, corvane::HostClock::now()), 0);
}

// While the stage shows her work, a new status rolls up over the old one on
// the bar's resize spring; words that come with the stage opening do not roll.
TEST_F(PanelWidgetTest, NewStageWordsRollInOverTheOld) {
  const auto now = [] { return corvane::HostClock::now(); };
  client->busy();
  model->evaluate();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  EXPECT_EQ(panel->look().stageWords, "Reading mail");
  EXPECT_EQ(panel->stageWordsChange(now()), 1) << "the first words open with the stage";

  AgentTranscript t = client->transcript.get();
  t.lines.back().text = "vorn_status \u00b7 Writing the reply";
  client->transcript = t;
  run(60ms);
  EXPECT_EQ(panel->look().stageWords, "Writing the reply");
  EXPECT_EQ(panel->leavingStageWords(), "Reading mail");
  const double rolling = panel->stageWordsChange(now());
  EXPECT_GT(rolling, 0.05);
  EXPECT_LT(rolling, 0.95);
  run(1500ms);
  EXPECT_EQ(panel->stageWordsChange(now()), 1);
}

TEST_F(PanelWidgetTest, TheDisplayLinkStopsTickingOnceNothingAnimates) {
  // The idle orb breathes: the link runs while it shows.
  EXPECT_TRUE(link->ticking());
  // The Mac mirrors its screen locally: every orb stands still, nothing else moves.
  client->mirroring = true;
  run(100ms);
  EXPECT_FALSE(panel->holdsLink());
  EXPECT_FALSE(link->ticking());
  const auto ticks = link->ticks();
  run(500ms);
  EXPECT_EQ(link->ticks(), ticks);
  const QImage a = frame();
  run(1s);
  EXPECT_EQ(frame(), a) << "a paused orb is the same picture later";
  // A lift eases even with the orb paused, then the link rests again.
  placement->setLift(30);
  run(50ms);
  EXPECT_TRUE(link->ticking());
  run(2s);
  EXPECT_FALSE(link->ticking());
  client->mirroring = false;
  run(50ms);
  EXPECT_TRUE(link->ticking());
}

TEST_F(PanelWidgetTest, TheOrbAndTheListeningCardDrawWhereTheLayoutPutsThem) {
  QImage img = frame();
  const QPoint centre = orbCentre();
  const QColor mid = img.pixelColor(centre);
  EXPECT_EQ(mid.alpha(), 255);
  EXPECT_GT(mid.blue(), mid.red()) << "the orb is blue at its centre";
  EXPECT_EQ(img.pixelColor(5, 5).alpha(), 0) << "the bleed stays clear";
  EXPECT_EQ(img.pixelColor(windowWidth / 2, 100).alpha(), 0);

  allowVoice();
  live->level_ = 0.8f;
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(1500ms);
  ASSERT_EQ(panel->layout().cardKind, PanelLayout::Card::listening);
  img = frame();
  const QRectF card = panel->layout().card;
  EXPECT_DOUBLE_EQ(card.width(), 420);
  EXPECT_DOUBLE_EQ(card.height(), 300);
  // The card's glass: something drawn inside its top edge, nothing just above it.
  const int x = static_cast<int>(card.center().x());
  EXPECT_GT(img.pixelColor(x, static_cast<int>(card.top()) + 4).alpha(), 100);
  EXPECT_EQ(img.pixelColor(x, static_cast<int>(card.top()) - 3).alpha(), 0);
  // Its rim is lighter than the glass just inside it.
  const QColor rim = img.pixelColor(x, static_cast<int>(card.top()));
  const QColor inside = img.pixelColor(x, static_cast<int>(card.top()) + 6);
  EXPECT_GT(rim.lightness(), inside.lightness());
  // The drawn region now holds the card.
  EXPECT_TRUE(panel->drawnRegion().contains(card.center().toPoint()));
  // The card's glass and its clip have continuous corners.
  ASSERT_EQ(card.topLeft(), QPointF(card.topLeft().toPoint())) << "a corner on a whole point";
  EXPECT_TRUE(corvane::cornercheck::continuousTopLeft(*panel, PanelModel::cornerRadius, card.topLeft().toPoint()));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
}

// The desktop's less-motion setting reaches the orb and the bar's glyph while the panel runs: a
// change is heard through the GUI thread's own event loop, and the orb's time then stands at 0,
// its eyes open.
TEST_F(PanelWidgetTest, TheOrbFollowsTheDesktopsLessMotionSetting) {
  using namespace platform::testing;
  ASSERT_TRUE(memorySettings);
  const auto folder = schemaFolder(platform::interfaceSchema, animationsKey);
  setAnimations(folder, true);
  panel->followReduceMotion(platform::ReduceMotionSetting::fromSchemas(folder));
  const auto face = [&] {
    const QPointF c = panel->layout().orb.center();
    return panel->orb().face(corvane::referenceSeconds(corvane::HostClock::wallNow()), {c.x(), c.y()},
                             OrbGaze::resting());
  };
  EXPECT_FALSE(panel->orb().reduceMotion);
  EXPECT_GT(face().time, 0);

  struct Step {
    bool animations;
    bool reduce;
  };
  for (const Step& s : {Step{false, true}, Step{true, false}, Step{false, true}}) {
    // Written from another thread, as the desktop's changes arrive: the GUI thread hears of it
    // only when its event loop runs.
    std::thread([&] { setAnimations(folder, s.animations); }).join();
    EXPECT_EQ(panel->orb().reduceMotion, !s.reduce) << "animations " << s.animations;
    QCoreApplication::processEvents();
    run(20ms);
    EXPECT_EQ(panel->orb().reduceMotion, s.reduce) << "animations " << s.animations;
    EXPECT_EQ(face().time == 0, s.reduce) << "animations " << s.animations;
  }
  // The model's own changes of the orb (a hold, its level) keep the setting.
  allowVoice();
  live->level_ = 0.6f;
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(300ms);
  EXPECT_TRUE(panel->orb().reduceMotion);
  EXPECT_EQ(face().openness, 1);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
  // Following nothing asks for no less motion.
  panel->followReduceMotion(nullptr);
  EXPECT_FALSE(panel->orb().reduceMotion);
  setAnimations(folder, false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(panel->orb().reduceMotion);
}

// The heard words come with the listening card out of a blur, growing to their size about
// their middle: half way in they are narrower than once the card stands.
TEST_F(PanelWidgetTest, TheHeardWordsEnterWithTheCardOutOfABlur) {
  allowVoice();
  live->heard_.set("open my mail and find the invoice");
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  std::optional<QImage> half;
  for (int i = 0; i < 60 && !half; ++i) {
    run(10ms);
    const double shown = panel->cardShown(corvane::HostClock::now());
    if (panel->layout().cardKind == PanelLayout::Card::listening && shown > 0.4 && shown < 0.7) half = frame();
  }
  ASSERT_TRUE(half) << "the card passed half way between two frames";
  run(1500ms);
  ASSERT_EQ(panel->cardShown(corvane::HostClock::now()), 1);
  const QImage standing = frame();
  // The words' white over the card's glass: the pixels lighter than the glass at the row's start.
  const QRectF card = panel->layout().card;
  const int bottom = static_cast<int>(card.bottom() - PanelModel::wordsBottomInset);
  auto inkWidth = [&](const QImage& img, int least) {
    int left = img.width(), right = -1;
    for (int y = bottom - 80; y < bottom; ++y) {
      const int glass = img.pixelColor(static_cast<int>(card.left()) + 12, y).lightness();
      for (int x = static_cast<int>(card.left()) + 12; x < static_cast<int>(card.right()) - 12; ++x)
        if (img.pixelColor(x, y).lightness() > glass + least) left = std::min(left, x), right = std::max(right, x);
    }
    return right - left;
  };
  const int whole = inkWidth(standing, 60);
  EXPECT_GT(whole, 250);
  EXPECT_GT(inkWidth(*half, 8), 100);
  EXPECT_LT(inkWidth(*half, 8), whole - 10);
  EXPECT_TRUE(half->save(QString::fromStdString(testing::TempDir() + "panel-words-entering.png")));
  EXPECT_TRUE(standing.save(QString::fromStdString(testing::TempDir() + "panel-words-standing.png")));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
}

// While the owner holds to talk, the card's glow follows the level on a short ease-out.
TEST_F(PanelWidgetTest, TheListeningGlowEasesToTheLevel) {
  allowVoice();
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(1500ms);
  ASSERT_EQ(panel->layout().cardKind, PanelLayout::Card::listening);
  const auto now = [] { return corvane::HostClock::now(); };
  EXPECT_EQ(panel->glowLevel(now()), 0);

  live->level_ = 0.8f;
  driver->runFor(10ms);
  corvane::qttest::settle();
  driver->runFor(30ms);
  corvane::qttest::settle();
  const double rising = panel->glowLevel(now());
  EXPECT_GT(rising, 0.05);
  EXPECT_LT(rising, 0.79) << "it eases up to the new level";
  run(200ms);
  EXPECT_NEAR(panel->glowLevel(now()), 0.8, 1e-6);

  // Off the listening card a level is taken at once.
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(1500ms);
  live->level_ = 0.2f;
  run(20ms);
  EXPECT_NEAR(panel->glowLevel(now()), 0.2, 1e-6);
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
}

TEST_F(PanelWidgetTest, ConsentForTheFirstHoldShowsTheAlertAndItsAnswerReachesTheModel) {
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(700ms);
  ASSERT_TRUE(model->aiConsent().has_value());
  ASSERT_NE(panel->consentDialog(), nullptr);
  EXPECT_EQ(holdsBegan, 0) << "no hold starts before the owner agrees";
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
  panel->consentDialog()->button(ConsentPrompt::Button::accept)->click();
  run(100ms);
  EXPECT_FALSE(model->aiConsent().has_value());
  EXPECT_FALSE(ThirdPartyAIConsent::needs(ThirdPartyAIConsent::Kind::voice, "openai", *defaults));
  EXPECT_EQ(panel->consentDialog(), nullptr);
  EXPECT_TRUE(live->calls.empty()) << "the hold that asked has ended: nothing starts";
}

// "Privacy Policy" on her consent alert opens the page; the message that asked stays unsent.
TEST_F(PanelWidgetTest, ThePrivacyPolicyButtonOfTheConsentOpensThePage) {
  expanded = true;
  model->evaluate();
  run(100ms);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->layout().keyboard.center().toPoint());
  run(600ms);
  QTest::keyClicks(panel->field(), QStringLiteral("hello there"));
  QTest::keyClick(panel->field(), Qt::Key_Return);
  run(100ms);
  ASSERT_NE(panel->consentDialog(), nullptr);
  QTest::mouseClick(panel->consentDialog()->button(ConsentPrompt::Button::privacyPolicy), Qt::LeftButton);
  run(100ms);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.test/privacy"});
  EXPECT_EQ(panel->consentDialog(), nullptr);
  EXPECT_FALSE(model->aiConsent().has_value());
  EXPECT_TRUE(client->said.empty());
}

// The hold that asked for the microphone's consent is over as the prompt opens: its cancel target
// goes at once, with no release (the prompt, not the panel, takes the pointer from here).
TEST_F(PanelWidgetTest, TheConsentPromptEndsTheHoldThatAskedForIt) {
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(700ms);
  ASSERT_NE(panel->consentDialog(), nullptr);
  run(300ms);
  EXPECT_FALSE(panel->look().barHolding) << "the bar still holds under the prompt";
  EXPECT_TRUE(panel->layout().cancel.isEmpty()) << "\"Drag to cancel\" stays under the prompt";
  EXPECT_EQ(holdsBegan, 0);
  // Its agreement starts nothing: the owner holds again.
  panel->consentDialog()->button(ConsentPrompt::Button::accept)->click();
  run(100ms);
  EXPECT_TRUE(live->calls.empty());
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  run(700ms);
  EXPECT_EQ(holdsBegan, 1) << "the next hold does not start";
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(100ms);
}

// The stage words shrink to fit, to no less than 0.85 of their size, before their tail is cut.
TEST_F(PanelWidgetTest, StageWordsShrinkBeforeTheyAreCut) {
  const std::string words = "Waiting for your answer";
  const auto whole = RodaziMacPanelWidget::stageLine(words, 1000);
  const double natural = QFontMetricsF(whole.font).horizontalAdvance(whole.text);
  const int size = whole.font.pixelSize();
  const struct {
    double width;
    bool cut;
    bool smaller;
  } cases[] = {{natural + 1, false, false}, {natural * 0.9, false, true}, {natural * 0.6, true, true}};
  for (const auto& c : cases) {
    const auto line = RodaziMacPanelWidget::stageLine(words, c.width);
    EXPECT_EQ(line.text != QString::fromStdString(words), c.cut) << c.width << ": " << line.text.toStdString();
    EXPECT_EQ(line.font.pixelSize() < size, c.smaller) << c.width;
    EXPECT_GE(line.font.pixelSize(), int(size * 0.85)) << c.width;
    EXPECT_LE(QFontMetricsF(line.font).horizontalAdvance(line.text), c.width + 0.5) << c.width;
  }
}

// The halo behind the pill lights and goes out on the bar's morph, follows the
// level on the 0.09 s pulse, and is blurred by its full radius of 18 + 18 × level.
// At full level the halo stretches 1.08 across and 1.45 up and down: the bare
// orb's circle becomes an upright ellipse, and a text row's capsule keeps
// corners stretched the same way rather than fresh half-circle ends.
TEST(PanelHaloShape, ThePillsShapeStretchesAboutItsCentreCornersAndAll) {
  const MotionPoint full{1.08, 1.45};
  struct Case {
    const char* what;
    QRectF pill;
    double radius;
    QPointF offset;  // from the pill's centre
    bool inside;
  };
  const QRectF orb(100, 100, 72, 72);
  const QRectF row(100, 100, 300, 60);
  for (const Case& c : {
           Case{"orb, on the ellipse's long axis", orb, 36, {0, -50}, true},
           Case{"orb, beyond the ellipse's top", orb, 36, {0, -54}, false},
           Case{"orb, on the ellipse's short axis", orb, 36, {38, 0}, true},
           Case{"orb, outside the ellipse where a capsule would reach", orb, 36, {35, -25}, false},
           Case{"row, in its stretched end", row, 30, {-150 * 1.08 + 12, 0}, true},
           Case{"row, outside its stretched corner", row, 30, {-150 * 1.08 + 6, -30 * 1.45 + 6}, false},
       }) {
    SCOPED_TRACE(c.what);
    const QPainterPath halo = RodaziMacPanelWidget::haloShape(c.pill, c.radius, full);
    EXPECT_EQ(halo.contains(c.pill.center() + c.offset), c.inside);
  }
  // At level 0 it is the pill itself.
  EXPECT_EQ(RodaziMacPanelWidget::haloShape(orb, 36, {1, 1}).boundingRect(), orb);
}

TEST_F(PanelWidgetTest, TheHaloLightsOnTheMorphFollowsTheLevelOnThePulseAndSpreadsByItsRadius) {
  const auto now = [] { return corvane::HostClock::now(); };
  EXPECT_EQ(panel->haloShown(now()), 0);
  // A hands-free conversation listens: the stage opens and the halo lights, with no card around it.
  live->set(PanelLive::Phase::listening, PanelLive::Mode::free);
  run(50ms);
  ASSERT_TRUE(panel->look().glowActive);
  const double lighting = panel->haloShown(now());
  EXPECT_GT(lighting, 0.02);
  EXPECT_LT(lighting, 0.9) << "it eases in";
  run(1500ms);
  EXPECT_NEAR(panel->haloShown(now()), 1, 1e-3);

  // Over the pill's middle, 24 points above its top: the halo's blur reaches there.
  const QRectF pill = panel->layout().pill;
  const QPoint above(int(pill.center().x()), int(pill.top() - 24));
  EXPECT_GT(frame().pixelColor(above).alpha(), 6) << "a blur of 18 points spreads this far";

  live->level_ = 1.0f;
  driver->runFor(10ms);
  corvane::qttest::settle();
  driver->runFor(30ms);
  corvane::qttest::settle();
  const double rising = panel->haloLevel(now());
  EXPECT_GT(rising, 0.05);
  EXPECT_LT(rising, 0.99) << "it eases to the new level";
  run(200ms);
  EXPECT_NEAR(panel->haloLevel(now()), 1, 1e-6);

  // The call ends: the halo goes out on the morph, not at once.
  live->set(PanelLive::Phase::idle, PanelLive::Mode::push);
  run(50ms);
  const double fading = panel->haloShown(now());
  EXPECT_GT(fading, 0.1);
  EXPECT_LT(fading, 0.98);
  run(1500ms);
  EXPECT_NEAR(panel->haloShown(now()), 0, 1e-3);
}

// The cancel target slides in from the row's trailing side as it fades in and
// out again after the hold; crossing onto it eases its scale and tint and the
// orb's opacity on a short spring; its cross stays put as its words change.
TEST_F(PanelWidgetTest, TheCancelTargetSlidesInAndOutAndTheCrossingEases) {
  const auto now = [] { return corvane::HostClock::now(); };
  allowVoice();
  QTest::mousePress(panel, Qt::LeftButton, {}, orbCentre());
  // The hold begins 0.5 s after the press.
  run(500ms);
  while (!panel->look().barHolding) run(10ms);
  run(20ms);
  const QRectF cancel = panel->layout().cancel;
  ASSERT_FALSE(cancel.isEmpty());
  const double coming = panel->cancelShown(now());
  EXPECT_GT(coming, 0.02);
  EXPECT_LT(coming, 0.9) << "it fades in";
  EXPECT_GT(panel->cancelAt(now()).left(), cancel.left() + 4) << "still on its way in from the right";
  EXPECT_EQ(panel->cancelAt(now()).top(), cancel.top());
  run(1500ms);
  EXPECT_NEAR(panel->cancelAt(now()).left(), cancel.left(), 0.01);
  // Its glass is a capsule with continuous corners. It lies over the listening card's glow, so the
  // pixel of its top edge where a circular end would meet it is the glow's alone, as just above it,
  // while 1.7 radii along the edge the capsule's glass is added.
  {
    ASSERT_EQ(cancel.topLeft(), QPointF(cancel.topLeft().toPoint())) << "a corner on a whole point";
    const double r = cancel.height() / 2, scale = corvane::cornercheck::scale;
    const QImage big = corvane::cornercheck::drawnLarge(*panel, cancel.topLeft().toPoint() - QPoint(0, 2),
                                                         static_cast<int>(2 + 1.8 * r));
    const int edge = static_cast<int>(2 * scale);
    auto inked = [&](double along) {
      const int x = static_cast<int>(along * scale);
      return qAlpha(big.pixel(x, edge)) - qAlpha(big.pixel(x, edge - 1));
    };
    EXPECT_LE(std::abs(inked(r)), 3) << "a circular end meets the top edge here";
    EXPECT_GT(inked(1.7 * r), 15) << "the edge past the easing";
  }

  // The leftmost light of the cross, relative to the target's centre and scale.
  auto crossAt = [&](const QImage& img, double scale) {
    const QRectF r = panel->layout().cancel;
    const int y = int(r.center().y());
    for (int x = int(r.left() - 4); x < int(r.center().x()); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 200 && c.blue() > 200) return (x - r.center().x()) / scale;
    }
    return 0.0;
  };
  const double dragCross = crossAt(frame(), 1);
  ASSERT_LT(dragCross, 0);
  // The cross is bold: it carries the ink of a bold glyph, not of a regular one (coverage summed
  // over its 13-point box, over the capsule's own ground).
  auto glyphInk = [](double weight) {
    QImage img(13, 13, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      corvane::SymbolGlyphs::paint(p, "xmark", QRectF(0, 0, 13, 13), Qt::white, weight);
    }
    double ink = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 13; ++x) ink += img.pixelColor(x, y).redF();
    return ink;
  };
  {
    const QImage drawn = frame();
    const QRectF r = panel->layout().cancel;
    const int left = int(std::floor(r.center().x() + dragCross)) - 1;
    const int top = int(std::lround(r.center().y() - 6.5)) - 1;
    const double ground = drawn.pixelColor(left - 2, int(r.center().y())).redF();
    double ink = 0;
    for (int y = top; y < top + 15; ++y)
      for (int x = left; x < left + 15; ++x) ink += std::max(0.0, drawn.pixelColor(x, y).redF() - ground);
    ink /= std::max(0.05, 1 - ground);
    const double regular = glyphInk(1.0), bold = glyphInk(1.6);
    ASSERT_GT(bold, regular * 1.2);
    // The capsule's glass dims what is drawn on it, so a regular cross there carries less than the
    // regular glyph on black; a bold one carries more.
    EXPECT_GT(ink, regular * 1.1) << "regular " << regular << ", bold " << bold;
  }

  QTest::mouseMove(panel, cancel.center().toPoint());
  driver->runFor(10ms);
  corvane::qttest::settle();
  driver->runFor(30ms);
  corvane::qttest::settle();
  ASSERT_TRUE(panel->look().overCancel);
  const double crossing = panel->overCancel(now());
  EXPECT_GT(crossing, 0.05);
  EXPECT_LT(crossing, 0.95) << "the crossing eases";
  run(600ms);
  EXPECT_NEAR(panel->overCancel(now()), 1, 1e-3);
  EXPECT_NEAR(crossAt(frame(), 1.08), dragCross, 1.0) << "\"Release to cancel\" leaves the cross where it was";

  // Back off the target, then release: the target leaves by fading out, not at once.
  QTest::mouseMove(panel, orbCentre());
  run(600ms);
  QTest::mouseRelease(panel, Qt::LeftButton, {}, orbCentre());
  run(40ms);
  EXPECT_TRUE(panel->layout().cancel.isEmpty());
  const double going = panel->cancelShown(now());
  EXPECT_GT(going, 0.1) << "it fades out where it stood";
  EXPECT_LT(going, 0.98);
  EXPECT_GT(panel->cancelAt(now()).left(), cancel.left()) << "back towards the right";
  run(1500ms);
  EXPECT_LT(panel->cancelShown(now()), 1e-3);
}

// The stage's words are blurred while the stage opens: their picture has soft
// edges mid-way and sharp ones once open.
TEST_F(PanelWidgetTest, TheStageWordsComeInBlurred) {
  // How sharp the words are: the change between neighbouring pixels against the light they add.
  auto sharpness = [&](const QImage& img) {
    const QRectF w = panel->layout().stageWords;
    const QRectF pill = panel->layout().pill;
    const int y0 = int(std::max(w.top() - 10, pill.top() + 4)), y1 = int(std::min(w.bottom() + 10, pill.bottom() - 4));
    const int x0 = int(w.center().x() - 40), x1 = int(w.center().x() + 40);
    const double glass = img.pixelColor(x0, int(pill.top() + 4)).lightnessF();
    double edges = 0, ink = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const double l = img.pixelColor(x, y).lightnessF();
        ink += std::max(0.0, l - glass);
        edges += std::abs(l - img.pixelColor(x + 1, y).lightnessF());
      }
    return ink > 0 ? edges / ink : 0.0;
  };
  client->busy();
  // Part of the way open: the orb shrinks from 72 towards 46 points with the stage.
  double open = 0;
  for (int i = 0; i < 100 && open < 0.4; ++i) {
    driver->runFor(5ms);
    corvane::qttest::settle();
    open = (72 - panel->layout().orb.width()) / (72 - 46.0);
  }
  ASSERT_GT(open, 0.3);
  ASSERT_LT(open, 0.8);
  const double opening = sharpness(frame());
  run(1500ms);
  const double shown = sharpness(frame());
  EXPECT_GT(shown, 0);
  EXPECT_LT(opening, shown * 0.6) << "blurred on the way in";
}

// Leaving voice for the text row, the orb's stage fades out as it shrinks to 0.7, rather than going at once.
TEST_F(PanelWidgetTest, TheStageFadesOutOfTheTextRow) {
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(1500ms);
  const QPoint orb = orbCentre();
  ASSERT_GT(frame().pixelColor(orb).alpha(), 200);
  model->setMode(RodaziBar::Mode::text);
  run(40ms);
  ASSERT_EQ(panel->look().pill, RodaziBar::PillState::text);
  // The orb, centred in the widening pill, still shows part of the way.
  const QRectF o = panel->layout().orb;
  const QColor fading = frame().pixelColor(o.center().toPoint());
  EXPECT_GT(fading.blue(), fading.red() + 20) << "the orb is still there";
  run(1500ms);
  const QColor gone = frame().pixelColor(panel->layout().orb.center().toPoint());
  EXPECT_LT(gone.blue(), gone.red() + 20) << "and then gone";
}

// The text row fades in on the morph as text mode begins and out as it ends,
// its field with it; leaving, the field takes no presses.
TEST_F(PanelWidgetTest, TheTextRowFadesInAndOut) {
  const auto now = [] { return corvane::HostClock::now(); };
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(1500ms);
  model->setMode(RodaziBar::Mode::text);
  run(60ms);
  const double coming = panel->rowShown(now());
  EXPECT_GT(coming, 0.02);
  EXPECT_LT(coming, 0.95) << "it fades in";
  auto* fade = dynamic_cast<QGraphicsOpacityEffect*>(panel->field()->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->isEnabled());
  EXPECT_GT(fade->opacity(), 0.01);
  EXPECT_LT(fade->opacity(), 0.95);
  run(1500ms);
  EXPECT_TRUE(panel->field()->isVisible());
  EXPECT_FALSE(fade->isEnabled()) << "shown, the field is drawn as it is";

  model->setMode(RodaziBar::Mode::voice);
  run(60ms);
  EXPECT_TRUE(panel->field()->isVisible()) << "it fades out";
  EXPECT_LT(fade->opacity(), 0.95);
  EXPECT_TRUE(panel->field()->testAttribute(Qt::WA_TransparentForMouseEvents));
  run(1500ms);
  EXPECT_FALSE(panel->field()->isVisible());
}

// The orb grows from 72 to 76 points as the conversation opens, and the pill
// takes the text row's 60-point height as typing begins, both on the morph.
TEST_F(PanelWidgetTest, TheOrbAndThePillChangeSizeOnTheMorph) {
  ASSERT_DOUBLE_EQ(panel->layout().orb.width(), 72);
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(60ms);
  const double growing = panel->layout().orb.width();
  EXPECT_GT(growing, 72.1);
  EXPECT_LT(growing, 75.9);
  EXPECT_DOUBLE_EQ(panel->layout().pill.height(), growing) << "the bare orb's pill is its square";
  run(1500ms);
  EXPECT_DOUBLE_EQ(panel->layout().orb.width(), 76);
  model->setMode(RodaziBar::Mode::text);
  run(60ms);
  const double narrowing = panel->layout().pill.height();
  EXPECT_GT(narrowing, 60.1);
  EXPECT_LT(narrowing, 75.9);
  EXPECT_DOUBLE_EQ(panel->layout().pillRadius, narrowing / 2);
  run(1500ms);
  EXPECT_DOUBLE_EQ(panel->layout().pill.height(), 60);
}

// The keyboard button's symbol swaps over 0.3 s as the mode changes; the pill keeps the text
// state's 30-point corners however many lines the field grows to.
TEST_F(PanelWidgetTest, TheKeyboardSymbolSwapsAndAGrownFieldKeepsThePillsRadius) {
  const auto now = [] { return corvane::HostClock::now(); };
  placement->setConversationHeight(500);
  expanded = true;
  model->evaluate();
  run(1500ms);
  ASSERT_EQ(panel->look().keyboard.symbol, "keyboard");
  EXPECT_EQ(panel->keyboardSymbolChange(now()), 1);
  model->setMode(RodaziBar::Mode::text);
  run(100ms);
  ASSERT_EQ(panel->look().keyboard.symbol, "mic.fill");
  EXPECT_EQ(panel->leavingKeyboardSymbol(), "keyboard");
  EXPECT_GT(panel->keyboardSymbolChange(now()), 0);
  EXPECT_LT(panel->keyboardSymbolChange(now()), 1) << "the old symbol still shrinks away";
  run(400ms);
  EXPECT_EQ(panel->keyboardSymbolChange(now()), 1);
  run(1500ms);
  ASSERT_DOUBLE_EQ(panel->layout().pill.height(), 60);
  panel->field()->setPlainText("one\ntwo\nthree");
  run(300ms);
  EXPECT_GT(panel->layout().pill.height(), 61) << "the field grew";
  EXPECT_DOUBLE_EQ(panel->layout().pillRadius, 30);
}

// New words in the open stage widen the pill on the bar's critically damped
// resize spring, which never passes its end, not on the morph, which does.
TEST_F(PanelWidgetTest, NewStageWordsWidenThePillOnTheResizeSpring) {
  client->busy();
  model->evaluate();
  run(1500ms);
  ASSERT_TRUE(panel->look().stageOpen);
  const double before = panel->layout().pill.width();
  AgentTranscript t = client->transcript.get();
  t.lines.back().text = "vorn_status \u00b7 Writing a much longer reply";
  client->transcript = t;
  double widest = before;
  for (int i = 0; i < 150; ++i) {
    driver->runFor(10ms);
    corvane::qttest::settle();
    widest = std::max(widest, panel->layout().pill.width());
  }
  const double after = panel->layout().pill.width();
  ASSERT_GT(after, before + 20);
  EXPECT_LT(widest, after + 0.3) << "no overshoot";
}

}  // namespace
}  // namespace tethra::ui
