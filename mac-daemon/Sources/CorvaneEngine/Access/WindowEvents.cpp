#include "CorvaneEngine/Access/WindowEvents.h"

namespace corvane {

ActivatedApp ActivatedApp::of(const platform::RunningApplication& app) {
  ActivatedApp out;
  out.pid = app.processIdentifier;
  out.name = app.localizedName.value_or(std::string(unnamedApp));
  out.bundleId = app.bundleIdentifier;
  return out;
}

}  // namespace corvane
