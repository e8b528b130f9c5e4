// What the client hands to its main strand: host messages and jobs in the
// order they came, all of them since the last turn in one turn, and a receive
// loop that asks for each next message from that strand.
#include <future>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneCore/ThreadPriority.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"
#include "TethraKit/Video/VideoIntake.h"
#include "TethraKit/Video/VideoRenderer.h"

namespace tethra {

namespace main_queue_tests {

std::string errorText(int n) { return R"({"type":"error","message":")" + std::to_string(n) + R"("})"; }

// A recording link whose messages come from a mailbox on a context of its own, as a real link's do.
class MailboxLink : public RecordingLink {
 public:
  explicit MailboxLink(boost::asio::io_context& ctx) : box(ctx, "queue-test") {}
  void receive(LinkReceiver receiver) override { box.receive(std::move(receiver)); }
  MirrorLinkMailbox box;
};

// A link that holds each send's completion until the test lets it go, as a socket still writing does.
class HoldingLink : public RecordingLink {
 public:
  std::vector<LinkCompletion> held;
  void sendText(std::string text, LinkCompletion completion) override {
    sent.push_back(std::move(text));
    held.push_back(std::move(completion));
  }
};

}  // namespace main_queue_tests

using namespace main_queue_tests;

TEST_F(MirrorClientTest, AMessageCountsAsUnsentUntilTheLinkIsDoneWithIt) {
  auto link = std::make_shared<HoldingLink>();
  MirrorClientProbe::adopt(*client, link);
  client->requestKeyframe();
  client->requestKeyframe();
  client->requestWindows();
  ASSERT_EQ(link->held.size(), 3u);
  EXPECT_EQ(client->unsentMessages(), 3);
  link->held[0](std::nullopt);
  EXPECT_EQ(client->unsentMessages(), 2) << "written";
  link->held[1](LinkError::from(std::make_error_code(std::errc::broken_pipe)));
  EXPECT_EQ(client->unsentMessages(), 1) << "failed: it will not leave either";
  link->held[1](std::nullopt);
  EXPECT_EQ(client->unsentMessages(), 1) << "a completion counts once";
  // A link dropped with the message still queued never calls back: the count goes with it.
  link->held.clear();
  EXPECT_EQ(client->unsentMessages(), 0);
}

TEST_F(MirrorClientTest, MessagesAreCountedByTypeAsTheyArriveTheDeskOnlyOnceItIsApplied) {
  EXPECT_EQ(client->received("apps"), 0);
  deliver(R"({"type":"apps","items":[]})");
  deliver(R"({"type":"apps","items":[]})");
  deliver(R"({"type":"no_such_message"})");
  EXPECT_EQ(client->received("apps"), 2) << "an empty list is an answer too";
  EXPECT_EQ(client->received("no_such_message"), 1) << "one the client does not read has still come";
  EXPECT_EQ(client->received("installed"), 0);
  // The desk is read off the main strand; it counts behind what it brought.
  client->handleControl(R"({"type":"desk","id":"d-1","items":[]})");
  EXPECT_EQ(client->received("desk"), 0);
  main.restart();
  main.poll();
  EXPECT_EQ(client->received("desk"), 1);
}

TEST_F(MirrorClientTest, MessagesAndJobsHandedOverBeforeATurnRunInOneTurnInOrder) {
  std::vector<std::string> seen;
  auto note = [&](MirrorClient& c) { seen.push_back(c.lastError().value_or("-")); };
  client->handleControl(errorText(1));
  MirrorClientProbe::runOnMain(*client, note);
  client->handleControl(errorText(2));
  client->handleControl(errorText(3));
  MirrorClientProbe::runOnMain(*client, note);
  client->handleControl(errorText(4));
  main.restart();
  EXPECT_EQ(main.poll(), 1u) << "one turn for everything handed over";
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(client->lastError(), "4");
  // A job queued from inside a turn runs in the next one, after what was handed over before it.
  MirrorClientProbe::runOnMain(*client, [&](MirrorClient& c) {
    MirrorClientProbe::runOnMain(c, note);
  });
  client->handleControl(errorText(5));
  main.restart();
  main.poll();
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "3", "5"}));
}

