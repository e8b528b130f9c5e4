// The desktop's device shape: one held request, the driving device's portrait
// shape, landscape, the grace after the device left, the real-screen trial and
// the confirmation, on the stand-in Mac in virtual time; and the width ledger's file.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Capture/DesktopShaper.h"
#include "CorvaneEngine/Tabs/WindowTabs.h"
#include "GeometryFixture.h"

namespace corvane::test {

namespace {

using namespace std::chrono_literals;

class DesktopShaping : public GeometryOnMac {
 protected:
  void driveDesktop(ViewerId id) {
    engine->core().activeViewer.set(id);
    engine->core().withViewer(id, [](Viewer& v) { v.focusedTab = 0; });
    if (!tabList().tab(0)) addTab(0, std::nullopt, nullptr, std::nullopt, nullptr, true, true);
  }
  void ask(ViewerId id, bool on, int64_t width, int64_t height, int64_t seq) {
    ClientMessage message{client::DesktopShape{on, width, height, seq}};
    engine->core().handler(ClientKind::desktopShape)(id, message);
  }
  std::vector<bool> shapeAnswers(ViewerId id) const {
    std::vector<bool> out;
    for (const auto& o : channel->objectsTo(id))
      if (o.at("type").as_string() == "desktop_shape") out.push_back(o.at("on").as_bool());
    return out;
  }
  std::optional<DesktopShape> live() { return geometry().desktopShaper()->liveShape(); }
};

// The answer's 4 s for a fitting frame count a sleep of the Mac: a sleep as long answers it at
// wake, a shorter one does not.
TEST_F(DesktopShaping, TheAnswersFourSecondsCountTheMachinesSleep) {
  buildOnMac();
  driveDesktop(1);  // a desktop tab without a frame: only the limit answers
  bool done = false;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        co_await geometry().answerDesktopShape(7);
        done = true;
      },
      boost::asio::detached);
  driver->poll();
  EXPECT_FALSE(done);
  driver->sleepMachine(3500ms);
  driver->poll();
  EXPECT_FALSE(done) << "3.5 s of sleep are not the answer's 4 s";
  driver->sleepMachine(600ms);
  driver->poll();
  EXPECT_TRUE(done) << "the answer came with the sleep";
  EXPECT_TRUE(hasLineStarting("desktop no formato do aparelho · viewport 7 respondido sem quadro novo em 41"));
}

TEST_F(DesktopShaping, TheDrivingDevicesPortraitShapeIsAppliedAndConfirmed) {
  buildOnMac();
  driveDesktop(1);
  ask(1, true, 1180, 2556, 5);
  driver->runFor(15s);
  ASSERT_TRUE(live());
  EXPECT_TRUE(live()->isPortrait());
  EXPECT_EQ(shapeAnswers(1), std::vector<bool>{true});
  EXPECT_TRUE(geometry().desktopShapeRequest.get());
  EXPECT_EQ(tabList().tab(0)->state.get().nominalWidth, live()->pixelWidth);
  EXPECT_TRUE(hasLineStarting("desktop no formato do aparelho · pedido "));
  EXPECT_TRUE(hasLineStarting("desktop no formato do aparelho · viewport 5 respondido sem quadro novo em 4"));

  // A second portrait size changes nothing.
  const auto before = live();
  ask(1, true, 1000, 2000, 0);
  driver->runFor(5s);
  EXPECT_EQ(live(), before);

  // Landscape from the driver on an open desktop: the shape goes, the request stays.
  ask(1, true, 2556, 1180, 0);
  driver->runFor(10s);
  EXPECT_FALSE(live());
  EXPECT_EQ(shapeAnswers(1), (std::vector<bool>{true, true}));
  EXPECT_TRUE(geometry().desktopShapeRequest.get());
  EXPECT_FALSE(hasLineStarting("desktop no formato do aparelho · viewport 0")) << "seq 0 gets no confirmation";

  // Landscape again with nothing live: no answer.
  ask(1, true, 2556, 1180, 0);
  driver->runFor(5s);
  EXPECT_EQ(shapeAnswers(1).size(), 2u);
}

