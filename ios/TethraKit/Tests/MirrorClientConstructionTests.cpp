// A client built for one Mac: what each role starts, the saved transcript,
// the push-token observer, the heavy cache of wallpaper and desk, and the
// wallpaper's adoption and fade in virtual time.
#include "CorvaneCore/IsoDate.h"
#include "MirrorClientTestKit.h"

#include <turbojpeg.h>

#include <cctype>
#include <filesystem>
#include <future>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Settings/KitDefaults.h"
#include "TethraKit/Settings/PushTokenStore.h"

using namespace mirrorclienttest;


std::vector<std::string> tethra::MirrorClientProbe::dispatchTable() {
  std::vector<std::string> types;
  for (const auto& [type, handler] : MirrorClient::Dispatch::table()) types.emplace_back(type);
  return types;
}

std::vector<std::string> tethra::MirrorClientProbe::dispatchLookupFaults() {
  const auto& table = MirrorClient::Dispatch::table();
  std::set<std::string_view> known;
  for (const auto& [type, handler] : table) known.insert(type);
  std::vector<std::string> faults;
  for (const auto& [type, handler] : table) {
    if (table.find(type) != handler) faults.push_back(std::string(type));
    std::string t(type);
    std::vector<std::string> near = {t + "x", t.substr(0, t.size() - 1), t.substr(1), " " + t};
    for (std::size_t i : {std::size_t(0), t.size() / 2, t.size() - 1}) {
      std::string changed = t;
      changed[i] = changed[i] == 'z' ? 'y' : 'z';
      near.push_back(changed);
      changed[i] = char(std::toupper(static_cast<unsigned char>(t[i])));
      near.push_back(changed);
    }
    // A known type among them was checked as itself above.
    for (const auto& n : near)
      if (!known.count(n) && table.find(n)) faults.push_back(n);
  }
  // Text the host never sends, byte for byte: an embedded NUL, no text at all.
  for (std::string_view odd : {std::string_view("meta\0", 5), std::string_view("tabs\0x", 6), std::string_view()})
    if (table.find(odd)) faults.push_back(std::string(odd));
  return faults;
}

namespace mirrorclientconstructiontest {

namespace fs = std::filesystem;

class MirrorClientBuilt : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    folder = fs::path(::testing::TempDir()) / ("mirror-client-built-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    KitDefaults::install(platform::makeMemoryDefaults());
  }
  void TearDown() override {
    KitBackground::drain();
    KitBackground::drainTranscripts();
    fs::remove_all(folder);
  }
  // Lets the background worker and then the main strand finish what they have.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      KitBackground::drain();
      KitBackground::drainTranscripts();
      main.restart();
      main.poll();
    }
  }
  HeavyCache cache() const { return HeavyCache::forMac("MAC-1", folder.string()); }
  AgentTranscriptStore store(const std::string& name = "transcript.json") const {
    return AgentTranscriptStore{(folder / name).string(), std::nullopt};
  }
  std::shared_ptr<MirrorClient> build(ConnectionRole role, bool withCache = true) {
    MirrorClient::Setup setup;
    setup.transcriptStore = store();
    if (withCache) setup.heavyCache = cache();
    return MirrorClient::make(main, role, std::move(setup));
  }
  fs::path folder;
};

}  // namespace mirrorclientconstructiontest

using namespace mirrorclientconstructiontest;

TEST_F(MirrorClientBuilt, OnlyTheMainRoleRestoresLoadsAndObserves) {
  struct Row {
    ConnectionRole role;
    bool starts;
  };
  cache().write(jpegText(90), "wallpaper.txt");
  for (auto [role, starts] : {Row{ConnectionRole::main, true}, Row{ConnectionRole::pane, false},
                              Row{ConnectionRole::local, false}}) {
    auto c = build(role);
    EXPECT_EQ(MirrorClientProbe::hasPushObserver(*c), starts);
    EXPECT_EQ(c->helloHave(true).contains("wallpaper"), starts);
    settle();
    EXPECT_EQ(MirrorClientProbe::transcriptLoaded(*c), starts);
    EXPECT_EQ(c->conversationEpoch(), starts ? 1 : 0);
    EXPECT_EQ(bool(c->wallpaper()), starts);
    EXPECT_FALSE(MirrorClientProbe::clipboardSync(*c));
  }
  // The assistant's own app builds its client with nothing: it reads and observes nothing.
  auto local = MirrorClient::make(main, ConnectionRole::local, MirrorClient::Setup{});
  settle();
  EXPECT_FALSE(MirrorClientProbe::transcriptLoaded(*local));
  EXPECT_FALSE(MirrorClientProbe::hasPushObserver(*local));
  EXPECT_NE(local->tag(), build(ConnectionRole::local)->tag());
}

