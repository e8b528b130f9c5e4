// Worker output through the runner's line cutting and event handling: no input may crash it, and
// the turn in progress ends only by its own "done" line.
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Terminal/TerminalText.h"
#include "CorvaneEngine/Agent/AgentRunner.h"

namespace {

class FuzzWorker final : public corvane::AgentWorkerProcess {
 public:
  explicit FuzzWorker(corvane::AgentWorkerLaunch l) : launch(std::move(l)) {}
  int64_t pid() const override { return 7; }
  bool running() const override { return true; }
  std::optional<std::string> write(std::string_view) override { return std::nullopt; }
  void terminate() override {}
  void kill() override {}
  void abandon(corvane::HostClock::duration) override {}
  corvane::AgentWorkerLaunch launch;
};

bool endsTurnOne(std::string_view raw) {
  auto line = corvane::TerminalText::repaired(raw);
  auto o = corvane::jr::parseObject(line);
  if (!o) return false;
  auto ev = o->find("ev"), id = o->find("id");
  return ev != o->end() && id != o->end() && ev->value().is_string() && ev->value().get_string() == "done" &&
         id->value().is_string() && id->value().get_string() == "1";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // One context for all inputs: nothing is ever scheduled on it (no stop is asked).
  static boost::asio::io_context ctx;
  std::shared_ptr<FuzzWorker> worker;
  auto runner = corvane::AgentRunner::make(
      ctx.get_executor(), "rodazi.sh",
      [&](corvane::AgentWorkerLaunch l) -> std::variant<std::shared_ptr<corvane::AgentWorkerProcess>, std::string> {
        worker = std::make_shared<FuzzWorker>(std::move(l));
        return worker;
      });
  int dones = 0, afterDone = 0;
  runner->run("go", [&](corvane::AgentEventKind k, std::optional<std::string>) {
    if (dones) ++afterDone;
    if (k == corvane::AgentEventKind::done) ++dones;
  });
  runner->forget({}, true, false, [](corvane::AgentForgetOutcome) {});
  // The input in two chunks, cut in its middle, as pipes deliver it.
  worker->launch.onOutput(in.substr(0, size / 2));
  worker->launch.onOutput(in.substr(size / 2));
  bool expectEnd = false;
  std::size_t start = 0;
  for (auto nl = in.find('\n'); nl != std::string_view::npos; nl = in.find('\n', start)) {
    // Lines are checked as the runner sees them, invalid bytes replaced.
    if (endsTurnOne(in.substr(start, nl - start))) expectEnd = true;
    start = nl + 1;
  }
  if (dones > 1 || afterDone > 0) std::abort();
  if ((dones == 1) != expectEnd || runner->isRunning() == expectEnd) std::abort();
  return 0;
}
