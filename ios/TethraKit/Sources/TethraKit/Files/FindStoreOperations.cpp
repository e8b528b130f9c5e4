// The browser store's changes to the Mac's files: rename, new folder,
// duplicate, move (by command or drop), trash, empty the Trash, downloads of
// iCloud-only items, and the question before moving those to another disk;
// then the answers to taps on the listing, item information and eject. Every
// change is sent first and the listing follows the Mac's answer.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <map>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Files/FindStore.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace asio = boost::asio;

namespace find_operations_detail {

std::string trimmedName(std::string_view text) { return std::string(corvane::jr::trimmed(text)); }

// The item at a path, as far as its path tells: its name and its folder.
FindItem itemAtPath(const std::string& path) { return FindItem{}.moved(path); }

std::vector<std::string> pathsOf(const std::vector<FindItem>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(item.path);
  return out;
}

}  // namespace find_operations_detail

namespace fod = find_operations_detail;

// ---- rename, new folder, download, duplicate --------------------------------------

void FindStore::beginRename(const FindItem& item) {
  if (isSelecting.get()) {
    isSelecting = false;
    selection = std::set<std::string>{};
  }
  renaming = item;
}

void FindStore::cancelRename() {
  if (renaming.get()) renaming = std::nullopt;
}

FindStore::Work FindStore::rename(FindItem item, std::string name) {
  auto self = shared_from_this();
  // The name field closes whatever follows.
  renaming = std::nullopt;
  auto trimmed = fod::trimmedName(name);
  if (trimmed.find('/') != std::string::npos) {
    error = std::string(slashRefusal);
    co_return;
  }
  if (trimmed.empty() || trimmed == item.name) co_return;
  auto prepared = item.renamed(trimmed);
  auto client = client_;
  auto answer = co_await client->fileOp(FindOperation::rename(item.path, trimmed));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    co_return;
  }
  // The Mac's path wins over the typed name: it may have changed it.
  const auto& answered = std::get<0>(answer);
  replace(item.path, answered ? prepared.moved(*answered) : prepared);
}

void FindStore::replace(const std::string& oldPath, const FindItem& item) {
  bool listed = false;
  for (const auto& entry : items.get()) listed = listed || entry.path == oldPath;
  if (listed)
    items.mutate([&](std::vector<FindItem>& list) {
      for (auto& entry : list)
        if (entry.path == oldPath) entry = item;
    });
  if (selection.get().count(oldPath))
    selection.mutate([&](std::set<std::string>& chosen) {
      chosen.erase(oldPath);
      chosen.insert(item.path);
    });
}

FindStore::Work FindStore::newFolder() {
  auto self = shared_from_this();
  auto client = client_;
  auto answer = co_await client->fileOp(FindOperation::newFolder(path.get()));
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    co_return;
  }
  auto made = std::get<0>(std::move(answer));
  co_await reload(std::nullopt);
  if (!made) co_return;
  for (const auto& entry : items.get())
    if (locations.get().same(entry.path, *made)) {
      // The new folder shows selected, its name open for editing.
      selection = std::set<std::string>{entry.path};
      renaming = entry;
      break;
    }
}

FindStore::Work FindStore::download(FindItem item) {
  auto self = shared_from_this();
  if (!item.cloud || downloading.get().count(item.path)) co_return;
  downloading.mutate([&](std::set<std::string>& asked) { asked.insert(item.path); });
  auto client = client_;
  auto answer = co_await client->fileOp(FindOperation::download(item.path));
  if (auto* failure = std::get_if<FindError>(&answer)) error = failure->text();
  else co_await reload(std::nullopt);
  // Failed downloads leave the set too, so the owner can try again.
  downloading.mutate([&](std::set<std::string>& asked) { asked.erase(item.path); });
}

std::optional<int64_t> FindStore::downloadProgress(const FindItem& item) const {
  const auto& reported = client_->downloads();
  if (auto it = reported.find(item.path); it != reported.end())
    return std::clamp<int64_t>(static_cast<int64_t>(it->second), 0, 100);
  if (downloading.get().count(item.path)) return 0;
  return std::nullopt;
}

FindStore::Work FindStore::duplicate(std::vector<FindItem> list) {
  auto self = shared_from_this();
  if (list.empty()) co_return;
  auto client = client_;
  auto answer = co_await client->fileOp(FindOperation::duplicate(fod::pathsOf(list)));
  if (auto* failure = std::get_if<FindError>(&answer)) error = failure->text();
  else co_await reload(std::nullopt);
}

// ---- move, trash, drops ------------------------------------------------------------

