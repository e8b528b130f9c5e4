// The clipboard on devices, on the stand-in Mac in virtual time: two devices
// (one with two connections) on a recording channel, greeted, told of the
// owner's copies once each, pasting, copying and cutting through the Mac's
// keys, fetching and uploading images in parts, and the driver's seat.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "../Engine/EngineFixture.h"
#include "ClipboardImages.h"
#include "CorvaneCore/Base64.h"
#include "CorvaneEngine/Bridge/InputInjector.h"
#include "CorvaneEngine/Clipboard/ClipboardFeed.h"
#include "CorvaneEngine/Clipboard/SystemClipboard.h"
#include "CorvaneEngine/Sessions/DriverSeat.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
namespace img = corvane::clipboard_images;

namespace clipboard_feed_test {

constexpr ViewerId padA = 1;    // device A
constexpr ViewerId phoneB = 2;  // device B
constexpr ViewerId padA2 = 3;   // device A's second connection
constexpr ViewerId agent = 4;
constexpr ViewerId pane = 5;
constexpr platform::WindowNumber textPadWindow = 101;

class ClipboardFeedTest : public ::testing::Test {
 public:
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<InputInjector> input = InputInjector::make(ctx, mac);
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::unique_ptr<DriverSeat> seat;
  std::shared_ptr<ClipboardFeed> feed;
  std::vector<std::string> logs;
  std::vector<ViewerId> broughtForward;

  void SetUp() override {
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    seat = std::make_unique<DriverSeat>(*core, DriverSeat::Hooks{});
    for (const ViewerId v : {padA, phoneB, padA2, agent, pane}) channel->authenticate(v);
    channel->name(padA, "iPad");
    channel->name(padA2, "iPad");
    channel->name(phoneB, "iPhone");
    core->withViewer(padA, [](Viewer& v) { v.deviceId = "device-a"; });
    core->withViewer(padA2, [](Viewer& v) { v.deviceId = "device-a"; });
    core->withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
    core->withViewer(pane, [](Viewer& v) { v.role = std::string(Viewer::paneRole); });

    ClipboardFeed::Services s;
    s.clipboard = std::make_shared<SystemClipboard>(mac->platform().pasteboard);
    s.takesTheMac = [this](ViewerId v, bool takeover, std::string what) -> boost::asio::awaitable<bool> {
      const bool ok = co_await seat->takesTheMac(v, takeover, std::move(what));
      co_return ok;
    };
    s.bringFocusedTabForward = [this](ViewerId v) -> boost::asio::awaitable<void> {
      broughtForward.push_back(v);
      co_return;
    };
    s.keyStroke = [this](std::string_view name, const std::vector<KeyModifier>& modifiers) {
      return input->key(name, modifiers);
    };
    feed = ClipboardFeed::make(*core, std::move(s));
  }
  void TearDown() override {
    // Let the watch see nobody and end.
    for (const ViewerId v : {padA, phoneB, padA2, agent, pane}) channel->leave(v);
    driver.runFor(std::chrono::seconds(2));
  }

