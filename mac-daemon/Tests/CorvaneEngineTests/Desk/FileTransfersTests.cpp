// Files between the Mac and its devices on a whole engine over the stand-in
// Mac, with real files under a scratch home folder, in virtual time: uploads
// and the driver's seat, departures, file operations, the shelf's answers,
// and the assistant's requests from its own connection only.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../Engine/EngineFixture.h"
#include "../Folders/FolderScratch.h"
#include "CorvaneCore/Transfers/AgentShelving.h"
#include "CorvaneEngine/Desk/FileTransfers.h"
#include "CorvaneEngine/Desk/NativeAppSwitches.h"
#include "CorvaneEngine/Folders/FolderReader.h"
#include "platform/sim/SimMac.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// A shelf whose files are given by the test; shelving reports three fractions.
class FakeShelf : public AgentShelving {
 public:
  std::map<std::string, ShelfFile> files;
  std::vector<std::string> asked;

  boost::asio::awaitable<ShelfResult<AgentCard>> share(std::string path, std::optional<std::string> name,
                                                       std::optional<AgentCard::Kind>, std::optional<std::string>,
                                                       std::optional<int64_t>) override {
    asked.push_back("share " + path);
    co_return card(name.value_or(fs::path(path).filename().string()));
  }
  boost::asio::awaitable<ShelfResult<AgentCard>> shelve(std::string path, int64_t maxBytes,
                                                        std::function<void(double)> progress) override {
    asked.push_back("shelve " + path + " " + std::to_string(maxBytes));
    if (path.ends_with("missing")) co_return ShelfError{"no such file", "stat failed"};
    for (double f : {0.25, 0.5, 1.0}) progress(f);
    co_return card(fs::path(path).filename().string());
  }
  boost::asio::awaitable<ShelfResult<ShelfFile>> file(std::string id) override {
    auto it = files.find(id);
    if (it == files.end()) co_return ShelfError{"no shelf item " + id, std::nullopt};
    co_return it->second;
  }
  boost::asio::awaitable<ShelfResult<ShelfPart>> part(std::string id, int64_t offset, int64_t length) override {
    asked.push_back("part " + id + " " + std::to_string(offset) + " " + std::to_string(length));
    auto it = files.find(id);
    if (it == files.end()) co_return ShelfError{"no shelf item " + id, std::nullopt};
    const auto& data = it->second.data;
    const auto end = std::min<int64_t>(int64_t(data.size()), offset + length);
    co_return ShelfPart{it->second.name, it->second.mime, int64_t(data.size()),
                        UninitializedBytes(data.begin() + offset, data.begin() + end)};
  }

  static AgentCard card(std::string name) {
    AgentCard c;
    c.kind = AgentCard::Kind::file;
    c.name = std::move(name);
    c.size = 3;
    c.preview = "big-picture";
    return c;
  }
};

class FileTransfersTest : public EngineTest {
 protected:
  static constexpr ViewerId ipad = 3, phone = 4, agent = 5;
  std::shared_ptr<platform::sim::SimMac> mac = platform::sim::SimMac::withDefaultScene(ctx);
  std::shared_ptr<FakeShelf> shelf = std::make_shared<FakeShelf>();
  fs::path base, home, docs;
  bool withShelf = true;
  // Blocking work (the file operations' own) held until a test lets it run.
  bool holdBlocking = false;
  std::vector<std::function<void()>> held;
  std::optional<std::string> oldHome;

  void SetUp() override {
    EngineTest::SetUp();
    base = scratchFolder("vorn-transfers");
    home = base / "owner";
    // The stand-in Finder trashes into $HOME/.Trash.
    if (const char* h = std::getenv("HOME")) oldHome = h;
    ::setenv("HOME", home.c_str(), 1);
    docs = home / "Documents";
    fs::create_directories(docs);
    build([&](Engine::Collaborators& c) {
      c.platform = mac->platform();
      FolderReader::Options o;
      o.policy = FolderPolicy(home, base / "Volumes", std::nullopt, 501, false);
      o.recents = nullptr;
      o.runBlocking = [](std::function<void()> job) { job(); };
      o.icons = [](FolderIconSource) -> boost::asio::awaitable<std::optional<std::string>> { co_return "png"; };
      c.files.folderReader = FolderReader::make(ctx, std::move(o));
      c.runBlocking = [this](std::function<void()> job) {
        if (holdBlocking) held.push_back(std::move(job));
        else job();
      };
      if (withShelf) c.files.shelf = shelf;
    });
    for (auto v : {ipad, phone, agent}) channel->authenticate(v);
    channel->name(ipad, "iPad");
    engine->core().withViewer(agent, [](Viewer& v) { v.role = "agent"; });
  }
  void TearDown() override {
    engine.reset();
    if (oldHome)
      ::setenv("HOME", oldHome->c_str(), 1);
    else
      ::unsetenv("HOME");
    fs::remove_all(base);
  }

