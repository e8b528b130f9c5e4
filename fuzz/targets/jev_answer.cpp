// The outside judge's answers as the host reads them: no body may crash the
// reader, and every verdict keeps the rules: an offered route or "window"
// (with confidence 0), a difficulty within 1 to 10, flags that follow their
// probabilities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "CorvaneEngine/Rodazi/JevJudge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  static const auto options = [] {
    auto all = JudgeOptions::fixed();
    all.insert(all.begin(), JudgeOption{"mail_send", "sends a mail"});
    return all;
  }();
  auto outcome = JevJudge::verdict(body, options, 7);
  if (auto* v = std::get_if<JudgeVerdict>(&outcome)) {
    bool offered = false;
    for (const auto& o : options) offered = offered || o.key == v->route;
    if (!offered) std::abort();
    if (v->difficulty < 1 || v->difficulty > 10) std::abort();
    if (v->destructive != (v->destructiveProbability && *v->destructiveProbability >= 0.5)) std::abort();
    if (v->needsWindow != (v->needsWindowProbability && *v->needsWindowProbability >= 0.5)) std::abort();
    if (v->source != "jev" || v->milliseconds != 7) std::abort();
  } else if (std::get<JudgeError>(outcome).kind != JudgeError::Kind::malformed) {
    std::abort();
  }
  auto answer = JevJudge::noulAnswer(body);
  if (auto* a = std::get_if<NoulAnswer>(&answer)) {
    if (!a->confidence) std::abort();
  } else if (std::get<JudgeError>(answer) != JudgeError::malformed("no answer")) {
    std::abort();
  }
  return 0;
}