FindStore::Answer<std::vector<std::string>> FindStore::inBatches(
    std::vector<std::string> list, std::function<FindOperation(std::vector<std::string>)> operation) {
  auto self = shared_from_this();
  auto client = client_;
  std::vector<std::string> done;
  for (auto& batch : batches(list, operationBatch)) {
    auto answer = co_await client->fileOp(operation(batch));
    if (auto* failure = std::get_if<FindError>(&answer)) {
      // The batches already taken stay done; the rest are not sent.
      error = failure->text();
      break;
    }
    done.insert(done.end(), batch.begin(), batch.end());
  }
  co_return done;
}

FindStore::Work FindStore::move(std::vector<FindItem> list, std::string to) {
  auto self = shared_from_this();
  FileDragPayload::CloudHints hints{.known = true, .cloud = {}};
  for (const auto& item : list)
    if (item.cloud) hints.cloud.insert(item.path);
  (void)co_await move(fod::pathsOf(list), std::move(to), std::move(hints));
}

FindStore::Answer<bool> FindStore::move(std::vector<std::string> list, std::string to) {
  auto self = shared_from_this();
  co_return co_await move(std::move(list), std::move(to), FileDragPayload::CloudHints{});
}

FindStore::Answer<bool> FindStore::move(std::vector<std::string> list, std::string to,
                                        FileDragPayload::CloudHints hints) {
  auto self = shared_from_this();
  auto movable = locations.get().movable(list, to);
  if (movable.empty()) co_return false;
  auto check = co_await cloudPaths(movable, to, std::move(hints));
  if (!check.cloud.empty()) {
    // Nothing moves until the owner answers the question.
    pendingCloudMove = FindCloudMove{std::move(movable), std::move(to), std::move(check.cloud), check.askedMac};
    co_return true;
  }
  const bool moved = co_await sendMove(std::move(movable), std::move(to));
  if (check.askedMac && !moved) co_await reload(std::nullopt);
  co_return true;
}

FindStore::Answer<bool> FindStore::sendMove(std::vector<std::string> list, std::string to) {
  auto self = shared_from_this();
  auto moved = co_await inBatches(std::move(list), [to](std::vector<std::string> batch) {
    return FindOperation::move(std::move(batch), to);
  });
  if (moved.empty()) co_return false;
  std::set<std::string> listed;
  for (const auto& entry : items.get()) listed.insert(entry.path);
  std::vector<std::string> leaving;
  for (const auto& p : moved)
    if (listed.count(p)) leaving.push_back(p);
  co_await reload(std::nullopt);
  if (!leaving.empty())
    selection.mutate([&](std::set<std::string>& chosen) {
      for (const auto& p : leaving) chosen.erase(p);
    });
  co_return true;
}

FindStore::Work FindStore::trash(std::vector<FindItem> list) {
  auto self = shared_from_this();
  co_await trashPaths(fod::pathsOf(list));
}

FindStore::Work FindStore::trashPaths(std::vector<std::string> list) {
  auto self = shared_from_this();
  if (list.empty()) co_return;
  auto trashed = co_await inBatches(std::move(list), [](std::vector<std::string> batch) {
    return FindOperation::trash(std::move(batch));
  });
  if (trashed.empty()) co_return;
  co_await reload(std::nullopt);
  selection.mutate([&](std::set<std::string>& chosen) {
    for (const auto& p : trashed) chosen.erase(p);
  });
}

bool FindStore::accepts(const std::vector<std::string>& payload, const std::string& target) const {
  if (target == FindPlace::recentsPath) return false;
  // Only items dragged from this system's views reach the Trash: lines of
  // foreign text that happen to begin with "/" or "~" are no items.
  if (target == FindPlace::trashPath) return FileDragPayload::trashRoute(payload).has_value() && !isTrash();
  return !locations.get().movable(paths(payload), target).empty();
}

FindStore::Work FindStore::drop(std::vector<std::string> payload, std::string target) {
  auto self = shared_from_this();
  if (!accepts(payload, target)) {
    if (target == FindPlace::trashPath && !isTrash() && !paths(payload).empty() &&
        !FileDragPayload::isMarked(payload) && onForeignDrop)
      onForeignDrop();
    co_return;
  }
  if (target == FindPlace::trashPath) {
    co_await trashPaths(paths(payload));
    co_return;
  }
  auto hints = FileDragPayload::cloudHints(payload);
  (void)co_await move(paths(payload), std::move(target), std::move(hints));
}