  void put(ViewerId from, std::string id, std::string name, int64_t size, int64_t offset, std::string bytes,
           bool takeover = false) {
    FilePutPart part{std::move(id), docs.string(), std::move(name), size, offset,
                     std::vector<uint8_t>(bytes.begin(), bytes.end())};
    engine->handle(from, ClientMessage{client::FilePut{std::move(part), takeover}});
    driver->poll();
  }
  std::vector<boost::json::object> answers(ViewerId to, std::string_view type) const {
    std::vector<boost::json::object> out;
    for (auto& o : channel->objectsTo(to))
      if (o.at("type").as_string() == type) out.push_back(o);
    return out;
  }
  // A shelf file of eight 4 MiB parts, with the link's answers held unwritten as a device that
  // reads nothing leaves them.
  void shelveUnreadCard() {
    shelf->files["card"] = ShelfFile{"card.bin", "application/octet-stream", UninitializedBytes(8 * 4'194'304, 7)};
    channel->holdTracked(true);
  }
  // How many parts of that file the shelf has been asked to read.
  std::size_t cardPartsRead() const {
    std::size_t n = 0;
    for (const auto& a : shelf->asked) n += a.starts_with("part card ");
    return n;
  }
  std::vector<fs::path> partialFiles() const {
    std::vector<fs::path> out;
    const auto uploads = home / "Library" / "Caches" / "Vorn" / "Uploads";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(uploads, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file()) out.push_back(it->path());
    return out;
  }
};

TEST_F(FileTransfersTest, AnUploadInThreePartsLandsBesideTheExistingFile) {
  writeFile(docs / "report.pdf", "old");
  put(ipad, "u1", "report.pdf", 9, 0, "abc");
  put(ipad, "u1", "report.pdf", 9, 3, "def");
  put(ipad, "u1", "report.pdf", 9, 6, "ghi");
  const auto results = answers(ipad, "file_put_result");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].at("next").as_int64(), 3);
  EXPECT_EQ(results[1].at("next").as_int64(), 6);
  EXPECT_EQ(results[2].at("next").as_int64(), 9);
  EXPECT_EQ(results[2].at("path").as_string(), (docs / "report 2.pdf").string());
  EXPECT_EQ(readFile(docs / "report 2.pdf"), "abcdefghi");
  EXPECT_EQ(readFile(docs / "report.pdf"), "old");
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "arquivos · report.pdf (0 kB) chegando de iPad para " + docs.string()),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "arquivos · report.pdf do aparelho gravado em " + (docs / "report 2.pdf").string()),
            lines.end());
}

TEST_F(FileTransfersTest, TheDriversSeatGuardsUploads) {
  engine->core().activeViewer.set(phone);
  put(ipad, "u", "a.txt", 6, 0, "abc");
  auto refused = answers(ipad, "file_put_result");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].at("next").as_int64(), 0);
  EXPECT_EQ(refused[0].at("error").as_string(), "only the device driving the Mac changes its files");
  EXPECT_TRUE(partialFiles().empty());

  // With takeover it takes the Mac; then it loses the seat halfway.
  put(ipad, "u", "a.txt", 6, 0, "abc", true);
  EXPECT_EQ(answers(ipad, "file_put_result").back().at("next").as_int64(), 3);
  EXPECT_EQ(partialFiles().size(), 1u);
  engine->core().activeViewer.set(phone);
  put(ipad, "u", "a.txt", 6, 3, "def");
  EXPECT_EQ(answers(ipad, "file_put_result").back().at("error").as_string(),
            "only the device driving the Mac changes its files");
  driver->poll();
  EXPECT_TRUE(partialFiles().empty()) << "its partial file is deleted";
  EXPECT_FALSE(fs::exists(docs / "a.txt"));
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "arquivos · a.txt do aparelho interrompido: iPad já não conduz o Mac"),
            lines.end());

  // A part the upload service refuses is answered with its text and logged.
  engine->core().activeViewer.set(ipad);
  put(ipad, "h", ".hidden", 3, 0, "abc");
  const auto hidden = answers(ipad, "file_put_result").back();
  EXPECT_EQ(hidden.at("next").as_int64(), 0);
  EXPECT_EQ(hidden.at("error").as_string(), "names starting with a dot are hidden on the Mac");
  EXPECT_EQ(logs().back(), "arquivos · .hidden do aparelho falhou: names starting with a dot are hidden on the Mac");
}

