#include "CorvaneApp/Rodazi/RodaziPagesContent.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>

#include "CorvaneApp/Dashboard/DashDates.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"
#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneEngine/Rodazi/PermissionPriming.h"
#include "CorvaneCore/Format.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string pagesJoined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

HostClock::WallTime pagesInstant(double unixSeconds) {
  return HostClock::WallTime(std::chrono::duration_cast<HostClock::WallTime::duration>(
      std::chrono::duration<double>(unixSeconds)));
}

// A whole number with the locale's digit grouping ("1,234" in English).
std::string pagesGrouped(int64_t n, std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(where, status));
  if (U_FAILURE(status) || !format) return std::to_string(n);
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(n), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool pagesInside(const fs::path& folder, const fs::path& file) {
  const auto f = folder.lexically_normal();
  const auto normal = file.lexically_normal();
  auto it = normal.begin();
  const auto end = normal.end();
  for (const auto& part : f) {
    if (part.empty()) continue;
    if (it == end || *it != part) return false;
    ++it;
  }
  return it != end;
}

}  // namespace

// MARK: skills

RodaziSkillsContent RodaziSkillsContent::make(const RodaziModel& model) {
  RodaziSkillsContent c;
  for (const auto& skill : model.skills.get())
    c.rows.push_back({skill.name, skill.version, skill.description, skill.file, !c.rows.empty()});
  if (model.instance) c.folder = model.instance->skillsDirectory();
  return c;
}

bool RodaziSkillsContent::mayOpen(const std::optional<RodaziInstance>& instance, const fs::path& file) {
  if (!instance) return false;
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return false;
  // Links on the way (a linked skill folder) are resolved before the test.
  const auto folder = fs::canonical(instance->skillsDirectory(), ec);
  if (ec) return false;
  const auto real = fs::canonical(file, ec);
  if (ec) return false;
  return pagesInside(folder, real);
}

// MARK: the skills catalogue

bool SkillsCatalogContent::declined(const SkillOffer& offer) {
  return offer.verdict == SkillVerdict::rejected && !offer.reasons.empty() &&
         offer.reasons.back().starts_with("AI reviewer:");
}

std::string_view SkillsCatalogContent::actionTitle(Action action) {
  switch (action) {
    case Action::install: return "Install";
    case Action::update: return "Update";
    case Action::remove: return "Remove";
  }
  return {};
}

std::string SkillsCatalogContent::statusText(const SkillsReport& report, bool hasService, const RodaziClock& clock) {
  if (!hasService) return std::string(notSetUp);
  if (report.scanning) return std::string(scanning);
  if (!report.scannedAt) return std::string(noScan);
  const auto skills = report.offers().size();
  const auto apps = report.apps.size();
  return std::to_string(skills) + " skill" + (skills == 1 ? "" : "s") + " for " + std::to_string(apps) + " app" +
         (apps == 1 ? "" : "s") + " \u00b7 scanned " +
         DashDates::dateAndTime(*report.scannedAt, clock.locale, clock.timeZone);
}

SkillsCatalogContent::Offer SkillsCatalogContent::row(const SkillOffer& offer, const RodaziClock& clock) {
  Offer o;
  o.offer = offer;
  if (declined(offer)) {
    o.verdict = {"declined by AI reviewer", KitColor::red};
  } else {
    switch (offer.verdict) {
      case SkillVerdict::clean: o.verdict = {"audit clean", KitColor::green}; break;
      case SkillVerdict::warning: o.verdict = {"audit warning", KitColor::orange}; break;
      case SkillVerdict::rejected: o.verdict = {"rejected by audit", KitColor::red}; break;
      case SkillVerdict::unknown: o.verdict = {"audit unavailable", KitColor::secondary}; break;
    }
  }
  if (offer.pick.value_or(false)) o.pick = RodaziBadge{"best for this app", KitColor::blue};
  if (offer.installed)
    o.installed = offer.update ? RodaziBadge{"new version", KitColor::orange} : RodaziBadge{"installed", KitColor::green};
  o.source = ZeltraHubSkill::isValidId(offer.id) ? offer.source
                                                 : pagesGrouped(offer.installs, clock.locale) + " installs";
  if (!offer.summary.empty()) o.summary = offer.summary;
  if (offer.judge) o.judge = "AI reviewer: " + *offer.judge;
  const bool installable = isInstallable(offer.verdict);
  if (!offer.reasons.empty())
    o.audit = RodaziTintedLine{"Audit: " + pagesJoined(offer.reasons, " \u00b7 "),
                               installable ? KitColor::orange : KitColor::red};
  if (!offer.needs.empty()) o.needs = "Needs: " + pagesJoined(offer.needs, " \u00b7 ");
  if (offer.installed) {
    if (offer.update && offer.hash && installable) o.actions.push_back(Action::update);
    o.actions.push_back(Action::remove);
  } else if (installable && offer.hash) {
    o.actions.push_back(Action::install);
  }
  return o;
}

