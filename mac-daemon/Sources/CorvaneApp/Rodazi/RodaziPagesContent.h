#pragma once
// What the pages of the assistant's section show beside the Overview, without
// Qt: the installed skills and the skills catalogue, the recipe book, the
// toolsets, the connectors with the MCP server cards, the archived
// conversations, the live activity and the judge providers' keys. The small
// view states that survive between drawings (the key drafts, the MCP server
// draft, the activity's scroll follower) live here too, so their rules are
// checked without a window.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Rodazi/RodaziSectionContent.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Rodazi/AgentActivity.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneEngine/Rodazi/ConnectorCatalog.h"
#include "CorvaneEngine/Rodazi/MCPServerDraft.h"
#include "CorvaneEngine/Rodazi/ProviderKeyStore.h"
#include "CorvaneEngine/Rodazi/RecipeCatalog.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SessionArchive.h"
#include "CorvaneEngine/Rodazi/ToolsetCatalog.h"

namespace corvane {

class RodaziModel;

// Locale and time zone of the pages' dates; empty: ICU's defaults.
struct RodaziClock {
  std::string locale;
  std::string timeZone;
};

struct RodaziSkillsContent {
  static constexpr std::string_view card = "Skills in the instance";
  static constexpr std::string_view none = "No skills found.";
  static constexpr std::string_view folderNote = "Edit a skill in the repo and run install.sh home; a fresh process picks it up.";

  struct Row {
    std::string name;
    std::optional<std::string> version;
    std::string description;
    std::filesystem::path file;
    bool divider = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  std::vector<Row> rows;
  std::optional<std::filesystem::path> folder;  // the instance's home/skills, with an instance

  static RodaziSkillsContent make(const RodaziModel& model);
  // "Open" hands the Mac only a regular file (not a link) inside the
  // instance's home/skills, so a downloaded skill cannot have the Mac open
  // something elsewhere.
  static bool mayOpen(const std::optional<RodaziInstance>& instance, const std::filesystem::path& file);
};

struct SkillsCatalogContent {
  static constexpr std::string_view notSetUp = "Rodazi is not set up on this Mac.";
  static constexpr std::string_view scanning = "Looking up skills for the apps on this Mac\u2026";
  static constexpr std::string_view noScan = "No scan yet.";
  static constexpr std::string_view scanButton = "Scan apps";
  static constexpr std::string_view footnote =
      "Installed skills are knowledge: Rodazi follows their method with her own tools and every change still asks "
      "you. Their scripts are never installed, and a new version is only a notice here.";

  enum class Action { install, update, remove };
  struct Offer {
    SkillOffer offer;
    RodaziBadge verdict;
    std::optional<RodaziBadge> pick;
    std::optional<RodaziBadge> installed;
    std::string source;  // the ZeltraHub source, or "N installs"
    std::optional<std::string> summary;
    std::optional<std::string> judge;
    std::optional<RodaziTintedLine> audit;
    std::optional<std::string> needs;
    std::vector<Action> actions;
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  struct App {
    std::string bundleId, name;
    bool fresh = false;
    std::vector<Offer> offers;
    friend bool operator==(const App&, const App&) = default;
  };

  std::string title;
  std::string status;
  bool spinner = false;
  bool scanEnabled = false;
  std::string scanHelp;
  std::optional<std::string> failure;
  std::vector<App> apps;

  static SkillsCatalogContent make(const SkillsReport& report, bool hasService, std::string_view registryName,
                                   const RodaziClock& clock = {});
  static std::string statusText(const SkillsReport& report, bool hasService, const RodaziClock& clock = {});
  // Rejected, with reasons whose last begins "AI reviewer:".
  static bool declined(const SkillOffer& offer);
  static Offer row(const SkillOffer& offer, const RodaziClock& clock = {});
  static std::string_view actionTitle(Action action);
};

struct RodaziRecipesContent {
  static constexpr std::string_view emptyCard = "Recipes";
  static constexpr std::string_view emptyText =
      "No recipes yet. Rodazi publishes one after a script that worked and is likely to be asked again.";
  static constexpr std::string_view bookNote =
      "A removed recipe is gone from her next look at the book. The seeds arrive with install.sh home.";
  static constexpr std::string_view confirmMessage =
      "Rodazi will write the script again the next time instead of running this recipe.";

  struct Row {
    std::string name, signature;
    std::vector<RodaziBadge> badges;
    std::string description, usage;
    bool divider = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct Group {
    std::string app;
    std::vector<Row> rows;
    friend bool operator==(const Group&, const Group&) = default;
  };
  bool empty = true;
  std::vector<Group> groups;
  std::optional<std::filesystem::path> book;

