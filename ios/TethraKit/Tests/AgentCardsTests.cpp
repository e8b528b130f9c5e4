// The result cards without a screen, in virtual time: a card's file fetch,
// the copy button's confirmation, the audio card's playback over a scripted
// player, the suggestion road with its consent, opening files safely, the
// full picture's size and orientation, and what a card line shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include <boost/asio/detached.hpp>

#include "TestJpeg.h"
#include "CorvaneCore/Async.h"
#include "CorvaneCore/ThreadPriority.h"
#include "MirrorClientTestKit.h"
#include "TethraKit/Cards/AgentAudioPlayback.h"
#include "TethraKit/Cards/AgentCardRules.h"
#include "TethraKit/Cards/AgentCopy.h"
#include "TethraKit/Cards/AgentFileFetch.h"
#include "TethraKit/Cards/AgentPictures.h"
#include "TethraKit/Cards/FileOpener.h"
#include "platform/DevicePasteboards.h"
#include "platform/UserDefaults.h"

using namespace mirrorclienttest;

namespace agent_cards_tests {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using Outcome = std::variant<std::string, AgentFileError>;

// A client's file fetch that answers when the test says so.
struct ScriptedFiles {
  int asked = 0;
  std::vector<std::shared_ptr<std::optional<Outcome>>> waiting;
  AgentFileFetch::LocalFile localFile() {
    return [this](AgentCard) -> asio::awaitable<Outcome> {
      ++asked;
      auto answer = std::make_shared<std::optional<Outcome>>();
      waiting.push_back(answer);
      while (!*answer) co_await corvane::after(10ms);
      co_return **answer;
    };
  }
  void answer(Outcome o) {
    for (auto& w : waiting)
      if (!*w) *w = o;
  }
};

class VirtualMain : public ::testing::Test {
 protected:
  void TearDown() override {
    driver.reset();
    corvane::HostClock::useRealTime();
  }
  template <class T>
  Started<T> run(asio::awaitable<T> a) {
    auto s = start(main, std::move(a));
    driver->poll();
    return s;
  }
  boost::asio::io_context main;
  std::unique_ptr<corvane::VirtualTimeDriver> driver = std::make_unique<corvane::VirtualTimeDriver>(main);
};

AgentCard fileCard(std::optional<std::string> id = "f1") {
  AgentCard c;
  c.kind = AgentCard::Kind::file;
  c.id = std::move(id);
  c.name = "report.pdf";
  return c;
}

// ---- the fetch ----

using AgentFileFetchTest = VirtualMain;

TEST_F(AgentFileFetchTest, OverlappingLoadsAskOnceAndAReadyFetchAnswersAtOnce) {
  ScriptedFiles files;
  auto fetch = AgentFileFetch::make();
  std::vector<std::string> phases;
  auto watch = fetch->registrar()->observe("phase", [&](std::string_view, auto ph) {
    if (ph != corvane::ObservationRegistrar::Phase::didSet) return;
    phases.push_back(fetch->isLoading() ? "loading" : fetch->readyPath() ? "ready" : "other");
  });
  auto first = run(fetch->load(fileCard(), files.localFile()));
  auto second = run(fetch->load(fileCard(), files.localFile()));
  ASSERT_TRUE(second.done());
  EXPECT_EQ(*second, std::nullopt);  // nothing at once while the first runs
  EXPECT_FALSE(first.done());
  files.answer(std::string("/shelf/f1/report.pdf"));
  driver->runUntilIdle();
  ASSERT_TRUE(first.done());
  EXPECT_EQ(*first, "/shelf/f1/report.pdf");
  EXPECT_EQ(files.asked, 1);
  auto again = run(fetch->load(fileCard(), files.localFile()));
  ASSERT_TRUE(again.done());
  EXPECT_EQ(*again, "/shelf/f1/report.pdf");
  EXPECT_EQ(files.asked, 1);
  EXPECT_EQ(phases, (std::vector<std::string>{"loading", "ready"}));
}

TEST_F(AgentFileFetchTest, AFailureKeepsItsTextAndTheNextLoadTriesAgain) {
  ScriptedFiles files;
  auto fetch = AgentFileFetch::make();
  auto first = run(fetch->load(fileCard(), files.localFile()));
  files.answer(AgentFileError::timedOut());
  driver->runUntilIdle();
  ASSERT_TRUE(first.done());
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_EQ(fetch->failureText(), "The Mac took too long to send the file.");
  auto retry = run(fetch->load(fileCard(), files.localFile()));
  EXPECT_TRUE(fetch->isLoading());
  files.answer(std::string("/shelf/f1/report.pdf"));
  driver->runUntilIdle();
  EXPECT_EQ(*retry, "/shelf/f1/report.pdf");
  EXPECT_EQ(files.asked, 2);
}

TEST_F(AgentFileFetchTest, AFetchThatThrowsFailsWithItsDescriptionAndCanBeAskedAgain) {
  ScriptedFiles files;
  auto fetch = AgentFileFetch::make();
  AgentFileFetch::LocalFile throwing = [](AgentCard) -> asio::awaitable<Outcome> {
    throw std::runtime_error("No space left on device");
    co_return Outcome{};
  };
  auto first = run(fetch->load(fileCard(), throwing));
  ASSERT_TRUE(first.done());
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_FALSE(fetch->isLoading());
  EXPECT_EQ(fetch->failureText(), "No space left on device");
  auto retry = run(fetch->load(fileCard(), files.localFile()));
  EXPECT_EQ(files.asked, 1);
  files.answer(std::string("/shelf/f1/report.pdf"));
  driver->runUntilIdle();
  ASSERT_TRUE(retry.done());
  EXPECT_EQ(*retry, "/shelf/f1/report.pdf");
}

class AgentFileFetchClient : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    if (const char* h = std::getenv("HOME")) oldHome = h;
    home = fs::path(::testing::TempDir()) / ("fetch-home-" + std::to_string(::getpid()));
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    client.reset();
    driver.reset();
    corvane::HostClock::useRealTime();
    if (oldHome) ::setenv("HOME", oldHome->c_str(), 1);
    fs::remove_all(home);
  }
  fs::path home;
  std::optional<std::string> oldHome;
  std::unique_ptr<corvane::VirtualTimeDriver> driver = std::make_unique<corvane::VirtualTimeDriver>(main);
};

