#include "TethraKit/Ridirir/RidirirChannel.h"


namespace tethra {

namespace json = boost::json;

RidirirChannel::RidirirChannel()
    : setups(&RidirirSetup::reply), lists(&RidirirSession::reply), pages(&RidirirPage::reply), acks(&RidirirAck::reply) {}

std::string RidirirChannel::nextId(int64_t nowMs) {
  ++serial_;
  return "ridirir-" + std::to_string(nowMs) + "-" + std::to_string(serial_);
}

json::object RidirirChannel::request(const std::optional<std::string>& id, std::string_view action, json::object fields) {
  fields["type"] = "ridirir";
  fields["action"] = action;
  if (id) fields["id"] = *id;
  return fields;
}

json::object RidirirChannel::openFields(const std::string& session, std::optional<int64_t> before,
                                        std::optional<int64_t> limit) {
  json::object fields{{"session", session}};
  if (before) fields["before"] = *before;
  if (limit) fields["limit"] = *limit;
  return fields;
}

std::optional<RidirirSetup> RidirirChannel::receive(const json::object& message) {
  if (hm::textAt(message, "id")) {
    (void)(setups.resolve(message) || lists.resolve(message) || pages.resolve(message) || acks.resolve(message));
    return std::nullopt;
  }
  if (hm::textAt(message, "kind") == "setup") return RidirirSetup::fromJson(message);
  return std::nullopt;
}

void RidirirChannel::failAll(const FindError& error) {
  setups.failAll(error);
  lists.failAll(error);
  pages.failAll(error);
  acks.failAll(error);
}

}  // namespace tethra