  static RodaziRecipesContent make(const RodaziModel& model, const RodaziClock& clock = {});
  // "1 run", "12 runs", then " · last " and the date when it ran.
  static std::string usage(const Recipe& recipe, const RodaziClock& clock = {});
  static std::string confirmTitle(std::string_view name) { return "Remove " + std::string(name) + "?"; }
};

struct RodaziToolsetsContent {
  static constexpr std::string_view alwaysNote =
      "Her window tools are always on. A command or file write flagged as dangerous is put to you in the chat "
      "first: allow it once, or deny it.";
  static constexpr std::string_view placeholderCard = "Toolsets";
  static constexpr std::string_view placeholderText = "Her toolsets show up here once Rodazi is installed.";
  static constexpr std::string_view placeholderNote =
      "toolsets.json is missing in the instance; run agent/install.sh home to export the registry.";
  static constexpr std::size_t mostToolNames = 12;

  struct Row {
    std::string name, size, description;
    std::optional<std::string> tools;
    bool on = false;
    friend bool operator==(const Row&, const Row&) = default;
  };
  struct Group {
    std::string title, note;
    std::vector<Row> rows;
    friend bool operator==(const Group&, const Group&) = default;
  };

  std::string intro;  // with the argument between backquotes, drawn as inline code
  std::vector<Group> groups;
  bool placeholder = true;

  static RodaziToolsetsContent make(const RodaziModel& model);
  // "N tools", else "N bundles".
  static std::string size(const Toolset& toolset);
  // The names for 1 to 12 tools; none otherwise.
  static std::optional<std::string> toolNames(const Toolset& toolset);
};

struct RodaziConnectorsContent {
  static constexpr std::string_view intro =
      "Connectors let Rodazi reach an app or a service through its API instead of its window: AppleScript for the "
      "Mac's own apps, MCP servers and built-in integrations. Wendrel lists the apps on this Mac and what each one "
      "can offer. For AppleScript, choose per app whether she asks you in the chat before each script, runs freely, "
      "or may not script it at all.";
  static constexpr std::string_view serversCard = "MCP servers in the instance";
  static constexpr std::string_view addCard = "Add any MCP server";
  static constexpr std::string_view appsCard = "Apps on this Mac";
  static constexpr std::string_view webCard = "Web services";
  static constexpr std::string_view noApps = "None of the catalogued apps is installed.";
  static constexpr std::string_view removeTitle = "Remove this MCP server from Rodazi?";
  static constexpr std::string_view removeMessage =
      "Her process restarts after the current turn without its tools. The account stays authorized on the "
      "service's side.";
  static constexpr std::string_view localNote =
      "A local server is a program Rodazi starts on this Mac and talks to over stdio.";
  static constexpr std::string_view remoteNote =
      "Remote servers sign in with OAuth: the login opens in your browser. A server that does not answer is not "
      "saved.";
  static constexpr std::string_view fullDiskOn = "Full Disk Access: on";
  static constexpr std::string_view fullDiskOff = "Full Disk Access: off \u2014 Rodazi reads the conversations only with it";
  static constexpr std::string_view onHelp = "Rodazi may use this app";
  static constexpr std::string_view offHelp = "Rodazi does not use this app";

  struct Output {
    std::string title;  // "Running" or "Last command"
    std::string text;
    friend bool operator==(const Output&, const Output&) = default;
  };
  struct Server {
    std::string name, kind;  // kind: "remote" or "local"
    std::optional<RodaziBadge> badge;
    std::string endpoint;
    std::optional<std::string> reason;
    friend bool operator==(const Server&, const Server&) = default;
  };
  struct Policy {
    bool picker = false;  // shown unless off
    ScriptPolicy policy = ScriptPolicy::ask;
    bool on = false;
    std::string help;
    std::string key;
    friend bool operator==(const Policy&, const Policy&) = default;
  };
  struct FullDisk {
    bool on = false;
    friend bool operator==(const FullDisk&, const FullDisk&) = default;
  };
  struct Row {
    ResolvedConnector connector;
    std::string title, kind;
    RodaziBadge status;
    std::optional<std::string> reason;
    std::optional<RodaziTintedLine> note;
    std::optional<RodaziTintedLine> permission;
    std::optional<FullDisk> fullDisk;
    std::optional<Policy> policy;
    bool connect = false;
    friend bool operator==(const Row&, const Row&) = default;
  };

  std::optional<Output> output;
  bool serversShown = false;
  std::optional<std::string> serversProblem;
  std::vector<Server> servers;
  std::vector<Row> apps;  // installed only
  bool noInstalledApps = false;
  std::vector<Row> web;
  // Every control that runs a command is enabled (no command runs).
  bool commandsEnabled = true;

