// The host program: entry decides what this process is (a one-shot command, a
// request for the copy already running, or the host), then the host runs
// until it quits.
#include <iostream>
#include <string>
#include <vector>

#include "CorvaneApp/HostProgram.h"
#include "CorvaneApp/ProcessEntry.h"
#include "CorvaneShell/QtShellHost.h"
#include "CorvaneEngine/Identity/TLSIdentity.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace corvane;
  std::vector<std::string> arguments(argv, argv + argc);
  const auto env = LaunchOptions::environment(environ);

  ProcessEntry::Hooks hooks;
  hooks.fingerprintIn = [](const std::filesystem::path& folder) { return TLSIdentity::fingerprint(folder); };
  auto entry = ProcessEntry::start(std::move(arguments), env, hooks, std::cout, std::cerr);
  if (entry.exitStatus) return *entry.exitStatus;
  QtShellHost shell(argv[0] ? std::string(argv[0]) : std::string("CorvaneApp"));
  return HostProgram::run(entry, env, &shell);
}
