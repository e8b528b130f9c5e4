#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "AccessScene.h"
#include "CorvaneCore/Async.h"
#include "CorvaneEngine/Access/WindowVerdicts.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kVerdictAbout = 40;
constexpr int64_t kVerdictPopover = 41;
constexpr int64_t kVerdictPalette = 42;

struct WindowVerdictsTest : ::testing::Test {
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::make(ctx);
  std::shared_ptr<WindowVerdicts> verdicts;
  std::vector<std::string> logs;

  void SetUp() override {
    access_test::loadAccessScene(*mac, R"(
      {"number": 40, "title": "", "bounds": [100, 720, 280, 180], "resizable": false,
       "buttons": {"minimize": "absent", "zoom": "disabled"}},
      {"number": 41, "title": "", "bounds": [1000, 500, 200, 150], "popover": true, "titleBar": false,
       "elements": [{"role": "AXButton", "title": "Bold", "frame": [10, 10, 180, 130]}]},
      {"number": 42, "title": "Colors", "bounds": [400, 720, 200, 180], "layer": 3, "resizable": false, "titleBar": true,
       "subrole": "AXFloatingWindow", "buttons": {"minimize": "disabled", "zoom": "disabled"}})");
    verdicts = WindowVerdicts::make(ctx, mac, mac);
    verdicts->setLogger([this](const std::string& line) { logs.push_back(line); });
  }

  // Asks with a deadline and runs until the answer; every delivery is kept.
  std::vector<WindowReading> ask(int64_t window, double within = 5) {
    auto got = std::make_shared<std::vector<WindowReading>>();
    verdicts->read(window, access_test::kEditor, "Editor", within, [got](const WindowReading& r) { got->push_back(r); });
    driver.runUntilIdle();
    return *got;
  }
};

TEST_F(WindowVerdictsTest, AWorkingDocumentWindowSettlesAsATabAndIsAnsweredFromTheCache) {
  auto first = ask(access_test::kDocument);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0].kind, WindowReading::read);
  const auto& v = *first[0].verdict;
  EXPECT_EQ(v.kind, WindowKind::tab);
  EXPECT_EQ(v.minimize, MinimizeState::enabled);
  EXPECT_TRUE(v.settled);
  EXPECT_FALSE(v.isAbout);
  EXPECT_FALSE(v.lights);
  EXPECT_EQ(v.pid, access_test::kEditor);
  EXPECT_EQ(v.title, "Doc");
  EXPECT_EQ(v.frame.width, 800);
  ASSERT_TRUE(v.traits);
  EXPECT_EQ(v.traits->subrole, "AXStandardWindow");
  EXPECT_EQ(verdicts->known(access_test::kDocument), v);
  EXPECT_EQ(logs, std::vector<std::string>{"janela 1 de 'Editor' · minimizar ativo · aba · " + v.traits->summary()});

  // The second answer comes from the cache, on the caller's thread, before the call returns.
  std::optional<WindowReading> cached;
  verdicts->read(access_test::kDocument, access_test::kEditor, "Editor", 5, [&cached](const WindowReading& r) { cached = r; });
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, first[0]);
  EXPECT_EQ(verdicts->peek(access_test::kDocument, access_test::kEditor, "Editor"), first[0]);
  driver.runUntilIdle();
  EXPECT_EQ(logs.size(), 1u);
}

TEST_F(WindowVerdictsTest, AnAboutWindowIsADialogWithLights) {
  auto got = ask(kVerdictAbout);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].kind, WindowReading::read);
  const auto& v = *got[0].verdict;
  EXPECT_EQ(v.kind, WindowKind::dialog);
  EXPECT_TRUE(v.isAbout);
  EXPECT_EQ(v.minimize, MinimizeState::absent);
  EXPECT_TRUE(v.settled);
  ASSERT_TRUE(v.lights);
  EXPECT_GT(v.lights->closeAt.x, 0);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("janela 40 de 'Editor' · minimizar ausente · diálogo · About · ", 0), 0u) << logs[0];

  // A floating palette is a tool, never an About window.
  auto palette = ask(kVerdictPalette);
  ASSERT_EQ(palette.size(), 1u);
  EXPECT_EQ(palette[0].verdict->kind, WindowKind::tool);
  EXPECT_FALSE(palette[0].verdict->isAbout);
  EXPECT_TRUE(palette[0].verdict->lights);
}

TEST_F(WindowVerdictsTest, APopoverIsPartOfItsWindowAndToldOnce) {
  const auto part = WindowReading::partOf("AXPopover");
  EXPECT_EQ(ask(kVerdictPopover), std::vector<WindowReading>{part});
  EXPECT_EQ(ask(kVerdictPopover), std::vector<WindowReading>{part});
  EXPECT_EQ(logs, std::vector<std::string>{
                      "janela 41 de 'Editor' · papel AXPopover · parte da janela do app · fica no vídeo da aba"});
  // Kept by `forget`, it is not told again; forgotten, it is told anew.
  verdicts->forget({{kVerdictPopover, {platform::Rect{1000, 500, 200, 150}, ""}}});
  ask(kVerdictPopover);
  EXPECT_EQ(logs.size(), 1u);
  verdicts->forget({});
  ask(kVerdictPopover);
  EXPECT_EQ(logs.size(), 2u);
  // A number the window server does not know is no window.
  EXPECT_EQ(ask(9999), std::vector<WindowReading>{WindowReading::none()});
}

