#pragma once
// One parsed host message. Its values live, where they fit, in an arena lent
// for the message's lifetime instead of one heap allocation per object, array
// and string: the host sends many small messages a second.
#include <boost/json/value.hpp>

#include <string_view>

namespace tethra {

namespace host_message_detail {
class MessageArena;
}

class HostMessage {
 public:
  // Messages above this size are parsed on their own, with nothing reused, so a
  // rare large one (a long desk or file list) leaves no large buffer behind.
  static constexpr std::size_t reusedParserLimit = 64 * 1024;

  // The message, or an error in `ec` (the value is then null).
  static HostMessage parse(std::string_view text, boost::system::error_code& ec);

  HostMessage(HostMessage&& other) noexcept;
  HostMessage& operator=(HostMessage&&) = delete;
  HostMessage(const HostMessage&) = delete;
  ~HostMessage();

  const boost::json::value& value() const { return value_; }

 private:
  HostMessage(host_message_detail::MessageArena* arena, boost::json::value&& value) noexcept;
  // The arena outlives the values placed in it: they are destroyed first.
  host_message_detail::MessageArena* arena_ = nullptr;
  boost::json::value value_;
};

}  // namespace tethra
