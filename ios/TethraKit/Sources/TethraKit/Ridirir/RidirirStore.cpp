// The store's setup, session list, opening a session and loading its pages,
// following the Mac's change notices, the placeholder of a new session and
// leaving. Sending, steering and live events are in RidirirStoreSteering.cpp.
#include "TethraKit/Ridirir/RidirirStore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <set>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

RidirirStore::RidirirStore(std::shared_ptr<RidirirClient> client, boost::asio::any_io_executor main)
    : client_(std::move(client)), main_(std::move(main)) {}

std::shared_ptr<RidirirStore> RidirirStore::make(std::shared_ptr<RidirirClient> client,
                                                 boost::asio::any_io_executor main) {
  std::shared_ptr<RidirirStore> store(new RidirirStore(std::move(client), std::move(main)));
  std::weak_ptr<RidirirStore> weak = store;
  store->client_->ridirirEvents([weak](const RidirirEvent& event) {
    if (auto s = weak.lock()) s->receive(event);
  });
  return store;
}

void RidirirStore::later(Task task) { boost::asio::co_spawn(main_, std::move(task), boost::asio::detached); }

RidirirStore::Task RidirirStore::openTask(std::shared_ptr<RidirirStore> self, RidirirSession session) {
  co_await self->open(std::move(session));
}

RidirirStore::Task RidirirStore::changeTask(std::shared_ptr<RidirirStore> self, std::string session) {
  std::optional<RidirirChange> change = RidirirChange{std::move(session), 0};
  co_await self->receiveChange(std::move(change));
}

RidirirStore::Task RidirirStore::refreshTask(std::shared_ptr<RidirirStore> self) { co_await self->refresh(); }

// ---- derived values ---------------------------------------------------------------

std::vector<RidirirMessage> RidirirStore::shownMessages() const {
  const auto& open = selected();
  if (!open) return {};
  return book().shown(messages(), open->id, total());
}

std::vector<std::string> RidirirStore::projects() const {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& s : sessions())
    if (!s.project.empty() && seen.insert(s.project).second) out.push_back(s.project);
  return out;
}

std::vector<RidirirStore::Folder> RidirirStore::folders() const {
  std::vector<Folder> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& s : sessions())
    if (s.cwd && seen.insert(*s.cwd).second) out.push_back({s.project, *s.cwd});
  return out;
}

std::vector<RidirirSession> RidirirStore::visibleSessions() const {
  const auto& filter = project();
  if (!filter) return sessions();
  std::vector<RidirirSession> out;
  for (const auto& s : sessions())
    if (s.project == *filter) out.push_back(s);
  return out;
}

std::vector<RidirirSection> RidirirStore::visibleSections() const { return RidirirSection::sections(visibleSessions()); }

bool RidirirStore::isCollapsed(const RidirirSection& section) const {
  return section.startsCollapsed != flipped_.get().contains(section.id);
}

void RidirirStore::toggle(const RidirirSection& section) {
  flipped_.mutate([&](std::set<std::string>& f) {
    if (!f.erase(section.id)) f.insert(section.id);
  });
}

// ---- setup and the session list ----------------------------------------------------

RidirirStore::Task RidirirStore::takeSetup(RidirirClient::Asked<RidirirSetup>& asked) {
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
    co_return;
  }
  setup_ = std::get<RidirirSetup>(answer);
  if (setup_.get()->kind == RidirirSetup::Kind::ready) co_await refresh();
}

RidirirStore::Task RidirirStore::start() {
  auto self = shared_from_this();
  auto asked = client_->ridirirSetup();
  co_await takeSetup(asked);
}

RidirirStore::Task RidirirStore::refresh() {
  auto self = shared_from_this();
  loadingList_ = true;
  std::optional<int64_t> limit = listLimit;
  auto asked = client_->ridirirSessions(limit);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
  } else {
    sessions_ = std::move(std::get<std::vector<RidirirSession>>(answer));
    if (const auto& filter = project_.get()) {
      const auto known = projects();
      if (std::find(known.begin(), known.end(), *filter) == known.end()) project_ = std::nullopt;
    }
  }
  loadingList_ = false;
}

RidirirStore::Task RidirirStore::install() {
  auto self = shared_from_this();
  auto asked = client_->ridirirInstall();
  co_await takeSetup(asked);
}

RidirirStore::Task RidirirStore::receiveProgress(std::optional<RidirirSetup> setup) {
  auto self = shared_from_this();
  if (!setup) co_return;
  setup_ = *setup;
  if (setup->kind == RidirirSetup::Kind::ready) co_await refresh();
}

RidirirStore::Task RidirirStore::resume() {
  auto self = shared_from_this();
  co_await start();
  if (const auto& open = selected_.get(); open && !open->isDraft()) {
    std::optional<RidirirChange> change = RidirirChange{open->id, 0};
    co_await receiveChange(std::move(change));
  }
}

