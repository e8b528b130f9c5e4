#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"

using namespace tethra;

namespace mailboxtest {

struct Delivery {
  std::string receiver;
  std::string result;
  std::thread::id thread;
};

std::string describe(const LinkReceipt& r) {
  if (auto* m = std::get_if<MirrorLinkMessage>(&r)) return m->text;
  return "fail:" + std::get<LinkError>(r).message;
}

LinkError mailboxError(const std::string& name) { return LinkError{std::make_error_code(std::errc::io_error), name, {}}; }

}  // namespace mailboxtest

using namespace mailboxtest;

// Each sequence: "a:x" arrives message x, "f:e" fails with e, "r:n" receives as
// receiver n, "c:n" receives as n and, once served, receives again as n+ (from
// inside the receiver, which would deadlock if receivers ran under the lock).
TEST(MirrorLinkMailbox, SequencesDeliverInOrderOffTheCallingThread) {
  struct Case {
    const char* name;
    std::vector<std::string> ops;
    std::vector<std::string> expected;  // "receiver=result", in delivery order
  } cases[] = {
      {"idle to buffering, then drained in order", {"a:1", "a:2", "a:3", "r:A", "r:B", "r:C"}, {"A=1", "B=2", "C=3"}},
      {"waiting receiver gets a later message", {"r:A", "a:1"}, {"A=1"}},
      {"failure after two queued messages", {"a:1", "a:2", "f:x", "r:A", "r:B", "r:C", "r:D"},
       {"A=1", "B=2", "C=fail:x", "D=fail:x"}},
      {"failure while a receiver waits", {"r:A", "f:x"}, {"A=fail:x"}},
      {"second failure ignored", {"f:x", "f:y", "r:A", "r:B"}, {"A=fail:x", "B=fail:x"}},
      {"message after the failure comes first", {"f:x", "a:1", "r:A", "r:B"}, {"A=1", "B=fail:x"}},
      {"draining keeps appending", {"a:1", "f:x", "a:2", "f:y", "r:A", "r:B", "r:C"}, {"A=1", "B=2", "C=fail:x"}},
      {"a new receiver replaces the waiting one", {"r:A", "r:B", "a:1"}, {"B=1"}},
      {"waiting again after the queue empties", {"a:1", "r:A", "r:B", "a:2"}, {"A=1", "B=2"}},
      {"receivers that receive again", {"a:1", "a:2", "c:A", "f:x"}, {"A=1", "A+=2", "A++=fail:x"}},
      {"nothing happens without a receiver", {"a:1", "f:x"}, {}},
  };
  for (const auto& c : cases) {
    boost::asio::io_context io;
    MirrorLinkMailbox mailbox(io, "test");
    EXPECT_EQ(mailbox.queueName(), "vorn.link.test");
    std::mutex m;
    std::vector<Delivery> seen;
    std::function<LinkReceiver(std::string, bool)> receiver = [&](std::string name, bool chain) -> LinkReceiver {
      return [&, name, chain](LinkReceipt r) {
        bool failed = std::holds_alternative<LinkError>(r);
        {
          std::lock_guard lock(m);
          seen.push_back({name, describe(r), std::this_thread::get_id()});
        }
        if (chain && !failed) mailbox.receive(receiver(name + "+", true));
      };
    };
    for (const auto& op : c.ops) {
      std::string arg = op.substr(2);
      if (op[0] == 'a') mailbox.arrive(MirrorLinkMessage::ofText(arg));
      else if (op[0] == 'f') mailbox.fail(mailboxError(arg));
      else mailbox.receive(receiver(arg, op[0] == 'c'));
    }
    mailbox.drain();
    io.restart();
    io.run();
    std::vector<std::string> got;
    for (const auto& d : seen) {
      got.push_back(d.receiver + "=" + d.result);
      EXPECT_NE(d.thread, std::this_thread::get_id()) << c.name;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Receivers run on the mailbox's own queue thread, named after the queue and at
// the user-initiated level, not on the thread that runs its context; a mailbox
// let go from one of its own receivers (whose link it was the last hold of)
// neither waits for itself nor calls what was still handed over.
TEST(MirrorLinkMailbox, ReceiversRunOnTheQueuesOwnThreadAtTheUserInitiatedLevel) {
  boost::asio::io_context home;
  auto work = boost::asio::make_work_guard(home);
  std::thread homeThread([&] { home.run(); });
  auto mailbox = std::make_unique<MirrorLinkMailbox>(home, "level");
  ASSERT_TRUE(mailbox->deliversOnOwnThread());
  struct Seen {
    std::thread::id thread;
    int nice;
    std::string name;
  };
  std::mutex m;
  std::vector<Seen> seen;
  auto receiver = [&](LinkReceipt) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(m);
    seen.push_back({std::this_thread::get_id(), corvane::ThreadPriority::currentNice(), name});
  };
  mailbox->receive(receiver);
  mailbox->arrive(MirrorLinkMessage::ofText("1"));
  mailbox->arrive(MirrorLinkMessage::ofText("2"));
  mailbox->receive(receiver);
  mailbox->drain();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& s : seen) {
    EXPECT_NE(s.thread, homeThread.get_id()) << "not on the thread running the context";
    EXPECT_NE(s.thread, std::this_thread::get_id());
    EXPECT_EQ(s.thread, seen.front().thread) << "one queue thread";
    EXPECT_EQ(s.nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::userInitiated));
    EXPECT_EQ(s.name, "vorn.link.level");
  }

  std::promise<void> gone;
  std::atomic<int> laterCalls{0};
  mailbox->arrive(MirrorLinkMessage::ofText("3"));
  mailbox->arrive(MirrorLinkMessage::ofText("4"));
  mailbox->receive([&, box = mailbox.release()](LinkReceipt) {
    // The next receiver is already handed over when this one lets its mailbox go.
    box->receive([&](LinkReceipt) { ++laterCalls; });
    delete box;
    gone.set_value();
  });
  ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(laterCalls.load(), 0) << "what the gone mailbox still held is dropped";
  work.reset();
  homeThread.join();
}

