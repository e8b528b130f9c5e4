// A device's file operations through the folder service, over a scratch home
// folder in virtual time with the real file operations, a scripted iCloud and
// a clipboard double: answers and refreshed pages, downloads with progress,
// pastes with their progress scale and their hour, and files put on the
// clipboard by path.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include <thread>

#include "../Engine/EngineFixture.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Clipboard/ClipboardAccess.h"
#include "CorvaneEngine/Files/CloudDownloads.h"
#include "CorvaneEngine/Files/FileManager.h"
#include "CorvaneEngine/Folders/FolderService.h"
#include "FolderScratch.h"

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace folder_file_ops_test {

constexpr ViewerId ipad = 3;
constexpr ViewerId phone = 4;

class PasteboardDouble : public ClipboardAccess {
 public:
  ClipboardFiles files;
  std::vector<std::vector<std::string>> written;
  int64_t changes = 7;

  int64_t count() override { return changes; }
  ClipboardSnapshot read() override { return {}; }
  int64_t write(const std::string&) override { return ++changes; }
  int64_t writeImage(const std::string&, const std::string&) override { return ++changes; }
  ClipboardFiles readFiles() override { return files; }
  int64_t writeFiles(const std::vector<std::string>& paths) override {
    written.push_back(paths);
    return ++changes;
  }
};

class FolderFileOpsTest : public ::testing::Test {
 public:
  fs::path base, home;
  boost::asio::io_context ctx;
  VirtualTimeDriver driver{ctx};
  std::shared_ptr<test::RecordingChannel> channel = std::make_shared<test::RecordingChannel>();
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>(ctx, test::testConfig(), HostTrials{}, channel);
  std::vector<std::string> logs;
  bool park = false;
  std::vector<std::function<void()>> parked;
  std::shared_ptr<PasteboardDouble> clipboard = std::make_shared<PasteboardDouble>();
  std::shared_ptr<FolderService> service;
  // The scripted iCloud: cloud-only files come down after `polls` status reads; `failing` never start.
  std::set<fs::path> inCloud, failing;
  std::map<fs::path, int> reads;
  int polls = 4;
  std::set<fs::path> refused;  // items the trash leaves in place

  void SetUp() override {
    base = test::scratchFolder("vorn-fileops-service");
    home = base / "owner";
    for (auto p : {home / "A", home / "B", home / ".Trash"}) fs::create_directories(p);
    test::writeFile(home / "A" / "a.txt");
    test::writeFile(home / "B" / "one.txt", "1");
    test::writeFile(home / "B" / "two.txt", "2");
    core->callbacks.onLog = [this](const std::string& l) { logs.push_back(l); };
    for (auto v : {ipad, phone}) channel->authenticate(v);
    auto runner = [this](std::function<void()> job) {
      if (park)
        parked.push_back(std::move(job));
      else
        job();
    };
    const FolderPolicy policy(home, base / "Volumes", std::nullopt, 501, false);
    FolderReader::Options o;
    o.policy = policy;
    o.recents = nullptr;
    o.runBlocking = [](std::function<void()> job) { job(); };
    o.icons = [](FolderIconSource) -> boost::asio::awaitable<std::optional<std::string>> { co_return "png"; };
    service = FolderService::make(*core, FolderReader::make(ctx, std::move(o)));
    FolderService::FileServices s;
    s.operations = std::make_shared<const FileOperations>(policy, [this, policy](const std::vector<fs::path>& items) {
      std::map<fs::path, std::string> stayed;
      for (const auto& item : items) {
        if (refused.contains(item))
          stayed[item] = "the Finder said no";
        else if (auto failure = FileManager::trash(item, policy))
          stayed[item] = failure->reason;
      }
      return stayed;
    });
    s.cloud = std::make_shared<const CloudDownloads>(
        policy,
        [this](const fs::path& url) -> std::optional<FolderError> {
          if (failing.contains(url)) return FolderError("no network");
          return std::nullopt;
        },
        [this](const fs::path& url) -> std::optional<CloudStatus> {
          if (!inCloud.contains(url)) return std::nullopt;
          const int n = ++reads[url];
          if (n > polls) return CloudStatus{true, 100.0};
          return CloudStatus{false, 100.0 * n / (polls + 1)};
        },
        [this](const fs::path& url) { return inCloud.contains(url) && reads[url] <= polls; }, 600s);
    s.clipboard = clipboard;
    s.runBlocking = runner;
    service->setFileServices(std::move(s));
  }
  void TearDown() override {
    service.reset();
    fs::remove_all(base);
  }

  std::string at(const std::string& rel) const { return (home / rel).native(); }
  void send(ViewerId viewer, const std::string& json) {
    auto message = ClientMessage::decode(json);
    ASSERT_TRUE(message) << json;
    core->handler(message->kind())(viewer, *message);
  }
  // Watches the folder; the disk's own change notices are held off, so every
  // "folder_changed" a test sees comes from the service's own knowledge.
  void watch(ViewerId viewer, const std::string& id, const std::string& path) {
    send(viewer, R"({"type":"folder","id":")" + id + R"(","path":")" + path + R"(","watch":true})");
    driver.runUntilIdle();
    service->hold(home.native());
  }
  void perform(const std::string& id, FileOperation op) { service->perform(ipad, id, op); }
  std::vector<boost::json::object> since(ViewerId viewer, std::size_t from) const {
    auto all = channel->objectsTo(viewer);
    return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
  }
  // "file_result" as "ok path" or the error; "file_progress" as "path percent"; others by type and id.
  static std::vector<std::string> shown(const std::vector<boost::json::object>& sent) {
    std::vector<std::string> out;
    for (const auto& o : sent) {
      const std::string type(o.at("type").as_string());
      if (type == "file_result") {
        out.push_back(o.at("ok").as_bool() ? "ok " + std::string(o.at("path").as_string())
                                           : std::string(o.at("error").as_string()));
      } else if (type == "file_progress") {
        out.push_back(std::string(o.at("path").as_string()) + " " + std::to_string(int(o.at("percent").to_number<double>())));
      } else if (o.contains("id")) {
        out.push_back(type + " " + std::string(o.at("id").as_string()));
      } else {
        out.push_back(type + " " + std::string(o.at("path").as_string()));
      }
    }
    return out;
  }
};

TEST_F(FolderFileOpsTest, ARenameAnswersThenEveryWatcherGetsItsPageAgain) {
  watch(ipad, "w1", "~/A");
  watch(phone, "p1", at("A"));
  const auto mark = channel->objectsTo(ipad).size();
  const auto phoneMark = channel->objectsTo(phone).size();
  perform("r", FileOperation{FileOperation::Rename{at("A/a.txt"), "c.txt"}});
  driver.runUntilIdle();
  EXPECT_EQ(shown(since(ipad, mark)), (std::vector<std::string>{"ok " + at("A/c.txt"), "folder w1"}));
  EXPECT_EQ(shown(since(phone, phoneMark)), (std::vector<std::string>{"folder p1"}));
  EXPECT_TRUE(fs::exists(home / "A" / "c.txt"));
  EXPECT_NE(std::find(logs.begin(), logs.end(), "arquivos · rename ok · " + at("A/c.txt")), logs.end());
}

// A device's file work runs away from the engine at the user-initiated level:
// the thread the runner gives it takes that level before the work starts.
TEST_F(FolderFileOpsTest, FileWorkRunsAtTheUserInitiatedLevel) {
  const FolderPolicy policy(home, base / "Volumes", std::nullopt, 501, false);
  auto levels = std::make_shared<Box<std::vector<int>>>();
  FolderService::FileServices s;
  s.operations = std::make_shared<const FileOperations>(
      policy, [](const std::vector<fs::path>&) { return std::map<fs::path, std::string>{}; });
  s.clipboard = clipboard;
  s.runBlocking = [levels](std::function<void()> job) {
    std::thread([levels, job = std::move(job)] {
      job();
      levels->with([](std::vector<int>& seen) { seen.push_back(ThreadPriority::currentNice()); });
    }).detach();
  };
  service->setFileServices(std::move(s));
  const auto mark = channel->objectsTo(ipad).size();
  perform("r", FileOperation{FileOperation::Rename{at("A/a.txt"), "c.txt"}});
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (shown(since(ipad, mark)).empty() && std::chrono::steady_clock::now() < until) {
    driver.poll();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(shown(since(ipad, mark)), (std::vector<std::string>{"ok " + at("A/c.txt")}));
  while (levels->get().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(levels->get(), (std::vector<int>{ThreadPriority::niceFor(QueuePriority::userInitiated)}));
}

TEST_F(FolderFileOpsTest, AFailedTrashStillRefreshesTheTouchedFolders) {
  watch(ipad, "w1", "~/A");
  test::writeFile(home / "A" / "goes.txt");
  refused.insert(home / "A" / "a.txt");
  const auto mark = channel->objectsTo(ipad).size();
  perform("t", FileOperation{FileOperation::Trash{{at("A/a.txt"), at("A/goes.txt")}}});
  driver.runUntilIdle();
  const auto sent = shown(since(ipad, mark));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("the Finder said no"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[1], "folder w1");
}

TEST_F(FolderFileOpsTest, ADownloadReportsThePathAsSentAndAnswersTheRealItem) {
  test::writeFile(home / "A" / "doc.pdf");
  inCloud.insert(home / "A" / "doc.pdf");
  const std::string placeholder = "~/A/.doc.pdf.icloud";
  perform("d", FileOperation{FileOperation::Download{placeholder}});
  driver.runUntilIdle();
  const auto sent = shown(channel->objectsTo(ipad));
  ASSERT_GE(sent.size(), 3u);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i].rfind(placeholder + " ", 0), 0u) << sent[i];
  EXPECT_EQ(sent[sent.size() - 2], placeholder + " 100");
  EXPECT_EQ(sent.back(), "ok " + at("A/doc.pdf"));

  // One that never comes down is answered at the hour.
  polls = 1'000'000;
  test::writeFile(home / "A" / "big.mov");
  inCloud.insert(home / "A" / "big.mov");
  const auto start = HostClock::now();
  perform("slow", FileOperation{FileOperation::Download{at("A/big.mov")}});
  driver.runUntilIdle();
  EXPECT_EQ(shown(channel->objectsTo(ipad)).back(), "the download did not finish in an hour");
  EXPECT_GE(HostClock::now() - start, 3600s);

  perform("local", FileOperation{FileOperation::Download{at("A/a.txt")}});
  driver.runUntilIdle();
  EXPECT_EQ(shown(channel->objectsTo(ipad)).back(), "this file is not in iCloud");
}

TEST_F(FolderFileOpsTest, PasteProgressFillsDownloadsThenCopies) {
  const auto destination = at("A");
  auto paste = [&](std::vector<std::string> paths, ClipboardFiles::Kind kind = ClipboardFiles::Kind::files) {
    clipboard->files = ClipboardFiles{kind, std::move(paths)};
    const auto mark = channel->objectsTo(ipad).size();
    perform("p", FileOperation{FileOperation::Paste{"~/A"}});
    driver.runUntilIdle();
    return shown(since(ipad, mark));
  };
  // Two local files.
  EXPECT_EQ(paste({at("B/one.txt"), at("B/two.txt")}),
            (std::vector<std::string>{destination + " 75", destination + " 100", "ok " + at("A/one.txt")}));
  EXPECT_EQ(test::readFile(home / "A" / "two.txt"), "2");

  // One local, one only in iCloud: the downloads lie between 25 and 50.
  test::writeFile(home / "B" / "cloud.txt", "c");
  inCloud.insert(home / "B" / "cloud.txt");
  const auto mixed = paste({at("B/one.txt"), at("B/cloud.txt")});
  ASSERT_GE(mixed.size(), 4u);
  for (std::size_t i = 0; i + 3 < mixed.size(); ++i) {
    const int percent = std::stoi(mixed[i].substr(destination.size() + 1));
    EXPECT_TRUE(percent > 25 && percent <= 50) << mixed[i];
  }
  EXPECT_EQ(mixed[mixed.size() - 4], destination + " 50");
  EXPECT_EQ(std::vector<std::string>(mixed.end() - 3, mixed.end()),
            (std::vector<std::string>{destination + " 75", destination + " 100", "ok " + at("A/one 2.txt")}));

  // A download that fails copies nothing, not even the local file.
  test::writeFile(home / "B" / "gone.txt");
  inCloud.insert(home / "B" / "gone.txt");
  failing.insert(home / "B" / "gone.txt");
  const auto before = std::distance(fs::directory_iterator(home / "A"), fs::directory_iterator());
  EXPECT_EQ(paste({at("B/two.txt"), at("B/gone.txt")}).back(), "gone.txt" + std::string(CloudDownloads::didNotDownload));
  EXPECT_EQ(std::distance(fs::directory_iterator(home / "A"), fs::directory_iterator()), before);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "arquivos · colar · gone.txt não desceu do iCloud: no network"),
            logs.end());

  EXPECT_EQ(paste({}, ClipboardFiles::Kind::other), (std::vector<std::string>{std::string(FolderService::clipboardOther)}));
  EXPECT_EQ(paste({}, ClipboardFiles::Kind::empty), (std::vector<std::string>{std::string(FolderService::clipboardEmpty)}));

  paste({at("B/one.txt")}, ClipboardFiles::Kind::remoteFiles);
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "arquivos · colar 1 item(ns) do clipboard do Mac em ~/A · da área de transferência universal · " +
                          at("B")),
            logs.end());
}