FindStore::Work FindStore::emptyTrash() {
  auto self = shared_from_this();
  client_->emptyTrash();
  // The Mac empties its Trash without an answer; the listing waits a moment.
  // A cancelled wait goes on at once, and the listing that follows must not
  // be cancelled with it: its requests would throw and leave it loading.
  if (!co_await corvane::afterCountingSleep(timing_.emptySettle)) co_await asio::this_coro::reset_cancellation_state();
  if (isTrash()) co_await reload(std::nullopt);
}

std::vector<FindItem> FindStore::targets(const FindItem& item) const {
  if (selection.get().count(item.path)) return selectedItems();
  return {item};
}

std::string FindStore::dragPayload(const FindItem& item) const { return FileDragPayload::find(targets(item)); }

// ---- iCloud-only items crossing to another disk -------------------------------------

FindStore::Answer<FindStore::CloudCheck> FindStore::cloudPaths(std::vector<std::string> list,
                                                                std::string destination,
                                                                FileDragPayload::CloudHints hints) {
  auto self = shared_from_this();
  const auto& rules = locations.get();
  const auto disk = rules.volume(destination);
  std::vector<std::string> crossing;
  for (const auto& p : list)
    if (rules.volume(p) != disk) crossing.push_back(p);
  if (crossing.empty()) co_return CloudCheck{};
  std::set<std::string> hinted;
  for (const auto& p : hints.cloud) hinted.insert(rules.absolute(p));
  std::map<std::string, bool> listed;
  for (const auto& entry : items.get()) listed.try_emplace(rules.absolute(entry.path), entry.cloud);
  std::vector<std::string> unlisted;
  if (!hints.known)
    for (const auto& p : crossing) {
      auto full = rules.absolute(p);
      if (!listed.count(full) && !hinted.count(full)) unlisted.push_back(p);
    }
  CloudCheck check;
  std::set<std::string> reported;
  // More than the limit are not asked about at all: they count as on the Mac.
  if (!unlisted.empty() && unlisted.size() <= cloudQuestionLimit) {
    reported = co_await cloudOnMac(std::move(unlisted));
    check.askedMac = true;
  }
  const auto& after = locations.get();
  for (const auto& p : crossing) {
    auto full = after.absolute(p);
    auto it = listed.find(full);
    if (hinted.count(full) || (it != listed.end() && it->second) || reported.count(full)) check.cloud.push_back(p);
  }
  co_return check;
}

FindStore::Answer<std::set<std::string>> FindStore::cloudOnMac(std::vector<std::string> list) {
  auto self = shared_from_this();
  auto client = client_;
  std::set<std::string> found;
  // One question after another, never in parallel.
  for (const auto& p : list) {
    const auto asked = fod::itemAtPath(p);
    const auto& name = asked.name;
    auto answer = co_await client->browseFolder(asked.parentPath(), FindSort::standard(), 0, name);
    if (auto* failure = std::get_if<FindError>(&answer)) {
      ViewerLog::log("find \u00B7 iCloud de " + name + " \u00B7 " + failure->text());
      continue;
    }
    for (const auto& entry : std::get<FindPage>(answer).items)
      if (entry.name == name && entry.cloud) {
        found.insert(locations.get().absolute(p));
        break;
      }
  }
  co_return found;
}

FindStore::Work FindStore::confirmCloudMove() {
  auto self = shared_from_this();
  auto pending = pendingCloudMove.get();
  if (!pending) co_return;
  pendingCloudMove = std::nullopt;
  auto client = client_;
  for (const auto& p : pending->cloudPaths) {
    auto answer = co_await client->fileOp(FindOperation::download(p));
    if (auto* failure = std::get_if<FindError>(&answer)) {
      // Nothing moves; the downloads already done stay done on the Mac.
      error = failure->text();
      if (pending->askedMac) co_await reload(std::nullopt);
      co_return;
    }
  }
  const bool moved = co_await sendMove(pending->paths, pending->destination);
  if (pending->askedMac && !moved) co_await reload(std::nullopt);
}

void FindStore::cancelCloudMove() {
  auto pending = pendingCloudMove.get();
  pendingCloudMove = std::nullopt;
  if (!pending || !pending->askedMac) return;
  std::weak_ptr<FindStore> weak = weak_from_this();
  asio::co_spawn(
      main_,
      [weak]() -> Work {
        if (auto self = weak.lock()) co_await self->reload(std::nullopt);
      },
      asio::detached);
}

// ---- selection, information and eject ------------------------------------------------

std::string FindStore::selectionTitle() const {
  const auto count = selection.get().size();
  return count == 0 ? std::string("Select Items") : std::to_string(count) + " Selected";
}

