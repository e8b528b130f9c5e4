#pragma once
// A local viewer that records what the app's rules ask of the connection,
// and lets a test play the host's side: connected or not, notices arriving.
#include <string>
#include <vector>

#include "RodaziMac/LocalViewer.h"

namespace rodazi {

class RecordingViewer final : public LocalViewer {
 public:
  struct Connect {
    std::vector<std::string> hosts;
    int64_t port = 0;
    std::string token;
    std::optional<std::string> fingerprint;
  };
  struct Panels {
    std::vector<PanelArea> rects;
    bool chat = false;
  };

  bool isConnected() const override { return connected; }
  bool isConnecting() const override { return connecting; }
  void connect(const std::vector<std::string>& hosts, int64_t port, const std::string& token,
               const std::optional<std::string>& fingerprint) override {
    connects.push_back({hosts, port, token, fingerprint});
  }
  void sendLocalPanels(const std::vector<PanelArea>& rects, bool chatOpen) override {
    panels.push_back({rects, chatOpen});
  }
  void sendLocalFocus(bool on) override { focus.push_back(on); }

  // The host's side.
  void setConnected(bool on) {
    connected = on;
    if (onConnectedChange) onConnectedChange(on);
  }
  void moveVoice(std::string device) {
    move = tethra::VoiceMove{std::move(device), move ? move->serial + 1 : 1};
    if (onVoiceMove) onVoiceMove(*move);
  }
  void yield(int64_t seconds) {
    lastYield = tethra::LocalYield{seconds, lastYield ? lastYield->serial + 1 : 1};
    if (onLocalYield) onLocalYield(*lastYield);
  }

  bool connected = false;
  bool connecting = false;
  std::vector<Connect> connects;
  std::vector<Panels> panels;
  std::vector<bool> focus;
  std::optional<tethra::VoiceMove> move;
  std::optional<tethra::LocalYield> lastYield;
};

}  // namespace rodazi
