#pragma once
// The assistant settings panel's model, as far as the host window needs it:
// the owner's cloud account status. The host window's model holds a
// placeholder of it until the application hands over its own.
//
// Main queue only. A check of the account runs as a task on the main queue;
// checks are numbered and only the newest one's outcome is applied, so an
// older answer that arrives late never overwrites what a newer check (or the
// forgetting of the token) decided.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneCore/Cloud/VornCloudAccount.h"
#include "CorvaneCore/Cloud/VornCloudRecords.h"
#include "CorvaneCore/Link/HostAccountPresentation.h"
#include "CorvaneCore/Observed.h"

namespace platform {
class SecretStore;
}

namespace corvane {

class RodaziModel : public std::enable_shared_from_this<RodaziModel> {
 public:
  struct CloudStatus {
    bool tokenStored = false;
    std::optional<VornCloudAccount> account;
    std::optional<VornCloudUsage> usage;
    std::vector<VornCloudModel> models;
    std::optional<std::string> problem;
    std::optional<HostAccountIssue> issue;
    bool isChecking = false;
    friend bool operator==(const CloudStatus&, const CloudStatus&) = default;
  };

  static constexpr std::string_view revokedText =
      "This Wendrel account was deleted or its token was revoked. Sign in again from the app.";
  static constexpr std::string_view answeredPrefix = "Wendrel answered ";
  static constexpr std::string_view unreachablePrefix = "Wendrel is unreachable: ";
  static constexpr std::string_view keptPrefix = "The Keychain kept the token: ";

  struct Setup {
    // Where checks run and land; unset: no check can start (the placeholder).
    std::optional<boost::asio::any_io_executor> main;
    // The service's address, the session and the stored token.
    std::optional<CloudAccess> cloud;
    // Where the token is forgotten; none: nothing to forget.
    std::shared_ptr<platform::SecretStore> keychain;
  };

  // The placeholder the host window starts with: no account, no checks.
  static std::shared_ptr<RodaziModel> placeholder();
  static std::shared_ptr<RodaziModel> make(Setup setup);

  std::shared_ptr<ObservationRegistrar> registrar = ObservationRegistrar::make();
  Observed<CloudStatus> cloud{registrar, "cloud"};

  // The stored token came or went.
  std::function<void()> onCloudTokenChanged;
  // A line for the host log.
  std::function<void(const std::string&)> onCommandFinished;

  // Checks the account, its usage today and the offered models with the service.
  void refreshCloud();
  // Removes the stored token.
  void forgetCloudToken();

 private:
  explicit RodaziModel(Setup setup);
  std::optional<std::string> storedToken() const;
  // The check with this number finished.
  void land(uint64_t check, CloudStatus outcome, bool revoked);

  Setup setup_;
  uint64_t checks_ = 0;
};

}  // namespace corvane
