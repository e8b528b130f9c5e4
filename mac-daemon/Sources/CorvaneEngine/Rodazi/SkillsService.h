#pragma once
// The skills service's finding of candidates: for each app the public
// registry's search, an audit of every kept hit and, where the audit allows it
// or the skill is installed, its package; and the ZeltraHub catalogue, cached
// for six hours, matched to the apps and checked by the local guard in one run.
// These operations keep no state and never fail: every failure ends as a
// flag, a reason or a note. Every request goes through the requester.
//
// A running service tells its owner of each new report and of every change
// to the installed skills, through the two handlers its owner sets.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/Box.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneCore/Support/ImportedSkills.h"
#include "CorvaneCore/Support/SkillGuard.h"
#include "CorvaneCore/Support/SkillJudgePrompt.h"
#include "CorvaneCore/Support/SkillPackage.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Rodazi/SkillsRequester.h"

namespace corvane {

class SkillsService {
 public:
  using OnChange = std::function<void(const SkillsReport&)>;
  using OnInstalledChange = std::function<void()>;

  virtual ~SkillsService() = default;
  // Replaces both handlers; either may be empty. They are called outside every lock.
  void setHandlers(OnChange onChange, OnInstalledChange onInstalledChange);
  // Looks for skills for the apps not seen at the last scan.
  virtual boost::asio::awaitable<void> noticeNewApps(std::vector<SkillApp> apps) = 0;

  using FetchFailed = SkillsFetchFailed;
  // The local guard: every request in, one outcome per answered id out.
  using Guardian = std::function<boost::asio::awaitable<std::map<std::string, SkillCheckOutcome>>(
      std::vector<SkillCheckRequest>)>;

  struct Draft {
    SkillOffer offer;
    std::optional<SkillPackage> package;  // none: not downloaded, failed, or unreadable
  };
  struct Searched {
    std::vector<Draft> drafts;  // in candidate order
    bool searched = true;       // false when one search failed; then no drafts
  };
  struct ZeltraCandidate {
    ZeltraHubSkill skill;
    std::optional<SkillCheckOutcome> outcome;  // none when the guard gave none for its id
  };
  struct FromZeltraHub {
    std::map<std::string, std::vector<ZeltraCandidate>> candidates;  // by bundle id
    std::optional<std::string> note;
  };
  struct Catalog {
    std::vector<ZeltraHubSkill> skills;
    std::optional<std::string> note;
  };

  static constexpr std::size_t concurrentSearches = 6;
  static constexpr std::size_t keptCandidates = 3;  // by installs, plus later installed ones
  static constexpr std::size_t zeltrahubLimit = 2;  // matches per app, plus later installed ones
  static constexpr std::chrono::seconds cacheFresh{21'600};
  static constexpr std::chrono::seconds cacheOld{604'800};
  static constexpr std::string_view zeltrahubCacheFile = "skills-zeltrahub.json";
  static constexpr int64_t largestAnswer = 4 * 1024 * 1024;  // a search or audit answer
  static constexpr std::chrono::seconds requestTimeout{20};
  static constexpr std::string_view userAgent = "Vorn Host";

  static constexpr std::string_view auditSilent = "the audit did not answer; scan again";
  static constexpr std::string_view unreadable = "could not download it to read";
  static constexpr std::string_view catalogMissing =
      "the ZeltraHub catalog did not download; its skills are left out this time";

  // The endpoints, on the configured hosts.
  static std::string searchBase(const OutsideServices& services);
  static std::string auditBase(const OutsideServices& services);
  static std::string downloadBase(const OutsideServices& services);
  static std::string zeltrahubIndexURL(const OutsideServices& services);
  static std::string searchURL(std::string_view query, const OutsideServices& services);
  static std::string auditURL(const SkillCandidate& candidate, const OutsideServices& services);
  // One path segment per non-empty part of the id between "/".
  static std::string downloadURL(std::string_view id, const OutsideServices& services);

  // The default fetch: a GET with the user agent "Vorn Host" and a 20 s idle
  // time-out. Every answer is capped: the index at `CappedDownload::indexLimit`
  // (its failures never read "Retry-After"), a package at what
  // `SkillPackage::decode` reads, anything else at `largestAnswer`.
  static SkillsFetch urlSession(std::shared_ptr<HttpsSession> session, OutsideServices services);

  // One result per app, in the order given; at most `concurrentSearches` apps at once.
  static boost::asio::awaitable<std::vector<Searched>> searchSkillRegistry(std::vector<SkillApp> apps,
                                                                           SkillsRequester requester,
                                                                           ImportedSkills manifest,
                                                                           OutsideServices services);
  static boost::asio::awaitable<Searched> appSkills(SkillApp app, SkillsRequester requester, ImportedSkills manifest,
                                                    OutsideServices services);
  static boost::asio::awaitable<Draft> draft(SkillCandidate candidate, SkillsRequester requester,
                                             ImportedSkills manifest, OutsideServices services);
  // The first app of each bundle id, in order.
  static std::vector<SkillApp> unique(const std::vector<SkillApp>& apps);

  // The catalogue from the fresh cache, else the index (cached again), else
  // the cache of any age; nothing when neither is there.
  static boost::asio::awaitable<std::optional<Catalog>> zeltrahubCatalog(std::filesystem::path home,
                                                                         HostClock::WallTime now,
                                                                         SkillsRequester requester,
                                                                         OutsideServices services);
  static boost::asio::awaitable<FromZeltraHub> zeltrahubCandidates(std::vector<SkillApp> apps, ImportedSkills manifest,
                                                                   std::filesystem::path home, HostClock::WallTime now,
                                                                   SkillsRequester requester, Guardian guardian,
                                                                   OutsideServices services);
  static std::optional<std::string> uncheckedNote(const std::vector<SkillCheckRequest>& requests,
                                                  const std::map<std::string, SkillCheckOutcome>& outcomes);
  static std::optional<SkillOffer> zeltrahubOffer(const ZeltraHubSkill& skill,
                                                  const std::optional<SkillCheckOutcome>& outcome,
                                                  const ImportedSkills& manifest,
                                                  const std::optional<SkillDecision>& decision);

 protected:
  // A new report, and a change of the installed skills, to whoever set the handlers.
  void changed(const SkillsReport& report) const;
  void installedChanged() const;

 private:
  struct Handlers {
    OnChange onChange;
    OnInstalledChange onInstalledChange;
  };
  Box<Handlers> handlers_;
};

}  // namespace corvane
