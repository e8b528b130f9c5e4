// The assistant section's model over an instance folder built here: what a
// refresh reads and announces, the archive, the activity record, the keys, the
// instance commands, script policies with a scripted authority, the cloud's
// model and recipes; then on the stand-in runtime as the host's install leaves
// it, and on the stand-in Mac's permission dialogs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../../tests/e2e/ProcessThreads.h"
#include "CloudStandIn.h"
#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneCore/ContextThreads.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneEngine/Rodazi/PersonalData/EventKitStore.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "platform/SecretStore.h"
#include "LocalesOnlySpeech.h"
#include "platform/SpeechTranscription.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimMac.h"
#include "StandInRuntime.h"
#include "Support/BrainArchive.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace rodazipaneltest {

// Every observable property of the model, by the name it announces.
const std::vector<std::string>& observableNames() {
  static const std::vector<std::string> names = {
      "config", "skills", "recipes", "toolsets", "enabledToolsets", "scriptPolicies", "connectors", "sessions",
      "sessionsNote", "brain", "mcpStatus", "selectedSessionId", "transcript", "activity", "tlsFingerprint",
      "voiceprint", "loadError", "commandOutput", "isRunningCommand", "cloud", "installer", "installState",
      "installLog", "onInstalled", "vevudaro", "vevudaroState", "keys", "keyProblem", "permissionNotes",
      "onCloudTokenChanged", "onCommandFinished", "onToolsetsChanged", "onScriptPoliciesChanged", "onRelaunch",
      "skillsService", "skillsReport", "fullDiskAccess", "lastOnPolicy"};
  return names;
}

// Answers each permission from a table (granted unless told) and notes what it was asked.
struct ScriptedAuthority final : PermissionAuthority {
  std::map<PermissionKind, PermissionOutcome> answers;
  std::vector<std::pair<PermissionKind, std::string>> asked;
  std::vector<std::thread::id> askedOn;
  boost::asio::awaitable<PermissionOutcome> authorize(PermissionKind kind, std::string bundleId) override {
    asked.emplace_back(kind, bundleId);
    askedOn.push_back(std::this_thread::get_id());
    auto it = answers.find(kind);
    co_return it == answers.end() ? PermissionOutcome::granted() : it->second;
  }
};

struct RodaziPanelTest : cloud_stand_in::CloudStandInTest {
  std::shared_ptr<platform::MemorySecretStore> keychain = std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<ScriptedAuthority> authority = std::make_shared<ScriptedAuthority>();
  std::shared_ptr<platform::UserDefaults> defaults = platform::makeMemoryDefaults();
  std::map<std::string, int> announced;
  std::vector<ObservationRegistrar::Observation> watching;
  int relaunches = 0;

  fs::path instanceFolder() const { return home / "rodazi"; }
  RodaziInstance instance() const { return RodaziInstance(instanceFolder()); }

  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  void installInstance(const std::string& tool = "echo ok\n") {
    write(instance().configFile(),
          "model:\n  default: standin\nmcp_servers:\n  notes:\n    command: notes.sh\n    enabled: true\n");
    write(instance().recipesFile(), R"([{"name":"send","app":"Mail","script":"s"},{"name":"plan","app":"Calendar","script":"p"}])");
    write(instance().skillsDirectory() / "tidy" / "SKILL.md", "---\nname: tidy\ndescription: Tidies\n---\n");
    write(instance().brainRunningFile(), "ts\n");
    write(instance().toolLauncher(), tool);
  }
  void sql(const std::string& text) { test::runBrainSql(instance().brainDatabase(), text); }
  // Conversations "s<first>" to "s<last>", each started at its number and holding one message.
  void conversations(int first, int last) {
    std::string rows;
    for (int i = first; i <= last; ++i) {
      rows += std::string(rows.empty() ? "" : ",") + "('s" + std::to_string(i) + "', 'T', NULL, " +
              std::to_string(i) + ", NULL, 1, 0, 0, 0, NULL, '', 0)";
      sql("INSERT INTO vorn_messages(session_id, role, content, timestamp, active) VALUES('s" + std::to_string(i) +
          "', 'user', 'hi', " + std::to_string(i) + ", 1);");
    }
    sql("INSERT INTO vorn_sessions VALUES" + rows + ";");
  }

  // A store of this host's layout version holding conversations "s1" to "s<count>".
  void archive(int count) {
    sql(test::brainLayout);
    sql("INSERT INTO meta VALUES('vorn_views', '1');");
    conversations(1, count);
  }

