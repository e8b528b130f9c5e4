#pragma once
// One transcript line as the conversation draws it, without a screen: the
// look its role picks (the owner's words, a reply streaming or final, a
// folded thought, a step, a picture, a question, an error, a notice, a live
// or archived card), where a reply's text comes from, the busy capsule, the
// folded thought with its own tap state, and the staggered re-entry of every
// row when the conversation opens again. Each has a plain-text form, which is
// what `tethra agent chat` prints. Main strand.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentLine.h"
#include "TethraKit/Assistant/StreamedText.h"
#include "TethraKit/Conversation/AgentQuestionCard.h"
#include "TethraKit/Conversation/AppearingText.h"
#include "TethraKit/Conversation/MarkdownCache.h"
#include "TethraKit/Motion/Motion.h"

namespace tethra {

class MirrorClient;
class AgentImageDecoder;

// A row's re-entry. It sits in place from its first appearance; after each
// change of `tick` it vanishes at once and comes back with a spring, delayed
// by its distance from the last line: the last line first, each earlier one
// 35 ms later, all from the ninth on together after 0.28 s. The delay belongs
// to the animation; nothing waits.
class Entrance {
 public:
  using time_point = corvane::HostClock::time_point;
  static constexpr double stagger = 0.035;
  static constexpr int64_t staggerCap = 8;
  // How far a row drops in from (positive: from below), and the top bar (from above).
  static constexpr double rowFrom = 18;
  static constexpr double barFrom = -14;
  static Motion reveal() { return Motion::spring(0.45, 0.88); }

  Entrance(int64_t tick, int64_t order, double from) : tick_(tick), order_(order), from_(from) {}

  // min(order, 8) × 0.035 seconds.
  static double delay(int64_t order);
  // The row's current tick and order; a new tick hides it and schedules the reveal.
  void update(int64_t tick, int64_t order, time_point now);

  int64_t tick() const { return tick_; }
  int64_t order() const { return order_; }
  double from() const { return from_; }
  // When the reveal's spring starts; none before the first new tick.
  std::optional<time_point> revealAt() const { return revealAt_; }
  // 0 hidden … 1 in place; the spring may pass 1 on its way.
  double progress(time_point now) const;
  double opacity(time_point now) const;
  // Points moved vertically: `from` while hidden, 0 in place.
  double offset(time_point now) const { return from_ * (1 - progress(now)); }
  bool animating(time_point now) const;

 private:
  int64_t tick_;
  int64_t order_;
  double from_;
  std::optional<time_point> revealAt_;
};

// The capsule that says what the assistant is doing while no reply streams.
struct ThinkingRow {
  static constexpr std::string_view symbol = "sparkles";
  static constexpr double tintOpacity = 0.14;
  static Motion textMotion() { return Motion::easeOut(0.25); }
  std::string text;
  // "[✦] Thinking…"
  std::string plainText() const { return "[\u2726] " + text; }
  friend bool operator==(const ThinkingRow&, const ThinkingRow&) = default;
};

// How the transcript list moves its rows. The history and the current turn's
// block fade in and out over 0.25 s; the list's rows and the busy capsule
// arrive on a spring, growing from 94 % anchored at their bottom edge while
// they fade in and rise by their own height, and leave by fading out on the
// same spring. Rows that stay glide to their new places on that spring too.
struct TranscriptMotion {
  static Motion fade() { return Motion::easeOut(0.25); }
  static Motion arrival() { return Motion::spring(0.5, 0.78); }
  static constexpr double insertScale = 0.94;

  // A row drawn: its opacity, how far it is moved down, its scale about its bottom edge.
  struct Pose {
    double opacity = 1;
    double offset = 0;
    double scale = 1;
    bool identity() const { return opacity >= 1 && offset == 0 && scale == 1; }
    friend bool operator==(const Pose&, const Pose&) = default;
  };
  // `progress` 0 just inserted … 1 in place (a spring may pass 1); `height` the row's own.
  static Pose inserting(double progress, double height);
  // `progress` 0 in place … 1 gone.
  static Pose removing(double progress);
  // A row's re-entry after an opening (`Entrance`), at `now`.
  static Pose entering(const Entrance& entrance, corvane::HostClock::time_point now);
  // Both at once: opacities multiply, offsets add, scales multiply.
  static Pose combined(const Pose& a, const Pose& b);
};

// A thought of the assistant folded to one line. The row follows the
// parent's `open` until the owner taps its header; a later change of `open`
// hands it back to the parent.
class ThoughtRow {
 public:
  using time_point = corvane::HostClock::time_point;
  static constexpr std::string_view title = "Thought";
  static constexpr std::string_view showLabel = "Show the thought";
  static constexpr std::string_view hideLabel = "Hide the thought";
  static constexpr double trailingRoom = 32;
  static Motion foldMotion() { return Motion::easeOut(0.2); }

