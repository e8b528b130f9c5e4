#pragma once
// The types of the client's stored state that the host's messages fill, and
// the small values the client keeps around them. Included by MirrorClient.h.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/Frames.h"
#include "TethraKit/Assistant/AgentRecords.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Assistant/ConversationHistory.h"
#include "TethraKit/Client/ClientRecords.h"
#include "TethraKit/Client/MacDesktopRecords.h"
#include "TethraKit/Client/WindowPlacement.h"
#include "TethraKit/Connection/HostUpdateRecords.h"
#include "TethraKit/Files/ClipboardPutReplies.h"
#include "TethraKit/Files/ClipboardSync.h"
#include "TethraKit/Files/FindChannel.h"
#include "TethraKit/Input/InputRecords.h"
#include "TethraKit/Ridirir/RidirirChannel.h"
#include "TethraKit/Stream/StreamSettings.h"
#include "TethraKit/Tabs/AppSummary.h"
#include "TethraKit/Tabs/BouncingApps.h"
#include "TethraKit/Tabs/HeavyCache.h"
#include "TethraKit/Tabs/ImageCodec.h"
#include "TethraKit/Tabs/NativeAppGate.h"
#include "TethraKit/Terminal/TerminalChannel.h"
#include "TethraKit/Voice/VoiceGrant.h"
#include "TethraKit/Voice/Voiceprint.h"

namespace tethra {

class OwnerVoice;

// The content ids of the large payloads the client holds (see HeavyCache).
struct HeavyIds {
  struct CachedDesk {
    std::string id;
    std::string text;
    friend bool operator==(const CachedDesk&, const CachedDesk&) = default;
  };
  std::optional<std::string> wallpaper;
  std::optional<std::string> desk;
  std::optional<std::string> history;
  std::optional<CachedDesk> cachedDesk;
  friend bool operator==(const HeavyIds&, const HeavyIds&) = default;
};

// How many holders keep the Mac's control-centre feed running, and whether its panel is open.
struct ControlFeed {
  int64_t holders = 0;  // never below 0
  bool isPanelOpen = false;
  ControlFeed() = default;
  ControlFeed(int64_t count, bool panelOpen) : holders(count > 0 ? count : 0), isPanelOpen(panelOpen) {}
  bool isWanted() const { return holders > 0 || isPanelOpen; }
  ControlFeed opening() const { return {holders, true}; }
  ControlFeed closing() const { return {holders, false}; }
  ControlFeed retaining() const { return {holders + 1, isPanelOpen}; }
  // One holder fewer; with none left it stays at none.
  ControlFeed releasing() const { return {holders > 0 ? holders - 1 : 0, isPanelOpen}; }
  friend bool operator==(const ControlFeed&, const ControlFeed&) = default;
};

namespace mirror_client_types {
using Time = corvane::HostClock::time_point;
using IdSet = std::set<int64_t>;
using ImagesById = std::map<int64_t, KitImage>;
using AgentEventHook = std::function<void(const AgentEvent&)>;
using RidirirEventHook = std::function<void(const RidirirEvent&)>;
using TerminalEventHook = std::function<void(const TerminalHostEvent&)>;
using TerminalLifecycleHook = std::function<void(TerminalLifecycle)>;
// A terminal output frame: its prefix, the frame flags and the output bytes.
using TerminalFrameHook = std::function<void(const corvane::TerminalFramePrefix&, uint8_t, std::vector<uint8_t>)>;
using UnlockWaiters = std::map<std::string, std::function<void(UnlockSecretOutcome)>>;
using JsonWaiters = std::map<std::string, std::function<void(const boost::json::object&)>>;
using VoiceGrantWaiters = std::map<std::string, std::function<void(VoiceGrantAnswer)>>;
// The two pasteboard counts when the Mac's clipboard last came from the universal clipboard.
struct ClipboardEcho {
  int64_t mac = 0;
  int64_t phone = 0;
  friend bool operator==(const ClipboardEcho&, const ClipboardEcho&) = default;
};
// The task that moves the clipboard transfer on show: its id and how to cancel it.
struct TransferTask {
  uint64_t serial = 0;
  std::function<void()> cancel;
};
using ClipboardRequests = std::map<std::string, ClipboardRequest>;
using SubmenuItems = std::map<std::vector<std::string>, boost::json::array>;
using AgentPointers = std::map<int64_t, AgentPointer>;
using AnsweredDialogs = std::map<int64_t, Time>;
using Downloads = std::map<std::string, double>;
using FilePanelReplies = FindReplies<FilePanelOutcome>;
// Every answer to a panel reads as an outcome.
inline FilePanelReplies::Outcome filePanelReply(const boost::json::object& answer) {
  return FilePanelOutcome::fromJson(answer);
}
}  // namespace mirror_client_types

}  // namespace tethra