TEST_F(MirrorClientTest, TheReceiveLoopAsksForEachNextMessageFromTheMainStrandAndTimesEveryHop) {
  boost::asio::io_context linkContext;
  auto link = std::make_shared<MailboxLink>(linkContext);
  MirrorClientProbe::adoptWinner(*client, link, R"({"type":"auth_ok","name":"Mac","version":"1.0"})");
  main.restart();
  main.poll();
  auto renderer = client->videoIntake()->renderer();
  const auto opened = corvane::HostClock::wallNow();
  ASSERT_FALSE(renderer->tickTelemetry(opened, false)) << "opens the window";
  auto data = [](std::vector<uint8_t> b) { return MirrorLinkMessage::ofData(std::span<const uint8_t>(b)); };
  // Text, a bare still (no valid header), audio and a text that is not JSON: each one waits for the main strand.
  const std::vector<MirrorLinkMessage> arriving{
      MirrorLinkMessage::ofText(errorText(0)), data({0x01, 0x02, 0x03}),
      data(corvane::FrameHeader::tagged(std::vector<uint8_t>{0}, 2, corvane::FrameKind::audio, 0)), MirrorLinkMessage::ofText("not json"),
      MirrorLinkMessage::ofText(errorText(4))};
  for (const auto& m : arriving) link->box.arrive(m);
  for (std::size_t i = 0; i < arriving.size(); ++i) {
    link->box.drain();
    linkContext.restart();
    linkContext.poll();
    EXPECT_EQ(link->box.held().messages, arriving.size() - i - 1) << "one message taken while the main strand waits";
    // One turn: the next one, which the delivery thread may post while this
    // one runs, waits for the next round.
    main.restart();
    main.poll_one();
  }
  EXPECT_EQ(client->lastError(), "4") << "handled in order";
  auto window = renderer->tickTelemetry(opened + VideoTelemetry::reportEvery, false);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->hops, int64_t(arriving.size())) << "binary messages' hops are timed too";
  // A link that is no longer the adopted one is not asked again.
  link->box.arrive(MirrorLinkMessage::ofText(errorText(5)));
  link->box.arrive(MirrorLinkMessage::ofText(errorText(6)));
  link->box.drain();
  linkContext.restart();
  linkContext.poll();
  MirrorClientProbe::adopt(*client, std::make_shared<RecordingLink>());
  main.restart();
  main.poll();
  link->box.drain();
  linkContext.restart();
  linkContext.poll();
  EXPECT_EQ(link->box.held().messages, 1u);
  EXPECT_EQ(client->lastError(), "5");
  client->disconnect();
}

// The hop is timed on the clock that counts a sleep of the device, and the telemetry's window on
// the calendar: a device that sleeps while a message waits for the main strand shows it in both.
TEST_F(SendingClientTest, AHopAndItsWindowCountASleepOfTheDevice) {
  boost::asio::io_context linkContext;
  auto link = std::make_shared<MailboxLink>(linkContext);
  MirrorClientProbe::adoptWinner(*client, link, R"({"type":"auth_ok","name":"Mac","version":"1.0"})");
  driver->poll();
  auto renderer = client->videoIntake()->renderer();
  renderer->noteAck(false);  // dated by the renderer itself, it opens the window
  link->box.arrive(MirrorLinkMessage::ofText(errorText(1)));
  link->box.drain();
  linkContext.restart();
  linkContext.poll();
  driver->sleepMachine(std::chrono::milliseconds(300));
  driver->poll();
  EXPECT_EQ(client->lastError(), "1");
  auto window = renderer->interruptTelemetry(corvane::HostClock::wallNow());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->hops, 1);
  EXPECT_EQ(window->hopMaxMs, 300);
  EXPECT_DOUBLE_EQ(window->seconds, 0.3);
  client->disconnect();
  driver->poll();
}

