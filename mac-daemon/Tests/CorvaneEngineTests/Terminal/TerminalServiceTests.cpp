#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/Terminal/TmuxControl.h"
#include "CorvaneEngine/Terminal/TerminalService.h"
#include "FakeTmux.h"

using namespace corvane;
using corvane::test::FakeControl;
using corvane::test::FakeTmux;
using corvane::test::FakeWindow;

namespace {

TerminalSessionName svName(uint32_t n) { return *TerminalSessionName::make(n); }
TerminalSize svSize(int64_t c = 80, int64_t r = 24) { return *TerminalSize::make(c, r); }
const std::string svStateLine = "0 0 80 24 0 0 23 0 0 0 0 1 1 block 0 0 0 0 0 0";
const std::string svAlternateLine = "0 0 80 24 1 0 23 0 0 0 0 1 1 block 0 0 0 0 0 0";

struct SvFrame {
  uint64_t viewer;
  uint8_t flags;
  TerminalFramePrefix prefix;
  std::string bytes;
};

class TerminalServiceTest : public ::testing::Test {
 protected:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<FakeTmux> tmux = std::make_shared<FakeTmux>();
  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::vector<std::pair<uint64_t, TerminalEvent>> events;
  std::vector<SvFrame> frames;
  std::set<uint64_t> authed{1, 2, 3};
  std::vector<std::string> logs;
  std::optional<TerminalProfile> profile;
  std::filesystem::path home = std::filesystem::temp_directory_path();
  std::shared_ptr<TerminalService> service;

