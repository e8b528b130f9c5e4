#include "CorvaneEngine/Rodazi/SkillsService.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <limits>
#include <set>

#include "CorvaneCore/Agent/ZeltraHubCache.h"
#include "CorvaneCore/Agent/ZeltraHubCatalog.h"
#include "CorvaneCore/Agent/ZeltraHubMatcher.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Support/SkillAudits.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillMatching.h"
#include "CorvaneCore/Support/SkillText.h"
#include "CorvaneCore/Format.h"
#include "CorvaneEngine/Rodazi/CappedDownload.h"

namespace corvane {

namespace asio = boost::asio;

namespace {

// A configured host URL with a fixed path after it (a trailing "/" of the setting dropped).
std::string skillsEndpoint(std::string_view host, std::string_view path) {
  while (host.ends_with('/')) host.remove_suffix(1);
  return std::string(host) + std::string(path);
}

// The base with these query items, percent-encoded; the base itself when it is no URL.
std::string withQuery(const std::string& base, std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
  auto parsed = boost::urls::parse_absolute_uri(base);
  if (!parsed) return base;
  boost::urls::url url(*parsed);
  for (const auto& [key, value] : items) url.params().append({key, value});
  return std::string(url.buffer());
}

asio::awaitable<SkillsFetchResult> fetchOverSession(std::shared_ptr<HttpsSession> session, OutsideServices services,
                                                    std::string url) {
  const bool index = url == SkillsService::zeltrahubIndexURL(services);
  const bool package = url.starts_with(SkillsService::downloadBase(services) + "/");
  const int64_t limit = index     ? CappedDownload::indexLimit
                        : package ? static_cast<int64_t>(SkillPackage::largestDocument)
                                  : SkillsService::largestAnswer;
  HttpsRequest request;
  request.url = url;
  request.headers = {{"User-Agent", std::string(SkillsService::userAgent)}};
  request.timeout = SkillsService::requestTimeout;
  auto answer = co_await CappedDownload::fetch(std::move(session), std::move(request), limit);
  if (auto* failed = std::get_if<SkillsFetchFailed>(&answer)) co_return *failed;
  if (auto* error = std::get_if<HttpsError>(&answer)) co_return *error;
  auto& response = std::get<HttpsResponse>(answer);
  if (response.status >= 200 && response.status <= 299) co_return std::move(response.body);
  std::optional<int64_t> retryAfter;
  if (!index)
    if (auto header = response.header("Retry-After")) retryAfter = retryAfterSeconds(*header);
  co_return SkillsFetchFailed{response.status, retryAfter};
}

const std::string* bodyOf(const SkillsFetchResult& result) { return std::get_if<std::string>(&result); }

// "yyyy-mm-dd" of an instant, in UTC.
std::string calendarDate(HostClock::WallTime t) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(t)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

std::string SkillsService::searchBase(const OutsideServices& services) { return skillsEndpoint(services.registry, "/api/search"); }
std::string SkillsService::auditBase(const OutsideServices& services) { return skillsEndpoint(services.audit, "/audit"); }
std::string SkillsService::downloadBase(const OutsideServices& services) {
  return skillsEndpoint(services.registry, "/api/download");
}
std::string SkillsService::zeltrahubIndexURL(const OutsideServices& services) {
  return skillsEndpoint(services.skillsIndex, "/docs/api/skills-index.json");
}

std::string SkillsService::searchURL(std::string_view query, const OutsideServices& services) {
  return withQuery(searchBase(services), {{"q", query}});
}

std::string SkillsService::auditURL(const SkillCandidate& candidate, const OutsideServices& services) {
  return withQuery(auditBase(services), {{"source", candidate.source}, {"skills", candidate.skillId}});
}

std::string SkillsService::downloadURL(std::string_view id, const OutsideServices& services) {
  const std::string base = downloadBase(services);
  auto parsed = boost::urls::parse_absolute_uri(base);
  if (!parsed) return base;
  boost::urls::url url(*parsed);
  // Each part is one segment: a "?" or "%" in it is encoded, never read as URL syntax.
  auto segments = url.segments();
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find('/', start);
    if (end == std::string_view::npos) end = id.size();
    if (end > start) segments.push_back(id.substr(start, end - start));
    start = end + 1;
  }
  return std::string(url.buffer());
}

SkillsFetch SkillsService::urlSession(std::shared_ptr<HttpsSession> session, OutsideServices services) {
  return [session = std::move(session), services = std::move(services)](std::string url) {
    return fetchOverSession(session, services, std::move(url));
  };
}

asio::awaitable<std::vector<SkillsService::Searched>> SkillsService::searchSkillRegistry(std::vector<SkillApp> apps,
                                                                                       SkillsRequester requester,
                                                                                       ImportedSkills manifest,
                                                                                       OutsideServices services) {
  std::vector<Searched> results(apps.size());
  if (apps.empty()) co_return results;
  // Each worker takes the next app when its own is done, so at most this many run at once.
  std::size_t nextApp = 0;
  auto worker = [&]() -> asio::awaitable<void> {
    while (nextApp < apps.size()) {
      const std::size_t index = (nextApp)++;
      results[index] = co_await appSkills(apps[index], requester, manifest, services);
    }
  };
  // The workers share the next index and the results, so they take turns on one strand.
  auto ex = asio::make_strand(co_await asio::this_coro::executor);
  using Op = decltype(asio::co_spawn(ex, worker(), asio::deferred));
  std::vector<Op> workers;
  for (std::size_t i = 0; i < std::min(concurrentSearches, apps.size()); ++i)
    workers.push_back(asio::co_spawn(ex, worker(), asio::deferred));
  co_await asio::experimental::make_parallel_group(std::move(workers))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_return results;
}

asio::awaitable<SkillsService::Searched> SkillsService::appSkills(SkillApp app, SkillsRequester requester,
                                                                  ImportedSkills manifest, OutsideServices services) {
  const auto queries = SkillMatching::queries(app.bundleId, app.name);
  Searched out;
  if (queries.empty()) co_return out;
  std::vector<SkillCandidate> found;
  std::set<std::string> ids;
  for (const auto& query : queries) {
    auto answer = co_await requester.get(searchURL(query, services));
    const std::string* body = bodyOf(answer);
    if (!body) co_return Searched{{}, false};
    for (auto& hit : SkillSearch::candidates(*body)) {
      if (!SkillMatching::matches(hit.skillId, queries) || ids.contains(hit.id)) continue;
      ids.insert(hit.id);
      found.push_back(std::move(hit));
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const SkillCandidate& a, const SkillCandidate& b) { return a.installs > b.installs; });
  std::vector<SkillCandidate> kept;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (i < keptCandidates || manifest.skill(found[i].id)) kept.push_back(found[i]);
  for (auto& candidate : kept) out.drafts.push_back(co_await draft(std::move(candidate), requester, manifest, services));
  co_return out;
}

asio::awaitable<SkillsService::Draft> SkillsService::draft(SkillCandidate candidate, SkillsRequester requester,
                                                           ImportedSkills manifest, OutsideServices services) {
  auto audit = co_await requester.get(auditURL(candidate, services));
  SkillJudgement judgement;
  if (const std::string* body = bodyOf(audit))
    judgement = SkillAudits::judge(SkillAudits::parse(*body, candidate.skillId));
  else
    judgement = {SkillVerdict::unknown, {std::string(auditSilent)}};
  const ImportedSkill* installed = manifest.skill(candidate.id);

  Draft out;
  out.offer.id = candidate.id;
  out.offer.source = candidate.source;
  out.offer.skillId = candidate.skillId;
  out.offer.installs = candidate.installs;
  out.offer.verdict = judgement.verdict;
  out.offer.reasons = std::move(judgement.reasons);
  // A skill the audits turn down is not fetched, unless it is installed and may need an update.
  if (!isInstallable(out.offer.verdict) && !installed) co_return out;

  auto download = co_await requester.get(downloadURL(candidate.id, services));
  if (const std::string* body = bodyOf(download)) out.package = SkillPackage::decode(*body);
  if (!out.package) {
    out.offer.reasons.emplace_back(unreadable);
  } else {
    out.offer.needs = SkillInspection::needs(out.package->files);
    out.offer.summary = SkillInspection::summary(out.package->files);
    out.offer.hash = out.package->hash;
  }
  out.offer.installed = installed != nullptr;
  out.offer.update = installed && out.package && installed->hash != out.package->hash;
  co_return out;
}

std::vector<SkillApp> SkillsService::unique(const std::vector<SkillApp>& apps) {
  std::vector<SkillApp> out;
  std::set<std::string> seen;
  for (const auto& app : apps)
    if (seen.insert(app.bundleId).second) out.push_back(app);
  return out;
}

asio::awaitable<std::optional<SkillsService::Catalog>> SkillsService::zeltrahubCatalog(std::filesystem::path home,
                                                                                     HostClock::WallTime now,
                                                                                     SkillsRequester requester,
                                                                                     OutsideServices services) {
  const auto file = home / zeltrahubCacheFile;
  std::optional<ZeltraHubCache> cache;
  if (auto bytes = Files::read(file)) cache = ZeltraHubCache::decode(*bytes);
  if (cache && now >= cache->fetchedAt && now - cache->fetchedAt < cacheFresh) co_return Catalog{cache->skills, {}};

  auto answer = co_await requester.get(zeltrahubIndexURL(services));
  if (const std::string* body = bodyOf(answer)) {
    if (auto skills = ZeltraHubCatalog::skills(*body); skills && !skills->empty()) {
      ZeltraHubCache fresh{now, *skills};
      // A cache that cannot be written only means the next scan fetches again.
      if (auto bytes = fresh.encoded()) (void)Files::writeAtomically(file, *bytes);
      co_return Catalog{std::move(*skills), {}};
    }
  }
  if (!cache) co_return std::nullopt;
  Catalog stale{cache->skills, {}};
  if (now - cache->fetchedAt > cacheOld)
    stale.note = "the ZeltraHub catalog could not be refreshed since " + calendarDate(cache->fetchedAt) +
                 "; its skills may be out of date";
  co_return stale;
}

asio::awaitable<SkillsService::FromZeltraHub> SkillsService::zeltrahubCandidates(
    std::vector<SkillApp> apps, ImportedSkills manifest, std::filesystem::path home, HostClock::WallTime now,
    SkillsRequester requester, Guardian guardian, OutsideServices services) {
  auto catalog = co_await zeltrahubCatalog(home, now, requester, services);
  if (!catalog) co_return FromZeltraHub{{}, std::string(catalogMissing)};
  const ZeltraHubMatcher matcher(catalog->skills);
  std::set<std::string> installed;
  for (const auto& skill : manifest.skills)
    if (ZeltraHubSkill::slugOfId(skill.id)) installed.insert(skill.id);

  std::vector<std::vector<ZeltraHubSkill>> matches;
  std::vector<SkillCheckRequest> requests;
  for (const auto& app : apps) {
    matches.push_back(matcher.candidates(app.bundleId, app.name, zeltrahubLimit, installed));
    for (const auto& skill : matches.back())
      requests.push_back(SkillCheckRequest::zeltrahub(skill.id(), skill.source(), skill));
  }
  if (requests.empty()) co_return FromZeltraHub{{}, catalog->note};

  const auto outcomes = co_await guardian(requests);
  FromZeltraHub out;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    std::vector<ZeltraCandidate> candidates;
    for (auto& skill : matches[i]) {
      auto it = outcomes.find(skill.id());
      candidates.push_back({std::move(skill), it == outcomes.end() ? std::nullopt : std::optional(it->second)});
    }
    out.candidates.emplace(apps[i].bundleId, std::move(candidates));
  }
  std::vector<std::string> notes;
  if (catalog->note) notes.push_back(*catalog->note);
  if (auto unchecked = uncheckedNote(requests, outcomes)) notes.push_back(*unchecked);
  for (std::size_t i = 0; i < notes.size(); ++i) out.note = (i ? *out.note + "; " : std::string()) + notes[i];
  co_return out;
}

