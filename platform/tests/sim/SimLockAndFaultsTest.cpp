// The screen lock, the pasteboard, cursors and failure injection.
#include <boost/json/serialize.hpp>

#include "SimFixture.h"

namespace platform::sim::testing {

TEST_F(SimFixture, LockingShowsTheLockScreenAndThePasswordUnlocksIt) {
  int locks = 0, unlocks = 0;
  p.screenLock->observe(kScreenIsLockedNotification, [&] { ++locks; });
  p.screenLock->observe(kScreenIsUnlockedNotification, [&] { ++unlocks; });
  mac->setLoginPassword("correct horse");
  EXPECT_FALSE(p.screenLock->sessionDictionary()->count(kSessionScreenIsLocked));

  ASSERT_EQ(p.screenLock->lockScreenImmediate(), 0);
  driver.runUntilIdle();
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(flagValue(p.screenLock->sessionDictionary()->at(kSessionScreenIsLocked)), true);
  // The lock screen covers the display; clicks reach nothing behind it.
  click({1200, 700});
  EXPECT_EQ(p.workspace->frontmostApplication()->processIdentifier, 401);

  typeText(u"wrong");
  key(36);
  EXPECT_TRUE(mac->isLocked());
  EXPECT_EQ(mac->journal("unlock.refused").size(), 1u);
  typeText(u"correct horse");
  key(36);
  driver.runUntilIdle();
  EXPECT_FALSE(mac->isLocked());
  EXPECT_EQ(unlocks, 1);
  // Nothing typed into the password field is kept in the journal.
  for (auto& e : mac->journal()) {
    auto text = boost::json::serialize(e.detail);
    EXPECT_EQ(text.find("horse"), std::string::npos) << text;
    EXPECT_EQ(text.find("wrong"), std::string::npos) << text;
  }
}

TEST_F(SimFixture, TheLockScreenRefusesEveryPasswordWhenNoneIsSet) {
  mac->lockScreen();
  typeText(u"");
  key(36);
  EXPECT_TRUE(mac->isLocked());
}

TEST_F(SimFixture, AWrongTypedLockValueIsRepresentable) {
  mac->overrideSessionLockValue(int64_t(1));
  auto d = p.screenLock->sessionDictionary();
  ASSERT_TRUE(d);
  EXPECT_FALSE(flagValue(d->at(kSessionScreenIsLocked)).has_value());
}

TEST_F(SimFixture, PasteboardAndCopyPaste) {
  int64_t before = p.pasteboard->changeCount();
  p.pasteboard->clearContents();
  ASSERT_TRUE(p.pasteboard->writeItems({PasteboardItem{{{kPasteboardTypeString, " and eggs"}}}}));
  EXPECT_EQ(p.pasteboard->changeCount(), before + 2);
  key(125);  // the caret stays at the end
  key(9, EventFlags::command);  // paste into the focused text of TextPad
  EXPECT_EQ(mac->textOf(101), "Shopping list\nmilk\nbread and eggs");
  key(0, EventFlags::command);  // select all, copy
  key(8, EventFlags::command);
  EXPECT_EQ(p.pasteboard->string(kPasteboardTypeString), "Shopping list\nmilk\nbread and eggs");
}

TEST_F(SimFixture, CutTakesTheSelectionAndAppsCopyImages) {
  key(0, EventFlags::command);  // select all, cut
  key(7, EventFlags::command);
  EXPECT_EQ(p.pasteboard->string(kPasteboardTypeString), "Shopping list\nmilk\nbread");
  EXPECT_EQ(mac->textOf(101), "");
  EXPECT_FALSE(mac->pasteboardCurrentHostOnly());

  // An app whose focus is on no text copies the picture it shows.
  mac->setCopiedImage(303, "PNGDATA", "public.png");
  ASSERT_TRUE(p.workspace->activate(303));
  driver.runUntilIdle();
  const auto before = p.pasteboard->changeCount();
  key(8, EventFlags::command);
  EXPECT_EQ(p.pasteboard->changeCount(), before + 1);
  EXPECT_EQ(p.pasteboard->types(), (std::vector<std::string>{"public.png"}));

  // The owner's other device: the marker rides on the first item.
  mac->ownerCopies({PasteboardItem{{{kPasteboardTypeString, "far"}}}}, true);
  EXPECT_EQ(p.pasteboard->types(), (std::vector<std::string>{kPasteboardTypeRemoteClipboard, kPasteboardTypeString}));
  EXPECT_EQ(p.pasteboard->accessBehavior(), PasteboardAccessBehavior::defaultBehavior);
  p.pasteboard->prepareForNewContents(true);
  EXPECT_TRUE(mac->pasteboardCurrentHostOnly());
}

TEST_F(SimFixture, TheCursorIsAnIBeamOverText) {
  ASSERT_TRUE(p.eventTap->warpMouseCursorPosition({120 + 100, 70 + 100}));
  auto c = p.cursors->currentSystemCursor();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hotSpot, p.cursors->iBeam().hotSpot);
  EXPECT_EQ(c->tiff, p.cursors->iBeam().tiff);
  ASSERT_TRUE(p.eventTap->warpMouseCursorPosition({120 + 100, 70 + 10}));
  EXPECT_NE(p.cursors->currentSystemCursor()->tiff, p.cursors->iBeam().tiff);
}