TEST_F(FileTransfersTest, ADepartedConnectionsUploadIsDeletedAtOnce) {
  put(ipad, "u", "a.txt", 6, 0, "abc");
  ASSERT_EQ(partialFiles().size(), 1u);
  channel->leave(ipad);
  engine->viewerGone(ipad);
  driver->runUntilIdle();
  EXPECT_TRUE(partialFiles().empty());
}

TEST_F(FileTransfersTest, AnUntouchedUploadGoesAtTheSweep) {
  put(ipad, "u", "a.txt", 6, 0, "abc");
  driver->runFor(std::chrono::seconds(299));
  EXPECT_EQ(partialFiles().size(), 1u);
  driver->runFor(std::chrono::seconds(61));
  EXPECT_TRUE(partialFiles().empty());
}

TEST_F(FileTransfersTest, FileOperations) {
  writeFile(docs / "a.txt", "a");
  engine->handle(ipad, ClientMessage{client::FileOp{"r1", FileOperation{FileOperation::Rename{(docs / "a.txt").string(), "b.txt"}}, false}});
  driver->runUntilIdle();
  auto results = answers(ipad, "file_result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].at("path").as_string(), (docs / "b.txt").string());
  EXPECT_FALSE(results[0].contains("error"));

  engine->handle(phone, ClientMessage{client::FileOp{"r2", FileOperation{FileOperation::NewFolder{docs.string(), {}}}, false}});
  engine->handle(agent, ClientMessage{client::FileOp{"r3", FileOperation{FileOperation::NewFolder{docs.string(), {}}}, false}});
  driver->runUntilIdle();
  auto refused = answers(phone, "file_result");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].at("error").as_string(), "only the device driving the Mac changes its files");
  EXPECT_TRUE(channel->typesTo(agent).empty()) << "the assistant's file operation is dropped";
  EXPECT_FALSE(fs::exists(docs / "untitled folder"));

  engine->handle(ipad, ClientMessage{client::FileOp{"r4", FileOperation{FileOperation::Trash{{(docs / "b.txt").string(), (docs / "gone").string()}}}, false}});
  driver->runUntilIdle();
  EXPECT_EQ(answers(ipad, "file_result").back().at("error").as_string(),
            "these did not go to the Trash: gone (no such item: gone)");
  EXPECT_TRUE(fs::exists(home / ".Trash" / "b.txt"));
  EXPECT_EQ(mac->journal("finder.trash").size(), 1u) << "the Finder was asked once";
  const auto lines = logs();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "arquivos · rename ok · " + (docs / "b.txt").string()), lines.end());
}

// A file operation runs in a task of its own: the device's requests queued
// behind it are answered while it still runs, and its own answer follows.
TEST_F(FileTransfersTest, AFileOperationStillRunningHoldsNoRequestQueuedBehindIt) {
  writeFile(docs / "a.txt", "a");
  holdBlocking = true;
  engine->handle(ipad, ClientMessage{client::FileOp{"r1", FileOperation{FileOperation::Rename{(docs / "a.txt").string(), "b.txt"}}, false}});
  engine->handle(ipad, ClientMessage{client::Clipboard{"c1", ClipboardAction{ClipboardAction::Read{}}}});
  driver->runFor(std::chrono::milliseconds(100));
  auto order = [&] {
    std::vector<std::string> out;
    for (const auto& type : channel->typesTo(ipad))
      if (type == "file_result" || type == "clipboard_result") out.push_back(type);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"clipboard_result"})) << "the rename is still running";
  ASSERT_FALSE(held.empty());
  holdBlocking = false;
  for (auto& job : std::exchange(held, {})) job();
  driver->runUntilIdle();
  EXPECT_EQ(order(), (std::vector<std::string>{"clipboard_result", "file_result"}));
  EXPECT_TRUE(fs::exists(docs / "b.txt"));
}

