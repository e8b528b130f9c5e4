// The owner's confirmation on the device and the lock screen's values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "CorvaneCore/ThreadPriority.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Owner/Biometry.h"
#include "TethraKit/Owner/LockScreen.h"
#include "TethraKit/Owner/OwnerAuth.h"
#include "TethraOwnerAuth.h"

namespace tethra {

namespace owner_auth_tests {

using Policy = OwnerAuth::Policy;

// The process's one installed OwnerAuth: answers what each test queued and records what it was asked.
class ScriptedOwnerAuth final : public OwnerAuth {
 public:
  std::optional<Biometry> biometry() override {
    std::lock_guard lock(mutex);
    probedWithNice = corvane::ThreadPriority::currentNice();
    probedOn = std::this_thread::get_id();
    return Biometry{Biometry::touchID};
  }
  Outcome evaluate(Policy policy, const std::string& reason) override {
    std::lock_guard lock(mutex);
    asked.emplace_back(policy, reason);
    if (answers.empty()) return {false, cancelledCode, "nothing scripted"};
    auto next = answers.front();
    answers.pop_front();
    return next;
  }
  std::mutex mutex;
  std::deque<Outcome> answers;
  std::vector<std::pair<Policy, std::string>> asked;
  std::optional<int> probedWithNice;  // the nice value of the thread that probed
  std::thread::id probedOn;
};

ScriptedOwnerAuth& scripted() {
  static auto one = [] {
    auto auth = std::make_shared<ScriptedOwnerAuth>();
    OwnerAuth::install(auth);
    return auth;
  }();
  return *one;
}

bool runConfirm(bool owner, std::string reason) {
  boost::asio::io_context io;
  std::optional<bool> result;
  auto task = [&]() -> boost::asio::awaitable<void> {
    result = owner ? co_await Biometry::confirmOwner(reason) : co_await Biometry::confirm(reason);
  };
  boost::asio::co_spawn(io, task, boost::asio::detached);
  io.run();
  EXPECT_TRUE(result.has_value());
  return result.value_or(false);
}

std::string logText() {
  ViewerLog::flush();
  std::ifstream in(ViewerLog::filePath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A pseudo-terminal whose far side stands in for the owner at the keyboard.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  // What the terminal showed until `text` appeared (or 20 s passed).
  std::string readUntil(std::string_view text) {
    std::string seen;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      auto n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, std::size_t(n));
    }
    return seen;
  }
  void type(std::string_view text) { (void)!write(master, text.data(), text.size()); }
};

}  // namespace owner_auth_tests

using namespace owner_auth_tests;

TEST(BiometryTests, NamesAndSymbols) {
  struct Case {
    Biometry::Kind kind;
    std::string_view name, symbol;
  };
  for (auto c : {Case{Biometry::faceID, "Face ID", "faceid"}, Case{Biometry::touchID, "Touch ID", "touchid"},
                 Case{Biometry::opticID, "Optic ID", "opticid"}}) {
    EXPECT_EQ(Biometry{c.kind}.name(), c.name);
    EXPECT_EQ(Biometry{c.kind}.symbol(), c.symbol);
  }
}

TEST(BiometryTests, ProbesTheInstalledAuthOnceAndRefusesASecondInstall) {
  auto& auth = scripted();
  Biometry::prime();
  // The probe runs on a thread of its own at utility priority.
  auto probed = [&] {
    std::lock_guard lock(auth.mutex);
    return auth.probedWithNice.has_value();
  };
  for (int i = 0; i < 5000 && !probed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(auth.mutex);
    ASSERT_TRUE(auth.probedWithNice);
    EXPECT_NE(auth.probedOn, std::this_thread::get_id());
    EXPECT_EQ(*auth.probedWithNice, corvane::ThreadPriority::niceFor(corvane::QueuePriority::utility));
  }
  EXPECT_EQ(Biometry::available(), Biometry{Biometry::touchID});
  EXPECT_FALSE(OwnerAuth::install(makeTerminalOwnerAuth(nullptr)));
  EXPECT_EQ(OwnerAuth::current().get(), &auth);
}