SkillsCatalogContent SkillsCatalogContent::make(const SkillsReport& report, bool hasService,
                                                std::string_view registryName, const RodaziClock& clock) {
  SkillsCatalogContent c;
  const std::string name(registryName);
  c.title = "From " + name + " and ZeltraHub";
  c.status = statusText(report, hasService, clock);
  c.spinner = report.scanning;
  c.scanEnabled = !report.scanning && hasService;
  c.scanHelp = "Looks up skills on " + name + " and ZeltraHub for the apps on this Mac. App names go to " + name +
               ", and the skills' public text to the AI reviewer through Wendrel; nothing personal leaves the Mac.";
  if (report.result && !report.result->ok && report.result->error) c.failure = *report.result->error;
  for (const auto& app : report.apps) {
    App a{app.bundleId, app.name, false, {}};
    for (const auto& f : report.fresh)
      if (f == app.bundleId) a.fresh = true;
    for (const auto& offer : app.skills) a.offers.push_back(row(offer, clock));
    c.apps.push_back(std::move(a));
  }
  return c;
}

// MARK: recipes

std::string RodaziRecipesContent::usage(const Recipe& recipe, const RodaziClock& clock) {
  std::string out = std::to_string(recipe.uses) + " run" + (recipe.uses == 1 ? "" : "s");
  if (recipe.lastUsed)
    out += " \u00b7 last " + DashDates::dateAndTime(pagesInstant(*recipe.lastUsed), clock.locale, clock.timeZone);
  return out;
}

RodaziRecipesContent RodaziRecipesContent::make(const RodaziModel& model, const RodaziClock& clock) {
  RodaziRecipesContent c;
  const auto& recipes = model.recipes.get();
  c.empty = recipes.empty();
  for (const auto& group : RecipeCatalog::grouped(recipes)) {
    Group g{group.app, {}};
    for (const auto& recipe : group.recipes) {
      Row r;
      r.name = recipe.name;
      r.signature = recipe.signature();
      r.badges.push_back(recipe.verified ? RodaziBadge{"verified", KitColor::green}
                                         : RodaziBadge{"unverified", KitColor::orange});
      if (recipe.destructive) r.badges.push_back({"asks the owner", KitColor::red});
      if (recipe.isOwners()) r.badges.push_back({"seed", KitColor::secondary});
      r.description = recipe.description;
      r.usage = usage(recipe, clock);
      r.divider = !g.rows.empty();
      g.rows.push_back(std::move(r));
    }
    c.groups.push_back(std::move(g));
  }
  if (model.instance) c.book = model.instance->recipesFile();
  return c;
}

// MARK: toolsets

std::string RodaziToolsetsContent::size(const Toolset& toolset) {
  if (!toolset.tools.empty()) return std::to_string(toolset.tools.size()) + " tools";
  return std::to_string(toolset.includes.size()) + " bundles";
}

std::optional<std::string> RodaziToolsetsContent::toolNames(const Toolset& toolset) {
  if (toolset.tools.empty() || toolset.tools.size() > mostToolNames) return std::nullopt;
  return pagesJoined(toolset.tools, ", ");
}