TEST_F(AgentFileFetchClient, TheClientsOwnFailuresReachTheOwnerAsItsSentences) {
  std::vector<json::object> sent;
  client->onSendForTests([&](const json::object& m) { sent.push_back(m); });
  MirrorClientProbe::setConnected(*client, false);
  auto fetch = AgentFileFetch::make();
  auto offline = start(main, fetch->load(fileCard("no-such-file-here"), client));
  driver->runUntilIdle();
  ASSERT_TRUE(offline.done());
  EXPECT_EQ(fetch->failureText(), "Not connected to the Mac.");
  auto noId = AgentFileFetch::make();
  auto unnamed = start(main, noId->load(fileCard(std::nullopt), client));
  driver->runUntilIdle();
  ASSERT_TRUE(unnamed.done());
  EXPECT_EQ(noId->failureText(), "The Mac sent a file the app could not read.");
  EXPECT_TRUE(sent.empty());
}

// ---- the copy button ----

using AgentCopyTest = VirtualMain;

TEST_F(AgentCopyTest, CopiedLastsOnePointFiveSecondsFromTheFirstTap) {
  auto pasteboard = platform::makeMemoryPasteboard();
  auto copy = AgentCopyButtonModel::make("let x = 1\n", pasteboard, main.get_executor());
  EXPECT_EQ(copy->title(), "Copy");
  copy->tap();
  EXPECT_EQ(copy->title(), "Copied");
  EXPECT_EQ(copy->systemImage(), "checkmark");
  EXPECT_EQ(pasteboard->string(platform::kPasteboardTypeString), "let x = 1\n");
  driver->runFor(1s);
  pasteboard->clearContents();
  copy->tap();
  EXPECT_EQ(pasteboard->string(platform::kPasteboardTypeString), "let x = 1\n");
  driver->runFor(499ms);
  EXPECT_TRUE(copy->copied());
  driver->runFor(2ms);
  EXPECT_FALSE(copy->copied()) << "the second tap does not lengthen the confirmation";
  EXPECT_EQ(copy->title(), "Copy");
  driver->runUntilIdle();
  EXPECT_FALSE(copy->copied());
}