  std::shared_ptr<RodaziModel> make(bool withInstance = true, const std::function<void(RodaziModel::Setup&)>& adjust = {}) {
    RodaziModel::Setup setup;
    setup.main = ctx.get_executor();
    CloudAccess cloudAccess = access();
    cloudAccess.token = [store = keychain] { return VornCloudCredential::read(*store); };
    setup.cloud = cloudAccess;
    setup.keychain = keychain;
    if (withInstance) setup.instance = instance();
    setup.permissionAuthority = authority;
    setup.defaults = defaults;
    setup.fullDiskAccess = [] { return true; };
    if (adjust) adjust(setup);
    auto model = RodaziModel::make(std::move(setup));
    model->onCommandFinished = log();
    model->onRelaunch = [this] { ++relaunches; };
    for (const auto& name : observableNames())
      watching.push_back(model->registrar->observe(name, [this](std::string_view property, auto phase) {
        if (phase == ObservationRegistrar::Phase::didSet) ++announced[std::string(property)];
      }));
    return model;
  }
  int total() const {
    int n = 0;
    for (const auto& [name, count] : announced) n += count;
    return n;
  }
  bool idle(const RodaziModel& m) { return settle([&] { return !m.isRunningCommand.get(); }, std::chrono::seconds(60)); }
};

}  // namespace rodazipaneltest

using namespace rodazipaneltest;

TEST_F(RodaziPanelTest, ARefreshReadsTheInstanceAndAnUnchangedOneAnnouncesNothing) {
  installInstance();
  archive(3);
  auto m = make();
  m->refresh();
  ASSERT_TRUE(m->config.get());
  EXPECT_EQ(m->config.get()->model, "standin");
  ASSERT_EQ(m->skills.get().size(), 1u);
  EXPECT_EQ(m->recipes.get().size(), 2u);
  EXPECT_EQ(m->brain.get(), RodaziBrainRunning::ts);
  EXPECT_TRUE(m->fullDiskAccess.get());
  EXPECT_EQ(m->sessions.get().size(), 3u);
  EXPECT_EQ(m->sessions.get().front().id, "s3");
  EXPECT_FALSE(m->connectors.get().empty());
  EXPECT_EQ(m->loadError.get(), std::nullopt);

  announced.clear();
  m->refresh();
  EXPECT_EQ(total(), 0) << "an unchanged refresh announces nothing";
}

TEST_F(RodaziPanelTest, BeforeTheInstallOnlyFullDiskAccessAndTheCloudAreRead) {
  write(instance().recipesFile(), R"([{"name":"send","app":"Mail"}])");
  auto m = make();
  m->loadError = std::string("earlier");
  m->refresh();
  EXPECT_TRUE(m->fullDiskAccess.get());
  EXPECT_TRUE(m->recipes.get().empty());
  EXPECT_EQ(m->loadError.get(), "earlier");
}

TEST_F(RodaziPanelTest, AnUnreadableConfigIsSaidAndTheRestIsStillRead) {
  installInstance();
  write(instance().configFile(), "model: \xff\xfe\n");
  auto m = make();
  m->refresh();
  ASSERT_TRUE(m->loadError.get());
  EXPECT_TRUE(m->loadError.get()->starts_with("config.yaml: ")) << *m->loadError.get();
  EXPECT_EQ(m->recipes.get().size(), 2u);
  EXPECT_EQ(m->skills.get().size(), 1u);
}

TEST_F(RodaziPanelTest, TheRecordKeepsTheNewest400AndThe401stAnnouncesTwice) {
  auto m = make(false);
  for (int i = 0; i < 400; ++i) m->record(AgentActivity(AgentActivity::Kind::thinking, std::nullopt, std::to_string(i)));
  EXPECT_EQ(announced["activity"], 400);
  EXPECT_EQ(m->activity.get().size(), 400u);
  announced.clear();
  m->record(AgentActivity(AgentActivity::Kind::thinking, std::nullopt, "400"));
  EXPECT_EQ(announced["activity"], 2);
  ASSERT_EQ(m->activity.get().size(), 400u);
  EXPECT_EQ(m->activity.get().front().text, "1");
  EXPECT_EQ(m->activity.get().back().text, "400");
}

TEST_F(RodaziPanelTest, CallbacksInstallersAndTheServiceAnnounceEveryAssignment) {
  auto m = make(false);
  announced.clear();
  std::function<void()> same = [] {};
  m->onRelaunch = same;
  m->onRelaunch = same;
  m->skillsService = nullptr;
  m->skillsService = nullptr;
  m->installer = nullptr;
  m->vevudaro = nullptr;
  EXPECT_EQ(announced["onRelaunch"], 2);
  EXPECT_EQ(announced["skillsService"], 2);
  EXPECT_EQ(announced["installer"], 1);
  EXPECT_EQ(announced["vevudaro"], 1);
  // Records and optional values compare by value.
  m->config = std::nullopt;
  m->tlsFingerprint = std::string("ab:cd");
  m->tlsFingerprint = std::string("ab:cd");
  EXPECT_EQ(announced["config"], 0);
  EXPECT_EQ(announced["tlsFingerprint"], 1);
  m->config = InstanceConfig{};
  EXPECT_EQ(announced["config"], 1);
}

