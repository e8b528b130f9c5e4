// The store's sessions and tabs: starting, opening, reopening, closing and
// ending them, the Mac's pushes, and the app's away, back and reconnected
// notices. The byte streams are in TerminalStreams.cpp.
#include "TethraKit/Terminal/TerminalStore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace terminal_store_detail {
bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace terminal_store_detail
using terminal_store_detail::contains;

TerminalStore::TerminalStore(std::shared_ptr<TerminalClient> client, boost::asio::any_io_executor main)
    : client_(std::move(client)), main_(std::move(main)) {}

std::shared_ptr<TerminalStore> TerminalStore::make(std::shared_ptr<TerminalClient> client,
                                                   boost::asio::any_io_executor main) {
  std::shared_ptr<TerminalStore> store(new TerminalStore(std::move(client), std::move(main)));
  std::weak_ptr<TerminalStore> weak = store;
  store->client_->terminalFrames([weak](const corvane::TerminalFramePrefix& prefix, uint8_t flags, Bytes data) {
    if (auto s = weak.lock()) s->received(prefix, flags, data);
  });
  store->client_->terminalEvents([weak](const TerminalHostEvent& event) {
    if (auto s = weak.lock()) s->receivedEvent(event);
  });
  store->client_->terminalLifecycle([weak](TerminalLifecycle notice) {
    if (auto s = weak.lock()) s->lifecycle(notice);
  });
  return store;
}

std::optional<std::string> TerminalStore::hostMessage() const {
  switch (hostState()) {
    case TerminalHostState::unsupported: return "Update Wendrel Host to use Terminal";
    case TerminalHostState::off: return "Turn on Terminal in Wendrel Host › Settings";
    case TerminalHostState::on: break;
  }
  return std::nullopt;
}

bool TerminalStore::canEnable() const {
  return hostState() == TerminalHostState::off && client_->offersTerminalEnable();
}

TerminalStore::Names TerminalStore::reopenable() const {
  Names out;
  for (const auto& name : live())
    if (!isTab(name)) out.push_back(name);
  return out;
}

bool TerminalStore::isTab(const std::string& name) const { return contains(tabs_.get(), name); }

