#pragma once
// The owner's conversation with Rodazi without a screen: the top bar (close
// or minimize, her name, the status line, the line about the owner's voice,
// the free-mode switch, a new conversation), the transcript's rows and the
// list's scroll rules, the confirmations and alerts, the picture sheet, the
// empty state and the hand-back bar. It reads the client's session and
// transcript and the live voice session, and sends the owner's decisions
// through the client; it keeps no state of its own about the conversation.
// The Qt view and `tethra agent chat` draw what it says. Main strand only.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Conversation/ActivityRow.h"
#include "TethraKit/Conversation/RodaziLineView.h"
#include "TethraKit/Conversation/SoftEdges.h"
#include "TethraKit/Conversation/TranscriptRows.h"
#include "TethraKit/Conversation/TranscriptScroller.h"
#include "TethraKit/Owner/Biometry.h"

namespace tethra {

class MirrorClient;
class PanelLive;
class OwnerVoice;
class FrameHitches;
class AgentImageDecoder;

class RodaziViewModel : public std::enable_shared_from_this<RodaziViewModel> {
 public:
  using WallTime = corvane::HostClock::WallTime;
  using time_point = corvane::HostClock::time_point;

  struct Setup {
    std::shared_ptr<MirrorClient> client;
    // The live voice session; none where the device has none (`tethra`).
    std::shared_ptr<PanelLive> live;
    // On screen from the start (no opening is played for it).
    bool isOpen = false;
    double bottomPadding = 80;
    bool keyboardShown = false;
    double leadingInset = 0;
    std::function<void()> dismiss;
    std::function<void(int64_t)> takeControl;
    // Empty when the caller cannot minimize.
    std::function<void()> minimize;

    // ---- what the platform lends (each has its standard value when empty)
    // The device's biometry: `Biometry::available`.
    std::function<std::optional<Biometry>()> biometry;
    // The biometric confirmation: `Biometry::confirm`.
    std::function<boost::asio::awaitable<bool>(std::string)> confirm;
    // The caches' warm-up for all lines: `ChatWarmup::prepare` on the client's strand.
    std::function<void(const std::vector<AgentLine>&)> warmUp;
    // The frame-hitch meter: the shared one.
    FrameHitches* hitches = nullptr;
    // The owner's voice: the client's.
    std::shared_ptr<OwnerVoice> ownerVoice;
    // An ICU locale id for the voice line: the default locale's.
    std::string locale;
  };

  // ---- texts and looks
  static constexpr std::string_view title = "Rodazi";
  static constexpr double buttonSize = 44;
  static constexpr std::string_view notConnected = "Not connected to the Mac";
  static constexpr std::string_view freeUntilPrefix = "Free mode until ";
  static constexpr std::string_view ready = "Ready";
  static constexpr int64_t freeMinutes = 30;
  static constexpr std::string_view freeModeReason = "Let Rodazi act for 30 minutes without asking before each step";
  static constexpr std::string_view noBiometryName = "your passcode";
  static constexpr std::string_view emptySymbol = "sparkles";
  static constexpr std::string_view emptyTitle = "Ask Rodazi for something on the Mac.";
  static constexpr std::string_view emptyBody =
      "She works inside the apps, shows you what she sees, and asks before anything sensitive. Hold the microphone "
      "to talk, or tap the keyboard to type.";
  static constexpr std::string_view handBackText = "You took over the Mac.";
  static constexpr std::string_view handBackButton = "Hand back to Rodazi";
  static constexpr std::string_view newConversationSymbol = "square.and.pencil";
  static constexpr std::string_view newConversationLabel = "New conversation";
  // The owner's prominent glass: white at 22 %.
  static constexpr double userTintOpacity = 0.22;

  struct Button {
    std::string_view symbol;
    std::string_view label;
    bool accent = false;  // tinted with her accent colour (else white)
    friend bool operator==(const Button&, const Button&) = default;
  };
  struct Alert {
    std::string title;
    std::string message;
    // The first button's role is destructive when `destructive`, the last one cancels.
    std::vector<std::string> buttons;
    bool destructive = false;
    friend bool operator==(const Alert&, const Alert&) = default;
  };

  static std::shared_ptr<RodaziViewModel> make(Setup setup);
  ~RodaziViewModel();
  RodaziViewModel(const RodaziViewModel&) = delete;
  RodaziViewModel& operator=(const RodaziViewModel&) = delete;