TEST_F(FolderFileOpsTest, APastePastTheHourAnswersThenTellsTheWatchersWhenItLands) {
  watch(phone, "p1", "~/A");
  clipboard->files = ClipboardFiles{ClipboardFiles::Kind::files, {at("B/one.txt")}};
  park = true;
  const auto start = HostClock::now();
  perform("p", FileOperation{FileOperation::Paste{"~/A"}});
  driver.runUntilIdle();
  EXPECT_EQ(HostClock::now() - start, FileOperations::pasteTimeout);
  EXPECT_EQ(shown(channel->objectsTo(ipad)), (std::vector<std::string>{std::string(FolderService::pasteLate)}));
  ASSERT_EQ(parked.size(), 1u);
  const auto phoneMark = channel->objectsTo(phone).size();
  park = false;
  parked[0]();
  driver.runUntilIdle();
  EXPECT_EQ(shown(channel->objectsTo(ipad)),
            (std::vector<std::string>{std::string(FolderService::pasteLate), at("A") + " 100"}));
  EXPECT_EQ(shown(since(phone, phoneMark)), (std::vector<std::string>{"folder_changed " + at("A")}));
  EXPECT_EQ(logs.back(), "arquivos · colar terminou depois do prazo · " + at("A/one.txt"));
}

TEST(FolderLateLanding, TheLineNamesTheErrorOrThePathAndNothingWhenThereIsNeither) {
  const std::string start = "arquivos · colar terminou depois do prazo";
  EXPECT_EQ(FolderService::lateLandingLine(FileOutcome{"/Users/o/A/one.txt", std::nullopt, {}}),
            start + " · /Users/o/A/one.txt");
  EXPECT_EQ(FolderService::lateLandingLine(FileOutcome{"/Users/o/A", "disk full", {}}), start + " · falhou: disk full");
  EXPECT_EQ(FolderService::lateLandingLine(FileOutcome{}), start);
}

