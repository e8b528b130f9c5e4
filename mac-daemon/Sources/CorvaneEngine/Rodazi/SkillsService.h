#pragma once
// The skills service of the assistant's instance: it finds skills for the
// owner's apps, has them audited, checked by the local guard and judged by the
// cloud's model, publishes its offers as one report, watches for new apps, and
// installs and removes skills.
//
// The static operations keep no state and never fail: every failure ends as a
// flag, a reason or a note. Every request goes through the requester.
//
// The service itself is one serialised object: its operations are coroutines
// on one strand, so they run one at a time between waits. A scan waiting on the
// network lets installs, removals and other calls go ahead, and every step
// after a wait reads the report anew. A running service tells its owner of
// each new report and of every change to the installed skills, through the
// handlers its owner sets.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CorvaneCore/Agent/ZeltraHubSkill.h"
#include "CorvaneCore/HostClock.h"
#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneCore/Net/OutsideServices.h"
#include "CorvaneCore/Support/ImportedSkills.h"
#include "CorvaneCore/Support/SkillGuard.h"
#include "CorvaneCore/Support/SkillJudgePrompt.h"
#include "CorvaneCore/Support/SkillPackage.h"
#include "CorvaneCore/Support/SkillsReport.h"
#include "CorvaneEngine/Rodazi/CloudSkillJudge.h"
#include "CorvaneEngine/Rodazi/InstalledApps.h"
#include "CorvaneEngine/Rodazi/RodaziInstance.h"
#include "CorvaneEngine/Rodazi/SkillsRequester.h"

namespace corvane {

class SkillsService : public std::enable_shared_from_this<SkillsService> {
 public:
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

  // ---- Judging (the round, its cache and its texts) ----

  struct AppCandidates {
    SkillApp app;
    std::vector<Draft> drafts;
    std::vector<ZeltraCandidate> zeltras;
  };
  using Checked = std::map<std::string, SkillCheckOutcome>;

  // The judge's answers by cache key, each kept 14 days from its answer.
  struct JudgeCache {
    struct Entry {
      std::vector<SkillDecision> decisions;
      HostClock::WallTime at;
      bool operator==(const Entry&) const = default;
    };
    std::map<std::string, Entry> entries;

    static constexpr std::string_view fileName = "skills-judge.json";
    static constexpr std::chrono::seconds freshFor{1'209'600};

    // Not dated after `now` and younger than `freshFor`.
    static bool fresh(const Entry& entry, HostClock::WallTime now);
    // Read as a whole: one entry that does not decode (a date in another form included)
    // makes the whole cache unreadable.
    static std::optional<JudgeCache> from(const boost::json::value& v);
    boost::json::value json() const;
    // The file's cache; the empty one when it is missing or unreadable.
    static JudgeCache read(const std::filesystem::path& file);
    bool operator==(const JudgeCache&) const = default;
  };

  struct JudgeFailure {
    std::string message;
    bool operator==(const JudgeFailure&) const = default;
  };
  using JudgeResult = std::variant<SkillJudgeAnswer, JudgeFailure>;

  struct JudgeRound {
    std::map<std::string, std::vector<SkillDecision>> decisions;  // by bundle id
    int64_t asked = 0;
    int64_t cached = 0;
    int64_t unseen = 0;
    std::vector<std::string> failures;
    int64_t leftOut = 0;
    std::vector<std::string> excerpts;
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    std::map<std::string, JudgeCache::Entry> used;  // by cache key

    static JudgeRound none() { return {}; }
    bool operator==(const JudgeRound&) const = default;
  };

  static constexpr std::chrono::seconds judgeRoundLimit{90};
  static constexpr std::size_t concurrentJudgeCalls = 4;
  static constexpr std::size_t longestExcerpt = 300;
  static constexpr std::string_view noAnswerInTime = "no answer in time";

  // One app's request with the candidates that passed the guard and fit the prompt, and how
  // many qualified but were too large to show.
  static std::pair<std::optional<SkillJudgeRequest>, int64_t> judgeRequest(const AppCandidates& app,
                                                                           const Checked& checked,
                                                                           const OutsideServices& services);
  static boost::asio::awaitable<JudgeRound> judgeApps(std::vector<AppCandidates> apps, Checked checked,
                                                      std::shared_ptr<const SkillJudging> judge, JudgeCache cache,
                                                      HostClock::WallTime now, HostClock::duration round,
                                                      OutsideServices services);
  // Every request with its answer or failure, in request order: at most four calls at once,
  // all under one deadline; calls still waiting at it are cancelled and awaited.
  static boost::asio::awaitable<std::vector<std::pair<SkillJudgeRequest, JudgeResult>>> asked(
      std::vector<SkillJudgeRequest> requests, std::shared_ptr<const SkillJudging> judge, HostClock::duration round);
  // What ended a call without an answer: the judge's failure, the transport's error, or an
  // exception (a cancellation among them).
  using JudgeError = std::variant<CloudSkillJudgeFailure, HttpsError, std::exception_ptr>;
  // The reason shown for a failed call.
  static std::string said(const JudgeError& error);
  static std::string judgeLog(const JudgeRound& round, double seconds);
  static std::optional<std::string> judgeNote(const JudgeRound& round);

  // ---- Final offers ----

  static const std::string& fallback(SkillDecision::Kind kind);
  static std::vector<SkillOffer> finalOffers(const AppCandidates& app, const Checked& checked,
                                             const std::optional<std::vector<SkillDecision>>& decisions,
                                             const ImportedSkills& manifest);
  static SkillOffer applied(const std::optional<SkillDecision>& decision, SkillOffer offer);
  static SkillOffer noted(const std::optional<SkillCheck>& check, SkillOffer offer);
  static std::vector<SkillOffer> ranked(std::vector<SkillOffer> offers,
                                        const std::map<std::string, SkillDecision>& decisions);
  static std::set<std::string, std::less<>> paths(const std::vector<SkillFile>& files);

