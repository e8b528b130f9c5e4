#include "TethraKit/Desk/DockFolderModel.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <set>

#include "CorvaneCore/Async.h"
#include "TethraKit/Client/SleepingTask.h"

namespace tethra {

namespace asio = boost::asio;

namespace dock_folder_detail {
// The refresh loop's handle: cancelling it wakes a loop that sleeps and
// stops one that waits for the Mac at its next step.
struct RefreshTask : SleepingTask {
  RefreshTask() { sleeping = false; }
};
}  // namespace dock_folder_detail

using dock_folder_detail::RefreshTask;

std::shared_ptr<DockFolderModel> DockFolderModel::make(asio::any_io_executor main, Duration refreshEvery,
                                                       Duration closeTakes) {
  return std::make_shared<DockFolderModel>(Private{}, std::move(main), refreshEvery, closeTakes);
}

DockFolderModel::DockFolderModel(Private, asio::any_io_executor main, Duration refreshEvery, Duration closeTakes)
    : stack(registrar_, "stack"),
      failure(registrar_, "failure"),
      isOpen(registrar_, "isOpen", false),
      isMounted(registrar_, "isMounted", false),
      isLoading(registrar_, "isLoading", false),
      icon(registrar_, "icon"),
      thumbnails(registrar_, "thumbnails"),
      main_(std::move(main)),
      refreshEvery_(refreshEvery),
      closeTakes_(closeTakes) {}

DockFolderModel::~DockFolderModel() { cancelRefresh(); }

KitImage DockFolderModel::thumbnail(const FindItem& item) const {
  const auto& all = thumbnails.get();
  auto it = all.find(item.path);
  return it == all.end() ? nullptr : it->second;
}

DockFolderModel::Work DockFolderModel::show(std::string target, Client client) {
  auto self = shared_from_this();
  if (path_ != target) {
    close(false);
    path_ = std::move(target);
    stack = std::nullopt;
    failure = std::nullopt;
    icon = nullptr;
    thumbnails = std::map<std::string, KitImage>{};
  }
  co_await loadIcon(std::move(client));
}

DockFolderModel::Work DockFolderModel::loadIcon(Client client) {
  auto self = shared_from_this();
  if (!path_ || icon.get() || isOpen.get() || isLoading.get() || !client || !client->isConnected()) co_return;
  const auto asked = *path_;
  auto result = co_await client->requestStack(asked);
  auto* page = std::get_if<FindPage>(&result);
  if (!page || path_ != asked) co_return;
  if (page->iconKey)
    if (auto image = client->icon(*page->iconKey)) icon = std::move(image);
}

DockFolderModel::Work DockFolderModel::open(Client client, int64_t capacity) {
  auto self = shared_from_this();
  if (!path_ || !client || !client->isConnected() || isLoading.get()) co_return;
  const auto g = ++generation_;
  isLoading = true;
  const auto asked = *path_;
  auto result = co_await client->requestStack(asked);
  if (generation_ != g) co_return;
  isLoading = false;
  apply(result, client, capacity);
  isMounted = true;
  isOpen = true;
  cancelRefresh();
  auto task = std::make_shared<RefreshTask>();
  refreshing_ = task;
  asio::co_spawn(main_, keepFresh(weak_from_this(), asked, client, capacity, g, task),
                 asio::bind_cancellation_slot(task->signal.slot(), asio::detached));
}

void DockFolderModel::cancelRefresh() {
  if (refreshing_) refreshing_->cancel();
  refreshing_.reset();
}

void DockFolderModel::apply(const Result& result, const Client& client, int64_t capacity) {
  const auto* page = std::get_if<FindPage>(&result);
  if (!page) {
    stack = std::nullopt;
    thumbnails = std::map<std::string, KitImage>{};
    failure = DockFolderFailure::from(std::get<FindError>(result));
    return;
  }
  DockFolderStack fresh(*page, capacity);
  failure = std::nullopt;
  if (stack.get() != fresh) stack = fresh;
  if (fresh.iconKey && client)
    if (auto image = client->icon(*fresh.iconKey)) icon = std::move(image);
  std::set<std::string> kept;
  for (const auto& item : fresh.items) kept.insert(item.path);
  const auto& held = thumbnails.get();
  bool leaving = false;
  for (const auto& entry : held) leaving = leaving || !kept.count(entry.first);
  if (leaving) {
    auto next = held;
    std::erase_if(next, [&](const auto& entry) { return !kept.count(entry.first); });
    thumbnails = std::move(next);
  }
  fetchThumbnails(fresh, client);
}

void DockFolderModel::fetchThumbnails(const DockFolderStack& fresh, const Client& client) {
  std::vector<std::string> missing;
  for (auto& path : fresh.thumbnailPaths())
    if (!thumbnails.get().count(path) && missing.size() < static_cast<std::size_t>(DockFolderStack::limit))
      missing.push_back(std::move(path));
  if (missing.empty() || !client) return;
  const auto g = generation_;
  auto body = [](std::weak_ptr<DockFolderModel> weak, Client asking, std::vector<std::string> paths,
                 int64_t started) -> Work {
    auto answer = co_await asking->requestThumbnails(std::move(paths));
    auto* images = std::get_if<DockFolderClient::Images>(&answer);
    auto self = weak.lock();
    if (!images || !self || self->generation_ != started) co_return;
    auto next = self->thumbnails.get();
    for (auto& [path, image] : *images) next.insert_or_assign(path, std::move(image));
    self->thumbnails = std::move(next);
  };
  asio::co_spawn(main_, body(weak_from_this(), client, std::move(missing), g), asio::detached);
}

DockFolderModel::Work DockFolderModel::keepFresh(std::weak_ptr<DockFolderModel> weak, std::string path,
                                                 std::weak_ptr<DockFolderClient> weakClient, int64_t capacity,
                                                 int64_t g, std::shared_ptr<RefreshTask> task) {
  Duration every{};
  if (auto self = weak.lock()) every = self->refreshEvery_;
  else co_return;
  while (!task->cancelled) {
    task->sleeping = true;
    co_await corvane::after(every);
    task->sleeping = false;
    if (task->cancelled) co_return;
    {
      auto self = weak.lock();
      if (!self || self->generation_ != g) co_return;
      auto client = weakClient.lock();
      if (!client || !client->isConnected()) {
        self->close(true);
        co_return;
      }
    }
    auto client = weakClient.lock();
    auto result = co_await client->requestStack(path);
    auto self = weak.lock();
    if (task->cancelled || !self || self->generation_ != g) co_return;
    self->apply(result, client, capacity);
  }
}

void DockFolderModel::close(bool animated) {
  if (!isMounted.get() && !isLoading.get()) return;
  const auto g = ++generation_;
  cancelRefresh();
  isLoading = false;
  isOpen = false;
  if (!animated) {
    isMounted = false;
    return;
  }
  auto body = [](std::weak_ptr<DockFolderModel> weak, Duration takes, int64_t started) -> Work {
    co_await corvane::after(takes);
    auto self = weak.lock();
    if (self && self->generation_ == started) self->isMounted = false;
  };
  asio::co_spawn(main_, body(weak_from_this(), closeTakes_, g), asio::detached);
}

DockFolderModel::Work DockFolderModel::toggle(Client client, int64_t capacity) {
  auto self = shared_from_this();
  if (isMounted.get() || isLoading.get()) {
    close(true);
    co_return;
  }
  co_await open(std::move(client), capacity);
}

}  // namespace tethra
