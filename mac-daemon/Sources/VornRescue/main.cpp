// The rescue agent, run by the user's service manager as the launch agent
// "com.qorm.vorn.host.rescue": while the host is stopped, hung or crashed it
// keeps a peer-to-peer route open over which a trusted device learns whether
// the host runs and has it restarted. It takes no arguments, reads no
// environment but HOME, and runs until the service manager stops it.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "CorvaneCore/Files.h"
#include "VornRescue/HostControl.h"
#include "VornRescue/RescueFiles.h"
#include "VornRescue/RescueLog.h"
#include "VornRescue/RescueMainLoop.h"
#include "VornRescue/RescueServer.h"

int main() {
  namespace asio = boost::asio;
  asio::io_context ctx;
  const vorn::RescueLog log(ctx);
  const auto files = vorn::RescueFiles::standard();
  auto restarts = std::make_shared<vorn::RestartGateBox>();

  // The main loop and host control share one strand; connections run beside it.
  auto main = asio::make_strand(ctx);
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto host = std::make_shared<vorn::HostControl>(main, vorn::HostTools::standard(self, corvane::Paths::home()));
  const vorn::RescueServer::Agent agent{ctx, files, log, restarts, host};
  vorn::RescueMainLoop loop(
      files, log,
      [&agent](const corvane::RescueSetup& setup) -> vorn::RescueMainLoop::Started {
        auto started = vorn::RescueServer::start(setup, agent);
        if (auto* server = std::get_if<std::shared_ptr<vorn::RescueServer>>(&started)) return *server;
        return std::get<std::string>(started);
      },
      static_cast<int>(::getpid()), [host] { return host->idle(); });
  asio::co_spawn(main, loop.run(), asio::detached);

  auto work = asio::make_work_guard(ctx);
  std::thread second([&ctx] { ctx.run(); });
  ctx.run();
  second.join();
  return 0;
}
