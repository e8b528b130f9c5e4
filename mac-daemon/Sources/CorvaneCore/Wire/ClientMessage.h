#pragma once
// The closed set of messages a viewer sends to the host, each decoded from one JSON object by its
// "type" (and "action" or "kind" for "tab", "window", "input" and "agent"). Malformed or unknown
// input decodes to nothing, silently; no partial message is ever produced.
//
// A message is a variant over one plain struct per kind (namespace corvane::client), in the order
// of ClientKind, so `kind()` is the variant's index.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXRequest.h"
#include "CorvaneCore/Agent/AgentCard.h"
#include "CorvaneCore/Agent/RidirirWire.h"
#include "CorvaneCore/Codec/VideoCodec.h"
#include "CorvaneCore/FlatVariant.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Limits/StreamLimits.h"
#include "CorvaneCore/Link/DeviceNetwork.h"
#include "CorvaneCore/Policies/PrecisionTouch.h"
#include "CorvaneCore/Policies/TextCaret.h"
#include "CorvaneCore/Policies/WindowPlace.h"
#include "CorvaneCore/Policies/WindowShots.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/HeavyId.h"
#include "CorvaneCore/Records/JudgeProtocol.h"
#include "CorvaneCore/Records/PushDevice.h"
#include "CorvaneCore/Support/PersonalRequest.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Transfers/FilePanelWire.h"
#include "CorvaneCore/Transfers/FileUploads.h"
#include "CorvaneCore/Transfers/FolderWire.h"
#include "CorvaneCore/Wire/ClientKind.h"
#include "CorvaneCore/Wire/ClipboardAction.h"
#include "CorvaneCore/Wire/ControlAction.h"
#include "CorvaneCore/Wire/InputTypes.h"
#include "CorvaneCore/Wire/LocalRole.h"

