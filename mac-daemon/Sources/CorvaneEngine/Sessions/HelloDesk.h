#pragma once
// The engine's handling of a viewer's `hello`: the credential (the access
// token, or the tunnel proof), the tunnel's trust verdict, the roles that may
// only come from this Mac, the account gate, the "auth_ok" answer and the
// record of the accepted viewer.
//
// A later hello on a link runs the whole sequence again, as the first did:
// it is answered anew, and the link's record takes its role and device id.
// Beyond the bare protocol it holds guards of its own:
// - the role "agent" is served only to links from a loopback address (the
//   companion's own welcome turns away a "local" link that is not this Mac's);
// - wrong tokens on WebSocket links back off per remote address and claimed
//   device id, as the tunnel's admission gate already does per peer; a hello
//   refused meanwhile is told how long to wait, not that its token is wrong;
// - a device the Mac does not know yet is refused once its list of devices is full;
// and it records a home-network device as trusted only after the device
// signed the key challenge (`deviceKeyProven`), never on its word alone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Link/HelloGate.h"
#include "CorvaneCore/Link/HostCapabilities.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneCore/Pairing/TunnelProof.h"
#include "CorvaneCore/Wire/ClientMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

class HelloDesk {
 public:
  // What the rest of the host tells the hello answer. Each unset question
  // reads as "no" (or none); the owner of each service fills its own.
  struct Welcome {
    std::string hostName;  // the Mac's localized host name; empty: the process's host name
    std::string family;    // the Mac's family, computed once
    // The family as it reads now (its slow detection may end after the
    // engine was made); unset or empty: `family`.
    std::function<std::string()> familyNow;
    std::string version;   // the host's version text
    std::function<bool()> hasAgent;            // the engine has an assistant worker
    std::function<bool()> terminalOn;          // the terminal is switched on
    std::function<bool()> terminalAvailable;   // the terminal boot can run
    std::function<std::optional<int64_t>()> nativeBase;
    std::function<bool()> micFeedPresent;      // the virtual microphone's feed device exists
    std::function<bool()> micDriverBundled;    // the microphone driver service can install
    std::function<bool()> lidAwakeSupported;
    std::function<bool()> hasAccount;          // the setup state says the Mac has an account
    // The companion's own welcome; it marks the link local.
    std::function<void(ViewerId, const std::optional<std::string>& device, const std::optional<std::string>& deviceId)>
        helloLocal;
    // The assistant setup state sent to an accountless viewer.
    std::function<sm::RodaziSetup(ViewerId)> setupState;

    // What follows the answer of an authenticated viewer, in this order. Each
    // unset one is skipped.
    // A tunnel link's hello was accepted: its client's first entry is noted.
    std::function<void(const std::optional<std::string>& client, const std::optional<std::string>& device)>
        tunnelEntry;
    // The devices that keep the Mac awake are counted again (a later hello may
    // have turned a main view into a pane, or the other way round).
    std::function<void()> recountAwake;
    // The session's network path record opens (every viewer but the assistant).
    std::function<void(ViewerId)> sessionOpened;
    // The stay-awake option a person's main viewer is told.
    std::function<bool()> stayAwakeOption;
    // Further state a person's main viewer is sent (lid awake, host update, microphone install).
    std::function<void(ViewerId)> personMainExtras;
    // A device is back: the tabs it left parked are given back (not to a pane).
    std::function<void(const std::string& deviceId, ViewerId)> reclaimParkedTabs;
    // The state every viewer but the assistant is sent (voiceprint, dock order, native apps).
    std::function<void(ViewerId)> viewerExtras;
    // The first picture of the screen, for every viewer.
    std::function<void(ViewerId)> firstPicture;
    // Owner presence is decided again with this newcomer.
    std::function<void(ViewerId)> ownerPresenceChanged;
    // The desktop picture, for the viewer's screen and the picture it holds.
    std::function<void(ViewerId, std::optional<Viewer::Size>, HeavyHave::WallpaperPlan)> sendWallpaper;
  };

  // Routes `hello` on the core. The core must outlive the desk.
  HelloDesk(EngineCore& core, Welcome welcome);
  HelloDesk(const HelloDesk&) = delete;
  HelloDesk& operator=(const HelloDesk&) = delete;

  void hello(ViewerId viewer, const client::Hello& message);

  // The device-key check (the signed challenge) succeeded for this viewer:
  // a trust the hello asked for is recorded now.
  void deviceKeyProven(ViewerId viewer);

  // The hello answer's capability list, in advertising order.
  std::vector<std::string> capabilities(bool agentRole) const;

  // The process's host name, for a Mac without a localized one.
  static std::string processHostName();

  static constexpr std::string_view legacyHelloNote = " · hello antigo pelo túnel (token em claro; app sem a prova)";
  static constexpr std::string_view backingOffNote = "hello recusado · muitas tentativas deste aparelho neste endereço";

  // The key of the wrong-token back-off: the remote address and the device id the hello claims.
  static std::string backoffKey(std::string_view host, const std::optional<std::string>& deviceId);
  // Whole seconds left until `until`, at least 1.
  static int64_t secondsLeft(HelloGate::Instant until, HelloGate::Instant now);
  // The answer to a hello refused while its back-off runs.
  static std::string tooManyAttempts(int64_t seconds);
  // The refusal of a new device when `count` devices fill the Mac's list: it says what the owner
  // does to let the device in.
  static std::string tooManyDevices(std::size_t count);

 private:
  // What the last accepted hello of a link asked for.
  struct Link {
    std::optional<std::string> deviceId;
    struct Trust {
      std::string client, deviceId;
      std::optional<std::string> name;
    };
    std::optional<Trust> pendingTrust;
  };

  // Sends `error` with `text`, closes the link.
  void refuse(ViewerId viewer, std::string_view text);
  bool accepted(ViewerId viewer) const;
  // A lasting place in the Mac's list for a device that proved its key.
  bool claimPlace(const std::string& deviceId) const;
  void authenticated(ViewerId viewer, const client::Hello& h, bool overIroh, const std::optional<std::string>& peer,
                     const std::optional<std::string>& macProof);
  void accountless(ViewerId viewer, const client::Hello& h, const std::optional<std::string>& macProof);
  sm::AuthOk answer(const client::Hello& h, bool accountlessViewer, const std::optional<std::string>& macProof,
                    const std::optional<std::string>& challenge) const;

  EngineCore& core_;
  const Welcome welcome_;
  Box<std::map<ViewerId, Link>> links_;
  Box<HelloGate> backoff_;  // wrong tokens per remote address and device id, WebSocket links only
};

}  // namespace corvane
