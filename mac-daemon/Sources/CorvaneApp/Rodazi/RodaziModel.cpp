#include "CorvaneApp/Rodazi/RodaziModel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <string.h>

#include <algorithm>
#include <thread>
#include <variant>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/Cloud/VornCloud.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Cloud/VornCloudClient.h"
#include "CorvaneCore/Services/PermissionPane.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "CorvaneEngine/Rodazi/FullDiskAccess.h"
#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneEngine/Rodazi/SkillsService.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/linux/ProcessRunner.h"

namespace corvane {

namespace {

struct CheckAnswer {
  std::optional<VornCloudClient::Failure> failure;
  std::optional<VornCloudAccount> account;  // the account question answered, whatever came after
  VornCloudUsage usage;
  std::vector<VornCloudModel> models;
};

// The three questions in order, stopping at the first failure.
boost::asio::awaitable<CheckAnswer> askService(const VornCloudClient& client) {
  CheckAnswer out;
  auto me = co_await client.me();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&me)) {
    out.failure = *f;
    co_return out;
  }
  out.account = std::get<VornCloudAccount>(std::move(me));
  auto usage = co_await client.usageToday();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&usage)) {
    out.failure = *f;
    co_return out;
  }
  out.usage = std::get<VornCloudUsage>(std::move(usage));
  auto models = co_await client.models();
  if (auto* f = std::get_if<VornCloudClient::Failure>(&models)) {
    out.failure = *f;
    co_return out;
  }
  out.models = std::get<std::vector<VornCloudModel>>(std::move(models));
  co_return out;
}

std::shared_ptr<platform::SecretStore> panelKeyBackend(const RodaziModel::Setup& setup) {
  if (setup.keys) return setup.keys;
  if (setup.keychain) return setup.keychain;
  // The placeholder keeps nothing beyond its own life.
  return std::make_shared<platform::MemorySecretStore>();
}

// The first `limit` characters (code points) of UTF-8 text.
std::string panelFirstCharacters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// Every line break as " ⏎ ", so one command makes one line of the host log.
std::string panelFoldedLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " \u23CE ";
      continue;
    }
    out += text[i];
  }
  return out;
}

// White space and line breaks as Unicode has them (a no-break space, a line separator).
std::string panelTrimmed(std::string_view text) { return std::string(jr::trimmed(text)); }

