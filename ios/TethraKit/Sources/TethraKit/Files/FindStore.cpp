// The browser store: listing with stale answers dropped, paging, sorting,
// the delayed filter, change notices, navigation, places and the thumbnails
// of the entries in view.
#include "TethraKit/Files/FindStore.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <map>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/SleepingTask.h"
#include "TethraKit/Log/ViewerLog.h"
#include "platform/UserDefaults.h"

namespace tethra {

namespace asio = boost::asio;

namespace find_store_detail {
// A delayed job of the store.
struct Task : SleepingTask {};
}  // namespace find_store_detail

using find_store_detail::Task;

std::shared_ptr<FindStore> FindStore::make(asio::any_io_executor main, std::shared_ptr<FindClient> client,
                                           std::string path, FindSort sort, FindTiming timing,
                                           std::shared_ptr<platform::UserDefaults> defaults) {
  return std::make_shared<FindStore>(Private{}, std::move(main), std::move(client), std::move(path), sort, timing,
                                     std::move(defaults));
}

FindStore::FindStore(Private, asio::any_io_executor main, std::shared_ptr<FindClient> client, std::string at,
                     FindSort order, FindTiming timing, std::shared_ptr<platform::UserDefaults> defaults)
    : path(registrar_, "path", std::move(at)),
      page(registrar_, "page"),
      items(registrar_, "items"),
      sort(registrar_, "sort", order),
      filter(registrar_, "filter"),
      history(registrar_, "history"),
      selection(registrar_, "selection"),
      dragHiding(registrar_, "dragHiding"),
      dragReturn(registrar_, "dragReturn"),
      isLoading(registrar_, "isLoading", false),
      error(registrar_, "error"),
      renaming(registrar_, "renaming"),
      isSelecting(registrar_, "isSelecting", false),
      downloading(registrar_, "downloading"),
      infoItem(registrar_, "infoItem"),
      pendingCloudMove(registrar_, "pendingCloudMove"),
      places(registrar_, "places"),
      thumbnails(registrar_, "thumbnails", FindImageCache(thumbnailLimit)),
      locations(registrar_, "locations"),
      layout(registrar_, "layout", FindLayout::icons),
      sidebarShown(registrar_, "sidebarShown", true),
      navigationToken(registrar_, "navigationToken", 0),
      navigationDirection(registrar_, "navigationDirection", FindNavigationDirection::forward),
      navigationAnimated(registrar_, "navigationAnimated", true),
      rootVolumeName(registrar_, "rootVolumeName"),
      main_(std::move(main)),
      client_(std::move(client)),
      timing_(timing),
      defaults_(std::move(defaults)),
      preferences_{defaults_} {
  layout = preferences_.layout();
  sidebarShown = preferences_.sidebarShown();
  places = FindPlace::ordered(FindPlace::all({}), preferences_.places());
}

FindStore::~FindStore() {
  if (filterTask_) filterTask_->cancel();
  if (visibleTask_) visibleTask_->cancel();
}

std::shared_ptr<FindStore> FindStore::browser(std::optional<std::string> at) const {
  return make(main_, client_, at.value_or(path.get()), sort.get(), timing_, defaults_);
}

FindStore::Work FindStore::start() {
  auto self = shared_from_this();
  co_await loadPlaces();
  co_await reload(std::nullopt);
}

void FindStore::close() {
  cancelFilterTask();
  if (visibleTask_) visibleTask_->cancel();
  visibleTask_.reset();
  pendingVisible_.clear();
  client_->closeFolder();
}

void FindStore::cancelFilterTask() {
  if (filterTask_) filterTask_->cancel();
}

// ---- listing ------------------------------------------------------------------

asio::awaitable<FindStore::Fetched> FindStore::fetch(int64_t wanted, uint64_t generation) {
  auto self = shared_from_this();
  auto client = client_;
  std::vector<FindPage> list;
  for (int64_t number = 0;; ++number) {
    auto at = path.get();
    auto order = sort.get();
    auto filterText = activeFilter();
    auto answer = co_await client->requestFolder(std::move(at), order, number, std::move(filterText));
    if (auto* failure = std::get_if<FindError>(&answer)) co_return std::move(*failure);
    if (generation_ != generation) co_return std::vector<FindPage>{};
    list.push_back(std::get<FindPage>(std::move(answer)));
    const auto& last = list.back();
    if (!(last.page + 1 < last.pages && static_cast<int64_t>(list.size()) < wanted)) co_return list;
  }
}

FindStore::Work FindStore::reload(std::optional<int64_t> pages) {
  auto self = shared_from_this();
  const auto g = ++generation_;
  int64_t wanted = 1;
  if (pages) wanted = *pages;
  else if (const auto& loaded = page.get()) wanted = std::max<int64_t>(1, loaded->page + 1);
  isLoading = true;
  auto fetched = co_await fetch(wanted, g);
  if (generation_ != g) co_return;  // a newer listing owns the state
  if (auto* failure = std::get_if<FindError>(&fetched)) {
    arriveIfNeeded();
    error = failure->text();
    isLoading = false;
    co_return;
  }
  auto& list = std::get<std::vector<FindPage>>(fetched);
  if (!list.empty()) {
    arriveIfNeeded();
    std::vector<FindItem> entries;
    if (list.size() == 1) {
      entries = std::move(list.front().items);
    } else {
      std::size_t count = 0;
      for (const auto& p : list) count += p.items.size();
      entries.reserve(count);
      for (auto& p : list) std::move(p.items.begin(), p.items.end(), std::back_inserter(entries));
    }
    apply(std::move(entries), std::move(list.back()));
  }
  if (generation_ == g) isLoading = false;
}

void FindStore::arriveIfNeeded() {
  if (!isArriving_) return;
  isArriving_ = false;
  items = std::vector<FindItem>{};
  navigationToken = navigationToken.get() + 1;
}

void FindStore::apply(std::vector<FindItem> entries, FindPage last) {
  std::map<std::string_view, const std::optional<FindItem::Instant>*> dates;
  for (const auto& item : items.get()) dates.try_emplace(item.path, &item.modified);
  std::vector<std::string> changed;
  for (const auto& item : entries) {
    auto it = dates.find(item.path);
    if (it != dates.end() && *it->second != item.modified) changed.push_back(item.path);
  }
  if (!changed.empty()) {
    thumbnails = thumbnails.get().removing(changed);
    for (const auto& p : changed) requestedThumbnails_.erase(p);
  }
  locations = locations.get().learning(path.get(), last.path);
  std::set<std::string> kept;
  const auto& chosen = selection.get();
  if (!chosen.empty())
    for (const auto& item : entries)
      if (chosen.count(item.path)) kept.insert(item.path);
  items = std::move(entries);
  // The entries live in `items` alone: the page keeps the folder's facts and counts.
  last.items.clear();
  const bool root = last.path == "/";
  auto rootName = root ? std::optional<std::string>(last.name) : std::nullopt;
  const bool volumes = locations.get().same(last.path, FindPlace::volumesPath);
  page = std::move(last);
  if (root) rootVolumeName = std::move(rootName);
  selection = std::move(kept);
  if (volumes)
    places = FindPlace::ordered(FindPlace::all(items.get()), preferences_.places());
}

FindStore::Work FindStore::loadMore() {
  auto self = shared_from_this();
  const auto& loaded = page.get();
  if (isLoading.get() || !loaded || !(loaded->page + 1 < loaded->pages)) co_return;
  const auto g = generation_;
  isLoading = true;
  auto client = client_;
  auto at = path.get();
  auto order = sort.get();
  auto filterText = activeFilter();
  const auto next = loaded->page + 1;
  auto answer = co_await client->requestFolder(std::move(at), order, next, std::move(filterText));
  if (generation_ != g) co_return;
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    isLoading = false;
    co_return;
  }
  auto& more = std::get<FindPage>(answer);
  std::set<std::string_view> held;
  for (const auto& item : items.get()) held.insert(item.path);
  // Only the paths already loaded are left out; the page itself is taken as the Mac gave it.
  std::vector<FindItem> added;
  for (const auto& item : more.items)
    if (!held.count(item.path)) added.push_back(item);
  if (!added.empty())
    items.mutate([&](std::vector<FindItem>& list) { std::move(added.begin(), added.end(), std::back_inserter(list)); });
  more.items.clear();
  page = std::move(more);
  isLoading = false;
}

