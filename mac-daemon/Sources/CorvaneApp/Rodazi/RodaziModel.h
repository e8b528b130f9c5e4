#pragma once
// The model behind the assistant's section of the host window: what the
// instance folder holds (configuration, skills, recipes, toolsets, connectors,
// MCP status, archived conversations), the worker's live activity, the judge
// providers' keys (masked only), the owner's cloud account, the install state
// of the runtime and of the local model, and the operations the section's
// pages call: installs, instance commands one at a time, toolsets, per-app
// script policies with permission priming, skills and recipes.
//
// Main queue only. Every property is observable: an assignment of an equal
// value is stored silently, an in-place edit always announces once, and the
// installer references, the skills service and the callbacks announce every
// assignment. Checks of the account are numbered and only the newest one's
// outcome is applied, so an older answer that arrives late never overwrites
// what a newer check (or the forgetting of the token) decided. Background work
// (commands, priming, installs, skills calls) holds the model weakly where it
// writes back, so a released model drops late results.
#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Cloud/CloudAccess.h"
#include "CorvaneApp/Rodazi/InstanceLauncher.h"
#include "CorvaneCore/Cloud/VornCloudAccount.h"
#include "CorvaneCore/Cloud/VornCloudRecords.h"
#include "CorvaneCore/Link/HostAccountPresentation.h"
#include "CorvaneCore/Observed.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneCore/ThreadPriority.h"
#include "CorvaneEngine/Rodazi/ConnectorCatalog.h"
#include "CorvaneEngine/Rodazi/MCPServerDraft.h"
#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "CorvaneEngine/Rodazi/RodaziInstaller.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"
#include "CorvaneEngine/Rodazi/SkillCatalog.h"
#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"
#include "CorvaneEngine/Rodazi/VevudaroInstaller.h"

namespace platform {
class ProcessRunner;
class SecretStore;
class UserDefaults;
class Workspace;
}  // namespace platform

namespace corvane {

class PermissionAuthority;
class SkillsService;

// Handing the model an installer or the skills service is always news, even
// when it is the one it already held.
template <>
struct ChangeTest<std::shared_ptr<RodaziInstaller>> {
  static bool equal(const std::shared_ptr<RodaziInstaller>&, const std::shared_ptr<RodaziInstaller>&) { return false; }
};
template <>
struct ChangeTest<std::shared_ptr<VevudaroInstaller>> {
  static bool equal(const std::shared_ptr<VevudaroInstaller>&, const std::shared_ptr<VevudaroInstaller>&) {
    return false;
  }
};
template <>
struct ChangeTest<std::shared_ptr<SkillsService>> {
  static bool equal(const std::shared_ptr<SkillsService>&, const std::shared_ptr<SkillsService>&) { return false; }
};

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
  static constexpr std::string_view newerArchiveText =
      "This version of Wendrel Host cannot read her newer conversations yet. Update Wendrel Host to see them.";
  static constexpr std::string_view askingText = "Asking macOS\u2026";
  static constexpr std::string_view approvedBy = "Mac panel";
  static constexpr std::string_view vevudaroWishKey = "vorn.rodazi.vevudaro";
  static constexpr int32_t sessionLimit = 60;
  static constexpr std::size_t activityLimit = 400;
  static constexpr std::size_t logLineLimit = 1500;   // characters of a command's outcome in the host log
  static constexpr std::size_t workingTextLimit = 80;  // characters of the request in "Working on: "
  static constexpr double commandTimeout = 330;        // seconds
  // A cloud model name handed to the instance's tool as one word.
  static constexpr std::size_t longestModelName = 128;