TEST_F(MirrorClientBuilt, TheSavedTranscriptLosesToOneFromTheMac) {
  AgentTranscript saved;
  // Recent, so loading keeps it; whole seconds, so the saved form gives it back exactly.
  saved = saved.noticing("saved line", std::chrono::floor<std::chrono::seconds>(corvane::HostClock::wallNow()));
  store().save(saved);

  auto fresh = build(ConnectionRole::main);
  settle();
  EXPECT_EQ(fresh->agentTranscript(), saved);
  EXPECT_EQ(fresh->conversationEpoch(), 1);
  fresh->restoreTranscript();  // already loaded: nothing changes
  settle();
  EXPECT_EQ(fresh->conversationEpoch(), 1);

  // The Mac's history applied before the file is read wins; the file does not raise the epoch again.
  // (The transcript's own worker is held until the Mac's history is applied.)
  std::promise<void> release;
  KitBackground::transcript([held = release.get_future().share()] { held.wait(); });
  auto raced = build(ConnectionRole::main);
  raced->handleControl(
      R"({"type":"agent_history","id":"h7","entries":[{"kind":"say","text":"from the Mac","at":"2026-01-01T00:00:00Z"}]})");
  main.restart();
  main.poll();
  release.set_value();
  settle();
  EXPECT_EQ(raced->conversationEpoch(), 1);  // raised by the Mac's history, not by the file
  ASSERT_EQ(raced->agentTranscript().lines.size(), 1u);
  EXPECT_EQ(raced->agentTranscript().lines[0].text, "from the Mac");
  EXPECT_EQ(MirrorClientProbe::heavyState(*raced).history, std::optional<std::string>("h7"));
  // "history" is offered only once a transcript is loaded.
  EXPECT_EQ(raced->helloHave(true).at("history").as_string(), "h7");
  EXPECT_FALSE(raced->helloHave(false).contains("history"));

  // No file at all: an empty transcript, loaded, epoch 1.
  fs::remove(folder / "transcript.json");
  auto empty = build(ConnectionRole::main);
  settle();
  EXPECT_TRUE(MirrorClientProbe::transcriptLoaded(*empty));
  EXPECT_EQ(empty->conversationEpoch(), 1);
  EXPECT_EQ(empty->agentTranscript(), AgentTranscript{});
}

TEST_F(MirrorClientBuilt, PushTokenChangesResendRegistrationsWhileConnectedAndNeverAfterTheEnd) {
  auto c = build(ConnectionRole::main);
  std::vector<json::object> sent;
  c->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  PushTokenStore::setToken("tok-1");
  settle();
  EXPECT_TRUE(sent.empty());  // not connected yet
  MirrorClientProbe::setConnected(*c, true);
  PushTokenStore::setToken("tok-2");
  settle();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("type").as_string(), "push_token");
  c.reset();
  PushTokenStore::setToken("tok-3");  // the client is gone: nothing happens
  settle();
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(MirrorClientBuilt, AuthOkRegistersPushTokensOnlyInTheMainRole) {
  PushTokenStore::setToken("tok-1");
  for (auto role : {ConnectionRole::main, ConnectionRole::pane, ConnectionRole::local}) {
    client = MirrorClient::make(main, role);
    std::vector<std::string> types;
    client->onSendForTests([&](const json::object& m) { types.emplace_back(m.at("type").as_string()); });
    deliver(encoded(sm::AuthOk{.hostName = "Mac", .capabilities = {"windows.realScreen"}}));
    auto pushes = std::count(types.begin(), types.end(), "push_token");
    EXPECT_EQ(pushes, role == ConnectionRole::main ? 1 : 0) << int(role);
    // A device's roles announce where its windows go to a host that can place
    // them; the assistant's local application shares the Mac's screen and never does.
    EXPECT_EQ(std::count(types.begin(), types.end(), "window_place"), role == ConnectionRole::local ? 0 : 1)
        << int(role);
  }
}