// A name from outside shown in the host log: control characters as "?", at most the longest name.
std::string panelPrintable(std::string_view text) {
  std::string out = panelFirstCharacters(text, RodaziModel::longestModelName);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string panelArchiveProblem(const SessionArchive::Failure& failure) {
  if (failure.kind == SessionArchive::Failure::Case::unsupportedViews)
    return "unsupported layout " + (failure.version ? std::to_string(*failure.version) : std::string("(none)"));
  return failure.message;
}

// Overwrites a typed secret's bytes before the text is let go.
void wipeTypedSecret(std::string& secret) {
  secret.resize(secret.capacity());
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

RodaziModel::RodaziModel(Setup setup)
    : instance(setup.instance),
      zozidud(setup.package ? RodaziInstaller::bundledZozidud(*setup.package) : std::nullopt),
      keyStore(panelKeyBackend(setup)),
      permissionAuthority(setup.permissionAuthority),
      setup_(std::move(setup)) {}

std::shared_ptr<RodaziModel> RodaziModel::placeholder() { return make({}); }

std::shared_ptr<RodaziModel> RodaziModel::make(Setup setup) {
  auto model = std::shared_ptr<RodaziModel>(new RodaziModel(std::move(setup)));
  auto& m = *model;
  CloudStatus start;
  start.tokenStored = m.storedToken().has_value();
  m.cloud = start;
  m.enabledToolsets = m.setup_.enabledToolsets;
  m.scriptPolicies = m.setup_.scriptPolicies;
  std::map<JudgeProvider, std::optional<std::string>> keys;
  for (auto provider : JudgeProviders::allCases) keys[provider] = std::nullopt;
  m.keys = std::move(keys);
  return model;
}

std::optional<std::string> RodaziModel::storedToken() const {
  return setup_.cloud ? setup_.cloud->currentToken() : std::nullopt;
}

void RodaziModel::refreshCloud() {
  const uint64_t check = ++checks_;
  auto token = storedToken();
  if (!token) {
    const bool had = cloud.get().tokenStored;
    cloud = CloudStatus{};
    if (auto& changed = onCloudTokenChanged.get(); had && changed) changed();
    return;
  }
  auto status = cloud.get();
  status.tokenStored = true;
  status.issue.reset();
  status.problem.reset();
  status.isChecking = setup_.main.has_value();
  cloud = status;
  if (!setup_.main) return;
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  auto client = setup_.cloud->client(std::move(*token));
  boost::asio::co_spawn(
      *setup_.main,
      [weak, client = std::move(client), check]() -> boost::asio::awaitable<void> {
        auto answer = co_await askService(client);
        auto self = weak.lock();
        if (!self) co_return;
        CloudStatus outcome = self->cloud.get();
        outcome.isChecking = false;
        bool revoked = false;
        if (!answer.failure) {
          outcome.account = answer.account;
          outcome.usage = std::move(answer.usage);
          outcome.models = std::move(answer.models);
          outcome.problem.reset();
          outcome.issue.reset();
        } else if (answer.failure->kind == VornCloudClient::Failure::Kind::http) {
          outcome.problem = std::string(answeredPrefix) + std::to_string(answer.failure->status) + ".";
          outcome.issue = HostAccountIssue::other;
        } else if (answer.failure->kind == VornCloudClient::Failure::Kind::unreachable) {
          outcome.problem = std::string(unreachablePrefix) + answer.failure->message;
          outcome.issue = HostAccountIssue::unreachable;
        } else {
          revoked = true;
        }
        const bool answered = !answer.failure;
        std::optional<std::string> accountModel = answered ? outcome.account->model : std::nullopt;
        if (!self->land(check, std::move(outcome), revoked)) co_return;
        // A token refused by the usage or models question names no account any more.
        if (answer.account && !revoked)
          if (auto& named = self->onAccountAnswer.get()) named(*answer.account);
        if (answered) self->followCloudModel(accountModel);
      },
      boost::asio::detached);
}

bool RodaziModel::land(uint64_t check, CloudStatus outcome, bool revoked) {
  // A newer check, or the token's removal, has decided since this one started.
  if (check != checks_) return false;
  if (!revoked) {
    cloud = std::move(outcome);
    return true;
  }
  auto status = cloud.get();
  status.isChecking = false;
  cloud = status;
  forgetCloudToken();
  status = cloud.get();
  status.problem = std::string(revokedText);
  status.issue = HostAccountIssue::invalid;
  cloud = status;
  return true;
}

void RodaziModel::forgetCloudToken() {
  // A check still under way was about the token that is going now.
  ++checks_;
  std::optional<int32_t> kept;
  if (setup_.keychain) kept = VornCloudCredential::clear(*setup_.keychain);
  if (!kept) {
    cloud = CloudStatus{};
    if (auto& changed = onCloudTokenChanged.get()) changed();
    return;
  }
  const std::string code = std::to_string(*kept);
  // The keychain's own words for the status.
  const std::string message = platform::SecretStore::describe(*kept);
  log("Vorn Cloud: o chaveiro não apagou o token · " + code + " · " + message);
  auto status = cloud.get();
  status.isChecking = false;
  status.problem = std::string(keptPrefix) + message;
  cloud = status;
  status.issue = HostAccountIssue::other;
  cloud = status;
}

void RodaziModel::log(const std::string& line) const {
  if (auto& finished = onCommandFinished.get()) finished(line);
}

void RodaziModel::inBackground(std::function<void()> job, QueuePriority priority) const {
  if (setup_.runBlocking) {
    setup_.runBlocking(std::move(job));
    return;
  }
  std::thread([job = std::move(job), priority] {
    if (priority != QueuePriority::unspecified) ThreadPriority::applyToThisThread(priority, "vorn.rodazi.cmd");
    job();
  }).detach();
}

// MARK: the instance's files

void RodaziModel::refresh() {
  fullDiskAccess = setup_.fullDiskAccess ? setup_.fullDiskAccess() : FullDiskAccess::isGranted();
  refreshCloud();
  if (!instance || !instance->isInstalled()) return;
  loadError = std::nullopt;
  auto loaded = InstanceConfig::load(instance->configFile());
  if (loaded) config = std::move(loaded.value());
  else loadError = "config.yaml: " + loaded.error().description;
  skills = SkillCatalog::load(instance->skillsDirectory());
  recipes = RecipeCatalog::load(instance->recipesFile());
  brain = instance->brainRunning();
  mcpStatus = MCPStatus::load(instance->mcpStatusFile());
  if (!zozidud) {
    toolsets = std::nullopt;
  } else {
    auto catalog = ToolsetCatalog::load(RodaziInstaller::toolsetsFile(*zozidud));
    toolsets = catalog ? std::optional<ToolsetCatalog>(std::move(catalog.value())) : std::nullopt;
  }
  resolveConnectors();
  reloadSessions();
}

std::vector<SessionSummary> RodaziModel::loadSessions(const SessionArchive& archive,
                                                      std::optional<std::string>& note) {
  if (!archive.exists()) return {};
  auto listed = archive.sessions(sessionLimit);
  if (auto* failure = std::get_if<SessionArchive::Failure>(&listed)) {
    if (failure->kind == SessionArchive::Failure::Case::unsupportedViews) note = std::string(newerArchiveText);
    else loadError = "brain.db: " + panelArchiveProblem(*failure);
    return {};
  }
  return std::get<std::vector<SessionSummary>>(std::move(listed));
}

void RodaziModel::reloadSessions() {
  if (!instance) return;
  // The note is cleared and found again in one assignment, so an archive that is still too new
  // notifies nobody.
  std::optional<std::string> note;
  auto listed = loadSessions(SessionArchive(instance->brainDatabase()), note);
  sessionsNote = std::move(note);
  sessions = std::move(listed);
  const auto& selected = selectedSessionId.get();
  if (!selected) return;
  const auto& shown = sessions.get();
  if (std::none_of(shown.begin(), shown.end(), [&](const SessionSummary& s) { return s.id == *selected; })) {
    selectedSessionId = std::nullopt;
    transcript = std::vector<SessionMessage>{};
  }
}

void RodaziModel::select(std::optional<std::string> session) {
  selectedSessionId = session;
  if (!instance || !session) {
    transcript = std::vector<SessionMessage>{};
    return;
  }
  auto read = SessionArchive(instance->brainDatabase()).messages(*session);
  if (auto* failure = std::get_if<SessionArchive::Failure>(&read)) {
    transcript = std::vector<SessionMessage>{};
    loadError = "brain.db: " + panelArchiveProblem(*failure);
    return;
  }
  transcript = std::get<std::vector<SessionMessage>>(std::move(read));
}

void RodaziModel::record(AgentActivity entry) {
  activity.mutate([&](std::vector<AgentActivity>& list) { list.push_back(std::move(entry)); });
  if (activity.get().size() <= activityLimit) return;
  activity.mutate([](std::vector<AgentActivity>& list) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - activityLimit));
  });
}