  struct Setup {
    // Where checks and background results land; unset: no check or task can start (the placeholder).
    std::optional<boost::asio::any_io_executor> main;
    // Where the permission requests run, off the main queue; none: a thread of their own.
    std::optional<boost::asio::any_io_executor> work;
    // The service's address, the session and the stored token.
    std::optional<CloudAccess> cloud;
    // Where the account token is forgotten and, unless `keys` is given, the providers' keys live.
    std::shared_ptr<platform::SecretStore> keychain;
    // The assistant's instance folder; none while the host runs no instance.
    std::optional<RodaziInstance> instance;
    std::set<std::string> enabledToolsets;
    std::map<std::string, std::string> scriptPolicies;
    std::shared_ptr<PermissionAuthority> permissionAuthority;
    // The running package, whose resources may hold the runtime folder "zozidud".
    std::optional<std::filesystem::path> package;
    // Finds apps by bundle identifier and opens System Settings.
    std::shared_ptr<platform::Workspace> workspace;
    // Where the wish for the local model is kept.
    std::shared_ptr<platform::UserDefaults> defaults;
    // Runs the instance's tool; none: a runner of the model's own.
    std::shared_ptr<platform::ProcessRunner> processes;
    // Runs blocking work (an instance command, the app listing) off the main queue; unset: a thread of its own.
    std::function<void(std::function<void()>)> runBlocking;
    // Whether the host has Full Disk Access; unset: the host's own probe.
    std::function<bool()> fullDiskAccess;
    // The judge providers' keys; none: the keychain above.
    std::shared_ptr<platform::SecretStore> keys;
  };

  // The placeholder the host window starts with: no instance, no account, no checks.
  static std::shared_ptr<RodaziModel> placeholder();
  static std::shared_ptr<RodaziModel> make(Setup setup);

  std::shared_ptr<ObservationRegistrar> registrar = ObservationRegistrar::make();

  // The properties in the order the section's pages know them.
  const std::optional<RodaziInstance> instance;
  Observed<std::optional<InstanceConfig>> config{registrar, "config"};
  Observed<std::vector<Skill>> skills{registrar, "skills"};
  Observed<std::vector<Recipe>> recipes{registrar, "recipes"};
  Observed<std::optional<ToolsetCatalog>> toolsets{registrar, "toolsets"};
  Observed<std::set<std::string>> enabledToolsets{registrar, "enabledToolsets"};
  Observed<std::map<std::string, std::string>> scriptPolicies{registrar, "scriptPolicies"};
  Observed<std::vector<ResolvedConnector>> connectors{registrar, "connectors"};
  Observed<std::vector<SessionSummary>> sessions{registrar, "sessions"};
  Observed<std::optional<std::string>> sessionsNote{registrar, "sessionsNote"};
  Observed<std::optional<RodaziBrainRunning>> brain{registrar, "brain"};
  Observed<std::optional<MCPStatus>> mcpStatus{registrar, "mcpStatus"};
  const std::optional<std::filesystem::path> zozidud;
  Observed<std::optional<std::string>> selectedSessionId{registrar, "selectedSessionId"};
  Observed<std::vector<SessionMessage>> transcript{registrar, "transcript"};
  Observed<std::vector<AgentActivity>> activity{registrar, "activity"};
  Observed<std::optional<std::string>> tlsFingerprint{registrar, "tlsFingerprint"};
  Observed<std::optional<OwnerVoiceprint>> voiceprint{registrar, "voiceprint"};
  Observed<std::optional<std::string>> loadError{registrar, "loadError"};
  Observed<std::optional<std::string>> commandOutput{registrar, "commandOutput"};
  Observed<bool> isRunningCommand{registrar, "isRunningCommand", false};
  Observed<CloudStatus> cloud{registrar, "cloud"};
  Observed<std::shared_ptr<RodaziInstaller>> installer{registrar, "installer"};
  Observed<RodaziInstaller::State> installState{registrar, "installState"};
  Observed<std::vector<std::string>> installLog{registrar, "installLog"};
  Observed<std::function<void()>> onInstalled{registrar, "onInstalled"};
  Observed<std::shared_ptr<VevudaroInstaller>> vevudaro{registrar, "vevudaro"};
  Observed<VevudaroInstaller::State> vevudaroState{registrar, "vevudaroState"};
  Observed<std::map<JudgeProvider, std::optional<std::string>>> keys{registrar, "keys"};
  Observed<std::optional<std::string>> keyProblem{registrar, "keyProblem"};
  ProviderKeyStore keyStore;  // fixed by the initialiser
  Observed<std::map<std::string, std::string>> permissionNotes{registrar, "permissionNotes"};
  const std::shared_ptr<PermissionAuthority> permissionAuthority;
  // The stored account token came or went.
  Observed<std::function<void()>> onCloudTokenChanged{registrar, "onCloudTokenChanged"};
  // The service named the owner's account, in a check that is still the latest one. The
  // status keeps its account from the last full check; the account answer comes here even
  // when the usage or the models question then failed.
  Observed<std::function<void(const VornCloudAccount&)>> onAccountAnswer{registrar, "onAccountAnswer"};
  // A line for the host log.
  Observed<std::function<void(const std::string&)>> onCommandFinished{registrar, "onCommandFinished"};
  // Every enabled toolset, ascending.
  Observed<std::function<void(const std::vector<std::string>&)>> onToolsetsChanged{registrar, "onToolsetsChanged"};
  Observed<std::function<void(const std::map<std::string, std::string>&)>> onScriptPoliciesChanged{
      registrar, "onScriptPoliciesChanged"};
  // The worker should start again with fresh arguments after its turn.
  Observed<std::function<void()>> onRelaunch{registrar, "onRelaunch"};
  Observed<std::shared_ptr<SkillsService>> skillsService{registrar, "skillsService"};
  Observed<SkillsReport> skillsReport{registrar, "skillsReport"};
  Observed<bool> fullDiskAccess{registrar, "fullDiskAccess", false};
  // The last policy other than off each app had during this run; written by setScriptPolicy only.
  Observed<std::map<std::string, ScriptPolicy>> lastOnPolicy{registrar, "lastOnPolicy"};

