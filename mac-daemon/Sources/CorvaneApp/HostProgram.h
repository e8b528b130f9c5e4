#pragma once
// The host process once entry has decided it is the host: the host log, the
// stand-in Mac (its default scene, or the scene file named by VORN_SIM_SCENE),
// with the Linux desktop's X11 bindings over it when asked for (--platform x11
// or VORN_PLATFORM=x11),
// the io_context and its threads, the application delegate, and the quit
// path. SIGTERM and SIGINT quit the way the application does: the engine's
// teardown hands the windows back, then the process ends with status 0.
#include <chrono>
#include <string_view>

#include "CorvaneApp/ProcessEntry.h"

namespace corvane {
class ShellHost;
}

namespace corvane::HostProgram {

inline constexpr std::string_view sceneVariable = "VORN_SIM_SCENE";
// How long quitting waits for the engine's teardown before the process ends anyway.
inline constexpr std::chrono::seconds quitGrace{5};
// Exit status when the scene named by VORN_SIM_SCENE cannot be loaded.
inline constexpr int sceneFailure = 1;
// Exit status when the platform asked for (--platform, VORN_PLATFORM) is unknown or its display does not answer.
inline constexpr int platformFailure = 1;

// Makes the host log's folder when the home has none.
void makeLogFolder();

// Runs the host until it quits; answers the process's exit status. With a
// shell that opens, the calling thread runs its event loop and is the
// application's main queue; otherwise the run is headless.
int run(ProcessEntry& entry, const LaunchOptions::Environment& env, ShellHost* shell = nullptr);

}  // namespace corvane::HostProgram