  void greetAll() {
    for (const ViewerId v : {padA, phoneB, padA2, agent, pane}) feed->greet(v);
    driver.runFor(std::chrono::milliseconds(10));
  }
  void request(ViewerId v, ClientMessage m) {
    core->handler(m.kind())(v, m);
    driver.runFor(std::chrono::seconds(3));
  }
  void clipboard(ViewerId v, std::string id, ClipboardAction::Paste paste) {
    request(v, ClientMessage{client::Clipboard{std::move(id), ClipboardAction{std::move(paste)}}});
  }
  template <class A>
  void clipboard(ViewerId v, std::string id, A action) {
    request(v, ClientMessage{client::Clipboard{std::move(id), ClipboardAction{action}}});
  }
  std::vector<boost::json::object> sent(ViewerId to, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (const auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  std::vector<std::string> logsWith(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& l : logs)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }
  // The moment of the first journal entry of that kind (and key combination) after `from`.
  // When the Mac journaled `kind`; for a key press ("shortcut" with `keys`), whether the app's
  // own shortcuts or a key equivalent of its menus took it.
  std::optional<HostClock::time_point> journalAt(const std::string& kind, std::optional<std::string> keys = {}) const {
    for (const auto& e : mac->journal(kind))
      if (!keys || e.detail.at("keys").as_string() == *keys) return e.at;
    if (keys && kind == "shortcut") return journalAt("menu.keyEquivalent", keys);
    return std::nullopt;
  }
  void selectAllInTextPad() {
    input->key("a", {KeyModifier::command});
    driver.runFor(std::chrono::milliseconds(10));
  }
};

}  // namespace clipboard_feed_test

using namespace clipboard_feed_test;

TEST_F(ClipboardFeedTest, PeersAreGreetedAndEachDeviceIsToldOnceOfAnOwnersCopy) {
  mac->ownerCopiesText("start");
  greetAll();
  for (const ViewerId v : {padA, phoneB, padA2}) {
    const auto greeting = sent(v, "clipboard");
    ASSERT_EQ(greeting.size(), 1u) << v;
    EXPECT_TRUE(greeting[0].at("initial").as_bool());
    EXPECT_EQ(greeting[0].at("text").as_string(), "start");
  }
  EXPECT_TRUE(sent(agent, "clipboard").empty());
  EXPECT_TRUE(sent(pane, "clipboard").empty());
  EXPECT_EQ(logsWith("acesso do Mac"), (std::vector<std::string>{"clipboard · acesso do Mac: padrão"}));

  // The greeted count is already held: the first ticks tell nobody.
  driver.runFor(std::chrono::seconds(3));
  EXPECT_TRUE(logsWith("Mac mudou").empty());

  const auto count = mac->ownerCopiesText("olá mundo");
  driver.runFor(std::chrono::seconds(3));
  for (const ViewerId v : {padA, phoneB, padA2}) {
    const auto told = sent(v, "clipboard");
    ASSERT_EQ(told.size(), 2u) << v;
    EXPECT_FALSE(told[1].contains("initial"));
    EXPECT_EQ(told[1].at("count").as_int64(), count);
    EXPECT_EQ(told[1].at("text").as_string(), "olá mundo");
  }
  EXPECT_EQ(logsWith("Mac mudou"),
            (std::vector<std::string>{"clipboard · Mac mudou · count " + std::to_string(count) +
                                      " · 9 caracteres → 2 aparelho(s)"}));
  EXPECT_TRUE(feed->watching());

  // A copy from another device is announced as such.
  mac->ownerCopies({platform::PasteboardItem{{{platform::kPasteboardTypeString, "far"}}}}, true);
  driver.runFor(std::chrono::seconds(2));
  const auto remote = sent(phoneB, "clipboard");
  ASSERT_EQ(remote.size(), 3u);
  EXPECT_TRUE(remote[2].at("remote").as_bool());
  EXPECT_NE(logs.back().find("veio da área de transferência universal → 2 aparelho(s)"), std::string::npos);

  // Content with neither text nor a picture is announced with neither.
  const auto bareCount = mac->ownerCopies({platform::PasteboardItem{{{"com.example.private", "x"}}}});
  driver.runFor(std::chrono::seconds(2));
  const auto bare = sent(phoneB, "clipboard");
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_FALSE(bare[3].contains("text"));
  EXPECT_FALSE(bare[3].contains("item"));
  EXPECT_EQ(logs.back(), "clipboard · Mac mudou · count " + std::to_string(bareCount) + " · sem texto → 2 aparelho(s)");
}

TEST_F(ClipboardFeedTest, TheWatchStopsWhenOnlyTheAssistantRemainsAndAPaneKeepsItAlive) {
  greetAll();
  EXPECT_TRUE(feed->watching());
  for (const ViewerId v : {padA, phoneB, padA2}) channel->leave(v);
  driver.runFor(std::chrono::seconds(3));
  EXPECT_TRUE(feed->watching()) << "a pane keeps the watch running";
  mac->ownerCopiesText("unseen");
  driver.runFor(std::chrono::seconds(2));
  EXPECT_TRUE(logsWith("Mac mudou").empty()) << "a pane is never told";
  channel->leave(pane);
  driver.runFor(std::chrono::seconds(2));
  EXPECT_FALSE(feed->watching());
  // The next greeting starts a new watch; the access line is not repeated.
  channel->authenticate(phoneB);
  feed->greet(phoneB);
  EXPECT_TRUE(feed->watching());
  EXPECT_EQ(logsWith("acesso do Mac").size(), 1u);
}

TEST_F(ClipboardFeedTest, APasteWritesThePasteboardBeforeCommandVAndIsNotEchoed) {
  greetAll();
  mac->clearJournal();
  clipboard(padA, "p1", ClipboardAction::Paste{"abc"});

  const auto written = journalAt("pasteboard.write");
  const auto pressed = journalAt("shortcut", "cmd+v");
  ASSERT_TRUE(written && pressed);
  EXPECT_EQ(*pressed - *written, std::chrono::milliseconds(60));
  EXPECT_NE(mac->textOf(textPadWindow)->find("abc"), std::string::npos);
  EXPECT_EQ(broughtForward, (std::vector<ViewerId>{padA}));

  const auto answer = sent(padA, "clipboard_result");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].at("id").as_string(), "p1");
  EXPECT_EQ(answer[0].at("count").as_int64(), mac->changeCount());
  EXPECT_EQ(logsWith("colar"), (std::vector<std::string>{"clipboard · colar 3 caracteres de iPad"}));
  // The watch takes the write for the host's own: nobody is told.
  for (const ViewerId v : {padA, phoneB, padA2}) EXPECT_EQ(sent(v, "clipboard").size(), 1u) << v;
  EXPECT_TRUE(logsWith("Mac mudou").empty());

  // A paste of what the Mac holds presses at once and answers the current count.
  mac->clearJournal();
  clipboard(padA, "p2", ClipboardAction::Paste{});
  EXPECT_TRUE(mac->journal("pasteboard.write").empty());
  // TextPad's Edit menu holds Command-V: the press runs its Paste.
  const auto pastes = mac->journal("menu.keyEquivalent");
  ASSERT_EQ(pastes.size(), 1u);
  EXPECT_EQ(pastes[0].detail.at("title").as_string(), "Paste");
  EXPECT_EQ(sent(padA, "clipboard_result").back().at("count").as_int64(), mac->changeCount());
}