FindStore::Work FindStore::loadMoreIfNeeded(FindItem after) {
  auto self = shared_from_this();
  const auto& list = items.get();
  auto it = std::find_if(list.begin(), list.end(), [&](const FindItem& i) { return i.path == after.path; });
  if (it == list.end()) co_return;
  const auto index = static_cast<std::size_t>(it - list.begin());
  if (index + prefetchMargin >= list.size()) co_await loadMore();
}

FindStore::Work FindStore::sortBy(FindSort::Field field) {
  auto self = shared_from_this();
  sort = sort.get().with(field);
  co_await reload(1);
}

FindStore::Work FindStore::toggleAscending() {
  auto self = shared_from_this();
  sort = sort.get().flipped();
  co_await reload(1);
}

std::optional<std::string> FindStore::activeFilter() const {
  // White space and line breaks as Unicode counts them, no-break spaces included.
  const auto text = corvane::jr::trimmed(filter.get());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

void FindStore::setFilter(std::string text) {
  if (text == filter.get()) return;
  filter = std::move(text);
  cancelFilterTask();
  auto task = std::make_shared<Task>();
  filterTask_ = task;
  std::weak_ptr<FindStore> weak = weak_from_this();
  const auto delay = timing_.filterDelay;
  auto body = [weak, task, delay]() -> Work {
    const bool elapsed = co_await corvane::afterCountingSleep(delay);
    task->sleeping = false;
    if (!elapsed || task->cancelled) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->reload(1);
  };
  asio::co_spawn(main_, std::move(body), asio::bind_cancellation_slot(task->signal.slot(), asio::detached));
}

FindStore::Work FindStore::receiveChange(std::optional<FindChange> change) {
  auto self = shared_from_this();
  if (!change) co_return;
  const auto& rules = locations.get();
  const auto& loaded = page.get();
  if (rules.same(change->path, path.get()) || (loaded && rules.same(change->path, loaded->path)))
    co_await reload(std::nullopt);
}

std::string FindStore::title() const {
  if (const auto& loaded = page.get()) return loaded->name;
  auto crumbs = trail();
  if (!crumbs.empty()) return crumbs.back().title;
  return path.get();
}

bool FindStore::isWritable() const {
  const auto& loaded = page.get();
  return loaded && loaded->writable;
}

// ---- navigation -----------------------------------------------------------------

FindNavigationDirection FindStore::direction(const std::string& to) const {
  return locations.get().isAncestor(to, path.get()) ? FindNavigationDirection::backward
                                                    : FindNavigationDirection::forward;
}

FindStore::Work FindStore::open(std::string target, bool animated, bool clearing) {
  auto self = shared_from_this();
  if (locations.get().same(target, path.get())) {
    co_await reload(std::nullopt);
    co_return;
  }
  const auto going = direction(target);
  history = history.get().visiting(path.get());
  co_await show(std::move(target), going, animated, clearing);
}

FindStore::Work FindStore::show(std::string target, FindNavigationDirection going, bool animated, bool clearing) {
  auto self = shared_from_this();
  cancelFilterTask();
  navigationDirection = going;
  navigationAnimated = animated;
  path = std::move(target);
  page = std::nullopt;
  selection = std::set<std::string>{};
  isSelecting = false;
  renaming = std::nullopt;
  filter = std::string();
  isArriving_ = true;
  if (clearing) arriveIfNeeded();
  co_await reload(1);
}

FindStore::Work FindStore::back() {
  auto self = shared_from_this();
  auto step = history.get().goingBack(path.get());
  if (!step) co_return;
  history = std::move(step->first);
  co_await show(std::move(step->second), FindNavigationDirection::backward, true, false);
}

FindStore::Work FindStore::forward() {
  auto self = shared_from_this();
  auto step = history.get().goingForward(path.get());
  if (!step) co_return;
  history = std::move(step->first);
  co_await show(std::move(step->second), FindNavigationDirection::forward, true, false);
}

// ---- places, view choices and selection ---------------------------------------

FindStore::Work FindStore::loadPlaces() {
  auto self = shared_from_this();
  auto client = client_;
  std::string volumes(FindPlace::volumesPath);
  std::optional<std::string> none;
  auto answer = co_await client->browseFolder(std::move(volumes), FindSort::standard(), 0, std::move(none));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    ViewerLog::log("find \u00B7 volumes \u00B7 " + failure->text());
    co_return;
  }
  places = FindPlace::ordered(FindPlace::all(std::get<FindPage>(answer).items), preferences_.places());
}