void RodaziModel::refreshKeys() {
  std::map<JudgeProvider, std::optional<std::string>> masked;
  for (auto provider : JudgeProviders::allCases) masked[provider] = keyStore.masked(provider);
  keys = std::move(masked);
}

void RodaziModel::saveKey(std::string& typed, JudgeProvider provider) {
  auto failure = keyStore.store(typed, provider);
  wipeTypedSecret(typed);
  if (!failure) {
    keyProblem = std::nullopt;
  } else if (failure->kind == ProviderKeyStore::Failure::Kind::malformed) {
    keyProblem = "That does not look like a key (at least " + std::to_string(ProviderKeyStore::minimumLength) +
                 " characters, no spaces).";
  } else {
    keyProblem = "The Keychain refused the key: " + platform::SecretStore::describe(failure->status);
  }
  refreshKeys();
}

// MARK: installs, the cloud's model, MCP status

void RodaziModel::installRodazi() {
  auto runtime = installer.get();
  if (!runtime || runtime->isRunning() || !setup_.main) return;
  // The install holds the model to its end: its outcome is the owner's to see.
  boost::asio::co_spawn(
      *setup_.main,
      [self = shared_from_this(), runtime]() -> boost::asio::awaitable<void> {
        const bool installed = co_await runtime->install();
        self->installState = runtime->state();
        self->installLog = runtime->log();
        if (auto& done = self->onInstalled.get(); installed && done) done();
      },
      boost::asio::detached);
}