  // Full Disk Access, the cloud check and, once installed, every file of the instance.
  void refresh();
  // The newest conversations; a selection no longer listed is dropped.
  void reloadSessions();
  void select(std::optional<std::string> session);
  // One activity line of the worker; the newest 400 are kept.
  void record(AgentActivity entry);
  void refreshKeys();
  // Stores the typed key and wipes `typed`, whatever the outcome.
  void saveKey(std::string& typed, JudgeProvider provider);

  // Checks the account, its usage today and the offered models with the service.
  void refreshCloud();
  // Removes the stored token.
  void forgetCloudToken();
  void installRodazi();
  bool canInstallRodazi() const;
  void installVevudaro(bool remember);
  void attach(std::shared_ptr<RodaziInstaller> runtime);
  void attach(std::shared_ptr<VevudaroInstaller> pelicula);
  // Points the instance at the account's model when it names another one.
  void followCloudModel(const std::optional<std::string>& name);
  std::optional<MCPStatus::Server> mcpServerStatus(const Connector& connector) const;
  // A cloud model name that can go to the instance's tool as one argument.
  static bool isModelName(std::string_view name);

  // One instance command at a time; dropped without an instance or while one runs.
  void run(const InstanceCommand& command, bool relaunchOnSuccess);
  std::string processStatus() const;
  bool isWorking() const;
  std::optional<std::string> lastJudgeLine() const;
  bool runsCloudModel() const;

  void setToolset(const std::string& name, bool enabled);
  std::string toolsetsArgument() const;
  void setScriptPolicy(ScriptPolicy policy, const std::string& key);
  void openFullDiskAccessSettings();

  void scanSkills();
  void installSkill(const SkillOffer& offer);
  void removeSkill(const SkillOffer& offer);
  void removeRecipe(const std::string& name);

  // The Mac's workspace the model was given (the pages open and reveal files through it); none: nothing opens.
  const std::shared_ptr<platform::Workspace>& workspace() const { return setup_.workspace; }

 private:
  explicit RodaziModel(Setup setup);
  std::optional<std::string> storedToken() const;
  // The check with this number finished.
  bool land(uint64_t check, CloudStatus outcome, bool revoked);
  std::vector<SessionSummary> loadSessions(const SessionArchive& archive, std::optional<std::string>& note);
  void resolveConnectors();
  void primePermissions(const std::string& key);
  void finish(const InstanceCommand& command, bool relaunchOnSuccess, const InstanceLauncher::Result& result);
  // Runs `job` off the main queue; on a thread of its own, that thread takes `priority`.
  void inBackground(std::function<void()> job, QueuePriority priority = QueuePriority::unspecified) const;
  void log(const std::string& line) const;

  Setup setup_;
  uint64_t checks_ = 0;
};

}  // namespace corvane