TEST_F(RodaziPanelTest, TheArchiveListsSixtyDropsAVanishedSelectionAndSaysWhenItIsNewer) {
  installInstance();
  archive(61);
  auto m = make();
  m->reloadSessions();
  ASSERT_EQ(m->sessions.get().size(), 60u);
  EXPECT_EQ(m->sessions.get().front().id, "s61");
  EXPECT_EQ(m->sessions.get().back().id, "s2");

  m->select("s2");
  EXPECT_EQ(m->transcript.get().size(), 1u);
  m->select("s61");
  m->reloadSessions();  // still listed: kept as it is
  EXPECT_EQ(m->selectedSessionId.get(), "s61");
  EXPECT_EQ(m->transcript.get().size(), 1u);
  m->select("s2");
  conversations(62, 62);  // s2 falls out of the newest 60
  m->reloadSessions();
  EXPECT_EQ(m->selectedSessionId.get(), std::nullopt);
  EXPECT_TRUE(m->transcript.get().empty());

  sql("UPDATE meta SET value = '2' WHERE key = 'vorn_views';");
  m->reloadSessions();
  EXPECT_TRUE(m->sessions.get().empty());
  EXPECT_EQ(m->sessionsNote.get(), std::string(RodaziModel::newerArchiveText));
  announced.clear();
  m->reloadSessions();
  EXPECT_EQ(total(), 0) << "a note found again is not announced";

  sql("UPDATE meta SET value = '1' WHERE key = 'vorn_views';");
  m->reloadSessions();
  EXPECT_EQ(m->sessionsNote.get(), std::nullopt);
  EXPECT_EQ(m->sessions.get().size(), 60u);
}

TEST_F(RodaziPanelTest, WithoutAnInstanceTheArchiveIsLeftAloneButTheSelectionIsKept) {
  auto m = make(false);
  m->reloadSessions();
  m->select("s1");
  EXPECT_EQ(m->selectedSessionId.get(), "s1");
  EXPECT_TRUE(m->transcript.get().empty());
  EXPECT_TRUE(m->sessions.get().empty());
}

TEST_F(RodaziPanelTest, KeysAreCheckedStoredMaskedAndTheTypedTextWiped) {
  auto m = make(false);
  EXPECT_EQ(m->keys.get().size(), 3u);
  struct Case {
    std::string typed;
    bool stored;
  };
  const Case cases[] = {{"\n\n\n", false}, {"123456789012345", false}, {"12345678 90123456", false},
                        {"  sk-abcdefghijklmnop\n", true}};
  for (const auto& c : cases) {
    std::string typed = c.typed;
    m->saveKey(typed, JudgeProvider::openrouter);
    EXPECT_TRUE(typed.empty());
    if (c.stored) {
      EXPECT_EQ(m->keyProblem.get(), std::nullopt);
      EXPECT_EQ(m->keys.get().at(JudgeProvider::openrouter), "sk-a\u2022\u2022\u2022\u2022mnop");
      EXPECT_EQ(m->keyStore.key(JudgeProvider::openrouter), "sk-abcdefghijklmnop");
    } else {
      EXPECT_EQ(m->keyProblem.get(), "That does not look like a key (at least 16 characters, no spaces).") << c.typed;
      EXPECT_FALSE(m->keyStore.isStored(JudgeProvider::openrouter)) << c.typed;
      EXPECT_EQ(m->keys.get().at(JudgeProvider::openrouter), std::nullopt);
    }
  }
  for (const auto& line : logLines()) EXPECT_EQ(line.find("abcdefghijklmnop"), std::string::npos) << line;
}

// A key the keychain refuses is not stored, and the problem line gives the keychain's description
// of its refusal.
TEST_F(RodaziPanelTest, AKeyTheKeychainRefusesSaysWhyInTheKeychainsWords) {
  auto m = make(false);
  const struct {
    platform::SecretStore::Status status;
    const char* said;
  } cases[] = {
      {platform::SecretStore::ioError, "The Keychain refused the key: I/O error."},
      {platform::SecretStore::badParameter,
       "The Keychain refused the key: One or more parameters passed to a function were not valid."},
      {-25308, "The Keychain refused the key: The operation couldn\u2019t be completed. (OSStatus error -25308.)"},
  };
  for (const auto& c : cases) {
    keychain->failNext(platform::MemorySecretStore::Op::write, c.status);
    std::string typed = "sk-abcdefghijklmnop";
    m->saveKey(typed, JudgeProvider::typesafe);
    EXPECT_EQ(m->keyProblem.get(), c.said);
    EXPECT_FALSE(m->keyStore.isStored(JudgeProvider::typesafe));
    EXPECT_EQ(m->keys.get().at(JudgeProvider::typesafe), std::nullopt);
  }
}