TEST_F(FileTransfersTest, TheShelf) {
  engine->handle(ipad, ClientMessage{client::Shelve{"s1", (docs / "x.pdf").string()}});
  driver->runUntilIdle();
  const auto types = channel->typesTo(ipad);
  EXPECT_EQ(types, (std::vector<std::string>{"file_progress", "file_progress", "file_progress", "shelved"}));
  EXPECT_EQ(shelf->asked.front(), "shelve " + (docs / "x.pdf").string() + " 209715200");
  const auto shelved = answers(ipad, "shelved");
  EXPECT_EQ(shelved[0].at("card").as_object().at("name").as_string(), "x.pdf");
  EXPECT_FALSE(shelved[0].at("card").as_object().contains("preview"));

  shelf->files["big"] = ShelfFile{"big.mov", "video/quicktime", UninitializedBytes(12'579'841, 1)};
  shelf->files["fits"] = ShelfFile{"fits.mov", "video/quicktime", UninitializedBytes(12'579'840, 1)};
  engine->handle(ipad, ClientMessage{client::FileFetch{"big"}});
  engine->handle(ipad, ClientMessage{client::FileFetch{"fits"}});
  engine->handle(ipad, ClientMessage{client::FilePart{"big", 0, std::nullopt}});
  engine->handle(agent, ClientMessage{client::FileFetch{"fits"}});
  driver->runUntilIdle();
  const auto files = answers(ipad, "file");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].at("error").as_string(), "this file is 12 MB; the phone takes up to 12 MB at a time");
  EXPECT_EQ(files[1].at("size").as_int64(), 12'579'840);
  EXPECT_EQ(files[2].at("offset").as_int64(), 0);
  EXPECT_EQ(shelf->asked.back(), "part big 0 4194304");
  EXPECT_TRUE(answers(agent, "file").empty());
}

// A device that asks for many parts and reads none: the host reads and holds at most a couple of
// answers for it; the rest of its requests wait as small records, then are refused, and all of
// it goes with the link.
TEST_F(FileTransfersTest, UnreadAnswersOfOneDeviceAreBoundedAndGoWithItsLink) {
  shelveUnreadCard();
  const auto parts = [&] { return cardPartsRead(); };
  const std::size_t asked = FileTransfers::maxFileAnswers + FileTransfers::maxWaitingFileRequests + 30;
  for (std::size_t i = 0; i < asked; ++i)
    engine->handle(ipad, ClientMessage{client::FilePart{"card", int64_t(i % 8) * 4'194'304, std::nullopt}});
  driver->runUntilIdle();
  EXPECT_EQ(parts(), FileTransfers::maxFileAnswers);
  EXPECT_EQ(channel->unwrittenCount(), FileTransfers::maxFileAnswers);
  auto files = answers(ipad, "file");
  ASSERT_EQ(files.size(), FileTransfers::maxFileAnswers + 30);
  std::size_t refused = 0;
  for (const auto& f : files)
    refused += f.contains("error") && f.at("error").as_string() == FileTransfers::tooManyFetches;
  EXPECT_EQ(refused, 30u);
  // Another device is not held back by this one.
  engine->handle(phone, ClientMessage{client::FilePart{"card", 0, std::nullopt}});
  driver->runUntilIdle();
  EXPECT_EQ(answers(phone, "file").size(), 1u);

  // Each answer written lets one waiting request go.
  channel->writeTracked();
  driver->runUntilIdle();
  EXPECT_EQ(parts(), 2 * FileTransfers::maxFileAnswers + 1);

  // The link goes: its waiting requests are dropped, and the answers on it with it.
  channel->leave(ipad);
  engine->viewerGone(ipad);
  driver->runUntilIdle();
  channel->writeTracked(false);
  driver->runUntilIdle();
  EXPECT_EQ(parts(), 2 * FileTransfers::maxFileAnswers + 1);
  EXPECT_EQ(channel->unwrittenCount(), 0u);
}

