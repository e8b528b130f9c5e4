// Tab, window and stream messages.
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

namespace {

Decoded tabOpen(const Object& o) {
  auto windowId = jr::viewer::integer(o, "windowId");
  if (!windowId) return std::nullopt;
  client::TabOpen t;
  t.windowId = *windowId;
  t.adapt = jr::flag(o, "adapt").value_or(true);
  t.areaWidth = jr::viewer::integer(o, "width").value_or(0);
  t.areaHeight = jr::viewer::integer(o, "height").value_or(0);
  t.takeover = jr::flag(o, "takeover").value_or(false);
  t.requestId = jr::requestId(o);
  if (auto scale = jr::viewer::integer(o, "scale"); scale && *scale >= 1 && *scale <= 10) t.scale = *scale;
  return make(std::move(t));
}

Decoded tabScale(const Object& o, int64_t tabId) {
  auto scale = jr::viewer::integer(o, "scale");
  if (!scale || *scale < 1 || *scale > 10) return std::nullopt;
  return make(client::TabScale{tabId, *scale, jr::viewer::integer(o, "seq").value_or(0)});
}

Decoded tabZoom(const Object& o, int64_t tabId) {
  if (jr::flag(o, "reset") == true) return make(client::TabZoom{tabId, 0, true});
  auto steps = jr::viewer::integer(o, "steps");
  if (!steps || *steps < -7 || *steps > 9) return std::nullopt;
  return make(client::TabZoom{tabId, *steps, false});
}

}  // namespace

Decoded tab(const Object& o) {
  auto action = jr::text(o, "action");
  if (!action) return std::nullopt;
  const auto& a = *action;
  if (a == "open") return tabOpen(o);
  if (a != "activate" && a != "close" && a != "claim" && a != "scale" && a != "zoom") return std::nullopt;
  auto tabId = jr::viewer::integer(o, "tabId");
  if (!tabId) return std::nullopt;
  if (a == "activate") return make(client::TabActivate{*tabId});
  if (a == "close") return make(client::TabClose{*tabId});
  if (a == "claim") return make(client::TabClaim{*tabId});
  if (a == "scale") return tabScale(o, *tabId);
  return tabZoom(o, *tabId);
}

Decoded window(const Object& o) {
  auto windowId = jr::viewer::integer(o, "windowId");
  if (!windowId) return std::nullopt;
  auto action = jr::text(o, "action");
  if (!action) return std::nullopt;
  if (*action == "close") return make(client::WindowClose{*windowId});
  if (*action == "close_on_mac") return make(client::WindowCloseOnMac{*windowId});
  return std::nullopt;
}

Decoded windowPlace(const Object& o) {
  auto place = WindowPlace::decode(o);
  if (!place) return std::nullopt;
  return make(client::WindowPlace{*place});
}

Decoded windowShots(const Object& o) {
  auto request = WindowShotRequest::decode(o);
  if (!request) return std::nullopt;
  return make(client::WindowShots{std::move(*request)});
}

Decoded windowShotAck(const Object& o) {
  auto windowId = jr::viewer::integer(o, "windowId");
  auto seq = jr::viewer::integer(o, "seq");
  if (!windowId || !seq) return std::nullopt;
  return make(client::WindowShotAck{*windowId, *seq});
}

Decoded listWindows(const Object&) { return make(client::ListWindows{}); }
Decoded keyframe(const Object&) { return make(client::Keyframe{}); }
Decoded video(const Object& o) { return make(client::VideoPaused{jr::flag(o, "paused").value_or(false)}); }
Decoded audio(const Object& o) { return make(client::AudioEnabled{jr::flag(o, "enabled").value_or(false)}); }

Decoded ack(const Object& o) {
  auto seq = jr::viewer::integer(o, "seq");
  auto sent = jr::viewer::integer(o, "sent");
  if (!seq || !sent) return std::nullopt;
  return make(client::Ack{*seq, *sent, jr::viewer::integer(o, "held").value_or(0)});
}

Decoded desktopShape(const Object& o) {
  client::DesktopShape d;
  d.on = jr::flag(o, "on").value_or(false);
  d.width = jr::viewer::integer(o, "width").value_or(0);
  d.height = jr::viewer::integer(o, "height").value_or(0);
  if (d.on && (d.width < 1 || d.height < 1)) return std::nullopt;
  d.seq = jr::viewer::integer(o, "seq").value_or(0);
  return make(std::move(d));
}

}  // namespace corvane::wire
