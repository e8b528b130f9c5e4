#include "CorvaneEngine/Rodazi/SkillsService.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "CorvaneCore/Agent/ZeltraHubCache.h"
#include "CorvaneCore/Agent/ZeltraHubCatalog.h"
#include "CorvaneCore/Agent/ZeltraHubMatcher.h"
#include "CorvaneCore/Files.h"
#include "CorvaneCore/Support/SkillAudits.h"
#include "CorvaneCore/Support/SkillInspection.h"
#include "CorvaneCore/Support/SkillMatching.h"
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

void SkillsService::setHandlers(OnChange onChange, OnInstalledChange onInstalledChange) {
  handlers_.set(Handlers{std::move(onChange), std::move(onInstalledChange)});
}

void SkillsService::changed(const SkillsReport& report) const {
  if (auto handler = handlers_.get().onChange) handler(report);
}

void SkillsService::installedChanged() const {
  if (auto handler = handlers_.get().onInstalledChange) handler();
}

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
    if (ZeltraHubSkill::isValidId(skill.id)) installed.insert(skill.id);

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

}  // namespace corvane
