// The awake helper: a system service run as root that keeps the machine awake
// while the host renews a hold over its socket. Usage:
//   VornAwakeHelper [--root DIR]
// DIR (default "/") holds the socket, the settings, the marker and the power tool.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "VornAwakeHelper/AwakeHelper.h"
#include "VornAwakeHelper/SystemPmset.h"
#include "platform/linux/ProcessRunner.h"

int main(int argc, char** argv) {
  std::filesystem::path root = "/";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else {
      std::fprintf(stderr, "uso: VornAwakeHelper [--root PASTA]\n");
      return 2;
    }
  }
  boost::asio::io_context ctx;
  platform::ProcessRunner runner;
  int status = 0;
  vorn::AwakeHelper::Hooks hooks;
  hooks.log = vorn::SystemPmset::log;
  hooks.pause = [] { std::this_thread::sleep_for(std::chrono::duration<double>(corvane::LidAwake::terminatePause)); };
  hooks.exit = [&](int code) {
    status = code;
    ctx.stop();
  };
  vorn::AwakeHelper helper(ctx, root, vorn::SystemPmset::system(root, runner, vorn::SystemPmset::logError), hooks);
  if (!helper.start()) return 1;
  auto work = boost::asio::make_work_guard(ctx);
  ctx.run();
  return status;
}