int64_t TerminalStore::number(std::string_view name) {
  const auto dash = name.rfind('-');
  const auto digits = dash == std::string_view::npos ? name : name.substr(dash + 1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

std::optional<std::string> TerminalStore::mostRecent(const Names& names, const Names& closedHere) {
  for (auto it = closedHere.rbegin(); it != closedHere.rend(); ++it)
    if (contains(names, *it)) return *it;
  std::optional<std::string> best;
  for (const auto& name : names)
    if (!best || number(name) > number(*best)) best = name;
  return best;
}

// ---- sessions and tabs -----------------------------------------------------------

void TerminalStore::attach(const std::string& name, bool have, bool asking) {
  if (!isTab(name)) tabs_.mutate([&](Names& t) { t.push_back(name); });
  if (!active_.get()) active_ = name;
  if (ended_.get().contains(name)) ended_.mutate([&](NameSet& e) { e.erase(name); });
  if (!have) states_.mutate([&](auto& s) { s[name] = TerminalTab{}; });
  if (asking) {
    const auto grid = size_.get();
    sent_.mutate([&](auto& s) { s[name] = grid; });
    client_->terminalAttach(name, grid.cols, grid.rows, have);
  }
}

boost::asio::awaitable<void> TerminalStore::start(int64_t cols, int64_t rows) {
  auto self = shared_from_this();
  size_.mutate([&](TerminalGrid& g) { g = {cols, rows}; });
  if (hostState() != TerminalHostState::on || !tabs_.get().empty() || starting_.get()) co_return;
  starting_ = true;
  auto listed = co_await client_->terminalList();
  if (const auto* failure = std::get_if<FindError>(&listed)) {
    error_ = failure->text();
    starting_ = false;
    co_return;
  }
  const auto& listing = std::get<TerminalListing>(listed);
  const bool first = !hasStarted_.get();
  hasStarted_ = true;
  applyListing(listing);
  if (first && !listing.items.empty()) {
    for (const auto& item : listing.items) attach(item.name, false, true);
  } else {
    Names names;
    for (const auto& item : listing.items) names.push_back(item.name);
    if (auto pick = mostRecent(names, closedHere_.get())) reopen(*pick);
    else co_await newSession();
  }
  starting_ = false;
}

boost::asio::awaitable<void> TerminalStore::enable() {
  auto self = shared_from_this();
  if (!canEnable() || enabling_.get()) co_return;
  enabling_ = true;
  enableError_ = std::nullopt;
  auto outcome = co_await client_->terminalEnable();
  if (const auto* failure = std::get_if<FindError>(&outcome)) {
    const auto why = failure->text();
    enableError_ = why;
    ViewerLog::log("terminal · o Mac não ligou o Terminal · " + why);
    enabling_ = false;
    co_return;
  }
  ViewerLog::log("terminal · ligado no Mac pelo telefone");
  const auto grid = size_.get();
  co_await start(grid.cols, grid.rows);
  enabling_ = false;
}

boost::asio::awaitable<void> TerminalStore::newSession() {
  auto self = shared_from_this();
  auto uuid = boost::uuids::to_string(boost::uuids::random_generator()());
  std::string token = "tab-" + uuid.substr(0, 8);
  std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const auto grid = size_.get();
  std::optional<std::string> noCwd;
  auto opened = co_await client_->terminalOpen(token, grid.cols, grid.rows, noCwd);
  if (const auto* failure = std::get_if<FindError>(&opened)) {
    error_ = failure->text();
    co_return;
  }
  const auto name = std::get<std::string>(opened);
  sent_.mutate([&](auto& s) { s[name] = grid; });
  if (!contains(live_.get(), name)) live_.mutate([&](Names& l) { l.push_back(name); });
  attach(name, false, false);
}

void TerminalStore::reopen(const std::string& name) {
  if (!contains(live_.get(), name)) return;
  if (!isTab(name)) attach(name, false, true);
  active_ = name;
  ViewerLog::log("terminal " + name + " · reaberta no telefone");
}

void TerminalStore::closeWindow(const std::string& name) {
  client_->terminalDetach(name);
  forget(name);
  closedHere_.mutate([&](Names& c) {
    c.erase(std::remove(c.begin(), c.end(), name), c.end());
    c.push_back(name);
  });
  ViewerLog::log("terminal " + name + " · janela fechada no telefone · a sessão segue no Mac");
}

void TerminalStore::endSession(const std::string& name) {
  client_->terminalClose(name);
  forget(name);
  if (contains(live_.get(), name))
    live_.mutate([&](Names& l) { l.erase(std::remove(l.begin(), l.end(), name), l.end()); });
  ViewerLog::log("terminal " + name + " · sessão encerrada pelo telefone");
}

void TerminalStore::showOnMac(const std::string& name) { client_->terminalShow(name); }

void TerminalStore::forget(const std::string& name) {
  const bool wasTab = isTab(name);
  if (wasTab) tabs_.mutate([&](Names& t) { t.erase(std::remove(t.begin(), t.end(), name), t.end()); });
  auto drop = [&](auto& field) {
    if (field.get().contains(name)) field.mutate([&](auto& m) { m.erase(name); });
  };
  drop(states_);
  drop(sinks_);
  drop(pending_);
  drop(shown_);
  drop(wanted_);
  drop(sent_);
  overflowed_.erase(name);
  if (active_.get() == name) {
    const auto& left = tabs_.get();
    active_ = left.empty() ? std::nullopt : std::optional<std::string>(left.front());
  }
}

void TerminalStore::end(const std::string& name) {
  if (ended_.get().contains(name)) return;
  ended_.mutate([&](NameSet& e) { e.insert(name); });
  if (auto view = sink(name)) {
    const std::string_view line = completionLine;
    feedView(*view, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  }
}

void TerminalStore::reattachOpen() {
  const auto open = tabs_.get();
  for (const auto& name : open)
    if (!ended_.get().contains(name)) attach(name, true, true);
}

void TerminalStore::applyListing(const TerminalListing& listing) {
  auto titles = titles_.get();
  Names names;
  for (const auto& item : listing.items) {
    titles[item.name] = item.title;
    names.push_back(item.name);
  }
  titles_ = std::move(titles);
  live_ = std::move(names);
  const auto& known = server_.get();
  if (known && !known->empty() && *known != listing.server) {
    const auto open = tabs_.get();
    for (const auto& name : open) end(name);
    closedHere_ = Names{};
  }
  server_ = listing.server;
}

void TerminalStore::receivedEvent(const TerminalHostEvent& event) {
  using E = TerminalHostEvent;
  if (const auto* sessions = std::get_if<E::Sessions>(&event.value)) {
    applyListing(sessions->listing);
  } else if (const auto* profile = std::get_if<E::Profile>(&event.value)) {
    profile_ = profile->appearance;
    const auto views = sinks_.get();
    for (const auto& [name, weak] : views)
      if (auto view = weak.lock()) view->apply(profile->appearance);
  } else if (const auto* resized = std::get_if<E::Resized>(&event.value)) {
    ViewerLog::log("terminal " + resized->session + " · o Mac está em " + std::to_string(resized->cols) + "×" +
                   std::to_string(resized->rows));
    if (auto view = sink(resized->session)) view->resize(resized->cols, resized->rows);
  } else {
    std::string session;
    bool stays = false;
    if (const auto* exited = std::get_if<E::Exited>(&event.value)) {
      session = exited->session;
    } else {
      const auto& detached = std::get<E::Detached>(event.value);
      if (detached.reason == TerminalDetachReason::replaced) return;
      session = detached.session;
      stays = detached.reason == TerminalDetachReason::restart;
    }
    end(session);
    if (!stays && contains(live_.get(), session))
      live_.mutate([&](Names& l) { l.erase(std::remove(l.begin(), l.end(), session), l.end()); });
  }
}

void TerminalStore::lifecycle(TerminalLifecycle notice) {
  switch (notice) {
    case TerminalLifecycle::away: {
      isAway_ = true;
      const auto open = tabs_.get();
      for (const auto& name : open) client_->terminalDetach(name);
      break;
    }
    case TerminalLifecycle::back:
      if (!isAway_.get()) return;
      isAway_ = false;
      reattachOpen();
      startRelist();
      break;
    case TerminalLifecycle::reconnected:
      if (isAway_.get()) return;
      reattachOpen();
      startRelist();
      break;
  }
}

boost::asio::awaitable<void> TerminalStore::relist(std::weak_ptr<TerminalStore> weak,
                                                   std::shared_ptr<TerminalClient> client) {
  auto listed = co_await client->terminalList();
  auto store = weak.lock();
  if (!store) co_return;
  if (const auto* failure = std::get_if<FindError>(&listed)) {
    ViewerLog::log("terminal · a lista de sessões não veio · " + failure->text());
    co_return;
  }
  store->applyListing(std::get<TerminalListing>(listed));
}

void TerminalStore::startRelist() {
  boost::asio::co_spawn(main_, relist(weak_from_this(), client_), boost::asio::detached);
}

}  // namespace tethra
