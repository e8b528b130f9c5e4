#pragma once
// Every facility of the Mac the engine uses, handed out together. SimMac
// fills it; engine code receives it at construction and never knows which
// implementation it runs on.
#include <filesystem>
#include <memory>

#include "platform/AccountPassword.h"
#include "platform/Accessibility.h"
#include "platform/AppleEvents.h"
#include "platform/AudioDevices.h"
#include "platform/AudioEngine.h"
#include "platform/CodeSigning.h"
#include "platform/Cursor.h"
#include "platform/Displays.h"
#include "platform/DistributedNotifications.h"
#include "platform/EventStore.h"
#include "platform/EventTap.h"
#include "platform/Pasteboard.h"
#include "platform/PrivacyAccess.h"
#include "platform/QuickSettings.h"
#include "platform/Volumes.h"
#include "platform/ScreenCapture.h"
#include "platform/ScreenLock.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace platform {

class ProcessRunner;
class LanguageModel;
class SpeechTranscription;

struct Platform {
  std::shared_ptr<WindowServer> windowServer;
  std::shared_ptr<Displays> displays;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<EventTap> eventTap;
  std::shared_ptr<ScreenCapture> screenCapture;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<ScreenLock> screenLock;
  std::shared_ptr<Accessibility> accessibility;
  std::shared_ptr<Cursors> cursors;
  // The check of the Mac account's password (the host verifies the unlock password with it).
  std::shared_ptr<AccountPassword> accountPassword;
  // The mounted disks; none: no disk is known.
  std::shared_ptr<MountedVolumes> volumes;
  // Runs the Mac's tools (the stand-in Mac answers its own in process); none: a plain runner.
  std::shared_ptr<ProcessRunner> processes;
  // The owner's calendars and reminders, and the consent to automate other apps.
  std::shared_ptr<EventStore> eventStore;
  std::shared_ptr<AppleEvents> appleEvents;
  // The audio hardware: devices, the default input, output callbacks.
  std::shared_ptr<AudioDevices> audioDevices;
  // The audio system: its devices with their input streams, engines, the lid.
  std::shared_ptr<AudioSystem> audioSystem;
  // Screen capture, accessibility and microphone grants; none: the platform
  // has no privacy gate, so screen recording counts as granted wherever it
  // can capture, accessibility is what `accessibility` says, and the
  // microphone stays undecided.
  std::shared_ptr<PrivacyAccess> privacy;
  // Code signatures of the host and of the bundles it installs.
  std::shared_ptr<CodeSigning> codeSigning;
  // Where the system's own folders are ("/Library/..." lives under it): "/" on a
  // Mac, a folder of the stand-in Mac's own on SimMac.
  std::filesystem::path systemRoot = "/";
  // Notices other processes post by name (the appearance switch); none: never heard.
  std::shared_ptr<DistributedNotifications> notifications;
  // The on-device language model; none: the Mac has none (before macOS 26).
  std::shared_ptr<LanguageModel> languageModel;
  // On-device speech transcription (its languages, behind the system's gate); none: the Mac offers none.
  std::shared_ptr<SpeechTranscription> speech;
  // Wi-Fi, Bluetooth, location permission and the sound output; each missing one is absent hardware.
  QuickSettings quickSettings;
};

}  // namespace platform
