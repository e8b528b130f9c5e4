// The device's readers of the Mac's clipboard, transfer, coding-session,
// terminal and panel answers, and the step an image upload takes after an
// answer. No JSON object may crash them, and an upload never goes on from a
// negative offset or past its limit of answers that do not take the part sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Files/ClipboardPutReplies.h"
#include "TethraKit/Files/ClipboardSync.h"
#include "TethraKit/Ridirir/RidirirChannel.h"
#include "TethraKit/Terminal/TerminalChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = corvane::jr::parseObject(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  using namespace tethra;
  const auto& m = *parsed;
  if (auto answer = ClipboardPutAnswer::fromJson(m)) {
    // The upload goes on from where the Mac says, never from a negative offset, and gives up on a Mac
    // that keeps answering without taking the part sent.
    const auto sent = hm::intAt(m, "sent").value_or(0);
    for (int soFar = 0; soFar < 3; ++soFar) {
      auto step = ClipboardUploadStep::after(*answer, sent, soFar, 3);
      if (step.kind != ClipboardUploadStep::Kind::goOn) continue;
      if (step.offset < 0) std::abort();
      if (step.outOfOrder >= 3) std::abort();
      if (step.offset <= sent && step.outOfOrder != soFar + 1) std::abort();
    }
  }
  ClipboardPutReplies parts;
  (void)parts.resolvePart(m);
  (void)ClipboardSync::fromJson(m);
  (void)ClipboardOrigin::hostBuild(hm::textAt(m, "version"));
  if (auto mac = hm::intAt(m, "mac"); mac && *mac > 0) {
    const auto bytes = ClipboardOrigin::partBytes(*mac, hm::numberAt(m, "seconds").value_or(0));
    if (bytes < ClipboardOrigin::minPart || bytes > ClipboardOrigin::maxPart) std::abort();
  }
  (void)FilePanelPrompt::fromJson(m);
  auto outcome = FilePanelOutcome::fromJson(m);
  if (outcome.kind != FilePanelOutcome::Kind::done && outcome.text.empty()) std::abort();
  (void)RidirirSetup::reply(m);
  (void)RidirirSession::reply(m);
  (void)RidirirPage::reply(m);
  (void)RidirirAck::reply(m);
  RidirirChannel coding;
  (void)coding.receive(m);
  (void)TerminalListing::fromJson(m);
  (void)TerminalWire::opened(m);
  (void)TerminalEnableWire::enabled(m);
  (void)TerminalAppearance::fromJson(m);
  TerminalChannel terminals;
  (void)terminals.receive(m);
  return 0;
}