TEST(MirrorLinkMailbox, ConcurrentArrivalsKeepEachProducersOrder) {
  boost::asio::io_context io;
  MirrorLinkMailbox mailbox(io, "race");
  constexpr int perThread = 500;
  std::vector<std::string> got;
  std::function<void()> pull = [&] {
    mailbox.receive([&](LinkReceipt r) {
      if (std::holds_alternative<LinkError>(r)) return;
      got.push_back(std::get<MirrorLinkMessage>(r).text);
      pull();
    });
  };
  pull();
  auto guard = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  std::thread a([&] {
    for (int i = 0; i < perThread; ++i) mailbox.arrive(MirrorLinkMessage::ofText("a" + std::to_string(i)));
  });
  std::thread b([&] {
    for (int i = 0; i < perThread; ++i) mailbox.arrive(MirrorLinkMessage::ofText("b" + std::to_string(i)));
  });
  a.join();
  b.join();
  mailbox.fail(mailboxError("end"));
  mailbox.drain();
  guard.reset();
  runner.join();
  ASSERT_EQ(got.size(), 2u * perThread);
  int nextA = 0, nextB = 0;
  for (const auto& t : got) {
    int n = std::stoi(t.substr(1));
    if (t[0] == 'a') EXPECT_EQ(n, nextA++);
    else EXPECT_EQ(n, nextB++);
  }
}

namespace mailboxtest {

// A video frame of header tab `tab`: "K" a keyframe, "d" an ordinary frame.
MirrorLinkMessage videoOf(int tab, bool keyframe, std::size_t bytes = 100) {
  std::vector<uint8_t> frame(bytes + 4, 0);
  frame[0] = 0xE5;
  frame[1] = static_cast<uint8_t>(tab);
  frame[2] = 2;  // video
  frame[3] = keyframe ? 1 : 0;
  return MirrorLinkMessage::ofData(frame);
}

// Everything queued, drained in order: "t<text>", "K<tab>", "d<tab>", "o" for any other message.
std::vector<std::string> drainAll(MirrorLinkMailbox& box, boost::asio::io_context& io) {
  std::vector<std::string> out;
  for (;;) {
    if (box.held().messages + box.held().videoFrames == 0) break;
    box.receive([&](LinkReceipt r) {
      const auto& m = std::get<MirrorLinkMessage>(r);
      if (m.kind == MirrorLinkMessage::Kind::text) out.push_back("t" + m.text);
      else if (m.kind == MirrorLinkMessage::Kind::data) out.push_back(std::string(m.data[3] ? "K" : "d") + std::to_string(m.data[1]));
      else out.push_back("o");
    });
    box.drain();
    io.restart();
    io.poll();
  }
  return out;
}

}  // namespace mailboxtest

