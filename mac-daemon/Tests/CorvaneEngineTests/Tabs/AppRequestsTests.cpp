// A device's quit, cancel and open-item requests: which copy of an app a quit
// reaches and its exact lines, a cancelled opening's tab, and the folder
// policy in front of opening an item.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CorvaneEngine/Desk/AppQuitting.h"
#include "CorvaneEngine/Folders/FolderPolicy.h"
#include "TabsLaunchKit.h"

using namespace corvane;
using namespace corvane::tabs_launch_kit;
namespace fs = std::filesystem;

namespace app_requests_test {

constexpr ViewerId requestsIpad = 7;
constexpr ViewerId requestsPhone = 8;

class FakeQuitter final : public AppQuitting {
 public:
  std::vector<int64_t> copies;
  bool accepts = true;
  std::set<int64_t> shownSeen;
  std::vector<int64_t> quits;
  std::vector<int64_t> instances(const std::string&, const std::set<int64_t>& shown) override {
    shownSeen = shown;
    return copies;
  }
  bool quit(int64_t pid) override {
    quits.push_back(pid);
    return accepts;
  }
};

class AppRequestsTest : public TabsLaunchTest {
 public:
  std::shared_ptr<FakeQuitter> quitter = std::make_shared<FakeQuitter>();
  fs::path home;