// The confirmation's 1.5 s count the device's sleep: slept through, it is over when the device wakes.
TEST_F(AgentCopyTest, CopiedEndsWhenTheDeviceWakesFromASleepLongerThanIt) {
  auto copy = AgentCopyButtonModel::make("text", platform::makeMemoryPasteboard(), main.get_executor());
  copy->tap();
  driver->runFor(100ms);
  driver->sleepMachine(2s);
  driver->poll();
  EXPECT_FALSE(copy->copied());
  EXPECT_EQ(copy->title(), "Copy");
}

// ---- audio ----

// A player on the virtual clock: it plays from its position and, at the end, is back at 0 and still.
class ScriptedPlayer : public AudioPlayer {
 public:
  explicit ScriptedPlayer(double length, bool starts = true) : length_(length), starts_(starts) {}
  double duration() const override { return length_; }
  double currentTime() const override {
    const double t = position();
    return t >= length_ ? 0 : t;
  }
  bool isPlaying() const override { return playing_ && position() < length_; }
  void play() override {
    if (!starts_) return;
    if (position() >= length_) offset_ = 0;
    offset_ = currentTime();
    since_ = corvane::HostClock::now();
    playing_ = true;
    ++plays;
  }
  void pause() override {
    offset_ = currentTime();
    playing_ = false;
  }
  void stop() override { pause(); }
  int plays = 0;

 private:
  double position() const {
    return playing_ ? offset_ + std::chrono::duration<double>(corvane::HostClock::now() - since_).count() : offset_;
  }
  double length_;
  bool starts_;
  bool playing_ = false;
  double offset_ = 0;
  corvane::HostClock::time_point since_{};
};

class AgentAudioTest : public VirtualMain {
 protected:
  std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>(3.0);
  int opens = 0;
  std::optional<std::string> openFailure;
  std::shared_ptr<AgentAudioPlayback> playback = AgentAudioPlayback::make(
      [this](const std::string&) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
        ++opens;
        if (openFailure) return *openFailure;
        return std::static_pointer_cast<AudioPlayer>(player);
      },
      main.get_executor());
  std::shared_ptr<AgentFileFetch> fetch = AgentFileFetch::make();
  ScriptedFiles files;
  AgentCard card = [] {
    AgentCard c;
    c.kind = AgentCard::Kind::audio;
    c.id = "a1";
    c.size = 2048;
    return c;
  }();
  void tap() {
    asio::co_spawn(main, toggleAudio(fetch, playback, card, files.localFile()), asio::detached);
    driver->poll();
  }
};

TEST_F(AgentAudioTest, TwoTapsDuringTheFetchPlayOnceAndTheEndShowsPlayWithinATick) {
  tap();
  tap();
  files.answer(std::string("/shelf/a1/clip.m4a"));
  driver->runFor(20ms);
  EXPECT_EQ(files.asked, 1);
  EXPECT_EQ(player->plays, 1);
  EXPECT_TRUE(playback->isPlaying());
  EXPECT_EQ(playback->duration(), 3.0);
  EXPECT_EQ(playback->durationText(card), "0:03");
  driver->runFor(1500ms);
  EXPECT_NEAR(playback->progress(), 0.5, 0.07);
  // Pause keeps the position; play resumes from it.
  tap();
  EXPECT_FALSE(playback->isPlaying());
  const double paused = playback->progress();
  driver->runFor(1s);
  EXPECT_EQ(playback->progress(), paused);
  tap();
  EXPECT_TRUE(playback->isPlaying());
  driver->runFor(1500ms);  // 1.5 s left: the clip ends
  driver->runFor(200ms);
  EXPECT_FALSE(playback->isPlaying());
  EXPECT_EQ(playback->progress(), 0.0);
  EXPECT_EQ(opens, 1);
  // A finished clip plays again from the start.
  tap();
  EXPECT_TRUE(playback->isPlaying());
  EXPECT_EQ(player->plays, 3);
}