// A client whose last other hold goes while its link's delivery thread is
// inside it ends on its main strand once that delivery is over: never on the
// delivery thread, nor on the thread that let it go.
TEST_F(MirrorClientTest, TheLastHoldLetGoDuringADeliveryEndsTheClientOnItsMainStrand) {
  boost::asio::io_context linkContext;
  auto link = std::make_shared<MailboxLink>(linkContext);
  ASSERT_TRUE(link->box.deliversOnOwnThread());
  MirrorClientProbe::adoptWinner(*client, link, R"({"type":"auth_ok","name":"Mac","version":"1.0"})");
  main.restart();
  main.poll();
  struct Witness {
    explicit Witness(std::atomic<std::thread::id>& at) : endedOn(at) {}
    ~Witness() { endedOn.store(std::this_thread::get_id()); }
    std::atomic<std::thread::id>& endedOn;
  };
  std::atomic<std::thread::id> endedOn{};
  std::atomic<std::thread::id> deliveredOn{};
  std::promise<void> inside, released;
  auto letGo = released.get_future();
  {
    auto witness = std::make_shared<Witness>(endedOn);
    client->setMediaSink({{}, {}, [&, witness](std::optional<int64_t>, std::vector<uint8_t>) {
                            deliveredOn = std::this_thread::get_id();
                            inside.set_value();
                            // Long enough for the last hold to go meanwhile when nothing holds it back.
                            letGo.wait_for(std::chrono::milliseconds(300));
                          }});
  }
  link->box.arrive(MirrorLinkMessage::ofData(std::vector<uint8_t>{0x01, 0x02, 0x03}));
  inside.get_future().wait();
  std::thread::id releasedOn;
  std::thread releaser([&, last = std::move(client)]() mutable {
    releasedOn = std::this_thread::get_id();
    last.reset();
    released.set_value();
  });
  releaser.join();
  link->box.drain();
  EXPECT_EQ(endedOn.load(), std::thread::id{}) << "not ended off its main strand";
  main.restart();
  main.poll();
  EXPECT_EQ(endedOn.load(), std::this_thread::get_id()) << "ended on the thread running its main strand";
  EXPECT_NE(deliveredOn.load(), std::this_thread::get_id()) << "the delivery ran on the link's own thread";
  EXPECT_NE(releasedOn, std::this_thread::get_id());
  // A message that arrives later finds nobody and is not an error.
  link->box.arrive(MirrorLinkMessage::ofText(errorText(1)));
  link->box.drain();
}

// A program lets its client go before its main context: the end another
// thread's last hold brings is waited for and runs on the program's thread;
// a hold kept past the wait leaves the client, and its end posts nothing to
// the context the program has let go.
TEST_F(MirrorClientTest, LettingGoWaitsForAnotherThreadsHoldAndThenPostsNothing) {
  struct Witness {
    explicit Witness(std::atomic<std::thread::id>& at) : endedOn(at) {}
    ~Witness() { endedOn.store(std::this_thread::get_id()); }
    std::atomic<std::thread::id>& endedOn;
  };
  std::atomic<std::thread::id> endedOn{};
  client->setMediaSink({{}, {}, [witness = std::make_shared<Witness>(endedOn)](std::optional<int64_t>,
                                                                              std::vector<uint8_t>) {}});
  std::thread briefly([held = std::shared_ptr<MirrorClient>(client)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.reset();
  });
  MirrorClient::letGo(client, std::chrono::seconds(10));
  EXPECT_EQ(endedOn.load(), std::this_thread::get_id()) << "ended before letGo returned, on the program's thread";
  briefly.join();

  boost::asio::io_context other;
  auto kept = MirrorClient::make(other, ConnectionRole::local);
  std::promise<void> release;
  std::thread past([held = std::shared_ptr<MirrorClient>(kept), until = release.get_future()]() mutable {
    until.wait();
    held.reset();
  });
  MirrorClient::letGo(kept, std::chrono::milliseconds(50));
  release.set_value();
  past.join();
  other.restart();
  EXPECT_EQ(other.poll(), 0u) << "its end posted nothing to the context let go";
}