TEST_F(RodaziPanelTest, ACommandRunsAloneIsLoggedOnOneLineAndAsksTheRelaunchOnSuccess) {
  installInstance("printf 'first\\nsecond\\n'\nsleep 0.3\nexit 0\n");
  auto m = make();
  auto command = InstanceCommand::tool({"rodazi-mcp", "remove", "notes"});
  m->run(command, true);
  EXPECT_TRUE(m->isRunningCommand.get());
  EXPECT_EQ(m->commandOutput.get(), "Running remove notes\u2026");
  m->run(InstanceCommand::tool({"rodazi-mcp", "test", "notes"}), false);  // dropped
  EXPECT_EQ(m->commandOutput.get(), "Running remove notes\u2026");
  ASSERT_TRUE(idle(*m));
  EXPECT_EQ(m->commandOutput.get(), "Done.\nfirst\nsecond");
  EXPECT_EQ(count("painel · remove notes \u2192 Done. \u23CE first \u23CE second"), 1);
  EXPECT_EQ(logLines().size(), 1u);
  EXPECT_EQ(relaunches, 1);
  EXPECT_TRUE(m->config.get()) << "the command's end refreshes the instance";

  // A browser sign-in says so; a failure asks no relaunch.
  write(instance().toolLauncher(), "exit 4\n");
  m->run(InstanceCommand::tool({"rodazi-mcp", "connect", "github", "https://x"}), true);
  EXPECT_EQ(m->commandOutput.get(), "Running connect github https://x\u2026 A remote server opens the browser for you to sign in.");
  ASSERT_TRUE(idle(*m));
  EXPECT_EQ(m->commandOutput.get(), "Exited with 4.");
  EXPECT_EQ(relaunches, 1);
}

// An instance command is work the owner asked for and waits on: it runs at the user-initiated level.
TEST_F(RodaziPanelTest, ACommandRunsAtTheUserInitiatedLevel) {
  installInstance("nice\n");
  auto m = make();
  m->run(InstanceCommand::tool({"rodazi-mcp", "test", "notes"}), false);
  ASSERT_TRUE(idle(*m));
  EXPECT_EQ(m->commandOutput.get(),
            "Done.\n" + std::to_string(ThreadPriority::niceFor(QueuePriority::userInitiated)));
}

namespace rodazipaneltest {
// A speech facility whose locale list waits until the test lets it answer.
struct HeldLocales final : corvane::apptest::LocalesOnlySpeech {
  std::mutex m;
  std::condition_variable changed;
  bool asked = false, released = false;
  bool available() const override { return true; }
  std::vector<std::string> supportedLocales() override {
    std::unique_lock lock(m);
    asked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return {"en-US"};
  }
  using LocalesOnlySpeech::release;
  void release() {
    std::lock_guard lock(m);
    released = true;
    changed.notify_all();
  }
};
}  // namespace rodazipaneltest

