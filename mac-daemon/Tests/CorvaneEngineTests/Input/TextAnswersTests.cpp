// The text caret for devices and the text answers for the assistant, in virtual time.
#include "CorvaneEngine/Input/TextAnswers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "InputRecorder.h"

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

class TextAnswersTest : public ::testing::Test {
 protected:
  static constexpr ViewerId person = 2;
  static constexpr ViewerId agent = 9;

  boost::asio::io_context ctx;
  std::unique_ptr<VirtualTimeDriver> driver = std::make_unique<VirtualTimeDriver>(ctx);
  SerialQueue caretQueue{ctx, "vorn.text-caret"};
  SerialQueue textQueue{ctx, "com.qorm.vorn.text-read"};
  InputRecorder record;
  std::optional<TextAnswers::CaretTab> focused = TextAnswers::CaretTab{5, 77, {0, 0, 1000, 500}};
  std::optional<TextCaretDriver::Snapshot> snapshot;
  HostClock::duration readingTakes{};
  std::vector<HostClock::time_point> readsAt;
  platform::PixelBufferRef picture;
  std::optional<std::vector<AXTextItem>> recognised;
  std::vector<std::optional<AXFrame>> regions;
  std::shared_ptr<TextAnswers> answers;
  HostClock::time_point start = HostClock::now();

  void SetUp() override {
    TextAnswers::Services s;
    s.log = record.logger();
    s.send = record.sender();
    s.isAgent = [](ViewerId v) { return v == agent; };
    s.focusedTab = [this](ViewerId) { return focused; };
    s.caretReader = [this](std::optional<int64_t> pid) {
      EXPECT_EQ(pid, std::optional<int64_t>(77));
      readsAt.push_back(HostClock::now());
      HostClock::advanceBy(readingTakes);
      return snapshot;
    };
    s.lastPicture = [this](int64_t) { return picture; };
    s.textReader = [this](const platform::PixelBuffer&, std::optional<AXFrame> region) {
      regions.push_back(region);
      return recognised;
    };
    s.warmUp = [] { return int64_t(35); };
    s.languages = [] { return std::vector<std::string>{"en-US", "pt-BR"}; };
    answers = TextAnswers::make(caretQueue, textQueue, std::move(s));
  }

  static TextCaretRequest request(int64_t seq, int64_t delayMs) {
    TextCaretRequest r;
    r.seq = seq;
    r.delayMs = delayMs;  // as sent, not clamped
    return r;
  }
};

TEST_F(TextAnswersTest, OnlyTheNewestOfTwoRequestsIsAnswered) {
  answers->handleTextCaret(person, request(1, 100));
  driver->runFor(milliseconds(10));
  answers->handleTextCaret(person, request(2, 100));
  driver->runUntilIdle();
  const auto carets = record.of(person, "text_caret");
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0].at("seq").as_int64(), 2);
  EXPECT_EQ(readsAt.size(), 1u);
}

TEST_F(TextAnswersTest, TheDelayIsHeldWithinZeroAndSixHundredMilliseconds) {
  struct Case {
    int64_t asked;
    int64_t readAfterMs;
  };
  int64_t seq = 0;
  for (const Case c : {Case{5000, 600}, Case{-3, 0}, Case{250, 250}}) {
    SCOPED_TRACE(c.asked);
    readsAt.clear();
    const auto sentAt = HostClock::now();
    answers->handleTextCaret(person, request(++seq, c.asked));
    driver->runUntilIdle();
    ASSERT_EQ(readsAt.size(), 1u);
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(readsAt[0] - sentAt).count(), c.readAfterMs);
  }
}

TEST_F(TextAnswersTest, NothingReadableIsAnsweredWithTabAndSeqOnly) {
  answers->handleTextCaret(person, request(3, 0));
  driver->runUntilIdle();
  const auto carets = record.of(person, "text_caret");
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_EQ(carets[0], (boost::json::object{{"type", "text_caret"}, {"tab", 5}, {"seq", 3}}));
}

TEST_F(TextAnswersTest, ASnapshotIsAnsweredAsFractionsOfTheTab) {
  TextCaretDriver::Snapshot s;
  s.span = TextCaretSpan(3, 2);
  s.start = platform::Rect{100, 50, 0, 20};
  s.end = platform::Rect{200, 50, 0, 20};
  s.field = platform::Rect{50, 40, 500, 40};
  s.via = TextCaretDriver::viaRange;
  const auto a = TextAnswers::answer(5, 4, s, {0, 0, 1000, 500});
  EXPECT_EQ(a.span, TextCaretSpan(3, 2));
  ASSERT_TRUE(a.start && a.end && a.field);
  EXPECT_DOUBLE_EQ(a.start->x, 0.1);
  EXPECT_DOUBLE_EQ(a.end->x, 0.2);
  EXPECT_DOUBLE_EQ(a.start->height, 0.04);
  EXPECT_DOUBLE_EQ(a.field->width, 0.5);
  EXPECT_EQ(TextAnswers::answer(5, 4, std::nullopt, {0, 0, 1000, 500}), (TextCaretAnswer{5, 4, {}, {}, {}, {}}));
}

