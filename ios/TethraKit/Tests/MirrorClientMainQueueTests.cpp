// What the client hands to its main strand: host messages and jobs in the
// order they came, all of them since the last turn in one turn, and a receive
// loop that waits for that turn only when the queue holds its bound.
#include <future>

#include "MirrorClientTestKit.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"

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

TEST_F(MirrorClientTest, TheReceiveLoopWaitsForTheMainStrandOnlyWhenItsQueueIsFull) {
  boost::asio::io_context linkContext;
  auto link = std::make_shared<MailboxLink>(linkContext);
  MirrorClientProbe::adoptWinner(*client, link, R"({"type":"auth_ok","name":"Mac","version":"1.0"})");
  main.restart();
  main.poll();
  const int total = int(3 * MirrorClientProbe::mainQueueLimit + 10);
  for (int i = 0; i < total; ++i) link->box.arrive(MirrorLinkMessage::ofText(errorText(i)));
  // The main strand does not run: the loop takes messages until the queue is full, then waits.
  linkContext.restart();
  linkContext.poll();
  EXPECT_EQ(link->box.held().messages, std::size_t(total) - MirrorClientProbe::mainQueueLimit);
  main.restart();
  EXPECT_EQ(main.poll(), 1u);
  EXPECT_EQ(client->lastError(), std::to_string(MirrorClientProbe::mainQueueLimit - 1)) << "handled in order, in one turn";
  // Each turn lets the loop go on; everything arrives, in order.
  for (int round = 0; round < 10 && link->box.held().messages > 0; ++round) {
    linkContext.restart();
    linkContext.poll();
    main.restart();
    main.poll();
  }
  EXPECT_EQ(link->box.held().messages, 0u);
  EXPECT_EQ(client->lastError(), std::to_string(total - 1));
  client->disconnect();
}

// Pictures a message brings are decoded in the main strand's turn that applies the message: the
// folder page's icons, the apps' icons and the wallpaper are there once that turn has run, the
// later answer's last.
TEST_F(MirrorClientTest, IconsOfFolderAnswersAreDecodedInTheTurnThatAppliesThem) {
  auto answer = [](int side) {
    return json::serialize(json::object{{"type", "folder"}, {"id", "nobody"}, {"ok", true}, {"path", "/"},
                                        {"icons", {{"com.a", mirrorclienttest::jpegText(9, side)}}}});
  };
  client->handleControl(answer(8));
  client->handleControl(answer(16));
  main.restart();
  main.poll();
  auto icon = client->findChannel().icons().image("com.a");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 16) << "the later answer's icon is the one kept";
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
