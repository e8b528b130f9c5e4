// A 50 MB upload from the device to a scripted Mac on loopback: the kit's
// putFile (its reply table, time-out, speed-sized parts read with pread)
// against a bare Beast client sending the same parts as the same messages and
// reading each answer before the next. Target: the kit takes at most 1.2x the
// bare client's time.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../tests/e2e/ScriptedFileHost.h"
#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/MirrorClient.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using tcp = boost::asio::ip::tcp;
constexpr int64_t kFileBytes = 50'000'000;

struct Scratch {
  fs::path base = fs::temp_directory_path() / ("vorn-bench-kit-put-" + std::to_string(::getpid()));
  fs::path file = base / "device" / "fifty.bin";
  fs::path mac = base / "mac";
  Scratch() {
    fs::create_directories(file.parent_path());
    fs::create_directories(mac);
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31);
    for (int64_t done = 0; done < kFileBytes; done += int64_t(block.size()))
      out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), kFileBytes - done)));
  }
  ~Scratch() { fs::remove_all(base); }
};

// The part lengths of the kit's last upload, which the bare client repeats.
std::vector<int64_t> kitParts;

void KitPutFile(benchmark::State& state) {
  Scratch scratch;
  corvane::e2e::ScriptedFileHost mac(scratch.mac);
  boost::asio::io_context main;
  auto guard = boost::asio::make_work_guard(main);
  auto client = tethra::MirrorClient::make(main, tethra::ConnectionRole::main);
  client->connect("127.0.0.1", mac.port(), "token", std::nullopt);
  while (!client->isConnected() && client->isConnecting()) main.run_one();
  if (!client->isConnected()) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<int64_t> parts;
  client->onSendForTests([&](const json::object& m) {
    if (!m.if_contains("type") || m.at("type") != "file_put") return;
    // The length from the Base64 text alone: decoding it here would weigh on the kit's time.
    const auto& text = m.at("data").as_string();
    const int64_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    parts.push_back(int64_t(text.size()) / 4 * 3 - padding);
  });
  for (auto _ : state) {
    parts.clear();
    bool done = false;
    std::string failure;
    boost::asio::co_spawn(main, client->putFile(scratch.file.string(), "fifty.bin", scratch.mac.string(), nullptr),
                          [&](std::exception_ptr, std::variant<std::string, tethra::FindError> r) {
                            if (auto* e = std::get_if<tethra::FindError>(&r)) failure = e->text();
                            done = true;
                          });
    while (!done) main.run_one();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  kitParts = parts;
  state.counters["parts"] = double(parts.size());
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  client->disconnect();
  main.poll();
}

void BareWebSocketPut(benchmark::State& state) {
  if (kitParts.empty()) {
    state.SkipWithError("the kit's run gave no parts");
    return;
  }
  Scratch scratch;
  corvane::e2e::ScriptedFileHost mac(scratch.mac);
  boost::asio::io_context io;
  boost::beast::websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), mac.port()));
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.read_message_max(16u << 20);
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  const int fd = ::open(scratch.file.c_str(), O_RDONLY | O_CLOEXEC);
  boost::beast::flat_buffer buffer;
  for (auto _ : state) {
    int64_t offset = 0;
    for (auto length : kitParts) {
      std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
      if (::pread(fd, bytes.data(), bytes.size(), off_t(offset)) != ssize_t(bytes.size())) break;
      json::object m{{"type", "file_put"}, {"id", "put-1"},    {"folder", scratch.mac.string()},
                     {"name", "bare.bin"}, {"size", kFileBytes}, {"offset", offset},
                     {"data", corvane::Base64::encode(bytes)}, {"takeover", true}};
      ws.write(boost::asio::buffer(json::serialize(m)));
      buffer.consume(buffer.size());
      ws.read(buffer);
      auto answer = json::parse(boost::beast::buffers_to_string(buffer.data())).as_object();
      benchmark::DoNotOptimize(answer);
      offset += length;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  boost::beast::error_code ec;
  ws.close(boost::beast::websocket::close_code::normal, ec);
}

BENCHMARK(KitPutFile)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareWebSocketPut)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
