#include "CorvaneCore/Cloud/VornCloudRecords.h"

#include "CorvaneCore/Cloud/StrictJson.h"

namespace corvane {

using boost::json::object;
using boost::json::value;
using StrictJson::read;

namespace {
const object* cloudObject(const value& v) { return v.is_object() ? &v.get_object() : nullptr; }
}  // namespace

std::optional<VornCloudUsage> VornCloudUsage::from(const value& v) {
  auto* o = cloudObject(v);
  if (!o) return std::nullopt;
  VornCloudUsage u;
  auto* totals = StrictJson::member(*o, "totals");
  if (!read(*o, "days", u.days) || !totals || !totals->is_object()) return std::nullopt;
  const object& t = totals->get_object();
  if (!read(t, "requests", u.totals.requests) || !read(t, "inputTokens", u.totals.inputTokens) ||
      !read(t, "outputTokens", u.totals.outputTokens) || !read(t, "cacheReadTokens", u.totals.cacheReadTokens) ||
      !read(t, "cacheWriteTokens", u.totals.cacheWriteTokens))
    return std::nullopt;
  return u;
}

std::optional<VornCloudModel> VornCloudModel::from(const value& v) {
  auto* o = cloudObject(v);
  VornCloudModel m;
  if (!o || !read(*o, "id", m.id) || !read(*o, "provider", m.provider)) return std::nullopt;
  return m;
}

std::optional<VornCloudModels> VornCloudModels::from(const value& v) {
  auto* o = cloudObject(v);
  if (!o) return std::nullopt;
  auto* data = StrictJson::member(*o, "data");
  if (!data) return std::nullopt;
  auto list = StrictJson::list<VornCloudModel>(*data, VornCloudModel::from);
  if (!list) return std::nullopt;
  return VornCloudModels{std::move(*list)};
}

std::optional<VornCloudDeviceReply> VornCloudDeviceReply::from(const value& v) {
  auto* o = cloudObject(v);
  if (!o) return std::nullopt;
  auto* device = StrictJson::member(*o, "device");
  if (!device || !device->is_object()) return std::nullopt;
  const object& d = device->get_object();
  VornCloudDeviceReply r;
  if (!read(d, "id", r.device.id) || !read(d, "platform", r.device.platform) ||
      !read(d, "environment", r.device.environment))
    return std::nullopt;
  return r;
}

std::optional<VornCloudDevicesReply> VornCloudDevicesReply::from(const value& v) {
  auto* o = cloudObject(v);
  if (!o) return std::nullopt;
  VornCloudDevicesReply r;
  auto* disabled = StrictJson::member(*o, "disabledDevices");
  if (!read(*o, "reported", r.reported) || !disabled || !read(*o, "sessionsRecorded", r.sessionsRecorded))
    return std::nullopt;
  auto list = StrictJson::list<std::string>(*disabled, StrictJson::text);
  if (!list) return std::nullopt;
  r.disabledDevices = std::move(*list);
  return r;
}

std::optional<VornCloudOK> VornCloudOK::from(const value& v) {
  auto* o = cloudObject(v);
  VornCloudOK r;
  if (!o || !read(*o, "ok", r.ok)) return std::nullopt;
  return r;
}

std::optional<VornCloudRelayKeyReply> VornCloudRelayKeyReply::from(const value& v) {
  auto* o = cloudObject(v);
  VornCloudRelayKeyReply r;
  if (!o || !read(*o, "key", r.key)) return std::nullopt;
  return r;
}

std::optional<VornCloudWidgetTokenReply> VornCloudWidgetTokenReply::from(const value& v) {
  auto* o = cloudObject(v);
  VornCloudWidgetTokenReply r;
  if (!o || !read(*o, "token", r.token)) return std::nullopt;
  return r;
}

std::optional<VornCloudPushReply> VornCloudPushReply::from(const value& v) {
  auto* o = cloudObject(v);
  VornCloudPushReply r;
  if (!o || !read(*o, "devices", r.devices) || !read(*o, "sent", r.sent) ||
      !read(*o, "unregistered", r.unregistered) || !read(*o, "failed", r.failed))
    return std::nullopt;
  return r;
}

}  // namespace corvane