// One device on many links that ask for parts and read none: the bound counts its answers over
// all its links, and its waiting requests too. A link cut while it holds the device's answers
// gives them up (the link's end drops its messages, and its waiting requests go with it), so
// the device's other links take their turn.
TEST_F(FileTransfersTest, ADevicesManyLinksShareItsBoundOnUnreadAnswers) {
  shelveUnreadCard();
  const auto parts = [&] { return cardPartsRead(); };
  const auto sentTo = [&](ViewerId link) {
    std::size_t sent = 0, refused = 0;
    for (const auto& f : answers(link, "file")) {
      const bool no = f.contains("error") && f.at("error").as_string() == FileTransfers::tooManyFetches;
      (no ? refused : sent) += 1;
    }
    return std::pair{sent, refused};
  };
  const std::vector<ViewerId> links{10, 11, 12, 13, 14, 15, 16, 17};
  for (auto link : links) {
    channel->authenticate(link);
    engine->core().withViewer(link, [](Viewer& v) { v.deviceId = "ipad-of-ana"; });
  }
  const std::size_t each = 40;
  for (auto link : links)
    for (std::size_t i = 0; i < each; ++i)
      engine->handle(link, ClientMessage{client::FilePart{"card", int64_t(i % 8) * 4'194'304, std::nullopt}});
  driver->runUntilIdle();
  EXPECT_EQ(parts(), FileTransfers::maxFileAnswers);
  EXPECT_EQ(channel->unwrittenCount(), FileTransfers::maxFileAnswers);
  EXPECT_EQ(sentTo(10), (std::pair<std::size_t, std::size_t>{FileTransfers::maxFileAnswers, 0}));
  std::size_t refused = 0;
  for (auto link : links) refused += sentTo(link).second;
  EXPECT_EQ(refused, links.size() * each - FileTransfers::maxFileAnswers - FileTransfers::maxWaitingFileRequests);
  // Another device is not held back by this one.
  engine->handle(phone, ClientMessage{client::FilePart{"card", 0, std::nullopt}});
  driver->runUntilIdle();
  EXPECT_EQ(sentTo(phone).first, 1u);

  // The link holding the device's answers is cut: its messages go with it, its waiting requests
  // are not read, and the next link's requests go in their turn, still two at a time.
  channel->leave(10);
  engine->viewerGone(10);
  driver->runUntilIdle();
  channel->writeTracked(false);
  driver->runUntilIdle();
  EXPECT_EQ(parts(), 2 * FileTransfers::maxFileAnswers + 1);
  EXPECT_EQ(channel->unwrittenCount(), FileTransfers::maxFileAnswers);
  EXPECT_EQ(sentTo(10).first, FileTransfers::maxFileAnswers);
  EXPECT_EQ(sentTo(11).first, FileTransfers::maxFileAnswers);
}

