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

// A part fetch ("offset" present) whose offset or length is out of its range.
std::optional<UnreadRequest> filePartUnread(const boost::json::object& o) {
  auto id = jr::nonEmptyText(o, "id");
  const auto* offsetValue = o.if_contains("offset");
  if (!id || offsetValue == nullptr) return std::nullopt;
  UnreadRequest out{UnreadRequest::Kind::filePart, std::string(*id), std::string(UnreadRequest::unreadFileRequest)};
  const auto offset = jr::viewer::integer(*offsetValue);
  if (!offset || *offset < 0) {
    out.reason = UnreadRequest::badOffset;
    return out;
  }
  out.offset = *offset;
  if (auto length = jr::viewer::integer(o, "length"); length && *length < 1) out.reason = UnreadRequest::badLength;
  return out;
}

std::optional<UnreadRequest> withId(UnreadRequest::Kind kind, std::optional<std::string> id) {
  if (!id || id->empty()) return std::nullopt;
  return UnreadRequest{kind, std::move(*id), std::string(UnreadRequest::unreadFileRequest)};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or nothing.
std::optional<unsigned> unitAt(std::string_view s, std::size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + unsigned(d);
  }
  return unit;
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::optional<UnreadRequest> ofObject(const boost::json::object& o) {
  using Kind = UnreadRequest::Kind;
  auto type = jr::text(o, "type");
  if (!type) return std::nullopt;
  if (*type == "open_item") {
    auto path = jr::text(o, "path");
    std::string reason = path ? "the path must be absolute: " + std::string(*path) : std::string(UnreadRequest::noPath);
    return UnreadRequest{UnreadRequest::Kind::openItem, jr::requestId(o).value_or(""), std::move(reason)};
  }
  if (*type == "file_put") return filePutUnread(o);
  if (*type == "file_fetch") return filePartUnread(o);
  if (*type == "file_op") return withId(Kind::fileOp, jr::requestId(o));
  if (*type == "shelve") {
    auto id = jr::nonEmptyText(o, "id");
    return withId(Kind::shelve, id ? std::optional<std::string>(std::string(*id)) : std::nullopt);
  }
  if (*type == "terminal") return terminalUnread(o);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UnreadRequest::withoutLoneSurrogates(std::string_view s) {
  std::string out;
  bool changed = false, inString = false;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (!inString) {
      if (c == '"') inString = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      out += c;
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out += c;
      ++i;
      continue;
    }
    const auto unit = unitAt(s, i);
    if (!unit || (!isHigh(*unit) && !isLow(*unit))) {
      out.append(s.substr(i, 2));  // any other escape, the backslash's own included
      i += 2;
      continue;
    }
    if (isHigh(*unit)) {
      if (const auto next = unitAt(s, i + 6); next && isLow(*next)) {
        out.append(s.substr(i, 12));
        i += 12;
        continue;
      }
    }
    out += "\\ufffd";
    changed = true;
    i += 6;
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<UnreadRequest> UnreadRequest::of(std::string_view bytes) {
  std::optional<MessageBounds::Head> head;
  if (!MessageBounds::admits(bytes, &head)) {
    // Larger than its type can need: only an upload part is answered, from its scanned id.
    if (head && head->type == "file_put" && head->id && !head->id->empty())
      return UnreadRequest{Kind::filePut, *head->id, std::string(FileUploads::tooBig)};
    return std::nullopt;
  }
  std::optional<UnreadRequest> out;
  bool read = false;
  const auto take = [&](const boost::json::object& o) {
    read = true;
    out = ofObject(o);
  };
  MessageBounds::parse(bytes, take);
  // A message that fails only by a lone surrogate escape is read again with U+FFFD in its place, to be answered.
  if (!read)
    if (const auto repaired = withoutLoneSurrogates(bytes))
      MessageBounds::parse(*repaired, [&](const boost::json::object& o) {
        const auto type = jr::text(o, "type");
        if (type && *type == "hello") {
          out = UnreadRequest{Kind::hello, "", std::string(unreadHello)};
          return;
        }
        take(o);
      });
  return out;
}

}  // namespace corvane
