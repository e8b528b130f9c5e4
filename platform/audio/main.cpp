// vorn-audio-server: the stand-in audio server for the virtual microphone.
// Usage: vorn-audio-server --driver DIR/WendrelAudio.driver
// The host's feed player writes into "/vorn-audio-feed-<uid>"; recordings are
// read from "/vorn-audio-microphone-<uid>" or, where PipeWire runs, from its
// source "Wendrel". Ends on SIGTERM or SIGINT.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/audio/AudioServer.h"

int main(int argc, char** argv) {
  platform::AudioServerOptions options;
  options.feedRing = platform::AudioServer::defaultFeedRing();
  options.microphoneRing = platform::AudioServer::defaultMicrophoneRing();
  options.pipeWire = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--driver" && i + 1 < argc) {
      options.bundle = argv[++i];
    } else {
      options.bundle.clear();
      break;
    }
  }
  if (options.bundle.empty()) {
    std::fprintf(stderr, "usage: vorn-audio-server --driver DIR/WendrelAudio.driver\n");
    return 2;
  }
  boost::asio::io_context ctx;
  std::string error;
  auto server = platform::AudioServer::load(ctx, options, &error);
  if (!server) {
    std::fprintf(stderr, "vorn-audio-server: %s\n", error.c_str());
    return 1;
  }
  auto log = [](const std::string& line) {
    std::fprintf(stderr, "vorn-audio-server: %s\n", line.c_str());
    std::fflush(stderr);
  };
  if (!server->pipeWireStatus().empty()) log("PipeWire source not offered: " + server->pipeWireStatus());
  server->onLog = log;
  server->start();
  boost::asio::signal_set stops(ctx, SIGTERM, SIGINT);
  stops.async_wait([&](const boost::system::error_code&, int) {
    server->stop();
    ctx.stop();
  });
  ctx.run();
  return 0;
}
