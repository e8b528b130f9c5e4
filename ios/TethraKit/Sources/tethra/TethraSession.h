#pragma once
// One session of tethra with the active saved Mac: the kit's client on an
// io_context that the caller's thread runs, its connection rounds as a phone
// makes them, and the problem card of a round that found no Mac. The
// commands run it on their one thread; `tethra view` runs it on the kit's
// thread beside the window's.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Connection/HostUpdateLedger.h"
#include "TethraKit/Connection/MacEntry.h"

namespace tethra {
class NetworkWatch;
class AppViewSettings;
}

namespace tethra::cli {

class TethraState;

// What is left, in whole milliseconds and never below zero, until `giveUp` on the host clock.
std::chrono::milliseconds timeLeft(corvane::HostClock::time_point giveUp);

// The key a tab's app keeps its view setting under. Once the app is known by
// its bundle id, a setting saved under its name before (while only the name
// was known) moves to the bundle id first, so the tab still finds it.
std::string appKeyMoving(AppViewSettings& settings, const MirrorTab& tab, const std::vector<AppSummary>& apps,
                         const std::vector<AppSummary>& installed);

class Session {
 public:
  // What this device says it is: a phone, its picture area 1206 by 2450
  // pixels (a 6.3-inch phone's screen below its status bar) at the phone's
  // screen scale of 3.
  static constexpr double phoneAreaWidth = 1206;
  static constexpr double phoneAreaHeight = 2450;
  static constexpr int64_t phoneScale = 3;
  // The pixels a Mac's screen draws a point with.
  static constexpr int64_t macPixelsPerPoint = 2;
  // The tab scale whose text reads best on a picture `width` device pixels
  // wide. A Mac that names its scale base lays a window out base ÷ scale
  // points wide and captures it at two pixels a point: the largest scale
  // whose window still fills `width` at that (the text as large as it gets
  // while every pixel of the picture is the Mac's own; a larger scale only
  // gives a smaller picture). A Mac without one lays a window out `width` ÷
  // scale points wide: the phone's own screen scale at its width, a larger
  // one for a narrower picture (at most 10), a smaller for a wider one (at
  // least 1). The phone's for an unknown width.
  static int64_t readableScale(int64_t width, std::optional<int64_t> base = std::nullopt);

  explicit Session(TethraState& state);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the main strand until `done` holds or `limit` passes; answers `done`.
  // A notice that another device took the Mac over, heard meanwhile, is
  // printed on the error stream as it comes.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // The sentence of the client's notice that another device took the Mac
  // over, when it holds one other than `shown` (which then becomes it).
  static std::optional<std::string> takenNotice(const MirrorClient& client, std::optional<MacTaken>& shown);
  void runFor(std::chrono::milliseconds d);

  // Runs until every message the client handed to its link has left (written
  // to the socket or the tunnel) or failed, or the link is gone, and then
  // until a ping sent behind them comes back, which says the Mac has read
  // them, at most `limit` in all; answers whether none is left unwritten. The
  // session runs it before it ends, so what a command sent last still reaches
  // the Mac before the link closes.
  bool flush(std::chrono::milliseconds limit = flushLimit);
  static constexpr std::chrono::milliseconds flushLimit{5000};