  void SetUp() override {
    TerminalService::Hooks hooks;
    hooks.send = [this](uint64_t v, const TerminalEvent& e) { events.emplace_back(v, e); };
    hooks.sendFrame = [this](uint64_t v, std::vector<uint8_t> frame) {
      auto parsed = FrameHeader::parse(frame);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->kind, FrameKind::terminal);
      EXPECT_EQ(parsed->tab, 0);
      auto body = TerminalFramePrefix::parse(parsed->payload);
      ASSERT_TRUE(body);
      frames.push_back({v, parsed->flags, body->first, std::string(body->second.begin(), body->second.end())});
    };
    hooks.isAuthed = [this](uint64_t v) { return authed.contains(v); };
    hooks.profile = [this] { return profile; };
    service = TerminalService::make(ctx, tmux, window, home.string(), std::move(hooks));
    service->setLog([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    service.reset();
    driver.poll();
  }

  static TerminalClient client(std::optional<std::string> device = "ipad", std::string name = "iPad",
                               std::optional<std::string> role = std::nullopt) {
    return {std::move(device), std::move(name), std::move(role)};
  }
  void request(uint64_t viewer, TerminalRequest::Open r, std::optional<std::string> id = "o1",
               TerminalClient c = client()) {
    service->handle(viewer, std::move(id), {r}, std::move(c));
    driver.poll();
  }
  template <class R>
  void request(uint64_t viewer, R r, TerminalClient c = client()) {
    service->handle(viewer, std::nullopt, {r}, std::move(c));
    driver.poll();
  }
  void list(uint64_t viewer, std::string id = "l1") {
    service->handle(viewer, id, {TerminalRequest::List{}}, client());
    driver.poll();
  }
  // The control client's replies to its attach, its size and a full snapshot.
  void answerAttach(FakeControl& c, const std::string& state = svStateLine,
                    std::vector<std::string> screen = {"$ ls", "a b"}) {
    c.reply();  // attach
    c.reply();  // size
    answerSnapshot(c, state, std::move(screen));
  }
  void answerSnapshot(FakeControl& c, const std::string& state = svStateLine,
                      std::vector<std::string> screen = {"$ ls", "a b"}, std::vector<std::string> saved = {}) {
    c.reply({state});
    c.reply(std::move(screen));
    // No saved screen answers as a failed capture (no alternate screen in use).
    const bool haveSaved = !saved.empty();
    c.reply(std::move(saved), haveSaved);
    driver.poll();
  }
  FakeControl& attach(uint64_t viewer, uint32_t session, bool have = false, TerminalClient c = client()) {
    request(viewer, TerminalRequest::Attach{svName(session), svSize(), have}, std::move(c));
    return *tmux->controls.back();
  }
  // A fresh round of a table of cases: session 1 alone, attached by viewer 1 with its snapshot sent.
  FakeControl& startOver() {
    frames.clear();
    events.clear();
    tmux->records.clear();
    tmux->add(1);
    auto& c = attach(1, 1);
    answerAttach(c);
    return c;
  }
  std::vector<TerminalEvent> eventsTo(uint64_t viewer) const {
    std::vector<TerminalEvent> out;
    for (const auto& [v, e] : events)
      if (v == viewer) out.push_back(e);
    return out;
  }
  template <class E>
  std::vector<E> eventsOf(uint64_t viewer) const {
    std::vector<E> out;
    for (const auto& e : eventsTo(viewer))
      if (const auto* x = std::get_if<E>(&e.value)) out.push_back(*x);
    return out;
  }
  std::string streamed(uint64_t viewer) const {
    std::string out;
    for (const auto& f : frames)
      if (f.viewer == viewer) out += f.bytes;
    return out;
  }
};

}  // namespace

TEST_F(TerminalServiceTest, OpenMakesOneSessionPerTokenAndDevice) {
  request(1, TerminalRequest::Open{"tok", svSize(100, 30), std::nullopt}, std::nullopt);  // no id: nothing
  EXPECT_TRUE(tmux->records.empty());
  EXPECT_TRUE(events.empty());

  list(2);  // a listener
  events.clear();
  request(1, TerminalRequest::Open{"tok", svSize(100, 30), "/no/such/folder"});
  ASSERT_EQ(tmux->records.size(), 1u);
  EXPECT_EQ(tmux->calls.back(), "new vorn-1 " + home.string() + " tok ipad 100x30");
  EXPECT_EQ(window->opened, std::vector{svName(1)});
  ASSERT_EQ(eventsTo(1).size(), 1u);
  EXPECT_EQ(eventsTo(1)[0], (TerminalEvent{TerminalEvent::Opened{"o1", svName(1)}}));
  // The opener is attached at once, and the listener hears of the new session (with its name).
  ASSERT_EQ(tmux->controls.size(), 1u);
  auto announced = eventsOf<TerminalEvent::Sessions>(2);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_FALSE(announced[0].id);
  EXPECT_EQ(announced[0].items.at(0).attached, std::vector<std::string>{"iPad"});
  EXPECT_EQ(logs.at(0), "terminal vorn-1 · aberta por iPad");

  // The same token from the same device: the same session, attached again; another device: a new one.
  request(1, TerminalRequest::Open{"tok", svSize(), std::nullopt}, "o2");
  EXPECT_EQ(tmux->records.size(), 1u);
  EXPECT_EQ(eventsTo(1).back(), (TerminalEvent{TerminalEvent::Opened{"o2", svName(1)}}));
  request(3, TerminalRequest::Open{"tok", svSize(), home.string()}, "o3", client("mac-mini", "Mini"));
  EXPECT_EQ(tmux->records.size(), 2u);
  EXPECT_EQ(eventsTo(3).front(), (TerminalEvent{TerminalEvent::Opened{"o3", svName(2)}}));
}

TEST_F(TerminalServiceTest, OpenTakesTheLowestFreeNumberUntilEightSessions) {
  tmux->add(1);
  tmux->add(2);
  tmux->add(4);
  request(1, TerminalRequest::Open{"new", svSize(), std::nullopt});
  EXPECT_EQ(eventsTo(1).at(0), (TerminalEvent{TerminalEvent::Opened{"o1", svName(3)}}));
  for (uint32_t n = 5; n <= 8; ++n) tmux->add(n, "mac-x", "Mac");
  events.clear();
  request(1, TerminalRequest::Open{"ninth", svSize(), std::nullopt});
  EXPECT_EQ(eventsTo(1), (std::vector{TerminalEvent{TerminalEvent::OpenFailed{"o1", "too many sessions"}}}));
  // The Mac's own menu is not limited.
  service->openFromMac();
  driver.poll();
  ASSERT_EQ(tmux->records.size(), 9u);
  const auto& made = tmux->records.back();
  EXPECT_EQ(made.name, svName(9));
  EXPECT_EQ(made.device, "Mac");
  ASSERT_TRUE(made.token);
  EXPECT_EQ(made.token->size(), 12u);
  EXPECT_TRUE(made.token->starts_with("mac-"));
  EXPECT_EQ(made.token->find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(made.cols, 80);
  EXPECT_EQ(made.rows, 24);
  EXPECT_EQ(window->opened.back(), svName(9));
  EXPECT_EQ(logs.back(), "terminal vorn-9 · aberto no Mac");

  tmux->records.clear();
  tmux->createFails = true;
  request(1, TerminalRequest::Open{"x", svSize(), std::nullopt}, "o9");
  EXPECT_EQ(eventsTo(1).back(), (TerminalEvent{TerminalEvent::OpenFailed{"o9", "the terminal did not start"}}));
  // The host's log says why tmux did not start the session.
  EXPECT_EQ(logs.back(), "terminal vorn-1 · não abriu · o tmux saiu com o código 1 · no space left");
}

TEST_F(TerminalServiceTest, ListSendsProfileThenSessionsAndAnnouncesOnlyToAuthedListeners) {
  tmux->add(1, "t", "d", /*normalClients=*/1);
  tmux->records[0].cols = 1;
  tmux->records[0].rows = 1;
  tmux->add(2);
  tmux->records[1].cols = 600;
  tmux->records[1].rows = 400;
  list(1);
  auto first = eventsTo(1);
  ASSERT_EQ(first.size(), 1u);  // no profile could be read
  auto sessions = std::get<TerminalEvent::Sessions>(first[0].value);
  EXPECT_EQ(sessions.id, "l1");
  EXPECT_EQ(sessions.server, "server-1");
  ASSERT_EQ(sessions.items.size(), 2u);
  EXPECT_EQ(sessions.items[0].size, svSize(2, 2));
  EXPECT_EQ(sessions.items[0].attached, std::vector<std::string>{"Mac"});
  EXPECT_EQ(sessions.items[1].size, svSize(500, 300));

  profile = TerminalProfile{};
  list(2);
  ASSERT_EQ(eventsTo(2).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TerminalEvent::Profile>(eventsTo(2)[0].value));

  // A close announces to both listeners still authenticated, never to a non-listener.
  authed.erase(2);
  events.clear();
  request(3, TerminalRequest::Close{svName(2)});
  EXPECT_EQ(tmux->calls.back(), "kill vorn-2");
  EXPECT_EQ(eventsOf<TerminalEvent::Sessions>(1).size(), 1u);
  EXPECT_TRUE(eventsTo(2).empty());
  EXPECT_TRUE(eventsTo(3).empty());
  EXPECT_EQ(logs.back(), "terminal vorn-2 · fechada por iPad");
}

TEST_F(TerminalServiceTest, AttachSnapshotsThenStreamsWithinTheFlow) {
  tmux->add(1);
  auto& c = attach(1, 1);
  // The size first, then a full snapshot with 1,000 lines of history.
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0], TmuxCommand::size(svSize()));
  EXPECT_EQ(c.lines[1], TmuxCommand::snapshot(TmuxTarget::sessionPane(svName(1)), 1000, std::nullopt));
  c.output("dropped while the snapshot is awaited");
  answerAttach(c);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].flags, TerminalFrameFlags::snapshot);
  EXPECT_EQ(frames[0].prefix.session, 1u);
  EXPECT_EQ(frames[0].prefix.offset, 0u);
  EXPECT_EQ(frames[0].bytes, TerminalSnapshot::bytes(*TerminalPaneState::read(svStateLine), {"$ ls", "a b"},
                                                     std::nullopt, true));
  const auto generation = frames[0].prefix.generation;
  const uint64_t snapshotLength = frames[0].bytes.size();

  // Output beyond the allowance waits; frames carry at most 16 KiB and no flags.
  c.output(std::string(200'000, 'x'));
  driver.poll();
  uint64_t sent = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].flags, 0);
    EXPECT_LE(frames[i].bytes.size(), 16'384u);
    EXPECT_EQ(frames[i].prefix.offset, snapshotLength + sent);
    EXPECT_EQ(frames[i].prefix.generation, generation);
    sent += frames[i].bytes.size();
  }
  EXPECT_EQ(snapshotLength + sent, 131'072u);
  const auto before = frames.size();
  request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{generation + 1, 131'072}}}});  // another generation
  EXPECT_EQ(frames.size(), before);
  request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{generation, 131'072}}}});
  EXPECT_GT(frames.size(), before);
  EXPECT_EQ(streamed(1).size(), snapshotLength + 200'000);
}

TEST_F(TerminalServiceTest, ScreenOnlyAttachAndUnreadableState) {
  tmux->add(1);
  tmux->add(2);
  auto& c = attach(1, 1, /*have=*/true);
  EXPECT_EQ(c.lines[1], TmuxCommand::snapshot(TmuxTarget::sessionPane(svName(1)), std::nullopt, std::nullopt));
  c.reply();
  c.reply();
  // An alternate screen carries the saved normal screen along.
  answerSnapshot(c, svAlternateLine, {"vim"}, {"$ vim"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].flags, TerminalFrameFlags::snapshot | TerminalFrameFlags::screenOnly);
  EXPECT_EQ(frames[0].bytes, TerminalSnapshot::bytes(*TerminalPaneState::read(svAlternateLine), {"vim"},
                                                     std::vector<std::string>{"$ vim"}, false));

  auto& d = attach(1, 2);
  d.reply();
  d.reply();
  answerSnapshot(d, "not a state line");
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(logs.back(), "terminal vorn-2 · estado do painel ilegível · retrato descartado");
  // Later output still flows, once a stream exists for the viewer.
  d.output("later");
  driver.poll();
  EXPECT_EQ(frames.size(), 1u);  // no stream was opened for the session: nothing to send it on
}

TEST_F(TerminalServiceTest, SlowViewerPausesAboveTheThresholdAndResumesWithScreenOnlySnapshot) {
  tmux->add(1);
  auto& c = attach(1, 1, false, client("ipad", "iPad"));
  answerAttach(c);
  const auto generation = frames[0].prefix.generation;
  const uint64_t inFlight = frames[0].bytes.size();
  c.output(std::string(131'072 - inFlight, 'a'));  // fills the allowance
  c.output(std::string(524'288, 'b'));             // exactly the threshold: kept
  driver.poll();
  const auto linesBefore = c.lines.size();
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "terminal vorn-1 · iPad ficou para trás · pausado"), 0);
  c.output("c", 7);  // one more byte: paused
  driver.poll();
  ASSERT_EQ(c.lines.size(), linesBefore + 1);
  EXPECT_EQ(c.lines.back(), TmuxCommand::pause(7));
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "terminal vorn-1 · iPad ficou para trás · pausado"), 1);
  c.output("dropped while paused", 8);
  driver.poll();

  // An acknowledgement of another generation does not resume.
  request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{generation + 5, 131'072}}}});
  EXPECT_EQ(c.lines.size(), linesBefore + 1);
  request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{generation, 131'072}}}});
  ASSERT_EQ(c.lines.size(), linesBefore + 2);
  // The resume targets the pane of the last output, even output dropped while paused.
  EXPECT_EQ(c.lines.back(), TmuxCommand::snapshot(TmuxTarget::sessionPane(svName(1)), std::nullopt, 8));
  EXPECT_EQ(logs.back(), "terminal vorn-1 · iPad alcançou · retomando");
  const auto framesBefore = frames.size();
  c.reply();  // the pause
  c.reply();  // the resume
  answerSnapshot(c);
  ASSERT_EQ(frames.size(), framesBefore + 1);
  EXPECT_EQ(frames.back().flags, TerminalFrameFlags::snapshot | TerminalFrameFlags::screenOnly);
  EXPECT_NE(frames.back().prefix.generation, generation);
  EXPECT_EQ(frames.back().prefix.offset, 0u);
}

TEST_F(TerminalServiceTest, ReplacementByDeviceAndRole) {
  tmux->add(1);
  auto& first = attach(1, 1);
  auto& again = attach(1, 1);  // the same viewer: replaced silently
  EXPECT_TRUE(first.closed);
  EXPECT_TRUE(eventsTo(1).empty());
  auto& pane = attach(2, 1, false, client("ipad", "iPad", "pane"));  // another role: kept
  EXPECT_FALSE(again.closed);
  attach(3, 1);  // the same device and role on another connection: takes over
  EXPECT_TRUE(again.closed);
  EXPECT_EQ(eventsTo(1), (std::vector{TerminalEvent{TerminalEvent::Detached{svName(1), TerminalDetachReason::replaced}}}));
  EXPECT_FALSE(pane.closed);
  attach(4, 1, false, client(std::nullopt, "Anon"));
  attach(5, 1, false, client(std::nullopt, "Anon"));  // without a device id nobody is replaced
  EXPECT_TRUE(eventsTo(4).empty());
  // Events of the replaced attachment change nothing.
  first.reply();
  first.end();
  driver.poll();
  EXPECT_TRUE(eventsTo(1).size() == 1);
  auto overview = service->overview();
  ASSERT_EQ(overview.size(), 1u);
  EXPECT_EQ(overview[0].attached.size(), 4u);
}

// The overview is read on the queue after the work already there: an attach
// asked just before it is among its names.
TEST_F(TerminalServiceTest, TheOverviewFollowsTheWorkQueuedBeforeIt) {
  tmux->add(1);
  service->handle(1, std::nullopt, {TerminalRequest::Attach{svName(1), svSize(), false}}, client());
  const auto overview = service->overview();
  ASSERT_EQ(overview.size(), 1u);
  EXPECT_EQ(overview[0].attached.size(), 1u) << "the attach queued before it was carried out first";
}

TEST_F(TerminalServiceTest, SizesTypingAndEnds) {
  tmux->add(1);
  auto& c = attach(1, 1);
  answerAttach(c);
  c.emit({TmuxControlEvent::Layout{1, 501, 40}});
  c.emit({TmuxControlEvent::Layout{1, 100, 1}});
  c.emit({TmuxControlEvent::Layout{1, 100, 40}});
  c.emit({TmuxControlEvent::Layout{1, 100, 40}});
  driver.poll();
  EXPECT_EQ(eventsTo(1), (std::vector{TerminalEvent{TerminalEvent::Resized{svName(1), svSize(100, 40)}}}));

  // The viewer's size differs from the pane's: it becomes the latest client before its keys.
  auto mark = c.lines.size();
  request(1, TerminalRequest::Input{svName(1), {'l', 's', '\r'}});
  const auto target = TmuxTarget::sessionPane(svName(1));
  std::vector<std::string> typed(c.lines.begin() + mark, c.lines.end());
  std::vector<std::string> expected{TmuxCommand::markLatest(svName(1)), TmuxCommand::leaveCopyMode(target)};
  for (const auto& l : TmuxCommand::sendKeys(target, "ls\r")) expected.push_back(l);
  EXPECT_EQ(typed, expected);
  request(1, TerminalRequest::Resize{svName(1), svSize(100, 40)});
  EXPECT_EQ(c.lines.back(), TmuxCommand::size(svSize(100, 40)));
  mark = c.lines.size();
  request(1, TerminalRequest::Resize{svName(1), svSize(100, 40)});  // unchanged: nothing
  request(1, TerminalRequest::Input{svName(1), {'x'}});
  EXPECT_EQ(c.lines[mark], TmuxCommand::leaveCopyMode(target));
  request(2, TerminalRequest::Input{svName(1), {'x'}});  // not attached: nothing
  EXPECT_EQ(tmux->controls.size(), 1u);

  // The control client ends while the session lives: the device may attach again.
  c.end();
  driver.poll();
  EXPECT_EQ(eventsTo(1).back(), (TerminalEvent{TerminalEvent::Detached{svName(1), TerminalDetachReason::restart}}));
  const auto logCount = logs.size();
  // And once the session is gone: it exited, with a log line and an announcement.
  list(1);
  auto& d = attach(1, 1);
  tmux->records.clear();
  events.clear();
  d.end();
  driver.poll();
  auto after = eventsTo(1);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], (TerminalEvent{TerminalEvent::Exited{svName(1)}}));
  EXPECT_TRUE(std::holds_alternative<TerminalEvent::Sessions>(after[1].value));
  EXPECT_EQ(logs.back(), "terminal vorn-1 · acabou");
  EXPECT_GT(logs.size(), logCount);
}

TEST_F(TerminalServiceTest, CloseShutDownAndForget) {
  tmux->add(1);
  tmux->add(2);
  auto& a = attach(1, 1);
  auto& b = attach(2, 1, false, client("phone", "Phone"));
  auto& other = attach(2, 2, false, client("phone", "Phone"));
  request(1, TerminalRequest::Close{svName(1)});
  EXPECT_TRUE(a.closed && b.closed);
  EXPECT_EQ(eventsTo(1), (std::vector{TerminalEvent{TerminalEvent::Exited{svName(1)}}}));
  EXPECT_EQ(eventsOf<TerminalEvent::Exited>(2).size(), 1u);

  // A detach drops silently; a detach of nothing only closes the stream.
  request(2, TerminalRequest::Detach{svName(2)});
  EXPECT_TRUE(other.closed);
  request(2, TerminalRequest::Detach{svName(2)});

  auto& c = attach(3, 2);
  service->forget(3);
  driver.poll();
  EXPECT_TRUE(c.closed);
  EXPECT_TRUE(eventsTo(3).empty());

  auto& d = attach(1, 2);
  service->shutDown();
  driver.poll();
  EXPECT_TRUE(d.closed);
  EXPECT_EQ(eventsTo(1).back(), (TerminalEvent{TerminalEvent::Detached{svName(2), TerminalDetachReason::disabled}}));
  EXPECT_EQ(tmux->calls.back(), "killServer");
  EXPECT_EQ(logs.back(), "terminal · desligado no painel · servidor encerrado");

  // Attaching to what tmux no longer lists, or without a control client.
  request(1, TerminalRequest::Attach{svName(2), svSize(), false});
  EXPECT_EQ(eventsTo(1).back(), (TerminalEvent{TerminalEvent::Detached{svName(2), TerminalDetachReason::ended}}));
  tmux->add(2);
  tmux->controlFails = true;
  events.clear();
  request(1, TerminalRequest::Attach{svName(2), svSize(), false});
  EXPECT_EQ(eventsTo(1), (std::vector{TerminalEvent{TerminalEvent::Detached{svName(2), TerminalDetachReason::ended}}}));
}

TEST_F(TerminalServiceTest, ShowOpensAWindowOnlyWhenTheMacHasNone) {
  tmux->add(1, "t", "d", 1);
  tmux->add(2);
  service->showOnMac(svName(1));
  service->showOnMac(svName(2));
  service->showOnMac(svName(3));
  driver.poll();
  EXPECT_EQ(window->opened, std::vector{svName(2)});
  window->failWith = "terminal vorn-2 · o Terminal não abriu a janela: gone";
  request(1, TerminalRequest::Show{svName(2)});
  EXPECT_EQ(logs.back(), *window->failWith);
}

TEST_F(TerminalServiceTest, SweepClosesSessionsUnusedForADay) {
  const auto t0 = HostClock::now();
  tmux->add(1);
  tmux->add(2, "t", "d", /*normalClients=*/1);  // shown on the Mac: never idle
  tmux->add(3);
  service->sweep(t0);
  service->sweep(t0 + std::chrono::hours(12));
  driver.poll();
  attach(1, 3);  // someone attaches to 3 in between: its count starts again
  service->sweep(t0 + std::chrono::hours(20));
  service->forget(1);
  service->sweep(t0 + std::chrono::hours(24) - std::chrono::seconds(1));
  driver.poll();
  EXPECT_EQ(tmux->records.size(), 3u);
  service->sweep(t0 + std::chrono::hours(24));
  driver.poll();
  ASSERT_EQ(tmux->records.size(), 2u);
  EXPECT_EQ(tmux->calls.back(), "kill vorn-1");
  EXPECT_NE(std::find(logs.begin(), logs.end(), "terminal vorn-1 · 24 h sem ninguém · fechada"), logs.end());
  service->sweep(t0 + std::chrono::hours(48) - std::chrono::seconds(2));
  driver.poll();
  EXPECT_EQ(tmux->records.size(), 2u);
  service->sweep(t0 + std::chrono::hours(48) - std::chrono::seconds(1));
  driver.poll();
  EXPECT_EQ(tmux->records.size(), 1u);
  EXPECT_EQ(tmux->records[0].name, svName(2));
}

TEST_F(TerminalServiceTest, TheSweepTimerFiresEveryInterval) {
  tmux->add(1);
  service->startSweeping(std::chrono::minutes(10));
  driver.poll();
  driver.runFor(std::chrono::hours(24) + std::chrono::minutes(5));
  EXPECT_EQ(tmux->records.size(), 1u);  // first found idle at 10 min
  driver.runFor(std::chrono::minutes(10));
  EXPECT_TRUE(tmux->records.empty());
}

// A slow tmux listing does not push the next sweep later: the marks stay one interval apart.
TEST_F(TerminalServiceTest, TheSweepKeepsItsMarksWhenASweepIsSlow) {
  const auto start = HostClock::now();
  std::vector<HostClock::duration> at;
  tmux->onListing = [&] {
    at.push_back(HostClock::now() - start);
    HostClock::advanceBy(std::chrono::minutes(1));
  };
  service->startSweeping(std::chrono::minutes(10));
  driver.poll();
  driver.runFor(std::chrono::minutes(35));
  tmux->onListing = nullptr;
  EXPECT_EQ(at, (std::vector<HostClock::duration>{std::chrono::minutes(10), std::chrono::minutes(20),
                                                  std::chrono::minutes(30)}));
}

namespace terminal_service_resume {

// A viewer that goes away takes its attachments with it at once, whatever they are doing: each
// control client is closed (tmux then keeps no output for a client nobody reads), nothing is
// said to the viewer, its name leaves the session's attached names, and later output of the
// closed client goes nowhere.
TEST_F(TerminalServiceTest, AViewerThatGoesAwayIsDetachedAtOnceWhateverItsAttachmentDoes) {
  enum class Doing { streaming, acknowledged, keptOutput, paused, awaitingSnapshot, noDeviceId, paneRole };
  for (auto doing : {Doing::streaming, Doing::acknowledged, Doing::keptOutput, Doing::paused, Doing::awaitingSnapshot,
                     Doing::noDeviceId, Doing::paneRole}) {
    SCOPED_TRACE(static_cast<int>(doing));
    frames.clear();
    events.clear();
    tmux->records.clear();
    tmux->add(1);
    const auto who = doing == Doing::noDeviceId ? client(std::nullopt, "Someone")
                     : doing == Doing::paneRole ? client("ipad", "iPad", "pane")
                                                : client();
    auto& c = attach(1, 1, false, who);
    if (doing != Doing::awaitingSnapshot) answerAttach(c);
    if (doing == Doing::acknowledged) {
      c.output("one\r\n");
      driver.poll();
      request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{frames.at(0).prefix.generation, 3}}}}, who);
    }
    if (doing == Doing::keptOutput) {
      c.output(std::string(TerminalFlow::budget, 'k'));  // more than the flow lets go: some waits here
      driver.poll();
    }
    if (doing == Doing::paused) {
      c.output(std::string(TerminalService::pauseThreshold + TerminalFlow::budget, 'p'));
      driver.poll();
      ASSERT_EQ(logs.back(), "terminal vorn-1 · " + who.name + " ficou para trás · pausado");
    }
    const auto mark = frames.size();
    service->forget(1);
    driver.poll();
    EXPECT_TRUE(c.closed);
    EXPECT_TRUE(eventsTo(1).empty());
    list(2);
    const auto lists = eventsOf<TerminalEvent::Sessions>(2);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].items.size(), 1u);
    EXPECT_TRUE(lists[0].items[0].attached.empty());
    c.output("after the link went\r\n");
    driver.poll();
    EXPECT_EQ(frames.size(), mark);
  }
}