RodaziToolsetsContent RodaziToolsetsContent::make(const RodaziModel& model) {
  RodaziToolsetsContent c;
  c.intro = "Toolsets are what Rodazi's process starts with: `" + model.toolsetsArgument() +
            "`. A change restarts her process after the current turn.";
  const auto& catalog = model.toolsets.get();
  c.placeholder = !catalog;
  if (!catalog) return c;
  const auto& enabled = model.enabledToolsets.get();
  for (auto group : ToolsetGroups::allCases) {
    const auto sets = catalog->toolsetsIn(group);
    if (sets.empty()) continue;
    Group g{std::string(ToolsetGroups::title(group)), std::string(ToolsetGroups::note(group)), {}};
    for (const auto& t : sets)
      g.rows.push_back({t.name, size(t), t.description, toolNames(t),
                        ToolsetCatalog::alwaysOn().contains(t.name) || enabled.contains(t.name)});
    c.groups.push_back(std::move(g));
  }
  return c;
}

// MARK: connectors and MCP servers

RodaziBadge RodaziConnectorsContent::mcpBadge(MCPStatus::State state) {
  const std::string title(MCPStatus::title(state));
  switch (state) {
    case MCPStatus::State::up: return {title, KitColor::green};
    case MCPStatus::State::connecting: return {title, KitColor::blue};
    case MCPStatus::State::down: return {title, KitColor::red};
    case MCPStatus::State::off:
    case MCPStatus::State::unknown: return {title, KitColor::secondary};
  }
  return {title, KitColor::secondary};
}

RodaziBadge RodaziConnectorsContent::statusBadge(const RodaziModel& model, const ResolvedConnector& connector) {
  switch (connector.status) {
    case ConnectorStatus::configured:
      if (auto server = model.mcpServerStatus(connector.connector)) return mcpBadge(server->state);
      return {"Connected", KitColor::green};
    case ConnectorStatus::available: return {"Available", KitColor::blue};
    case ConnectorStatus::planned: return {"Planned", KitColor::orange};
    case ConnectorStatus::disabled: return {"Off", KitColor::secondary};
    case ConnectorStatus::notInstalled: return {"Not installed", KitColor::secondary};
  }
  return {"Off", KitColor::secondary};
}

KitColor RodaziConnectorsContent::noteColor(std::string_view note) {
  if (note.find("denied") != std::string_view::npos) return KitColor::red;
  if (note.find("turn on") != std::string_view::npos) return KitColor::orange;
  return KitColor::green;
}

ScriptPolicy RodaziConnectorsContent::turnedOn(const RodaziModel& model, const std::string& key) {
  const auto& last = model.lastOnPolicy.get();
  if (auto it = last.find(key); it != last.end()) return it->second;
  return ScriptPolicy::allow;
}

void RodaziConnectorsContent::add(RodaziModel& model, const MCPServerDraft& draft) {
  const auto checked = draft.validate();
  if (checked.result == MCPServerDraft::Validation::Case::incomplete) {
    model.commandOutput = checked.sentence;
    return;
  }
  model.run(checked.command, true);
}

void RodaziConnectorsContent::confirmRemoval(RodaziModel& model, std::optional<std::string>& removing) {
  if (removing) model.run(MCPServerDraft::removeCommand(*removing), true);
  removing.reset();
}

