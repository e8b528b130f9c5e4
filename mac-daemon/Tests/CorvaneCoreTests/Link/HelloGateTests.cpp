#include <gtest/gtest.h>

#include <string>

#include "CorvaneCore/Link/HelloGate.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {
// The gate's instants are dates of the calendar.
const HelloGate::Instant G0 = HelloGate::Instant{} + std::chrono::hours(24 * 365 * 30);
HelloGate::Instant dated(double s) {
  return G0 + std::chrono::duration_cast<HelloGate::Instant::duration>(std::chrono::duration<double>(s));
}

bool admits(const HelloGate::Verdict& v) { return std::holds_alternative<HelloGate::Admit>(v); }
bool tooMany(const HelloGate::Verdict& v) { return std::holds_alternative<HelloGate::TooMany>(v); }
std::optional<double> backingOffFor(const HelloGate::Verdict& v, HelloGate::Instant now) {
  if (auto* b = std::get_if<HelloGate::BackingOff>(&v)) return std::chrono::duration<double>(b->until - now).count();
  return std::nullopt;
}
}  // namespace

TEST(HelloGate, CapsPerPeerAndInAll) {
  HelloGate g;
  for (int i = 0; i < 10; ++i) g = g.admitting("k" + std::to_string(i), "friend", true);
  EXPECT_TRUE(admits(g.verdict("friend", true, G0)));  // known peers bypass both caps
  // Known links count toward their peer's own cap of 4.
  EXPECT_TRUE(tooMany(g.verdict("friend", false, G0)));

  HelloGate s;
  for (int i = 0; i < 4; ++i) s = s.admitting("s" + std::to_string(i), "stranger", false);
  EXPECT_TRUE(tooMany(s.verdict("stranger", G0)));
  EXPECT_TRUE(admits(s.verdict("other", G0)));

  HelloGate full;
  for (int i = 0; i < 32; ++i) full = full.admitting("x" + std::to_string(i));  // each its own peer
  EXPECT_TRUE(tooMany(full.verdict("newcomer", G0)));
  EXPECT_TRUE(admits(full.verdict("newcomer", true, G0)));
  // Known links do not count toward the 32.
  HelloGate mixed;
  for (int i = 0; i < 31; ++i) mixed = mixed.admitting("x" + std::to_string(i));
  for (int i = 0; i < 3; ++i) mixed = mixed.admitting("k" + std::to_string(i), "k" + std::to_string(i), true);
  EXPECT_TRUE(admits(mixed.verdict("newcomer", G0)));
  EXPECT_TRUE(tooMany(mixed.admitting("x31").verdict("newcomer", G0)));
  // Releasing frees the place; the operations leave the old gate unchanged.
  EXPECT_TRUE(admits(full.releasing("x0").verdict("newcomer", G0)));
  EXPECT_EQ(full.pending().size(), 32u);
  EXPECT_EQ(full.releasing("absent").links().size(), 32u);
}

TEST(HelloGate, BackoffSequenceAndCaps) {
  const double expected[] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (int n = 0; n < 12; ++n) EXPECT_EQ(HelloGate::backoff(n).count(), expected[n]) << n;
  EXPECT_EQ(HelloGate::backoff(-5).count(), 0);
  EXPECT_EQ(HelloGate::backoff(64).count(), 300);
  EXPECT_EQ(HelloGate::backoff(INT64_MAX).count(), 300);
  EXPECT_EQ(HelloGate::deadline(true).count(), 10);
  EXPECT_EQ(HelloGate::deadline(false).count(), 4);
}