namespace corvane::client {

using Text = std::string;
using OptText = std::optional<std::string>;
using Date = std::optional<HostClock::WallTime>;

#define CORVANE_EQ(T) bool operator==(const T&) const = default

// --- Opening, pairing and session ---
struct Hello {
  Text token;
  int64_t screenWidth = 0;
  int64_t screenHeight = 0;
  int64_t protocolVersion = 1;
  OptText device, deviceId, role;
  bool paused = false;
  HeavyHave have;
  OptText clientId, proof, nonce;
  bool contextMenus = false;
  CORVANE_EQ(Hello);
};
struct DeviceProof {
  Text signature;
  CORVANE_EQ(DeviceProof);
};
struct PairHello {
  Text id;
  std::vector<uint8_t> nonce;  // 16 bytes
  CORVANE_EQ(PairHello);
};
struct PairProof {
  std::vector<uint8_t> proof;  // 32 bytes
  CORVANE_EQ(PairProof);
};
struct PairRequest {
  OptText device;  // at most 200 characters
  CORVANE_EQ(PairRequest);
};
struct ViewerInfo {
  std::optional<int64_t> maxFps;  // 1 ... 120
  std::set<VideoCodec> codecs;
  std::set<ViewerFeature::Value> features;
  CORVANE_EQ(ViewerInfo);
};
struct Net {
  DeviceNetwork network;
  CORVANE_EQ(Net);
};
struct Quality {
  StreamQuality mode;
  CORVANE_EQ(Quality);
};
struct Limits {
  StreamLimits limits;
  CORVANE_EQ(Limits);
};
struct Presence {
  bool foreground = false;
  CORVANE_EQ(Presence);
};

// --- Input ---
struct Tap {
  double x = 0, y = 0;
  int64_t clicks = 1;
  std::vector<KeyModifier> modifiers{};
  std::optional<int64_t> menuSeq{};
  CORVANE_EQ(Tap);
};
struct Move {
  double x = 0, y = 0;
  CORVANE_EQ(Move);
};
struct LongPress {
  double x = 0, y = 0;
  CORVANE_EQ(LongPress);
};
struct Hold {
  double x = 0, y = 0;
  CORVANE_EQ(Hold);
};
struct Drag {
  DragPhase phase = DragPhase::began;
  double x = 0, y = 0;
  std::vector<KeyModifier> modifiers;
  CORVANE_EQ(Drag);
};
struct Scroll {
  double x = 0, y = 0, dx = 0, dy = 0;
  ScrollPhase phase = ScrollPhase::none;
  ScrollPhase momentum = ScrollPhase::none;
  std::optional<ScrollLift> lift;
  CORVANE_EQ(Scroll);
};
struct Zoom {
  double x = 0, y = 0, delta = 0;
  ScrollPhase phase = ScrollPhase::none;
  CORVANE_EQ(Zoom);
};
struct TypeText {
  Text text;
  CORVANE_EQ(TypeText);
};
struct Key {
  Text name;
  std::vector<KeyModifier> modifiers;
  CORVANE_EQ(Key);
};
struct PrecisionTap {
  int64_t seq = 1;
  double x = 0, y = 0;  // fractions of the picture, 0 ... 1
  PrecisionTouchFinger finger;
  bool menu = false;
  bool explain = false;
  CORVANE_EQ(PrecisionTap);
};
struct PrecisionLab {
  bool open = false;
  CORVANE_EQ(PrecisionLab);
};
struct PrecisionPick {
  int64_t id = 1;
  double x = 0, y = 0;
  CORVANE_EQ(PrecisionPick);
};
struct PrecisionCancel {
  int64_t id = 1;
  CORVANE_EQ(PrecisionCancel);
};
struct TextCaret {
  TextCaretRequest request;
  CORVANE_EQ(TextCaret);
};
struct Viewport {
  int64_t areaWidth = 1, areaHeight = 1, seq = 0;
  CORVANE_EQ(Viewport);
};
struct PointerVisible {
  bool visible = false;
  CORVANE_EQ(PointerVisible);
};

// --- Tabs, windows and stream ---
struct TabOpen {
  int64_t windowId = 0;
  bool adapt = true;
  int64_t areaWidth = 0, areaHeight = 0;
  bool takeover = false;
  OptText requestId{};
  std::optional<int64_t> scale{};  // 1 ... 10
  CORVANE_EQ(TabOpen);
};
struct TabActivate {
  int64_t id = 0;
  CORVANE_EQ(TabActivate);
};
struct TabClose {
  int64_t id = 0;
  CORVANE_EQ(TabClose);
};
struct TabClaim {
  int64_t id = 0;
  CORVANE_EQ(TabClaim);
};
struct TabScale {
  int64_t id = 0, scale = 1, seq = 0;
  CORVANE_EQ(TabScale);
};
struct TabZoom {
  int64_t id = 0, steps = 0;
  bool reset = false;
  CORVANE_EQ(TabZoom);
};
struct WindowClose {
  int64_t windowId = 0;
  CORVANE_EQ(WindowClose);
};
struct WindowCloseOnMac {
  int64_t windowId = 0;
  CORVANE_EQ(WindowCloseOnMac);
};
struct WindowPlace {
  corvane::WindowPlace place;
  CORVANE_EQ(WindowPlace);
};
struct WindowShots {
  WindowShotRequest request;
  CORVANE_EQ(WindowShots);
};
struct WindowShotAck {
  int64_t windowId = 0, seq = 0;
  CORVANE_EQ(WindowShotAck);
};
struct AudioEnabled {
  bool enabled = false;
  CORVANE_EQ(AudioEnabled);
};
struct VideoPaused {
  bool paused = false;
  CORVANE_EQ(VideoPaused);
};
struct Ack {
  int64_t seq = 0, sentAtMs = 0, heldMs = 0;
  CORVANE_EQ(Ack);
};
struct DesktopShape {
  bool on = false;
  int64_t width = 0, height = 0, seq = 0;
  CORVANE_EQ(DesktopShape);
};
struct ListWindows {
  CORVANE_EQ(ListWindows);
};
struct Keyframe {
  CORVANE_EQ(Keyframe);
};

// --- Files, desk and clipboard ---
struct ListApps {
  std::set<std::string> have;
  OptText appearance;
  CORVANE_EQ(ListApps);
};
struct DeskHave {
  Text have;  // content id of the desk list the viewer holds
  CORVANE_EQ(DeskHave);
};
struct OpenItem {
  Text path;
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(OpenItem);
};
struct OpenRecents {
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(OpenRecents);
};
struct OpenTrash {
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(OpenTrash);
};
struct EmptyTrash {
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(EmptyTrash);
};
struct TrashItems {
  std::vector<std::string> paths;
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(TrashItems);
};
struct Folder {
  Text id;
  FolderRequest request;
  CORVANE_EQ(Folder);
};
struct Thumbnails {
  Text id;
  std::vector<std::string> paths;
  std::optional<int64_t> side;
  CORVANE_EQ(Thumbnails);
};
struct ItemInfo {
  Text id, path;
  CORVANE_EQ(ItemInfo);
};
struct FileOp {
  Text id;
  FileOperation op;
  bool takeover = false;
  CORVANE_EQ(FileOp);
};
struct Eject {
  Text id, path;
  bool takeover = false;
  CORVANE_EQ(Eject);
};
struct FilePut {
  FilePutPart part;
  bool takeover = false;
  CORVANE_EQ(FilePut);
};
struct FileFetch {
  Text id;
  CORVANE_EQ(FileFetch);
};
struct FilePart {
  Text id;
  int64_t offset = 0;
  std::optional<int64_t> length;
  CORVANE_EQ(FilePart);
};
struct Shelve {
  Text id, path;
  CORVANE_EQ(Shelve);
};
struct Clipboard {
  Text id;
  ClipboardAction action;
  CORVANE_EQ(Clipboard);
};
struct ClipboardPut {
  Text id;
  int64_t offset = 0, total = 0;
  Text uti;
  std::vector<uint8_t> data;
  CORVANE_EQ(ClipboardPut);
};
struct FilePanel {
  Text id;
  std::optional<int64_t> panel;
  FilePanelAction action;
  CORVANE_EQ(FilePanel);
};
struct ListInstalled {
  CORVANE_EQ(ListInstalled);
};
struct Desk {
  CORVANE_EQ(Desk);
};
struct Trash {
  CORVANE_EQ(Trash);
};
struct FolderClose {
  CORVANE_EQ(FolderClose);
};

// --- Mac control ---
struct Control {
  ControlAction action;
  bool takeover = false;
  OptText requestId;
  CORVANE_EQ(Control);
};
struct ControlCenter {
  bool want = true;
  OptText detail;
  CORVANE_EQ(ControlCenter);
};
struct LaunchApp {
  Text bundleId;
  bool takeover = false;
  bool adapt = true;
  OptText requestId;
  CORVANE_EQ(LaunchApp);
};
struct QuitApp {
  Text bundleId;
  std::optional<int64_t> windowId;
  CORVANE_EQ(QuitApp);
};
struct CancelOpen {
  std::optional<int64_t> windowId;
  OptText bundleId;
  CORVANE_EQ(CancelOpen);
};
// Carries the account password as sent; never logged, never kept.
struct UnlockSecretSet {
  Text id;
  Text password;
  CORVANE_EQ(UnlockSecretSet);
};
struct StayAwake {
  bool on = false;
  CORVANE_EQ(StayAwake);
};
struct LidAwake {
  bool on = false;
  CORVANE_EQ(LidAwake);
};
struct MicEnabled {
  bool enabled = false;
  CORVANE_EQ(MicEnabled);
};
struct Terminal {
  OptText id;
  TerminalRequest request;
  CORVANE_EQ(Terminal);
};
struct TerminalEnable {
  OptText id;
  CORVANE_EQ(TerminalEnable);
};
struct Permission {
  Text kind;  // "full_disk_access"
  Text why;   // at most 120 characters
  CORVANE_EQ(Permission);
};
struct SystemPromptTap {
  int64_t id = 0;
  double x = 0, y = 0;
  CORVANE_EQ(SystemPromptTap);
};
struct SystemPromptOpen {
  int64_t id = 0;
  CORVANE_EQ(SystemPromptOpen);
};
struct SystemDialogPress {
  int64_t id = 0, index = 0;
  Text title;
  CORVANE_EQ(SystemDialogPress);
};
struct ContextMenuPick {
  int64_t id = 0;
  std::vector<std::string> path;
  CORVANE_EQ(ContextMenuPick);
};
struct ContextMenuCancel {
  int64_t id = 0;
  CORVANE_EQ(ContextMenuCancel);
};
struct ContextMenuOpen {
  int64_t id = 0;
  std::vector<std::string> path;
  CORVANE_EQ(ContextMenuOpen);
};
struct LockScreen {
  CORVANE_EQ(LockScreen);
};
struct UnlockScreen {
  CORVANE_EQ(UnlockScreen);
};
struct HostUpdate {
  CORVANE_EQ(HostUpdate);
};
struct MicInstall {
  CORVANE_EQ(MicInstall);
};

// --- Assistant conversation ---
struct AgentSay {
  Text text{};
  bool voice = false;
  std::optional<int64_t> windowId{};
  CORVANE_EQ(AgentSay);
};
struct AgentAdd {
  Text text;
  CORVANE_EQ(AgentAdd);
};
struct AgentVoiceLine {
  AgentEventKind kind = AgentEventKind::heard;  // heard or spoken
  Text text;
  Date at;
  CORVANE_EQ(AgentVoiceLine);
};
struct AgentConversations {
  OptText query;
  CORVANE_EQ(AgentConversations);
};
struct AgentConversation {
  Text id;
  CORVANE_EQ(AgentConversation);
};
struct AgentForget {
  std::vector<std::string> ids;
  bool all = false;
  CORVANE_EQ(AgentForget);
};
struct AgentMode {
  bool free = false;
  std::optional<int64_t> minutes;
  CORVANE_EQ(AgentMode);
};
// Carries the owner's account token; never logged.
struct AgentAccount {
  Text token;
  OptText label;
  CORVANE_EQ(AgentAccount);
};
struct AgentProgress {
  Text tool, summary;
  CORVANE_EQ(AgentProgress);
};
struct AgentGallery {
  bool on = true;
  CORVANE_EQ(AgentGallery);
};
struct AgentAttach {
  Text caption, image;
  CORVANE_EQ(AgentAttach);
};
struct AgentAsk {
  Text id, question;
  std::vector<std::string> options;
  CORVANE_EQ(AgentAsk);
};
struct AgentAnswer {
  Text id, text;
  CORVANE_EQ(AgentAnswer);
};
struct AgentShare {
  Text id, path;
  OptText name, caption;
  std::optional<corvane::AgentCard::Kind::Value> kind;
  CORVANE_EQ(AgentShare);
};
struct AgentCard {
  corvane::AgentCard card;
  CORVANE_EQ(AgentCard);
};
struct AgentCardRefused {
  Text kind;  // the refused card's "kind", or "?"
  CORVANE_EQ(AgentCardRefused);
};
struct AgentOpenFile {
  Text id, path;
  bool reveal = false;
  OptText app;
  CORVANE_EQ(AgentOpenFile);
};
struct AgentShowFolder {
  Text id, path;
  CORVANE_EQ(AgentShowFolder);
};
struct AgentStop {
  CORVANE_EQ(AgentStop);
};
struct AgentReset {
  CORVANE_EQ(AgentReset);
};
struct AgentResume {
  CORVANE_EQ(AgentResume);
};
struct AgentIdle {
  CORVANE_EQ(AgentIdle);
};
struct AgentFront {
  CORVANE_EQ(AgentFront);
};

// --- Local viewer ---
struct LocalPanels {
  std::vector<PanelRect> rects;  // at most LocalRole::maxPanels
  bool chatOpen = false;
  CORVANE_EQ(LocalPanels);
};
struct LocalFocus {
  bool on = false;
  CORVANE_EQ(LocalFocus);
};

// --- Assistant services and device settings ---
struct Ridirir {
  OptText id;
  RidirirRequest request;
  CORVANE_EQ(Ridirir);
};
struct Personal {
  Text id;
  PersonalRequest request;
  CORVANE_EQ(Personal);
};
struct Ax {
  Text id;
  AXRequest request;
  CORVANE_EQ(Ax);
};
struct Judge {
  Text id;
  JudgeRequest request;
  CORVANE_EQ(Judge);
};
struct PushToken {
  PushDevice device;
  CORVANE_EQ(PushToken);
};
struct VoiceSession {
  Text id;
  OptText language;
  CORVANE_EQ(VoiceSession);
};
struct WidgetCredential {
  Text id;
  CORVANE_EQ(WidgetCredential);
};
struct Voiceprint {
  VoiceprintCommand command;
  CORVANE_EQ(Voiceprint);
};
struct DockOrder {
  std::vector<std::string> order;
  CORVANE_EQ(DockOrder);
};
struct RodaziMacOrb {
  bool on = false;
  CORVANE_EQ(RodaziMacOrb);
};

#undef CORVANE_EQ

}  // namespace corvane::client

