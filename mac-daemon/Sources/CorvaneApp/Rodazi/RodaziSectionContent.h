#pragma once
// What the assistant's section of the host window shows, without Qt: its
// tabs and pages with the page remembered per tab, the heading's subtitle,
// the Overview page's cards and the "On this Mac" card. Each value is made
// from the models as they are now; the Qt pages draw it and call the model.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneApp/Dashboard/KitColor.h"

namespace corvane {

class DashboardModel;
class RodaziModel;

enum class RodaziTab { overview, abilities, connections, history };
enum class RodaziPage { skills, recipes, connectors, toolsets, keys, sessions, activity };

namespace RodaziTabs {
inline constexpr std::array<RodaziTab, 4> allCases = {RodaziTab::overview, RodaziTab::abilities,
                                                      RodaziTab::connections, RodaziTab::history};
// The case name, also the tab's identity.
std::string_view rawValue(RodaziTab tab);
// Exact and case-sensitive; nothing for any other text.
std::optional<RodaziTab> from(std::string_view raw);
std::string_view title(RodaziTab tab);
// The tab's pages in the page bar's order; none for the Overview.
std::vector<RodaziPage> pages(RodaziTab tab);
}  // namespace RodaziTabs

namespace RodaziPages {
inline constexpr std::array<RodaziPage, 7> allCases = {RodaziPage::skills,   RodaziPage::recipes, RodaziPage::connectors,
                                                       RodaziPage::toolsets, RodaziPage::keys,    RodaziPage::sessions,
                                                       RodaziPage::activity};
std::string_view rawValue(RodaziPage page);
std::optional<RodaziPage> from(std::string_view raw);
std::string_view title(RodaziPage page);
}  // namespace RodaziPages

// A badge's text and tint.
struct RodaziBadge {
  std::string text;
  KitColor tint = KitColor::secondary;
  friend bool operator==(const RodaziBadge&, const RodaziBadge&) = default;
};

// A line of text in a colour of its own.
struct RodaziTintedLine {
  std::string text;
  KitColor color = KitColor::secondary;
  friend bool operator==(const RodaziTintedLine&, const RodaziTintedLine&) = default;
};

// The section's view state: the tab shown and the page last chosen in each
// tab. It lives with the section's view only, so a section shown anew starts
// from the defaults again.
struct RodaziSectionState {
  static constexpr std::string_view notSetUpSubtitle = "Your assistant on this Mac and on your devices.";

  RodaziTab tab = RodaziTab::overview;
  std::map<RodaziTab, RodaziPage> pages = {{RodaziTab::abilities, RodaziPage::skills},
                                           {RodaziTab::connections, RodaziPage::connectors},
                                           {RodaziTab::history, RodaziPage::sessions}};

  // The page the tab shows: the one remembered, else its first; none for the Overview.
  std::optional<RodaziPage> page() const;
  // Remembers the page under the tab shown; the other tabs keep theirs.
  void choose(RodaziPage page);
  // The worker's state line for an installed instance, else the fixed subtitle.
  static std::string subtitle(const RodaziModel& model);
};

struct RodaziOverviewContent {
  // What the page is told of the Mac and the package, beside the models.
  struct Inputs {
    std::string locale;    // ICU locale id; empty: the default
    std::string timeZone;  // IANA id; empty: the default
    bool onAppleSilicon = false;
    bool showsOnMac = true;  // the system runs the assistant's own app
    std::optional<std::string> productLocation;  // where the assistant's sources are, from the info file
  };

  static constexpr std::string_view restartButton = "Restart";
  static constexpr std::string_view restartHelp =
      "Ends her process after the current turn; the next message starts a fresh one.";
  static constexpr std::string_view installCard = "Installation";
  static constexpr std::string_view installIntro =
      "The host carries everything Rodazi needs. Install sets her up in Application Support from what this host "
      "carries, then the host restarts with her; paste the account token afterwards.";
  static constexpr std::string_view reinstallHelp =
      "Sets her up again from what this host carries. Sessions and recipes are kept.";
  static constexpr std::string_view modelHelp =
      "The model is the service's, set in the Wendrel console for everyone; this Mac follows within minutes.";
  static constexpr std::string_view missingBrainNote =
      "This copy of Wendrel Host does not carry her brain. Reinstall Wendrel Host.";
  static constexpr std::string_view setUpText = "Install Rodazi above to set her up on this Mac.";
  static constexpr std::string_view showInFinder = "Show in Finder";
  static constexpr std::size_t tailLines = 6;