bool RodaziModel::canInstallRodazi() const {
  const auto& runtime = installer.get();
  return runtime && !runtime->isRunning();
}

void RodaziModel::installVevudaro(bool remember) {
  if (remember && setup_.defaults) setup_.defaults->set(vevudaroWishKey, true);
  auto local = vevudaro.get();
  if (!local || local->isRunning() || !setup_.main) return;
  boost::asio::co_spawn(
      *setup_.main,
      [self = shared_from_this(), local]() -> boost::asio::awaitable<void> {
        co_await local->install();
        self->vevudaroState = local->state();
      },
      boost::asio::detached);
}

void RodaziModel::attach(std::shared_ptr<RodaziInstaller> runtime) {
  installer = runtime;
  if (!runtime) return;
  installState = runtime->state();
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  std::weak_ptr<RodaziInstaller> source = runtime;
  runtime->onState = [weak, source, main = setup_.main](const RodaziInstaller::State& state) {
    if (!main) return;
    boost::asio::post(*main, [weak, source, state] {
      auto self = weak.lock();
      if (!self) return;
      self->installState = state;
      if (auto runtime = source.lock()) self->installLog = runtime->log();
    });
  };
}

void RodaziModel::attach(std::shared_ptr<VevudaroInstaller> pelicula) {
  vevudaro = pelicula;
  if (!pelicula) return;
  vevudaroState = pelicula->state();
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  pelicula->onState = [weak, main = setup_.main](const VevudaroInstaller::State& state) {
    if (!main) return;
    boost::asio::post(*main, [weak, state] {
      if (auto self = weak.lock()) self->vevudaroState = state;
    });
  };
}

bool RodaziModel::isModelName(std::string_view name) {
  if (name.empty() || name.size() > longestModelName || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._:/@+-").find(c) != std::string_view::npos;
  });
}

void RodaziModel::followCloudModel(const std::optional<std::string>& name) {
  if (!name) return;
  const auto model = panelTrimmed(*name);
  if (model.empty()) return;
  if (!instance || !instance->isInstalled()) return;
  const auto& current = config.get();
  if (!current || !current->model || *current->model == model) return;
  if (isRunningCommand.get()) return;
  // The name comes from the service and becomes a word of the instance's tool: only a plain
  // model name gets there, never something the tool could read as an option.
  if (!isModelName(model)) {
    log("painel · modelo da nuvem ignorado (nome inválido): " + panelPrintable(model));
    return;
  }
  run(InstanceCommand::setModel(model, instance->configFile(), VornCloud::defaultURL()), true);
}

std::optional<MCPStatus::Server> RodaziModel::mcpServerStatus(const Connector& connector) const {
  const auto& status = mcpStatus.get();
  if (!status) return std::nullopt;
  const MCPStatus::Server* found = nullptr;
  switch (connector.kind.type) {
    case ConnectorKind::Case::mcpRemote:
      found = status->server(connector.id);
      break;
    case ConnectorKind::Case::mcpCatalog:
      found = status->server(connector.kind.value);
      if (!found) found = status->server(connector.id);
      break;
    default:
      break;
  }
  return found ? std::optional<MCPStatus::Server>(*found) : std::nullopt;
}

// MARK: instance commands