TEST_F(ClipboardFeedTest, ACopyAnswersTheRequesterAndTellsOnlyTheOthers) {
  greetAll();
  selectAllInTextPad();
  clipboard(phoneB, "c1", ClipboardAction::Copy{});
  const auto answer = sent(phoneB, "clipboard_result");
  ASSERT_EQ(answer.size(), 1u);
  const std::string whole = *mac->textOf(textPadWindow);
  EXPECT_EQ(answer[0].at("text").as_string(), whole);
  EXPECT_EQ(answer[0].at("count").as_int64(), mac->changeCount());
  EXPECT_EQ(sent(phoneB, "clipboard").size(), 1u) << "B holds what it copied; only its greeting";
  for (const ViewerId v : {padA, padA2}) {
    const auto told = sent(v, "clipboard");
    ASSERT_EQ(told.size(), 2u) << v;
    EXPECT_EQ(told[1].at("text").as_string(), whole);
  }
  driver.runFor(std::chrono::seconds(3));
  EXPECT_EQ(sent(padA, "clipboard").size(), 2u) << "the watch does not tell again";

  // A cut takes the text out of the editor.
  selectAllInTextPad();
  clipboard(phoneB, "x1", ClipboardAction::Cut{});
  EXPECT_EQ(sent(phoneB, "clipboard_result").back().at("text").as_string(), whole);
  EXPECT_EQ(mac->textOf(textPadWindow), "");
  EXPECT_EQ(sent(padA, "clipboard").size(), 3u);
  EXPECT_EQ(sent(phoneB, "clipboard").size(), 1u);
}