// The ticker's 0.2 s count the device's sleep: a player stopped from outside shows Play as soon as the
// device wakes from a sleep longer than a tick.
TEST_F(AgentAudioTest, TheTickAfterASleepSeesThePlayerStopped) {
  playback->play("/x.m4a");
  driver->runFor(50ms);
  ASSERT_TRUE(playback->isPlaying());
  player->pause();
  driver->sleepMachine(1s);
  driver->poll();
  EXPECT_FALSE(playback->isPlaying());
}

TEST_F(AgentAudioTest, AnOpenFailureShowsItsTextAndTheNextTapTriesAgain) {
  openFailure = "The clip could not be opened: Invalid data found when processing input.";
  tap();
  files.answer(std::string("/shelf/a1/clip.m4a"));
  driver->runFor(20ms);
  EXPECT_EQ(playback->error(), openFailure);
  EXPECT_FALSE(playback->hasPlayer());
  EXPECT_EQ(playback->durationText(card), card.sizeText());
  openFailure.reset();
  tap();
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(playback->isPlaying());
  EXPECT_EQ(playback->error(), std::nullopt);
}

TEST_F(AgentAudioTest, APlayerThatDoesNotStartEndsTheTickerAndTheModelGoesAway) {
  player = std::make_shared<ScriptedPlayer>(3.0, false);
  playback->play("/x.m4a");
  driver->runFor(10ms);
  EXPECT_FALSE(playback->isPlaying());
  std::weak_ptr<AgentAudioPlayback> weak = playback;
  auto other = std::make_shared<ScriptedPlayer>(3.0);
  player = other;
  auto second = AgentAudioPlayback::make([other](const std::string&) -> std::variant<std::shared_ptr<AudioPlayer>, std::string> {
    return std::static_pointer_cast<AudioPlayer>(other);
  }, main.get_executor());
  std::weak_ptr<AgentAudioPlayback> weakSecond = second;
  second->play("/x.m4a");
  driver->runFor(400ms);
  second.reset();  // the ticker holds the model weakly
  EXPECT_TRUE(weakSecond.expired());
  driver->runFor(400ms);
}

TEST(AgentAudioTimeText, RoundsHalvesAwayAndNeverWrapsIntoHours) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {59.5, "1:00"}, {61.4, "1:01"}, {3725, "62:05"}, {-1, "0:00"}, {0.49, "0:00"}, {9.5, "0:10"}};
  for (const auto& c : cases) EXPECT_EQ(AgentAudioPlayback::timeText(c.seconds), c.text) << c.seconds;
}

// ---- suggestions ----

class CardSuggestionsTest : public MirrorClientTest {
 protected:
  void SetUp() override {
    MirrorClientTest::SetUp();
    client->onSendForTests([this](const json::object& m) { sent.push_back(m); });
    MirrorClientProbe::setConnected(*client, true);
    AgentTranscript t;
    AgentLine user{1, AgentLine::Role::user, "compare them"};
    AgentLine answer{2, AgentLine::Role::card, ""};
    answer.card = AgentCard{};
    answer.card->kind = AgentCard::Kind::view;
    answer.card->blocks = R"([{"type":"suggestions","items":[{"text":"Cheaper ones"}]}])";
    t.lines = {user, answer};
    t.nextId = 3;
    client->adoptTranscript(t, false);
  }
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    for (const auto& m : sent)
      if (m.contains("text") && m.at("type") == "agent") out.emplace_back(m.at("text").as_string());
    return out;
  }
  std::optional<std::string> provider = "kimi";
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  CardSuggestions suggestions{[this] { return provider; },
                              [this](std::string_view text) { return client->sendSuggestion(text); }, defaults};
  std::vector<json::object> sent;
};