TEST_F(FolderFileOpsTest, CopyFilesPutsCheckedItemsOnTheClipboardOrLeavesItAlone) {
  auto copy = [&](std::vector<std::string> paths) {
    std::optional<FolderResult<int64_t>> out;
    boost::asio::co_spawn(ctx, test::into(out, service->copyFiles(std::move(paths))), boost::asio::detached);
    driver.runUntilIdle();
    return out.value();
  };
  const auto copied = copy({"~/B/one.txt", at("B/two.txt")});
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied.value(), 8);
  EXPECT_EQ(clipboard->written, (std::vector<std::vector<std::string>>{{at("B/one.txt"), at("B/two.txt")}}));
  EXPECT_EQ(logs.back(), "arquivos · 2 item(ns) no clipboard do Mac por caminho · count 8");

  for (const auto& refusedPath : {at("B/none.txt"), (base / "elsewhere.txt").string()}) {
    const auto refusal = copy({at("B/one.txt"), refusedPath});
    ASSERT_FALSE(refusal) << refusedPath;
    EXPECT_EQ(logs.back(), "arquivos · copiar por caminho falhou: " + refusal.error().reason);
  }
  park = true;
  const auto slow = copy({at("B/one.txt")});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().reason, FileOperations::stillAtIt);
  EXPECT_EQ(clipboard->written.size(), 1u);
}

}  // namespace folder_file_ops_test
