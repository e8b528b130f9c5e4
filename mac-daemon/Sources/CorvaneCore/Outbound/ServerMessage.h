#pragma once
// The closed set of text messages the host sends to its viewers. Each kind is
// a plain struct in namespace `corvane::sm` with its wire "type"; a
// `ServerMessage` holds exactly one of them and `encode()` writes it as one
// compact JSON object (see ServerEncoder.h).
//
// Build a message from its kind and hand it to the sender:
//   ServerMessage m = sm::Meta{.tab = 3, .width = 1280, .height = 800};
//   if (auto bytes = encode(m)) send(*bytes);
//
// Payloads that other subsystems own and write themselves (folder pages,
// cards, terminal events, prompts, setup states ...) are carried as the
// `boost::json::object` their own writer produced; each field says which.
// Conventions: `std::optional` is "written only when present"; answers name
// their request id `requestId` and write it as "id"; where "ok" follows the
// error the struct has no "ok" field and "ok" is written as !error.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Access/AXMenuItemInfo.h"
#include "CorvaneCore/Access/AXResult.h"
#include "CorvaneCore/Agent/AgentConversation.h"
#include "CorvaneCore/Agent/AgentTurnItem.h"
#include "CorvaneCore/Agent/RidirirWire.h"
#include "CorvaneCore/FlatVariant.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Records/AgentWire.h"
#include "CorvaneCore/Records/ControlCenterInfo.h"
#include "CorvaneCore/Records/DeskInfo.h"
#include "CorvaneCore/Records/JudgeProtocol.h"
#include "CorvaneCore/Records/TabInfo.h"
#include "CorvaneCore/Records/VoiceSession.h"
#include "CorvaneCore/Records/WidgetCredential.h"
#include "CorvaneCore/Records/WindowInfo.h"
#include "CorvaneCore/UninitializedBytes.h"