void RodaziModel::run(const InstanceCommand& command, bool relaunchOnSuccess) {
  if (!instance || isRunningCommand.get() || !setup_.main) return;
  isRunningCommand = true;
  const std::string title = command.title();
  commandOutput = "Running " + title +
                  (command.opensBrowser() ? "\u2026 A remote server opens the browser for you to sign in." : "\u2026");
  auto runner = setup_.processes ? setup_.processes : std::make_shared<platform::ProcessRunner>();
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  // The time-out item runs on the shared queue of default priority, apart from the blocked reader.
  InstanceLauncher::TimeOuts timeOuts = InstanceLauncher::ownTimer();
  if (setup_.work)
    timeOuts = [work = *setup_.work](HostClock::duration after, std::function<void()> fire) -> InstanceLauncher::Cancel {
      auto item = std::make_shared<Scheduled>(schedule(work, after, std::move(fire)));
      return [item] { item->cancel(); };
    };
  inBackground([weak, main = *setup_.main, runner, launcher = instance->toolLauncher().string(), command,
                relaunchOnSuccess, timeOuts = std::move(timeOuts)] {
    auto result = InstanceLauncher::run(*runner, launcher, command.arguments, commandTimeout, timeOuts);
    boost::asio::post(main, [weak, command, relaunchOnSuccess, result = std::move(result)] {
      if (auto self = weak.lock()) self->finish(command, relaunchOnSuccess, result);
    });
  }, QueuePriority::userInitiated);
}

void RodaziModel::finish(const InstanceCommand& command, bool relaunchOnSuccess,
                         const InstanceLauncher::Result& result) {
  isRunningCommand = false;
  auto summary = result.summary();
  commandOutput = summary;
  log("painel · " + command.title() + " \u2192 " + panelFirstCharacters(panelFoldedLines(summary), logLineLimit));
  refresh();
  if (result.status == 0 && !result.timedOut && relaunchOnSuccess)
    if (auto& relaunch = onRelaunch.get()) relaunch();
}

std::string RodaziModel::processStatus() const {
  using Kind = AgentActivity::Kind;
  const auto& list = activity.get();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    switch (it->kind) {
      case Kind::process: return "Starting (" + it->text + ")";
      case Kind::ready: return "Ready · " + it->text;
      case Kind::turnStarted: return "Working on: " + panelFirstCharacters(it->text, workingTextLimit);
      case Kind::turnEnded: return "Idle · last turn " + it->text;
      case Kind::error: return "Error · " + it->text;
      default: break;
    }
  }
  if (!instance || !instance->isInstalled()) return "Not set up";
  return "Not running yet · starts with the first message";
}

bool RodaziModel::isWorking() const {
  using Kind = AgentActivity::Kind;
  const auto& list = activity.get();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->kind == Kind::turnStarted || it->kind == Kind::turnEnded || it->kind == Kind::error)
      return it->kind == Kind::turnStarted;
  return false;
}

std::optional<std::string> RodaziModel::lastJudgeLine() const {
  const auto& list = activity.get();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->kind == AgentActivity::Kind::judge) return it->text;
  return std::nullopt;
}

bool RodaziModel::runsCloudModel() const {
  const auto& account = cloud.get().account;
  if (!account || !account->model) return true;
  const auto& current = config.get();
  return current && current->model && *current->model == *account->model;
}

// MARK: toolsets, script policies, connectors, permissions

void RodaziModel::setToolset(const std::string& name, bool enabled) {
  if (ToolsetCatalog::alwaysOn().contains(name)) return;
  enabledToolsets.mutate([&](std::set<std::string>& on) {
    if (enabled) on.insert(name);
    else on.erase(name);
  });
  if (auto& changed = onToolsetsChanged.get()) {
    const auto& on = enabledToolsets.get();
    changed(std::vector<std::string>(on.begin(), on.end()));
  }
  resolveConnectors();
}

std::string RodaziModel::toolsetsArgument() const {
  const auto& current = config.get();
  return ToolsetCatalog::argument(enabledToolsets.get(),
                                  current ? current->activeMCPServerNames : std::vector<std::string>{});
}

void RodaziModel::setScriptPolicy(ScriptPolicy policy, const std::string& key) {
  const auto& stored = scriptPolicies.get();
  const auto before = stored.find(key);
  const bool wasOn = before != stored.end() && (before->second == "ask" || before->second == "allow");
  if (policy != ScriptPolicy::off)
    lastOnPolicy.mutate([&](std::map<std::string, ScriptPolicy>& last) { last[key] = policy; });
  scriptPolicies.mutate(
      [&](std::map<std::string, std::string>& all) { all[key] = std::string(ScriptPolicies::rawValue(policy)); });
  if (auto& changed = onScriptPoliciesChanged.get()) changed(scriptPolicies.get());
  resolveConnectors();
  if (policy == ScriptPolicy::off) permissionNotes.mutate([&](std::map<std::string, std::string>& notes) { notes.erase(key); });
  else if (!wasOn) primePermissions(key);
}