  struct Status {
    std::string symbol;
    KitColor color = KitColor::gray;
    std::string title;
    std::string detail;
    bool restart = false;
    std::optional<std::string> footnote;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Voice {
    KitColor color = KitColor::gray;
    std::string detail;
    friend bool operator==(const Voice&, const Voice&) = default;
  };
  struct Install {
    enum class Look { intro, installing, staged, failed };
    Look look = Look::intro;
    std::string text;                // the intro, "Installing · …", "host build … · …" or "Install failed: …"
    std::optional<std::string> tail;  // the last six lines of the log while installing or failed
    std::string button;               // "Install Rodazi", "Reinstall" or "Retry"; empty while installing
    bool enabled = false;
    friend bool operator==(const Install&, const Install&) = default;
  };
  struct Precise {
    enum class Trailing { install, spinner, tryAgain, ready };
    std::string detail;
    Trailing trailing = Trailing::install;
    std::string button;  // "Install" or "Try again"
    friend bool operator==(const Precise&, const Precise&) = default;
  };
  struct Brain {
    std::string model, provider;         // "?" when unknown; the provider with its "· "
    std::optional<std::string> modelNote;  // the service's model note
    std::string reasoning;
    std::string runningOn;
    std::optional<std::string> runningOnNote;
    std::string version, toolsets, plugins, mcpServers, transport;
    std::filesystem::path folder;
    friend bool operator==(const Brain&, const Brain&) = default;
  };

  Status status;
  Voice voice;
  bool onMac = true;
  std::optional<Install> install;
  std::optional<Precise> precise;
  std::optional<Brain> brain;  // none: the Set up card
  std::string setUpFootnote;
  std::optional<std::string> loadError;

  static RodaziOverviewContent make(const RodaziModel& model, const Inputs& inputs);
  // "clear text", or "TLS · " and the first 16 characters of the fingerprint with "…".
  static std::string transport(const std::optional<std::string>& fingerprint);
  // The last six lines joined by line breaks.
  static std::string tail(const std::vector<std::string>& log);
  static std::string setUpNote(const std::optional<std::string>& productLocation);
};

struct RodaziOnMacContent {
  static constexpr std::string_view card = "On this Mac";
  static constexpr std::string_view appTitle = "Rodazi on this Mac";
  static constexpr std::string_view runsDetail =
      "Her orb floats in the bottom-right corner. Click it to open the conversation, or hold it to talk.";
  static constexpr std::string_view stoppedDetail =
      "Her orb stopped after closing unexpectedly several times. Turn it off and on to try again.";
  static constexpr std::string_view languageTitle = "Language you speak to her";
  static constexpr std::string_view microphoneTitle = "Microphone";
  static constexpr std::string_view microphoneDetail =
      "Automatic uses the Mac's input, or an external microphone when the MacBook's lid is closed.";

  struct Item {
    std::string title;
    std::string tag;
    friend bool operator==(const Item&, const Item&) = default;
  };

  bool on = true;
  std::string detail;
  std::optional<RodaziBadge> badge;
  std::vector<Item> languages;
  std::string language;
  std::vector<Item> microphones;
  std::string microphone;
  // The language list is still empty, so showing the picker fetches it.
  bool fetchLanguages = false;

  // `currentLanguage`: the BCP 47 identifier of the system's current locale.
  static RodaziOnMacContent make(const DashboardModel& dashboard, std::string_view currentLanguage);
  static std::optional<RodaziBadge> stateBadge(bool on, bool stopped, bool running);
};

}  // namespace corvane