void FindStore::storePlacesOrder(const std::vector<std::string>& order) {
  if (!defaults_) return;
  corvane::StoredList list;
  for (const auto& p : order) list.emplace_back(p);
  defaults_->set(FindPreferences::placesKey, std::move(list));
}

void FindStore::movePlace(int64_t from, int64_t to) {
  auto moved = FindPlace::moved(places.get(), from, to);
  if (moved == places.get()) return;
  places = moved;
  storePlacesOrder(FindPlace::remembering(moved, preferences_.places()));
}

void FindStore::setLayout(FindLayout value) {
  if (value == layout.get()) return;
  layout = value;
  if (defaults_) defaults_->set(FindPreferences::layoutKey, std::string(storedText(value)));
}

void FindStore::toggleSidebar() {
  const bool shown = !sidebarShown.get();
  sidebarShown = shown;
  if (defaults_) defaults_->set(FindPreferences::sidebarKey, shown);
}

std::vector<FindItem> FindStore::selectedItems() const {
  std::vector<FindItem> out;
  const auto& chosen = selection.get();
  for (const auto& item : items.get())
    if (chosen.count(item.path)) out.push_back(item);
  return out;
}

void FindStore::toggle(const FindItem& item) {
  selection.mutate([&](std::set<std::string>& s) {
    if (!s.erase(item.path)) s.insert(item.path);
  });
}

