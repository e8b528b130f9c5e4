#pragma once
// Every outside effect the engine reaches, replaceable one by one: what the
// hub itself uses, and one group per component, each declared beside the
// component it serves. Only the files that build an engine or wire its
// components need this header; the rest of the tree sees Engine.h alone.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneEngine/Access/AccessSeams.h"
#include "CorvaneEngine/Desk/DeskSeams.h"
#include "CorvaneEngine/Engine/Engine.h"
#include "CorvaneEngine/Files/FileSeams.h"
#include "CorvaneEngine/Geometry/GeometrySeams.h"
#include "CorvaneEngine/HostServices/MicSeams.h"
#include "CorvaneEngine/Input/InputSeams.h"
#include "CorvaneEngine/Ridirir/RidirirSeams.h"
#include "CorvaneEngine/Rodazi/AssistantSeams.h"
#include "CorvaneEngine/Sessions/SessionSeams.h"
#include "CorvaneEngine/Tabs/TabSeams.h"
#include "CorvaneEngine/Terminal/TerminalSeams.h"
#include "platform/Platform.h"

namespace corvane {

struct Engine::Collaborators {
  std::shared_ptr<ViewerChannel> server;  // required
  HostTrials trials;
  // The Mac's facilities; an empty pointer means the facility is not present.
  platform::Platform platform;
  // What the hello answer and the setup state tell about this Mac.
  struct HostFacts {
    std::string hostName;  // the Mac's localized name; empty: the process's host name
    std::string family;
    std::string version;
    std::string cloud;     // the cloud service's base address
  } host;
  // Where the firmware's files about the machine are read from (its model
  // and family, the platform UUID); "/" unless a stand-in names another.
  std::filesystem::path firmwareRoot = "/";
  // The host's one poster of synthetic input; none: the engine makes one
  // over the platform's event tap (when there is one).
  std::shared_ptr<InputInjector> input;
  // Input aimed at one window; none: a SystemWindowInput on the system route
  // over the platform and the injector.
  std::shared_ptr<WindowInputDelivering> windowInput;
  // Presses a named key with modifiers (false: no such key); unset: the injector's `key`.
  std::function<bool(std::string_view name, const std::vector<KeyModifier>& modifiers)> keyStroke;
  // Runs a check that may block (the account password) away from the engine's
  // threads; unset: a thread of its own each time.
  std::function<void(std::function<void()>)> runBlocking;
  // The application package the terminal's tmux and the microphone driver
  // come from; none: the running program's package.
  std::optional<std::filesystem::path> appBundle;
  std::shared_ptr<SleepAssertions> sleepAssertions;  // none: the system's
  // The record of adapted windows between runs; none: it starts empty and is never saved.
  std::shared_ptr<AdaptedWindowsStore> adaptedWindowsFile;
  // The assistant's activity history; none: it starts empty and is never saved.
  std::optional<std::filesystem::path> agentHistoryFile;
  // Where a free assistant mode is kept; removed when an engine is made.
  std::optional<std::filesystem::path> agentModeFile;

  // One group per component.
  TabSeams tabs;
  GeometrySeams geometry;
  InputSeams viewerInput;
  AccessSeams access;
  DeskSeams desk;
  FileSeams files;
  TerminalSeams terminal;
  MicSeams microphone;
  SessionSeams sessions;
  AssistantSeams assistant;
  RidirirSeams ridirir;
};

}  // namespace corvane
