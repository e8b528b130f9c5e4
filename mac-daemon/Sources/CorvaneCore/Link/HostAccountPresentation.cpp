#include "CorvaneCore/Link/HostAccountPresentation.h"

namespace corvane {

HostAccountState HostAccountPresentation::state(bool tokenStored, bool confirmed, bool checking,
                                                std::optional<HostAccountIssue> issue) {
  if (confirmed) return HostAccountState::connected;
  if (checking) return HostAccountState::checking;
  if (issue) {
    switch (*issue) {
      case HostAccountIssue::invalid:
        return HostAccountState::signedOut;
      case HostAccountIssue::unreachable:
        return HostAccountState::unreachable;
      case HostAccountIssue::other:
        return HostAccountState::attention;
    }
  }
  return tokenStored ? HostAccountState::attention : HostAccountState::disconnected;
}

FullDiskAccessStep FullDiskAccessSteps::state(bool granted, bool openedSettings) {
  if (granted) return FullDiskAccessStep::allowed;
  return openedSettings ? FullDiskAccessStep::reopen : FullDiskAccessStep::openSettings;
}

}  // namespace corvane
