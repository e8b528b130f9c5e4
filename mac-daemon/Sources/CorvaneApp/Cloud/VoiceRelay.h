#pragma once
// What a device obtains through the Mac's account with the cloud service: a
// realtime voice session for a live voice conversation with the assistant
// (`VoiceRelay`), and the credential its widgets use to reach the service on
// their own (`WidgetRelay`). Each request gives one answer, a grant or a short
// sentence for the owner; nothing is retried. No mutable state: any thread,
// any number of requests at once. The voice session's secret is never logged.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "CorvaneCore/Cloud/VornCloudClient.h"
#include "CorvaneCore/Records/VoiceSession.h"
#include "CorvaneCore/Records/WidgetCredential.h"

namespace corvane {

// A client with the account token stored now, or nothing without one.
using CloudClientSource = std::function<std::optional<VornCloudClient>()>;

class VoiceRelay {
 public:
  using Log = std::function<void(const std::string&)>;
  static constexpr std::string_view noTokenLine = "voz · sem token do Vorn Cloud neste Mac";

  VoiceRelay(Log log, std::function<std::string()> hostName, CloudClientSource client)
      : log_(std::move(log)), hostName_(std::move(hostName)), client_(std::move(client)) {}

  boost::asio::awaitable<VoiceSessionResult> mint(std::optional<std::string> language) const;
  static std::string reason(const VornCloudClient::Failure& failure);

 private:
  void log(const std::string& line) const {
    if (log_) log_(line);
  }
  Log log_;
  std::function<std::string()> hostName_;
  CloudClientSource client_;
};

class WidgetRelay {
 public:
  explicit WidgetRelay(CloudClientSource client) : client_(std::move(client)) {}
  boost::asio::awaitable<WidgetCredentialResult> credential(std::string label) const;
  static std::string reason(const VornCloudClient::Failure& failure);

 private:
  CloudClientSource client_;
};

}  // namespace corvane