TEST_F(MirrorClientBuilt, AuthOkAsksForTheControlFeedOnlyWithHoldersAndAClosedPanel) {
  struct Row {
    ControlFeed feed;
    bool wants;
  };
  for (auto [feed, wants] : {Row{{0, false}, false}, Row{{1, false}, true}, Row{{2, true}, false}}) {
    client = MirrorClient::make(main, ConnectionRole::pane);
    client->controlFeed(feed);
    std::vector<json::object> sent;
    client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
    deliver(encoded(sm::AuthOk{.hostName = "Mac"}));
    bool asked = std::any_of(sent.begin(), sent.end(), [](const json::object& m) {
      return m.at("type").as_string() == "control_center" && m.at("want").as_bool();
    });
    EXPECT_EQ(asked, wants) << feed.holders << " " << feed.isPanelOpen;
  }
}

TEST_F(MirrorClientBuilt, AuthOkClearsPerHostNoticesAndNotesAnUpdatedHost) {
  client = MirrorClient::make(main, ConnectionRole::main);
  deliver(encoded(sm::AuthOk{.hostName = "Mac", .version = "2.0 (300)", .terminal = true}));
  MirrorClientProbe::setMicInstallAsked(*client, true);
  deliver(R"({"type":"mic_install_state","state":"failed","reason":"x"})");
  deliver(R"({"type":"lid_awake_state","on":true})");
  MirrorClientProbe::setHostUpdate(*client, HostUpdateState{HostUpdateState::Phase::installing});
  std::vector<TerminalLifecycle> lifecycle;
  client->terminalLifecycle([&](TerminalLifecycle l) { lifecycle.push_back(l); });
  deliver(encoded(sm::AuthOk{.hostName = "Mac", .version = "2.1 (301)", .terminal = true}));
  EXPECT_FALSE(client->micInstall());
  EXPECT_FALSE(MirrorClientProbe::micInstallAsked(*client));
  EXPECT_FALSE(client->macLidAwake());
  EXPECT_FALSE(client->hostUpdate());
  EXPECT_EQ(client->hostUpdated(), std::optional<std::string>("2.1"));
  EXPECT_EQ(client->terminalState(), TerminalHostState::on);
  EXPECT_EQ(lifecycle, (std::vector<TerminalLifecycle>{TerminalLifecycle::reconnected}));
  // The same version again is no update.
  MirrorClientProbe::setHostUpdate(*client, HostUpdateState{HostUpdateState::Phase::installing});
  deliver(encoded(sm::AuthOk{.hostName = "Mac", .version = "2.1 (301)"}));
  EXPECT_EQ(client->terminalState(), TerminalHostState::unsupported);
  EXPECT_EQ(lifecycle.size(), 1u);
}

