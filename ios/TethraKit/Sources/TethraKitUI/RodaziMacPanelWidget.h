#pragma once
// The assistant's floating panel drawn: a widget thin over `PanelModel`. The
// model lives on the kit's main strand; after every change there the widget's
// bridge copies what the drawing reads (`PanelLook`) and hands it to the GUI
// thread, and presses, keys, text and measured frames go back as posts to the
// strand. Everything but the text field and the hosted conversation view is
// painted with QPainter: the cards on glass, the input bar with its pill,
// halo, stage, orb, buttons and cancel target. The window around it is its
// host's; the widget only reports the parts it draws (`drawnRegion`), so a
// host can keep its window (its shape and input) to them.
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Panel/PanelModel.h"
#include "TethraKitUI/Glass.h"
#include "TethraKitUI/ListeningVeil.h"
#include "TethraKitUI/OrbFace.h"
#include "platform/linux/ReduceMotion.h"

class QGraphicsOpacityEffect;
class QPlainTextEdit;
class QPushButton;

namespace tethra::ui {

class ConsentDialog;
class MotionEffect;

// What the panel draws at one moment, copied from the model on its strand.
struct PanelLook {
  using Shape = PanelModel::Shape;
  using Pill = RodaziBar::PillState;

  Shape shape = Shape::orb;
  bool expanded = false;
  bool holding = false;     // the panel's hold: the listening card shows
  bool cancelling = false;
  bool orbPaused = false;
  bool connected = false;
  Animated<double> lift{0.0};
  Animated<double> squeeze{1.0};
  double conversationHeight = PanelModel::conversationTallest;
  float level = 0;
  std::string heard;

  // The input bar.
  Pill pill = Pill::microphone;
  double orbSide = 72;
  bool stageOpen = false;
  std::string stageWords;
  double stageTextLimit = BarModel::maxStageWords;
  double stageWidth = 0;
  double stageOffset = 0;
  BarModel::StageButton stageButton{};
  bool stageWordsEnabled = false;
  bool sideButtons = false;
  BarModel::SideButton attach{};
  BarModel::SideButton keyboard{};
  bool glowActive = false;
  double glowBlur = 18;
  MotionPoint glowScale{1, 1};
  double glowOpacity = 0;
  OrbActivity orbActivity = OrbActivity::idle;
  bool orbListening = false;
  double orbScale = 1;
  double orbOpacity = 1;
  bool barHolding = false;  // the bar's hold: the cancel target shows
  bool overCancel = false;
  bool cancelBeside = true;
  std::string_view cancelWords;
  PanelTint cancelTint{"black", 0.5};
  double cancelScale = 1;
  bool glassHidden = true;
  double pillShadow = 0;  // black under the pill: 0.3, none while the bare orb shows
  static constexpr double sideButtonShadow = 0.22;
  PanelTint glassTint{"black", 0.85};
  double barSpacing = 8;
  std::optional<double> barWidth;
  bool fieldMounted = false;
  bool showsField = false;
  TextRowModel textRow;
  std::string placeholder;
  std::string draft;
  bool fieldFocused = false;
  std::string_view orbLabel, orbHint;  // what a screen reader says of the orb
  std::string stageWordsLabel;
  std::optional<ThirdPartyAIConsent::Request> consent;
  std::string privacyPolicyURL;
  OrbGaze gaze = OrbGaze::resting();

  // On the model's strand.
  static PanelLook of(PanelModel& model, const OrbGaze& gaze);
};

// Where everything stands in the widget, in its points (top-left, y down).
struct PanelLayout {
  enum class Card { none, listening, conversation };
  Card cardKind = Card::none;
  QRectF content;  // inside the bleed, raised by the lift
  QRectF card;
  QRectF bar;      // the bar alone, without the space the panel adds around it
  QRectF row;
  QRectF pill;
  double pillRadius = 0;
  QRectF cancel;   // empty unless the bar holds
  QRectF attach, keyboard;
  QRectF orb;      // the orb's square as drawn (stage and press scales applied)
  QRectF stageWords, stageButton;
  QRectF field, stop, send;