// The threads the host's windows start, read from the kernel while they run, hold the levels
// docs/threads.md gives: the assistant settings' language fetch and an instance command.
TEST_F(RodaziPanelTest, TheWindowsThreadsRunAtTheLevelsOfTheThreadsPage) {
  const auto rows = corvane::e2e::pageThreads(fs::path(VORN_SOURCE_DIR) / "docs" / "threads.md", "host");
  // The process's own nice value as the priorities read it first (a test may have moved the main thread's since).
  const int own = ThreadPriority::niceFor(QueuePriority::unspecified) -
                  ThreadPriority::niceFor(QueuePriority::unspecified, 0, ThreadPriority::mayRaise());
  // A thread names itself, then takes its level: the reading waits until the named thread is there and every
  // thread the page lists holds its level, and the check below finds a difference only when none settles.
  auto heldBy = [&](const std::string& name) {
    return [&, name](const std::vector<corvane::e2e::ProcessThread>& seen) {
      return !corvane::e2e::nicesOf(seen, name).empty() &&
             corvane::e2e::differences(seen, rows, own, ThreadPriority::mayRaise(), false).empty();
    };
  };
  auto holds = [&](const std::vector<corvane::e2e::ProcessThread>& threads) {
    for (const auto& d : corvane::e2e::differences(threads, rows, own, ThreadPriority::mayRaise(), false)) ADD_FAILURE() << d;
  };

  // The language list, fetched as the host's dashboard does: on a thread of the host's runner.
  auto speech = std::make_shared<HeldLocales>();
  {
    DashboardModel::Environment env;
    env.defaults = platform::makeMemoryDefaults();
    env.rodaziSuite = platform::makeMemoryDefaults();
    env.platform.speech = speech;
    env.runBlocking = ContextThreads::runner(ctx);
    env.onMain = [this](std::function<void()> job) { boost::asio::post(ctx, std::move(job)); };
    DashboardModel dashboard(std::move(env), std::nullopt, {}, 0);
    dashboard.fetchRodaziLanguages();
    auto threads = corvane::e2e::threadsOnceThey(0, heldBy("vorn.languages"), std::chrono::seconds(20));
    ASSERT_FALSE(corvane::e2e::nicesOf(threads, "vorn.languages").empty()) << corvane::e2e::describe(threads);
    holds(threads);
    speech->release();
    ASSERT_TRUE(settle([&] { return !dashboard.rodaziLanguages.get().empty(); }));
  }

  // An instance command, held until the test has read the threads.
  const auto go = home / "go";
  installInstance("while [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\necho done\n");
  auto m = make();
  m->run(InstanceCommand::tool({"rodazi-mcp", "test", "notes"}), false);
  auto threads = corvane::e2e::threadsOnceThey(0, heldBy("vorn.rodazi.cmd"), std::chrono::seconds(20));
  EXPECT_FALSE(corvane::e2e::nicesOf(threads, "vorn.rodazi.cmd").empty()) << corvane::e2e::describe(threads);
  holds(threads);
  std::ofstream(go) << "go";
  ASSERT_TRUE(idle(*m));
}

TEST_F(RodaziPanelTest, TheLogLineIsCutAt1500Characters) {
  installInstance("printf '\\xc3\\xa9%.0s' $(seq 1 3000)\n");
  auto m = make();
  m->run(InstanceCommand::tool({"rodazi-mcp", "test", "notes"}), false);
  ASSERT_TRUE(idle(*m));
  auto lines = logLines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "painel · test notes \u2192 ";
  ASSERT_TRUE(lines[0].starts_with(prefix));
  // "Done.", the folded break (eight characters) and 1492 of the 3000 two-byte letters.
  EXPECT_EQ(lines[0].size() - prefix.size(), std::string("Done. \u23CE ").size() + 1492 * 2);
  EXPECT_EQ(relaunches, 0);
}

TEST_F(RodaziPanelTest, NoInstanceNoCommand) {
  auto m = make(false);
  m->run(InstanceCommand::tool({"rodazi-mcp", "test", "notes"}), true);
  EXPECT_FALSE(m->isRunningCommand.get());
  EXPECT_EQ(m->commandOutput.get(), std::nullopt);
}

TEST_F(RodaziPanelTest, TheCloudsModelIsFollowedOnlyByAPlainName) {
  installInstance("echo \"$@\" > \"$(dirname \"$0\")/ran\"\nexit 0\n");
  auto m = make();
  m->refresh();
  const auto ran = instanceFolder() / "ran";
  const std::vector<std::string> refused = {"-rf x", "--model", "a b", "x\ny", std::string(129, 'm')};
  for (const auto& bad : refused) {
    m->followCloudModel(bad);
    EXPECT_FALSE(m->isRunningCommand.get()) << bad;
  }
  EXPECT_EQ(logLines().size(), 5u);
  EXPECT_TRUE(logged("painel · modelo da nuvem ignorado (nome inválido): -rf x"));
  EXPECT_TRUE(logged("painel · modelo da nuvem ignorado (nome inválido): x?y"));
  m->followCloudModel(std::string("  standin \n"));  // the same once trimmed
  m->followCloudModel(std::string("\u00A0standin\u2028"));  // Unicode's white space and line breaks too
  EXPECT_EQ(logLines().size(), 5u);
  m->followCloudModel(std::nullopt);
  EXPECT_FALSE(m->isRunningCommand.get());
  EXPECT_FALSE(fs::exists(ran));

  m->followCloudModel(std::string("anthropic/claude-sonnet-4.5"));
  EXPECT_TRUE(m->isRunningCommand.get());
  ASSERT_TRUE(idle(*m));
  std::string words;
  std::getline(std::ifstream(ran), words);
  EXPECT_EQ(words, "rodazi-setup cloud " + instance().configFile().string() + " " + VornCloud::defaultURL() +
                       " --model anthropic/claude-sonnet-4.5");
  EXPECT_EQ(relaunches, 1);
}