  // ---- The service ----

  using Now = std::function<HostClock::WallTime()>;
  using Log = std::function<void(const std::string&)>;
  using OnChange = std::function<void(const SkillsReport&)>;
  using OnInstalledChange = std::function<void()>;

  struct Outcome {
    std::vector<AppSkills> apps;
    std::vector<SkillApp> unanswered;
    bool reached = true;
    std::vector<std::string> notes;
  };
  struct InstallProblem {
    std::string message;
  };
  struct Fetched {
    SkillPackage package;
    SkillJudgement judgement;
  };

  static constexpr std::string_view seenFile = "skills-seen.json";
  static constexpr std::string_view installedGroup = "installed";
  static constexpr std::string_view incomingFolder = "skills-incoming";

  // The saved report (never scanning, never with a result), and the start-up sweep of the
  // instance's home. Every operation runs on a strand of `executor`; `now`, `guardian`, the
  // fetch and `log` are also called from the service's concurrent steps, from any thread.
  static std::shared_ptr<SkillsService> make(boost::asio::any_io_executor executor, RodaziInstance instance,
                                             SkillsFetch fetch, SkillsPacing pacing, Now now, Guardian guardian,
                                             std::shared_ptr<const SkillJudging> judge, Log log,
                                             OutsideServices services = OutsideServices::current());

  // The report as last published.
  SkillsReport report() const;
  // Each publish calls the handler set at that moment, on the service's strand, never under a lock.
  void setOnChange(OnChange handler);
  void setOnInstalledChange(OnInstalledChange handler);
  // Replaces both handlers; either may be empty.
  void setHandlers(OnChange onChange, OnInstalledChange onInstalledChange);
  const std::filesystem::path& home() const { return home_; }

  // A full scan; while one runs, the report as it is.
  boost::asio::awaitable<SkillsReport> scan(std::vector<SkillApp> apps);
  // The apps never looked at before, merged into the report; nothing when nothing was published.
  virtual boost::asio::awaitable<std::optional<SkillsReport>> noticeNewApps(std::vector<SkillApp> apps);
  // Never fail: every problem is the published report's result.
  boost::asio::awaitable<SkillsReport> install(std::string id, std::optional<std::string> hash,
                                               std::string approvedBy);
  boost::asio::awaitable<SkillsReport> remove(std::string id);

  // The start-up clean-up: the staging folder and half-placed ".ext-*.incoming" entries.
  static void sweep(const std::filesystem::path& home);
  // JSON written whole and atomically; any error ignored.
  static void store(const boost::json::value& value, const std::filesystem::path& file);
  // The files staged under home/skills-incoming, the manifest `recording` written, then the
  // folder swapped into home/skills; `otherwise` is written back when the swap fails. The
  // description of the first error, nothing on success.
  static std::optional<std::string> place(const std::filesystem::path& home, const std::vector<SkillFile>& files,
                                          const std::string& directory, const ImportedSkills& recording,
                                          const ImportedSkills& otherwise);

  // Through `make` only: a running operation holds the service by a shared pointer.
  SkillsService(boost::asio::any_io_executor executor, RodaziInstance instance, SkillsFetch fetch,
                SkillsPacing pacing, Now now, Guardian guardian, std::shared_ptr<const SkillJudging> judge, Log log,
                OutsideServices services);
  virtual ~SkillsService();

 protected:
  // For a stand-in of the whole service (the engine's tests): no home, no strand; it overrides
  // `noticeNewApps` and reports through the two calls below.
  SkillsService();
  // A new report, and a change of the installed skills, to whoever set the handlers.
  void changed(const SkillsReport& report) const;
  void installedChanged() const;

 private:
  boost::asio::awaitable<SkillsReport> scanning(std::vector<SkillApp> apps);
  boost::asio::awaitable<std::optional<SkillsReport>> noticing(std::vector<SkillApp> apps);
  boost::asio::awaitable<SkillsReport> installing(std::string id, std::optional<std::string> hash,
                                                  std::string approvedBy);
  boost::asio::awaitable<SkillsReport> removing(std::string id);
  boost::asio::awaitable<Outcome> offers(std::vector<SkillApp> apps);
  boost::asio::awaitable<JudgeRound> judged(std::vector<AppCandidates> apps, Checked checked);
  boost::asio::awaitable<std::variant<Fetched, InstallProblem>> fetchedAgain(SkillOffer offer, std::string expected);

  SkillsReport publish(SkillsReport report);
  SkillsReport finish(const std::string& id, const std::string& action, const std::string& problem);
  SkillsReport succeed(const std::string& id, const std::string& action);
  void remember(const std::vector<SkillApp>& apps);
  std::vector<AppSkills> ordered(std::vector<AppSkills> entries, const std::vector<SkillApp>& like) const;
  std::vector<AppSkills> current(std::vector<AppSkills> entries) const;
  ImportedSkills manifest() const;

  std::filesystem::path home_;
  SkillsRequester requester_;
  Now now_;
  Guardian guardian_;
  std::shared_ptr<const SkillJudging> judge_;
  Log log_;
  OutsideServices services_;
  struct Strand;  // the one strand every operation runs on
  std::unique_ptr<Strand> strand_;

  mutable std::mutex lock_;  // the report and the handlers, for readers off the strand
  SkillsReport report_;
  OnChange onChange_;
  OnInstalledChange onInstalledChange_;
};

}  // namespace corvane