// A device back on a new link starts from a fresh snapshot on a control client of its own,
// whatever it holds of the old stream and whether or not its old link was noticed gone (or it
// is the same link attaching again): the screen alone when it says it has the stream's bytes,
// with history when not, at offset 0 of a new generation. Only an old link still there hears it
// was replaced.
TEST_F(TerminalServiceTest, ADeviceBackOnANewLinkStartsFromAFreshSnapshot) {
  enum class Back { afterTheOldWent, whileTheOldStands, onTheSameLink };
  for (const auto back : {Back::afterTheOldWent, Back::whileTheOldStands, Back::onTheSameLink}) {
    for (const bool have : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(back)) + (have ? " bytes kept" : " no copy"));
      auto& c = startOver();
      const auto generation = frames.at(0).prefix.generation;
      const uint64_t snapshot = frames[0].bytes.size();
      c.output("one\r\ntwo\r\n");
      driver.poll();
      request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{generation, snapshot + 5}}}});
      if (back == Back::afterTheOldWent) {
        service->forget(1);
        driver.poll();
        ASSERT_TRUE(c.closed);
      }
      const uint64_t viewer = back == Back::onTheSameLink ? 1 : 2;
      const auto controls = tmux->controls.size();
      auto& d = attach(viewer, 1, have);
      EXPECT_TRUE(c.closed);
      EXPECT_EQ(tmux->controls.size(), controls + 1);
      ASSERT_EQ(d.lines.size(), 2u);  // size and snapshot
      EXPECT_EQ(d.lines[1], TmuxCommand::snapshot(TmuxTarget::sessionPane(svName(1)),
                                                  have ? std::nullopt : std::optional<int64_t>(1000), std::nullopt));
      const auto mark = frames.size();
      answerAttach(d);
      ASSERT_EQ(frames.size(), mark + 1);
      EXPECT_EQ(frames.back().viewer, viewer);
      EXPECT_EQ(frames.back().flags,
                have ? TerminalFrameFlags::snapshot | TerminalFrameFlags::screenOnly : TerminalFrameFlags::snapshot);
      EXPECT_EQ(frames.back().prefix.offset, 0u);
      if (back == Back::onTheSameLink) EXPECT_NE(frames.back().prefix.generation, generation);
      EXPECT_EQ(logs.back(), "terminal vorn-1 · iPad anexou");
      std::vector<TerminalEvent> toOld;
      if (back == Back::whileTheOldStands)
        toOld.push_back(TerminalEvent{TerminalEvent::Detached{svName(1), TerminalDetachReason::replaced}});
      EXPECT_EQ(eventsTo(1), toOld);
      // What tmux writes next reaches the new attachment only.
      d.output("three\r\n");
      driver.poll();
      EXPECT_EQ(frames.back().bytes, "three\r\n");
      EXPECT_EQ(frames.back().viewer, viewer);
      service->forget(1);
      service->forget(2);
      driver.poll();
    }
  }
}

}  // namespace terminal_service_resume