TEST(RodaziModelNames, TheCloudModelRule) {
  for (const char* good : {"m", "gpt-5", "anthropic/claude-sonnet-4.5", "a:b@c+d_e", "x-"})
    EXPECT_TRUE(RodaziModel::isModelName(good)) << good;
  for (const char* bad : {"", "-x", "a b", "a;b", "a$b", "é"}) EXPECT_FALSE(RodaziModel::isModelName(bad)) << bad;
  EXPECT_TRUE(RodaziModel::isModelName(std::string(128, 'a')));
  EXPECT_FALSE(RodaziModel::isModelName(std::string(129, 'a')));
}

TEST_F(RodaziPanelTest, ScriptPoliciesPrimeOnlyWhenAnAppTurnsOn) {
  authority->answers[PermissionKind::calendars] = PermissionOutcome::pending();
  auto m = make(false);
  std::vector<std::map<std::string, std::string>> saved;
  m->onScriptPoliciesChanged = [&](const std::map<std::string, std::string>& all) { saved.push_back(all); };
  const std::string cal = "com.apple.iCal";
  const std::string calNote = "Calendars: waiting for your answer \u00b7 Automation: allowed";
  struct Step {
    ScriptPolicy policy;
    std::string key;
    std::size_t asked;                // permissions asked so far
    std::optional<std::string> note;  // the key's note once settled
  };
  const Step steps[] = {
      {ScriptPolicy::allow, cal, 2, calNote},  // no entry: primes
      {ScriptPolicy::ask, cal, 2, calNote},    // already on: no priming, the note stays
      {ScriptPolicy::off, cal, 2, std::nullopt},
      {ScriptPolicy::ask, cal, 4, calNote},  // on again: primes again
      {ScriptPolicy::ask, "com.example.Odd", 5, "Automation: allowed"},  // an unknown stored value counts as off
  };
  m->scriptPolicies.mutate([](auto& all) { all["com.example.Odd"] = "sometimes"; });
  for (const auto& step : steps) {
    m->setScriptPolicy(step.policy, step.key);
    settle([&] { return authority->asked.size() >= step.asked; });
    settle([&] {
      auto& notes = m->permissionNotes.get();
      return !notes.contains(step.key) || notes.at(step.key) != RodaziModel::askingText;
    });
    EXPECT_EQ(authority->asked.size(), step.asked);
    auto& notes = m->permissionNotes.get();
    EXPECT_EQ(notes.contains(step.key) ? std::optional(notes.at(step.key)) : std::nullopt, step.note);
    EXPECT_EQ(m->scriptPolicies.get().at(step.key), std::string(ScriptPolicies::rawValue(step.policy)));
  }
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(m->lastOnPolicy.get().at(cal), ScriptPolicy::ask);
  EXPECT_EQ(count("painel · permissões de com.apple.iCal \u2192 " + calNote), 2);

  // Without an authority the policy changes and nothing is asked.
  RodaziModel::Setup bare;
  bare.main = ctx.get_executor();
  auto plain = RodaziModel::make(std::move(bare));
  plain->setScriptPolicy(ScriptPolicy::allow, cal);
  EXPECT_EQ(plain->scriptPolicies.get().at(cal), "allow");
  EXPECT_TRUE(plain->permissionNotes.get().empty());
}

// The priming's requests run off the main queue; the note is written back on it.
TEST_F(RodaziPanelTest, PermissionPrimingAsksOffTheMainQueue) {
  auto m = make(false);
  std::vector<std::thread::id> notedOn;
  auto watch = m->registrar->observe("permissionNotes", [&](std::string_view, auto phase) {
    if (phase == ObservationRegistrar::Phase::didSet) notedOn.push_back(std::this_thread::get_id());
  });
  m->setScriptPolicy(ScriptPolicy::allow, "com.apple.iCal");
  ASSERT_TRUE(settle([&] { return m->permissionNotes.get().at("com.apple.iCal") != RodaziModel::askingText; }));
  ASSERT_FALSE(authority->askedOn.empty());
  for (const auto& t : authority->askedOn) EXPECT_NE(t, std::this_thread::get_id());
  ASSERT_EQ(notedOn.size(), 2u) << "the asking note, then the answer";
  for (const auto& t : notedOn) EXPECT_EQ(t, std::this_thread::get_id());
}

