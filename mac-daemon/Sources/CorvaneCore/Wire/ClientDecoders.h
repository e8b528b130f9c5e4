#pragma once
// Internal to the viewer-message decoder: one reader per wire "type", grouped by family in the
// Decode*.cpp files, and the small helpers they share. Not for use outside Wire/.
#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/ViewerNumbers.h"
#include "CorvaneCore/Wire/ClientMessage.h"

namespace corvane::wire {

using Object = boost::json::object;
using Decoded = std::optional<ClientMessage>;

template <class T>
Decoded make(T&& payload) {
  using Kind = std::decay_t<T>;
  return Decoded(std::in_place, Kind(std::forward<T>(payload)));
}

inline std::string str(std::string_view s) { return std::string(s); }
inline std::optional<std::string> optText(const Object& o, std::string_view key) {
  auto t = jr::text(o, key);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}
inline std::optional<std::string> optNonEmpty(const Object& o, std::string_view key) {
  auto t = jr::nonEmptyText(o, key);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}
// Text cut to its first `maxChars` user-perceived characters.
inline std::string cutTo(std::string_view t, std::size_t maxChars) {
  if (t.size() <= maxChars) return std::string(t);
  return jr::graphemePrefix(t, maxChars);
}

using Reader = Decoded (*)(const Object&);

// Opening, pairing and session.
Decoded hello(const Object&);
Decoded deviceProof(const Object&);
Decoded pairHello(const Object&);
Decoded pairProof(const Object&);
Decoded pairRequest(const Object&);
Decoded viewerInfo(const Object&);
Decoded net(const Object&);
Decoded quality(const Object&);
Decoded limits(const Object&);
Decoded presence(const Object&);
// Input.
Decoded input(const Object&);
Decoded precisionTap(const Object&);
Decoded precisionLab(const Object&);
Decoded precisionPick(const Object&);
Decoded precisionCancel(const Object&);
Decoded textCaret(const Object&);
Decoded viewport(const Object&);
Decoded pointer(const Object&);
// Tabs, windows and stream.
Decoded tab(const Object&);
Decoded window(const Object&);
Decoded windowPlace(const Object&);
Decoded windowShots(const Object&);
Decoded windowShotAck(const Object&);
Decoded listWindows(const Object&);
Decoded keyframe(const Object&);
Decoded video(const Object&);
Decoded audio(const Object&);
Decoded ack(const Object&);
Decoded desktopShape(const Object&);
// Files, desk and clipboard.
Decoded listApps(const Object&);
Decoded listInstalled(const Object&);
Decoded desk(const Object&);
Decoded openItem(const Object&);
Decoded openRecents(const Object&);
Decoded openTrash(const Object&);
Decoded trash(const Object&);
Decoded emptyTrash(const Object&);
Decoded trashItems(const Object&);
Decoded folder(const Object&);
Decoded folderClose(const Object&);
Decoded thumbnails(const Object&);
Decoded itemInfo(const Object&);
Decoded fileOp(const Object&);
Decoded eject(const Object&);
Decoded filePut(const Object&);
Decoded fileFetch(const Object&);
Decoded shelve(const Object&);
Decoded clipboard(const Object&);
Decoded clipboardPut(const Object&);
Decoded filePanel(const Object&);
// Mac control.
Decoded control(const Object&);
Decoded controlCenter(const Object&);
Decoded launchApp(const Object&);
Decoded quitApp(const Object&);
Decoded cancel(const Object&);
Decoded lock(const Object&);
Decoded unlock(const Object&);
Decoded unlockSecretSet(const Object&);
Decoded hostUpdate(const Object&);
Decoded stayAwake(const Object&);
Decoded lidAwake(const Object&);
Decoded terminal(const Object&);
Decoded terminalEnable(const Object&);
Decoded mic(const Object&);
Decoded micInstall(const Object&);
Decoded permission(const Object&);
Decoded systemPromptTap(const Object&);
Decoded systemPromptOpen(const Object&);
Decoded systemDialogPress(const Object&);
Decoded contextMenuPick(const Object&);
Decoded contextMenuCancel(const Object&);
Decoded contextMenuOpen(const Object&);
// Assistant conversation.
Decoded agent(const Object&);
// Local viewer.
Decoded localPanels(const Object&);
Decoded localFocus(const Object&);
// Assistant services and device settings.
Decoded ridirir(const Object&);
Decoded personal(const Object&);
Decoded ax(const Object&);
Decoded judge(const Object&);
Decoded pushToken(const Object&);
Decoded voiceSession(const Object&);
Decoded widgetCredential(const Object&);
Decoded voiceprint(const Object&);
Decoded dockOrder(const Object&);
Decoded rodaziMacOrb(const Object&);

}  // namespace corvane::wire