// The receive loop holds its link weakly: an adopted link the client lets go
// while a delivery of it is under way ends where the client let it go, not on
// its own delivery thread once that delivery is over.
TEST_F(MirrorClientTest, ALinkLetGoDuringItsDeliveryEndsWhereTheClientLetsItGo) {
  struct WitnessedLink : MailboxLink {
    WitnessedLink(boost::asio::io_context& ctx, std::atomic<std::thread::id>& at) : MailboxLink(ctx), endedOn(at) {}
    ~WitnessedLink() override { endedOn.store(std::this_thread::get_id()); }
    std::atomic<std::thread::id>& endedOn;
  };
  boost::asio::io_context linkContext;
  std::atomic<std::thread::id> endedOn{};
  auto link = std::make_shared<WitnessedLink>(linkContext, endedOn);
  ASSERT_TRUE(link->box.deliversOnOwnThread());
  MirrorClientProbe::adoptWinner(*client, link, R"({"type":"auth_ok","name":"Mac","version":"1.0"})");
  main.restart();
  main.poll();
  std::promise<void> inside, over;
  client->setMediaSink({{}, {}, [&](std::optional<int64_t>, std::vector<uint8_t>) {
                          inside.set_value();
                          // The link goes meanwhile; its end waits for this delivery.
                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                          over.set_value();
                        }});
  link->box.arrive(MirrorLinkMessage::ofData(std::vector<uint8_t>{0x01, 0x02, 0x03}));
  inside.get_future().wait();
  client->disconnect();
  link.reset();
  EXPECT_EQ(endedOn.load(), std::this_thread::get_id()) << "ended at once, on the thread that let it go";
  ASSERT_EQ(over.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The delivery's follow-up on the main strand finds its link gone and asks nothing of it.
  main.restart();
  main.poll();
}

// Pictures a message brings are decoded in the main strand's turn that applies the message: the
// folder page's icons are there once that turn has run, the later answer's last, and the
// thumbnails' answer is read and counted in that same turn.
TEST_F(MirrorClientTest, FolderIconsAndThumbnailAnswersAreReadInTheMainStrandsTurnThatHandlesThem) {
  auto answer = [](int side) {
    return json::serialize(json::object{{"type", "folder"}, {"id", "nobody"}, {"ok", true}, {"path", "/"},
                                        {"icons", {{"com.a", mirrorclienttest::jpegText(9, side)}}}});
  };
  // The picture worker is held: nothing may wait for it.
  std::promise<void> release;
  KitBackground::decode([held = release.get_future().share()] { held.wait(); });
  std::optional<std::map<std::string, std::string>> thumbs;
  MirrorClientProbe::findChannel(*client).thumbnails.wait("t1", [&](auto outcome) {
    if (auto* got = std::get_if<0>(&outcome)) thumbs = *got;
  });
  client->handleControl(answer(8));
  client->handleControl(answer(16));
  client->handleControl(R"({"type":"thumbnails","id":"t1","ok":true,"items":{"/a":"QQ=="}})");
  main.restart();
  EXPECT_EQ(main.poll(), 1u);
  auto icon = client->findChannel().icons().image("com.a");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 16) << "the later answer's icon is the one kept";
  ASSERT_TRUE(thumbs);
  EXPECT_EQ(thumbs->count("/a"), 1u);
  EXPECT_EQ(client->received("thumbnails"), 1) << "counted as the dispatcher handles it";
  EXPECT_EQ(client->received("folder"), 2);
  release.set_value();
  KitBackground::drainDecodes();
}

