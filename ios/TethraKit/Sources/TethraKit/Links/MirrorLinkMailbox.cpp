#include "TethraKit/Links/MirrorLinkMailbox.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace tethra {

struct MirrorLinkMailbox::Delivery {
  explicit Delivery(boost::asio::io_context& ctx) : strand(boost::asio::make_strand(ctx)) {}
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
};

MirrorLinkMailbox::MirrorLinkMailbox(boost::asio::io_context& ctx, std::string label)
    : queueName_("vorn.link." + label), delivery_(std::make_unique<Delivery>(ctx)) {}

MirrorLinkMailbox::~MirrorLinkMailbox() = default;

void MirrorLinkMailbox::hand(LinkReceiver receiver, LinkReceipt result) {
  boost::asio::post(delivery_->strand,
                    [receiver = std::move(receiver), result = std::move(result)]() mutable { receiver(std::move(result)); });
}

void MirrorLinkMailbox::arrive(MirrorLinkMessage message) {
  LinkReceiver receiver;
  {
    std::lock_guard guard(lock_);
    if (!state_.waiting) {
      state_.queued.push_back(std::move(message));
      return;
    }
    receiver = std::move(state_.waiting);
    state_.waiting = nullptr;
  }
  hand(std::move(receiver), std::move(message));
}

void MirrorLinkMailbox::fail(LinkError error) {
  LinkReceiver receiver;
  {
    std::lock_guard guard(lock_);
    if (state_.failure) return;
    state_.failure = error;
    if (!state_.queued.empty()) {
      // Queued messages go first; the failure follows them through `receive`.
      state_.waiting = nullptr;
      return;
    }
    receiver = std::move(state_.waiting);
    state_.waiting = nullptr;
  }
  if (receiver) hand(std::move(receiver), std::move(error));
}

void MirrorLinkMailbox::receive(LinkReceiver receiver) {
  LinkReceipt result;
  {
    std::lock_guard guard(lock_);
    if (!state_.queued.empty()) {
      result = std::move(state_.queued.front());
      state_.queued.pop_front();
    } else if (state_.failure) {
      result = *state_.failure;
    } else {
      state_.waiting = std::move(receiver);
      return;
    }
  }
  hand(std::move(receiver), std::move(result));
}

}  // namespace tethra