bool FindStore::isAllSelected() const {
  const auto& list = items.get();
  if (list.empty()) return false;
  const auto& chosen = selection.get();
  return std::all_of(list.begin(), list.end(), [&](const FindItem& item) { return chosen.count(item.path) != 0; });
}

bool FindStore::canEditSelection() const {
  auto chosen = selectedItems();
  if (chosen.empty() || isTrash()) return false;
  return std::none_of(chosen.begin(), chosen.end(),
                      [](const FindItem& item) { return item.kind == FindItem::Kind::volume; });
}

std::optional<FindItem> FindStore::shareableSelection() const {
  auto chosen = selectedItems();
  if (chosen.size() != 1 || chosen.front().kind != FindItem::Kind::file) return std::nullopt;
  return chosen.front();
}

void FindStore::beginSelecting() {
  renaming = std::nullopt;
  selection = std::set<std::string>{};
  isSelecting = true;
}

void FindStore::endSelecting() {
  if (!isSelecting.get()) return;
  isSelecting = false;
  selection = std::set<std::string>{};
}

void FindStore::toggleSelecting() {
  if (isSelecting.get()) endSelecting();
  else beginSelecting();
}

void FindStore::selectAll() {
  std::set<std::string> all;
  for (const auto& item : items.get()) all.insert(item.path);
  selection = std::move(all);
}

void FindStore::tapped(const FindItem& item) {
  const auto& editing = renaming.get();
  if (!(editing && editing->path == item.path)) cancelRename();
  if (isSelecting.get()) toggle(item);
  else selection = std::set<std::string>{item.path};
}

void FindStore::backgroundTapped() {
  cancelRename();
  if (isSelecting.get()) return;
  deselectAll();
}

FindStore::Answer<FindItem> FindStore::details(FindItem item) {
  auto self = shared_from_this();
  auto client = client_;
  auto answer = co_await client->requestItemInfo(item.path);
  if (auto* failure = std::get_if<FindError>(&answer)) {
    // Logged, not shown: the sheet keeps the entry's own facts.
    ViewerLog::log("find \u00B7 informa\u00E7\u00F5es \u00B7 " + failure->text());
    co_return item;
  }
  const auto& info = std::get<0>(answer);
  // The icon and thumbnail already shown stay valid: four fields are the entry's.
  co_return info ? item.described(*info) : item;
}

void FindStore::showInfo(bool selected) {
  if (!selected) return;
  auto chosen = selectedItems();
  if (!chosen.empty()) infoItem = chosen.front();
}

void FindStore::beginRename(bool selected) {
  if (!selected || !canEditSelection()) return;
  auto first = selectedItems().front();
  if (isSelecting.get()) {
    isSelecting = false;
    selection = std::set<std::string>{};
  }
  renaming = std::move(first);
}

FindStore::Work FindStore::duplicateSelected() {
  auto self = shared_from_this();
  auto chosen = selectedItems();
  endSelecting();
  co_await duplicate(std::move(chosen));
}

FindStore::Work FindStore::trashSelected() {
  auto self = shared_from_this();
  auto chosen = selectedItems();
  endSelecting();
  co_await trash(std::move(chosen));
}

bool FindStore::isEjectable(std::string_view at) {
  if (!at.starts_with("/Volumes/")) return false;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start < at.size();) {
    auto end = at.find('/', start);
    if (end == std::string_view::npos) end = at.size();
    if (end > start) parts.push_back(at.substr(start, end - start));
    start = end + 1;
  }
  return parts.size() == 2 && parts.front() == "Volumes";
}

FindStore::Answer<bool> FindStore::eject(std::string volume) {
  auto self = shared_from_this();
  auto client = client_;
  auto answer = co_await client->eject(volume);
  if (auto* failure = std::get_if<FindError>(&answer)) {
    error = failure->text();
    co_return false;
  }
  co_await ejected(std::move(volume));
  co_return true;
}

FindStore::Work FindStore::ejected(std::string volume) {
  auto self = shared_from_this();
  co_await loadPlaces();
  const auto& rules = locations.get();
  // The browser leaves a vanished volume for the Mac user's home folder.
  if (rules.same(volume, path.get()) || rules.isAncestor(volume, path.get())) co_await open("~", false, true);
}

void FindStore::marqueeSelect(const std::set<std::string>& ids) {
  cancelRename();
  std::set<std::string> chosen;
  for (const auto& item : items.get())
    if (ids.count(item.path)) chosen.insert(item.path);
  if (chosen != selection.get()) selection = std::move(chosen);
}

}  // namespace tethra
