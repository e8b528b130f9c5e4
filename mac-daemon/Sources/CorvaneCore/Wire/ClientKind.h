#pragma once
// The kinds of message a viewer sends, in their fixed order, with their wire "type", and the sets
// the dispatcher consults before it acts (driver-only, pairing, local viewer, no account).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// X(kind, PayloadStruct, "type") in the fixed order of the kind table: first the kinds with a
// payload, then those without. The payload structs live in namespace corvane::client.
#define CORVANE_CLIENT_KINDS(X)                                   \
  X(hello, Hello, "hello")                                        \
  X(listApps, ListApps, "list_apps")                              \
  X(launchApp, LaunchApp, "launch_app")                           \
  X(quitApp, QuitApp, "quit_app")                                 \
  X(deskHave, DeskHave, "desk")                                   \
  X(openItem, OpenItem, "open_item")                              \
  X(openRecents, OpenRecents, "open_recents")                     \
  X(openTrash, OpenTrash, "open_trash")                           \
  X(emptyTrash, EmptyTrash, "empty_trash")                        \
  X(controlCenter, ControlCenter, "control_center")               \
  X(control, Control, "control")                                  \
  X(clipboard, Clipboard, "clipboard")                            \
  X(filePanel, FilePanel, "file_panel")                           \
  X(systemPromptTap, SystemPromptTap, "system_prompt_tap")        \
  X(systemPromptOpen, SystemPromptOpen, "system_prompt_open")     \
  X(systemDialogPress, SystemDialogPress, "system_dialog_press")  \
  X(contextMenuPick, ContextMenuPick, "context_menu_pick")        \
  X(contextMenuCancel, ContextMenuCancel, "context_menu_cancel")  \
  X(contextMenuOpen, ContextMenuOpen, "context_menu_open")        \
  X(clipboardPut, ClipboardPut, "clipboard_put")                  \
  X(windowShots, WindowShots, "window_shots")                     \
  X(windowShotAck, WindowShotAck, "window_shot_ack")              \
  X(trashItems, TrashItems, "trash_items")                        \
  X(tabOpen, TabOpen, "tab")                                      \
  X(windowClose, WindowClose, "window")                           \
  X(windowCloseOnMac, WindowCloseOnMac, "window")                 \
  X(tabActivate, TabActivate, "tab")                              \
  X(tabClose, TabClose, "tab")                                    \
  X(tabClaim, TabClaim, "tab")                                    \
  X(tabScale, TabScale, "tab")                                    \
  X(tabZoom, TabZoom, "tab")                                      \
  X(viewport, Viewport, "viewport")                               \
  X(tap, Tap, "input")                                            \
  X(precisionTap, PrecisionTap, "precision_tap")                  \
  X(precisionLab, PrecisionLab, "precision_lab")                  \
  X(precisionPick, PrecisionPick, "precision_pick")               \
  X(precisionCancel, PrecisionCancel, "precision_cancel")         \
  X(textCaret, TextCaret, "text_caret")                           \
  X(move, Move, "input")                                          \
  X(longPress, LongPress, "input")                                \
  X(hold, Hold, "input")                                          \
  X(drag, Drag, "input")                                          \
  X(scroll, Scroll, "input")                                      \
  X(zoom, Zoom, "input")                                          \
  X(typeText, TypeText, "input")                                  \
  X(key, Key, "input")                                            \
  X(audioEnabled, AudioEnabled, "audio")                          \
  X(micEnabled, MicEnabled, "mic")                                \
  X(videoPaused, VideoPaused, "video")                            \
  X(desktopShape, DesktopShape, "desktop_shape")                  \
  X(ack, Ack, "ack")                                              \
  X(viewerInfo, ViewerInfo, "viewer_info")                        \
  X(net, Net, "net")                                              \
  X(quality, Quality, "quality")                                  \
  X(limits, Limits, "limits")                                     \
  X(windowPlace, WindowPlace, "window_place")                     \
  X(pointerVisible, PointerVisible, "pointer")                    \
  X(stayAwake, StayAwake, "stay_awake")                           \
  X(lidAwake, LidAwake, "lid_awake")                              \
  X(terminalEnable, TerminalEnable, "terminal_enable")            \
  X(cancelOpen, CancelOpen, "cancel")                             \
  X(agentSay, AgentSay, "agent")                                  \
  X(agentAdd, AgentAdd, "agent")                                  \
  X(agentVoiceLine, AgentVoiceLine, "agent")                      \
  X(agentConversations, AgentConversations, "agent")              \
  X(agentConversation, AgentConversation, "agent")                \
  X(agentForget, AgentForget, "agent")                            \
  X(agentMode, AgentMode, "agent")                                \
  X(agentAccount, AgentAccount, "agent")                          \
  X(agentProgress, AgentProgress, "agent")                        \
  X(agentGallery, AgentGallery, "agent")                          \
  X(agentAttach, AgentAttach, "agent")                            \
  X(agentAsk, AgentAsk, "agent")                                  \
  X(agentAnswer, AgentAnswer, "agent")                            \
  X(agentShare, AgentShare, "agent")                              \
  X(agentCard, AgentCard, "agent")                                \
  X(agentCardRefused, AgentCardRefused, "agent")                  \
  X(agentOpenFile, AgentOpenFile, "agent")                        \
  X(agentShowFolder, AgentShowFolder, "agent")                    \
  X(fileFetch, FileFetch, "file_fetch")                           \
  X(filePart, FilePart, "file_fetch")                             \
  X(shelve, Shelve, "shelve")                                     \
  X(folder, Folder, "folder")                                     \
  X(thumbnails, Thumbnails, "thumbnails")                         \
  X(itemInfo, ItemInfo, "item_info")                              \
  X(fileOp, FileOp, "file_op")                                    \
  X(eject, Eject, "eject")                                        \
  X(filePut, FilePut, "file_put")                                 \
  X(ridirir, Ridirir, "ridirir")                                  \
  X(terminal, Terminal, "terminal")                               \
  X(personal, Personal, "personal")                               \
  X(ax, Ax, "ax")                                                 \
  X(judge, Judge, "judge")                                        \
  X(pushToken, PushToken, "push_token")                           \
  X(voiceSession, VoiceSession, "voice_session")                  \
  X(widgetCredential, WidgetCredential, "widget_credential")      \
  X(presence, Presence, "presence")                               \
  X(permission, Permission, "permission")                         \
  X(localPanels, LocalPanels, "local_panels")                     \
  X(localFocus, LocalFocus, "local_focus")                        \
  X(voiceprint, Voiceprint, "voiceprint")                         \
  X(dockOrder, DockOrder, "dock_order")                           \
  X(rodaziMacOrb, RodaziMacOrb, "rodazi_mac_orb")                 \
  X(pairHello, PairHello, "pair_hello")                           \
  X(pairProof, PairProof, "pair_proof")                           \
  X(pairRequest, PairRequest, "pair_request")                     \
  X(deviceProof, DeviceProof, "device_proof")                     \
  X(unlockSecretSet, UnlockSecretSet, "unlock_secret_set")        \
  X(listWindows, ListWindows, "list_windows")                     \
  X(listInstalled, ListInstalled, "list_installed")               \
  X(desk, Desk, "desk")                                           \
  X(trash, Trash, "trash")                                        \
  X(keyframe, Keyframe, "keyframe")                               \
  X(micInstall, MicInstall, "mic_install")                        \
  X(lockScreen, LockScreen, "lock")                               \
  X(unlockScreen, UnlockScreen, "unlock")                         \
  X(hostUpdate, HostUpdate, "host_update")                        \
  X(agentStop, AgentStop, "agent")                                \
  X(agentReset, AgentReset, "agent")                              \
  X(agentResume, AgentResume, "agent")                            \
  X(agentIdle, AgentIdle, "agent")                                \
  X(agentFront, AgentFront, "agent")                              \
  X(folderClose, FolderClose, "folder_close")