namespace corvane {

namespace sm {

using Object = boost::json::object;
using Bytes = std::vector<uint8_t>;

// ---- Tabs, windows and streams -------------------------------------------

struct Meta {
  static constexpr std::string_view type = "meta";
  int64_t tab = 0;
  int64_t width = 0;   // the picture now sent for the tab
  int64_t height = 0;
  std::optional<int64_t> viewport;  // "seq" of the viewport request this answers
  std::optional<int64_t> macWidth;  // written only when greater than zero
};

struct Tabs {
  static constexpr std::string_view type = "tabs";
  int64_t active = -1;
  std::vector<TabInfo> items;
  std::vector<int64_t> mirrored;  // window ids of every tab that shows a window
  std::vector<int64_t> rodazi;    // window ids the assistant holds
};

struct Windows {
  static constexpr std::string_view type = "windows";
  std::vector<WindowInfo> items;
};

struct Apps {
  static constexpr std::string_view type = "apps";
  std::vector<AppInfo> items;
  std::string appearance;  // written only when not empty
};

struct Installed {
  static constexpr std::string_view type = "installed";
  std::vector<AppInfo> items;
  std::string appearance;
};

// ---- Desk ----------------------------------------------------------------

struct Desk {
  static constexpr std::string_view type = "desk";
  DeskInfo info;  // goes out with its content id
};

struct DeskSame {
  static constexpr std::string_view type = "desk";
  std::string id;
};

struct NativeApps {
  static constexpr std::string_view type = "native_apps";
  std::vector<std::string> off;  // written sorted
};

// ---- Session -------------------------------------------------------------

struct AuthOk {
  static constexpr std::string_view type = "auth_ok";
  std::string hostName;
  bool agent = false;
  std::string family;   // written only when not empty
  std::string version;  // written only when not empty
  std::optional<bool> terminal;
  std::optional<Object> iroh;  // the tunnel route advert's own object
  std::optional<int64_t> scaleBase;
  std::optional<std::string> macProof;
  std::optional<std::string> challenge;
  std::vector<std::string> capabilities;  // written only when not empty
};

struct LockState {
  static constexpr std::string_view type = "lock_state";
  bool locked = false;
  bool canUnlock = false;
};

struct UnlockSecretResult {
  static constexpr std::string_view type = "unlock_secret_result";
  Object fields;  // the unlock-secret answer writer's whole object
};

struct CursorShape {
  static constexpr std::string_view type = "cursor_shape";
  std::string shape;  // "arrow" or "text"
};

struct TabBusy {
  static constexpr std::string_view type = "tab_busy";
  int64_t windowId = 0;
  std::string device;
};

struct TabGone {
  static constexpr std::string_view type = "tab_gone";
  int64_t tab = 0;
};

struct TabReshaping {
  static constexpr std::string_view type = "tab_reshaping";
  int64_t tab = 0;
};

struct WindowShotFailed {
  static constexpr std::string_view type = "window_shot_failed";
  int64_t windowId = 0;
  int64_t seq = 0;
  std::string reason;
};

struct Focus {
  static constexpr std::string_view type = "focus";
  int64_t tab = 0;
  bool editable = false;
  std::string role;
  std::optional<bool> touched;
};

struct SelectionTap {
  static constexpr std::string_view type = "selection_tap";
  int64_t tab = 0;
  int64_t seq = 0;
  double x = 0;
  double y = 0;
};

struct PrecisionOffer {
  static constexpr std::string_view type = "precision_offer";
  Object fields;  // the precise-touch offer writer's whole object
};

struct PrecisionAnalysis {
  static constexpr std::string_view type = "precision_analysis";
  Object fields;
};

struct PrecisionGone {
  static constexpr std::string_view type = "precision_gone";
  int64_t id = 0;  // the offer's number
};

struct TextCaret {
  static constexpr std::string_view type = "text_caret";
  Object fields;  // the text-caret answer writer's whole object
};

// ---- Assistant windows and pointer ---------------------------------------

struct AgentHolding {
  static constexpr std::string_view type = "agent_holding";
  std::vector<int64_t> windowIds;
};

struct AgentWindows {
  static constexpr std::string_view type = "agent_windows";
  std::vector<AgentWindowInfo> items;
};

struct AgentPointer {
  static constexpr std::string_view type = "agent_pointer";
  int64_t tab = 0;
  double x = 0;
  double y = 0;
  AgentPointerAction action = AgentPointerAction::move;
  PointerFacingSide facing = PointerFacingSide::right;
  int64_t glideMs = 0;  // written only when greater than zero
};

struct MacTaken {
  static constexpr std::string_view type = "mac_taken";
  std::string device;
  static constexpr std::string_view unnamedDevice = "dispositivo";
};

struct Wallpaper {
  static constexpr std::string_view type = "wallpaper";
  std::string image;  // goes out with the content id of this text
};

struct Mic {
  static constexpr std::string_view type = "mic";
  bool live = false;
};

struct MicInstall {
  static constexpr std::string_view type = "mic_install_state";
  Object fields;
};

struct HostUpdate {
  static constexpr std::string_view type = "host_update_state";
  Object fields;
};

struct StayAwake {
  static constexpr std::string_view type = "stay_awake_state";
  bool on = false;
};

struct LidAwake {
  static constexpr std::string_view type = "lid_awake_state";
  Object fields;
};

struct TerminalState {
  static constexpr std::string_view type = "terminal_state";
  Object fields;
};

struct Error {
  static constexpr std::string_view type = "error";
  std::string message;
  static constexpr std::string_view badToken = "token inválido";
  static constexpr std::string_view accountRequired = "account_required";
  static constexpr std::string_view deviceNotTrusted = "device_not_trusted";
  static constexpr std::string_view roleNotAllowed = "role_not_allowed";
  // A hello refused while the wrong-token back-off of its address and device
  // runs: this text, the whole seconds left and " s".
  static constexpr std::string_view tooManyAttemptsPrefix = "too many attempts, try again in ";
  // A new device refused because the Mac's list of devices is full: this text, then how many
  // devices the list keeps and what the owner does about it.
  static constexpr std::string_view tooManyDevicesPrefix = "too many devices on this Mac";
};

// ---- Assistant events ----------------------------------------------------

struct AgentEvent {
  static constexpr std::string_view type = "agent_event";
  AgentEventKind kind = AgentEventKind::step;
  std::optional<std::string> text{};
  std::optional<std::string> image{};
  std::optional<std::string> id{};
  std::vector<std::string> options{};  // written only when not empty
};

struct AgentCard {
  static constexpr std::string_view type = "agent_event";
  Object card;  // the card's own object
};

struct AgentShareResult {
  static constexpr std::string_view type = "agent_share";
  std::string requestId;
  std::optional<Object> card;
  std::optional<std::string> error;
};

struct AgentOpenFileResult {
  static constexpr std::string_view type = "agent_open_file";
  std::string requestId;
  std::optional<std::string> error;
};

struct AgentShowFolderResult {
  static constexpr std::string_view type = "agent_show_folder";
  std::string requestId;
  std::optional<std::string> error;
};

// ---- Files ---------------------------------------------------------------

struct File {
  static constexpr std::string_view type = "file";
  std::string requestId;
  std::string name;
  std::string mime;
  UninitializedBytes data;  // "size" is the size of this data; as the shelf read it
};

struct FileError {
  static constexpr std::string_view type = "file";
  std::string requestId;
  std::string error;
};

struct FilePart {
  static constexpr std::string_view type = "file";
  std::string requestId;
  std::string name;
  std::string mime;
  int64_t size = 0;  // the whole file
  int64_t offset = 0;
  UninitializedBytes data;  // this part, as the shelf read it
};

struct FilePartError {
  static constexpr std::string_view type = "file";
  std::string requestId;
  int64_t offset = 0;
  std::string error;
};

struct Shelved {
  static constexpr std::string_view type = "shelved";
  std::string requestId;
  std::optional<Object> card;
  std::optional<std::string> error;
};

struct Folder {
  static constexpr std::string_view type = "folder";
  Object fields;  // the folder page's whole object, "id" and "ok" included
};

struct FolderError {
  static constexpr std::string_view type = "folder";
  std::string requestId;
  std::string error;
};

struct FolderChanged {
  static constexpr std::string_view type = "folder_changed";
  std::string path;
};

struct Thumbnails {
  static constexpr std::string_view type = "thumbnails";
  std::string requestId;
  std::map<std::string, std::string> items;  // path to thumbnail text
};

struct ItemInfo {
  static constexpr std::string_view type = "item_info";
  std::string requestId;
  Object item;  // the folder item's own object
};

struct ItemInfoError {
  static constexpr std::string_view type = "item_info";
  std::string requestId;
  std::string error;
};

struct FileResult {
  static constexpr std::string_view type = "file_result";
  std::string requestId;
  std::optional<std::string> path;
  std::optional<std::string> error;
};

struct FileProgress {
  static constexpr std::string_view type = "file_progress";
  std::string requestId;
  std::string path;
  double percent = 0;
};

struct EjectResult {
  static constexpr std::string_view type = "eject_result";
  std::string requestId;
  std::optional<std::string> error;
};

struct FilePutResult {
  static constexpr std::string_view type = "file_put_result";
  std::string requestId;
  int64_t next = 0;
  std::optional<std::string> path;
  std::optional<std::string> error;
};

// ---- Coding sessions -----------------------------------------------------

struct Ridirir {
  static constexpr std::string_view type = "ridirir";
  std::string requestId;
  std::string kind;
  std::string payload;  // JSON bytes of the payload object
  static Ridirir of(std::string requestId, const RidirirPayload& p) { return {std::move(requestId), p.kind, p.fields}; }
};

struct RidirirError {
  static constexpr std::string_view type = "ridirir";
  std::string requestId;
  std::string error;
};

struct RidirirChanged {
  static constexpr std::string_view type = "ridirir_changed";
  std::string session;
};

struct RidirirSetup {
  static constexpr std::string_view type = "ridirir";
  Object fields;  // the setup state's own object
  std::optional<std::string> requestId;
  static RidirirSetup of(const RidirirSetupState& state, std::optional<std::string> requestId) {
    return {state.fields(), std::move(requestId)};
  }
};

struct RidirirEvent {
  static constexpr std::string_view type = "ridirir_event";
  std::string kind;
  std::string payload;  // JSON bytes of the payload object
  static RidirirEvent of(const RidirirPayload& p) { return {p.kind, p.fields}; }
};

struct Terminal {
  static constexpr std::string_view type = "terminal";
  Object event;  // the terminal event's own keys
};

struct AgentAnswer {
  static constexpr std::string_view type = "agent_answer";
  std::string questionId;
  std::string text;
};

// ---- Answers from a record's writer --------------------------------------

struct Personal {
  static constexpr std::string_view type = "personal";
  std::string requestId;
  Object result;  // the personal-data result's own object
};

struct Ax {
  static constexpr std::string_view type = "ax";
  std::string requestId;
  AXResult result;
};

struct Judge {
  static constexpr std::string_view type = "judge";
  std::string requestId;
  JudgeResult result;
};

// ---- History and conversations -------------------------------------------

struct AgentHistory {
  static constexpr std::string_view type = "agent_history";
  Object history;  // the history's own object ("type" and "entries")
  std::optional<std::string> mode;
  std::optional<std::string> freeUntil;
};

struct AgentHistorySame {
  static constexpr std::string_view type = "agent_history";
  std::string id;
  std::optional<std::string> mode;
  std::optional<std::string> freeUntil;
};

struct AgentConversations {
  static constexpr std::string_view type = "agent_conversations";
  std::vector<AgentConversationSummary> conversations;
  std::optional<std::string> query;
  std::optional<std::string> note;
};

struct AgentConversation {
  static constexpr std::string_view type = "agent_conversation";
  std::string id;
  std::vector<AgentConversationLine> lines;  // in time order
  std::vector<AgentTurnItem> items;          // archived steps, written only when not empty

