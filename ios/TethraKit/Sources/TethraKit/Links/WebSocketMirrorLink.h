#pragma once
// A MirrorLink over one WebSocket (plain, or TLS judged by a CertificatePinner)
// to one of the Mac's addresses. Messages up to 16 MiB are read; a larger one
// fails the link. The link reads ahead of its user once started, so the host's
// pings are answered even while nobody waits for a message; what arrives is
// kept in a mailbox until `receive` asks, up to the mailbox's bound: past it
// the link stops reading until its user has caught up, so TCP holds the host
// back; nothing that arrived is dropped. Sends made before the connection is
// open wait for it. The link neither retries nor reconnects.
#include <memory>
#include <string>

#include "TethraKit/Links/CertificatePinner.h"
#include "TethraKit/Links/MirrorLink.h"
#include "TethraKit/Links/MirrorLinkMailbox.h"

namespace boost::asio {
class io_context;
}

namespace tethra {

class WebSocketMirrorLink final : public MirrorLink {
 public:
  static constexpr std::size_t maxMessageBytes = 16'777'216;

  // `url` is "ws://host:port/path" or "wss://host:port/path"; a TLS link needs
  // a pinner, without which its handshake fails. Created suspended.
  static std::shared_ptr<WebSocketMirrorLink> make(boost::asio::io_context& ctx, std::string url,
                                                   std::shared_ptr<CertificatePinner> pinner = nullptr,
                                                   MirrorLinkMailbox::Bound bound = {});
  // Cancels the link: its socket does not outlive its owner.
  ~WebSocketMirrorLink() override;

  // The host of the URL; "?" when the URL has none.
  std::string label() const override;
  MirrorPath path() const override;
  void resume() override;
  void sendText(std::string text, LinkCompletion completion) override;
  void sendData(std::vector<uint8_t> data, LinkCompletion completion) override;
  void receive(LinkReceiver receiver) override;
  void sendPing(LinkCompletion completion) override;
  // Closes with code 1001 (going away) and no reason.
  void cancel() override;
  // What the link holds for its user now; any thread.
  MirrorLinkMailbox::Held held() const;

  struct Impl;

 private:
  explicit WebSocketMirrorLink(std::shared_ptr<Impl> impl, std::string label);
  std::shared_ptr<Impl> impl_;
  std::string label_;
};

}  // namespace tethra
