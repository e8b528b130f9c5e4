#pragma once
// The stand-in runtime's Skills Guard: reads a check file, rates each skill's
// files by a few fixed rules (a download piped into a shell, "rm -rf", paths
// that climb out with "..", two paths that differ only in letter case) and
// writes one JSON line per skill to the answers file. ZeltraHub skills come
// from the instance's "sim-zeltrahub/<slug>/" folder; nothing is fetched.
//
// Faults, one per line in the instance's "standin-faults":
//   guard-pause=SECONDS   wait before each skill
//   guard-budget=SECONDS  a skill begun after this long answers "time ran out" (default 120)
//   guard-garble=ID       write a line that is not JSON in place of that skill's answer
//   guard-exit=STATUS     exit with STATUS after the answers
#include <filesystem>

namespace rodazi_sim {

int runGuard(const std::filesystem::path& instance, const std::filesystem::path& check,
             const std::filesystem::path& answers);

}  // namespace rodazi_sim