// A pane that prints without reading (`yes`): its output frees no room for a paste, so the host
// hands tmux no more than the bound until the pane's terminal says its program read it all; the
// look at the terminal runs off the queue, so the terminal's other requests go on while it waits.
TEST_F(TerminalServiceTest, APaneThatPrintsButDoesNotReadTakesNoMoreOfAPasteThanTheBound) {
  tmux->add(1);
  tmux->tty = "/dev/pts/fake";
  auto& c = attach(1, 1);
  answerAttach(c);
  const auto typed = [&] {
    std::size_t n = 0;
    for (const auto& l : c.lines) n += l.rfind("send-keys ", 0) == 0;
    return n;
  };
  const std::vector<uint8_t> piece(TerminalWire::maxInput, 'p');
  for (int i = 0; i < 16; ++i) request(1, TerminalRequest::Input{svName(1), piece});
  const auto first = typed();
  ASSERT_GT(first, 0u);
  // The pane prints a great deal, every byte acknowledged: still no more of the paste goes.
  for (int i = 0; i < 8; ++i) {
    c.output(std::string(65'536, 'y'));
    driver.poll();
    if (!frames.empty()) {
      const auto& f = frames.back();
      request(1, TerminalRequest::Ack{{{svName(1), TerminalAck{f.prefix.generation, f.prefix.offset + f.bytes.size()}}}});
    }
  }
  EXPECT_EQ(typed(), first);
  // Looks run on threads of their own, their answers coming back in real time: time moves on by
  // the look interval until `n` looks were asked.
  const auto looksReach = [&](int n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard l(tmux->lookLock);
        if (tmux->looksAsked >= n) return true;
      }
      driver.runFor(TerminalService::inputLook);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // A look at the terminal is under way and has no answer; another device's list is answered.
  ASSERT_TRUE(looksReach(1));
  list(2);
  EXPECT_EQ(eventsOf<TerminalEvent::Sessions>(2).size(), 1u);
  // The terminal still holds unread input: nothing more goes; once it holds none, the next part does.
  tmux->answerLook(true);
  ASSERT_TRUE(looksReach(2));
  for (int i = 0; i < 100 && typed() == first; ++i) {
    driver.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(typed(), first);
  tmux->answerLook(false);
  for (int i = 0; i < 500 && typed() == first; ++i) {
    driver.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(typed(), first);
  // A look that may still wait ends with the test: answer it so its thread finishes.
  tmux->answerLook(false);
}

// In real time: the idle sweep's timer fires on the shared utility queue and only queues the sweep;
// while that queue is held, a due sweep waits for it.
TEST(TerminalSweepLevel, TheSweepTimerFiresOnTheSharedUtilityQueue) {
  ASSERT_FALSE(HostClock::isVirtual());
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  std::thread pool([&] { ctx.run(); });
  auto tmux = std::make_shared<FakeTmux>();
  std::atomic<int> listings{0};
  tmux->onListing = [&] { ++listings; };
  auto service = TerminalService::make(ctx, tmux, std::make_shared<FakeWindow>(),
                                       std::filesystem::temp_directory_path().string(), {});

  std::promise<void> holding, release;
  auto let = release.get_future().share();
  boost::asio::post(GlobalQueue::executor(ctx, QueuePriority::utility), [&holding, let] {
    holding.set_value();
    let.wait();
  });
  ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  service->startSweeping(std::chrono::milliseconds(20));
  // Many marks pass meanwhile; none of them sweeps while the utility queue is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(listings.load(), 0);
  release.set_value();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (listings.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(listings.load(), 0) << "the sweep comes once the queue is free";
  service.reset();
  guard.reset();
  ctx.stop();
  pool.join();
}