  void SetUp() override {
    TabsLaunchTest::SetUp();
    home = fs::canonical(fs::temp_directory_path()) /
           ("vorn-requests-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home);
    fs::create_directories(home / "Desktop");
    TabLaunching l;
    l.appQuitter = quitter;
    l.folderPolicy = std::make_shared<const FolderPolicy>(home, home / "Volumes", std::nullopt, 501, false);
    tabs->setLaunching(std::move(l));
    for (const ViewerId v : {requestsIpad, requestsPhone}) channel->authenticate(v);
    channel->name(requestsIpad, "iPad");
    channel->name(requestsPhone, "iPhone");
  }
  void TearDown() override { fs::remove_all(home); }
  void request(ViewerId v, ClientMessage m) {
    core->handler(m.kind())(v, m);
    driver.runUntilIdle();
  }
};

}  // namespace app_requests_test

using namespace app_requests_test;

TEST_F(AppRequestsTest, QuitReachesOnlyAnUnambiguousCopy) {
  struct Case {
    const char* what;
    std::vector<int64_t> copies;
    std::optional<int64_t> windowId;
    bool accepts;
    std::vector<int64_t> quits;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no copy", {}, std::nullopt, true, {}, "encerrar 'com.example.notes': nenhum app com esse id"},
      {"two copies, no window", {801, 802}, std::nullopt, true, {},
       "encerrar 'com.example.notes' recusado: 2 instâncias abertas e nenhuma janela dita"},
      {"two copies, unknown window", {801, 802}, 77, true, {},
       "encerrar 'com.example.notes' recusado: 2 instâncias abertas e a janela 77 não é conhecida"},
      {"another app's window", {801}, 90, true, {},
       "encerrar 'com.example.notes' recusado: a janela 90 é do pid 900, que não é uma instância desse app"},
      {"one copy of two", {801, 802}, 81, true, {801},
       "encerrar 'com.example.notes' (pid 801, 1 de 2 instâncias): pedido enviado"},
      {"one copy that refuses", {801}, std::nullopt, false, {801},
       "encerrar 'com.example.notes' (pid 801): recusado pelo app"},
  };
  tabs->windowCache.set({window(81, 801), window(90, 900)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logs.clear();
    quitter->quits.clear();
    quitter->copies = c.copies;
    quitter->accepts = c.accepts;
    request(requestsIpad, ClientMessage{client::QuitApp{"com.example.notes", c.windowId}});
    EXPECT_EQ(logs, std::vector<std::string>{c.line});
    EXPECT_EQ(quitter->quits, c.quits);
    EXPECT_TRUE(channel->objectsTo(requestsIpad).empty());
  }
  // Accessory copies are judged by the windows devices know.
  EXPECT_EQ(quitter->shownSeen, (std::set<int64_t>{801, 900}));
}

// The Finder is quit as any other app: only the quit plan and the tabs' verdicts decide.
TEST_F(AppRequestsTest, TheFinderIsQuitLikeAnyOtherApp) {
  quitter->copies = {303};
  request(requestsIpad, ClientMessage{client::QuitApp{"com.apple.finder", std::nullopt}});
  EXPECT_EQ(quitter->quits, std::vector<int64_t>{303});
  EXPECT_EQ(logs, std::vector<std::string>{"encerrar 'com.apple.finder' (pid 303): pedido enviado"});
}

TEST_F(AppRequestsTest, OwnAppsAreNeverQuitNorLaunched) {
  quitter->copies = {801};
  request(requestsIpad, ClientMessage{client::QuitApp{"com.qorm.vorn.host", std::nullopt}});
  request(requestsIpad, ClientMessage{client::LaunchApp{"com.qorm.vorn.host", false, true, "l"}});
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(quitter->quits.empty());
}

TEST_F(AppRequestsTest, CancelOpenMarksBothBooksAndClosesTheOpenedTab) {
  tabs->appendTab(windowTab(3, window(55, 500, 800, 600, "Sketch")));
  hold(3, requestsIpad);
  core->activeViewer.set(requestsIpad);
  request(requestsIpad, ClientMessage{client::CancelOpen{55, "com.example.sketch"}});
  EXPECT_TRUE(logged("iPad cancelou o lançamento de 'com.example.sketch'"));
  EXPECT_TRUE(tabs->cancelledLaunches.read(
      [](const CancelledLaunches& m) { return m.isCancelled("com.example.sketch", HostClock::now()); }));
  EXPECT_TRUE(logged("iPad cancelou a abertura da janela 55 · fechando a aba 3"));
  // The job cleared the window's mark once it ran.
  EXPECT_FALSE(tabs->cancelledOpens.read([](const CancelledLaunches& m) {
    return m.isCancelled(CancelledLaunches::openKey(55, requestsIpad), HostClock::now());
  }));
}

TEST_F(AppRequestsTest, ACancelThatMayNotCloseTheTabLeavesIt) {
  tabs->appendTab(windowTab(3, window(55, 500, 800, 600, "Sketch")));
  hold(3, requestsPhone);
  core->activeViewer.set(requestsIpad);
  request(requestsIpad, ClientMessage{client::CancelOpen{55, std::nullopt}});
  EXPECT_FALSE(loggedPart("cancelou a abertura"));
  EXPECT_TRUE(loggedPart("cancelar a abertura e fechar"));
  EXPECT_NE(tabs->tab(3), nullptr);
}

TEST_F(AppRequestsTest, OpenItemReachesOnlyWhatThePolicyAllows) {
  const std::vector<std::string> refused = {"~/Library/x", "/etc/hosts", "/Users/other/f"};
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    request(requestsIpad, ClientMessage{client::OpenItem{path, false, "o1"}});
    const auto sent = channel->objectsTo(requestsIpad);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().at("type").as_string(), "open_failed");
    EXPECT_EQ(sent.back().at("reason").as_string(), FolderPolicy::outside);
    EXPECT_EQ(sent.back().at("id").as_string(), "o1");
  }
  EXPECT_FALSE(loggedPart("da Mesa a pedido de"));
  std::ofstream(home / "Desktop" / "f.txt") << "text";
  request(requestsIpad, ClientMessage{client::OpenItem{"~/Desktop/f.txt", false, "o2"}});
  EXPECT_TRUE(logged("abrindo 'f.txt' da Mesa a pedido de iPad"));
}