TEST_F(WindowVerdictsTest, TwoReadsShareOneReading) {
  auto got = std::make_shared<std::vector<WindowReading>>();
  for (int i = 0; i < 2; ++i)
    verdicts->read(access_test::kDocument, access_test::kEditor, "Editor", 5, [got](const WindowReading& r) { got->push_back(r); });
  mac->clearJournal();
  driver.runUntilIdle();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0], (*got)[1]);
  EXPECT_EQ((*got)[0].kind, WindowReading::read);
  EXPECT_EQ(logs.size(), 1u);  // one reading, one line
}

TEST_F(WindowVerdictsTest, TheDeadlineAndTheReadingAreDeliveredOnceWhicheverComesFirst) {
  // A deadline already passed answers unknown; the reading still lands in the book.
  auto late = ask(access_test::kDocument, 0);
  EXPECT_EQ(late, std::vector<WindowReading>{WindowReading::unanswered()});
  EXPECT_TRUE(verdicts->known(access_test::kDocument));
  // A reading that lands first wins; the deadline passing afterwards delivers nothing.
  auto quick = ask(kVerdictAbout, 1);
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0].kind, WindowReading::read);
}

TEST_F(WindowVerdictsTest, ASlowReadingQuietsTheAppForFiveSeconds) {
  mac->setResponseTime(access_test::kEditor, 75ms);
  const auto began = HostClock::now();
  std::optional<WindowReading> first;
  HostClock::duration took{};
  verdicts->read(access_test::kDocument, access_test::kEditor, "Editor", 5, [&](const WindowReading& r) {
    first = r;
    took = HostClock::now() - began;
  });
  driver.runUntilIdle();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, WindowReading::read);
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 1s);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "janela 1 de 'Editor' · leitura lenta · o app fica 5 s sem nova leitura");

  // Another window of the app: unknown at once, and no reading starts.
  std::optional<WindowReading> quiet;
  verdicts->read(kVerdictAbout, access_test::kEditor, "Editor", 5, [&quiet](const WindowReading& r) { quiet = r; });
  EXPECT_EQ(quiet, WindowReading::unanswered());
  EXPECT_EQ(verdicts->peek(kVerdictAbout, access_test::kEditor, "Editor"), std::nullopt);
  driver.runUntilIdle();
  EXPECT_FALSE(verdicts->known(kVerdictAbout));
  EXPECT_EQ(logs.size(), 2u);

  // Five seconds after the slow reading, the app is read again; a quick reading clears its mark.
  mac->setResponseTime(access_test::kEditor, 0ms);
  driver.runFor(5s);
  auto again = ask(kVerdictAbout);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].kind, WindowReading::read);
  EXPECT_EQ(logs.size(), 3u);
  std::optional<WindowReading> quick;
  verdicts->read(kVerdictPalette, access_test::kEditor, "Editor", 5, [&quick](const WindowReading& r) { quick = r; });
  EXPECT_FALSE(quick);  // a reading started instead of a quiet answer
  driver.runUntilIdle();
  EXPECT_EQ(quick->kind, WindowReading::read);
}

TEST_F(WindowVerdictsTest, ForgettingAfterAMoveKeepsATabAndDropsADialog) {
  ask(access_test::kDocument);
  ask(kVerdictAbout);
  ASSERT_TRUE(verdicts->known(access_test::kDocument) && verdicts->known(kVerdictAbout));
  verdicts->forget({{int64_t(access_test::kDocument), {platform::Rect{0, 0, 800, 600}, "Doc"}},
                    {kVerdictAbout, {platform::Rect{110, 720, 280, 180}, ""}}});
  EXPECT_TRUE(verdicts->known(access_test::kDocument));
  EXPECT_FALSE(verdicts->known(kVerdictAbout));
  // Unchanged, a dialog stays; left out, a tab goes too.
  ask(kVerdictAbout);
  verdicts->forget({{kVerdictAbout, {platform::Rect{100, 720, 280, 180}, ""}}});
  EXPECT_TRUE(verdicts->known(kVerdictAbout));
  EXPECT_FALSE(verdicts->known(access_test::kDocument));
}

TEST_F(WindowVerdictsTest, AnUnreadableMinimizeButtonStaysUnsettledAndIsReadAgain) {
  mac->inject("ax.AXEnabled", {-25204, "", -1, access_test::kEditor});
  auto got = ask(access_test::kDocument);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].kind, WindowReading::read);
  EXPECT_EQ(got[0].verdict->minimize, MinimizeState::unknown);
  EXPECT_FALSE(got[0].verdict->settled);
  EXPECT_FALSE(verdicts->known(access_test::kDocument));
  EXPECT_TRUE(logs.empty());

  // Peeking answers the last reading and reads again; once readable, it settles.
  mac->clearFaults();
  EXPECT_EQ(verdicts->peek(access_test::kDocument, access_test::kEditor, "Editor"), got[0]);
  driver.runUntilIdle();
  ASSERT_TRUE(verdicts->known(access_test::kDocument));
  EXPECT_EQ(verdicts->known(access_test::kDocument)->minimize, MinimizeState::enabled);
}

TEST_F(WindowVerdictsTest, AnAppThatDoesNotAnswerIsUnknownAndQuiet) {
  mac->inject("ax.AXWindows", {-25204, "", -1, access_test::kEditor});
  EXPECT_EQ(ask(access_test::kDocument), std::vector<WindowReading>{WindowReading::unanswered()});
  EXPECT_EQ(logs, std::vector<std::string>{"janela 1 de 'Editor' · leitura lenta · o app fica 5 s sem nova leitura"});
  // No logger: nothing breaks.
  verdicts->setLogger(nullptr);
  driver.runFor(5s);
  EXPECT_EQ(ask(access_test::kDocument), std::vector<WindowReading>{WindowReading::unanswered()});
}

}  // namespace