TEST_F(RodaziPanelTest, AlwaysOnToolsetsAreLeftAloneAndChangesGoOutSorted) {
  auto m = make(false);
  std::vector<std::vector<std::string>> saved;
  m->onToolsetsChanged = [&](const std::vector<std::string>& on) { saved.push_back(on); };
  m->setToolset("vorn", false);
  m->setToolset("delegation", true);
  EXPECT_TRUE(saved.empty());
  m->setToolset("web", true);
  m->setToolset("browser", true);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], (std::vector<std::string>{"browser", "web"}));
  EXPECT_EQ(m->toolsetsArgument(), ToolsetCatalog::argument({"browser", "web"}, {}));
}

TEST_F(RodaziPanelTest, RecipesAreRemovedByNameAndAMissingOneIsNoFailure) {
  installInstance();
  auto m = make();
  m->refresh();
  m->removeRecipe("send");
  EXPECT_EQ(m->recipes.get().size(), 1u);
  EXPECT_EQ(count("painel · receita send removida"), 1);
  m->removeRecipe("ghost");
  EXPECT_EQ(count("painel · receita ghost removida"), 1);
  EXPECT_FALSE(logged("não encontrada"));
  write(instance().recipesFile(), "not json");
  m->removeRecipe("plan");
  EXPECT_TRUE(logged("painel · receita plan não removida: "));
  EXPECT_TRUE(m->recipes.get().empty());
  std::ifstream in(instance().recipesFile());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not json");
}

TEST_F(RodaziPanelTest, SkillsCallsNeedTheService) {
  auto m = make(false);
  announced.clear();
  m->scanSkills();
  m->installSkill(SkillOffer{});
  m->removeSkill(SkillOffer{});
  settle([] { return false; }, std::chrono::seconds(0));
  EXPECT_EQ(total(), 0);
  EXPECT_EQ(m->skillsReport.get(), SkillsReport::empty());
}

TEST_F(RodaziPanelTest, TheLocalModelWishIsKeptWithoutAnInstaller) {
  auto m = make(false);
  m->installVevudaro(true);
  EXPECT_EQ(defaults->flag(RodaziModel::vevudaroWishKey), true);
  EXPECT_FALSE(m->canInstallRodazi());
}

TEST_F(RodaziPanelTest, TheWorkersStateReadsTheNewestActivity) {
  using K = AgentActivity::Kind;
  auto m = make(false);
  EXPECT_EQ(m->processStatus(), "Not set up");
  EXPECT_FALSE(m->isWorking());
  EXPECT_EQ(m->lastJudgeLine(), std::nullopt);
  m->record(AgentActivity(K::ready, std::nullopt, "pid 7"));
  m->record(AgentActivity(K::thinking, std::nullopt, "hmm"));
  m->record(AgentActivity(K::judge, std::nullopt, "allowed"));
  EXPECT_EQ(m->processStatus(), "Ready · pid 7");
  EXPECT_EQ(m->lastJudgeLine(), "allowed");
  m->record(AgentActivity(K::turnStarted, "t1", std::string(100, 'w')));
  m->record(AgentActivity(K::toolStarted, "t1", "web"));
  EXPECT_EQ(m->processStatus(), "Working on: " + std::string(80, 'w'));
  EXPECT_TRUE(m->isWorking());
  m->record(AgentActivity(K::error, "t1", "boom"));
  EXPECT_EQ(m->processStatus(), "Error · boom");
  EXPECT_FALSE(m->isWorking());

  EXPECT_TRUE(m->runsCloudModel());  // no account
  auto status = m->cloud.get();
  status.account = VornCloudAccount{};
  status.account->model = "sonnet";
  m->cloud = status;
  EXPECT_FALSE(m->runsCloudModel());  // no configuration
  m->config = InstanceConfig::of("sonnet", std::nullopt, std::nullopt, {}, {});
  EXPECT_TRUE(m->runsCloudModel());
}

TEST_F(RodaziPanelTest, MCPStatusIsFoundByCatalogueNameThenById) {
  installInstance();
  write(instance().mcpStatusFile(), R"({"servers":[{"name":"github","state":"ok"},{"name":"notion","state":"ok"}]})");
  auto m = make();
  m->refresh();
  ASSERT_TRUE(m->mcpStatus.get());
  Connector catalogue{"github", "GitHub", ConnectorKind::mcpCatalog("gh-missing"), ConnectorCategory::web, {}, "", {}};
  Connector remote{"notion", "Notion", ConnectorKind::mcpRemote("https://n"), ConnectorCategory::web, {}, "", {}};
  Connector script{"github", "X", ConnectorKind::appleScript(), ConnectorCategory::app, {"x"}, "", {}};
  EXPECT_EQ(m->mcpServerStatus(catalogue).value().name, "github");
  EXPECT_EQ(m->mcpServerStatus(remote).value().name, "notion");
  EXPECT_EQ(m->mcpServerStatus(script), std::nullopt);
}

