#include "CorvaneEngine/Sessions/UnlockSecret.h"

#include <cxxabi.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "CorvaneCore/ContextThreads.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/Files.h"
#include "CorvaneEngine/Sessions/LockState.h"

namespace corvane {

namespace {

constexpr std::string_view prefix = "senha do desbloqueio · ";

// Overwrites the text's whole buffer before it is released.
struct WipedText {
  std::string text;
  explicit WipedText(std::string_view t) : text(t) {}
  ~WipedText() { Crypto::wipe(text); }
};

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace

UnlockSecret::AttemptsFile UnlockSecret::AttemptsFile::at(std::filesystem::path path) {
  AttemptsFile file;
  file.load = [path] {
    std::vector<HostClock::WallTime> out;
    auto text = Files::read(path, 1 << 16);
    if (!text) return out;
    boost::system::error_code ec;
    auto value = boost::json::parse(*text, ec);
    const auto* root = ec ? nullptr : value.if_object();
    const auto* list = root ? root->if_contains("failures") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& v : list->as_array())
      if (v.is_number()) out.push_back(fromReferenceSeconds(v.to_number<double>()));
    return out;
  };
  file.save = [path](const std::vector<HostClock::WallTime>& failures) {
    boost::json::array list;
    for (auto t : failures) list.push_back(referenceSeconds(t));
    Files::writeAtomically(path, boost::json::serialize(boost::json::object{{"failures", std::move(list)}}));
  };
  return file;
}

std::filesystem::path UnlockSecret::AttemptsFile::defaultPath() {
  return Paths::applicationSupport() / "unlock-attempts.json";
}

std::shared_ptr<UnlockSecret> UnlockSecret::make(EngineCore& core, Services services) {
  return std::make_shared<UnlockSecret>(core, std::move(services));
}

UnlockSecret::UnlockSecret(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {
  if (services_.attempts.load) {
    // Calendar instants become monotonic ones; one from the future (a clock
    // set back) counts as now rather than being dropped.
    const auto now = HostClock::now();
    const auto wallNow = HostClock::wallNow();
    UnlockSecretAttempts loaded;
    for (auto wall : services_.attempts.load()) {
      auto age = std::chrono::duration_cast<HostClock::duration>(wallNow - wall);
      loaded.failures.push_back(now - std::max(age, HostClock::duration::zero()));
    }
    std::sort(loaded.failures.begin(), loaded.failures.end());
    attempts_.set(std::move(loaded));
  }
  core_.route(ClientKind::unlockSecretSet, [this](ViewerId viewer, const ClientMessage& message) {
    if (const auto* m = message.as<client::UnlockSecretSet>()) setUnlockSecret(m->id, m->password, viewer);
  });
}

void UnlockSecret::answer(ViewerId viewer, std::string_view id, std::optional<UnlockSecretError> error,
                          std::optional<int64_t> retryIn) {
  if (core_.channel) core_.channel->send(viewer, sm::UnlockSecretResult{UnlockSecretWire::result(id, error, retryIn)});
}

void UnlockSecret::setUnlockSecret(std::string_view id, std::string_view password, ViewerId viewer) {
  const std::string who = core_.deviceName(viewer);
  const std::string head = std::string(prefix) + who;
  auto v = core_.viewer(viewer);
  std::optional<std::string> deviceId = v ? v->deviceId : std::nullopt;
  std::optional<std::string> provenKey = v ? v->provenKey : std::nullopt;
  auto grants = services_.grants ? services_.grants() : UnlockGrants{};
  bool person = v && v->isPersonMain();

  if (auto refusal = UnlockSecretGate::refusal(person, deviceId, provenKey, grants)) {
    core_.log(head + " · recusada · " + std::string(UnlockSecretGate::text(*refusal)));
    answer(viewer, id, UnlockSecretGate::answer(*refusal), std::nullopt);
    return;
  }
  const auto now = HostClock::now();
  auto wait = attempts_.read([&](const UnlockSecretAttempts& a) { return a.waiting(now); });
  if (wait) {
    core_.log(head + " · " + std::to_string(UnlockSecretAttempts::maxFailures) + " erradas em " +
              std::to_string(UnlockSecretAttempts::window.count() / 60) + " min · esperar " + std::to_string(*wait) +
              " s");
    answer(viewer, id, UnlockSecretError::tooManyTries, *wait);
    return;
  }
  bool busy = storing_.with([](bool& running) { return std::exchange(running, true); });
  if (busy) {
    core_.log(head + " · outra conferência em curso");
    answer(viewer, id, UnlockSecretError::busy, std::nullopt);
    return;
  }
  core_.log(head + " · conferindo na conta do Mac");

  // The store runs to its end even when the engine goes meanwhile; only the
  // answer needs the engine.
  // The person waits on the check: it runs at user-initiated priority.
  auto secret = std::make_shared<WipedText>(password);
  auto job = ContextThreads::atPriority(
      QueuePriority::userInitiated, "vorn.unlock-store",
      [weak = weak_from_this(), store = services_.store, secret, ctx = &core_.context, id = std::string(id), who,
       viewer]() mutable {
        auto [error, detail] = storeUnlockSecret(secret->text, store);
        secret.reset();
        boost::asio::post(*ctx, [weak, id, error = error, detail = detail, who, viewer] {
          if (auto self = weak.lock()) self->finishUnlockSecret(id, error, detail, who, viewer);
        });
      });
  if (services_.runBlocking)
    services_.runBlocking(std::move(job));
  else
    ContextThreads::run(core_.context, std::move(job));
}

std::pair<std::optional<UnlockSecretError>, std::optional<std::string>> UnlockSecret::storeUnlockSecret(
    std::string_view password, const Store& store) {
  std::optional<Failure> failure;
  try {
    if (!store) return {UnlockSecretError::notSaved, std::string("sem chaveiro")};
    failure = store(password);
  } catch (const std::exception& e) {
    return {UnlockSecretError::notSaved, typeName(typeid(e))};
  } catch (...) {
    return {UnlockSecretError::notSaved, std::string("erro desconhecido")};
  }
  if (!failure) return {std::nullopt, std::nullopt};
  switch (failure->kind) {
    case Failure::Kind::wrongPassword: return {UnlockSecretError::wrongPassword, std::nullopt};
    case Failure::Kind::keptByAnotherCopy:
      return {UnlockSecretError::notSaved, "item de outra cópia do host: " + std::to_string(failure->status)};
    case Failure::Kind::keychain:
      return {UnlockSecretError::notSaved, "chaveiro: " + std::to_string(failure->status)};
    case Failure::Kind::directory: return {UnlockSecretError::notSaved, "diretório: " + failure->message};
  }
  return {UnlockSecretError::notSaved, std::nullopt};
}

void UnlockSecret::saveAttempts(const UnlockSecretAttempts& attempts) const {
  if (!services_.attempts.save) return;
  const auto now = HostClock::now();
  const auto wallNow = HostClock::wallNow();
  std::vector<HostClock::WallTime> wall;
  for (auto t : attempts.failures)
    wall.push_back(wallNow - std::chrono::duration_cast<HostClock::WallTime::duration>(now - t));
  services_.attempts.save(wall);
}

void UnlockSecret::finishUnlockSecret(const std::string& id, std::optional<UnlockSecretError> error,
                                      const std::optional<std::string>& detail, const std::string& who,
                                      ViewerId viewer) {
  const auto now = HostClock::now();
  auto after = attempts_.with([&](UnlockSecretAttempts& a) {
    a = error ? a.failing(now) : a.succeeding();
    return a;
  });
  saveAttempts(after);
  storing_.set(false);
  answer(viewer, id, error, std::nullopt);
  const std::string head = std::string(prefix) + who;
  if (!error) {
    core_.log(head + " · conferida e guardada no chaveiro do Mac");
    auto grant = selfGrant(viewer, who);
    if (services_.lockState) services_.lockState->announceLockState();
    if (core_.callbacks.onUnlockSecretStored) core_.callbacks.onUnlockSecretStored(grant);
    return;
  }
  if (*error == UnlockSecretError::wrongPassword)
    core_.log(head + " · não é a da conta do Mac · nada guardado");
  else
    core_.log(head + " · não guardada · " + detail.value_or(""));
}

std::optional<UnlockGrant> UnlockSecret::selfGrant(ViewerId viewer, const std::string& who) {
  auto v = core_.viewer(viewer);
  std::optional<std::string> deviceId = v ? v->deviceId : std::nullopt;
  std::optional<std::string> provenKey = v ? v->provenKey : std::nullopt;
  auto grants = services_.grants ? services_.grants() : UnlockGrants{};
  auto verdict = UnlockSelfGrant::verdict(v && v->isPersonMain(), deviceId, provenKey, grants);
  const std::string head = "Can unlock · " + who;
  switch (verdict.kind) {
    case UnlockSelfGrant::Verdict::Kind::skipped:
      core_.log(head + " · não ligado pelo aparelho · " +
                std::string(verdict.skippedFor ? UnlockSecretGate::text(*verdict.skippedFor) : ""));
      return std::nullopt;
    case UnlockSelfGrant::Verdict::Kind::alreadyGranted:
      core_.log(head + " · já estava ligado");
      return std::nullopt;
    case UnlockSelfGrant::Verdict::Kind::grant:
      core_.log(head + " · ligado pelo aparelho depois da senha conferida");
      return verdict.grant;
  }
  return std::nullopt;
}

}  // namespace corvane
