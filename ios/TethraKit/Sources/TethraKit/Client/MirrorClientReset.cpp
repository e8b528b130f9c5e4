// What both ends of a connection share: every request still waiting for the
// Mac is answered as not connected, and what the Mac was showing is cleared.
// Also the watch that gives up on a host that went away while updating.
#include <boost/asio/io_context.hpp>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClient.h"

namespace tethra {

void MirrorClient::failVoiceGrants(const VoiceGrantError& error) {
  // The table is emptied before the first waiter runs, so a waiter that asks again starts afresh.
  mct::VoiceGrantWaiters waiting;
  if (!voiceGrantWaiters_.get().empty()) voiceGrantWaiters_.mutate([&](mct::VoiceGrantWaiters& w) { waiting.swap(w); });
  for (auto& [id, waiter] : waiting)
    if (waiter) waiter(error);
}

void MirrorClient::finishUnlockSecrets(UnlockSecretOutcome outcome) {
  auto waiting = std::exchange(unlockSecretWaiters_, {});
  for (auto& [id, waiter] : waiting)
    if (waiter) waiter(outcome);
}

void MirrorClient::endMacRequests() {
  failVoiceGrants(VoiceGrantError::notConnected());
  finishUnlockSecrets(UnlockSecretOutcome{UnlockSecretOutcome::Kind::notConnected});
  menuReplies_.failAll("not connected to the Mac");
  fileReplies_.failAll(AgentFileError::notConnected());
  shelfReplies_.failAll(AgentFileError::notConnected());
  findChannel_.failAll(FindError::notConnected());
  filePanelReplies_.failAll(FindError::notConnected());

  filePanel_ = std::nullopt;
  systemPrompts_ = std::vector<SystemPromptCard>{};
  systemDialogs_ = std::vector<SystemDialogCard>{};
  contextMenu_ = std::nullopt;
  precisionOffer_ = std::nullopt;
  precisionAnalysis_ = std::nullopt;
  holdMenuWait_ = std::nullopt;
  answeredDialogs_ = mct::AnsweredDialogs{};
  promptsAsWindows_ = IdSet{};

  ridirirChannel_.failAll(FindError::notConnected());
  terminalChannel_.failAll(FindError::notConnected());
  awaitingResetEcho_ = false;
  // A say on the link that ended may never have reached the Mac: the next welcome's turn state decides.
  sayUnanswered_ = false;
}


}  // namespace tethra
