#pragma once
// What the assistant's app needs of its connection to the host: connect as
// the local viewer, whether it is up, the host's notices that concern this
// app, and the two reports it sends. The app's parts talk to this narrow
// face, so their rules run in tests over a recording stand-in; the app itself
// puts the kit's MirrorClient behind it (MirrorLocalViewer).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TethraKit/Client/ClientRecords.h"

namespace tethra {
class MirrorClient;
}

namespace rodazi {

// One clickable rectangle in top-left global coordinates.
struct PanelArea {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PanelArea&, const PanelArea&) = default;
};

class LocalViewer {
 public:
  virtual ~LocalViewer() = default;
  virtual bool isConnected() const = 0;
  virtual bool isConnecting() const = 0;
  virtual void connect(const std::vector<std::string>& hosts, int64_t port, const std::string& token,
                       const std::optional<std::string>& fingerprint) = 0;
  // "local_panels": the clickable areas and whether the conversation is open.
  virtual void sendLocalPanels(const std::vector<PanelArea>& rects, bool chatOpen) = 0;
  // "local_focus": whether the panel's text field holds the keyboard.
  virtual void sendLocalFocus(bool on) = 0;

  // Each handler is told of every assignment of its notice, on the client's
  // main strand; a new serial makes an equal notice count again.
  std::function<void(bool connected)> onConnectedChange;
  std::function<void(const tethra::VoiceMove&)> onVoiceMove;
  std::function<void(const tethra::LocalYield&)> onLocalYield;
};

// The kit's client in the local role behind that face. Made and used on the
// client's main strand; it observes the client for as long as it lives.
std::shared_ptr<LocalViewer> makeMirrorLocalViewer(std::shared_ptr<tethra::MirrorClient> client);

}  // namespace rodazi
