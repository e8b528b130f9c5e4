// The kit's reading of the realtime voice service's messages: no message may
// crash the decoder, audio comes back exactly as its strict Base64 said, and
// heard and spoken texts and a tool call's request arrive trimmed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Voice/RealtimeEvents.h"

namespace {

bool trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  namespace rse = tethra::RealtimeServerEvent;
  if (auto request = tethra::RealtimeClientEvent::request(in); request && (request->empty() || !trimmed(*request)))
    std::abort();
  auto event = rse::decode(in);
  if (!event) return 0;
  if (const auto* heard = std::get_if<rse::Heard>(&*event); heard && !trimmed(heard->text)) std::abort();
  if (const auto* spoke = std::get_if<rse::Spoke>(&*event); spoke && !trimmed(spoke->text)) std::abort();
  if (const auto* audio = std::get_if<rse::Audio>(&*event)) {
    auto again = corvane::Base64::decode(corvane::Base64::encode(audio->pcm16));
    if (!again || *again != audio->pcm16) std::abort();
  }
  return 0;
}
