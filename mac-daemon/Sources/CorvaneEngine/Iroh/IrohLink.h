#pragma once
// One admitted tunnel connection as a viewer link: tunnel frames both ways on
// the bidirectional stream the device opened, the hello deadline, pings, the
// close handshake and transfer readings for the viewer server.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Adapt/TransferSample.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Link/IrohFrame.h"
#include "VornTunnel/Tunnel/TunnelTransport.h"
#include "CorvaneEngine/Server/ViewerLink.h"

namespace boost::asio {
class io_context;
}

namespace corvane {

// Runs `fn` once after `d` on the host clock; the returned function cancels it.
using TunnelTimer = std::function<std::function<void()>(HostClock::duration d, std::function<void()> fn)>;
TunnelTimer makeTunnelTimer(boost::asio::io_context& ctx);

class IrohLink : public ViewerLink, public std::enable_shared_from_this<IrohLink> {
 public:
  static constexpr std::size_t readLimit = 262'144;
  static constexpr HostClock::duration closeGrace = std::chrono::seconds(1);
  static constexpr uint64_t byeCode = 0;
  static constexpr std::string_view byeReason = "bye";

  // `onSettled` is called once: true when the hello is accepted, false when
  // the link finishes before that.
  static std::shared_ptr<IrohLink> make(std::shared_ptr<TunnelConnection> connection,
                                        std::shared_ptr<TunnelStream> stream, std::optional<std::string> peer,
                                        HostClock::time_point helloBy, std::function<void(bool)> onSettled,
                                        TunnelTimer timer);

  ViewerTransport transport() const override { return ViewerTransport::iroh; }
  std::optional<std::pair<std::string, std::string>> remoteHostPort() const override { return std::nullopt; }
  std::optional<std::string> peer() const override { return peer_; }
  void start(ViewerLinkEvents events) override;
  void send(LinkMessage message, ViewerLinkOpcode opcode, std::function<void()> processed = {}) override;
  void cancel(bool abruptly) override;
  void collectTransfer(std::function<void(TransferSample, double)> handler) override;
  void helloAccepted(std::shared_ptr<DeviceReadBudget::Share> budget) override;
  std::optional<TunnelPath> tunnelPath() const override;

  // The selected path as a reading; nothing when no path is selected.
  static std::optional<QuicPathReading> selectedPath(const std::vector<TunnelPathInfo>& paths);
  // The sample between two statistics readings.
  static TransferSample sample(const TunnelConnectionStats& previous, const TunnelConnectionStats& current,
                               const std::optional<QuicPathReading>& previousPath,
                               const std::optional<QuicPathReading>& currentPath, int64_t rttMs);

  bool isClosed() const;

 private:
  IrohLink(std::shared_ptr<TunnelConnection> connection, std::shared_ptr<TunnelStream> stream,
           std::optional<std::string> peer, HostClock::time_point helloBy, std::function<void(bool)> onSettled,
           TunnelTimer timer);

  struct Outgoing {
    TunnelBytes bytes;
    std::function<void()> completion;
  };

  void enqueue(TunnelBytes bytes, std::function<void()> completion);
  void pump();
  // The peer no longer takes our writes: what is queued is dropped, and the
  // link ends when the reader reaches the end of what the peer sent (or after
  // the close grace), so its last messages are still handled.
  void loseWrites();
  void readNext();
  void onChunk(std::optional<std::vector<uint8_t>> chunk);
  void finish();

  std::shared_ptr<TunnelConnection> connection_;
  std::shared_ptr<TunnelStream> stream_;
  std::optional<std::string> peer_;
  TunnelTimer timer_;
  std::function<void(bool)> onSettled_;
  HostClock::time_point helloBy_;

  mutable std::mutex lock_;
  IrohFrameReader reader_{IrohFrame::helloLimit};
  // This link's part of its device's budget, from its hello on: what the reader holds of frames
  // not yet handed on, taken as it arrives.
  std::shared_ptr<DeviceReadBudget::Share> budget_;
  bool helloSeen_ = false;
  bool helloDone_ = false;
  bool closed_ = false;
  bool started_ = false;
  std::optional<ViewerLinkEvents> events_;
  std::optional<TunnelConnectionStats> lastStats_;
  std::optional<QuicPathReading> lastPath_;
  std::deque<Outgoing> outbox_;
  bool writing_ = false;
  bool writesLost_ = false;
  std::vector<std::function<void()>> cancels_;
};

}  // namespace corvane