TEST_F(FileTransfersTest, TheAssistantOpensDocumentsOnly) {
  engine->handle(ipad, ClientMessage{client::AgentOpenFile{"o0", (docs / "notes.txt").string(), false, {}}});
  writeFile(docs / "notes.txt");
  writeFile(docs / "run.sh");
  fs::create_directories(home / "Library" / "Preferences");
  writeFile(home / "Library" / "Preferences" / "p.plist");
  struct Case {
    std::string path;
    std::optional<std::string> app;
    std::optional<std::string> error;
  } cases[] = {
      {(docs / "run.sh").string(), {}, "Rodazi opens documents, not programs, scripts or installers: run.sh"},
      {(home / "Library" / "Preferences" / "p.plist").string(),
       {},
       "the owner's Library folder is not opened: " + (home / "Library" / "Preferences" / "p.plist").string()},
      {(docs / "notes.txt").string(), "com.apple.Terminal",
       "com.apple.Terminal runs what it opens; open the file with a viewer or editor instead"},
      {(docs / "notes.txt").string(), {}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    engine->handle(agent, ClientMessage{client::AgentOpenFile{"o" + std::to_string(++n), c.path, false, c.app}});
    driver->runUntilIdle();
    const auto got = answers(agent, "agent_open_file");
    ASSERT_EQ(got.size(), size_t(n)) << c.path;
    if (c.error)
      EXPECT_EQ(got.back().at("error").as_string(), *c.error);
    else
      EXPECT_FALSE(got.back().contains("error")) << got.back().at("error").as_string();
  }
  EXPECT_EQ(mac->journal("workspace.open").size(), 1u);
  EXPECT_TRUE(answers(ipad, "agent_open_file").empty()) << "a device's request is dropped";
  {
    const auto lines = logs();
    const auto script = (docs / "run.sh").string();
    for (const std::string& line :
         {"Rodazi abre · " + script, "Rodazi abre · " + (docs / "notes.txt").string() + " · com.apple.Terminal",
          "abrir arquivo falhou · " + script + " · Rodazi opens documents, not programs, scripts or installers: run.sh"})
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }

  engine->handle(agent, ClientMessage{client::AgentShowFolder{"f1", docs.string()}});
  engine->handle(agent, ClientMessage{client::AgentShare{"s1", (docs / "notes.txt").string(), {}, {}, {}}});
  driver->runUntilIdle();
  EXPECT_FALSE(answers(agent, "agent_show_folder").at(0).contains("error"));
  const auto shared = answers(agent, "agent_share");
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_FALSE(shared[0].at("card").as_object().contains("preview"));
  const auto lines = logs();
  for (const std::string& line : {"Rodazi mostra a pasta no Find · " + docs.string(),
                                 "Rodazi compartilha · " + (docs / "notes.txt").string()})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST_F(FileTransfersTest, ShowingAFolderFollowsTheFindSwitchAndThePolicy) {
  engine->component<NativeAppSwitches>()->setNativeApps(NativeAppAccess({GatedApp::find}));
  engine->handle(agent, ClientMessage{client::AgentShowFolder{"f1", docs.string()}});
  driver->runUntilIdle();
  EXPECT_EQ(answers(agent, "agent_show_folder").at(0).at("error").as_string(),
            "Find is turned off for this account, so the folder can't be shown on the phone.");
  const auto calls = channel->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "broadcastText"), 0) << "no event while Find is off";

  engine->component<NativeAppSwitches>()->setNativeApps(NativeAppAccess::everything());
  engine->handle(agent, ClientMessage{client::AgentShowFolder{"f2", "relative/path"}});
  engine->handle(agent, ClientMessage{client::AgentShowFolder{"f3", (home / "Library").string()}});
  driver->runUntilIdle();
  const auto shown = answers(agent, "agent_show_folder");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].at("error").as_string(), "the path must be absolute: relative/path");
  EXPECT_EQ(shown[2].at("error").as_string(), std::string(FolderPolicy::noListing));
  const auto lines = logs();
  for (const std::string& line : {std::string("mostrar pasta recusado · Find desligado para esta conta"),
                                 std::string("mostrar pasta falhou · relative/path · the path must be absolute: relative/path")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

class FileTransfersWithoutShelf : public FileTransfersTest {
 protected:
  void SetUp() override {
    withShelf = false;
    FileTransfersTest::SetUp();
  }
};

TEST_F(FileTransfersWithoutShelf, EveryShelfRequestIsRefused) {
  engine->handle(ipad, ClientMessage{client::Shelve{"s1", "/x"}});
  engine->handle(ipad, ClientMessage{client::FileFetch{"a"}});
  engine->handle(ipad, ClientMessage{client::FilePart{"b", 5, std::nullopt}});
  engine->handle(agent, ClientMessage{client::AgentShare{"c", "/x", {}, {}, {}}});
  driver->runUntilIdle();
  const std::string none = "this Mac has no shelf for shared files";
  EXPECT_EQ(answers(ipad, "shelved").at(0).at("error").as_string(), none);
  const auto files = answers(ipad, "file");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("error").as_string(), none);
  EXPECT_EQ(files[1].at("offset").as_int64(), 5);
  EXPECT_EQ(answers(agent, "agent_share").at(0).at("error").as_string(), none);
}

}  // namespace
}  // namespace corvane::test
