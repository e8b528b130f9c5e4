#include "CorvaneCore/Wire/UnreadRequest.h"

#include <boost/json/object.hpp>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Wire/MessageBounds.h"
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

std::optional<UnreadRequest> ofObject(const boost::json::object& o) {
  auto type = jr::text(o, "type");
  if (!type) return std::nullopt;
  if (*type == "open_item") {
    auto path = jr::text(o, "path");
    std::string reason = path ? "the path must be absolute: " + std::string(*path) : std::string(UnreadRequest::noPath);
    return UnreadRequest{UnreadRequest::Kind::openItem, jr::requestId(o).value_or(""), std::move(reason)};
  }
  if (*type == "file_put") return filePutUnread(o);
  if (*type == "terminal") return terminalUnread(o);
  return std::nullopt;
}

}  // namespace

std::optional<UnreadRequest> UnreadRequest::of(std::string_view bytes) {
  std::optional<MessageBounds::Head> head;
  if (!MessageBounds::admits(bytes, &head)) {
    // Larger than its type can need: only an upload part is answered, from its scanned id.
    if (head && head->type == "file_put" && head->id && !head->id->empty())
      return UnreadRequest{Kind::filePut, *head->id, std::string(FileUploads::tooBig)};
    return std::nullopt;
  }
  std::optional<UnreadRequest> out;
  MessageBounds::parse(bytes, [&](const boost::json::object& o) { out = ofObject(o); });
  return out;
}

}  // namespace corvane