// A bounded mailbox whose user does not receive tells the transport to stop
// once its video frames reach their own bound, and drops nothing: the user
// gets every message and every video frame, of every tab, in arrival order.
TEST(MirrorLinkMailbox, ABoundedMailboxStopsItsTransportAndDropsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arrivals;  // "t<x>" a text, "K<tab>"/"d<tab>" a video frame
    std::size_t stopsAt;                // the arrival after which the transport is told to stop
  } cases[] = {
      {"texts do not count against the video bound", {"t1", "K3", "d3", "t2", "d3"}, 4},
      {"a keyframe past the bound keeps the older frames of its tab", {"K3", "d3", "d3", "t1", "K3", "d3"}, 2},
      {"ordinary frames past the bound are kept", {"K3", "d3", "d3", "t1", "d3", "d3", "t2", "K3", "d3"}, 2},
      {"frames of two tabs are all kept", {"K4", "d4", "d4", "K3", "d4"}, 2},
      {"frames of another tab are kept beside them", {"K3", "d3", "K5", "d3", "d5"}, 2},
  };
  for (const auto& c : cases) {
    boost::asio::io_context io;
    MirrorLinkMailbox box(io, "bounded", MirrorLinkMailbox::Bound{.messages = 100, .bytes = 100'000, .videoFrames = 3});
    std::optional<std::size_t> stopped;
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
      const auto& a = c.arrivals[i];
      const bool room = a[0] == 't' ? box.arrive(MirrorLinkMessage::ofText(a.substr(1)))
                                    : box.arrive(videoOf(std::stoi(a.substr(1)), a[0] == 'K'));
      if (!room && !stopped) stopped = i;
    }
    EXPECT_EQ(stopped, c.stopsAt) << c.name;
    EXPECT_EQ(drainAll(box, io), c.arrivals) << c.name;
  }
}

TEST(MirrorLinkMailbox, PastItsBoundTheTransportStopsUntilHalfIsTaken) {
  boost::asio::io_context io;
  MirrorLinkMailbox box(io, "bounded", MirrorLinkMailbox::Bound{.messages = 4, .bytes = 1000});
  int rooms = 0;
  box.onRoom([&] { ++rooms; });
  EXPECT_TRUE(box.arrive(MirrorLinkMessage::ofText("1")));
  EXPECT_TRUE(box.arrive(MirrorLinkMessage::ofText("2")));
  EXPECT_TRUE(box.arrive(MirrorLinkMessage::ofText("3")));
  EXPECT_FALSE(box.arrive(MirrorLinkMessage::ofText("4"))) << "the fourth fills it";
  std::vector<std::string> got;
  auto take = [&] {
    box.receive([&](LinkReceipt r) { got.push_back(describe(r)); });
    box.drain();
    io.restart();
    io.poll();
  };
  take();
  EXPECT_EQ(rooms, 0) << "three held are more than half";
  take();
  EXPECT_EQ(rooms, 1) << "two held: the transport reads again";
  take();
  take();
  EXPECT_EQ(rooms, 1);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "4"}));
  // Bytes count too: one large text fills it at once.
  EXPECT_FALSE(box.arrive(MirrorLinkMessage::ofText(std::string(1000, 'x'))));
  // A mailbox without a bound never stops its transport.
  MirrorLinkMailbox open(io, "open");
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(open.arrive(videoOf(3, false)));
  EXPECT_EQ(open.held().videoFrames, 5000u);
}
