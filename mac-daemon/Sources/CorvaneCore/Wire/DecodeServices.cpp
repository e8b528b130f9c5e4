// Assistant service requests, device settings and the local viewer's own messages.
#include "CorvaneCore/Policies/DockOrder.h"
#include "CorvaneCore/Records/VoiceSession.h"
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

namespace {
// Non-empty text of at most 64 characters; longer ids fail rather than being cut.
std::optional<std::string> shortId(const Object& o) {
  auto id = jr::textUpTo(o, "id", 64);
  return id ? std::optional<std::string>(std::string(*id)) : std::nullopt;
}
}  // namespace

Decoded ridirir(const Object& o) {
  auto request = RidirirRequest::decode(o);
  if (!request) return std::nullopt;
  auto id = jr::requestId(o);
  if (!id && request->needsId()) return std::nullopt;
  return make(client::Ridirir{std::move(id), std::move(*request)});
}

Decoded personal(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto request = PersonalRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::Personal{std::move(*id), std::move(*request)});
}

Decoded ax(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto request = AXRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::Ax{std::move(*id), std::move(*request)});
}

Decoded judge(const Object& o) {
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  auto request = JudgeRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::Judge{std::move(*id), std::move(*request)});
}

Decoded pushToken(const Object& o) {
  auto device = PushDevice::decode(o);
  if (!device) return std::nullopt;
  return make(client::PushToken{std::move(*device)});
}

Decoded voiceSession(const Object& o) {
  auto id = shortId(o);
  if (!id) return std::nullopt;
  return make(client::VoiceSession{std::move(*id), VoiceSessionRequest::language(o)});
}

Decoded widgetCredential(const Object& o) {
  auto id = shortId(o);
  if (!id) return std::nullopt;
  return make(client::WidgetCredential{std::move(*id)});
}

Decoded voiceprint(const Object& o) {
  auto command = VoiceprintCommand::decode(o);
  if (!command) return std::nullopt;
  return make(client::Voiceprint{std::move(*command)});
}

Decoded dockOrder(const Object& o) {
  auto order = DockOrderWire::decode(o);
  if (!order) return std::nullopt;
  return make(client::DockOrder{std::move(*order)});
}

Decoded rodaziMacOrb(const Object& o) {
  auto on = jr::flag(o, "on");
  if (!on) return std::nullopt;
  return make(client::RodaziMacOrb{*on});
}

Decoded localPanels(const Object& o) {
  auto chat = jr::flag(o, "chat");
  if (!chat) return std::nullopt;
  auto rects = jr::viewer::realListList(o, "rects");
  if (!rects || rects->size() > LocalRole::maxPanels) return std::nullopt;
  client::LocalPanels p{{}, *chat};
  for (const auto& r : *rects) {
    if (r.size() != 4 || !(r[2] > 0) || !(r[3] > 0)) return std::nullopt;
    p.rects.push_back(PanelRect{r[0], r[1], r[2], r[3]});
  }
  return make(std::move(p));
}

Decoded localFocus(const Object& o) {
  auto on = jr::flag(o, "on");
  if (!on) return std::nullopt;
  return make(client::LocalFocus{*on});
}

}  // namespace corvane::wire