  // How long a command waits for the Mac's answer to what it asked: 3 s, and
  // twice what this link took to connect, which a far or slow route stretches.
  std::chrono::milliseconds answerLimit() const;
  // Runs until `answered` holds and answers true. When no answer has come
  // within `answerLimit` (or `limit`, for an answer that takes the Mac
  // longer), a ping goes behind the request: a Mac whose link answers it has
  // read the request and is still at work on it (a busy Mac, or one drawing
  // every app's icon for its first list), and the wait goes on, for at most
  // `busyMacLimit` more, for as long as each such ping comes back. When the
  // link goes, a ping goes unanswered or that time passes too, prints the one
  // error line that says so, naming `what` was asked ("its running apps"),
  // and answers false.
  bool awaitAnswer(const std::function<bool()>& answered, std::string_view what,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // The same wait, printing nothing: how it ended. `macAlive` is a Mac whose
  // link answered every ping until the wait ran out, so it read the request
  // and chose not to answer it (as it does for a request it ignores), which
  // the caller says in its own words; `waited` is how long it took.
  enum class Reply { answered, linkLost, macSilent, macAlive };
  struct Outcome {
    Reply reply;
    std::chrono::milliseconds waited;
  };
  Outcome awaitReply(const std::function<bool()>& answered,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // The error line of an outcome that is not `answered`, naming `what` was asked.
  static void printUnanswered(const Outcome& outcome, std::string_view what);
  static constexpr std::chrono::milliseconds busyMacLimit{20'000};
  // Runs until the assistant's conversation kept on this device for the Mac
  // is read back (from disk, on a worker), at most `limit`.
  void readKeptConversation(std::chrono::milliseconds limit = flushLimit);
  // The line `awaitAnswer` prints when the Mac did not answer within `limit`.
  static std::string unansweredLine(std::string_view what, std::chrono::milliseconds limit);

  // Connects to the active saved Mac, round after round until the verdict
  // settles; prints the failure with its problem card and answers false when
  // no round connects.
  bool connect();
  // The pieces of `connect`: the client for the active saved Mac (false,
  // with the reason printed, when no Mac is paired), one round, and what a
  // failed round tells the owner: the problem card and the line that says why.
  bool makeClient();
  bool round(std::chrono::milliseconds limit);
  struct Failure {
    std::string card;    // the problem card as tethra prints it; empty when the verdict shows none
    std::string reason;  // why, and what to do next
  };
  Failure failure() const;

  // The scale this device shows `tab` at: the one kept for its app (`tethra
  // scale`), else the standard one, 2.
  int64_t scaleFor(const MirrorTab& tab);
  // The same for a window about to be opened as a tab: its tab's when it has
  // one, else its app's as far as the Mac's lists name the app.
  int64_t openingScale(int64_t windowId);

  // Fits the tab in front to this device's area at `scale`, whatever shape a
  // view or another device left it in: the area goes to the Mac as a
  // viewport, and the scale when the tab has another. Runs until the Mac's
  // pictures show the fit, at most `limit`; answers whether they do (also
  // when nothing was due: the desktop's tab and windows the Mac does not
  // reshape keep their own shape).
  bool fitFrontTab(int64_t scale, std::chrono::milliseconds limit);
  // The same at the scale this device shows the tab in front at (`scaleFor`):
  // what every command does with a tab it opens or brings forward.
  bool fitFrontTab(std::chrono::milliseconds limit);

  // One more round with the active Mac, as after a lost link; answers whether it connected.
  bool reconnect(std::chrono::milliseconds limit);

  boost::asio::io_context& context() { return ctx_; }

  std::shared_ptr<MirrorClient> client;
  std::optional<HostUpdateLedgerStore> hostUpdateStore;
  // Whether a round whose link was lost counts as connected, for a caller that follows the loss.
  std::function<bool()> followsLostLink;
  // Told of the client once it is made, before it connects: what the Mac sends
  // right after the welcome can arrive before `connect` returns.
  std::function<void(MirrorClient&)> onClient;

 private:
  // Starts a round with the active Mac and runs it until it connects, fails or `limit` passes.
  bool runRound(const MacEntry& mac, std::chrono::milliseconds limit);

  TethraState& state_;
  boost::asio::io_context ctx_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::shared_ptr<NetworkWatch> networkWatch_;
  std::optional<corvane::HostClock::time_point> started_;
  // What the link in use took from its round's start to the Mac's welcome.
  corvane::HostClock::duration linkTime_{};
  std::optional<MacTaken> takenShown_;
};

}  // namespace tethra::cli