void FindStore::deselectAll() {
  if (!selection.get().empty()) selection = std::set<std::string>{};
}

// ---- thumbnails of the entries in view -------------------------------------------

KitImage FindStore::icon(const FindItem& item) const {
  return item.iconKey ? client_->icon(*item.iconKey) : nullptr;
}

void FindStore::appeared(const FindItem& item) {
  if (!item.hasThumbnail || thumbnails.get().contains(item.path) || requestedThumbnails_.count(item.path)) return;
  if (std::find(pendingVisible_.begin(), pendingVisible_.end(), item.path) == pendingVisible_.end())
    pendingVisible_.push_back(item.path);
  if (visibleTask_) return;
  auto task = std::make_shared<Task>();
  visibleTask_ = task;
  std::weak_ptr<FindStore> weak = weak_from_this();
  const auto delay = timing_.thumbnailCoalesce;
  auto body = [weak, task, delay]() -> Work {
    const bool elapsed = co_await corvane::afterCountingSleep(delay);
    task->sleeping = false;
    if (!elapsed || task->cancelled) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    auto gathered = std::exchange(self->pendingVisible_, {});
    self->visibleTask_.reset();
    co_await self->visible(std::move(gathered));
  };
  asio::co_spawn(main_, std::move(body), asio::bind_cancellation_slot(task->signal.slot(), asio::detached));
}

std::vector<std::vector<std::string>> FindStore::batches(const std::vector<std::string>& paths, std::size_t size) {
  std::vector<std::vector<std::string>> out;
  if (size == 0) return out;
  for (std::size_t i = 0; i < paths.size(); i += size)
    out.emplace_back(paths.begin() + static_cast<std::ptrdiff_t>(i),
                     paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), i + size)));
  return out;
}

FindStore::Work FindStore::visible(std::vector<std::string> paths) {
  auto self = shared_from_this();
  std::set<std::string_view> candidates;
  for (const auto& item : items.get())
    if (item.hasThumbnail) candidates.insert(item.path);
  std::vector<std::string> wanted;
  std::set<std::string_view> taken;
  const auto& cache = thumbnails.get();
  for (const auto& p : paths)
    if (candidates.count(p) && !cache.contains(p) && !requestedThumbnails_.count(p) && taken.insert(p).second)
      wanted.push_back(p);
  if (wanted.empty()) co_return;
  requestedThumbnails_.insert(wanted.begin(), wanted.end());
  for (auto& batch : batches(wanted, thumbnailBatch)) co_await fetchThumbnails(std::move(batch));
}

FindStore::Work FindStore::fetchThumbnails(std::vector<std::string> batch) {
  auto self = shared_from_this();
  auto client = client_;
  auto asked = batch;
  auto answer = co_await client->requestThumbnails(std::move(asked));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    for (const auto& p : batch) requestedThumbnails_.erase(p);
    ViewerLog::log("find \u00B7 thumbnails \u00B7 " + failure->text());
    co_return;
  }
  auto& images = std::get<FindClient::Images>(answer);
  thumbnails = thumbnails.get().inserting(images);
  for (const auto& [p, image] : images) requestedThumbnails_.erase(p);
}

}  // namespace tethra
