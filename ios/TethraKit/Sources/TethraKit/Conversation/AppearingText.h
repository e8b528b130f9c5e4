#pragma once
// How a reply appears as it streams: the ledger of what each line has
// already revealed, the appearing text whose characters fade in whenever it
// grows (and never replay when it is made again), the split of a streaming
// reply into finished paragraphs and the one still growing, and the pure
// schedule of the glyph fade that the drawing layer follows.
//
// These models keep the view state of the drawn text; they live on the
// thread that draws them, together with the ledger they share.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Motion/Motion.h"

namespace tethra {

// Per conversation view: when it was opened, and per line how many characters
// of the line's whole text have been revealed. Counts only grow.
class RevealLedger {
 public:
  using WallTime = corvane::HostClock::WallTime;
  explicit RevealLedger(WallTime born = corvane::HostClock::wallNow()) : born_(born) {}

  WallTime born() const { return born_; }
  // 0 for a line never marked.
  int64_t shown(int64_t lineId) const;
  // Raises the line's count to `upTo`; a smaller number leaves it as it was.
  void mark(int64_t lineId, int64_t upTo);
  const std::map<int64_t, int64_t>& entries() const { return shown_; }

 private:
  WallTime born_;
  std::map<int64_t, int64_t> shown_;
};

// The fade of a laid-out text: a window of ten glyphs behind a head that
// moves with the revealed share; glyph i shows at opacity f(i), lowered by
// 3 × (1 − f(i)) points.
struct GlyphFade {
  static constexpr double window = 10;
  static constexpr double rise = 3;
  enum class Span { whole, partial, hidden };

  int64_t glyphs = 0;  // N
  double progress = 1;  // p
  double head = 0;      // h = p × (N + 10)

  // `revealed` characters of `total`, over a layout of `glyphs` glyphs.
  static GlyphFade of(double revealed, int64_t total, int64_t glyphs);
  // Every glyph opaque and in place: the text draws plainly.
  bool complete() const { return head >= double(glyphs) + window; }
  double fade(int64_t i) const;
  double drop(int64_t i) const { return rise * (1 - fade(i)); }
  // A line or run from glyph `first` to glyph `last`: whole when its last
  // glyph is opaque, hidden (the drawing stops) when its first has not begun.
  Span span(int64_t first, int64_t last) const;
  // "N=40 head=25.0: 14 whole, 10 fading, 16 hidden".
  std::string plainText() const;
};

// A text whose characters fade in as it grows. A line older than the ledger
// shows whole at once and marks nothing.
class AppearingText {
 public:
  using time_point = corvane::HostClock::time_point;
  using WallTime = corvane::HostClock::WallTime;
  static Motion unveil() { return Motion::easeOut(0.45); }

  AppearingText(int64_t lineId, int64_t offset, WallTime lineAt, std::shared_ptr<RevealLedger> ledger);

  // The text to show now, its count taken in characters (grapheme clusters).
  // The first call is the view appearing; later ones react to a changed count.
  void update(std::string text, time_point now);
  // For the growing paragraph, whose place in the line moves when a paragraph finishes.
  void setOffset(int64_t offset) { offset_ = offset; }

  bool plain() const { return plain_; }
  const std::string& text() const { return text_; }
  int64_t count() const { return count_; }
  int64_t offset() const { return offset_; }
  int64_t lineId() const { return lineId_; }
  double revealed(time_point now) const { return plain_ ? double(count_) : revealed_.value(now); }
  bool animating(time_point now) const { return !plain_ && revealed_.isAnimating(now); }
  // The fade over a layout of `glyphs` glyphs at `now`.
  GlyphFade fade(time_point now, int64_t glyphs) const;
  // "line 7: 12.5 of 40 revealed" (or "line 7: 40 shown whole").
  std::string plainText(time_point now) const;

 private:
  void reveal(int64_t upTo, time_point now);

  int64_t lineId_;
  int64_t offset_;
  std::shared_ptr<RevealLedger> ledger_;
  bool plain_;
  bool appeared_ = false;
  std::string text_;
  int64_t count_ = 0;
  Animated<double> revealed_{0.0};
};

// A streaming reply: finished paragraphs drawn plainly, the growing one
// appearing. The growing paragraph keeps its state when a paragraph finishes.
class StreamingParagraphs {
 public:
  using time_point = corvane::HostClock::time_point;
  using WallTime = corvane::HostClock::WallTime;

  struct Split {
    std::vector<std::string> finished;  // each drawn with one line feed added
    std::string growing;
    int64_t offset = 0;  // characters of the whole text before the growing paragraph
    friend bool operator==(const Split&, const Split&) = default;
  };
  // Splits at every two line feeds in a row, keeping empty parts.
  static Split split(std::string_view text);
  // The spacing between paragraphs: the font's line height less its glyph
  // height rounded up to whole pixels (`descender` as Qt reports it, positive
  // below the baseline).
  static double spacing(double ascender, double descender, double leading, double scale);

  StreamingParagraphs(int64_t lineId, WallTime lineAt, std::shared_ptr<RevealLedger> ledger);
  void update(std::string_view text, time_point now);
  const Split& paragraphs() const { return split_; }
  const AppearingText& growing() const { return growing_; }
  // The finished paragraphs, then the growing one as it shows at `now`.
  std::string plainText(time_point now) const;

 private:
  Split split_;
  AppearingText growing_;
};

}  // namespace tethra
