// Mac control messages.
#include "CorvaneCore/Pairing/Unlock.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

// The payload's action is not optional: a control message whose action does not read is no message.
Decoded control(const Object& o) {
  auto action = ControlAction::decode(o);
  if (!action) return std::nullopt;
  return make(client::Control{std::move(*action), jr::flag(o, "takeover").value_or(false), jr::requestId(o)});
}

Decoded controlCenter(const Object& o) {
  return make(client::ControlCenter{jr::flag(o, "want").value_or(true), optText(o, "detail")});
}

Decoded launchApp(const Object& o) {
  auto bundleId = jr::nonEmptyText(o, "bundleId");
  if (!bundleId) return std::nullopt;
  return make(client::LaunchApp{str(*bundleId), jr::flag(o, "takeover").value_or(false),
                                jr::flag(o, "adapt").value_or(true), jr::requestId(o)});
}

Decoded quitApp(const Object& o) {
  auto bundleId = jr::nonEmptyText(o, "bundleId");
  if (!bundleId) return std::nullopt;
  return make(client::QuitApp{str(*bundleId), jr::viewer::integer(o, "windowId")});
}

Decoded cancel(const Object& o) {
  client::CancelOpen c{jr::viewer::integer(o, "windowId"), optNonEmpty(o, "bundleId")};
  if (!c.windowId && !c.bundleId) return std::nullopt;
  return make(std::move(c));
}

Decoded lock(const Object&) { return make(client::LockScreen{}); }
Decoded unlock(const Object&) { return make(client::UnlockScreen{}); }
Decoded hostUpdate(const Object&) { return make(client::HostUpdate{}); }
Decoded micInstall(const Object&) { return make(client::MicInstall{}); }

Decoded unlockSecretSet(const Object& o) {
  auto set = UnlockSecretWire::decode(o);
  if (!set) return std::nullopt;
  return make(client::UnlockSecretSet{std::move(set->id), std::move(set->password)});
}

Decoded stayAwake(const Object& o) {
  auto on = jr::flag(o, "on");
  if (!on) return std::nullopt;
  return make(client::StayAwake{*on});
}

Decoded lidAwake(const Object& o) {
  auto on = jr::flag(o, "on");
  if (!on) return std::nullopt;
  return make(client::LidAwake{*on});
}

Decoded terminal(const Object& o) {
  auto request = TerminalRequest::decode(o);
  if (!request) return std::nullopt;
  auto id = jr::requestId(o);
  if (!id && request->needsId()) return std::nullopt;
  return make(client::Terminal{std::move(id), std::move(*request)});
}

Decoded terminalEnable(const Object& o) { return make(client::TerminalEnable{optNonEmpty(o, "id")}); }

Decoded mic(const Object& o) { return make(client::MicEnabled{jr::flag(o, "enabled").value_or(false)}); }

Decoded permission(const Object& o) {
  auto kind = jr::text(o, "kind");
  if (!kind || *kind != PermissionRequest::fullDiskAccess) return std::nullopt;
  auto why = jr::text(o, "why");
  return make(client::Permission{str(*kind), why ? cutTo(*why, PermissionRequest::longestWhy) : std::string()});
}

Decoded systemPromptTap(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  auto x = jr::viewer::real(o, "x");
  auto y = jr::viewer::real(o, "y");
  if (!id || !x || !y) return std::nullopt;
  return make(client::SystemPromptTap{*id, *x, *y});
}

Decoded systemPromptOpen(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  if (!id) return std::nullopt;
  return make(client::SystemPromptOpen{*id});
}

Decoded systemDialogPress(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  auto index = jr::viewer::integer(o, "index");
  auto title = jr::text(o, "title");
  if (!id || !index || !title) return std::nullopt;
  return make(client::SystemDialogPress{*id, *index, str(*title)});
}

namespace {
template <class T>
Decoded menuPath(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  if (!id) return std::nullopt;
  auto path = jr::textList(o, "path");
  if (!path || path->empty()) return std::nullopt;
  return make(T{*id, std::move(*path)});
}
}  // namespace

Decoded contextMenuPick(const Object& o) { return menuPath<client::ContextMenuPick>(o); }
Decoded contextMenuOpen(const Object& o) { return menuPath<client::ContextMenuOpen>(o); }

Decoded contextMenuCancel(const Object& o) {
  auto id = jr::viewer::integer(o, "id");
  if (!id) return std::nullopt;
  return make(client::ContextMenuCancel{*id});
}

}  // namespace corvane::wire
