#include "CorvaneEngine/Ridirir/RidirirService.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>

#include "CorvaneCore/Files.h"
#include "CorvaneCore/GlobalQueue.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneEngine/Folders/FolderWatchers.h"

namespace corvane {

namespace ridirir_service_detail {
// The text under `key` of a payload's object, cut to `maxChars` characters; empty when absent.
std::string payloadText(const boost::json::object& o, std::string_view key, std::size_t maxChars) {
  auto t = jr::text(o, key);
  return t ? jr::graphemePrefix(*t, maxChars) : std::string();
}
}  // namespace ridirir_service_detail

namespace rsd = ridirir_service_detail;

std::shared_ptr<RidirirService> RidirirService::make(boost::asio::io_context& ctx,
                                                     std::shared_ptr<RidirirRunning> runner,
                                                     std::shared_ptr<RidirirInstalling> installer,
                                                     HostClock::duration settle, Send send, IsAuthed isAuthed) {
  std::shared_ptr<RidirirService> out(new RidirirService(ctx, std::move(runner), std::move(installer), settle,
                                                         std::move(send), std::move(isAuthed)));
  out->join();
  return out;
}

RidirirService::RidirirService(boost::asio::io_context& ctx, std::shared_ptr<RidirirRunning> runner,
                               std::shared_ptr<RidirirInstalling> installer, HostClock::duration settle, Send send,
                               IsAuthed isAuthed)
    : ctx_(ctx),
      runner_(std::move(runner)),
      installer_(std::move(installer)),
      send_(std::move(send)),
      isAuthed_(std::move(isAuthed)),
      watchers_(FolderWatchers::make(ctx, settle, true)) {}

void RidirirService::join() {
  std::weak_ptr<RidirirService> weak = weak_from_this();
  watchers_->setOnChange([weak](const std::string& key) {
    if (auto self = weak.lock()) self->changed(key);
  });
  runner_->setOnEvent([weak](const RidirirPayload& payload) {
    if (auto self = weak.lock()) self->relay(payload);
  });
}

std::filesystem::path RidirirService::bellsFile() {
  return Paths::home() / "Library/Application Support/Vorn/ridirir-bells.json";
}

RidirirSetupState RidirirService::currentState() const {
  auto stage = install_.read([](const std::optional<Install>& i) -> std::optional<std::string> {
    if (!i) return std::nullopt;
    return i->stage;
  });
  if (stage) return {RidirirSetupState::Installing{*stage}};
  if (installer_->isInstalled()) return {RidirirSetupState::Ready{}};
  return {RidirirSetupState::Missing{}};
}

void RidirirService::handle(ViewerId viewer, const std::optional<std::string>& id, const RidirirRequest& request) {
  subscribers_.with([&](std::set<ViewerId>& s) { s.insert(viewer); });
  if (std::holds_alternative<RidirirRequest::Setup>(request.value)) {
    send_(viewer, sm::RidirirSetup::of(currentState(), id));
    return;
  }
  if (std::holds_alternative<RidirirRequest::Install>(request.value)) {
    startOrJoinInstall(viewer, id);
    return;
  }
  if (std::holds_alternative<RidirirRequest::Close>(request.value)) {
    viewing_.with([&](std::map<ViewerId, Viewing>& v) { v.erase(viewer); });
    rewatch();
    return;
  }
  auto command = request.command();
  if (id && command) ask(viewer, *id, std::move(*command));
}

// ---- the install ------------------------------------------------------------------------------

void RidirirService::startOrJoinInstall(ViewerId viewer, const std::optional<std::string>& id) {
  if (installer_->isInstalled()) {
    send_(viewer, sm::RidirirSetup::of({RidirirSetupState::Ready{}}, id));
    return;
  }
  bool joined = false;
  std::string stage;
  install_.with([&](std::optional<Install>& i) {
    if (i) {
      i->listeners.insert(viewer);
      joined = true;
    } else {
      i = Install{{viewer}, std::string(firstStage)};
    }
    stage = i->stage;
  });
  send_(viewer, sm::RidirirSetup::of({RidirirSetupState::Installing{stage}}, id));
  if (joined) return;
  log("Ridirir · instalando");
  std::weak_ptr<RidirirService> weak = weak_from_this();
  auto installer = installer_;
  auto task = [weak, installer]() -> boost::asio::awaitable<void> {
    auto failure = co_await installer->install([weak](const std::string& s) {
      if (auto self = weak.lock()) self->advanceStage(s);
    });
    if (auto self = weak.lock()) self->finishInstall(failure);
  };
  boost::asio::co_spawn(ctx_, std::move(task), boost::asio::detached);
}

void RidirirService::advanceStage(const std::string& stage) {
  std::set<ViewerId> listeners;
  install_.with([&](std::optional<Install>& i) {
    if (!i || i->stage == stage) return;
    i->stage = stage;
    listeners = i->listeners;
  });
  for (ViewerId viewer : listeners)
    if (isAuthed_(viewer)) send_(viewer, sm::RidirirSetup::of({RidirirSetupState::Installing{stage}}, std::nullopt));
}

void RidirirService::finishInstall(const std::optional<std::string>& failure) {
  auto install = install_.exchange(std::nullopt);
  log("Ridirir · instalação " + (failure ? "falhou: " + *failure : std::string("pronta")));
  if (!install) return;
  const RidirirSetupState state = failure ? RidirirSetupState{RidirirSetupState::Failed{*failure}}
                                          : RidirirSetupState{RidirirSetupState::Ready{}};
  for (ViewerId viewer : install->listeners)
    if (isAuthed_(viewer)) send_(viewer, sm::RidirirSetup::of(state, std::nullopt));
}

// ---- worker requests --------------------------------------------------------------------------

void RidirirService::ask(ViewerId viewer, std::string id, RidirirCommand command) {
  // The request is carried out and answered even when the device goes meanwhile.
  auto task = [self = shared_from_this(), viewer, id = std::move(id), command = std::move(command)]() mutable
      -> boost::asio::awaitable<void> {
    const std::string op = command.op;
    const auto session = command.session;
    auto answer = co_await self->runner_->request(std::move(command));
    if (const auto* payload = std::get_if<RidirirPayload>(&answer)) {
      const auto object = payload->object();
      if (op == "open" && session) {
        if (auto file = jr::text(object, "file")) {
          Viewing v{*session, std::string(*file), std::nullopt};
          if (auto record = jr::text(object, "record")) v.record = std::string(*record);
          self->viewing_.with([&](std::map<ViewerId, Viewing>& all) { all[viewer] = std::move(v); });
          self->rewatch();
        }
      }
      self->send_(viewer, sm::Ridirir::of(id, payload->removing("file").removing("record")));
      co_return;
    }
    const auto reason = ridirirFailureReason(answer);
    self->log("Ridirir · " + op + " falhou: " + reason);
    self->send_(viewer, sm::RidirirError{id, reason});
  };
  boost::asio::co_spawn(ctx_, std::move(task), boost::asio::detached);
}

// ---- watching the open sessions' files --------------------------------------------------------

std::map<std::string, std::filesystem::path> RidirirService::targets() const {
  return viewing_.read([](const std::map<ViewerId, Viewing>& all) {
    std::map<std::string, std::filesystem::path> out;
    // The first viewer met keeps its file when two view one session.
    for (const auto& [viewer, v] : all) {
      out.emplace(v.session, v.file);
      if (v.record) out.emplace(v.session + std::string(liveSuffix), *v.record);
    }
    return out;
  });
}

void RidirirService::rewatch() { watchers_->watch(targets()); }

void RidirirService::changed(const std::string& key) {
  std::weak_ptr<RidirirService> weak = weak_from_this();
  // Off the watchers' queue, on the shared utility queue: nobody waits on the re-arming and the notices.
  boost::asio::post(GlobalQueue::executor(ctx_, QueuePriority::utility), [weak, key] {
    auto self = weak.lock();
    if (!self) return;
    // Cancelled and started again: a file written anew by renaming is followed on its path.
    auto all = self->targets();
    auto without = all;
    without.erase(key);
    self->watchers_->watch(std::move(without));
    self->watchers_->watch(std::move(all));
    std::string session = key;
    if (session.ends_with(liveSuffix)) session.resize(session.size() - liveSuffix.size());
    std::vector<ViewerId> viewers = self->viewing_.read([&](const std::map<ViewerId, Viewing>& v) {
      std::vector<ViewerId> out;
      for (const auto& [viewer, viewing] : v)
        if (viewing.session == session) out.push_back(viewer);
      return out;
    });
    for (ViewerId viewer : viewers)
      if (self->isAuthed_(viewer)) self->send_(viewer, sm::RidirirChanged{session});
  });
}

// ---- the worker's events ----------------------------------------------------------------------

void RidirirService::relay(const RidirirPayload& payload) {
  const auto object = payload.object();
  if (payload.kind == "notice") {
    log("Ridirir · fim de turno avisado · " + rsd::payloadText(object, "title", 60));
    noticeHandler_(payload);
    return;
  }
  if (payload.kind == "error" || payload.kind == "result") {
    std::string line = "Ridirir · turno " + payload.kind;
    if (jr::text(object, "text")) line += ": " + rsd::payloadText(object, "text", 120);
    log(line);
  }
  const auto subscribers = subscribers_.get();
  const auto message = sm::RidirirEvent::of(payload);
  for (ViewerId viewer : subscribers)
    if (isAuthed_(viewer)) send_(viewer, message);
}

// ---- bells and departures ---------------------------------------------------------------------

void RidirirService::wakeIfRinging(const std::filesystem::path& bells) {
  if (!installer_->isInstalled()) return;
  auto text = Files::read(bells, 1u << 20);
  if (!text) return;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(*text, ec);
  if (ec || !parsed.is_array() || parsed.as_array().empty()) return;
  log("Ridirir · " + std::to_string(parsed.as_array().size()) + " sino(s) ligado(s) · acordando o daemon");
  auto runner = runner_;
  boost::asio::co_spawn(
      ctx_,
      [runner]() -> boost::asio::awaitable<void> {
        (void)co_await runner->request(RidirirCommand{"list", std::nullopt, std::nullopt, 1, {}, std::nullopt});
      },
      boost::asio::detached);
}

void RidirirService::forget(ViewerId viewer) {
  subscribers_.with([&](std::set<ViewerId>& s) { s.erase(viewer); });
  const bool viewed = viewing_.with([&](std::map<ViewerId, Viewing>& v) { return v.erase(viewer) > 0; });
  install_.with([&](std::optional<Install>& i) {
    if (i) i->listeners.erase(viewer);
  });
  if (viewed) rewatch();
}

}  // namespace corvane