namespace corvane {

struct ClientMessage {
  template <class Drop, class... Kinds>
  struct Alternatives {
    using type = FlatVariant<Kinds...>;
  };
#define CORVANE_KIND_ALT(kind, Struct, type) , client::Struct
  using Value = Alternatives<void CORVANE_CLIENT_KINDS(CORVANE_KIND_ALT)>::type;
#undef CORVANE_KIND_ALT

  Value value;

  // The copy, move and destruction of a 123-way variant are instantiated once,
  // in ClientMessage.cpp, instead of in every file that passes messages around.
  // One constructor per kind, all defined there too: a constructor written here
  // would instantiate the variant's destructor in every file that makes a message.
  ClientMessage(Value v);
#define CORVANE_KIND_CTOR(kind, Struct, type) ClientMessage(client::Struct payload);
  CORVANE_CLIENT_KINDS(CORVANE_KIND_CTOR)
#undef CORVANE_KIND_CTOR
  ClientMessage(const ClientMessage&);
  ClientMessage(ClientMessage&&) noexcept;
  ClientMessage& operator=(const ClientMessage&);
  ClientMessage& operator=(ClientMessage&&) noexcept;
  ~ClientMessage();

  // Decodes the bytes of one text message; nothing for anything malformed or unknown.
  static std::optional<ClientMessage> decode(std::string_view bytes);
  // Decodes an already parsed message object.
  static std::optional<ClientMessage> decode(const boost::json::object& message);

  ClientKind kind() const { return static_cast<ClientKind>(value.index()); }
  std::string_view kindName() const { return ClientKinds::name(kind()); }
  bool requiresDriver() const { return ClientKinds::requiresDriver(kind()); }
  bool isPairing() const { return ClientKinds::isPairing(kind()); }
  bool allowedFromLocal() const { return ClientKinds::allowedFromLocal(kind()); }
  bool isLocalInteraction() const { return ClientKinds::isLocalInteraction(kind()); }
  bool allowedWithoutAccount() const { return ClientKinds::allowedWithoutAccount(kind()); }

  template <class T>
  bool is() const {
    return value.template holds<T>();
  }
  template <class T>
  const T* as() const {
    return value.template getIf<T>();
  }

  bool operator==(const ClientMessage&) const;
};

}  // namespace corvane
