#pragma once
// The host's poster of synthetic input: pointer moves, clicks, drags, scrolls,
// magnify gestures, key strokes and typed text, each marked as the host's own
// and posted at the HID tap. One injector serves the whole host (the engine,
// the screen unlock, the context-menu relay and the pointer glide share it),
// so its switch, its lent pointer and its scroll remainder stay one.
//
// Posting calls return at once; their events are posted strictly in call order
// by one serial chain of jobs ("com.qorm.vorn.input"), whose pauses are timer
// waits, never a blocked thread. While the live switch is off nothing is
// posted and the pointer never moves, but every job still runs its course:
// its waits elapse and `then` is called.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/SerialTasks.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Bridge/InputLine.h"
#include "CorvaneEngine/Bridge/SyntheticMarker.h"
#include "platform/EventTap.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

class PriorityLane;  // CorvaneCore/Async.h

class InputInjector : public std::enable_shared_from_this<InputInjector> {
 public:
  static constexpr std::string_view queueLabel = "com.qorm.vorn.input";
  // Posting follows the person's touches as they happen.
  static constexpr QueuePriority queuePriority = QueuePriority::userInteractive;
  // Between the move and the button press of a tap, a right click and a drag start.
  static constexpr HostClock::duration settle = std::chrono::milliseconds(16);
  // One magnify step as Command+scroll pixels, when the gesture cannot be made.
  static constexpr double magnifyScrollScale = 40;
  static constexpr std::string_view nativeMagnifyLog = "gesto magnify nativo iniciado em (";
  static constexpr std::string_view magnifyFallbackLog = "gesto magnify nativo indisponível; usando Cmd+scroll";
  // How many of one device's events may wait: two seconds of posting (a
  // tap's steps take about 16 ms). Past it a move or scroll joins the
  // device's last queued one of its kind when that is still waiting (the
  // pointer ends where the later said, the deltas add up), else the oldest
  // are dropped, so a flood costs its sender its own stale input, never the
  // next driver's.
  static constexpr std::size_t maxPendingPerOwner = 120;
  // Typed text takes one place in that line per this many characters, and
  // gives the thread back after each of them, so a long text neither holds
  // the thread nor passes the bound keys obey. A text longer than the whole
  // line keeps its beginning; the rest is dropped and told once, as the
  // line's other losses are.
  static constexpr std::size_t textScalarsPerEntry = 16;

  // Who queued an event: 0 is the host itself (its glide, the screen
  // unlock), anything else a device's connection.
  using Owner = uint64_t;
  // A device message's place on its sender's line, held from the moment the
  // message is read until the last input it leads to is queued (work handed
  // to another queue carries it along). While one is held the line is not
  // forgotten, and what is queued under it counts as queued before its
  // sender left, however late it reaches the line.
  class Place;
  // Who queues input on this thread, and the place of the message it comes from.
  struct Sender {
    Owner owner = 0;
    std::shared_ptr<const Place> place;
  };
  // Holds a place on `owner`'s line; none for the host itself (owner 0).
  std::shared_ptr<const Place> holdPlace(Owner owner);
  // Tags every event queued on this thread while it lives with `owner` (and
  // the place); the engine opens one around each device message it hands to input.
  class OwnerScope {
   public:
    explicit OwnerScope(Owner owner);
    explicit OwnerScope(Sender sender);
    ~OwnerScope();
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

   private:
    Sender previous_;
  };
  static Owner currentOwner();
  static Sender currentSender();
  // Whether a device's queued event may still be posted when its turn comes;
  // a device that lost the seat or was taken over has its input discarded
  // unposted (its waits skipped too).
  using OwnerCheck = std::function<bool(Owner)>;
  void setOwnerCheck(OwnerCheck check);
  // The owner's link ended while it drove: what it queued until now, and what
  // messages read before now still queue under their places, was the driver's
  // input when it arrived and is still posted in its turn, as long as
  // `stillAllowed` agrees then (the engine refuses once another device holds
  // the seat). Other input queued after this call meets the owner check as
  // before. Nothing is kept when nothing waits and no place is held; the line
  // forgets it once drained.
  void keepAfterLeaving(Owner owner, std::function<bool()> stillAllowed);
  // Discards everything the owner queued and has not posted yet.
  void discard(Owner owner);
  // Events the owner queued that are still to run.
  std::size_t pending(Owner owner) const;

  using Then = std::function<void()>;
  using Logger = std::function<void(const std::string&)>;

  // How a key name is typed: a virtual key code and, for a single character
  // that is not a named key, that character as the event's text.
  struct Stroke {
    uint16_t code = 0;
    std::optional<std::u16string> unicode;
    bool operator==(const Stroke&) const = default;
  };

  static std::shared_ptr<InputInjector> make(boost::asio::io_context& ctx, std::shared_ptr<platform::EventTap> tap);
  ~InputInjector();
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  // ---- posting, in call order on the chain ----
  // One left click; `clicks` is written as click state only when 2 or more, `flags` only when non-zero.
  void tap(platform::Point at, int64_t clicks, uint64_t flags, HostClock::duration approach, Then then = {});
  void move(platform::Point to);
  void rightClick(platform::Point at, HostClock::duration approach, Then then = {});
  void dragBegan(platform::Point at, uint64_t flags);
  void dragMoved(platform::Point to, uint64_t flags);
  void dragEnded(platform::Point at, uint64_t flags);
  void scroll(platform::Point at, double dx, double dy, ScrollPhase phase, ScrollPhase momentum,
              std::optional<platform::Point> lift);
  void magnify(platform::Point at, double delta, ScrollPhase phase);
  void zoom(platform::Point at, double delta);
  // False (nothing queued) when the name is neither a named key nor one character.
  bool key(std::string_view name, const std::vector<KeyModifier>& modifiers);
  // UTF-8 text, one key-down/up pair per Unicode scalar. The queued copy is wiped once typed or dropped.
  void typeText(std::string_view utf8);
  // Later input waits until `until` completes; it bounds its own wait.
  void hold(std::function<boost::asio::awaitable<void>()> until);