  // The eased values of the moment: the lift, the pill's width and its height before the
  // field's extra lines, the orb's side and how far the stage is open (0…1).
  struct Eased {
    double lift = 0;
    double pillWidth = 72;
    double pillHeight = 72;
    double orbSide = 72;
    double stageOpen = 0;
  };
  // The text row grows by `fieldLines` (1…4) of `lineHeight` points.
  static PanelLayout of(const PanelLook& look, QSizeF size, const Eased& eased, int fieldLines = 1,
                        double lineHeight = 0);
  // The pill's width at rest for a look, in a bar `barInner` wide while the conversation is open.
  static double restingPillWidth(const PanelLook& look);
  static double cancelWidth();

  static constexpr double gap = 14;
  static constexpr double sideButton = 54;
  static constexpr double cancelHeight = 40;
  static constexpr double textBarHeight = 60;
  static constexpr double rowButton = 40;
  static constexpr int mostFieldLines = 4;
};

class RodaziMacPanelWidget : public QWidget {
 public:
  // `main` runs the model; `gui` runs jobs on this widget's thread (the same
  // io_context in tests). `conversation`, when given, is shown in the
  // conversation card and taken as a child.
  RodaziMacPanelWidget(boost::asio::io_context& main, std::shared_ptr<PanelModel> model,
                       std::shared_ptr<corvane::QtDisplayLink> link, boost::asio::any_io_executor gui,
                       QWidget* conversation = nullptr, QWidget* parent = nullptr);
  ~RodaziMacPanelWidget() override;

  // The drawn parts (cards, pill, buttons, cancel target) in widget points.
  QRegion drawnRegion() const { return drawn_; }
  // Runs on this thread whenever `drawnRegion` changes.
  std::function<void(const QRegion&)> onDrawnRegion;
  // A left press went down (true) or up (false) anywhere on the widget: the
  // host's own mouse watch.
  std::function<void(bool down)> onButton;

  // The desktop's setting that asks for less motion, followed while the panel lives: the orb and
  // the bar's glyph then stand at their still pose, with no blinks and no wobble. None: never asked.
  void followReduceMotion(std::shared_ptr<platform::ReduceMotionSetting> setting);
  // The orb as the panel feeds it now (its side, activity, level and the less-motion setting).
  const RodaziOrb& orb() const { return orb_; }

  const PanelLook& look() const { return look_; }
  const WordsChange& words() const { return words_; }
  const PanelLayout& layout() const { return layout_; }
  QPlainTextEdit* field() const { return field_; }
  // The text row's stop and send buttons as screen readers find them: painted by the panel, these
  // children carry their names, their place and whether they can be pressed.
  QPushButton* stopButton() const { return stopButton_; }
  QPushButton* sendButton() const { return sendButton_; }
  // The same for the bar's painted parts: the orb, the stage words and button, and the side buttons.
  QPushButton* orbReader() const { return orbReader_; }
  QPushButton* stageWordsReader() const { return stageWordsReader_; }
  QPushButton* stageButtonReader() const { return stageButtonReader_; }
  QPushButton* attachReader() const { return attachReader_; }
  QPushButton* keyboardReader() const { return keyboardReader_; }
  QWidget* conversation() const { return conversation_; }
  ConsentDialog* consentDialog() const { return consent_; }
  bool holdsLink() const { return static_cast<bool>(hold_); }