RodaziConnectorsContent RodaziConnectorsContent::make(const RodaziModel& model) {
  RodaziConnectorsContent c;
  const bool running = model.isRunningCommand.get();
  c.commandsEnabled = !running;
  if (const auto& out = model.commandOutput.get()) c.output = Output{running ? "Running" : "Last command", *out};

  const auto& config = model.config.get();
  const auto& status = model.mcpStatus.get();
  c.serversShown = config && !config->mcpServers.empty();
  if (c.serversShown) {
    if (status && status->problem) c.serversProblem = *status->problem;
    for (const auto& server : config->mcpServers) {
      Server s{server.name, server.url ? "remote" : "local", std::nullopt, server.endpoint(), std::nullopt};
      if (const auto* entry = status ? status->server(server.name) : nullptr) {
        s.badge = mcpBadge(entry->state);
        s.reason = entry->reason;
      }
      c.servers.push_back(std::move(s));
    }
  }

  const auto& notes = model.permissionNotes.get();
  auto rowOf = [&](const ResolvedConnector& rc) {
    Row r;
    r.connector = rc;
    r.title = rc.connector.title;
    r.kind = std::string(rc.connector.kind.label());
    r.status = statusBadge(model, rc);
    if (rc.status == ConnectorStatus::configured)
      if (auto server = model.mcpServerStatus(rc.connector); server && server->reason) r.reason = *server->reason;
    if (rc.status == ConnectorStatus::planned && rc.connector.gate)
      r.note = RodaziTintedLine{*rc.connector.gate, KitColor::orange};
    else if (!rc.connector.note.empty())
      r.note = RodaziTintedLine{rc.connector.note, KitColor::secondary};
    const auto key = rc.policyKey();
    if (key)
      if (auto it = notes.find(*key); it != notes.end()) r.permission = RodaziTintedLine{it->second, noteColor(it->second)};
    if (key && rc.installed) {
      const auto plan = PermissionPriming::plan(*key);
      if (std::find(plan.begin(), plan.end(), PermissionKind::fullDiskAccess) != plan.end())
        r.fullDisk = FullDisk{model.fullDiskAccess.get()};
    }
    using K = ConnectorKind::Case;
    if (key && rc.policy && rc.installed) {
      Policy p;
      p.policy = *rc.policy;
      p.on = *rc.policy != ScriptPolicy::off;
      p.picker = p.on;
      p.help = std::string(p.on ? onHelp : offHelp);
      p.key = *key;
      r.policy = std::move(p);
    } else if (rc.status == ConnectorStatus::available &&
               (rc.connector.kind.type == K::mcpCatalog || rc.connector.kind.type == K::mcpRemote)) {
      r.connect = true;
    }
    return r;
  };
  for (const auto& rc : model.connectors.get()) {
    if (rc.connector.category == ConnectorCategory::app) {
      if (rc.installed) c.apps.push_back(rowOf(rc));
    } else {
      c.web.push_back(rowOf(rc));
    }
  }
  c.noInstalledApps = c.apps.empty();
  return c;
}

// MARK: sessions

std::string RodaziSessionsContent::title(const SessionSummary& session) {
  return session.title.empty() ? session.id : session.title;
}

std::string RodaziSessionsContent::timeOfDay(HostClock::WallTime when, const RodaziClock& clock) {
  return DashDates::timeOfDay(when, clock.locale, clock.timeZone);
}

std::string RodaziSessionsContent::line(const SessionSummary& s, const RodaziClock& clock) {
  // The list's one formatter for a locale and time zone, made on first use and shared by every row
  // (the pages draw on the main thread only).
  static thread_local std::map<std::pair<std::string, std::string>, DashDates::Patterned> stamps;
  auto stamp = stamps.find({clock.locale, clock.timeZone});
  if (stamp == stamps.end())
    stamp = stamps.emplace(std::pair(clock.locale, clock.timeZone), DashDates::Patterned(pattern, clock.locale, clock.timeZone))
                .first;
  std::string out = stamp->second(s.startedAt);
  out += " \u00b7 " + std::to_string(s.messageCount) + " msgs";
  out += " \u00b7 " + std::to_string(s.toolCallCount) + " tools";
  out += " \u00b7 " + std::to_string(s.inputTokens + s.outputTokens) + " tok";
  if (s.estimatedCost) {
    out += " \u00b7 $" + corvane::Format::printfC("%.4f", *s.estimatedCost);
  }
  return out;
}

KitColor RodaziSessionsContent::tint(std::string_view role) {
  if (role == "user") return KitColor::blue;
  if (role == "assistant") return KitColor::purple;
  if (role == "tool") return KitColor::orange;
  return KitColor::secondary;
}

std::optional<std::string_view> RodaziSessionsContent::placeholder(const RodaziModel& model) {
  if (model.selectedSessionId.get()) return std::nullopt;
  return model.sessions.get().empty() ? noSessions : choose;
}