TEST_F(MirrorClientBuilt, AWallpaperIsDecodedOncePerTextRecordedAndCachedThenFades) {
  corvane::VirtualTimeDriver driver(main);
  client = MirrorClient::make(main, ConnectionRole::main);
  MirrorClientProbe::setHeavyCache(*client, cache());
  auto first = jpegText(40);
  auto second = jpegText(200);
  auto send = [&](const std::string& image) {
    client->handleControl(encoded(sm::Wallpaper{image}));
    driver.poll();
  };
  send(first);
  auto shown = client->wallpaper();
  ASSERT_TRUE(shown);
  EXPECT_EQ(client->wallpaperVersion(), 1);
  EXPECT_EQ(MirrorClientProbe::heavyState(*client).wallpaper, std::optional<std::string>(HeavyCache::id(first)));
  KitBackground::drain();
  EXPECT_EQ(cache().read("wallpaper.txt"), std::optional<std::string>(first));

  // The same text again: not decoded again (the picture object stays), the id and file written again.
  fs::remove(fs::path(cache().folder) / "wallpaper.txt");
  send(first);
  EXPECT_EQ(client->wallpaper(), shown);
  EXPECT_EQ(client->wallpaperVersion(), 1);
  KitBackground::drain();
  EXPECT_EQ(cache().read("wallpaper.txt"), std::optional<std::string>(first));

  // Two pictures 0.3 s apart: the first fade finds a newer version, the second clears the previous picture.
  send(second);
  EXPECT_EQ(client->previousWallpaper(), shown);
  // It eases in over the old one for 0.6 s: slowly at first, half way at 0.3 s, whole at 0.6 s.
  const auto handedOver = corvane::HostClock::now();
  EXPECT_DOUBLE_EQ(client->wallpaperMix(handedOver), 0.0);
  EXPECT_LT(client->wallpaperMix(handedOver + std::chrono::milliseconds(60)), 0.1);
  EXPECT_NEAR(client->wallpaperMix(handedOver + std::chrono::milliseconds(300)), 0.5, 1e-6);
  EXPECT_DOUBLE_EQ(client->wallpaperMix(handedOver + std::chrono::milliseconds(600)), 1.0);
  EXPECT_DOUBLE_EQ(client->wallpaperMix(handedOver + std::chrono::seconds(5)), 1.0);
  driver.runFor(std::chrono::milliseconds(300));
  send(first);
  // A newer picture starts a fade of its own.
  EXPECT_DOUBLE_EQ(client->wallpaperMix(corvane::HostClock::now()), 0.0);
  EXPECT_EQ(client->wallpaperVersion(), 3);
  driver.runFor(std::chrono::milliseconds(600));  // 0.9 s after the second: its task ran and did nothing
  EXPECT_TRUE(client->previousWallpaper());
  driver.runFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(client->previousWallpaper());

  // The fade's wait counts the machine's sleep: a picture shown just before a sleep has no old one after it.
  send(second);
  EXPECT_TRUE(client->previousWallpaper());
  driver.sleepMachine(std::chrono::seconds(5));
  driver.poll();
  EXPECT_FALSE(client->previousWallpaper());
  EXPECT_EQ(client->wallpaperVersion(), 4);

  // Text that is not Base64 or not a picture changes nothing and records no id.
  auto before = MirrorClientProbe::heavyState(*client).wallpaper;
  for (const std::string& bad : {std::string("not base64!"), corvane::Base64::encode(std::string_view("plain text")),
                                 first.substr(0, 40) + "\n" + first.substr(40)}) {
    client->handleControl(json::serialize(json::object{{"type", "wallpaper"}, {"image", bad}, {"id", "bad-id"}}));
    driver.poll();
    EXPECT_EQ(client->wallpaperVersion(), 4);
    EXPECT_EQ(MirrorClientProbe::heavyState(*client).wallpaper, before);
  }
}

TEST_F(MirrorClientBuilt, TheHeavyCacheOffersWhatItHoldsAndDropsWhatItCannotShow) {
  // An empty folder offers nothing.
  auto bare = build(ConnectionRole::main);
  settle();
  EXPECT_TRUE(bare->helloHave(true).empty());
  EXPECT_FALSE(MirrorClientProbe::heavyState(*bare).cachedDesk);

  // A corrupt picture: offered right after construction, withdrawn once checked, never shown.
  cache().write("bm90IGEgcGljdHVyZQ==", "wallpaper.txt");
  cache().write(R"({"type":"desk","id":"d1","items":[]})", "desk.json");
  auto corrupt = build(ConnectionRole::main);
  EXPECT_EQ(corrupt->helloHave(true).at("wallpaper").as_string(), HeavyCache::id("bm90IGEgcGljdHVyZQ=="));
  settle();
  EXPECT_TRUE(corrupt->helloHave(true).empty());
  EXPECT_FALSE(corrupt->wallpaper());
  auto desk = MirrorClientProbe::heavyState(*corrupt).cachedDesk;
  ASSERT_TRUE(desk);
  EXPECT_EQ(desk->id, "d1");

  // A desk file without a text id is no cached desk.
  cache().write(R"({"type":"desk","id":5})", "desk.json");
  auto noId = build(ConnectionRole::main);
  settle();
  EXPECT_FALSE(MirrorClientProbe::heavyState(*noId).cachedDesk);

  // The host's wallpaper shown before the cached one is decoded wins.
  // (The background worker is held until the host's picture is shown.)
  cache().write(jpegText(10), "wallpaper.txt");
  std::promise<void> release;
  KitBackground::post([held = release.get_future().share()] { held.wait(); });
  auto raced = build(ConnectionRole::main);
  raced->handleControl(encoded(sm::Wallpaper{jpegText(250)}));
  main.restart();
  main.poll();
  auto hosts = raced->wallpaper();
  ASSERT_TRUE(hosts);
  release.set_value();
  settle();
  EXPECT_EQ(raced->wallpaper(), hosts);
  EXPECT_EQ(raced->wallpaperVersion(), 1);
}

