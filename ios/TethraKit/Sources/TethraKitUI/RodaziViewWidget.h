#pragma once
// The owner's conversation with Rodazi drawn: a widget thin over
// `RodaziViewModel`. The model lives on the client's main strand; after every
// change there the widget's bridge copies what the drawing reads
// (`RodaziViewLook`) and hands it to the GUI thread, and taps, measurements
// and scrolls go back as posts to the strand. The top bar, a scroll area whose
// moves the model's `TranscriptScroller` decides (scrolls by hand are
// reported back to it), one widget per transcript row from the row widgets,
// the busy capsule, the hand-back bar, the empty state, message boxes for
// the confirmations and the picture sheet; every text is plain text. Rows
// arrive, leave, glide and re-enter on the list's own springs, and the
// history and the turn's block fade, frames coming from the display link. Below the list, where a video
// renderer is given, the live card of her window, and over everything its
// enlarged view. While the conversation is open the views' display link is
// measured by the frame-hitch meter.
#include <QWidget>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneQtBase/QtDisplayLink.h"
#include "TethraKit/Conversation/AgentImageBubble.h"
#include "TethraKit/Conversation/HerScreen.h"
#include "TethraKit/Conversation/RodaziViewModel.h"
#include "TethraKit/Video/VideoRenderer.h"
#include "TethraKitUI/RodaziGalleryView.h"

class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace tethra::ui {

struct CardContext;
class CardLabel;
class RollingLabel;
class GlassCircleButton;
class HerScreenCardView;
class HerScreenFullView;
class HitchWatch;
class MotionEffect;
class AgentImageViewerSheet;

// What the view draws at one moment, copied from the model on its strand.
struct RodaziViewLook {
  struct Row {
    enum class Kind { line, activity };
    std::string id;  // the chat item's id
    Kind kind = Kind::line;
    RodaziLineView::Look look = RodaziLineView::Look::notice;
    AgentLine line;  // a line row's line; an activity row's first line
    bool settled = true;
    bool questionOpen = false;
    bool liveCard = false;
    // A structured card's suggestions may be sent.
    bool suggestionsLive = false;
    int64_t order = 0;
    // A reply's or thought's text as it stands (the stream's while it streams).
    std::string text;
    bool streaming = false;
    // A settled reply's markdown, and a thought's body when it does not stream.
    MarkdownCache::Parsed markdown;
    // A step's phrase.
    std::string phrase;
    std::optional<ActivityRow> activity;
    // The row in words, for what is drawn as text only.
    std::string plain;
    // A picture line's picture, decoded on the model's strand.
    std::optional<AgentImageBubble> bubble;
  };

  RodaziViewModel::Button leading;
  std::string status;
  std::string voiceLine;
  RodaziViewModel::Button freeMode;
  std::vector<Row> history;
  std::vector<Row> turn;
  std::string turnId;
  std::optional<ThinkingRow> thinking;
  bool empty = true;
  bool handBack = false;
  std::optional<RodaziViewModel::Alert> freeModeAlert;
  std::optional<RodaziViewModel::Alert> resetAlert;
  // The picture line the sheet shows.
  std::optional<AgentImageViewer> viewing;
  // The transcript's lines: the rows glide to their places when their number changes.
  std::size_t lineCount = 0;
  int64_t entrance = 0;
  std::shared_ptr<RevealLedger> ledger;
  bool open = false;
  bool busy = false;
  bool historyVisible = false;
  double blockOpacity = 1;
  double blockMinimum = 0;
  double bottomPadding = 80;
  double leadingInset = 0;
  // The live card and its enlarged view, when the view shows her window.
  std::optional<HerScreen::CardLook> card;
  std::optional<HerScreen::FullLook> full;
  // The gallery of her windows, while it lies over the view.
  std::optional<GalleryLook> gallery;

  // On the model's strand; `withCard` where the caller shows her window.
  static RodaziViewLook of(const RodaziViewModel& model, bool withCard, corvane::HostClock::WallTime now);
};

class RodaziViewWidget : public QWidget {
 public:
  struct Setup {
    std::shared_ptr<RodaziViewModel> model;
    // The model's strand, and this widget's thread (the same executor in tests).
    boost::asio::any_io_executor main;
    boost::asio::any_io_executor gui;
    std::shared_ptr<corvane::QtDisplayLink> link;
    // The live card's video (the client's renderer); none leaves the card out, as the Mac app does.
    std::shared_ptr<VideoRenderer> renderer;
    // What the result cards reach; without one, or without a client, they are drawn archived.
    std::shared_ptr<const CardContext> cards;
    // "Take control" on the live card, with her window's id, on the model's strand.
    std::function<void(int64_t)> takeControl;
    // The frame-hitch meter: the shared one when none.
    FrameHitches* hitches = nullptr;
    // Whether the display link's refreshes are measured while the conversation
    // is open. The assistant's Mac application measures none.
    bool measuresHitches = true;
  };

  explicit RodaziViewWidget(Setup setup, QWidget* parent = nullptr);
  ~RodaziViewWidget() override;