  // ---- names and flags ----
  static std::optional<Stroke> stroke(std::string_view name);
  static bool isNamedKey(std::string_view name);
  static std::vector<std::string> knownKeys();
  static uint64_t flags(const std::vector<KeyModifier>& modifiers);

  // ---- switches ----
  void setLive(bool live) { live_.store(live); }
  bool live() const { return live_.load(); }
  void setLogger(Logger logger);
  bool isCursorLent() const { return lent_.load(); }
  // Gives the pointer back: while live, the pointer is no longer lent and stands at `to`.
  void returnCursor(platform::Point to);
  // The engine's owner-mouse watcher gives the pointer back itself: no longer lent, pointer untouched.
  void endLending();
  std::pair<double, double> scrollRemainder() const { return remainder_.get(); }

  bool isSynthetic(const platform::Event& event) const;
  const std::shared_ptr<platform::EventTap>& eventTap() const { return tap_; }

 private:
  InputInjector(boost::asio::io_context& ctx, std::shared_ptr<platform::EventTap> tap);
  // A move or scroll that may take later ones into it while it waits.
  struct Joinable {
    enum class Kind { move, scroll } kind = Kind::move;
    platform::Point at;
    double dx = 0, dy = 0;
    ScrollPhase phase = ScrollPhase::none, momentum = ScrollPhase::none;
    std::optional<platform::Point> lift;
  };
  // Joins `event` to the current device's last queued event when its line is full and that
  // one is a waiting move or scroll it may join; else queues it as a job of its own.
  void enqueueJoinable(Joinable event);
  static bool joins(const Joinable& earlier, const Joinable& later);
  // `skipped` runs instead of the job when the job is dropped or discarded; `joinable`, when
  // given, is the job's move or scroll, which later ones may join while it waits.
  void enqueue(std::function<boost::asio::awaitable<void>(std::shared_ptr<InputInjector>)> job, Then skipped = {},
               std::shared_ptr<Joinable> joinable = nullptr);
  // Whether the owner's job `seq`, queued under place number `place` (0: none), runs; counts it
  // as started either way.
  bool admits(Owner owner, uint64_t seq, uint64_t place);
  static boost::asio::awaitable<void> ownedJob(
      std::shared_ptr<InputInjector> self, Owner owner, uint64_t seq, uint64_t place,
      std::function<boost::asio::awaitable<void>(std::shared_ptr<InputInjector>)> job, Then skipped);
  // A place let go: the line is forgotten once nothing waits on it (its counts told).
  void releasePlace(Owner owner);
  struct LineCounts {
    uint64_t dropped = 0, discarded = 0, joined = 0, textCut = 0;
  };
  void tell(Owner owner, const LineCounts& counts);
  void log(const std::string& line);

  // One event: marked and posted; pointer events lend the pointer.
  void post(platform::Event& event);
  // A pointer event of `type` at `at`, skipped while not live.
  void pointer(platform::EventType type, platform::Point at, platform::MouseButton button, uint64_t flags,
               int64_t clicks);
  void warp(platform::Point to);
  void commandScroll(platform::Point at, double delta);
  static HostClock::duration approachWait(HostClock::duration approach);

  boost::asio::awaitable<void> runTap(platform::Point at, int64_t clicks, uint64_t flags,
                                      HostClock::duration approach, Then then);
  boost::asio::awaitable<void> runRightClick(platform::Point at, HostClock::duration approach, Then then);
  boost::asio::awaitable<void> runDragBegan(platform::Point at, uint64_t flags);
  void runScroll(platform::Point at, double dx, double dy, ScrollPhase phase, ScrollPhase momentum,
                 std::optional<platform::Point> lift);
  void runMagnify(platform::Point at, double delta, ScrollPhase phase);
  void runKey(Stroke stroke, uint64_t flags);
  void runText(std::u32string& scalars);

  const std::shared_ptr<platform::EventTap> tap_;
  std::unique_ptr<PriorityLane> lane_;  // before the queue, which runs on it
  SerialTasks queue_;
  std::atomic<bool> live_{true};
  std::atomic<bool> lent_{false};
  std::atomic<bool> loggedMagnifyFallback_{false};
  Box<std::pair<double, double>> remainder_{std::pair<double, double>{0, 0}};
  Box<Logger> logger_;
  // Each device's place on the chain.
  struct OwnerLine : InputLine {
    uint64_t discarded = 0;  // skipped as no longer allowed, since the line last drained
    uint64_t textCut = 0;    // characters of texts longer than the line, since then
    // Set when the owner left while it drove: jobs numbered below `leftAt`, and jobs queued
    // under a place numbered below `placesBeforeLeaving`, run while it agrees.
    std::function<bool()> afterLeaving;
    uint64_t leftAt = 0;
    uint64_t placesMade = 0;  // places are numbered from 1
    uint64_t placesBeforeLeaving = 0;
    std::size_t placesHeld = 0;
    // Nothing waits and no message still leads to input: the line may be forgotten.
    bool idle() const { return drained() && placesHeld == 0; }
    // The line's newest job when it is a move or scroll, with its number: its values, read
    // under this lock when it runs, change while it waits.
    std::shared_ptr<Joinable> last;
    uint64_t lastSeq = 0;
  };
  Box<std::map<Owner, OwnerLine>> owners_;
  Box<OwnerCheck> ownerCheck_;
};

}  // namespace corvane