// The per-Mac folder: where it lies, what a write makes, what a failed write
// leaves, and which file texts read back as payloads.
TEST_F(MirrorClientBuilt, TheHeavyFolderIsOnePerMacAndAFailedWriteOnlyLogs) {
  const std::string base = folder.string();
  const std::string mac = "5F3C4A2E-0000-4000-8000-00000000AB12";
  const auto one = HeavyCache::forMac(mac, base);
  EXPECT_EQ(one.folder, (folder / "heavy" / mac).string());
  // The same Mac, in either letter case, always has the same folder; another Mac another one.
  EXPECT_EQ(HeavyCache::forMac("5f3c4a2e-0000-4000-8000-00000000ab12", base).folder, one.folder);
  EXPECT_NE(HeavyCache::forMac("5F3C4A2E-0000-4000-8000-00000000AB13", base).folder, one.folder);
  EXPECT_FALSE(fs::exists(folder / "heavy"));  // nothing is made before a write

  one.write("{}", "desk.json");
  EXPECT_TRUE(fs::is_directory(one.folder));
  EXPECT_EQ(one.read("desk.json"), std::optional<std::string>("{}"));

  // A base that cannot hold folders: one line naming the file, no file, no id taken.
  std::ofstream(folder / "plain-file") << "x";
  const auto blocked = HeavyCache::forMac(mac, (folder / "plain-file").string());
  blocked.write("abc", "wallpaper.txt");
  ViewerLog::flush();
  std::ifstream log(ViewerLog::filePath(), std::ios::binary);
  log.seekg(std::streamoff(logStart));
  std::vector<std::string> failures;
  for (std::string line; std::getline(log, line);)
    if (auto at = line.find("cache · não gravou "); at != std::string::npos) failures.push_back(line.substr(at));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("cache · não gravou wallpaper.txt: ")) << failures[0];
  EXPECT_FALSE(blocked.read("wallpaper.txt"));

  EXPECT_EQ(HeavyCache::id("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(HeavyCache::id(""), "e3b0c44298fc1c14");

  // Only UTF-8 text reads back; bytes that are not are no cached payload.
  struct Case {
    std::string bytes;
    bool reads;
  } cases[] = {{"aGVsbG8=", true}, {"caf\xc3\xa9", true}, {"\xff\xfe", false}, {"ab\xc3", false}};
  for (const auto& c : cases) {
    std::ofstream(fs::path(one.folder) / "wallpaper.txt", std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(one.read("wallpaper.txt").has_value(), c.reads) << c.bytes;
  }
}

// A cached wallpaper file that is no text is not named in the first hello:
// the Mac would skip sending the picture the client cannot show.
TEST_F(MirrorClientBuilt, AWallpaperFileThatIsNoTextIsNeverOffered) {
  const std::string jpeg = jpegText(10);
  const std::string bytes = jpeg + std::string("\xff\xfe");
  fs::create_directories(cache().folder);
  std::ofstream(fs::path(cache().folder) / "wallpaper.txt", std::ios::binary) << bytes;
  auto built = build(ConnectionRole::main);
  EXPECT_FALSE(built->helloHave(true).contains("wallpaper"));
  EXPECT_FALSE(MirrorClientProbe::heavyState(*built).wallpaper);
  settle();
  EXPECT_FALSE(built->wallpaper());
}

TEST_F(MirrorClientBuilt, TheKeyframeHookAsksOnTheMainStrandAndOnlyWhileTheClientLives) {
  client = MirrorClient::make(main, ConnectionRole::main);
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  auto hook = client->keyframeHook();
  std::thread([&] { hook(); }).join();
  EXPECT_TRUE(sent.empty());  // not yet on the main strand
  main.restart();
  main.poll();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (json::object{{"type", "keyframe"}}));
  EXPECT_EQ(clientLog(), (std::vector<std::string>{"[" + client->tag() + "] keyframe pedido"}));
  client.reset();
  hook();
  main.restart();
  main.poll();
  EXPECT_EQ(sent.size(), 1u);
}

TEST(MirrorClientDispatchTable, KnowsExactlyTheHostsMessageTypes) {
  std::set<std::string> known = {
      "tabs", "app_opening", "meta", "auth_ok", "windows", "apps", "installed", "trash", "control_center", "file",
      "shelved", "folder", "thumbnails", "item_info", "window_shot_failed", "file_result", "eject_result",
      "file_progress", "folder_changed", "ridirir", "terminal", "ridirir_event", "ridirir_changed", "clipboard",
      "file_panel", "system_prompt", "system_dialog", "context_menu", "context_menu_items", "context_menu_video",
      "context_menu_gone", "system_dialog_gone", "system_prompt_gone", "file_panel_closed", "file_panel_result",
      "clipboard_result", "file_put_result", "clipboard_put_result", "control_result", "trash_result",
      "items_trashed", "selection_tap", "text_caret", "precision_offer", "precision_analysis", "precision_gone",
      "cursor_shape", "lock_state", "tab_busy", "tab_gone", "tab_reshaping", "focus", "agent_holding",
      "agent_windows", "agent_pointer", "mac_taken", "open_failed", "mic", "mic_install_state",
      "host_update_state", "terminal_state", "stay_awake_state", "lid_awake_state", "wallpaper", "error",
      "voice_session", "unlock_secret_result", "widget_credential", "ax", "menus_changed", "desktop_shape",
      "agent_event", "agent_history", "agent_conversations", "agent_conversation", "agent_conversations_changed",
      "voiceprint", "dock_order", "voice_moved", "local_mirroring", "local_yield", "native_apps", "rodazi_setup"};
  ASSERT_EQ(known.size(), 83u);
  std::set<std::string> table;
  for (const auto& type : MirrorClientProbe::dispatchTable()) table.emplace(type);
  EXPECT_EQ(table, known);
  EXPECT_EQ(MirrorClientProbe::dispatchTable().size(), 83u);
  EXPECT_EQ(MirrorClientProbe::dispatchLookupFaults(), std::vector<std::string>{});
}

TEST_F(MirrorClientBuilt, ServiceFlagsFollowRoleConnectionAndTheMacsReports) {
  // The microphone is ready on the Mac once it says so, before any authentication.
  client = MirrorClient::make(main, ConnectionRole::pane);
  EXPECT_FALSE(client->micHostReady());
  deliver(R"({"type":"mic_install_state","state":"ready"})");
  EXPECT_TRUE(client->micHostReady());
  EXPECT_FALSE(client->micSwitchOn());  // the device does not want it (nothing stored)

  struct Row {
    ConnectionRole role;
    bool lidReported;
    bool offers;
  };
  for (auto [role, reported, offers] : {Row{ConnectionRole::main, true, true}, Row{ConnectionRole::main, false, false},
                                        Row{ConnectionRole::pane, true, false}, Row{ConnectionRole::local, true, false}}) {
    client = MirrorClient::make(main, role);
    deliver(encoded(sm::AuthOk{.hostName = "Mac", .capabilities = {"lid.awake", "mic.input"}}));
    if (reported) deliver(R"({"type":"lid_awake_state","on":false})");
    EXPECT_EQ(client->offersLidAwake(), offers) << int(role) << reported;
    EXPECT_TRUE(client->micHostReady());
  }

  // The assistant's switches.
  client = MirrorClient::make(main, ConnectionRole::main);
  EXPECT_FALSE(client->needsRodaziSetup());
  deliver(R"({"type":"rodazi_setup","account":true,"rodazi":"installing","cloud":"https://c.example","mac":"M"})");
  EXPECT_TRUE(client->needsRodaziSetup());
  deliver(R"({"type":"rodazi_setup","account":true,"rodazi":"ready","cloud":"https://c.example","mac":"M"})");
  EXPECT_FALSE(client->needsRodaziSetup());
  EXPECT_TRUE(client->allowsNative(NativeApp::settings));
  EXPECT_TRUE(client->allowsNative(NativeApp::find));
  deliver(encoded(sm::NativeApps{{"find"}}));
  EXPECT_FALSE(client->allowsNative(NativeApp::find));
  EXPECT_TRUE(client->allowsNative(NativeApp::connection));
}

TEST_F(MirrorClientBuilt, AHostUpdateIsShownUntilTheHostHasBeenLostForThreeMinutes) {
  corvane::VirtualTimeDriver driver(main);
  client = MirrorClient::make(main, ConnectionRole::main);
  EXPECT_FALSE(client->updatingHost());
  EXPECT_FALSE(client->hostUpdateLabel());
  MirrorClientProbe::setHostUpdate(*client, HostUpdateState{HostUpdateState::Phase::downloading, "2.1", 1.7});
  EXPECT_EQ(client->hostUpdateLabel(), std::optional<std::string>("Updating your Mac…"));
  EXPECT_EQ(client->hostUpdateBar(), (HostUpdateBar{true, 0}));  // not connected: indeterminate
  MirrorClientProbe::setConnected(*client, true);
  EXPECT_EQ(client->hostUpdateBar(), (HostUpdateBar{false, 1.0}));  // clamped
  MirrorClientProbe::setHostUpdateLostAt(*client, corvane::HostClock::now());
  driver.runFor(std::chrono::seconds(179));
  EXPECT_TRUE(client->updatingHost());
  driver.runFor(std::chrono::seconds(1));
  EXPECT_FALSE(client->updatingHost());
  EXPECT_FALSE(client->hostUpdateBar());
  // Phases that are not under way show nothing.
  MirrorClientProbe::setHostUpdateLostAt(*client, std::nullopt);
  for (auto phase : {HostUpdateState::Phase::checking, HostUpdateState::Phase::current, HostUpdateState::Phase::failed}) {
    MirrorClientProbe::setHostUpdate(*client, HostUpdateState{phase});
    EXPECT_FALSE(client->updatingHost());
  }
}

TEST_F(MirrorClientBuilt, AHostBackAtANewVersionIsNamedForTwoSeconds) {
  corvane::VirtualTimeDriver driver(main);
  client = MirrorClient::make(main, ConnectionRole::main);
  deliver(encoded(sm::AuthOk{.hostName = "Mac", .version = "1.4.1 (141)"}));
  MirrorClientProbe::setHostUpdate(*client, HostUpdateState{HostUpdateState::Phase::installing, "1.4.2 (142)"});
  deliver(encoded(sm::AuthOk{.hostName = "Mac", .version = "1.4.2 (142)"}));
  ASSERT_EQ(client->hostUpdated(), std::optional<std::string>("1.4.2"));
  EXPECT_EQ(HostUpdateAsk::updatedLabel(*client->hostUpdated()), "Mac updated to 1.4.2");
  EXPECT_FALSE(client->hostUpdateLabel());  // the kept state is cleared by the new welcome
  driver.runFor(std::chrono::milliseconds(1999));
  EXPECT_EQ(client->hostUpdated(), std::optional<std::string>("1.4.2"));
  driver.runFor(std::chrono::milliseconds(1));
  EXPECT_FALSE(client->hostUpdated());
}

TEST_F(MirrorClientBuilt, AFreshClientStartsFromTheTablesValuesAndTheStoredMicrophoneWish) {
  auto c = MirrorClient::make(main, ConnectionRole::pane);
  EXPECT_EQ(MirrorClientProbe::reactivating(*c), -1);
  EXPECT_EQ(c->terminalState(), TerminalHostState::unsupported);
  EXPECT_EQ(c->windowPlacement(), WindowPlacement::virtualDisplay);
  EXPECT_EQ(c->quality(), StreamQuality::automatic);
  EXPECT_EQ(c->limits(), StreamLimits{});
  EXPECT_EQ(c->limits().resolution, 1.0);
  EXPECT_EQ(c->nativeApps(), NativeAppGate::open());
  EXPECT_FALSE(c->micWanted());  // never stored
  EXPECT_EQ(MirrorClientProbe::heavyState(*c), HeavyIds{});
  EXPECT_TRUE(c->helloHave(true).empty());
  KitDefaults::standard()->set("mirror.micInput", true);
  EXPECT_TRUE(MirrorClient::make(main, ConnectionRole::pane)->micWanted());
}