  const RodaziViewLook& look() const { return look_; }
  QScrollArea* list() const { return scroll_; }
  // The current turn's block, and the widget of the row with chat item `id` (none when not shown).
  QWidget* turnBlock() const { return block_; }
  // The welcome card of a conversation without lines (hidden once there are some).
  QWidget* emptyState() const { return empty_; }
  QWidget* row(const std::string& id) const;
  HerScreenCardView* card() const { return card_; }
  HerScreenFullView* full() const { return full_; }
  // The gallery of her windows (where the card is shown); visible while it lies over the view or fades.
  RodaziGalleryView* gallery() const { return gallery_; }
  double galleryOpacity() const;
  QMessageBox* alert() const { return alert_; }
  // The picture sheet while a picture line is viewed.
  AgentImageViewerSheet* pictureSheet() const { return sheet_; }
  // The top bar, the busy capsule and the list's two parts as they are drawn now.
  QWidget* topBar() const { return topBar_; }
  QWidget* thinkingRow() const { return thinking_; }
  RollingLabel* thinkingText() const { return thinkingText_; }
  double historyOpacity() const;
  double blockOpacity() const;
  // How a row (by chat item id), the top bar or the busy capsule is moved now; in place when not shown.
  TranscriptMotion::Pose poseOf(const std::string& id) const;
  TranscriptMotion::Pose topBarPose() const;
  TranscriptMotion::Pose thinkingPose() const;
  // Rows that left and still fade out.
  std::size_t leavingRows() const { return leaving_.size(); }
  // Whether anything in the list moves, so the display link is held.
  bool animating() const;
  QWidget* handBackBar() const { return handBack_; }
  GlassCircleButton* freeModeButton() const { return freeMode_; }
  GlassCircleButton* newConversationButton() const { return newConversation_; }
  // Whether the frame-hitch meter has the display link now.
  bool measuring() const;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bridge;
  struct RowWidget;
  void apply(RodaziViewLook look);
  void applyRows();
  void applyAlert();
  void applySheet();
  void animate();
  void motionFrame();
  void streamed(int64_t lineId, std::string text);
  // The least height of the current turn's block: the room the list shows above the input bar.
  int blockLeast() const;
  // The list's indicator shows only while some of its rows lie outside the room it shows.
  void updateIndicator();
  void carryOut(const TranscriptScroller::Command& command);
  void toModel(std::function<void(RodaziViewModel&)> job);
  void scrollTo(double value, std::optional<double> easeOut);
  void handScrollBegan();
  void scrollFrame(double now);
  // The scroll under way came to rest: the model and the hitch meter hear it with the list's geometry.
  void scrollRested();
  void reportViewport();
  void reportTurn();
  RowWidget* rowFor(const RodaziViewLook::Row& row, QWidget* parent);

  Setup setup_;
  std::shared_ptr<Bridge> bridge_;
  RodaziViewLook look_;
  bool applied_ = false;
  // What the change being applied may animate: arrivals, leavings and fades;
  // the rows' glide (the number of lines or the busy state changed); re-entries.
  bool rowsMove_ = false;
  bool rowsGlide_ = false;
  bool rowsReenter_ = false;

  QWidget* topBar_ = nullptr;
  GlassCircleButton* leading_ = nullptr;
  CardLabel* status_ = nullptr;
  CardLabel* voice_ = nullptr;
  GlassCircleButton* freeMode_ = nullptr;
  GlassCircleButton* newConversation_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* history_ = nullptr;
  QVBoxLayout* historyColumn_ = nullptr;
  QWidget* block_ = nullptr;
  QWidget* turnRows_ = nullptr;
  QVBoxLayout* turnColumn_ = nullptr;
  QWidget* thinking_ = nullptr;
  RollingLabel* thinkingText_ = nullptr;
  QWidget* handBack_ = nullptr;
  HerScreenCardView* card_ = nullptr;
  HerScreenFullView* full_ = nullptr;
  RodaziGalleryView* gallery_ = nullptr;
  MotionEffect* galleryMotion_ = nullptr;
  Animated<double> galleryOpacity_{0.0};
  QMessageBox* alert_ = nullptr;
  std::optional<RodaziViewModel::Alert> shownAlert_;
  std::map<std::string, RowWidget*> rows_;
  std::vector<RowWidget*> leaving_;
  AgentImageViewerSheet* sheet_ = nullptr;
  int64_t sheetLine_ = -1;

  // The list's animations, read at the host clock's time on every frame.
  corvane::QtDisplayLink::Follow motion_;
  MotionEffect* topMotion_ = nullptr;
  std::unique_ptr<Entrance> barEntrance_;
  Animated<double> historyOpacity_{0.0};
  Animated<double> blockOpacity_{1.0};
  MotionEffect* thinkingMotion_ = nullptr;
  MotionEffect* handBackMotion_ = nullptr;
  bool thinkingShown_ = false;
  Animated<double> thinkingArrival_{1.0};
  std::optional<Animated<double>> thinkingLeave_;

  // The list's own moves: an ease-out toward a value, and a scroll by hand until it rests.
  corvane::QtDisplayLink::Follow follow_;
  struct Ease {
    double from = 0, to = 0, start = -1, seconds = 0;
  };
  std::optional<Ease> ease_;
  bool settingScroll_ = false;
  bool byHand_ = false;
  bool pinnedBlock_ = false;  // the list was last told to show the current turn's block
  double lastHandAt_ = 0;
  bool handHeld_ = false;  // the scroll bar's slider is held
  double viewportReported_ = -1;
  double turnReported_ = -1;
  double paddingReported_ = -1;

  std::shared_ptr<HitchWatch> watch_;
  // The activity rows' markdown, parsed on this thread: the shared cache belongs to the model's strand.
  std::shared_ptr<MarkdownCache> markdown_ = MarkdownCache::make();
};

}  // namespace tethra::ui