TEST_F(RodaziPanelTest, AddingALocalServerRunsTheInstancesToolAndTheNextRefreshReadsIt) {
  ASSERT_TRUE(stand_in_runtime::install(instanceFolder()));
  auto m = make(true, [](RodaziModel::Setup& s) { s.package = fs::path(VORN_PACKAGE); });
  ASSERT_TRUE(m->zozidud);
  m->refresh();
  ASSERT_TRUE(m->config.get());
  ASSERT_TRUE(m->toolsets.get()) << "the package's toolsets are read";
  EXPECT_EQ(m->config.get()->mcpServers.size(), 1u);

  MCPServerDraft draft;
  draft.name = "files";
  draft.transport = MCPServerDraft::Transport::local;
  draft.command = "npx";
  draft.arguments = "-y \"server files\"";
  auto checked = draft.validate();
  ASSERT_EQ(checked.result, MCPServerDraft::Validation::Case::ready);
  m->run(checked.command, true);
  ASSERT_TRUE(settle([&] { return !m->isRunningCommand.get(); }, std::chrono::seconds(60)));
  EXPECT_EQ(m->commandOutput.get(), "Done.\nrodazi-mcp: added files");
  auto lines = logLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("painel · add "); }),
            1);
  EXPECT_EQ(relaunches, 1);
  // The command's own refresh read the new server.
  const auto& servers = m->config.get()->mcpServers;
  auto added = std::find_if(servers.begin(), servers.end(), [](const MCPServer& x) { return x.name == "files"; });
  ASSERT_NE(added, servers.end());
  EXPECT_EQ(added->command, "npx");
  EXPECT_EQ(added->args, (std::vector<std::string>{"-y", "server files"}));
  EXPECT_NE(std::find(m->config.get()->activeMCPServerNames.begin(), m->config.get()->activeMCPServerNames.end(),
                      "files"),
            m->config.get()->activeMCPServerNames.end());

  // A cloud model name that reads as an option never reaches the tool.
  m->followCloudModel(std::string("-rf x"));
  EXPECT_FALSE(m->isRunningCommand.get());
  EXPECT_TRUE(logged("painel · modelo da nuvem ignorado (nome inválido): -rf x"));
  EXPECT_EQ(m->config.get()->model, "standin");
}

TEST_F(RodaziPanelTest, TurningCalendarOnAsksTheEventStore) {
  auto mac = platform::sim::SimMac::make(ctx);
  auto scene = boost::json::parse(R"({
    "displays": [{"id": 1, "name": "Display", "main": true, "modes": [{"points": [1440, 900], "current": true}]}],
    "apps": [{"bundleId": "com.apple.iCal", "name": "Calendar", "path": "/System/Applications/Calendar.app",
              "running": {"pid": 701}}],
    "eventStore": {"access": {"events": "notDetermined"}, "dialog": {"events": "allow"}}})");
  ASSERT_EQ(mac->loadScene(scene), std::nullopt);
  auto events = std::make_shared<EventKitStore>(ctx, mac->platform().eventStore, std::string("UTC"));
  auto m = make(false, [&](RodaziModel::Setup& s) {
    s.workspace = mac->platform().workspace;
    s.permissionAuthority = std::make_shared<SystemPermissionAuthority>(events, nullptr, mac->platform().workspace,
                                                                        mac->platform().appleEvents);
  });
  m->setScriptPolicy(ScriptPolicy::allow, "com.apple.iCal");
  auto calendar = std::find_if(m->connectors.get().begin(), m->connectors.get().end(),
                               [](const ResolvedConnector& c) { return c.policyKey() == "com.apple.iCal"; });
  ASSERT_NE(calendar, m->connectors.get().end());
  EXPECT_TRUE(calendar->installed) << "found through the stand-in Mac's workspace";
  EXPECT_EQ(calendar->policy, ScriptPolicy::allow);
  EXPECT_EQ(m->permissionNotes.get().at("com.apple.iCal"), RodaziModel::askingText);
  ASSERT_TRUE(settle([&] {
    driver->runUntilIdle();
    return m->permissionNotes.get().at("com.apple.iCal") != RodaziModel::askingText;
  }));
  EXPECT_EQ(mac->journal("eventStore.accessRequest").size(), 1u);
  EXPECT_TRUE(m->permissionNotes.get().at("com.apple.iCal").starts_with("Calendars: allowed"))
      << m->permissionNotes.get().at("com.apple.iCal");
  EXPECT_TRUE(logged("painel · permissões de com.apple.iCal \u2192 Calendars: allowed"));
}