TEST_F(TextAnswersTest, OnlyReadingsOfTwentyMillisecondsOrMoreAreLogged) {
  TextCaretDriver::Snapshot s;
  s.span = TextCaretSpan(3, 2);
  s.via = TextCaretDriver::viaMarker;
  snapshot = s;
  readingTakes = milliseconds(19);
  answers->handleTextCaret(person, request(1, 0));
  driver->runUntilIdle();
  EXPECT_TRUE(record.logs().empty());
  readingTakes = milliseconds(20);
  answers->handleTextCaret(person, request(2, 0));
  driver->runUntilIdle();
  EXPECT_EQ(record.logs(), std::vector<std::string>{"cursor no campo · leitura de 20 ms · 3+2 · marcador"});
  EXPECT_EQ(TextAnswers::caretLine(31, std::nullopt), "cursor no campo · leitura de 31 ms · nada · -");
  EXPECT_EQ(record.of(person, "text_caret").size(), 2u);
}

TEST_F(TextAnswersTest, TheAssistantAViewerWithoutTabAndALeftViewerGetNoAnswer) {
  answers->handleTextCaret(agent, request(1, 0));
  focused.reset();
  answers->handleTextCaret(person, request(2, 0));
  focused = TextAnswers::CaretTab{5, 77, {0, 0, 1000, 500}};
  answers->handleTextCaret(person, request(3, 100));
  answers->forget(person);
  driver->runUntilIdle();
  EXPECT_TRUE(record.sent().empty());
  EXPECT_FALSE(answers->latest(person));
}

TEST_F(TextAnswersTest, TextAnswersFailInWordsAndReadTheRegion) {
  answers->answerText("a1", 4, std::nullopt, person);
  answers->answerText("a2", 4, std::nullopt, agent);
  picture = std::make_shared<platform::PixelBuffer>();
  recognised = std::vector<AXTextItem>{{"Hello", {0.1, 0.1, 0.2, 0.05}, 0.9}, {"World", {0.1, 0.2, 0.2, 0.05}, 0.8}};
  answers->answerText("a3", 4, AXFrame{0, 0, 0.5, 0.5}, agent);
  driver->runUntilIdle();
  recognised.reset();
  answers->answerText("a4", 4, std::nullopt, agent);
  driver->runUntilIdle();

  const auto toPerson = record.of(person, "ax");
  ASSERT_EQ(toPerson.size(), 1u);
  EXPECT_EQ(toPerson[0].at("error").as_string(), "only Rodazi reads the words of her window");
  const auto toAgent = record.of(agent, "ax");
  ASSERT_EQ(toAgent.size(), 3u);
  EXPECT_EQ(toAgent[0].at("error").as_string(), "no picture of tab 4 yet");
  EXPECT_EQ(toAgent[1].at("id").as_string(), "a3");
  EXPECT_TRUE(toAgent[1].at("ok").as_bool());
  EXPECT_EQ(toAgent[2].at("error").as_string(), "the words of tab 4 could not be read");
  EXPECT_EQ(regions, (std::vector<std::optional<AXFrame>>{AXFrame{0, 0, 0.5, 0.5}, std::nullopt}));
  EXPECT_EQ(record.logs(), (std::vector<std::string>{"texto · aba 4 · trecho · 2 texto(s) em 0 ms",
                                                     "texto · aba 4 · a leitura falhou (0 ms)"}));
}

TEST_F(TextAnswersTest, TheReaderIsWarmedWithItsTimeAndLanguages) {
  answers->warmTextReader();
  driver->runUntilIdle();
  EXPECT_EQ(record.logs(), std::vector<std::string>{"texto · leitor pronto em 35 ms (en-US, pt-BR)"});
}

// In real time: the warm-up keeps its turn on the user-initiated text queue, but its work runs on a
// thread at the utility level, as nobody waits on it.
TEST(TextAnswersLevel, TheWarmUpRunsAtTheUtilityLevel) {
  ASSERT_FALSE(HostClock::isVirtual());
  boost::asio::io_context ctx;
  SerialQueue caretQueue{ctx, "vorn.text-caret", QueuePriority::userInteractive};
  SerialQueue textQueue{ctx, "com.qorm.vorn.text-read", QueuePriority::userInitiated};
  struct Seen {
    std::string name;
    int nice = 99;
  };
  auto here = [] {
    char buf[16] = {};
    ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
    return Seen{buf, ThreadPriority::currentNice()};
  };
  std::promise<Seen> warmed, logged;
  TextAnswers::Services s;
  s.log = [&](const std::string&) { logged.set_value(here()); };
  s.warmUp = [&] {
    warmed.set_value(here());
    return int64_t(7);
  };
  auto answers = TextAnswers::make(caretQueue, textQueue, std::move(s));
  answers->warmTextReader();
  auto warming = warmed.get_future();
  auto line = logged.get_future();
  ASSERT_EQ(warming.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(line.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto warm = warming.get();
  EXPECT_EQ(warm.name, "vorn.text-warm");
  EXPECT_EQ(warm.nice, ThreadPriority::niceFor(QueuePriority::utility));
  // Its line is written from the text queue, whose turn it kept.
  const auto queue = line.get();
  EXPECT_EQ(queue.name, "text-read");
  EXPECT_EQ(queue.nice, ThreadPriority::niceFor(QueuePriority::userInitiated));
  answers.reset();
}

}  // namespace
}  // namespace corvane::test
