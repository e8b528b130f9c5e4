// Opening, pairing and session messages.
#include "CorvaneCore/Wire/ClientDecoders.h"

namespace corvane::wire {

Decoded hello(const Object& o) {
  client::Hello h;
  h.proof = optNonEmpty(o, "proof");
  if (auto token = jr::text(o, "token")) {
    h.token = str(*token);
  } else if (!h.proof) {
    return std::nullopt;
  }
  h.screenWidth = jr::viewer::integer(o, "screenWidth").value_or(0);
  h.screenHeight = jr::viewer::integer(o, "screenHeight").value_or(0);
  h.protocolVersion = jr::viewer::integer(o, "protocol").value_or(1);
  h.device = optText(o, "device");
  h.deviceId = optText(o, "deviceId");
  h.role = optText(o, "role");
  h.paused = jr::flag(o, "paused").value_or(false);
  h.have = HeavyHave::decode(o.if_contains("have"));
  h.clientId = optText(o, "clientId");
  h.nonce = optNonEmpty(o, "nonce");
  h.contextMenus = jr::flag(o, "contextMenus").value_or(false);
  return make(std::move(h));
}

Decoded deviceProof(const Object& o) {
  auto signature = jr::nonEmptyText(o, "signature");
  if (!signature) return std::nullopt;
  return make(client::DeviceProof{str(*signature)});
}

Decoded pairHello(const Object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  auto nonce = jr::bytes(o, "nonce", 16);
  if (!nonce) return std::nullopt;
  return make(client::PairHello{str(*id), std::move(*nonce)});
}

Decoded pairProof(const Object& o) {
  auto proof = jr::bytes(o, "proof", 32);
  if (!proof) return std::nullopt;
  return make(client::PairProof{std::move(*proof)});
}

Decoded pairRequest(const Object& o) {
  client::PairRequest r;
  if (auto device = jr::nonEmptyText(o, "device")) r.device = cutTo(*device, 200);
  return make(std::move(r));
}

Decoded viewerInfo(const Object& o) {
  client::ViewerInfo v;
  if (auto fps = jr::viewer::integer(o, "maxFps"); fps && *fps >= 1) v.maxFps = std::min<int64_t>(*fps, 120);
  v.codecs = VideoCodecs::decode(jr::textList(o, "codecs"));
  v.features = ViewerFeature::decode(jr::textList(o, "features"));
  return make(std::move(v));
}

Decoded net(const Object& o) {
  auto network = DeviceNetwork::decode(o);
  if (!network) return std::nullopt;
  return make(client::Net{*network});
}

Decoded quality(const Object& o) {
  auto mode = jr::text(o, "mode");
  auto q = mode ? StreamQuality::fromRaw(*mode) : std::nullopt;
  if (!q) return std::nullopt;
  return make(client::Quality{*q});
}

Decoded limits(const Object& o) { return make(client::Limits{StreamLimits::decode(o)}); }

Decoded presence(const Object& o) {
  auto foreground = jr::flag(o, "foreground");
  if (!foreground) return std::nullopt;
  return make(client::Presence{*foreground});
}

}  // namespace corvane::wire
