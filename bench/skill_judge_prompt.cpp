// The skill judge's user text at its limits: four candidates of 48,000 bytes
// each (six files of markdown and script text with tabs and a dash outside
// ASCII every few lines), fenced and escaped, against copying the same paths and contents into
// one text. The "ratio" counter is ours over the baseline, both measured in the
// same run (target: at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "CorvaneCore/Support/SkillJudgePrompt.h"

namespace {

const corvane::SkillJudgeRequest& request() {
  static const corvane::SkillJudgeRequest r = [] {
    corvane::SkillJudgeRequest req{"Notes", "com.apple.Notes", {}};
    // A skill's text: English markdown and script lines, tabs, and a dash outside ASCII every
    // few lines.
    const std::string line =
        "## Lists\n"
        "- Open the note, then choose Format \xE2\x80\x94 Checklist to start a list.\n"
        "- Keep each item short; the assistant reads the list back to check it.\n"
        "\tosascript -e 'tell application \"Notes\" to get name of notes'\n"
        "- A shopping list or a packing list works the same way as any other note.\n"
        "- Close the note with Command-W when the list is done.\n\n";
    const char* paths[] = {"SKILL.md", "references/format.md", "references/lists.md", "templates/note.md",
                           "scripts/export.sh", "scripts/import.py"};
    for (int c = 0; c < 4; ++c) {
      corvane::SkillJudgeCandidate cand;
      cand.id = "acme/notes/skill-" + std::to_string(c);
      cand.origin = "registry";
      cand.author = "acme";
      cand.installs = 1200;
      cand.audits = {"Gen: low", "Socket: safe"};
      cand.checks = {"Skills Guard: safe"};
      std::size_t pathBytes = 0;
      for (const char* p : paths) pathBytes += std::string(p).size();
      const std::size_t each = (corvane::SkillJudgePrompt::largestCandidate - pathBytes) / 6;
      for (const char* p : paths) {
        std::string contents;
        while (contents.size() + line.size() <= each) contents += line;
        contents.resize(each, '.');
        cand.files.push_back({p, contents});
      }
      cand.hash = std::string(64, 'a');
      if (!corvane::SkillJudgePrompt::fits(cand)) std::abort();
      req.candidates.push_back(std::move(cand));
    }
    return req;
  }();
  return r;
}

const std::string nonce = "0123456789abcdef0123456789abcdef";

std::string copied(const corvane::SkillJudgeRequest& r) {
  std::size_t size = 0;
  for (const auto& c : r.candidates)
    for (const auto& f : c.files) size += f.path.size() + f.contents.size();
  std::string out;
  out.reserve(size);
  for (const auto& c : r.candidates)
    for (const auto& f : c.files) {
      out += f.path;
      out += f.contents;
    }
  return out;
}

void BM_Baseline_CopyBytes(benchmark::State& state) {
  const auto& r = request();
  for (auto _ : state) benchmark::DoNotOptimize(copied(r));
}
BENCHMARK(BM_Baseline_CopyBytes)->Unit(benchmark::kMicrosecond);

void BM_UserText(benchmark::State& state) {
  const auto& r = request();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::SkillJudgePrompt::user(r, nonce));
}
BENCHMARK(BM_UserText)->Unit(benchmark::kMicrosecond);

// The escapes alone over the same files, for where the time of the whole text goes.
void BM_VisibleOnly(benchmark::State& state) {
  const auto& r = request();
  for (auto _ : state) {
    std::string out;
    out.reserve(200'000);
    for (const auto& c : r.candidates)
      for (const auto& f : c.files) corvane::SkillJudgePrompt::appendVisible(out, f.contents, false);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_VisibleOnly)->Unit(benchmark::kMicrosecond);

// Both in one run, alternating, so the ratio is measured under the same conditions.
void BM_UserTextOverBaseline(benchmark::State& state) {
  const auto& r = request();
  using Clock = std::chrono::steady_clock;
  Clock::duration baseline{}, ours{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(copied(r));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(corvane::SkillJudgePrompt::user(r, nonce));
    auto t2 = Clock::now();
    baseline += t1 - t0;
    ours += t2 - t1;
  }
  const double n = double(state.iterations());
  state.counters["baseline_us"] = std::chrono::duration<double, std::micro>(baseline).count() / n;
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["ratio"] = double(ours.count()) / double(baseline.count());
}
BENCHMARK(BM_UserTextOverBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