TEST(HelloGate, WrongTokensBackOffAndAreForgotten) {
  HelloGate g;
  g = g.tokenRejected("p", dated(0));
  EXPECT_EQ(backingOffFor(g.verdict("p", dated(0)), dated(0)), 1.0);
  EXPECT_TRUE(admits(g.verdict("p", dated(1))));  // until is not later than now
  g = g.tokenRejected("p", dated(1));
  EXPECT_EQ(backingOffFor(g.verdict("p", dated(1)), dated(1)), 2.0);
  g = g.tokenRejected("p", dated(3));
  EXPECT_EQ(backingOffFor(g.verdict("p", dated(3)), dated(3)), 4.0);
  // Known peers back off too.
  EXPECT_TRUE(backingOffFor(g.verdict("p", true, dated(3)), dated(3)));

  // At the 10th failure and later: 300 s.
  HelloGate h;
  double now = 0;
  for (int i = 1; i <= 12; ++i) {
    h = h.tokenRejected("q", dated(now));
    EXPECT_EQ(h.failures().at("q").count, i);
    if (i >= 10) {
      EXPECT_EQ(backingOffFor(h.verdict("q", dated(now)), dated(now)), 300.0);
    }
    now += 1;
  }

  // Back-off that ended 301 s before the next wrong token: the count starts over.
  HelloGate f = HelloGate().tokenRejected("r", dated(0));  // until 1
  auto later = f.tokenRejected("r", dated(302));
  EXPECT_EQ(later.failures().at("r").count, 1);
  // Ended 299 s before: the count continues.
  auto sooner = f.tokenRejected("r", dated(300));
  EXPECT_EQ(sooner.failures().at("r").count, 2);
  // Another peer's wrong token also forgets stale records.
  EXPECT_FALSE(f.tokenRejected("s", dated(302)).failures().contains("r"));

  // An accepted hello clears the history.
  auto cleared = sooner.helloAccepted("r");
  EXPECT_FALSE(cleared.failures().contains("r"));
  EXPECT_EQ(backingOffFor(cleared.tokenRejected("r", dated(400)).verdict("r", dated(400)), dated(400)), 1.0);
}

TEST(HelloGate, IsHello) {
  struct Case {
    const char* payload;
    IrohFrameKind kind;
    bool hello;
  };
  const Case cases[] = {
      {R"({"type":"hello","token":"abc"})", IrohFrameKind::text, true},
      {R"({"type":"hello","proof":"p"})", IrohFrameKind::text, true},
      {R"({"type":"hello","token":"","proof":"p"})", IrohFrameKind::text, true},
      {R"({"type":"hello","token":5,"proof":"p"})", IrohFrameKind::text, true},
      {R"({"type":"hello","token":""})", IrohFrameKind::text, false},
      {R"({"type":"hello"})", IrohFrameKind::text, false},
      {R"({"type":"hello","token":"abc"})", IrohFrameKind::binary, false},
      {R"({"type":"Hello","token":"abc"})", IrohFrameKind::text, false},
      {R"(["hello"])", IrohFrameKind::text, false},
      {R"({"type":"hello","token":"abc")", IrohFrameKind::text, false},
      {"", IrohFrameKind::text, false},
  };
  for (const auto& c : cases) {
    IrohFrame f = IrohFrame::text(c.payload);
    f.kind = c.kind;
    EXPECT_EQ(HelloGate::isHello(f), c.hello) << c.payload;
  }
}

TEST(HelloGate, FrameAdmissionTable) {
  using F = HelloGate::Fate;
  const auto hello = IrohFrame::text(R"({"type":"hello","token":"0123456789abcdef"})");
  const auto text = IrohFrame::text(R"({"type":"ping"})");
  const IrohFrame binary(IrohFrameKind::binary, {0xE5, 0, 8, 0, 1});
  const IrohFrame ping(IrohFrameKind::ping, {1, 2, 3});
  const IrohFrame pong(IrohFrameKind::pong, {});
  const IrohFrame close(IrohFrameKind::close, {});
  struct Case {
    const IrohFrame* frame;
    bool seen, done;
    F fate;
  };
  const Case cases[] = {
      {&close, false, false, F::close}, {&close, true, true, F::close},   {&hello, false, false, F::deliver},
      {&binary, false, false, F::close}, {&text, false, false, F::close}, {&ping, false, false, F::close},
      {&ping, true, false, F::drop},    {&text, true, false, F::drop},    {&hello, true, false, F::drop},
      {&pong, true, true, F::alive},    {&text, true, true, F::deliver},  {&binary, true, true, F::deliver},
      {&ping, true, true, F::answer},
  };
  for (const auto& c : cases) {
    auto a = HelloGate::admission(*c.frame, c.seen, c.done);
    EXPECT_EQ(a.fate, c.fate) << int(c.frame->kind) << c.seen << c.done;
  }
  auto answer = HelloGate::admission(ping, true, true);
  EXPECT_EQ(answer.reply, IrohFrame(IrohFrameKind::pong, {1, 2, 3}));
}
