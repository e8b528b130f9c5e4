#pragma once
// What devices are told about the assistant's setup on this Mac: whether the
// Mac has a cloud account, the assistant's install state and stage, the cloud
// address, the Mac's name, whether it can be reached from away and whether the
// assistant's orb runs, and the owner's account as the cloud service named it.
// The application reports the facts; every change goes to every connection at
// once, each with the state built for it.
#include <boost/json/object.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Box.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "CorvaneEngine/Core/EngineCore.h"

namespace corvane {

// The owner's account as the cloud service last named it: its id (devices bind
// the owner's voiceprint to it) and the outside provider of the assistant's
// model (devices ask the owner's consent before they send to it). Empty texts
// are none.
struct OwnerAccount {
  std::optional<std::string> id;
  std::optional<std::string> modelProvider;
  bool operator==(const OwnerAccount&) const = default;
};

// The assistant setup state as one connection sees it, and its wire form.
struct RodaziSetupState {
  enum class Rodazi { missing, installing, ready };
  static std::string_view text(Rodazi r);
  static std::optional<Rodazi> rodaziFrom(std::string_view text);

  bool account = false;
  Rodazi rodazi = Rodazi::missing;
  std::optional<std::string> stage;
  std::string cloud;
  std::string mac;
  bool away = false;
  std::optional<bool> macOrb;
  std::optional<std::string> accountId;
  std::optional<std::string> modelProvider;

  boost::json::object json() const;
  sm::RodaziSetup message() const { return sm::RodaziSetup{json()}; }
  bool operator==(const RodaziSetupState&) const = default;
};

// Whether the assistant's orb runs on the Mac, as devices are told: the running
// state where the Mac supports the orb, nothing where it does not.
namespace RodaziMacOrbReport {
constexpr std::optional<bool> state(bool supported, bool running) {
  return supported ? std::optional<bool>(running) : std::nullopt;
}
}  // namespace RodaziMacOrbReport

class SetupState {
 public:
  struct Services {
    std::string cloud;      // the cloud service's base address
    std::string hostName;   // the Mac's localized name; empty: the process's host name
    std::function<bool()> hasAgent;            // an assistant worker is attached
    std::function<bool(ViewerId)> rodaziHidden;  // the assistant is hidden on this device
  };

  // What the application stored; starts as no account, assistant missing.
  struct Stored {
    bool account = false;
    RodaziSetupState::Rodazi rodazi = RodaziSetupState::Rodazi::missing;
    std::optional<std::string> stage;
    bool away = false;
    std::optional<bool> macOrb;
    OwnerAccount owner;  // none until the service has named the account
  };

  SetupState(EngineCore& core, Services services);
  SetupState(const SetupState&) = delete;
  SetupState& operator=(const SetupState&) = delete;

  RodaziSetupState setupState(bool hidden) const;
  RodaziSetupState setupState(ViewerId viewer) const;
  bool hasAccount() const { return stored_.get().account; }
  Stored stored() const { return stored_.get(); }

  // Each given value replaces the stored one. The stage follows the install
  // reports: it is replaced (an absent one clears it) unless `away` is given.
  // An account that arrives sends the accountless devices off to reconnect.
  void setSetup(std::optional<bool> account, std::optional<RodaziSetupState::Rodazi> rodazi,
                std::optional<std::string> stage, std::optional<bool> away);
  void setRodaziMacOrb(std::optional<bool> on);
  // The owner's account; all none while the Mac knows of no account.
  void setOwnerAccount(OwnerAccount owner);
  void sendSetupToEveryone();

 private:
  EngineCore& core_;
  const Services services_;
  Box<Stored> stored_;
};

}  // namespace corvane