TEST_F(ClipboardFeedTest, ACopyThatChangesNothingAnswersAfterTheWait) {
  greetAll();
  const auto before = mac->changeCount();
  // The Finder copies nothing on Command-C: bring it to the front first.
  mac->activate(303);
  driver.runFor(std::chrono::milliseconds(10));
  const auto started = HostClock::now();
  request(phoneB, ClientMessage{client::Clipboard{"c0", ClipboardAction{ClipboardAction::Copy{}}}});
  const auto answer = sent(phoneB, "clipboard_result");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].at("count").as_int64(), before);
  EXPECT_EQ(logsWith("copy de"), (std::vector<std::string>{"clipboard · copy de iPhone · nada novo"}));
  EXPECT_GE(HostClock::now() - started, ClipboardFeed::changeWait);
}

// The watch's tick and a copy's wait for the change count the machine's sleep:
// a sleep as long as each ends it while the host clock stands still.
TEST_F(ClipboardFeedTest, TheWatchTickAndTheCopyWaitCountTheMachinesSleep) {
  greetAll();
  const auto count = mac->ownerCopiesText("asleep");
  driver.poll();
  const auto before = HostClock::now();
  driver.sleepMachine(ClipboardFeed::watchTick);
  driver.poll();
  EXPECT_EQ(HostClock::now(), before);
  ASSERT_EQ(sent(padA, "clipboard").size(), 2u) << "the tick the sleep covered looked";
  EXPECT_EQ(sent(padA, "clipboard")[1].at("count").as_int64(), count);

  mac->activate(303);  // the Finder copies nothing on Command-C
  driver.runFor(std::chrono::milliseconds(10));
  const ClientMessage copy{client::Clipboard{"c9", ClipboardAction{ClipboardAction::Copy{}}}};
  core->handler(ClientKind::clipboard)(phoneB, copy);
  driver.runFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(sent(phoneB, "clipboard_result").empty());
  driver.sleepMachine(ClipboardFeed::changeWait);
  driver.runFor(ClipboardFeed::changePoll * 2);
  EXPECT_EQ(sent(phoneB, "clipboard_result").size(), 1u) << "the wait ends with the sleep, not 1.5 s later";
}

