// vorn-relay: the relay server for tunnel endpoints that have no direct path
// to each other. Usage:
//   vorn-relay --cert FILE --key FILE [--listen HOST:PORT] [--udp-port PORT]
//              [--tokens FILE] [--max-connections N] [--max-per-address N]
//              [--path PATH]
// PATH is the path of the URL the relay is published under ("/" by default).
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Services/LogLine.h"
#include "VornRelay/RelayServer.h"
#include "VornRelay/RelayTokens.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "uso: vorn-relay --cert ARQUIVO --key ARQUIVO [--listen HOST:PORTA] [--udp-port PORTA]\n"
               "                [--tokens ARQUIVO] [--max-connections N] [--max-per-address N]\n"
               "                [--path CAMINHO]\n");
}

void logLine(const std::string& line) {
  auto now = std::chrono::system_clock::to_time_t(corvane::HostClock::wallNow());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // Peers name themselves: one event stays one line whatever they send.
  const std::string shown = corvane::LogLine::escaped(line);
  std::fprintf(stderr, "%s %s\n", stamp, shown.c_str());
  std::fflush(stderr);
}

bool number(const std::string& text, unsigned long max, unsigned long& out) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoul(text);
  return out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  corvane::RelayServerOptions options;
  std::string tokensFile;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    std::string value = argv[++i];
    unsigned long n = 0;
    if (arg == "--cert") {
      options.certFile = value;
    } else if (arg == "--key") {
      options.keyFile = value;
    } else if (arg == "--listen") {
      options.listen = value;
    } else if (arg == "--udp-port" && number(value, 65535, n)) {
      options.udpPort = static_cast<uint16_t>(n);
    } else if (arg == "--path") {
      options.path = value;
    } else if (arg == "--tokens") {
      tokensFile = value;
    } else if (arg == "--max-connections" && number(value, 1'000'000, n) && n > 0) {
      options.maxConnections = n;
    } else if (arg == "--max-per-address" && number(value, 1'000'000, n) && n > 0) {
      options.maxPerAddress = n;
    } else {
      usage();
      return 2;
    }
  }
  if (options.certFile.empty() || options.keyFile.empty()) {
    usage();
    return 2;
  }
  if (!tokensFile.empty()) {
    std::string error;
    auto tokens = corvane::RelayTokens::load(tokensFile, error);
    if (!tokens) {
      logLine("relay: " + error);
      return 1;
    }
    options.tokens = std::move(*tokens);
  }
  boost::asio::io_context ctx(1);
  std::string error;
  auto server = corvane::RelayServer::start(ctx, options, logLine, error);
  if (!server) {
    logLine("relay: " + error);
    return 1;
  }
  // The first line names the ports, so a supervisor (or a test) that asked
  // for port 0 learns which ones it got.
  logLine("relay: ouvindo · https " + std::to_string(server->port()) + " · udp " +
          (options.udpPort ? std::to_string(server->udpPort()) : std::string("desligado")) +
          (options.tokens ? " · token exigido" : ""));
  boost::asio::signal_set signals(ctx, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    logLine("relay: encerrando");
    // The close runs on the server's strand before the stop, so every session
    // is ended and let go of (a stop first would leave the server and its
    // sessions holding each other until the process ends).
    server->close();
    boost::asio::post(ctx, [&ctx] { boost::asio::post(ctx, [&ctx] { ctx.stop(); }); });
  });
  ctx.run();
  return 0;
}
