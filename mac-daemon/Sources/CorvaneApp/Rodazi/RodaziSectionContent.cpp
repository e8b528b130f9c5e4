#include "CorvaneApp/Rodazi/RodaziSectionContent.h"

#include <algorithm>

#include "CorvaneApp/Dashboard/DashboardModel.h"
#include "CorvaneApp/HostSwitches.h"
#include "CorvaneApp/Rodazi/RodaziModel.h"

namespace corvane {

namespace {
struct SectionTabRow {
  RodaziTab tab;
  std::string_view raw, title;
};
constexpr SectionTabRow sectionTabs[] = {{RodaziTab::overview, "overview", "Overview"},
                                         {RodaziTab::abilities, "abilities", "Abilities"},
                                         {RodaziTab::connections, "connections", "Connections"},
                                         {RodaziTab::history, "history", "History"}};
struct SectionPageRow {
  RodaziPage page;
  std::string_view raw, title;
};
constexpr SectionPageRow sectionPages[] = {
    {RodaziPage::skills, "skills", "Skills"},       {RodaziPage::recipes, "recipes", "Recipes"},
    {RodaziPage::connectors, "connectors", "Connectors"}, {RodaziPage::toolsets, "toolsets", "Toolsets"},
    {RodaziPage::keys, "keys", "Keys"},             {RodaziPage::sessions, "sessions", "Sessions"},
    {RodaziPage::activity, "activity", "Activity"}};

bool installedInstance(const RodaziModel& model) { return model.instance && model.instance->isInstalled(); }
}  // namespace

std::string_view RodaziTabs::rawValue(RodaziTab tab) {
  for (const auto& r : sectionTabs)
    if (r.tab == tab) return r.raw;
  return {};
}

std::optional<RodaziTab> RodaziTabs::from(std::string_view raw) {
  for (const auto& r : sectionTabs)
    if (r.raw == raw) return r.tab;
  return std::nullopt;
}

std::string_view RodaziTabs::title(RodaziTab tab) {
  for (const auto& r : sectionTabs)
    if (r.tab == tab) return r.title;
  return {};
}

std::vector<RodaziPage> RodaziTabs::pages(RodaziTab tab) {
  switch (tab) {
    case RodaziTab::overview: return {};
    case RodaziTab::abilities: return {RodaziPage::skills, RodaziPage::recipes};
    case RodaziTab::connections: return {RodaziPage::connectors, RodaziPage::toolsets, RodaziPage::keys};
    case RodaziTab::history: return {RodaziPage::sessions, RodaziPage::activity};
  }
  return {};
}

std::string_view RodaziPages::rawValue(RodaziPage page) {
  for (const auto& r : sectionPages)
    if (r.page == page) return r.raw;
  return {};
}

std::optional<RodaziPage> RodaziPages::from(std::string_view raw) {
  for (const auto& r : sectionPages)
    if (r.raw == raw) return r.page;
  return std::nullopt;
}

std::string_view RodaziPages::title(RodaziPage page) {
  for (const auto& r : sectionPages)
    if (r.page == page) return r.title;
  return {};
}

std::optional<RodaziPage> RodaziSectionState::page() const {
  const auto list = RodaziTabs::pages(tab);
  if (list.empty()) return std::nullopt;
  if (auto it = pages.find(tab); it != pages.end()) return it->second;
  return list.front();
}

void RodaziSectionState::choose(RodaziPage page) {
  if (RodaziTabs::pages(tab).empty()) return;
  pages[tab] = page;
}

std::string RodaziSectionState::subtitle(const RodaziModel& model) {
  return installedInstance(model) ? model.processStatus() : std::string(notSetUpSubtitle);
}

std::string RodaziOverviewContent::transport(const std::optional<std::string>& fingerprint) {
  if (!fingerprint) return "clear text";
  return "TLS \u00b7 " + fingerprint->substr(0, 16) + "\u2026";
}

std::string RodaziOverviewContent::tail(const std::vector<std::string>& log) {
  const std::size_t from = log.size() > tailLines ? log.size() - tailLines : 0;
  std::string out;
  for (std::size_t i = from; i < log.size(); ++i) {
    if (i > from) out += "\n";
    out += log[i];
  }
  return out;
}

std::string RodaziOverviewContent::setUpNote(const std::optional<std::string>& productLocation) {
  const std::string where = productLocation ? " (" + *productLocation + ")" : "";
  return "Build the instance with agent/install.sh" + where +
         " and point agentCommand in config.json at its rodazi.sh, then restart the host.";
}

RodaziOverviewContent RodaziOverviewContent::make(const RodaziModel& model, const Inputs& inputs) {
  RodaziOverviewContent c;
  const bool installed = installedInstance(model);

  c.status.symbol = model.isWorking() ? "sparkles" : "sparkle";
  c.status.color = installed ? KitColor::purple : KitColor::gray;
  c.status.title = installed ? "Rodazi" : "Rodazi is not set up on this Mac";
  c.status.detail = model.processStatus();
  c.status.restart = installed;
  c.status.footnote = model.lastJudgeLine();

  const auto& print = model.voiceprint.get();
  c.voice.color = print ? KitColor::azure : KitColor::gray;
  c.voice.detail = OwnerVoiceprint::overviewLine(print, inputs.locale, inputs.timeZone);

  c.onMac = inputs.showsOnMac;

  if (model.installer.get()) {
    Install install;
    const auto& state = model.installState.get();
    install.enabled = model.canInstallRodazi();
    using Kind = RodaziInstaller::State::Kind;
    switch (state.kind) {
      case Kind::notInstalled:
        install.look = Install::Look::intro;
        install.text = std::string(installIntro);
        install.button = "Install Rodazi";
        break;
      case Kind::installing:
        install.look = Install::Look::installing;
        install.text = "Installing \u00b7 " + state.text;
        install.tail = tail(model.installLog.get());
        break;
      case Kind::installed:
        install.look = Install::Look::staged;
        install.text = state.stamp ? "host build " + state.stamp->hostBuild + " \u00b7 " + state.stamp->at
                                   : std::string("host build ? \u00b7 ?");
        install.button = "Reinstall";
        break;
      case Kind::failed:
        install.look = Install::Look::failed;
        install.text = "Install failed: " + state.text;
        install.tail = tail(model.installLog.get());
        install.button = "Retry";
        break;
    }
    c.install = std::move(install);

    if (model.vevudaro.get() && inputs.onAppleSilicon && installed) {
      Precise p;
      const auto& v = model.vevudaroState.get();
      using V = VevudaroInstaller::State::Kind;
      switch (v.kind) {
        case V::missing:
          p.detail = "A small model on this Mac that finds the exact spot for her clicks. Downloads " +
                     std::string(VevudaroInstaller::downloadSize) + " in the background.";
          p.trailing = Precise::Trailing::install;
          p.button = "Install";
          break;
        case V::installing:
          p.detail = "Installing \u00b7 " + v.text;
          p.trailing = Precise::Trailing::spinner;
          break;
        case V::failed:
          p.detail = "The install stopped: " + v.text;
          p.trailing = Precise::Trailing::tryAgain;
          p.button = "Try again";
          break;
        case V::installed:
          p.detail = "Installed. She uses it to find the exact spot for her clicks.";
          p.trailing = Precise::Trailing::ready;
          break;
      }
      c.precise = std::move(p);
    }
  }

  if (installed) {
    Brain b;
    const auto& config = model.config.get();
    b.model = config && config->model ? *config->model : "?";
    b.provider = "\u00b7 " + (config && config->provider ? *config->provider : std::string("?"));
    const auto& cloud = model.cloud.get();
    if (cloud.account && cloud.account->model)
      b.modelNote = model.runsCloudModel() ? std::string("\u00b7 set by Wendrel")
                                           : "\u00b7 Wendrel says " + *cloud.account->model +
                                                 " \u2014 switching after her turn";
    b.reasoning = config && config->reasoningEffort ? *config->reasoningEffort : "default";
    if (const auto& brain = model.brain.get(); brain == RodaziBrainRunning::ts) {
      b.runningOn = "Her brain, from this copy of Wendrel Host";
    } else if (brain == RodaziBrainRunning::tsMissing) {
      b.runningOn = "Brain missing from this copy";
      b.runningOnNote = std::string(missingBrainNote);
    } else {
      b.runningOn = "Not started yet";
    }
    b.version = model.toolsets.get() ? model.toolsets.get()->version : "?";
    b.toolsets = model.toolsetsArgument();
    if (config)
      for (std::size_t i = 0; i < config->plugins.size(); ++i) b.plugins += (i ? ", " : "") + config->plugins[i];
    if (config)
      for (std::size_t i = 0; i < config->mcpServers.size(); ++i)
        b.mcpServers += (i ? ", " : "") + config->mcpServers[i].name;
    if (b.mcpServers.empty()) b.mcpServers = "none";
    b.transport = transport(model.tlsFingerprint.get());
    b.folder = model.instance->directory;
    c.brain = std::move(b);
  }
  c.setUpFootnote = setUpNote(inputs.productLocation);
  c.loadError = model.loadError.get();
  return c;
}

std::optional<RodaziBadge> RodaziOnMacContent::stateBadge(bool on, bool stopped, bool running) {
  if (!on) return std::nullopt;
  if (stopped) return RodaziBadge{"Stopped", KitColor::orange};
  if (running) return RodaziBadge{"Running", KitColor::green};
  return RodaziBadge{"Starting", KitColor::secondary};
}

RodaziOnMacContent RodaziOnMacContent::make(const DashboardModel& dashboard, std::string_view currentLanguage) {
  RodaziOnMacContent c;
  c.on = dashboard.rodaziOnMac.get();
  const bool stopped = dashboard.rodaziOnMacStopped.get();
  c.detail = std::string(stopped ? stoppedDetail : runsDetail);
  c.badge = stateBadge(c.on, stopped, dashboard.rodaziOnMacRunning.get());
  c.languages.push_back(
      {"Automatic (" + RodaziVoiceLanguage::name(currentLanguage) + ")", std::string(RodaziSuite::automatic)});
  const auto& codes = dashboard.rodaziLanguages.get();
  for (const auto& code : codes) c.languages.push_back({RodaziVoiceLanguage::name(code) + " (" + code + ")", code});
  c.fetchLanguages = codes.empty();
  c.language = dashboard.rodaziLanguage.get();
  c.microphones.push_back({"Automatic", std::string(RodaziSuite::automatic)});
  for (const auto& device : dashboard.rodaziMicrophones.get()) c.microphones.push_back({device.name, device.uid});
  c.microphone = dashboard.rodaziMicrophone.get();
  return c;
}

}  // namespace corvane
