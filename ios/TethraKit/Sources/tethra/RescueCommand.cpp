#include "RescueCommand.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <iostream>

#include "TethraKit/Log/ViewerLog.h"
#include "TethraState.h"
#include "TunnelDialer.h"

namespace tethra::cli {

const char* rescueUsage() { return "  tethra rescue [--restart]\n"; }

std::optional<int> runRescueCommand(TethraState& state, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "rescue") return std::nullopt;
  bool restart = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--restart") return 2;
    restart = true;
  }
  auto mac = state.activeMac();
  if (!mac) {
    std::cerr << "tethra: no Mac is paired; run tethra pair <link> first\n";
    return 1;
  }
  const auto route = mac->dialRoute();
  if (!route || !route->rescue) {
    std::cerr << "tethra: " << mac->displayName()
              << " announced no rescue route · connect once while its host runs (tethra connect), then try again\n";
    return 1;
  }
  auto key = state.deviceKey();
  if (!key) {
    std::cerr << "tethra: this device has no key yet · pair with the Mac again (tethra pair <link> --yes)\n";
    return 1;
  }
  const std::string name = mac->displayName();
  ViewerLog::log("resgate · " + std::string(restart ? "reinício" : "estado") + " pedido ao agente de " + name);
  boost::asio::io_context ctx;
  auto guard = boost::asio::make_work_guard(ctx);
  std::optional<RescueReport> report;
  {
    auto dialer = std::make_shared<DeviceKeyDialer>(ctx, *key);
    dialer->rescueSession(*route, mac->hosts, mac->token, state.deviceId().value_or(""), restart,
                          [&](RescueReport r) { report = std::move(r); });
    while (!report) ctx.run_one();
  }
  // The endpoint closed with the dialer; what it still posted runs out here.
  guard.reset();
  ctx.restart();
  ctx.poll();
  const auto& admission = report->admission;
  const bool admitted = admission && admission->kind == RescueAnswer::Kind::state;
  if (admitted) std::cout << "host: " << (admission->running ? "running" : "not running") << "\n";
  const auto outcome = report->outcome();
  if (restart || !admitted) std::cout << HostRescue::note(outcome, name) << "\n";
  if (!report->error.empty()) ViewerLog::log("resgate · " + report->error);
  ViewerLog::flush();
  std::cout.flush();
  if (!admitted) {
    std::cerr << "tethra: the rescue agent " << (admission ? "refused this device" : "did not answer")
              << (report->error.empty() ? "" : " (" + report->error + ")") << "\n";
    return 1;
  }
  if (restart && outcome.kind != RescueOutcome::Kind::restarting) {
    std::cerr << "tethra: the host was not restarted\n";
    return 1;
  }
  return 0;
}

}  // namespace tethra::cli