TEST_F(AppRequestsTest, AViewerThatDoesNotDriveIsRefusedAsEachRequestAsks) {
  constexpr ViewerId agent = 9;
  channel->authenticate(agent);
  core->withViewer(agent, [](Viewer& v) { v.role = std::string(Viewer::agentRole); });
  TabOpening o;
  o.decision = [](ViewerId, bool) { return ViewerPolicy::Decision::busy; };
  tabs->setOpening(std::move(o));
  std::ofstream(home / "Desktop" / "f.txt") << "text";

  // A launch is only logged.
  core->activeViewer.set(requestsPhone);
  request(requestsIpad, ClientMessage{client::LaunchApp{"com.example.sketch", false, true, "l1"}});
  EXPECT_EQ(logs, std::vector<std::string>{"lançamento de 'com.example.sketch' ignorado: iPad não conduz o Mac"});
  EXPECT_TRUE(channel->objectsTo(requestsIpad).empty());

  // An item opening is answered with who holds the Mac.
  struct Case {
    const char* name;
    ViewerId driver;
    std::optional<std::string> requestId;
    const char* reason;
  };
  const Case cases[] = {
      {"another device drives", requestsPhone, "o1", "another device is driving the Mac"},
      {"the assistant drives", agent, "o2", "Rodazi is using the Mac"},
      {"no request id", requestsPhone, std::nullopt, "another device is driving the Mac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    core->activeViewer.set(c.driver);
    const auto before = channel->objectsTo(requestsIpad).size();
    request(requestsIpad, ClientMessage{client::OpenItem{"~/Desktop/f.txt", false, c.requestId}});
    EXPECT_EQ(logs, std::vector<std::string>{"abrir 'f.txt' ignorado: iPad não conduz o Mac"});
    const auto sent = channel->objectsTo(requestsIpad);
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().at("type").as_string(), "open_failed");
    EXPECT_EQ(sent.back().at("reason").as_string(), c.reason);
    EXPECT_EQ(sent.back().at("id").as_string(), c.requestId.value_or(""));
    EXPECT_FALSE(sent.back().contains("bundleId"));
    EXPECT_FALSE(sent.back().contains("windowId"));
  }

  // The assistant's own item openings are dropped before any job or line.
  logs.clear();
  request(agent, ClientMessage{client::OpenItem{"~/Desktop/f.txt", false, "o3"}});
  EXPECT_TRUE(logs.empty());
  EXPECT_TRUE(channel->objectsTo(agent).empty());
}

TEST_F(AppRequestsTest, ALaunchAskedAgainAfterItsCancelForgetsTheCancel) {
  request(requestsIpad, ClientMessage{client::CancelOpen{std::nullopt, "com.example.sketch"}});
  driver.runFor(std::chrono::seconds(5));
  const auto cancelled = [&] {
    return tabs->cancelledLaunches.read(
        [](const CancelledLaunches& m) { return m.isCancelled("com.example.sketch", HostClock::now()); });
  };
  ASSERT_TRUE(cancelled());
  request(requestsIpad, ClientMessage{client::LaunchApp{"com.example.sketch", false, false, "l1"}});
  EXPECT_TRUE(logged("lançando 'com.example.sketch' a pedido de iPad · no lugar, no tamanho dela"));
  EXPECT_FALSE(cancelled());
  // Nobody drove: the request made its viewer the driver.
  EXPECT_EQ(core->activeViewer.get(), requestsIpad);
}

// A device flooding refused quits writes its first lines and then only a count in place of the
// rest: the log cannot be rolled over by one device, and another device's lines still go in.
TEST_F(AppRequestsTest, AFloodOfRefusedQuitsWritesABoundedNumberOfLinesAndCountsTheRest) {
  logs.clear();
  const std::string id(400, 'x');
  const int64_t sent = 3 * RefusalLines::burst;
  // Handled at once, the clock standing still: no line is earned back meanwhile.
  const ClientMessage quit{client::QuitApp{id, std::nullopt}};
  for (int64_t i = 0; i < sent; ++i) core->handler(quit.kind())(requestsIpad, quit);
  ASSERT_EQ(int64_t(logs.size()), RefusalLines::burst);
  EXPECT_EQ(logs.front(), "encerrar '" + id + "': nenhum app com esse id");
  const ClientMessage other{client::QuitApp{"com.example.notes", std::nullopt}};
  core->handler(other.kind())(requestsPhone, other);
  ASSERT_EQ(int64_t(logs.size()), RefusalLines::burst + 1);
  EXPECT_EQ(logs.back(), "encerrar 'com.example.notes': nenhum app com esse id");
  // When the flooding link goes, the count of what it was not allowed to write is told.
  core->removeViewer(requestsIpad);
  EXPECT_EQ(logs.back(), "pedidos recusados de iPad · " + std::to_string(sent - RefusalLines::burst) +
                             " linhas deixadas fora do registro");
}
