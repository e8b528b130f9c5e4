// The viewer server's hot paths with links that discard what they are given:
// one 200 KB keyframe to 1, 4 and 8 viewers (time, and bytes copied per call),
// acknowledgements from 8 viewers, and memory held per connected viewer.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <new>

#include "CorvaneCore/Adapt/VideoFramePrefix.h"
#include "CorvaneEngine/Server/WebSocketServer.h"

using namespace corvane;

namespace {
std::atomic<int64_t> gLiveBytes{0};
}  // namespace

// Heap accounting for the per-viewer memory figure.
void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::size_t) * 2));
  if (!p) throw std::bad_alloc();
  p[0] = n;
  gLiveBytes += static_cast<int64_t>(n);
  return p + 2;
}
void operator delete(void* q) noexcept {
  if (!q) return;
  auto* p = static_cast<std::size_t*>(q) - 2;
  gLiveBytes -= static_cast<int64_t>(p[0]);
  std::free(p);
}
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace {

class NullLink final : public ViewerLink {
 public:
  int64_t copiedBytes = 0;  // bytes this link owns per message (the shared body is not counted)
  int64_t lastSeq = 0, lastSentAtMs = 0;  // from the last video prefix, for acknowledging it
  ViewerTransport transport() const override { return ViewerTransport::websocket; }
  std::optional<std::pair<std::string, std::string>> remoteHostPort() const override {
    return std::make_pair(std::string("10.0.0.1"), std::string("1"));
  }
  std::optional<std::string> peer() const override { return std::nullopt; }
  void start(ViewerLinkEvents) override {}
  void send(LinkMessage m, ViewerLinkOpcode, std::function<void()> processed) override {
    copiedBytes += static_cast<int64_t>(m.head.size());
    if (m.body && m.head.size() == 12) {
      auto p = VideoFramePrefix::parse(std::span<const uint8_t>(
          reinterpret_cast<const uint8_t*>(m.head.data()) + 4, 8 + m.body->size()));
      if (p) {
        lastSeq = p->prefix.seq;
        lastSentAtMs = p->prefix.sentAtMs;
      }
    }
    if (processed) processed();
  }
  void cancel(bool) override {}
  void collectTransfer(std::function<void(TransferSample, double)>) override {}
};

struct Fixture {
  boost::asio::io_context ctx;
  std::shared_ptr<WebSocketServer> server;
  std::vector<std::shared_ptr<NullLink>> links;
  std::vector<ViewerId> ids;
  explicit Fixture(int viewers) {
    std::string error;
    WebSocketServer::Options o;
    o.listen = false;
    server = WebSocketServer::make(ctx, o, nullptr, error);
    for (int i = 0; i < viewers; ++i) {
      auto l = std::make_shared<NullLink>();
      server->accept(l);
      server->markAuthed(l->id(), 3);
      links.push_back(l);
      ids.push_back(l->id());
    }
  }
};

void BM_BroadcastKeyframe200KB(benchmark::State& st) {
  Fixture f(static_cast<int>(st.range(0)));
  EncodedVideoFrame frame;
  frame.data.assign(200 * 1024, 0x42);
  frame.isKeyframe = true;
  frame.parameterSets = {{0x67, 1, 2, 3}, {0x68, 4}};
  int64_t n = 0;
  for (auto _ : st) {
    f.server->broadcastVideo(frame, 1, f.ids);
    ++n;
    // Acknowledge at once so the ledgers stay small, as a healthy link would.
    if (n % 8 == 0) {
      for (auto& l : f.links) f.server->recordAck(l->id(), l->lastSeq, l->lastSentAtMs);
    }
  }
  int64_t perViewerCopies = 0;
  for (auto& l : f.links) perViewerCopies += l->copiedBytes;
  st.counters["linkBytesCopiedPerCall"] = static_cast<double>(perViewerCopies) / static_cast<double>(n);
  st.counters["pictureBytes"] = static_cast<double>(frame.data.size());
}
BENCHMARK(BM_BroadcastKeyframe200KB)->Arg(1)->Arg(4)->Arg(8);

// Eight viewers acknowledging every frame of a 120 fps stream, in virtual time so
// that each viewer's round-trip history holds what ten real seconds would.
void BM_RecordAckEightViewers(benchmark::State& st) {
  HostClock::useVirtualTime();
  Fixture f(8);
  EncodedVideoFrame frame;
  frame.data.assign(30000, 1);
  for (auto _ : st) {
    st.PauseTiming();
    f.server->broadcastVideo(frame, 1, f.ids);
    HostClock::advanceBy(std::chrono::milliseconds(30));  // a 30 ms round trip
    st.ResumeTiming();
    for (auto& l : f.links) f.server->recordAck(l->id(), l->lastSeq, l->lastSentAtMs);
    st.PauseTiming();
    HostClock::advanceBy(std::chrono::microseconds(8333 - 30000 % 8333));
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * 8);
  HostClock::useRealTime();
}
BENCHMARK(BM_RecordAckEightViewers);

void BM_MemoryPerViewer(benchmark::State& st) {
  for (auto _ : st) {
    Fixture f(0);
    int64_t before = gLiveBytes.load();
    std::vector<std::shared_ptr<NullLink>> links;
    EncodedVideoFrame frame;
    frame.data.assign(1000, 1);
    for (int i = 0; i < 100; ++i) {
      auto l = std::make_shared<NullLink>();
      f.server->accept(l);
      f.server->markAuthed(l->id(), 3);
      f.server->setDevice(l->id(), "iPhone");
      links.push_back(l);
    }
    std::vector<ViewerId> ids;
    for (auto& l : links) ids.push_back(l->id());
    for (int k = 0; k < 30; ++k) f.server->broadcastVideo(frame, 1, ids);  // one second of unacknowledged video
    st.counters["bytesPerViewer"] = static_cast<double>(gLiveBytes.load() - before) / 100.0;
  }
}
BENCHMARK(BM_MemoryPerViewer)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
