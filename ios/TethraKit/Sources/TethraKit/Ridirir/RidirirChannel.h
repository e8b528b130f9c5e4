#pragma once
// The coding sessions' channel to the Mac: request ids, request messages, the
// four reply tables with their readers, and the setup state the Mac pushes.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TethraKit/Files/FindReplies.h"
#include "TethraKit/Ridirir/RidirirModel.h"

namespace tethra {

class RidirirChannel {
 public:
  RidirirChannel();
  FindReplies<RidirirSetup> setups;
  FindReplies<std::vector<RidirirSession>> lists;
  FindReplies<RidirirPage> pages;
  FindReplies<RidirirAck> acks;

  // "ridirir-", the milliseconds since 1970, "-" and the raised counter.
  std::string nextId(int64_t nowMs);
  // {"type": "ridirir", "action"} over the fields, and "id" last when given.
  static boost::json::object request(const std::optional<std::string>& id, std::string_view action,
                                     boost::json::object fields);
  static boost::json::object openFields(const std::string& session, std::optional<int64_t> before,
                                        std::optional<int64_t> limit);
  // An answer with a text "id" goes to the table waiting for it and yields
  // nothing; a "kind" "setup" message without one yields the setup state.
  std::optional<RidirirSetup> receive(const boost::json::object& message);
  void failAll(const FindError& error);

 private:
  int64_t serial_ = 0;
};

}  // namespace tethra