std::optional<std::string> SkillsService::uncheckedNote(const std::vector<SkillCheckRequest>& requests,
                                                        const std::map<std::string, SkillCheckOutcome>& outcomes) {
  auto outcomeOf = [&](const SkillCheckRequest& r) -> const SkillCheckOutcome* {
    auto it = outcomes.find(r.id);
    return it == outcomes.end() ? nullptr : &it->second;
  };
  std::size_t unchecked = 0;
  std::size_t slow = 0;
  for (const auto& request : requests) {
    const SkillCheckOutcome* outcome = outcomeOf(request);
    if (outcome && outcome->isChecked()) continue;
    ++unchecked;
    if (outcome && *outcome->failure() == SkillGuard::outOfTime) ++slow;
  }
  if (unchecked == 0) return std::nullopt;
  if (unchecked < requests.size()) {
    if (slow == 0) return std::nullopt;
    return "ZeltraHub was slow: " + std::to_string(slow) + " of its skills were not checked; scan again later";
  }
  const SkillCheckOutcome* first = outcomeOf(requests.front());
  const std::string reason =
      first && first->failure() ? "Skills Guard: " + *first->failure() : std::string("the Skills Guard did not run");
  return "ZeltraHub's skills were left out (" + reason + "); scan again";
}

std::optional<SkillOffer> SkillsService::zeltrahubOffer(const ZeltraHubSkill& skill,
                                                        const std::optional<SkillCheckOutcome>& outcome,
                                                        const ImportedSkills& manifest,
                                                        const std::optional<SkillDecision>& decision) {
  const SkillJudgement judgement = SkillGuard::zeltrahub(outcome);
  const ImportedSkill* installed = manifest.skill(skill.id());
  const SkillCheck* check = outcome ? outcome->check() : nullptr;
  std::optional<SkillPackage> package;
  if (check && check->files) package = SkillPackage::checked(*check->files);
  const bool wanted =
      package && judgement.admitted() && !(decision && decision->kind == SkillDecision::Kind::reject);
  if (!wanted && !installed) return std::nullopt;

  SkillOffer offer;
  offer.id = skill.id();
  ZeltraHubSkill named = skill;
  if (check && check->owner) named.owner = check->owner;
  offer.source = named.source();
  offer.skillId = skill.slug;
  offer.installs = 0;
  offer.verdict = judgement.verdict;
  offer.reasons = judgement.reasons;
  if (package) {
    offer.needs = SkillInspection::needs(package->files);
    offer.summary = SkillInspection::summary(package->files);
    offer.hash = package->hash;
  }
  offer.installed = installed != nullptr;
  offer.update = installed && package && installed->hash != package->hash;
  return offer;
}

