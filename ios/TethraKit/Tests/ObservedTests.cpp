#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <map>

#include "TethraKit/Client/ClientRecords.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Tabs/ImageCodec.h"

using namespace tethra;

namespace observedtest {

struct Announcements {
  std::vector<std::string> seen;
  ObservationRegistrar::Handler handler() {
    return [this](std::string_view p, ObservationRegistrar::Phase phase) {
      seen.push_back(std::string(p) + (phase == ObservationRegistrar::Phase::willSet ? " will" : " did"));
    };
  }
};

struct NullLink : MirrorLink {
  std::string label() const override { return "x"; }
  MirrorPath path() const override { return MirrorPath::tunnel; }
  void resume() override {}
  void sendText(std::string, LinkCompletion) override {}
  void sendData(std::vector<uint8_t>, LinkCompletion) override {}
  void receive(LinkReceiver) override {}
  void sendPing(LinkCompletion) override {}
  void cancel() override {}
};

}  // namespace observedtest

using namespace observedtest;

TEST(Observed, EqualAssignmentsAreSilentAndChangesAnnouncedAroundTheStore) {
  auto registrar = ObservationRegistrar::make();
  Observed<std::vector<MirrorWindow>> windows(registrar, "windows");
  Observed<std::optional<int64_t>> active(registrar, "active");
  Announcements a;
  auto o1 = registrar->observe("windows", a.handler());
  auto o2 = registrar->observe("active", a.handler());

  std::vector<MirrorWindow> list{{1, "Mail", "Inbox"}, {2, "Notes", "Todo"}};
  windows = list;
  windows = list;  // same ids, apps and titles in the same order
  EXPECT_EQ(a.seen, (std::vector<std::string>{"windows will", "windows did"}));
  list[1].title = "Done";
  windows = list;
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  active = std::nullopt;  // absent over absent
  EXPECT_TRUE(a.seen.empty());
  active = 3;
  active = std::nullopt;  // absent over present
  EXPECT_EQ(a.seen.size(), 4u);

  a.seen.clear();
  windows.mutate([](auto& w) { w.push_back(w.back()); });  // in place: always announced
  EXPECT_EQ(a.seen, (std::vector<std::string>{"windows will", "windows did"}));
  EXPECT_EQ(windows.get().size(), 3u);
}

TEST(Observed, ClosuresAndLinksAreNeverEqual) {
  auto registrar = ObservationRegistrar::make();
  std::function<void()> hook = [] {};
  Observed<std::function<void()>> onEvent(registrar, "onEvent");
  auto link = std::make_shared<NullLink>();
  Observed<std::shared_ptr<MirrorLink>> current(registrar, "link");
  Observed<std::vector<std::shared_ptr<MirrorLink>>> candidates(registrar, "candidates");
  Announcements a;
  auto o1 = registrar->observe("onEvent", a.handler());
  auto o2 = registrar->observe("link", a.handler());
  auto o3 = registrar->observe("candidates", a.handler());
  onEvent = hook;
  onEvent = hook;
  current = link;
  current = link;
  candidates = {link};
  candidates = {link};
  EXPECT_EQ(a.seen.size(), 12u);
}

namespace observedtest {
// A picture of `width` x 1 pixels, every byte `shade`, decoded anew each call.
KitImage picture(int width, uint8_t shade) {
  auto image = std::make_shared<DecodedImage>();
  image->width = width;
  image->height = 1;
  image->rgba.assign(std::size_t(width) * 4, shade);
  return image;
}
}  // namespace observedtest