// MARK: activity

RodaziActivityContent::Glyph RodaziActivityContent::glyph(AgentActivity::Kind kind) {
  using K = AgentActivity::Kind;
  switch (kind) {
    case K::process: return {"power", KitColor::secondary};
    case K::ready: return {"checkmark.circle", KitColor::green};
    case K::turnStarted: return {"bubble.left", KitColor::blue};
    case K::thinking: return {"brain", KitColor::purple};
    case K::toolStarted: return {"wrench", KitColor::orange};
    case K::toolFinished: return {"wrench.fill", KitColor::orange};
    case K::turnEnded: return {"flag.checkered", KitColor::blue};
    case K::error: return {"exclamationmark.triangle", KitColor::red};
    case K::effort: return {"gauge.with.needle", KitColor::purple};
    case K::judge: return {"scale.3d", KitColor::teal};
  }
  return {"power", KitColor::secondary};
}

int RodaziActivityContent::lines(AgentActivity::Kind kind) { return kind == AgentActivity::Kind::thinking ? 6 : 2; }

bool RodaziActivityContent::medium(AgentActivity::Kind kind) { return kind != AgentActivity::Kind::thinking; }

std::optional<std::string> RodaziActivityContent::duration(const AgentActivity& item) {
  if (!item.milliseconds) return std::nullopt;
  return std::to_string(*item.milliseconds) + " ms";
}

std::optional<std::string> RodaziSessionsContent::toolCalls(const SessionMessage& message) {
  if (!message.toolCalls || message.toolCalls->empty()) return std::nullopt;
  return message.toolCalls;
}

std::optional<std::string> RodaziActivityContent::detail(const AgentActivity& item) {
  if (!item.detail || item.detail->empty()) return std::nullopt;
  return item.detail;
}

bool ActivityFollow::next(std::size_t count) {
  const bool changed = seen_ && *seen_ != count;
  seen_ = count;
  return changed;
}

// MARK: keys

RodaziKeysContent RodaziKeysContent::make(const RodaziModel& model, const std::map<JudgeProvider, std::string>& drafts) {
  RodaziKeysContent c;
  RodaziKeyDrafts typed{drafts};
  const auto& keys = model.keys.get();
  for (auto provider : JudgeProviders::allCases) {
    Card card{provider, std::string(JudgeProviders::label(provider)), JudgeProviders::help(provider), std::nullopt,
              typed.saveEnabled(provider)};
    if (auto it = keys.find(provider); it != keys.end() && it->second) card.stored = "Stored \u00b7 " + *it->second;
    c.cards.push_back(std::move(card));
  }
  c.problem = model.keyProblem.get();
  return c;
}

const std::string& RodaziKeyDrafts::draft(JudgeProvider provider) const {
  static const std::string none;
  auto it = drafts.find(provider);
  return it == drafts.end() ? none : it->second;
}

void RodaziKeyDrafts::type(JudgeProvider provider, std::string text) { drafts[provider] = std::move(text); }

bool RodaziKeyDrafts::saveEnabled(JudgeProvider provider) const {
  // Only spaces and tabs count as blank here: a draft of line breaks offers "Save" and is refused by the store.
  return draft(provider).find_first_not_of(" \t") != std::string::npos;
}

void RodaziKeyDrafts::save(RodaziModel& model, JudgeProvider provider) {
  // The model wipes what it is handed; the draft stays for the owner to correct until a key is stored.
  std::string handed = draft(provider);
  model.saveKey(handed, provider);
  const auto& keys = model.keys.get();
  if (auto it = keys.find(provider); it != keys.end() && it->second) {
    auto d = drafts.find(provider);
    if (d != drafts.end()) {
      std::fill(d->second.begin(), d->second.end(), '\0');
      d->second.clear();
    }
  }
}

void RodaziKeyDrafts::forget(RodaziModel& model, JudgeProvider provider) {
  model.keyStore.clear(provider);
  model.keyProblem = std::nullopt;
  model.refreshKeys();
}

}  // namespace corvane