TEST(BiometryTests, ConfirmationsAskTheirPolicyAndLogRefusalsWithTheirCode) {
  auto& auth = scripted();
  {
    std::lock_guard lock(auth.mutex);
    auth.asked.clear();
    auth.answers = {{false, -2, "Canceled by user."}, {false, -1, "Application retry limit exceeded."},
                    {true, 0, {}}, {true, 0, {}}};
  }
  EXPECT_FALSE(runConfirm(true, "Send the password of Studio to the Mac once"));
  EXPECT_FALSE(runConfirm(false, "Unlock Studio"));
  EXPECT_TRUE(runConfirm(true, "Turn on free mode"));
  EXPECT_TRUE(runConfirm(false, "Unlock Studio"));
  auto log = logText();
  EXPECT_NE(log.find("senha do desbloqueio: a confirmação do dono recusou · -2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("desbloqueio: a biometria recusou · -1 Application retry limit exceeded."), std::string::npos);
  std::lock_guard lock(auth.mutex);
  ASSERT_EQ(auth.asked.size(), 4u);
  EXPECT_EQ(auth.asked[0], std::pair(Policy::anyMeans, std::string("Send the password of Studio to the Mac once")));
  EXPECT_EQ(auth.asked[1].first, Policy::biometricsOnly);
}

TEST(TerminalOwnerAuthTests, NeverApprovesWithoutATerminalOrAnAccountCheck) {
  auto account = std::make_shared<platform::MemoryAccountPassword>("hunter2");
  auto dir = std::filesystem::temp_directory_path() / ("owner-auth-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto typedAhead = dir / "typed";
  std::ofstream(typedAhead) << "hunter2\n";  // a file is no terminal: its password would be read with echo on
  struct Case {
    std::shared_ptr<platform::AccountPassword> account;
    std::filesystem::path terminal;
    Policy policy;
    int64_t code;
  };
  for (const auto& c : {Case{account, dir / "missing", Policy::anyMeans, OwnerAuth::notInteractiveCode},
                        Case{account, typedAhead, Policy::anyMeans, OwnerAuth::notInteractiveCode},
                        Case{nullptr, typedAhead, Policy::anyMeans, OwnerAuth::noPasscodeCode},
                        Case{account, typedAhead, Policy::biometricsOnly, OwnerAuth::noBiometryCode}}) {
    auto auth = makeTerminalOwnerAuth(c.account, c.terminal);
    EXPECT_FALSE(auth->biometry().has_value());
    auto outcome = auth->evaluate(c.policy, "Unlock Studio");
    EXPECT_FALSE(outcome.approved) << c.terminal;
    EXPECT_EQ(outcome.code, c.code) << c.terminal;
  }
  EXPECT_EQ(account->checks(), 0);
  std::filesystem::remove_all(dir);
}

// A wrong password is said so and asked again on the same terminal; an empty line ends the question.
TEST(TerminalOwnerAuthTests, ReadsThePasswordWithEchoOffAndChecksIt) {
  struct Case {
    std::vector<std::string> tries;  // each typed once the terminal asks
    bool approved;
    int64_t code;
    int wrongSaid;
  };
  for (const auto& c : {Case{{"hunter2\n"}, true, 0, 0}, Case{{"hunter3\n", "hunter2\n"}, true, 0, 1},
                        Case{{"hunter3\n", "hunter4\n", "\n"}, false, OwnerAuth::cancelledCode, 2},
                        Case{{"\n"}, false, OwnerAuth::cancelledCode, 0}}) {
    SCOPED_TRACE(c.tries.front() + " +" + std::to_string(c.tries.size() - 1));
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    auto account = std::make_shared<platform::MemoryAccountPassword>("hunter2");
    auto auth = makeTerminalOwnerAuth(account, pty.slave);
    auto outcome = std::async(std::launch::async, [&] { return auth->evaluate(Policy::anyMeans, "Unlock Studio"); });
    std::string shown = pty.readUntil("Password: ");
    EXPECT_NE(shown.find("Unlock Studio"), std::string::npos);
    for (size_t i = 0; i < c.tries.size(); ++i) {
      pty.type(c.tries[i]);
      if (i + 1 < c.tries.size()) {
        const auto asked = pty.readUntil("Password: ");
        EXPECT_NE(asked.find(OwnerAuth::wrongPasscodeText), std::string::npos) << asked;
        shown += asked;
      }
    }
    auto result = outcome.get();
    EXPECT_EQ(result.approved, c.approved);
    EXPECT_EQ(result.code, c.code);
    shown += pty.readUntil("\n");
    EXPECT_EQ(shown.find("hunter"), std::string::npos) << "the password was echoed";
    size_t said = 0;
    for (auto at = shown.find(OwnerAuth::wrongPasscodeText); at != std::string::npos;
         at = shown.find(OwnerAuth::wrongPasscodeText, at + 1))
      ++said;
    EXPECT_EQ(int(said), c.wrongSaid) << shown;
    int typed = 0;
    for (const auto& t : c.tries) typed += t != "\n";
    EXPECT_EQ(account->checks(), typed);
  }
}

// tethra has no biometry: its biometric confirmation (free mode) is the account's password on the terminal.
TEST(TerminalOwnerAuthTests, TethraAsksForThePasswordWhereTheDeviceWouldAskForBiometry) {
  struct Case {
    std::string typed;
    bool approved;
    int64_t code;
  };
  for (const auto& c : {Case{"hunter2\n", true, 0}, Case{"hunter3\n\n", false, OwnerAuth::cancelledCode}}) {
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    auto account = std::make_shared<platform::MemoryAccountPassword>("hunter2");
    auto auth = cli::makeTethraOwnerAuth(account, pty.slave);
    EXPECT_FALSE(auth->biometry().has_value()) << "a refusal names the passcode";
    auto outcome = std::async(std::launch::async, [&] {
      return auth->evaluate(Policy::biometricsOnly, "Let Rodazi act for 30 minutes without asking before each step");
    });
    EXPECT_NE(pty.readUntil("Password: ").find("Let Rodazi act for 30 minutes"), std::string::npos);
    pty.type(c.typed);
    auto result = outcome.get();
    EXPECT_EQ(result.approved, c.approved) << c.typed;
    EXPECT_EQ(result.code, c.code) << c.typed;
    EXPECT_EQ(account->checks(), 1);
  }
  // Without a terminal nobody can say yes.
  auto account = std::make_shared<platform::MemoryAccountPassword>("hunter2");
  auto outcome = cli::makeTethraOwnerAuth(account, "/nonexistent/tty")->evaluate(Policy::biometricsOnly, "Free mode");
  EXPECT_FALSE(outcome.approved);
  EXPECT_EQ(outcome.code, OwnerAuth::notInteractiveCode);
  EXPECT_EQ(account->checks(), 0);
}

TEST(LockScreenTests, PreferenceAndAutomaticAttempt) {
  auto defaults = platform::makeMemoryDefaults();
  EXPECT_TRUE(UnlockPreference::isOn(*defaults));
  defaults->set("unlock.biometrics", std::string("no"));
  EXPECT_TRUE(UnlockPreference::isOn(*defaults));
  defaults->set("unlock.biometrics", false);
  EXPECT_FALSE(UnlockPreference::isOn(*defaults));
  EXPECT_EQ(UnlockAutomation::polls * UnlockAutomation::poll, UnlockAutomation::hostWindow);

  auto face = std::optional<Biometry>(Biometry{Biometry::faceID});
  EXPECT_TRUE(UnlockAutomation::shouldAttempt(true, true, face, false));
  EXPECT_FALSE(UnlockAutomation::shouldAttempt(true, true, std::nullopt, false));
  EXPECT_FALSE(UnlockAutomation::shouldAttempt(false, true, face, false));
  EXPECT_FALSE(UnlockAutomation::shouldAttempt(true, false, face, false));
  EXPECT_FALSE(UnlockAutomation::shouldAttempt(true, true, face, true));
}

TEST(LockScreenTests, StatusLine) {
  using S = LockStatus;
  using P = UnlockPhase;
  using M = LockMotion;
  struct Case {
    bool connected;
    P phase;
    M motion;
    S status;
  };
  for (auto c : {Case{false, P::unlocking, M::opening, S::unlocked}, Case{false, P::unlocking, M::shut, S::disconnected},
                 Case{true, P::idle, M::shutting, S::connected}, Case{true, P::authenticating, M::shut, S::authenticating},
                 Case{true, P::unlocking, M::shut, S::unlocking}})
    EXPECT_EQ(LockStatuses::shown(c.connected, c.phase, c.motion), c.status);
  EXPECT_EQ(LockStatuses::title(S::connected), "Connected");
  EXPECT_EQ(LockStatuses::title(S::disconnected), "Disconnected");
  EXPECT_EQ(LockStatuses::title(S::authenticating), "Authenticating…");
  EXPECT_EQ(LockStatuses::title(S::unlocking), "Unlocking…");
  EXPECT_EQ(LockStatuses::title(S::unlocked), "Unlocked");
  for (auto s : {S::connected, S::disconnected, S::authenticating, S::unlocking, S::unlocked}) {
    EXPECT_EQ(LockStatuses::isGood(s), s == S::connected || s == S::unlocked);
    EXPECT_EQ(LockStatuses::isBad(s), s == S::disconnected);
  }
}

TEST(LockScreenTests, Motion) {
  using M = LockMotion;
  EXPECT_EQ(LockMotions::shown(M::opening, false, false, true), M::opening);
  EXPECT_EQ(LockMotions::shown(M::shut, true, false, true), M::shutting);
  EXPECT_EQ(LockMotions::shown(M::shutting, false, true, false), M::shut);
  EXPECT_EQ(LockMotions::shown(M::shut, false, true, true), M::opening);
  EXPECT_EQ(LockMotions::screenGone(M::opening), M::opening);
  EXPECT_EQ(LockMotions::screenGone(M::shutting), M::shut);
  EXPECT_EQ(LockMotions::screenGone(M::shut), M::shut);
  for (auto m : {M::shut, M::shutting, M::opening}) {
    EXPECT_EQ(LockMotions::startsOpen(m), m == M::shutting);
    EXPECT_EQ(LockMotions::holdsScreen(m), m == M::opening);
    EXPECT_EQ(LockMotions::takesTaps(m), m != M::opening);
  }
  EXPECT_EQ(LockMotions::shutDelay.count(), 400);
  EXPECT_EQ(LockMotions::openLinger.count(), 950);
}

}  // namespace tethra