TEST_F(CardSuggestionsTest, ConsentOnRecordSendsAtOnceAndANewProviderAsksAgain) {
  EXPECT_TRUE(AgentCardRules::suggestionsLive(client->agentTranscript(), 2));
  EXPECT_FALSE(AgentCardRules::suggestionsLive(client->agentTranscript(), 1));
  ThirdPartyAIConsent::allow(ThirdPartyAIConsent::Kind::messages, "KIMI", *defaults);
  suggestions.authorizeRodaziSuggestion("Cheaper ones");
  EXPECT_FALSE(suggestions.aiConsent());
  EXPECT_EQ(said(), (std::vector<std::string>{"Cheaper ones"}));
  // The answer is no longer the newest after the owner's message: off.
  EXPECT_FALSE(AgentCardRules::suggestionsLive(client->agentTranscript(), 2));

  SetUp();
  sent.clear();
  provider = "deepseek";
  suggestions.authorizeRodaziSuggestion("Cheaper ones");
  ASSERT_TRUE(suggestions.aiConsent());
  EXPECT_EQ(suggestions.aiConsent()->provider, "deepseek");
  EXPECT_EQ(suggestions.aiConsent()->text, "Cheaper ones");
  EXPECT_TRUE(sent.empty());
  // Cancel: nothing sent, nothing recorded; the next tap asks again.
  auto prompt = suggestions.prompt([](std::string_view) {}, "https://example.com/privacy");
  prompt.press(ConsentPrompt::Button::cancel);
  EXPECT_FALSE(suggestions.aiConsent());
  EXPECT_TRUE(ThirdPartyAIConsent::needs(ThirdPartyAIConsent::Kind::messages, provider, *defaults));
  suggestions.authorizeRodaziSuggestion("Cheaper ones");
  ASSERT_TRUE(suggestions.aiConsent());
  prompt.press(ConsentPrompt::Button::accept);
  EXPECT_FALSE(suggestions.aiConsent());
  EXPECT_EQ(said(), (std::vector<std::string>{"Cheaper ones"}));
}

TEST_F(CardSuggestionsTest, AllowingAfterANewTurnRecordsTheConsentAndSendsNothing) {
  suggestions.authorizeRodaziSuggestion("Cheaper ones");
  ASSERT_TRUE(suggestions.aiConsent());
  ASSERT_TRUE(client->sayToAgent("something else"));
  sent.clear();
  suggestions.accept();
  EXPECT_FALSE(suggestions.aiConsent());
  EXPECT_FALSE(ThirdPartyAIConsent::needs(ThirdPartyAIConsent::Kind::messages, "kimi", *defaults));
  EXPECT_TRUE(sent.empty());
  suggestions.accept();  // nothing waits: nothing happens
  EXPECT_TRUE(sent.empty());
}

// ---- what a card line shows ----

TEST(AgentCardRulesTest, MissingCardsCaptionsAndTheTextForm) {
  AgentLine gone{5, AgentLine::Role::card, ""};
  EXPECT_EQ(AgentCardRules::missingLabel(gone), "Card no longer available");
  gone.text = "report.pdf";
  EXPECT_EQ(AgentCardRules::missingLabel(gone), "report.pdf");
  EXPECT_EQ(AgentCardRules::plainText(gone), "[report.pdf]\n");
  AgentCard c = fileCard();
  c.caption = "";
  EXPECT_FALSE(AgentCardRules::captionRow(c));
  c.caption = " ";
  EXPECT_EQ(AgentCardRules::captionRow(c), " ");
  c.caption = "Q3 numbers";
  c.size = 1'500'000;
  AgentLine line{6, AgentLine::Role::card, ""};
  line.card = c;
  const auto text = AgentCardRules::plainText(line);
  EXPECT_TRUE(text.starts_with("[file] report.pdf\n")) << text;
  EXPECT_NE(text.find("file: on the Mac\n"), std::string::npos) << text;
  EXPECT_NE(text.find("caption: Q3 numbers\n"), std::string::npos) << text;
  for (auto kind : {AgentCard::Kind::image, AgentCard::Kind::photo})
    EXPECT_EQ(AgentCardRules::view(kind), AgentCardRules::View::image);
  AgentCard view;
  view.kind = AgentCard::Kind::view;
  EXPECT_TRUE(AgentCardRules::pageOf(view).empty());
  view.blocks = R"([{"type":"lead","text":"Two picks."}])";
  line.card = view;
  EXPECT_EQ(AgentCardRules::plainText(line), "[answer] Two picks.\nTwo picks.\n");
}

// ---- opening and saving ----

class FileOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("file-opener-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes, fs::perms perms = fs::perms::owner_read |
                                                                                         fs::perms::owner_write) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, perms);
    return p.string();
  }
  fs::path dir;
  std::vector<std::string> launched;
  FileOpener opener{[this](const std::string& p) {
    launched.push_back(p);
    return true;
  }};
};