  // The bar's parts that light softly while the pointer rests on them.
  enum class HoverPart { orb, stageWords, stageButton, attach, keyboard };
  static constexpr std::size_t hoverParts = 5;
  // The part under the pointer that may light now (it is enabled), if any,
  // and how far each part's light shows at `now` (0 to 0.14).
  std::optional<HoverPart> hovered() const { return hovered_; }
  double hoverLight(HoverPart part, corvane::HostClock::time_point now) const;
  // How far the card shows (0…1): it fades in and out, and the heard words come and go with it.
  double cardShown(corvane::HostClock::time_point now) const { return std::clamp(cardOpacity_.value(now), 0.0, 1.0); }
  // The listening card's glow follows the level on a 0.09 s ease-out.
  double glowLevel(corvane::HostClock::time_point now) const { return glowLevel_.value(now); }
  // New stage words roll in over the old ones on the bar's resize spring.
  double stageWordsChange(corvane::HostClock::time_point now) const {
    return std::clamp(stageWordsSwap_.value(now), 0.0, 1.0);
  }
  const std::string& leavingStageWords() const { return leavingStageWords_; }
  // A new symbol on the stage button or the keyboard button replaces the old one
  // with the kit's 0.3 s shrink-and-fade swap: 0 as it starts, 1 once done.
  double stageSymbolChange(corvane::HostClock::time_point now) const {
    return std::clamp(stageSymbolSwap_.value(now), 0.0, 1.0);
  }
  double keyboardSymbolChange(corvane::HostClock::time_point now) const {
    return std::clamp(keyboardSymbolSwap_.value(now), 0.0, 1.0);
  }
  const std::string& leavingStageSymbol() const { return leavingStageSymbol_; }
  const std::string& leavingKeyboardSymbol() const { return leavingKeyboardSymbol_; }
  static constexpr double levelPulse = 0.09;
  // The halo behind the pill: how far it shows (0…1, on the bar's morph as it
  // lights and goes out) and the level it follows (on the bar's pulse).
  double haloShown(corvane::HostClock::time_point now) const { return haloShown_.value(now); }
  double haloLevel(corvane::HostClock::time_point now) const { return haloLevel_.value(now); }
  // The halo's shape before its blur: the pill's own rounded rectangle stretched about its centre by
  // `scale`, corners and all (a bare orb's circle becomes an upright ellipse).
  static QPainterPath haloShape(const QRectF& pill, double radius, MotionPoint scale);
  // How far the pointer is over the cancel target (0…1, on a 0.2 s critically damped spring):
  // the target's scale and tint and the orb's opacity follow it.
  double overCancel(corvane::HostClock::time_point now) const { return overCancel_.value(now); }
  // How far the text row shows (0…1): it fades in and out on the bar's morph.
  double rowShown(corvane::HostClock::time_point now) const { return rowShown_.value(now); }
  static inline const Motion overCancelSpring = Motion::spring(0.2, 1);
  // The cancel target as drawn at `now`: grown over the target, moved along its way in or out;
  // and how far it shows (0…1), fading in with a hold and out after it on the bar's morph.
  QRectF cancelAt(corvane::HostClock::time_point now) const;
  double cancelShown(corvane::HostClock::time_point now) const { return cancelOpacity_.value(now); }
  // The stage's words blur by up to 8 points as the stage closes.
  static constexpr double stageWordsBlur = 8;
  // The stage words as drawn in `width`: in their font, shrunk to no less than 0.85 of its size where
  // they are too long, and only then cut at the tail.
  struct StageLine {
    QFont font;
    QString text;
  };
  static StageLine stageLine(const std::string& words, double width);