TEST_F(ClipboardFeedTest, AnImageCopyIsAnnouncedAndFetchedInParts) {
  greetAll();
  const auto png = img::noisePng(1100, 1000);
  ASSERT_GT(png.size(), size_t(FileTransfer::partBytes));
  const auto count = mac->ownerCopiesImage(png, "public.png");
  driver.runFor(std::chrono::seconds(2));
  const auto told = sent(padA, "clipboard");
  ASSERT_EQ(told.size(), 2u);
  const auto& item = told[1].at("item").as_object();
  const std::string id = "clipboard-" + std::to_string(count);
  EXPECT_EQ(item.at("id").as_string(), id);
  EXPECT_EQ(item.at("uti").as_string(), "public.png");
  EXPECT_EQ(item.at("size").as_int64(), int64_t(png.size()));
  EXPECT_EQ(item.at("width").as_int64(), 1100);
  EXPECT_EQ(item.at("height").as_int64(), 1000);
  EXPECT_NE(logsWith("Mac mudou").at(0).find("imagem 1100×1000 · " + std::to_string(png.size() / 1024) + " kB"),
            std::string::npos);

  const auto size = int64_t(png.size());
  struct Case {
    std::string id;
    int64_t offset;
    std::optional<int64_t> length;
    std::optional<int64_t> bytes;  // none: refused
  };
  const std::vector<Case> cases = {
      {id, 0, 10, 10},
      {id, 0, std::nullopt, FileTransfer::partBytes},
      {id, 0, 10'000'000, FileTransfer::partBytes},
      {id, FileTransfer::partBytes, std::nullopt, size - FileTransfer::partBytes},
      {id, size, 10, 0},
      {id, size + 1, 10, std::nullopt},
      {id, -1, 10, std::nullopt},
      {"clipboard-" + std::to_string(count - 1), 0, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    request(padA, ClientMessage{client::FilePart{c.id, c.offset, c.length}});
    const auto answer = channel->objectsTo(padA).back();
    EXPECT_EQ(answer.at("id").as_string(), c.id);
    EXPECT_EQ(answer.at("offset").as_int64(), c.offset);
    if (!c.bytes) {
      EXPECT_EQ(answer.at("error").as_string(), ClipboardFeed::itemGone) << c.offset;
      continue;
    }
    EXPECT_EQ(answer.at("name").as_string(), "Clipboard.png");
    EXPECT_EQ(answer.at("mime").as_string(), "image/png");
    EXPECT_EQ(answer.at("size").as_int64(), size) << "the whole file's size";
    const auto part = Base64::decode(answer.at("data").as_string());
    ASSERT_TRUE(part);
    EXPECT_EQ(int64_t(part->size()), *c.bytes) << c.offset;
    if (!part->empty()) EXPECT_EQ(std::string(part->begin(), part->end()), png.substr(size_t(c.offset), part->size()));
  }

  // A text copied afterwards comes without an item; the image stays fetchable.
  mac->ownerCopiesText("after");
  driver.runFor(std::chrono::seconds(2));
  EXPECT_FALSE(sent(padA, "clipboard").back().contains("item"));
  request(padA, ClientMessage{client::FilePart{id, 0, 4}});
  EXPECT_EQ(channel->objectsTo(padA).back().at("name").as_string(), "Clipboard.png");
}

TEST_F(ClipboardFeedTest, AnUploadedImageIsPastedByItsOwnerOnly) {
  greetAll();
  const auto jpeg = img::jpeg(40, 30);
  const auto total = int64_t(jpeg.size());
  const std::vector<uint8_t> bytes(jpeg.begin(), jpeg.end());
  const auto half = bytes.size() / 2;
  auto put = [&](ViewerId v, int64_t offset, std::vector<uint8_t> data) {
    request(v, ClientMessage{client::ClipboardPut{"u1", offset, total, "public.jpeg", std::move(data)}});
    return sent(v, "clipboard_put_result").back();
  };
  auto first = put(padA, 0, {bytes.begin(), bytes.begin() + long(half)});
  EXPECT_EQ(first.at("next").as_int64(), int64_t(half));
  ASSERT_EQ(logsWith("chegando").size(), 1u);
  EXPECT_EQ(logsWith("chegando")[0], "clipboard · imagem de iPad chegando · " + std::to_string(total / 1024) + " KB");

  // Not complete yet: refused, and the upload stays.
  clipboard(padA, "early", ClipboardAction::PasteUpload{"u1"});
  EXPECT_EQ(sent(padA, "clipboard_result").back().at("error").as_string(), "upload_incomplete");
  auto second = put(padA, int64_t(half), {bytes.begin() + long(half), bytes.end()});
  EXPECT_EQ(second.at("next").as_int64(), total);
  EXPECT_EQ(logsWith("chegando").size(), 1u) << "later parts are not logged";

  // Another connection of the same device names the upload: it is not its own.
  clipboard(padA2, "other", ClipboardAction::PasteUpload{"u1"});
  EXPECT_EQ(sent(padA2, "clipboard_result").back().at("error").as_string(), "upload_incomplete");

  mac->clearJournal();
  clipboard(padA, "mine", ClipboardAction::PasteUpload{"u1"});
  const auto answer = sent(padA, "clipboard_result").back();
  EXPECT_FALSE(answer.contains("error"));
  EXPECT_EQ(answer.at("count").as_int64(), mac->changeCount());
  const auto items = mac->platform().pasteboard->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data.at("public.jpeg"), jpeg);
  EXPECT_TRUE(items[0].data.count("public.png")) << "a PNG rendition beside it";
  EXPECT_EQ(*journalAt("shortcut", "cmd+v") - *journalAt("pasteboard.write"), std::chrono::milliseconds(60));
  driver.runFor(std::chrono::seconds(2));
  EXPECT_TRUE(logsWith("Mac mudou").empty());

  // Taken: a second paste of the same id finds nothing.
  clipboard(padA, "again", ClipboardAction::PasteUpload{"u1"});
  EXPECT_EQ(sent(padA, "clipboard_result").back().at("error").as_string(), "upload_incomplete");
}