  // Position of the first line dated later than `at`, or the number of lines (the placement rule).
  static int64_t after(HostClock::WallTime at, const std::vector<AgentConversationLine>& lines);
};

struct AgentConversationsChanged {
  static constexpr std::string_view type = "agent_conversations_changed";
  std::vector<std::string> ids;
  std::optional<std::string> error;
};

struct OpenFailed {
  static constexpr std::string_view type = "open_failed";
  std::string requestId;
  std::string reason;
  std::optional<std::string> bundleId;
  std::optional<int64_t> windowId;
};

struct Trash {
  static constexpr std::string_view type = "trash";
  TrashInfo info;
};

struct TrashResult {
  static constexpr std::string_view type = "trash_result";
  std::string requestId;
  std::optional<std::string> error;
};

struct ControlCenter {
  static constexpr std::string_view type = "control_center";
  ControlCenterInfo info;
};

struct ControlResult {
  static constexpr std::string_view type = "control_result";
  std::string requestId;
  std::optional<std::string> error;
};

struct ClipboardResult {
  static constexpr std::string_view type = "clipboard_result";
  std::string requestId;
  std::optional<std::string> text;
  std::optional<std::string> error;
  std::optional<int64_t> count;
  std::optional<Object> item;  // the clipboard item's own object
};

struct FilePanel {
  static constexpr std::string_view type = "file_panel";
  Object fields;  // the file panel notice's whole object
};

struct FilePanelClosed {
  static constexpr std::string_view type = "file_panel_closed";
  int64_t panel = 0;
};

// ---- Prompts, dialogs and menus ------------------------------------------

struct SystemPrompt {
  static constexpr std::string_view type = "system_prompt";
  Object fields;
};

struct SystemPromptGone {
  static constexpr std::string_view type = "system_prompt_gone";
  int64_t id = 0;
};

struct SystemDialog {
  static constexpr std::string_view type = "system_dialog";
  Object fields;
};

struct SystemDialogGone {
  static constexpr std::string_view type = "system_dialog_gone";
  int64_t id = 0;
};

struct ContextMenu {
  static constexpr std::string_view type = "context_menu";
  Object fields;
};

struct ContextMenuGone {
  static constexpr std::string_view type = "context_menu_gone";
  int64_t id = 0;
};

struct ContextMenuInVideo {
  static constexpr std::string_view type = "context_menu_video";
  int64_t tab = 0;
};

struct ContextMenuItems {
  static constexpr std::string_view type = "context_menu_items";
  int64_t id = 0;
  std::vector<std::string> path;
  std::vector<AXMenuItemInfo> items;
};

struct FilePanelResult {
  static constexpr std::string_view type = "file_panel_result";
  std::string requestId;
  std::optional<int64_t> panel;
  std::optional<std::string> error;
  std::optional<std::string> question;
};

struct ClipboardPutResult {
  static constexpr std::string_view type = "clipboard_put_result";
  std::string requestId;
  int64_t next = 0;
  std::optional<std::string> error;
};

struct Clipboard {
  static constexpr std::string_view type = "clipboard";
  int64_t count = 0;
  std::optional<std::string> text;
  bool initial = false;
  std::optional<Object> item;
  bool remote = false;
};

struct ItemsTrashed {
  static constexpr std::string_view type = "items_trashed";
  std::string requestId;
  std::vector<std::string> failed;
};

struct RodaziSetup {
  static constexpr std::string_view type = "rodazi_setup";
  Object fields;  // the assistant setup state's whole object
};

struct VoiceSession {
  static constexpr std::string_view type = "voice_session";
  std::string requestId;
  VoiceSessionResult result;
};

struct WidgetCredential {
  static constexpr std::string_view type = "widget_credential";
  std::string requestId;
  WidgetCredentialResult result;
};

struct OwnerPresence {
  static constexpr std::string_view type = "owner_presence";
  bool away = false;
};

struct Permission {
  static constexpr std::string_view type = "permission";
  std::string kind;
  std::string state;  // "granted", "opened" or "declined"
};

struct MenusChanged {
  static constexpr std::string_view type = "menus_changed";
  int64_t tab = 0;
};

struct DesktopShape {
  static constexpr std::string_view type = "desktop_shape";
  bool on = false;
};

struct LocalYield {
  static constexpr std::string_view type = "local_yield";
  int64_t seconds = 0;
};

struct LocalMirroring {
  static constexpr std::string_view type = "local_mirroring";
  bool active = false;
};

struct VoiceMoved {
  static constexpr std::string_view type = "voice_moved";
  std::string device;
  static constexpr std::string_view unnamedDevice = "another device";
};

struct Voiceprint {
  static constexpr std::string_view type = "voiceprint";
  std::optional<Object> print;  // the owner's voiceprint object
};

struct DockOrder {
  static constexpr std::string_view type = "dock_order";
  std::vector<std::string> order;
};

struct AppOpening {
  static constexpr std::string_view type = "app_opening";
  std::string name;
  std::optional<std::string> bundleId;
  bool done = false;
  int64_t pid = 0;  // kept for the sender; not written
};

// ---- Pairing -------------------------------------------------------------

struct PairChallenge {
  static constexpr std::string_view type = "pair_challenge";
  Bytes nonce;  // 16 bytes
  Bytes proof;  // 32 bytes
};

struct PairRefused {
  static constexpr std::string_view type = "pair_refused";
  std::string reason;  // "unknown", "expired", "exhausted", "closed" or "proof"
};

struct PairOk {
  static constexpr std::string_view type = "pair_ok";
  std::string token;  // a credential: only ever written into this answer
  std::vector<std::string> hosts;
  int64_t port = 0;
  std::string fingerprint;
  std::string name;
};

}  // namespace sm

// Kinds in declaration order.
#define CORVANE_SERVER_KINDS(X) \
  X(Meta) X(Tabs) X(Windows) X(Apps) X(Installed) X(Desk) X(DeskSame) X(NativeApps) X(AuthOk) \
  X(LockState) X(UnlockSecretResult) X(CursorShape) X(TabBusy) X(TabGone) X(TabReshaping) \
  X(WindowShotFailed) X(Focus) X(SelectionTap) X(PrecisionOffer) X(PrecisionAnalysis) X(PrecisionGone) \
  X(TextCaret) X(AgentHolding) X(AgentWindows) X(AgentPointer) X(MacTaken) X(Wallpaper) X(Mic) \
  X(MicInstall) X(HostUpdate) X(StayAwake) X(LidAwake) X(TerminalState) X(Error) X(AgentEvent) \
  X(AgentCard) X(AgentShareResult) X(AgentOpenFileResult) X(AgentShowFolderResult) X(File) \
  X(FileError) X(FilePart) X(FilePartError) X(Shelved) X(Folder) X(FolderError) X(FolderChanged) \
  X(Thumbnails) X(ItemInfo) X(ItemInfoError) X(FileResult) X(FileProgress) X(EjectResult) \
  X(FilePutResult) X(Ridirir) X(RidirirError) X(RidirirChanged) X(RidirirSetup) X(RidirirEvent) \
  X(Terminal) X(AgentAnswer) X(Personal) X(Ax) X(Judge) X(AgentHistory) X(AgentHistorySame) \
  X(AgentConversations) X(AgentConversation) X(AgentConversationsChanged) X(OpenFailed) X(Trash) \
  X(TrashResult) X(ControlCenter) X(ControlResult) X(ClipboardResult) X(FilePanel) X(FilePanelClosed) \
  X(SystemPrompt) X(SystemPromptGone) X(SystemDialog) X(SystemDialogGone) X(ContextMenu) \
  X(ContextMenuGone) X(ContextMenuInVideo) X(ContextMenuItems) X(FilePanelResult) \
  X(ClipboardPutResult) X(Clipboard) X(ItemsTrashed) X(RodaziSetup) X(VoiceSession) \
  X(WidgetCredential) X(OwnerPresence) X(Permission) X(MenusChanged) X(DesktopShape) X(LocalYield) \
  X(LocalMirroring) X(VoiceMoved) X(Voiceprint) X(DockOrder) X(AppOpening) X(PairChallenge) \
  X(PairRefused) X(PairOk)

template <class Drop, class... Kinds>
struct ServerKindList {
  using type = FlatVariant<Kinds...>;
};
#define CORVANE_SERVER_KIND_ALT(Struct) , sm::Struct
using ServerMessageKind = ServerKindList<void CORVANE_SERVER_KINDS(CORVANE_SERVER_KIND_ALT)>::type;
#undef CORVANE_SERVER_KIND_ALT

struct ServerMessage {
  ServerMessageKind kind;