enum class ClientKind : uint8_t {
#define CORVANE_KIND_ENUM(kind, Struct, type) kind,
  CORVANE_CLIENT_KINDS(CORVANE_KIND_ENUM)
#undef CORVANE_KIND_ENUM
};

namespace ClientKinds {

inline constexpr std::size_t count = 0
#define CORVANE_KIND_COUNT(kind, Struct, type) +1
    CORVANE_CLIENT_KINDS(CORVANE_KIND_COUNT)
#undef CORVANE_KIND_COUNT
    ;
static_assert(count == 123, "the viewer message set has 123 kinds");

// Every kind in table order.
extern const std::array<ClientKind, count> allCases;
// The kind's name as the table spells it ("tabOpen", "pairHello").
std::string_view name(ClientKind k);
// The wire "type" that carries the kind ("tab", "pair_hello").
std::string_view wireType(ClientKind k);

// Driver-only kinds (22): dropped from a viewer that does not drive the Mac, except `viewport`.
bool requiresDriver(ClientKind k);
// `pairHello` and `pairProof`: handed to the pairing exchange before any authentication.
bool isPairing(ClientKind k);
// The kinds a local viewer (the assistant's application on this Mac) may send.
bool allowedFromLocal(ClientKind k);
// The kinds that show the person at the Mac is using the local application.
bool isLocalInteraction(ClientKind k);
// The one kind handled for a viewer whose Mac has no account: the assistant's account message.
bool allowedWithoutAccount(ClientKind k);

}  // namespace ClientKinds
}  // namespace corvane