// The kit's file work (the heavy cache's reads and writes, the trash icon's save) is long work
// nobody waits on, at the utility level; the conversation's pictures, decoded ahead of their
// showing, at the user-initiated level.
TEST(KitBackgroundWorkers, RunAtTheirPriorities) {
  std::optional<int> files, decodes;
  KitBackground::post([&] { files = corvane::ThreadPriority::currentNice(); });
  KitBackground::drain();
  KitBackground::decode([&] { decodes = corvane::ThreadPriority::currentNice(); });
  KitBackground::drainDecodes();
  EXPECT_EQ(files, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  EXPECT_EQ(decodes, corvane::ThreadPriority::niceFor(corvane::QueuePriority::userInitiated));
}

// A thumbnail request's pictures are decoded on the picture worker: the main
// strand hands the answer over and goes on, and the request returns once the
// worker has decoded them.
TEST_F(MirrorClientTest, ThumbnailRequestsDecodeTheirPicturesOnThePictureWorker) {
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  MirrorClientProbe::setConnected(*client, true);
  std::promise<void> release;
  KitBackground::decodeThumbnails(corvane::QueuePriority::userInitiated,
                                  [held = release.get_future().share()] { held.wait(); });
  auto thumbs = start(main, client->requestThumbnails({"/a.png", "/b.png"}));
  main.restart();
  main.poll();
  ASSERT_EQ(sent.size(), 1u);
  deliver(json::serialize(json::object{{"type", "thumbnails"},
                                       {"id", sent[0].at("id")},
                                       {"items", {{"/a.png", mirrorclienttest::jpegText(9, 12)}, {"/b.png", "bm90"}}}}));
  EXPECT_FALSE(thumbs.done()) << "the main strand never decodes the pictures itself";
  release.set_value();
  KitBackground::drainThumbnailDecodes();
  main.restart();
  main.poll();
  ASSERT_TRUE(thumbs.done());
  ASSERT_TRUE(std::holds_alternative<MirrorClient::Images>(*thumbs));
  const auto& images = std::get<MirrorClient::Images>(*thumbs);
  ASSERT_EQ(images.size(), 1u) << "a picture that does not decode is left out";
  EXPECT_EQ(images.at("/a.png")->width, 12);
}

TEST_F(MirrorClientTest, AppIconsAndTheWallpaperAreDecodedInTheTurnThatAppliesThem) {
  auto apps = [](const char* type, std::optional<int> side) {
    json::object item{{"bundleId", "com.a"}, {"name", "A"}, {"pid", 4}};
    if (side) item["icon"] = mirrorclienttest::jpegText(9, *side);
    return json::serialize(json::object{{"type", type}, {"items", json::array{item}}});
  };
  auto width = [](const std::vector<AppSummary>& list) {
    return list.size() == 1 && list[0].picture ? list[0].picture->width : 0;
  };
  auto wallpaper = [](int side) {
    return json::serialize(
        json::object{{"type", "wallpaper"}, {"image", mirrorclienttest::jpegText(30, side)}, {"id", "w" + std::to_string(side)}});
  };
  // The picture worker is held: nothing of these waits for it.
  std::promise<void> release;
  KitBackground::decode([held = release.get_future().share()] { held.wait(); });
  client->handleControl(apps("apps", 8));
  client->handleControl(apps("apps", 16));
  client->handleControl(apps("installed", 24));
  client->handleControl(wallpaper(40));
  client->handleControl(wallpaper(48));
  main.restart();
  main.poll();
  EXPECT_EQ(width(client->apps()), 16) << "the later list's icon is the one kept";
  EXPECT_EQ(width(client->installedApps()), 24);
  ASSERT_TRUE(client->wallpaper());
  EXPECT_EQ(client->wallpaper()->width, 48);
  EXPECT_EQ(client->wallpaperVersion(), 2);
  EXPECT_EQ(MirrorClientProbe::heavyState(*client).wallpaper, std::optional<std::string>("w48"));
  release.set_value();
  KitBackground::drainDecodes();
  // A list without a new icon shows the held one.
  client->handleControl(apps("apps", std::nullopt));
  main.restart();
  main.poll();
  EXPECT_EQ(width(client->apps()), 24) << "the icon cache holds the latest decoded icon of the app";
  // A picture that does not decode changes nothing.
  client->handleControl(json::serialize(json::object{{"type", "wallpaper"}, {"image", "bm90IGEgcGljdHVyZQ=="}}));
  main.restart();
  main.poll();
  EXPECT_EQ(client->wallpaperVersion(), 2);
}

TEST_F(MirrorClientTest, IconsOfAnAppearanceTheMacHasLeftAreDropped) {
  auto apps = [](const char* look, std::optional<int> side) {
    json::object item{{"bundleId", "com.a"}, {"name", "A"}};
    if (side) item["icon"] = mirrorclienttest::jpegText(9, *side);
    return json::serialize(json::object{{"type", "apps"}, {"appearance", look}, {"items", json::array{item}}});
  };
  client->handleControl(apps("light", 8));
  main.restart();
  main.poll();
  ASSERT_EQ(client->apps().size(), 1u);
  EXPECT_TRUE(client->apps()[0].picture) << "the first list with an appearance keeps its icons";
  client->handleControl(apps("dark", std::nullopt));
  main.restart();
  main.poll();
  ASSERT_EQ(client->apps().size(), 1u);
  EXPECT_FALSE(client->apps()[0].picture) << "a light icon is not shown for a dark Mac";
  EXPECT_TRUE(client->iconCache().empty());
}

}  // namespace tethra
