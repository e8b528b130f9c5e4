// The coding-session screen's list after a page arrives: the live book pruned
// against a 400-message page, then the page shown with the book's 50 live
// messages after it, against copying the page alone. The figure to read is
// the ratio of the two times per operation (target: at most 2). Each message
// holds a text block and a tool block with a small input, as a turn's do.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "TethraKit/Ridirir/RidirirLiveBook.h"

namespace {

using namespace tethra;

RidirirMessage benchMessage(int64_t index, RidirirMessage::Role role, std::string uuid) {
  RidirirBlock tool{RidirirBlock::Kind::tool, "", "call-" + std::to_string(index), "Read",
                    {{"file_path", "/Users/owner/project/Sources/File" + std::to_string(index) + ".swift"}}, false};
  return RidirirMessage{index, role,
                        {RidirirBlock::plain("Message " + std::to_string(index) + " of the session, with a line of text."),
                         std::move(tool)},
                        std::move(uuid)};
}

std::vector<RidirirMessage> benchPage() {
  std::vector<RidirirMessage> page;
  for (int64_t i = 0; i < 400; ++i)
    page.push_back(benchMessage(i, i % 2 ? RidirirMessage::Role::assistant : RidirirMessage::Role::user,
                                "page-uuid-" + std::to_string(i)));
  return page;
}

// 50 live messages the page does not hold (45 from the Mac, 5 echoes), so none is pruned.
RidirirLiveBook benchBook() {
  RidirirLiveBook book;
  for (int64_t i = 0; i < 45; ++i)
    book = book.applying(RidirirEvent{RidirirEvent::Message{"s", benchMessage(-1, RidirirMessage::Role::assistant,
                                                                              "live-uuid-" + std::to_string(i))}});
  for (int i = 0; i < 5; ++i) book = book.echoing("typed on the phone " + std::to_string(i), "s");
  return book;
}

void BM_PrunedThenShown(benchmark::State& state) {
  const auto page = benchPage();
  const auto book = benchBook();
  for (auto _ : state) {
    auto kept = book.pruned("s", page);
    auto shown = kept.shown(page, "s", 400);
    benchmark::DoNotOptimize(shown.data());
    if (shown.size() != 450) state.SkipWithError("live messages lost");
  }
}
BENCHMARK(BM_PrunedThenShown)->Unit(benchmark::kMicrosecond);

void BM_CopyPageAlone(benchmark::State& state) {
  const auto page = benchPage();
  for (auto _ : state) {
    auto copy = page;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyPageAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