  // The first non-empty line, spaces and tabs trimmed from both ends; empty without one.
  static std::string preview(std::string_view text);

  ThoughtRow(AgentLine line, const StreamedText* streamed, bool open);
  // The parent's next values; a changed `open` empties the owner's choice.
  void update(AgentLine line, const StreamedText* streamed, bool open, time_point now);
  // A tap on the header.
  void tap(time_point now);

  const std::optional<bool>& toggled() const { return toggled_; }
  bool effectiveOpen() const { return toggled_ ? *toggled_ : open_; }
  // The stream's text for the line when it holds one, else the line's.
  std::string source() const;
  // The folded header's preview (empty while unfolded).
  std::string headerPreview() const { return effectiveOpen() ? std::string() : preview(source()); }
  // The unfolded body: verbatim while it streams, else the line's text as markdown.
  bool bodyVerbatim() const { return streamed_ != nullptr; }
  MarkdownCache::Parsed body(MarkdownCache& markdown) const;
  std::string accessibilityLabel() const { return std::string(effectiveOpen() ? hideLabel : showLabel); }
  // The chevron's quarter turn, 0 folded … 1 unfolded.
  double unfolding(time_point now) const { return turn_.value(now); }
  bool animating(time_point now) const { return turn_.isAnimating(now); }
  // "▸ Thought  Let me look" folded, "▾ Thought" and the body indented unfolded.
  std::string plainText(MarkdownCache& markdown) const;

 private:
  void follow(time_point now);
  AgentLine line_;
  const StreamedText* streamed_;
  bool open_;
  std::optional<bool> toggled_;
  Animated<double> turn_{0.0};
};

// One line row. A value rebuilt on every redraw; the list redraws a row only
// when it is unequal to the one before.
struct RodaziLineView {
  enum class Look { user, reply, thought, step, image, question, error, notice, card, archivedCard };
  static std::string_view name(Look look);

  // The owner's words: the system font at 20 points, regular.
  static constexpr double userFontSize = 20;
  // Room kept clear at the trailing edge of the owner's words and replies.
  static constexpr double trailingRoom = 32;
  static constexpr double stepDotSize = 5;
  static constexpr double stepDotOpacity = 0.35;
  static constexpr double stepTextOpacity = 0.6;
  static constexpr double noticeOpacity = 0.6;
  static constexpr std::string_view stepSymbol = "circle.fill";
  static constexpr std::string_view errorSymbol = "exclamationmark.triangle.fill";

  // Where a reply's text comes from.
  struct Reply {
    enum class Kind {
      streaming,  // the stream's text, through the streaming paragraphs
      markdown,   // settled: the markdown rendering, appearing
      verbatim,   // not settled: the line's text as typed, appearing
    };
    Kind kind = Kind::verbatim;
    std::string text;                // streaming and verbatim
    MarkdownCache::Parsed markdown;  // markdown only
    int64_t count = 0;               // characters of the line's text (the appearing text's count)
  };

  AgentLine line;
  bool settled = true;
  std::shared_ptr<RevealLedger> ledger;
  // The client's one stream, given only to a line being streamed.
  const StreamedText* streamed = nullptr;
  bool thoughtOpen = false;
  bool questionOpen = false;
  std::function<void(std::string)> onOption;
  std::function<void()> onImageTap;
  // None for an archived transcript: its cards cannot reach the Mac.
  std::shared_ptr<MirrorClient> client;
  bool isLiveCard = false;

  Look look() const;
  // A reply's text (for a line that is no reply: its text, verbatim).
  Reply reply(MarkdownCache& markdown) const;
  // A step's phrase: the tool's own status line, else the present phrase of its kind.
  std::string stepPhrase() const;
  // The question card of a question line, answering through `onOption`.
  AgentQuestionCard question() const { return AgentQuestionCard(line, questionOpen, onOption); }

  // The row in words: "› " and the owner's words, the reply, "• " and a step's
  // phrase, "⚠ " and an error, "— notice —", the picture, question and card in
  // their own forms.
  std::string plainText(MarkdownCache& markdown, AgentImageDecoder& pictures) const;

  // Equal when the line agrees on everything but its time and picture bytes
  // (pictures by byte count), the flags agree, and the ledger, stream and
  // client are the same objects; the actions take no part.
  friend bool operator==(const RodaziLineView& a, const RodaziLineView& b);
};

}  // namespace tethra
