#include "CorvaneCore/Link/HostCapabilities.h"

namespace corvane {

HostCapabilities HostCapabilities::running(const HostTrials& trials) {
  HostCapabilities c = current();
  c.runsAuto = trials.offersAuto && !trials.autoAsSmooth;
  c.smoothResize = trials.warmsResize;
  return c;
}

std::vector<std::string> HostCapabilities::names() const {
  std::vector<std::string> out;
  if (runsAuto) out.emplace_back(autoName);
  if (adaptsOnRealScreen) out.emplace_back(realScreenName);
  if (precisionTouch) out.emplace_back(precisionTouchName);
  if (textCaret) out.emplace_back(textCaretName);
  if (stacksFolders) out.emplace_back(folderStackName);
  if (answersItemInfo) out.emplace_back(itemInfoName);
  if (smoothResize) out.emplace_back(smoothResizeName);
  return out;
}

std::vector<std::string> HostCapabilities::advertised(const HostTrials& trials, const Context& context) {
  if (context.agentRole) return {};
  auto out = running(trials).names();
  if (context.micFeedPresent) out.emplace_back(micInputName);
  if (context.micDriverBundled) out.emplace_back(micInstallName);
  if (context.updateHandlerWired) out.emplace_back(hostUpdateName);
  out.emplace_back(stayAwakeName);
  out.emplace_back(unlockSecretName);
  if (context.terminalAvailable) out.emplace_back(terminalEnableName);
  if (context.lidAwakeSupported) out.emplace_back(lidAwakeName);
  return out;
}

bool AccountGate::allowedWithoutAccount(std::string_view type, std::optional<std::string_view> action) {
  return type == "agent" && action == std::optional<std::string_view>("account");
}

bool AccountGate::reachesAccountless(std::string_view type) {
  return type == "auth_ok" || type == "error" || type == "rodazi_setup";
}

}  // namespace corvane
