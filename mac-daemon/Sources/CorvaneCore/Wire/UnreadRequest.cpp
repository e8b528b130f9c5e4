#include "CorvaneCore/Wire/UnreadRequest.h"

#include <boost/json/parse.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/ViewerNumbers.h"
#include "CorvaneCore/Terminal/TerminalWire.h"
#include "CorvaneCore/Transfers/FileUploads.h"

namespace corvane {

namespace {

std::optional<UnreadRequest> filePutUnread(const boost::json::object& o) {
  auto id = jr::nonEmptyText(o, "id");
  if (!id) return std::nullopt;
  // A part whose data alone is past the limit is too big whatever else it holds.
  if (auto data = jr::text(o, "data"); data && data->size() > FilePutPart::maxDataChars)
    return UnreadRequest{UnreadRequest::Kind::filePut, std::string(*id), std::string(FileUploads::tooBig)};
  if (auto size = jr::viewer::integer(o, "size"); size && *size > FileUploads::maxBytes)
    return UnreadRequest{UnreadRequest::Kind::filePut, std::string(*id), std::string(FileUploads::tooBig)};
  return UnreadRequest{UnreadRequest::Kind::filePut, std::string(*id), std::string(UnreadRequest::unreadPart)};
}

std::optional<UnreadRequest> terminalUnread(const boost::json::object& o) {
  auto action = jr::text(o, "action");
  if (!action || *action != "open") return std::nullopt;
  auto id = jr::requestId(o);
  if (!id) return std::nullopt;
  const bool sized = TerminalSize::decode(o).has_value();
  return UnreadRequest{UnreadRequest::Kind::terminalOpen, std::move(*id),
                       std::string(sized ? UnreadRequest::unreadTerminal : UnreadRequest::badSize)};
}

}  // namespace

std::optional<UnreadRequest> UnreadRequest::of(std::string_view bytes) {
  boost::system::error_code ec;
  const auto value = boost::json::parse(bytes, ec);
  if (ec || !value.is_object()) return std::nullopt;
  const auto& o = value.get_object();
  auto type = jr::text(o, "type");
  if (!type) return std::nullopt;
  if (*type == "open_item") {
    auto path = jr::text(o, "path");
    std::string reason = path ? "the path must be absolute: " + std::string(*path) : std::string(noPath);
    return UnreadRequest{Kind::openItem, jr::requestId(o).value_or(""), std::move(reason)};
  }
  if (*type == "file_put") return filePutUnread(o);
  if (*type == "terminal") return terminalUnread(o);
  return std::nullopt;
}

}  // namespace corvane