TEST_F(SimFixture, EachFailureCanBeInjected) {
  auto done = [&](auto& slot) { return [&slot](auto r) { slot = std::move(r); }; };
  ContentFilter window;
  window.kind = ContentFilter::Kind::desktopIndependentWindow;
  window.window = 101;
  StreamConfiguration cfg;
  cfg.width = 64;
  cfg.height = 48;
  auto startedStream = [&]() {
    auto s = p.screenCapture->makeStream(window, cfg, {});
    EXPECT_FALSE(s->addOutput(StreamOutputType::screen));
    s->startCapture([](auto) {});
    driver.runUntilIdle();
    return s;
  };
  auto streamCall = [&](auto call) {
    auto s = startedStream();
    std::optional<std::optional<PlatformError>> r;
    call(*s, [&](std::optional<PlatformError> e) { r = e; });
    driver.runUntilIdle();
    return r && *r && (*r)->code == 77;
  };
  struct Case {
    const char* operation;
    std::function<bool()> failed;
  };
  std::vector<Case> cases = {
      {"windowServer.list", [&] { return !p.windowServer->copyWindowInfo(0, 0); }},
      {"displays.online", [&] { return !p.displays->onlineDisplays(); }},
      {"displays.active", [&] { return !p.displays->activeDisplays(); }},
      {"displays.setMode", [&] { return p.displays->setDisplayMode(1, *p.displays->copyDisplayMode(1)) == CGError(77); }},
      {"displays.beginConfiguration", [&] { return !p.displays->beginConfiguration(); }},
      {"displays.configureMirror",
       [&] { return p.displays->configureMirror(*p.displays->beginConfiguration(), 1, 0) == CGError(77); }},
      {"displays.declareActivity", [&] { return !p.displays->declareUserActivity("x"); }},
      {"displays.applySettings",
       [&] {
         auto vd = p.displays->createVirtualDisplay({"V", 100, 100, {}, 1, 2, 3});
         return vd && !vd->applySettings({false, {{100, 100, 60}}});
       }},
      {"displays.register",
       [&] {
         auto vd = p.displays->createVirtualDisplay({"V", 100, 100, {}, 1, 2, 3});
         EXPECT_TRUE(vd && vd->applySettings({false, {{100, 100, 60}}}));
         driver.runFor(10s);
         return p.displays->bounds(vd->displayID()).width == 0;
       }},
      {"displays.mainSwitch",
       [&] {
         auto vd = p.displays->createVirtualDisplay({"V", 100, 100, {}, 1, 2, 3});
         EXPECT_TRUE(vd && vd->applySettings({false, {{100, 100, 60}}}));
         driver.runUntilIdle();
         auto c = p.displays->beginConfiguration();
         EXPECT_EQ(p.displays->configureMirror(*c, 1, vd->displayID()), CGError::success);
         EXPECT_EQ(p.displays->completeConfiguration(*c, ConfigureOption::forAppOnly), CGError::success);
         driver.runFor(10s);
         bool stuck = p.displays->mainDisplay() == 1;
         c = p.displays->beginConfiguration();
         p.displays->configureMirror(*c, 1, kCGNullDirectDisplay);
         p.displays->completeConfiguration(*c, ConfigureOption::forAppOnly);
         driver.runUntilIdle();
         return stuck;
       }},
      {"workspace.open",
       [&] {
         std::optional<Result<RunningApplication>> r;
         p.workspace->open({}, "/Applications/TextPad.app", {}, done(r));
         driver.runUntilIdle();
         return r && !r->ok() && r->error().code == 77;
       }},
      {"events.create.mouse", [&] { return !p.eventTap->createMouseEvent(EventType::mouseMoved, {}, MouseButton::left); }},
      {"events.create.keyboard", [&] { return !p.eventTap->createKeyboardEvent(0, true); }},
      {"events.create.scroll", [&] { return !p.eventTap->createScrollWheelEvent(ScrollUnit::pixel, 1, 1, 0, 0); }},
      {"events.create.blank", [&] { return !p.eventTap->createEvent(); }},
      {"events.warp", [&] { return !p.eventTap->warpMouseCursorPosition({1, 1}); }},
      {"events.windowLocationSetter", [&] { return !p.eventTap->hasWindowLocationSetter(); }},
      {"capture.content",
       [&] {
         std::optional<Result<ShareableContent>> r;
         p.screenCapture->shareableContent(false, true, done(r));
         driver.runUntilIdle();
         return r && !r->ok() && r->error().code == 77;
       }},
      {"capture.addScreenOutput",
       [&] { return p.screenCapture->makeStream(window, cfg, {})->addOutput(StreamOutputType::screen).has_value(); }},
      {"capture.addAudioOutput",
       [&] { return p.screenCapture->makeStream(window, cfg, {})->addOutput(StreamOutputType::audio).has_value(); }},
      {"capture.start",
       [&] {
         auto s = p.screenCapture->makeStream(window, cfg, {});
         std::optional<std::optional<PlatformError>> r;
         s->startCapture([&](auto e) { r = e; });
         driver.runUntilIdle();
         return r && *r && (*r)->code == 77;
       }},
      {"capture.update", [&] { return streamCall([&](CaptureStream& s, DoneCompletion d) { s.updateConfiguration(cfg, d); }); }},
      {"capture.filter", [&] { return streamCall([&](CaptureStream& s, DoneCompletion d) { s.updateContentFilter(window, d); }); }},
      {"capture.stop", [&] { return streamCall([&](CaptureStream& s, DoneCompletion d) { s.stopCapture(d); }); }},
      {"capture.still",
       [&] {
         std::optional<Result<FrameSample>> r;
         p.screenCapture->captureSample(window, cfg, done(r));
         driver.runUntilIdle();
         return r && !r->ok() && r->error().code == 77;
       }},
      {"lock.now", [&] { return p.screenLock->lockScreenImmediate() == 77 && !mac->isLocked(); }},
      {"lock.session", [&] { return !p.screenLock->sessionDictionary(); }},
  };
  for (auto& c : cases) {
    mac->clearFaults();
    mac->inject(c.operation, {77, "injected", 1, std::nullopt});
    EXPECT_TRUE(c.failed()) << c.operation;
    // One call only: the next one works again.
    EXPECT_FALSE(c.failed()) << c.operation << " (second call)";
  }
}

TEST_F(SimFixture, FaultsCanBeLimitedToOneProcess) {
  mac->inject("workspace.activate", {-1, "", -1, 402});
  EXPECT_TRUE(p.workspace->activate(403));
  EXPECT_FALSE(p.workspace->activate(402));
  EXPECT_FALSE(p.workspace->activate(402));
  mac->clearFaults();
  EXPECT_TRUE(p.workspace->activate(402));
}

}  // namespace platform::sim::testing

namespace platform::sim::testing {

TEST_F(SimFixture, TheJournalKeepsItsMostRecentEntriesOnly) {
  mac->clearJournal();
  for (int i = 0; i < 100001; ++i) mac->bump(101);
  auto j = mac->journal();
  EXPECT_LE(j.size(), 100000u);
  EXPECT_GE(j.size(), 75000u);
  mac->bump(102);
  EXPECT_EQ(mac->journal().back().detail.at("window").to_number<int64_t>(), 102);
}

}  // namespace platform::sim::testing