TEST(Observed, PicturesCompareByWhatTheyShowNotByWhichObjectHoldsIt) {
  const KitImage held = picture(2, 7);
  struct Case {
    const char* what;
    KitImage next;
    bool announced;
  } cases[] = {
      {"the same object", held, false},
      {"another object with the same pixels", picture(2, 7), false},
      {"one pixel byte differs", picture(2, 8), true},
      {"another size", picture(3, 7), true},
      {"no picture", KitImage{}, true},
  };
  for (const auto& c : cases) {
    auto registrar = ObservationRegistrar::make();
    Observed<KitImage> wallpaper(registrar, "wallpaper", held);
    Announcements a;
    auto o = registrar->observe("wallpaper", a.handler());
    wallpaper = c.next;
    EXPECT_EQ(!a.seen.empty(), c.announced) << c.what;
  }

  // Pictures inside records and tables compare the same way.
  auto registrar = ObservationRegistrar::make();
  TrashState trash{3, "Trash", picture(2, 1), picture(2, 2)};
  Observed<std::optional<TrashState>> shownTrash(registrar, "trash", trash);
  Observed<std::map<int64_t, KitImage>> thumbnails(registrar, "thumbnails",
                                                   std::map<int64_t, KitImage>{{4, picture(2, 5)}});
  Announcements a;
  auto o1 = registrar->observe("trash", a.handler());
  auto o2 = registrar->observe("thumbnails", a.handler());
  shownTrash = TrashState{3, "Trash", picture(2, 1), picture(2, 2)};
  thumbnails = std::map<int64_t, KitImage>{{4, picture(2, 5)}};
  EXPECT_TRUE(a.seen.empty());
  shownTrash = TrashState{3, "Trash", picture(2, 1), picture(2, 9)};
  thumbnails = std::map<int64_t, KitImage>{{4, picture(2, 6)}};
  EXPECT_EQ(a.seen, (std::vector<std::string>{"trash will", "trash did", "thumbnails will", "thumbnails did"}));

  // Two nones are equal; none and a picture are not, either way round.
  EXPECT_EQ(KitImage{}, KitImage{});
  EXPECT_NE(KitImage{}, picture(1, 0));
  EXPECT_NE(picture(1, 0), KitImage{});
  EXPECT_TRUE(KitImage{} == nullptr);
  EXPECT_FALSE(picture(1, 0) == nullptr);
}

TEST(ClientRecords, NoticesCarryRisingSerials) {
  auto first = VoiceMove::following(std::nullopt, boost::json::object{{"type", "voice_moved"}, {"device", "iPad"}});
  auto second = VoiceMove::following(first, boost::json::object{{"type", "voice_moved"}, {"device", "iPad"}});
  EXPECT_EQ(first.serial, 1);
  EXPECT_EQ(second.serial, 2);
  EXPECT_NE(first, second);
  auto registrar = ObservationRegistrar::make();
  Observed<std::optional<VoiceMove>> moved(registrar, "voiceMove");
  Announcements a;
  auto o = registrar->observe("voiceMove", a.handler());
  moved = first;
  moved = second;
  EXPECT_EQ(a.seen.size(), 4u);  // both notices are seen
  EXPECT_EQ(VoiceMove::following(second, {{"device", 3}}).device, "another device");

  auto yield = LocalYield::following(std::nullopt, {{"seconds", 8}});
  ASSERT_TRUE(yield);
  EXPECT_EQ(*yield, (LocalYield{8, 1}));
  EXPECT_FALSE(LocalYield::following(yield, {{"seconds", "8"}}));
  EXPECT_FALSE(LocalYield::following(yield, {}));
  EXPECT_EQ(LocalYield::following(yield, {{"seconds", 8}})->serial, 2);
}

TEST(ClientRecords, RescueTargetsByRoleTokenAndRoute) {
  IrohRoute withRescue{"n", std::nullopt, {}, 0, std::nullopt, std::nullopt, RescueRoute{std::string(64, 'b'), 7844},
                       std::nullopt};
  IrohRoute without = withRescue;
  without.rescue = std::nullopt;
  std::vector<std::string> hosts{"a", "b"};
  EXPECT_TRUE(RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", hosts));
  EXPECT_TRUE(RescueTarget::forRound(ConnectionRole::pane, withRescue, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::local, withRescue, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, withRescue, "", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, without, "tok", hosts));
  EXPECT_FALSE(RescueTarget::forRound(ConnectionRole::main, std::nullopt, "tok", hosts));
  EXPECT_NE(RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", {"a", "b"}),
            RescueTarget::forRound(ConnectionRole::main, withRescue, "tok", {"b", "a"}));
  EXPECT_NE((MirrorWindow{1, "Mail", "Inbox"}), (MirrorWindow{1, "Mail", "Sent"}));
}
