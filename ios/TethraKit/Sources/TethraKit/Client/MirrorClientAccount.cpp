// The owner's account for a Mac that has none, and the widget credential
// that the Mac grants. Neither token, nor the account message, is ever logged.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include <mutex>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/MirrorClientDispatch.h"
#include "TethraKit/Cloud/VornCloud.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace json = boost::json;

namespace {

struct WidgetState {
  std::mutex lock;
  std::optional<MirrorClient::Time> asked;
  MirrorClient::WidgetReload reload;
  static WidgetState& shared() {
    static WidgetState state;
    return state;
  }
};

// Widgets send their token to this address: https, or http to this device only (tests).
bool safeWidgetCloud(std::string_view cloud) {
  auto url = boost::urls::parse_absolute_uri(cloud);
  if (!url || url->host().empty()) return false;
  if (url->scheme() == "https") return true;
  if (url->scheme() != "http") return false;
  auto host = url->host();
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

}  // namespace

std::optional<MirrorClient::Time> MirrorClient::widgetCredentialAsked() {
  auto& s = WidgetState::shared();
  std::lock_guard guard(s.lock);
  return s.asked;
}

void MirrorClient::setWidgetCredentialAsked(std::optional<Time> at) {
  auto& s = WidgetState::shared();
  std::lock_guard guard(s.lock);
  s.asked = at;
}

void MirrorClient::setWidgetReload(WidgetReload reload) {
  auto& s = WidgetState::shared();
  std::lock_guard guard(s.lock);
  s.reload = std::move(reload);
}

json::object MirrorClient::accountMessage(const std::string& token, const std::string& label) {
  return json::object{{"type", "agent"}, {"action", "account"}, {"token", token}, {"label", label}};
}

void MirrorClient::sendAccount(const std::string& token, const std::string& label) { send(accountMessage(token, label)); }

void MirrorClient::deliverAccountIfDue(const RodaziSetup& setup) {
  if (role_ != ConnectionRole::main) return;
  if (accountTriedGeneration_ && *accountTriedGeneration_ == connectGeneration_.get()) return;
  if (setup.account) return;
  auto account = AppAccount::stored();
  if (!account) return;
  accountTriedGeneration_ = connectGeneration_.get();
  const std::string& label = setup.mac;
  if (addedByLink_) {
    // A Mac joined from a link never gets the owner's account from here.
    lastError_ = std::string("This Mac needs your Wendrel account. Sign it in from App Settings › My Account.");
    log("conta · " + label + " sem conta, adicionado por link · só pelo Sign in with Apple do dono");
    return;
  }
  if (!trustsAuthOkRoute_) {
    lastError_ = std::string("This Mac needs your Wendrel account. Pair it again with the dot code to sign it in.");
    log("conta · " + label + " sem conta, mas a conexão não provou ser este Mac · nada entregue");
    return;
  }
  log("conta · " + label + " sem conta Wendrel · pedindo um token para ele");
  issueAccountToken(std::move(*account), label, connectGeneration_.get());
}

namespace {

// The issue runs on the client's strand and holds the client weakly; after
// every wait it checks that the client and its connection round are still there.
boost::asio::awaitable<void> issueFor(std::weak_ptr<MirrorClient> weak, AppAccount account, std::string label,
                                      int64_t generation, CloudTransport transport,
                                      std::function<bool(MirrorClient&, int64_t)> sameRound,
                                      std::function<void(MirrorClient&, VornMacToken::Outcome, const std::string&)> done) {
  auto outcome = co_await VornMacToken::issue(std::move(account), label, std::move(transport));
  auto self = weak.lock();
  if (!self) co_return;
  if (!sameRound(*self, generation)) co_return;  // a new round tries with its own setup
  done(*self, std::move(outcome), label);
}

}  // namespace

void MirrorClient::issueAccountToken(AppAccount account, std::string label, int64_t generation) {
  auto transport = cloudCalls_ ? cloudCalls_->transport : defaultCloudTransport();
  auto sameRound = [](MirrorClient& c, int64_t g) { return c.connectGeneration_.get() == g; };
  auto done = [generation](MirrorClient& c, VornMacToken::Outcome outcome, const std::string& label) {
    if (auto* token = std::get_if<std::string>(&outcome)) {
      c.sendAccount(*token, label);
      c.log("conta · token entregue a " + label);
      return;
    }
    const auto& failure = std::get<CloudFailure>(outcome);
    if (failure.kind != CloudFailure::Kind::unreachable) {
      c.log("conta · token para " + label + " não emitido · " + failure.description());
      return;
    }
    c.log("conta · Wendrel fora do ar · tento de novo em " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(accountRetryDelay).count()) + " s · " +
          failure.description());
    corvane::scheduleCountingSleep(c.main_.get_executor(), accountRetryDelay, [weak = c.weak_from_this(), generation] {
      auto self = weak.lock();
      if (!self || self->connectGeneration_.get() != generation || !self->rodaziSetup_.get()) return;
      self->accountTriedGeneration_.reset();
      self->deliverAccountIfDue(*self->rodaziSetup_.get());
    });
  };
  auto work = issueFor(weak_from_this(), std::move(account), std::move(label), generation, std::move(transport),
                       std::move(sameRound), std::move(done));
  boost::asio::co_spawn(main_, std::move(work), boost::asio::detached);
}

void MirrorClient::requestWidgetCredentialIfNeeded() {
  if (!isConnected_.get()) return;
  if (WidgetVault::credential() && !WidgetVault::needsRenewal()) return;
  const auto now = corvane::HostClock::now();
  if (auto asked = widgetCredentialAsked(); asked && now - *asked < widgetAskSpacing) return;
  setWidgetCredentialAsked(now);
  send(json::object{{"type", "widget_credential"}, {"id", randomUuidText()}});
}

void MirrorClient::receiveWidgetCredential(const json::object& m) {
  auto token = hm::textAt(m, "token");
  auto cloud = hm::textAt(m, "cloud");
  if (!token || !hasCloudTokenPrefix(*token) || !cloud || !safeWidgetCloud(*cloud)) {
    // The token itself never reaches the log, only the Mac's reason.
    log("widget · o Mac não deu a credencial · " + hm::textAt(m, "error").value_or("resposta sem token"));
    return;
  }
  setWidgetCredentialAsked(std::nullopt);
  WidgetVault::setCredential(WidgetCredential{std::move(*token), std::move(*cloud)});
  WidgetVault::setNeedsRenewal(false);
  log(std::string("widget · credencial guardada · ") + (WidgetVault::credential() ? "ok" : "falhou no chaveiro"));
  WidgetReload reload;
  {
    auto& s = WidgetState::shared();
    std::lock_guard guard(s.lock);
    reload = s.reload;
  }
  if (reload) reload();
}

}  // namespace tethra