TEST_F(ClipboardFeedTest, UploadsGoWithTheirConnectionAndBadPartsAreRefused) {
  const std::vector<uint8_t> data(100, 7);
  request(padA, ClientMessage{client::ClipboardPut{"u2", 0, 200, "public.png", data}});
  core->hooks.departure[static_cast<std::size_t>(DepartureStep::clipboardUploads)](padA);
  request(padA, ClientMessage{client::ClipboardPut{"u2", 100, 200, "public.png", data}});
  EXPECT_EQ(sent(padA, "clipboard_put_result").back().at("error").as_string(), "out_of_order");

  request(padA, ClientMessage{client::ClipboardPut{"u3", 0, ClipboardItemInfo::maxBytes + 1, "public.png", data}});
  EXPECT_EQ(sent(padA, "clipboard_put_result").back().at("error").as_string(), "too_big");
  EXPECT_TRUE(logsWith("chegando").size() == 1u) << "only the accepted first part was logged";

  // The assistant's viewer is ignored.
  request(agent, ClientMessage{client::ClipboardPut{"u4", 0, 200, "public.png", data}});
  EXPECT_TRUE(sent(agent, "clipboard_put_result").empty());
}

TEST_F(ClipboardFeedTest, OnlyTheDriverActsEvenToRead) {
  greetAll();
  clipboard(padA, "r1", ClipboardAction::Read{});
  const auto read = sent(padA, "clipboard_result");
  ASSERT_EQ(read.size(), 1u) << "nobody drove: A's request claimed the Mac";
  EXPECT_EQ(read[0].at("count").as_int64(), mac->changeCount());
  EXPECT_TRUE(core->drives(padA));

  for (auto action : {ClipboardAction{ClipboardAction::Read{}}, ClipboardAction{ClipboardAction::Paste{"x"}}}) {
    mac->clearJournal();
    request(phoneB, ClientMessage{client::Clipboard{"b", action}});
    const auto refused = sent(phoneB, "clipboard_result").back();
    EXPECT_EQ(refused.at("error").as_string(), ClipboardFeed::driverRefusal);
    EXPECT_TRUE(mac->journal("pasteboard.write").empty());
  }
  // A's second connection is the same device: it drives too.
  clipboard(padA2, "r2", ClipboardAction::Read{});
  EXPECT_FALSE(sent(padA2, "clipboard_result").back().contains("error"));
  // The assistant's requests are dropped without an answer.
  clipboard(agent, "r3", ClipboardAction::Read{});
  EXPECT_TRUE(sent(agent, "clipboard_result").empty());
}

TEST_F(ClipboardFeedTest, TextOverTheLimitIsRefused) {
  greetAll();
  clipboard(padA, "t1", ClipboardAction::TooLong{});
  EXPECT_EQ(sent(padA, "clipboard_result").back().at("error").as_string(), "text_too_long");
  EXPECT_EQ(logsWith("acima de"), (std::vector<std::string>{"clipboard · texto de iPad acima de 64 KB · recusado"}));
  EXPECT_TRUE(mac->journal("shortcut").empty());
  EXPECT_TRUE(mac->journal("menu.keyEquivalent").empty()) << "no paste was pressed";
}

TEST_F(ClipboardFeedTest, CopyFilesPassesThePolicyBeforeThePasteboard) {
  greetAll();
  const auto before = mac->changeCount();
  clipboard(padA, "f1", ClipboardAction::CopyFiles{{"relative/path"}});
  EXPECT_TRUE(sent(padA, "clipboard_result").back().contains("error"));
  EXPECT_EQ(mac->changeCount(), before);
}

TEST(ClipboardDeviceKeys, DeviceIdElseTheConnection) {
  boost::asio::io_context ctx;
  auto channel = std::make_shared<test::RecordingChannel>();
  EngineCore core(ctx, test::testConfig(), HostTrials{}, channel);
  auto feed = ClipboardFeed::make(core, {});
  core.withViewer(1, [](Viewer& v) { v.deviceId = "dev"; });
  EXPECT_EQ(feed->clipboardDevice(1), "dev");
  EXPECT_EQ(feed->clipboardDevice(2), "conexão-2");
  EXPECT_EQ(feed->clipboardDevice(3), "conexão-3") << "a second connection without an id is another key";
}
