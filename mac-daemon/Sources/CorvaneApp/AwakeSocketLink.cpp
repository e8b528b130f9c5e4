// The awake helper's local socket, spoken line by line: one call, one reply,
// in the order asked, over one connection that stays open (the helper ends a
// hold when its host's connection goes away).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <deque>
#include <istream>

#include "CorvaneApp/AwakeHelperLink.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/Services/AwakeHelperWire.h"

namespace corvane {

namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;

class AwakeSocketLink final : public AwakeHelperLink, public std::enable_shared_from_this<AwakeSocketLink> {
 public:
  AwakeSocketLink(asio::io_context& ctx, std::string root)
      : strand_(asio::make_strand(ctx)), socket_(strand_), path_(AwakeHelperWire::socketPath(root).string()) {}

  void hold(std::function<void(HoldResult)> done) override {
    enqueue({AwakeCall::hold, std::move(done), {}});
  }
  void release(std::function<void(std::optional<std::string>)> done) override {
    enqueue({AwakeCall::release, {}, std::move(done)});
  }
  void invalidate() override {
    asio::post(strand_, [self = shared_from_this()] {
      self->invalid_ = true;
      boost::system::error_code ignored;
      self->socket_.close(ignored);
    });
  }

 private:
  struct Call {
    AwakeCall call;
    std::function<void(HoldResult)> onHold;
    std::function<void(std::optional<std::string>)> onRelease;
  };

  void enqueue(Call call) {
    asio::post(strand_, [self = shared_from_this(), call = std::move(call)]() mutable {
      self->queue_.push_back(std::move(call));
      if (self->running_) return;
      self->running_ = true;
      auto work = self->drain();
      asio::co_spawn(self->strand_, std::move(work), asio::detached);
    });
  }

  static void answer(Call& call, std::optional<std::string> error, std::string_view line) {
    if (call.call == AwakeCall::release) {
      if (!error && !AwakeHelperWire::readReleaseReply(line)) error = "the helper's answer cannot be read";
      if (call.onRelease) call.onRelease(error);
      return;
    }
    if (!call.onHold) return;
    if (error) return call.onHold(*error);
    auto reply = AwakeHelperWire::readHoldReply(line);
    if (!reply) return call.onHold(std::string("the helper's answer cannot be read"));
    std::optional<std::string> reason;
    if (!reply->held && reply->reason && !reply->reason->empty()) reason = reply->reason;
    call.onHold(HoldReply{reply->held, reason});
  }

  asio::awaitable<void> drain() {
    auto self = shared_from_this();
    while (!queue_.empty()) {
      Call call = std::move(queue_.front());
      queue_.pop_front();
      std::optional<std::string> error;
      std::string line;
      if (invalid_) {
        error = "the connection to the helper was closed";
      } else {
        boost::system::error_code ec;
        if (!socket_.is_open()) {
          const asio::local::stream_protocol::endpoint helper(path_);
          co_await socket_.async_connect(helper, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!ec) {
          const auto text = AwakeHelperWire::callLine(call.call);
          co_await asio::async_write(socket_, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!ec) {
          co_await asio::async_read_until(socket_, buffer_, '\n', asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec) {
          error = ec.message();
          boost::system::error_code ignored;
          socket_.close(ignored);
          invalid_ = true;
        } else {
          std::istream in(&buffer_);
          std::getline(in, line);
        }
      }
      answer(call, error, line);
    }
    running_ = false;
  }

  asio::strand<asio::io_context::executor_type> strand_;
  Socket socket_;
  std::string path_;
  asio::streambuf buffer_{AwakeHelperWire::maxLine + 1};
  std::deque<Call> queue_;
  bool running_ = false;
  bool invalid_ = false;
};

}  // namespace

std::shared_ptr<AwakeHelperLink> awakeSocketLink(boost::asio::io_context& ctx, std::string root) {
  return std::make_shared<AwakeSocketLink>(ctx, std::move(root));
}

}  // namespace corvane