  static RodaziConnectorsContent make(const RodaziModel& model);
  static RodaziBadge mcpBadge(MCPStatus::State state);
  static RodaziBadge statusBadge(const RodaziModel& model, const ResolvedConnector& connector);
  // Red with "denied", else orange with "turn on", else green; case-sensitive.
  static KitColor noteColor(std::string_view note);
  // What the usage switch sets when it turns on: the app's last policy, else allow.
  static ScriptPolicy turnedOn(const RodaziModel& model, const std::string& key);
  // "Add": an incomplete draft's sentence goes to the command output; a ready one runs with relaunch.
  static void add(RodaziModel& model, const MCPServerDraft& draft);
  // The confirmation's destructive button: runs the removal of the held name, then clears it.
  static void confirmRemoval(RodaziModel& model, std::optional<std::string>& removing);
  static std::string removeButton(const std::optional<std::string>& removing) {
    return "Remove " + removing.value_or("");
  }
};

struct RodaziSessionsContent {
  static constexpr std::string_view pattern = "d MMM HH:mm";
  static constexpr std::string_view retention = "Her conversations stay on this Mac with no time limit.";
  static constexpr std::string_view noSessions = "No sessions yet.";
  static constexpr std::string_view choose = "Choose a session to read its transcript.";
  static constexpr int listWidth = 250;

  // The title, or the id when the title is empty.
  static std::string title(const SessionSummary& session);
  // "5 Mar 14:05 · 12 msgs · 3 tools · 15230 tok", then " · $0.0123" with a cost.
  static std::string line(const SessionSummary& session, const RodaziClock& clock = {});
  // A transcript message's time of day in the locale's short time style ("2:05 PM", "14:05").
  static std::string timeOfDay(HostClock::WallTime when, const RodaziClock& clock = {});
  static KitColor tint(std::string_view role);
  // A message's tool calls in full, as stored; none when there are none.
  static std::optional<std::string> toolCalls(const SessionMessage& message);
  // None while a session is selected (the transcript shows, even empty); else the placeholder.
  static std::optional<std::string_view> placeholder(const RodaziModel& model);
};

struct RodaziActivityContent {
  static constexpr std::string_view empty =
      "Nothing yet. Every process start, turn, thought and tool call shows up here as it happens.";
  static constexpr int detailLines = 4;

  struct Glyph {
    std::string_view symbol;
    KitColor color;
  };
  static Glyph glyph(AgentActivity::Kind kind);
  // 6 lines in the regular weight for thoughts, 2 in the medium one otherwise.
  static int lines(AgentActivity::Kind kind);
  static bool medium(AgentActivity::Kind kind);
  static std::optional<std::string> duration(const AgentActivity& item);
  // The detail line as the entry carries it (a tool's arguments or result as their JSON text),
  // when it has a non-empty one.
  static std::optional<std::string> detail(const AgentActivity& item);
};

// Whether the activity list scrolls to its newest entry: on every change of
// the count after the first look, never on the first look itself, and not
// while the count stays the same (a full record of 400 that drops its oldest).
class ActivityFollow {
 public:
  // The count now; true when the list should scroll to its last entry.
  bool next(std::size_t count);
  // The list was shown anew (the page opened, or the first entry arrived).
  void restart() { seen_.reset(); }

 private:
  std::optional<std::size_t> seen_;
};

struct RodaziKeysContent {
  static constexpr std::string_view card = "Provider keys";
  static constexpr std::string_view intro =
      "Keys the host uses directly. They live in this Mac's Keychain and go nowhere else \u2014 not to config.json, "
      "not to the log, not to Rodazi's process. The TypeSafe key turns Jev into the judge beside her (calibrated "
      "decisions in milliseconds); without it, the Mac's own model judges, with no confidence.";
  static constexpr std::string_view placeholder = "Paste the key";
  static constexpr std::string_view saveButton = "Save";
  static constexpr std::string_view forgetButton = "Forget key";

  struct Card {
    JudgeProvider provider;
    std::string title, help;
    std::optional<std::string> stored;  // "Stored · " and the masked key
    bool saveEnabled = false;
    friend bool operator==(const Card&, const Card&) = default;
  };
  std::vector<Card> cards;
  std::optional<std::string> problem;

  static RodaziKeysContent make(const RodaziModel& model, const std::map<JudgeProvider, std::string>& drafts);
};

// The keys page's drafts: what the owner typed and has not stored yet. They
// live with the page only and never go anywhere but to the key store.
struct RodaziKeyDrafts {
  std::map<JudgeProvider, std::string> drafts;

  const std::string& draft(JudgeProvider provider) const;
  void type(JudgeProvider provider, std::string text);
  // "Save" is offered while the draft without surrounding spaces and tabs holds something.
  bool saveEnabled(JudgeProvider provider) const;
  // Saves the draft as typed (Return saves even an empty one); the draft is
  // cleared only when a stored key shows afterwards.
  void save(RodaziModel& model, JudgeProvider provider);
  // Forgets the stored key and the problem line.
  static void forget(RodaziModel& model, JudgeProvider provider);
};

}  // namespace corvane