  // Each kind is placed directly, and the copy, move and destruction of the
  // 105-way variant are instantiated once, in ServerMessage.cpp, rather than
  // in every file that sends a message.
  ServerMessage(ServerMessageKind k);
#define CORVANE_SERVER_KIND_CTOR(Struct) ServerMessage(sm::Struct k);
  CORVANE_SERVER_KINDS(CORVANE_SERVER_KIND_CTOR)
#undef CORVANE_SERVER_KIND_CTOR
  ServerMessage(const ServerMessage&);
  ServerMessage(ServerMessage&&) noexcept;
  ServerMessage& operator=(const ServerMessage&);
  ServerMessage& operator=(ServerMessage&&) noexcept;
  ~ServerMessage();

  static constexpr std::size_t kindCount = ServerMessageKind::size;

  // The wire "type" of this message.
  std::string_view type() const;
  // The kind's own name ("authOk", "deskSame" ...), as the role filters name
  // the kinds a local or accountless viewer may receive.
  std::string_view kindName() const;

  // The bytes of the message's one compact JSON object, or nothing when it
  // cannot be written (a real that is not finite). Pure; any thread. A message
  // that does not encode must not be sent: see `encodeOrLog`.
  std::optional<std::string> encode() const;
  // The object as it is written (content ids included).
  boost::json::object json() const;
};

// Encodes for sending; on failure calls `log` with the log line and returns
// nothing, so that no empty or partial text message goes out.
std::optional<std::string> encodeOrLog(const ServerMessage& m, const std::function<void(std::string_view)>& log);

}  // namespace corvane