// ---- the open session --------------------------------------------------------------

void RidirirStore::apply(const RidirirPage& page) {
  messages_ = page.messages;
  start_ = page.start;
  total_ = page.total;
}

void RidirirStore::settle(const std::string& session) {
  book_ = book_.get().pruned(session, messages_.get());
  // The store's own sessions stop running only through their live events.
  if (const auto& open = selected_.get(); open && open->isOpenOnMac()) book_ = book_.get().settling(session);
}

RidirirStore::Task RidirirStore::open(RidirirSession session) {
  auto self = shared_from_this();
  if (const auto& open = selected_.get(); open && !open->isDraft() && open->id != session.id) client_->ridirirClose();
  openSerial_ = openSerial_.get() + 1;
  const auto serial = openSerial_.get();
  const std::string id = session.id;
  selected_ = std::move(session);
  messages_ = {};
  start_ = 0;
  total_ = 0;
  loadingPage_ = true;
  std::optional<int64_t> before;
  std::optional<int64_t> limit = pageLimit;
  auto asked = client_->ridirirOpen(id, before, limit);
  auto answer = co_await std::move(asked);
  if (openSerial_.get() != serial) co_return;  // overtaken: the page is dropped, the flag left as found
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
  } else {
    const auto& page = std::get<RidirirPage>(answer);
    apply(page);
    if (const auto& open = selected_.get()) selected_ = open->withLive(page.live);
    settle(id);
  }
  loadingPage_ = false;
}

RidirirStore::Task RidirirStore::loadOlder() {
  auto self = shared_from_this();
  const auto& open = selected_.get();
  if (!open || start_.get() < 1 || loadingOlder_.get()) co_return;
  const auto serial = openSerial_.get();
  loadingOlder_ = true;
  std::optional<int64_t> before = start_.get();
  std::optional<int64_t> limit = pageLimit;
  auto asked = client_->ridirirOpen(open->id, before, limit);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
    loadingOlder_ = false;
    co_return;
  }
  if (openSerial_.get() == serial) {
    const auto& page = std::get<RidirirPage>(answer);
    std::set<int64_t> known;
    for (const auto& m : messages_.get()) known.insert(m.index);
    std::vector<RidirirMessage> joined;
    for (const auto& m : page.messages)
      if (!known.contains(m.index)) joined.push_back(m);
    joined.insert(joined.end(), messages_.get().begin(), messages_.get().end());
    messages_ = std::move(joined);
    start_ = std::min(start_.get(), page.start);
    total_ = std::max(total_.get(), page.total);
  }
  loadingOlder_ = false;
}

RidirirStore::Task RidirirStore::receiveChange(std::optional<RidirirChange> change) {
  auto self = shared_from_this();
  const auto& open = selected_.get();
  if (!change || !open || open->id != change->session || loadingPage_.get()) co_return;
  const auto serial = openSerial_.get();
  const std::string id = open->id;
  // Enough of the newest messages to cover the loaded window, and some more.
  const int64_t window = std::clamp(total_.get() - start_.get() + changeMargin, pageLimit, changeLimit);
  std::optional<int64_t> before;
  std::optional<int64_t> limit = window;
  auto asked = client_->ridirirOpen(id, before, limit);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    ViewerLog::log("ridirir · seguir " + id + " · " + failure->text());
    co_return;
  }
  if (openSerial_.get() != serial) co_return;
  const auto& page = std::get<RidirirPage>(answer);
  const auto from = start_.get();
  std::vector<RidirirMessage> fresh;
  for (const auto& m : page.messages)
    if (m.index >= from) fresh.push_back(m);
  const int64_t cut = fresh.empty() ? page.start : fresh.front().index;
  std::vector<RidirirMessage> joined;
  for (const auto& m : messages_.get())
    if (m.index < cut) joined.push_back(m);
  joined.insert(joined.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  start_ = joined.empty() ? page.start : joined.front().index;
  messages_ = std::move(joined);
  total_ = page.total;
  if (const auto& now = selected_.get()) selected_ = now->withLive(page.live);
  settle(id);
}

void RidirirStore::startNew(std::string cwd, std::string project) {
  if (const auto& open = selected_.get(); open && !open->isDraft()) client_->ridirirClose();
  openSerial_ = openSerial_.get() + 1;
  selected_ = RidirirSession::draft(std::move(cwd), std::move(project), corvane::HostClock::wallNow());
  messages_ = {};
  start_ = 0;
  total_ = 0;
}

void RidirirStore::back() {
  if (!selected_.get()) return;
  openSerial_ = openSerial_.get() + 1;
  selected_ = std::nullopt;
  messages_ = {};
  start_ = 0;
  total_ = 0;
  client_->ridirirClose();
  later(refreshTask(shared_from_this()));
}

void RidirirStore::close() {
  if (selected_.get()) client_->ridirirClose();
}

}  // namespace tethra
