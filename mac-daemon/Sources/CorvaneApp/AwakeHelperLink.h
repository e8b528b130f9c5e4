#pragma once
// The host's privileged connection to the awake helper: `hold` asks it to
// grant or renew its lid-closed lease (the reply says whether it holds, with
// the reason when it does not), `release` ends the hold. Each call answers
// once, on any thread: the reply, or the error's description when the helper
// could not be reached or did not answer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace boost::asio {
class io_context;
}

namespace corvane {

class AwakeHelperLink {
 public:
  struct HoldReply {
    bool held = false;
    std::optional<std::string> reason;
    friend bool operator==(const HoldReply&, const HoldReply&) = default;
  };
  using HoldResult = std::variant<HoldReply, std::string>;

  virtual ~AwakeHelperLink() = default;
  virtual void hold(std::function<void(HoldResult)> done) = 0;
  virtual void release(std::function<void(std::optional<std::string> error)> done) = 0;
  // Ends the connection; calls still under way answer with an error.
  virtual void invalidate() = 0;
};

// The Linux binding: the helper's local socket under `root` ("/" on a real
// machine), one connection per link, made on the first call.
std::shared_ptr<AwakeHelperLink> awakeSocketLink(boost::asio::io_context& ctx, std::string root);

}  // namespace corvane