  // ---- what the view draws
  // Close ("xmark"), or minimize ("chevron.down") during a hands-free call when the caller can.
  Button leadingButton() const;
  // The first that holds: not connected, free mode until its end, the running turn's status, the Mac's name.
  std::string statusLine(WallTime now) const;
  // Whether the owner's voice is recorded, in the locale's words.
  std::string voiceLine() const;
  bool freeModeOn(WallTime now) const;
  Button freeModeButton(WallTime now) const;
  static Button newConversationButton() { return {newConversationSymbol, newConversationLabel, false}; }
  // The rows as the transcript stands (rebuilt when it, the stream's lines, the voice or `isOpen` change).
  const TranscriptRows& rows() const { return rows_; }
  RodaziLineView lineView(const TranscriptRows::Row& row) const;
  // The row of a line, in the history or the turn; none when no row holds it.
  const TranscriptRows::Row* rowOfLine(int64_t lineId) const;
  ActivityRow activityRow(const TranscriptRows::Row& row) const;
  // Busy with nothing streaming and no live activity: the capsule with the bar's status.
  std::optional<ThinkingRow> thinkingRow() const;
  bool showsEmptyState() const { return rows_.empty; }
  bool showsHandBack() const { return rows_.handBack; }
  // The alert up, if any: a failed free-mode confirmation, or the reset confirmation.
  std::optional<Alert> freeModeAlert() const;
  std::optional<Alert> resetAlert() const;
  // The picture line the sheet shows.
  const std::optional<AgentLine>& viewing() const { return viewing_; }
  // Raised at every opening: the top bar and every row re-enter.
  int64_t entrance() const { return entrance_; }
  const std::shared_ptr<RevealLedger>& ledger() const { return ledger_; }
  bool isOpen() const { return open_; }
  const std::shared_ptr<TranscriptScroller>& scroller() const { return scroller_; }
  const std::shared_ptr<MirrorClient>& client() const { return setup_.client; }
  double bottomPadding() const { return setup_.bottomPadding; }
  double leadingInset() const { return setup_.leadingInset; }
  // The top bar, and the clear room kept above the caller's input bar.
  static EdgeBar topBar() { return EdgeBar::of(EdgeBar::Edge::top); }
  EdgeBar bottomRoom() const { return EdgeBar::emptyRoom(EdgeBar::Edge::bottom, setup_.bottomPadding + 8); }
  static SoftEdgeEffect listEdges() { return {SoftEdgeEffect::top | SoftEdgeEffect::bottom}; }
  // The assistant's window for the live card: the chosen one while she still
  // works in it, else her newest; none without her windows.
  std::optional<int64_t> herWindow() const;
  bool galleryShown() const { return galleryShown_; }
  bool herScreenExpanded() const { return herScreenExpanded_; }

  // The whole view in words: the top bar, then the rows (the history too with
  // `withHistory`), the busy capsule and the hand-back bar, one row per block.
  std::string plainText(WallTime now, bool withHistory, MarkdownCache& markdown, AgentImageDecoder& pictures) const;
  std::string topBarText(WallTime now) const;

  // ---- what the owner does
  void setOpen(bool open);
  // The view came on screen: warms the caches once and shows the current turn.
  void appear();
  void tapLeading();
  // On: off at once. Off: the biometric confirmation first, then on for 30
  // minutes, or the alert naming the biometry; nothing changes locally.
  void tapFreeMode(WallTime now);
  // The same as a task that ends with what it did (refused also when the view went away).
  enum class FreeModeOutcome { off, on, refused };
  boost::asio::awaitable<FreeModeOutcome> switchFreeMode(WallTime now);
  void closeFreeModeAlert();
  void tapNewConversation();
  // The reset confirmation's "New conversation" and "Cancel".
  void confirmReset();
  void cancelReset();
  void tapHandBack();
  // A tapped option of the question on `line`.
  void answer(const AgentLine& line, const std::string& option);
  void tapPicture(const AgentLine& line);
  void closePicture();
  void pickWindow(int64_t windowId);
  void setGalleryShown(bool shown);
  void setHerScreenExpanded(bool expanded);

  // Runs after every change of what the view draws, except the streamed text.
  std::function<void()> onChange;
  // Runs when only the streamed text of `lineId` grew: that row alone redraws.
  std::function<void(int64_t lineId)> onStreamed;

  // Free-mode confirmations asked so far (each tap while off asks one).
  int64_t confirmationsAsked() const { return confirmationsAsked_; }

 private:
  explicit RodaziViewModel(Setup setup);
  static boost::asio::awaitable<FreeModeOutcome> switching(std::weak_ptr<RodaziViewModel> weak, WallTime now);
  void follow();
  void transcriptChanged();
  void streamedChanged();
  void rebuild();
  void rebuildAndChange();
  void changed();
  void clearHerScreen();

  Setup setup_;
  boost::asio::any_io_executor main_;
  std::shared_ptr<TranscriptScroller> scroller_;
  TranscriptRows rows_;
  std::set<int64_t> streamedIds_;
  std::map<int64_t, std::size_t> streamedSizes_;
  std::map<int64_t, const TranscriptRows::Row*> rowOfLine_;
  std::size_t lineCount_ = 0;
  bool busy_ = false;
  bool appeared_ = false;

  bool open_ = false;
  bool confirmingReset_ = false;
  bool freeModeFailed_ = false;
  std::optional<AgentLine> viewing_;
  int64_t entrance_ = 0;
  std::shared_ptr<RevealLedger> ledger_ = std::make_shared<RevealLedger>();
  bool herScreenExpanded_ = false;
  bool galleryShown_ = false;
  std::optional<int64_t> chosenWindow_;
  int64_t confirmationsAsked_ = 0;

  std::vector<ObservationRegistrar::Observation> watches_;
};

}  // namespace tethra