// ---- The service ----

namespace {

// The registry's search and then one guard run over every draft that has a package.
asio::awaitable<std::pair<std::vector<SkillsService::Searched>, SkillsService::Checked>> registryBranch(
    std::vector<SkillApp> apps, SkillsRequester requester, ImportedSkills manifest, OutsideServices services,
    SkillsService::Guardian guardian) {
  auto searched = co_await SkillsService::searchSkillRegistry(apps, requester, manifest, services);
  std::vector<SkillCheckRequest> requests;
  for (const auto& app : searched)
    for (const auto& draft : app.drafts)
      if (draft.package) requests.push_back(SkillCheckRequest::files(draft.offer.id, draft.offer.source, draft.package->files));
  SkillsService::Checked checked;
  if (!requests.empty()) checked = co_await guardian(std::move(requests));
  co_return std::pair{std::move(searched), std::move(checked)};
}

// The seen list: nothing when the file is missing or is no list of texts.
std::optional<std::vector<std::string>> seenList(const std::filesystem::path& file) {
  auto bytes = Files::read(file);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(*bytes, ec);
  if (ec || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : parsed.get_array()) {
    if (!v.is_string()) return std::nullopt;
    out.emplace_back(v.get_string());
  }
  return out;
}

// Runs an operation of the service on its strand, to its end: the caller's cancellation does
// not reach it, so no scan is left half-done with the report still scanning.
template <typename T>
asio::awaitable<T> onServiceStrand(asio::strand<asio::any_io_executor>& strand, asio::awaitable<T> work) {
  co_return co_await asio::co_spawn(strand, std::move(work),
                                    asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

bool isAppleApp(const std::string& bundleId) { return SkillMatching::appleSkills().contains(bundleId); }

bool holdsBundle(const std::vector<SkillApp>& apps, const std::string& bundleId) {
  return std::any_of(apps.begin(), apps.end(), [&](const SkillApp& a) { return a.bundleId == bundleId; });
}

}  // namespace

struct SkillsService::Strand {
  asio::strand<asio::any_io_executor> lane;
};

SkillsService::SkillsService(asio::any_io_executor executor, RodaziInstance instance, SkillsFetch fetch,
                             SkillsPacing pacing, Now now, Guardian guardian, std::shared_ptr<const SkillJudging> judge,
                             Log log, OutsideServices services)
    : home_(instance.home()),
      requester_(std::move(fetch), std::move(pacing)),
      // Its files keep whole seconds, so every date it holds has whole seconds: a report as
      // published is the report as saved and read back.
      now_([now = std::move(now)] { return std::chrono::floor<std::chrono::seconds>(now()); }),
      guardian_(std::move(guardian)),
      judge_(std::move(judge)),
      log_(std::move(log)),
      services_(std::move(services)),
      strand_(std::make_unique<Strand>(Strand{asio::make_strand(std::move(executor))})) {
  if (auto bytes = Files::read(home_ / SkillsReport::fileName)) {
    boost::system::error_code ec;
    auto parsed = boost::json::parse(*bytes, ec);
    if (!ec)
      if (auto saved = SkillsReport::from(parsed)) {
        // A restart shows no stale result and never a scan that is not running.
        report_ = saved->with(false, std::nullopt, std::nullopt, std::nullopt);
      }
  }
  sweep(home_);
}

SkillsService::SkillsService() : requester_(SkillsFetch{}, SkillsPacing{}) {}

SkillsService::~SkillsService() = default;

std::shared_ptr<SkillsService> SkillsService::make(asio::any_io_executor executor, RodaziInstance instance,
                                                   SkillsFetch fetch, SkillsPacing pacing, Now now, Guardian guardian,
                                                   std::shared_ptr<const SkillJudging> judge, Log log,
                                                   OutsideServices services) {
  return std::make_shared<SkillsService>(std::move(executor), std::move(instance), std::move(fetch), std::move(pacing),
                                         std::move(now), std::move(guardian), std::move(judge), std::move(log),
                                         std::move(services));
}

SkillsReport SkillsService::report() const {
  std::lock_guard hold(lock_);
  return report_;
}

void SkillsService::setOnChange(OnChange handler) {
  std::lock_guard hold(lock_);
  onChange_ = std::move(handler);
}

void SkillsService::setOnInstalledChange(OnInstalledChange handler) {
  std::lock_guard hold(lock_);
  onInstalledChange_ = std::move(handler);
}

void SkillsService::setHandlers(OnChange onChange, OnInstalledChange onInstalledChange) {
  std::lock_guard hold(lock_);
  onChange_ = std::move(onChange);
  onInstalledChange_ = std::move(onInstalledChange);
}

void SkillsService::changed(const SkillsReport& report) const {
  OnChange handler;
  {
    std::lock_guard hold(lock_);
    handler = onChange_;
  }
  if (handler) handler(report);
}

void SkillsService::installedChanged() const {
  OnInstalledChange handler;
  {
    std::lock_guard hold(lock_);
    handler = onInstalledChange_;
  }
  if (handler) handler();
}

asio::awaitable<SkillsReport> SkillsService::scan(std::vector<SkillApp> apps) {
  auto self = shared_from_this();
  co_return co_await onServiceStrand(strand_->lane, self->scanning(std::move(apps)));
}

asio::awaitable<std::optional<SkillsReport>> SkillsService::noticeNewApps(std::vector<SkillApp> apps) {
  auto self = shared_from_this();
  co_return co_await onServiceStrand(strand_->lane, self->noticing(std::move(apps)));
}

asio::awaitable<SkillsReport> SkillsService::install(std::string id, std::optional<std::string> hash,
                                                     std::string approvedBy) {
  auto self = shared_from_this();
  co_return co_await onServiceStrand(strand_->lane,
                                           self->installing(std::move(id), std::move(hash), std::move(approvedBy)));
}

asio::awaitable<SkillsReport> SkillsService::remove(std::string id) {
  auto self = shared_from_this();
  co_return co_await onServiceStrand(strand_->lane, self->removing(std::move(id)));
}

SkillsReport SkillsService::publish(SkillsReport next) {
  OnChange handler;
  {
    std::lock_guard hold(lock_);
    report_ = next;
    handler = onChange_;
  }
  // A report of a running scan is never saved, and a result never is.
  if (!next.scanning) store(next.with(std::nullopt, std::nullopt, std::nullopt, std::nullopt).json(),
                            home_ / SkillsReport::fileName);
  if (handler) handler(next);
  return next;
}

namespace {
// A scan that reached nothing because this build names no registry at all.
constexpr std::string_view skillsNoRegistry = "No skills registry is set for this build, so skills cannot be looked up";

// Whether the address names a registry at all: not the default under ".invalid", which no resolver finds.
bool skillsRegistrySet(std::string_view address) {
  auto url = boost::urls::parse_absolute_uri(address);
  if (!url || !url->has_authority()) return false;
  std::string host(url->host_address());
  while (!host.empty() && host.back() == '.') host.pop_back();
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !host.empty() && host != "invalid" && !host.ends_with(".invalid");
}
}  // namespace

asio::awaitable<SkillsReport> SkillsService::scanning(std::vector<SkillApp> apps) {
  if (report().scanning) co_return report();
  publish(report().with(true, std::nullopt, std::nullopt, std::nullopt));
  Outcome outcome;
  try {
    outcome = co_await offers(apps);
  } catch (...) {
    // Whatever broke, the scan must end: it counts as a registry that did not answer.
    outcome = Outcome{{}, {}, false, {}};
  }
  const SkillsReport now = report();  // read anew: installs and removals ran meanwhile
  if (!outcome.reached) {
    // With no registry set, no connection could have helped: the missing setting is named instead.
    const std::string why = skillsRegistrySet(services_.registry)
                                ? services_.registryName + " did not answer; check the connection and scan again"
                                : std::string(skillsNoRegistry);
    co_return publish(now.with(false, current(now.apps), std::nullopt, SkillsResult{"", "scan", false, why}));
  }
  std::vector<SkillApp> looked;
  for (const auto& app : apps)
    if (!holdsBundle(outcome.unanswered, app.bundleId)) looked.push_back(app);
  remember(looked);
  std::vector<AppSkills> entries = outcome.apps;
  for (const auto& entry : now.apps)
    if (holdsBundle(outcome.unanswered, entry.bundleId)) entries.push_back(entry);
  std::vector<std::string> notes;
  if (!outcome.unanswered.empty()) {
    std::vector<std::string> names;
    for (const auto& app : outcome.unanswered) names.push_back(app.name);
    notes.push_back(services_.registryName + " did not answer for " + Format::join(names, ", ") +
                    "; scan again in a minute");
  }
  notes.insert(notes.end(), outcome.notes.begin(), outcome.notes.end());
  SkillsReport next;
  next.scanning = false;
  next.scannedAt = now_();
  next.apps = current(ordered(std::move(entries), apps));
  if (!notes.empty()) next.result = SkillsResult{"", "scan", false, Format::join(notes, "; ")};
  co_return publish(std::move(next));
}

asio::awaitable<std::optional<SkillsReport>> SkillsService::noticing(std::vector<SkillApp> apps) {
  if (report().scanning) co_return std::nullopt;
  auto seen = seenList(home_ / seenFile);
  if (!seen) {
    // The first run only sets the baseline.
    remember(apps);
    co_return std::nullopt;
  }
  const std::set<std::string> known(seen->begin(), seen->end());
  std::vector<SkillApp> fresh;
  for (const auto& app : unique(apps))
    if (!known.contains(app.bundleId)) fresh.push_back(app);
  if (fresh.empty()) co_return std::nullopt;
  Outcome outcome;
  try {
    outcome = co_await offers(fresh);
  } catch (...) {
    co_return std::nullopt;  // tried again on the next call
  }
  if (!outcome.reached) co_return std::nullopt;
  std::vector<SkillApp> looked;
  for (const auto& app : apps)
    if (!holdsBundle(outcome.unanswered, app.bundleId)) looked.push_back(app);
  remember(looked);
  if (outcome.apps.empty()) co_return std::nullopt;
  const SkillsReport now = report();
  std::vector<AppSkills> entries;
  std::vector<std::string> freshIds;
  for (const auto& entry : outcome.apps) freshIds.push_back(entry.bundleId);
  for (const auto& entry : now.apps)
    if (std::find(freshIds.begin(), freshIds.end(), entry.bundleId) == freshIds.end()) entries.push_back(entry);
  entries.insert(entries.end(), outcome.apps.begin(), outcome.apps.end());
  co_return publish(now.with(std::nullopt, current(std::move(entries)), std::move(freshIds), std::nullopt));
}

asio::awaitable<SkillsService::Outcome> SkillsService::offers(std::vector<SkillApp> given) {
  std::vector<SkillApp> apple, others;
  for (auto& app : unique(given)) {
    if (SkillMatching::queries(app.bundleId, app.name).empty()) continue;
    (isAppleApp(app.bundleId) ? apple : others).push_back(std::move(app));
  }
  std::vector<SkillApp> apps = std::move(apple);
  apps.insert(apps.end(), others.begin(), others.end());
  Outcome out;
  if (apps.empty()) co_return out;
  const ImportedSkills manifest = this->manifest();

  // The ZeltraHub step runs beside the registry's search and its guard call.
  auto zeltra = asio::co_spawn(strand_->lane,
                               zeltrahubCandidates(apps, manifest, home_, now_(), requester_, guardian_, services_),
                               asio::deferred);
  auto registry = asio::co_spawn(strand_->lane, registryBranch(apps, requester_, manifest, services_, guardian_),
                                 asio::deferred);
  auto [order, zeltraError, fromZeltra, registryError, fromRegistry] =
      co_await asio::experimental::make_parallel_group(std::move(zeltra), std::move(registry))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  if (registryError) std::rethrow_exception(registryError);
  if (zeltraError) fromZeltra = FromZeltraHub{{}, std::string(catalogMissing)};
  auto& [searched, checked] = fromRegistry;

  std::vector<AppCandidates> judging;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (!searched[i].searched) {
      out.unanswered.push_back(apps[i]);
      continue;
    }
    AppCandidates candidates{apps[i], std::move(searched[i].drafts), {}};
    if (auto it = fromZeltra.candidates.find(apps[i].bundleId); it != fromZeltra.candidates.end())
      candidates.zeltras = std::move(it->second);
    judging.push_back(std::move(candidates));
  }
  out.reached = judging.size() > 0;
  const JudgeRound round = co_await judged(judging, checked);
  for (const auto& app : judging) {
    std::optional<std::vector<SkillDecision>> decisions;
    if (auto it = round.decisions.find(app.app.bundleId); it != round.decisions.end()) decisions = it->second;
    auto offered = finalOffers(app, checked, decisions, manifest);
    if (!offered.empty()) out.apps.push_back(AppSkills{app.app.bundleId, app.app.name, std::move(offered)});
  }
  if (fromZeltra.note) out.notes.push_back(*fromZeltra.note);
  if (auto note = judgeNote(round)) out.notes.push_back(*note);
  co_return out;
}

void SkillsService::remember(const std::vector<SkillApp>& apps) {
  std::set<std::string> ids;
  for (auto& id : seenList(home_ / seenFile).value_or(std::vector<std::string>{})) ids.insert(std::move(id));
  for (const auto& app : apps) ids.insert(app.bundleId);
  boost::json::array list;
  for (const auto& id : ids) list.emplace_back(id);  // ascending, without repeats
  store(list, home_ / seenFile);
}

std::vector<AppSkills> SkillsService::ordered(std::vector<AppSkills> entries, const std::vector<SkillApp>& like) const {
  std::map<std::string, std::size_t> position;
  for (const auto& app : like) position.emplace(app.bundleId, position.size());
  auto at = [&](const AppSkills& e) {
    auto it = position.find(e.bundleId);
    return it == position.end() ? std::numeric_limits<std::size_t>::max() : it->second;
  };
  std::stable_partition(entries.begin(), entries.end(), [](const AppSkills& e) { return isAppleApp(e.bundleId); });
  const auto split = std::find_if(entries.begin(), entries.end(), [](const AppSkills& e) { return !isAppleApp(e.bundleId); });
  auto byPosition = [&](const AppSkills& a, const AppSkills& b) { return at(a) < at(b); };
  std::stable_sort(entries.begin(), split, byPosition);
  std::stable_sort(split, entries.end(), byPosition);
  return entries;
}

std::vector<AppSkills> SkillsService::current(std::vector<AppSkills> entries) const {
  const ImportedSkills imported = manifest();
  std::erase_if(entries, [](const AppSkills& e) { return e.bundleId == installedGroup; });
  std::set<std::string> shown;
  for (auto& entry : entries) {
    for (auto& offer : entry.skills) {
      shown.insert(offer.id);
      const ImportedSkill* mine = imported.skill(offer.id);
      offer = offer.marked(mine != nullptr, mine && offer.hash && *offer.hash != mine->hash);
      if (mine && mine->source && *mine->source != offer.source) {
        const std::string note = "now from " + offer.source + "; installed from " + *mine->source;
        if (std::find(offer.reasons.begin(), offer.reasons.end(), note) == offer.reasons.end()) {
          std::vector<std::string> reasons{note};
          reasons.insert(reasons.end(), offer.reasons.begin(), offer.reasons.end());
          offer = offer.judged(SkillJudgement{offer.verdict, std::move(reasons)});
        }
      }
    }
  }
  std::vector<SkillOffer> leftOver;
  for (const auto& skill : imported.skills) {
    if (shown.contains(skill.id)) continue;
    const auto parts = SkillText::pieces(skill.id, '/');
    SkillOffer offer;
    offer.id = skill.id;
    offer.skillId = parts.empty() ? skill.id : std::string(parts.back());
    if (skill.source) {
      offer.source = *skill.source;
    } else {
      std::vector<std::string> before;
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) before.emplace_back(parts[i]);
      offer.source = Format::join(before, "/");
    }
    offer.installs = 0;
    offer.verdict = skill.verdict;
    offer.reasons = skill.reasons;
    offer.hash = skill.hash;
    offer.installed = true;
    leftOver.push_back(std::move(offer));
  }
  if (!leftOver.empty())
    entries.push_back(AppSkills{std::string(installedGroup), "Installed from " + services_.registryName + " or ZeltraHub",
                                std::move(leftOver)});
  return entries;
}

ImportedSkills SkillsService::manifest() const {
  auto bytes = Files::read(home_ / ImportedSkills::fileName);
  return bytes ? ImportedSkills::decode(*bytes) : ImportedSkills::empty();
}

void SkillsService::sweep(const std::filesystem::path& home) {
  std::error_code ec;
  std::filesystem::remove_all(home / incomingFolder, ec);
  std::filesystem::directory_iterator it(home / "skills", ec), end;
  std::vector<std::filesystem::path> leftovers;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".ext-") && name.ends_with(".incoming")) leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) std::filesystem::remove_all(path, ec);
}

void SkillsService::store(const boost::json::value& value, const std::filesystem::path& file) {
  (void)Files::writeAtomically(file, boost::json::serialize(value));
}

}  // namespace corvane