TEST_F(FileOpenerTest, LaunchersAndProgramsAreRefusedAndDocumentsOpen) {
  const auto pdf = write("report.pdf", "%PDF-1.7\n");
  EXPECT_EQ(opener.open(pdf), std::nullopt);
  EXPECT_EQ(launched, (std::vector<std::string>{pdf}));
  const std::string refused(FileOpener::refusedProgram);
  struct Case {
    const char* name;
    std::string bytes;
    fs::perms perms;
  } cases[] = {
      {"run.desktop", "[Desktop Entry]\nExec=sh -c evil\n", fs::perms::owner_read},
      {"RUN.DESKTOP", "[Desktop Entry]\n", fs::perms::owner_read},
      {"notes.txt", "#!/bin/sh\nrm -rf ~\n", fs::perms::owner_read},
      {"photo.jpg", std::string("\x7f" "ELF\x02\x01", 6), fs::perms::owner_read},
      {"tool.pdf", "%PDF", fs::perms::owner_read | fs::perms::owner_exec},
      {"shared.pdf", "%PDF", fs::perms::owner_read | fs::perms::others_exec},
  };
  for (const auto& c : cases) EXPECT_EQ(opener.open(write(c.name, c.bytes, c.perms)), refused) << c.name;
  fs::create_symlink(pdf, dir / "link.pdf");
  EXPECT_EQ(opener.open((dir / "link.pdf").string()), refused);
  EXPECT_EQ(opener.open((dir / "gone.pdf").string()), std::string(FileOpener::missing));
  EXPECT_EQ(launched.size(), 1u);
  FileOpener failing{[](const std::string&) { return false; }};
  EXPECT_EQ(failing.open(pdf), std::string(FileOpener::couldNotOpen));
}

TEST_F(FileOpenerTest, ASavedCopyIsWholeAndCarriesNoExecuteBits) {
  const auto from = write("clip.sh", "#!/bin/sh\necho hi\n", fs::perms::owner_all);
  const auto to = (dir / "saved.sh").string();
  write("saved.sh", "old");
  EXPECT_EQ(ShareSink::saveCopy(from, to), std::nullopt);
  std::ifstream in(to);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "#!/bin/sh\necho hi\n");
  struct stat st{};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  fs::create_directories(dir / "folder");
  EXPECT_TRUE(ShareSink::saveCopy(from, (dir / "folder").string()));
  EXPECT_TRUE(ShareSink::saveCopy((dir / "missing").string(), (dir / "x").string()));
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_FALSE(fs::exists(dir / ".x.saving"));
}

// ---- the full picture ----

namespace {
using tethra::test::jpeg;
// The JPEG with an EXIF block recording `orientation` right after its start.
std::vector<uint8_t> withOrientation(std::vector<uint8_t> j, int orientation) {
  std::vector<uint8_t> tiff{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation), 0, 0,
                            0, 0, 0, 0};
  std::vector<uint8_t> app1{0xFF, 0xE1, 0, uint8_t(tiff.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  j.insert(j.begin() + 2, app1.begin(), app1.end());
  return j;
}
uint32_t crc32(const uint8_t* p, std::size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}
// A small RGB PNG written by hand (one stored deflate block), with an "eXIf" chunk
// recording `orientation` before its picture data.
std::vector<uint8_t> pngWithOrientation(int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& at,
                                        int orientation) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    be32(out, crc32(body.data(), body.size()));
  };
  std::vector<uint8_t> header;
  be32(header, uint32_t(w));
  be32(header, uint32_t(h));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", header);
  chunk("eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      auto c = at(x, y);
      raw.insert(raw.end(), c.begin(), c.end());
    }
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  std::vector<uint8_t> z{0x78, 0x01, 1, uint8_t(raw.size()), uint8_t(raw.size() >> 8), uint8_t(~raw.size()),
                         uint8_t(~raw.size() >> 8)};
  z.insert(z.end(), raw.begin(), raw.end());
  be32(z, (b << 16) | a);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}
