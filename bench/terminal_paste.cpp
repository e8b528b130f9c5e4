// A device's paste into a shell through tmux's control mode: the paste path
// (quoted buffer pieces, one paste-buffer) against typing the same bytes as
// hexadecimal keys, 4 MiB at a time into `cat` on a real tmux server. The
// bytes per second of each is the figure; the paste path is to reach 2 MB/s.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CorvaneCore/Terminal/TmuxControl.h"
#include "CorvaneEngine/Terminal/TerminalService.h"

namespace {

namespace fs = std::filesystem;

struct PasteRig {
  fs::path dir;
  std::string socket;
  fs::path out;
  FILE* control = nullptr;

  bool start() {
    char pattern[] = "/tmp/vorn-paste-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    dir = pattern;
    socket = (dir / "s").string();
    out = dir / "out";
    const std::string shell = "stty -echo; cat > '" + out.string() + "'";
    const std::string start = "tmux -S '" + socket + "' -f /dev/null new-session -d -s vorn-1 -x 120 -y 40 \"" + shell + "\"";
    if (std::system(start.c_str()) != 0) return false;
    control = ::popen(("tmux -S '" + socket + "' -C attach -t vorn-1 > /dev/null").c_str(), "w");
    if (!control) return false;
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(out);
  }
  ~PasteRig() {
    if (control) ::pclose(control);
    std::system(("tmux -S '" + socket + "' kill-server 2>/dev/null").c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Sends the lines and waits until `cat` wrote `total` bytes in all.
  bool send(const std::vector<std::string>& lines, std::uintmax_t total) {
    for (const auto& l : lines) {
      ::fwrite(l.data(), 1, l.size(), control);
      ::fputc('\n', control);
    }
    ::fflush(control);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code ec;
    while (fs::file_size(out, ec) < total) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

std::string pasteText(std::size_t size) {
  std::string line = "quote \" back \\ dollar $HOME tilde ~ text of a pasted log line";
  line.resize(63, '.');
  line += '\n';
  std::string out;
  while (out.size() < size) out += line;
  out.resize(size);
  return out;
}

// The device's 64 KiB messages, each typed as the service types it.
std::vector<std::string> pasteLines(const std::string& text, bool asKeys) {
  const auto target = corvane::TmuxTarget::sessionPane(*corvane::TerminalSessionName::make(1));
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += corvane::TerminalWire::maxInput) {
    const auto part = std::string_view(text).substr(at, corvane::TerminalWire::maxInput);
    auto lines = asKeys ? corvane::TmuxCommand::sendKeys(target, part)
                        : corvane::TmuxCommand::paste(target, "vorn-input-vorn-1-1", part,
                                                      corvane::TerminalService::pastePiece);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

void runPaste(benchmark::State& state, bool asKeys) {
  PasteRig rig;
  if (!rig.start()) {
    state.SkipWithError("tmux did not start");
    return;
  }
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const auto lines = pasteLines(pasteText(size), asKeys);
  std::uintmax_t total = 0;
  for (auto _ : state) {
    total += size;
    if (!rig.send(lines, total)) {
      state.SkipWithError("the paste did not arrive");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_TerminalPasteThroughBuffer(benchmark::State& state) { runPaste(state, false); }
void BM_TerminalPasteAsHexKeys(benchmark::State& state) { runPaste(state, true); }

}  // namespace

BENCHMARK(BM_TerminalPasteThroughBuffer)->Arg(4 * 1'048'576)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The keys path is slow: a smaller paste keeps its run short; the rate compares all the same.
BENCHMARK(BM_TerminalPasteAsHexKeys)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