  // One frame at `now` into `p` over the widget's size: what paintEvent does.
  void render(QPainter& p, corvane::HostClock::time_point now);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void leaveEvent(QEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bridge;
  void apply(PanelLook look);
  void relayout(corvane::HostClock::time_point now);
  // Repaints only what is drawn now or was last time, with room for the glows.
  void updateDrawn();
  void follow(corvane::HostClock::time_point now);
  bool animating(corvane::HostClock::time_point now) const;
  void toModel(std::function<void(PanelModel&)> job);
  // An edit of the field (its text or focus) sent to the model; looks made
  // before the model took it do not undo it.
  void editToModel(std::function<void(PanelModel&)> job);
  void syncField();
  // The field shows, fading with the text row, while the row is in the pill.
  void fadeField(corvane::HostClock::time_point now);
  // The row's buttons for screen readers stand where they are drawn while the row shows.
  void placeRowButtons(bool rowShows);
  void placeBarReaders();
  int fieldLines() const;
  void syncConsent();
  // The consent prompt beside the drawn parts, whole on the screen.
  // The keyboard back to the text row, where it holds the owner's draft.
  void takeKeyboardBack();
  void placeConsent();
  void paintBar(QPainter& p, double now, corvane::HostClock::time_point at);
  void paintCard(QPainter& p, corvane::HostClock::time_point at);
  // Which part the pointer at `at` rests on, and each part's light eased toward it.
  void hoverAt(std::optional<QPointF> at, corvane::HostClock::time_point now);
  std::optional<HoverPart> partAt(QPointF at) const;
  bool partEnabled(HoverPart part) const;
  void paintHover(QPainter& p, HoverPart part, const QPainterPath& shape, corvane::HostClock::time_point at) const;

  boost::asio::io_context& main_;
  std::weak_ptr<PanelModel> model_;
  std::shared_ptr<corvane::QtDisplayLink> link_;
  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<QPointer<RodaziMacPanelWidget>> self_;
  QPointer<QWidget> conversation_;
  MotionEffect* cardMotion_ = nullptr;  // the conversation's fade and scale with its card
  QPlainTextEdit* field_ = nullptr;
  QGraphicsOpacityEffect* fieldFade_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* orbReader_ = nullptr;
  QPushButton* stageWordsReader_ = nullptr;
  QPushButton* stageButtonReader_ = nullptr;
  QPushButton* attachReader_ = nullptr;
  QPushButton* keyboardReader_ = nullptr;
  ConsentDialog* consent_ = nullptr;
  std::unique_ptr<ConsentPrompt> shownPrompt_;
  // How long after her consent prompt goes the text row takes the keyboard back.
  static constexpr std::chrono::milliseconds keyboardBackAfter{150};
  std::optional<ThirdPartyAIConsent::Request> shownRequest_;
  corvane::QtDisplayLink::Hold hold_;
  corvane::QtDisplayLink::Subscription ticks_;

  PanelLook look_;
  PanelLayout layout_;
  QRegion drawn_;
  QRect painted_;
  std::optional<std::pair<std::array<QRectF, 6>, std::array<double, 4>>> drawnParts_;
  bool appeared_ = false;
  bool pressOnBar_ = false;
  bool settingField_ = false;
  int editsInFlight_ = 0;
  RodaziOrb orb_;
  std::shared_ptr<platform::ReduceMotionSetting> reduceMotion_;
  platform::ReduceMotionSetting::Watch reduceMotionWatch_;
  std::optional<double> frozenAt_;
  std::optional<QRectF> reportedBar_, reportedCancel_;
  double reportedWords_ = -1;

  // The bar's hover lights, its rolling stage words and the listening glow's level.
  std::optional<QPointF> pointer_;
  std::optional<HoverPart> hovered_;
  std::array<PencilHover, hoverParts> hovers_{PencilHover(PencilHoverStyle::highlight), PencilHover(PencilHoverStyle::highlight),
                                              PencilHover(PencilHoverStyle::highlight), PencilHover(PencilHoverStyle::highlight),
                                              PencilHover(PencilHoverStyle::highlight)};
  Animated<double> stageWordsSwap_{1.0};
  std::string leavingStageSymbol_, leavingKeyboardSymbol_;
  Animated<double> stageSymbolSwap_{1.0};
  Animated<double> keyboardSymbolSwap_{1.0};
  std::string leavingStageWords_;
  Animated<double> glowLevel_{0.0};

  // The eased parts of the look.
  Animated<double> haloShown_{0.0};
  Animated<double> haloLevel_{0.0};
  Animated<double> overCancel_{0.0};
  Animated<double> stageShown_{1.0};
  Animated<double> rowShown_{0.0};   // the text row, in while the field shows  // the stage's part of the pill, out while the text row shows
  OrbEasing orbEasing_;
  QRectF lastCancel_;                 // where the cancel target fades out after a hold
  Animated<double> pillWidth_{72.0};
  Animated<double> pillHeight_{72.0};  // the orb's side, or the text row's height
  Animated<double> orbSide_{72.0};
  Animated<double> stageOpen_{0.0};
  Animated<double> cardOpacity_{0.0};
  Animated<double> cancelOpacity_{0.0};
  Animated<double> orbScale_{1.0};
  PanelLayout::Card shownCard_ = PanelLayout::Card::none;
  corvane::HostClock::time_point listeningSince_{};
  WordsChange words_;
};

}  // namespace tethra::ui