TEST_F(DesktopShaping, TheConfirmationTakesAFittingFrameUnlessItIsFoundBlack) {
  buildOnMac();
  auto tab = addTab(0, std::nullopt, nullptr, std::nullopt, nullptr, true, true);
  tab->state.with([](Tab::State& s) { s.fullWidth = 64, s.fullHeight = 48; });
  const auto frame = [](int w, int h, uint8_t level, uint32_t format) {
    auto pixels = std::make_shared<platform::PixelBuffer>();
    pixels->width = w, pixels->height = h, pixels->bytesPerRow = w * 4, pixels->pixelFormat = format;
    pixels->bytes.assign(std::size_t(w) * std::size_t(h) * 4, level);
    return CaptureBuffer(pixels);
  };
  constexpr uint32_t yuv = 0x34323076;  // a picture whose shade cannot be told
  struct Case {
    const char* name;
    CaptureBuffer picture;
    bool seen;
  };
  const Case cases[] = {
      {"a lit frame of the tab's size", frame(64, 48, 0x80, platform::kPixelFormat32BGRA), true},
      {"a black one", frame(64, 48, 0, platform::kPixelFormat32BGRA), false},
      {"one of another size", frame(32, 48, 0x80, platform::kPixelFormat32BGRA), false},
      {"one whose shade cannot be told", frame(64, 48, 0x80, yuv), true},
  };
  int64_t seq = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tab->lastFrame.set(c.picture);
    awaitDone(geometry().answerDesktopShape(++seq));
    EXPECT_TRUE(hasLineStarting("desktop no formato do aparelho · viewport " + std::to_string(seq) + " respondido " +
                                (c.seen ? "com quadro em 0 ms" : "sem quadro novo em 4")));
  }
}

TEST_F(DesktopShaping, AViewerThatDoesNotDriveIsNotShaped) {
  buildOnMac();
  driveDesktop(1);
  engine->core().withViewer(2, [](Viewer& v) { v.focusedTab = 0; });
  ask(2, true, 1180, 2556, 0);
  driver->runFor(10s);
  EXPECT_FALSE(live());
  EXPECT_TRUE(shapeAnswers(2).empty());

  // Live for the driver, then the driver's seat passes: the shape goes and the asker hears "off".
  ask(1, true, 1180, 2556, 0);
  driver->runFor(10s);
  ASSERT_TRUE(live());
  engine->core().activeViewer.set(ViewerId{2});
  awaitDone(geometry().reconcileDesktopShape(std::nullopt));
  EXPECT_FALSE(live());
  EXPECT_EQ(shapeAnswers(1), (std::vector<bool>{true, false}));
  EXPECT_FALSE(geometry().desktopShapeRequest.get());
}

TEST_F(DesktopShaping, TheShapeOfADepartedDeviceIsHeldTenSeconds) {
  buildOnMac();
  driveDesktop(1);
  ask(1, true, 1180, 2556, 0);
  driver->runFor(10s);
  ASSERT_TRUE(live());
  geometry().holdDesktopShape(1);
  EXPECT_TRUE(hasLine("desktop no formato do aparelho · aparelho saiu · o monitor espera 10 s antes de voltar"));
  awaitDone(geometry().reconcileDesktopShape(std::nullopt));
  driver->runFor(5s);
  EXPECT_TRUE(live()) << "within the grace";
  driver->runFor(10s);
  EXPECT_FALSE(live());
  EXPECT_FALSE(geometry().desktopShapeRequest.get());

  // Back within the grace with a new request: the shape stays.
  ask(1, true, 1180, 2556, 0);
  driver->runFor(10s);
  ASSERT_TRUE(live());
  geometry().holdDesktopShape(1);
  driver->runFor(3s);
  ask(1, true, 1180, 2556, 0);
  driver->runFor(20s);
  EXPECT_TRUE(live());
  EXPECT_TRUE(geometry().desktopShapeRequest.get());
}