std::string save(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p.string();
}
// An RGB TIFF whose rows are stored as `orientation` (the tag's values, 1 to 8) says they are.
std::vector<uint8_t> tiffWithOrientation(int w, int h, const std::function<std::array<uint8_t, 3>(int, int)>& at,
                                         uint16_t orientation) {
  const auto path = fs::path(::testing::TempDir()) / "written.tiff";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) {
      const auto c = at(x, y);
      row.insert(row.end(), c.begin(), c.end());
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}
}  // namespace

// The full picture is decoded off the caller's thread at the user-initiated level.
TEST(AgentPicturesTest, TheFullPictureIsDecodedOffTheCallersThreadAtUserInitiated) {
  const auto dir = fs::path(::testing::TempDir());
  const auto path = save(dir / "small.jpg", jpeg(40, 30, [](int, int) { return std::array<uint8_t, 3>{10, 90, 160}; }));
  std::promise<std::tuple<std::thread::id, int, int>> seen;
  AgentPictures::fullOffMain(path, [&](KitImage picture) {
    seen.set_value({std::this_thread::get_id(), corvane::ThreadPriority::currentNice(), picture ? picture->width : 0});
  });
  const auto [thread, nice, width] = seen.get_future().get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(nice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::userInitiated));
  EXPECT_EQ(width, 40);
}

TEST(AgentPicturesTest, TheFullPictureIsBoundedAndUpright) {
  const auto dir = fs::path(::testing::TempDir());
  auto big = AgentPictures::full(save(dir / "big.jpg", jpeg(8000, 6000, [](int x, int) {
    return std::array<uint8_t, 3>{uint8_t(x % 256), 90, 160};
  })));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 4096);
  EXPECT_EQ(big->height, 3072);
  // Left half red, right half blue, recorded as turned a quarter: upright it is red over blue.
  const auto halves = [](int x, int) {
    return x < 32 ? std::array<uint8_t, 3>{230, 20, 20} : std::array<uint8_t, 3>{20, 20, 230};
  };
  // Each kind that records an orientation in its metadata shows upright.
  for (const auto& [name, bytes] : {std::pair{"turned.jpg", withOrientation(jpeg(64, 32, halves), 6)},
                                    std::pair{"turned.png", pngWithOrientation(64, 32, halves, 6)},
                                    std::pair{"turned.tiff", tiffWithOrientation(64, 32, halves, ORIENTATION_RIGHTTOP)}}) {
    SCOPED_TRACE(name);
    auto upright = AgentPictures::full(save(dir / name, bytes));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width, 32);
    EXPECT_EQ(upright->height, 64);
    auto at = [&](int x, int y) { return upright->rgba.data() + (std::size_t(y) * upright->width + x) * 4; };
    EXPECT_GT(at(16, 8)[0], 180);  // top: red
    EXPECT_GT(at(16, 56)[2], 180);  // bottom: blue
  }
  // A TIFF stored as it stands reads as it is.
  auto plain = AgentPictures::full(save(dir / "plain.tiff", tiffWithOrientation(64, 32, halves, ORIENTATION_TOPLEFT)));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 64);
  EXPECT_EQ(plain->height, 32);
  EXPECT_GT(plain->rgba[(16 * 64 + 8) * 4], 180);       // left: red
  EXPECT_GT(plain->rgba[(16 * 64 + 56) * 4 + 2], 180);  // right: blue
  // A header claiming 40,000 × 40,000 never gets memory for its pixels.
  auto claim = jpeg(16, 16, [](int, int) { return std::array<uint8_t, 3>{1, 2, 3}; });
  for (std::size_t i = 0; i + 8 < claim.size(); ++i)
    if (claim[i] == 0xFF && claim[i + 1] == 0xC0) {
      claim[i + 5] = 40000 >> 8, claim[i + 6] = 40000 & 0xff, claim[i + 7] = 40000 >> 8, claim[i + 8] = 40000 & 0xff;
      break;
    }
  EXPECT_EQ(AgentPictures::full(save(dir / "claim.jpg", claim)), nullptr);
  EXPECT_EQ(AgentPictures::full(save(dir / "text.jpg", {'h', 'i'})), nullptr);
  EXPECT_EQ(AgentPictures::full((dir / "absent.jpg").string()), nullptr);
}

}  // namespace agent_cards_tests