void RodaziModel::resolveConnectors() {
  std::set<std::string> servers;
  if (const auto& current = config.get())
    for (const auto& server : current->mcpServers) servers.insert(server.name);
  auto workspace = setup_.workspace;
  connectors = ConnectorCatalog::resolve(
      [workspace](const std::string& bundleId) { return workspace && workspace->urlForApplication(bundleId); },
      servers, scriptPolicies.get());
}

void RodaziModel::primePermissions(const std::string& key) {
  auto authority = permissionAuthority;
  if (!authority || !setup_.main) return;
  permissionNotes.mutate([&](std::map<std::string, std::string>& notes) { notes[key] = std::string(askingText); });
  std::weak_ptr<RodaziModel> weak = weak_from_this();
  // The requests run off the main queue (they look up and open apps); the note and its log line
  // are written back on it.
  auto priming = [weak, key, authority, main = *setup_.main]() -> boost::asio::awaitable<void> {
    auto reports = co_await PermissionPriming::prime(key, *authority);
    boost::asio::post(main, [weak, key, text = PermissionPriming::describe(reports)] {
      auto self = weak.lock();
      if (!self) return;
      self->permissionNotes.mutate([&](std::map<std::string, std::string>& notes) { notes[key] = text; });
      self->log("painel · permissões de " + key + " \u2192 " + text);
    });
  };
  if (setup_.work) {
    boost::asio::co_spawn(*setup_.work, std::move(priming), boost::asio::detached);
    return;
  }
  std::thread([priming = std::move(priming)]() mutable {
    boost::asio::io_context own;
    boost::asio::co_spawn(own, std::move(priming), boost::asio::detached);
    own.run();
  }).detach();
}

void RodaziModel::openFullDiskAccessSettings() {
  const auto address = PermissionPanes::settingsURL(PermissionPane::fullDiskAccess);
  if (!address.empty() && setup_.workspace) setup_.workspace->openURL(address);
}

// MARK: skills and recipes

void RodaziModel::scanSkills() {
  auto service = skillsService.get();
  if (!service || !setup_.main) return;
  // The listing reads every application bundle: off the main queue. The task holds the service only.
  inBackground([service, workspace = setup_.workspace, main = *setup_.main] {
    auto apps = workspace ? InstalledApps::all(*workspace) : std::vector<SkillApp>{};
    boost::asio::co_spawn(
        main,
        [service, apps = std::move(apps)]() mutable -> boost::asio::awaitable<void> {
          co_await service->scan(std::move(apps));
        },
        boost::asio::detached);
  });
}

void RodaziModel::installSkill(const SkillOffer& offer) {
  auto service = skillsService.get();
  if (!service || !setup_.main) return;
  boost::asio::co_spawn(
      *setup_.main,
      [service, id = offer.id, hash = offer.hash]() -> boost::asio::awaitable<void> {
        co_await service->install(id, hash, std::string(approvedBy));
      },
      boost::asio::detached);
}

void RodaziModel::removeSkill(const SkillOffer& offer) {
  auto service = skillsService.get();
  if (!service || !setup_.main) return;
  boost::asio::co_spawn(
      *setup_.main, [service, id = offer.id]() -> boost::asio::awaitable<void> { co_await service->remove(id); },
      boost::asio::detached);
}

void RodaziModel::removeRecipe(const std::string& name) {
  if (!instance) return;
  const auto file = instance->recipesFile();
  const auto removal = RecipeCatalog::remove(name, file);
  switch (removal.outcome) {
    // Nothing to remove is no failure: it is said as a removal.
    case RecipeCatalog::Removal::Outcome::removed:
    case RecipeCatalog::Removal::Outcome::nothing:
      log("painel · receita " + name + " removida");
      break;
    case RecipeCatalog::Removal::Outcome::failed:
      log("painel · receita " + name + " não removida: " + removal.failure);
      break;
  }
  recipes = RecipeCatalog::load(file);
}

}  // namespace corvane