// The 10 s count a sleep of the Mac: a grace the Mac slept through ends at wake.
TEST_F(DesktopShaping, TheHeldShapesGraceCountsASleepOfTheMac) {
  buildOnMac();
  driveDesktop(1);
  ask(1, true, 1180, 2556, 0);
  driver->runFor(10s);
  ASSERT_TRUE(live());
  geometry().holdDesktopShape(1);
  driver->runFor(1s);
  driver->sleepMachine(12s);
  driver->runFor(1s);
  EXPECT_FALSE(live());
  EXPECT_FALSE(geometry().desktopShapeRequest.get());
}

TEST_F(DesktopShaping, TheRealScreenTrialRefusesEveryShape) {
  build([&](Engine::Collaborators& c) {
    c.platform = mac->platform();
    c.trials.usesRealScreen = true;
  });
  driveDesktop(1);
  ask(1, true, 1180, 2556, 0);
  driver->runFor(10s);
  EXPECT_FALSE(live());
  EXPECT_EQ(shapeAnswers(1), std::vector<bool>{false});
  EXPECT_TRUE(hasLine("desktop · tela real · formato do aparelho recusado para dispositivo (vorn.desktop.realScreen ligado)"));
  EXPECT_FALSE(geometry().desktopShapeRequest.get());
}

TEST_F(DesktopShaping, OnTheRealScreenEveryDesktopWidthIsTheLoggedRealScreenChoice) {
  build([&](Engine::Collaborators& c) {
    c.platform = mac->platform();
    c.trials.usesRealScreen = true;
  });
  auto* tabs = engine->component<WindowTabs>();
  ASSERT_NE(tabs, nullptr);
  const auto choice = geometry().realScreenChoice(2);
  const auto lines = [&] {
    const auto all = logs();
    return std::count(all.begin(), all.end(), choice.line());
  };
  const auto before = lines();

  // The desktop tab is built at the choice, and says so.
  ASSERT_TRUE(tabs->ensureDisplayTab());
  EXPECT_EQ(tabs->tab(0)->state.get().nominalWidth, choice.width);
  EXPECT_EQ(tabs->tab(0)->state.get().fullWidth, choice.width);
  EXPECT_EQ(lines(), before + 1);

  // Repointing the capture chooses again, with its line.
  tabs->tab(0)->state.with([](Tab::State& s) { s.nominalWidth = 0; });
  awaitDone(geometry().repointDesktopCapture());
  EXPECT_EQ(tabs->tab(0)->state.get().nominalWidth, choice.width);
  EXPECT_EQ(lines(), before + 2);
  EXPECT_EQ(geometry().displayCaptureWidth(2), choice.width);
}

TEST_F(DesktopShaping, AnUnreadableWidthLedgerIsLoggedAtStartAndKeptAside) {
  const auto folder = std::filesystem::temp_directory_path() / ("width-ledger-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "width-ledger.json";
  { std::ofstream(file) << "not json"; }
  build([&](Engine::Collaborators& c) {
    c.platform = mac->platform();
    c.geometry.widthLedgerFile = file;
  });
  engine->start();
  driver->runFor(1s);
  EXPECT_TRUE(hasLineStarting("registro das larguras ilegível ("));
  EXPECT_TRUE(std::filesystem::exists(folder / "width-ledger.json.unreadable"));

  // A learned minimum is written to a fresh file.
  auto adapter = std::make_shared<WindowAdapter>(WindowAdapter::Shape{false, 500.0, false});
  auto info = windowInfo(101, 401, "TextPad");
  info.bundleId = "com.example.textpad";
  auto tab = addTab(1, std::nullopt, adapter, info);
  geometry().rememberMinimumWidth(*tab);
  auto loaded = WidthLedger::load(file);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value().minimum(std::string("com.example.textpad")), std::optional<int64_t>(500));
  std::filesystem::remove_all(folder);
}

}  // namespace

}  // namespace corvane::test
