// The built program on a fresh home, as its launch agent starts it: no
// arguments and HOME alone in its environment.
#include <signal.h>
#include <sys/resource.h>

#include <regex>

#include <boost/json.hpp>

#include "RescueTestKit.h"
#include "platform/linux/ProcessRunner.h"

#ifndef VORN_RESCUE_PROGRAM
#error "VORN_RESCUE_PROGRAM names the built VornRescue"
#endif

namespace vorn::programtests {

using namespace vorn::testkit;

TEST(RescueProgram, OnAFreshHomeItBindsReportsItsPortAndAnswersATrustedDevice) {
  Scratch scratch;
  const fs::path home = scratch.path / "home";
  HostFiles host{home};
  const auto key = randomKeyHex();
  writeFile(host.files.directory / "rescue.json", setupWith(key).serialized());
  boost::asio::io_context ctx;
  RealTimePump pump{ctx};
  Device device(ctx);
  host.trust(device.id(), "phone-1");
  host.pair({{"phone-1", true}});

  platform::ProcessRequest request;
  request.executable = VORN_RESCUE_PROGRAM;
  request.environment = std::map<std::string, std::string>{{"HOME", home.string()}};
  auto agent = platform::ChildProcess::start(request, {});
  ASSERT_TRUE(agent);

  // The start line names the port; the file log has it with its time stamp.
  const fs::path logFile = home / "Library" / "Logs" / "VornRescue.log";
  const auto id = EndpointId::ofSecret(*Hex::decode(key));
  const std::regex started(
      R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) socorro ligado · id ([0-9a-f]{10}) · 0\.0\.0\.0:(\d+)\n)");
  std::smatch m;
  std::string text;
  ASSERT_TRUE(pumpUntil(pump, [&] {
    text = readFile(logFile);
    return std::regex_search(text, m, started);
  })) << text;
  EXPECT_EQ(m[2].str(), id->shortText());
  const auto port = static_cast<uint16_t>(std::stoi(m[3].str()));
  // The opening line comes first with its own stamp, which may fall in the second before.
  const std::regex opened(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ socorro: processo aberto · pid )" +
                          std::to_string(agent->pid()) + "\n");
  EXPECT_TRUE(std::regex_search(text, opened)) << text;
  EXPECT_LE(text.substr(0, 20), m[1].str()) << text;
  EXPECT_EQ(text.find(key), std::string::npos);

  ASSERT_TRUE(device.dial(pump, port, id->text())) << device.dialError;
  device.sendHello(id->text(), host.token, "phone-1");
  auto answer = device.next(pump);
  ASSERT_TRUE(answer);
  // Whether a host runs is read from the machine's processes: another test may run
  // the packaged host meanwhile, so only the answer's form is fixed here.
  const auto state = boost::json::parse(*answer).as_object();
  EXPECT_EQ(state.at("type").as_string(), "rescue_state") << *answer;
  EXPECT_TRUE(state.at("host").at("running").is_bool()) << *answer;
  ASSERT_TRUE(pumpUntil(pump, [&] {
    return readFile(logFile).find(" entrou · aparelho phone-1\n") != std::string::npos;
  }));

  agent->terminate();
  auto ended = agent->wait();
  EXPECT_EQ(ended.end, platform::ProcessResult::End::signaled);
  EXPECT_EQ(ended.status, SIGTERM);
}

// The agent's threads: its main one and the second that shares its context,
// both under the program's name at the nice value it was started with (no
// queue of it names a level); a blocking job it starts runs likewise.
TEST(RescueProgram, ItsThreadsRunUnderItsNameAtItsOwnNiceValue) {
  Scratch scratch;
  const fs::path home = scratch.path / "home";
  HostFiles host{home};
  writeFile(host.files.directory / "rescue.json", setupWith(randomKeyHex()).serialized());
  boost::asio::io_context ctx;
  RealTimePump pump{ctx};
  platform::ProcessRequest request;
  request.executable = VORN_RESCUE_PROGRAM;
  request.environment = std::map<std::string, std::string>{{"HOME", home.string()}};
  auto agent = platform::ChildProcess::start(request, {});
  ASSERT_TRUE(agent);
  const fs::path logFile = home / "Library" / "Logs" / "VornRescue.log";
  ASSERT_TRUE(pumpUntil(pump, [&] { return readFile(logFile).find("socorro ligado") != std::string::npos; }));

  const int own = ::getpriority(PRIO_PROCESS, 0);  // the child's, inherited from this process
  struct Thread {
    std::string name;
    int nice = 0;
  };
  std::vector<Thread> threads;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(agent->pid()) + "/task")) {
    Thread t;
    std::ifstream comm(entry.path() / "comm");
    std::getline(comm, t.name);
    errno = 0;
    t.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry.path().filename().string())));
    if (errno == 0) threads.push_back(t);
  }
  EXPECT_GE(threads.size(), 2u) << "the main thread and the context's second";
  for (const auto& t : threads) {
    EXPECT_EQ(t.name, "VornRescue");
    EXPECT_EQ(t.nice, own) << t.name;
  }
  agent->terminate();
  (void)agent->wait();
}

}  // namespace vorn::programtests
