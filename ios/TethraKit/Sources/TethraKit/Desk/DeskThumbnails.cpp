#include "TethraKit/Desk/DeskThumbnails.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <charconv>

#include "CorvaneCore/Async.h"
#include "TethraKit/Log/ViewerLog.h"

namespace tethra {

namespace asio = boost::asio;

namespace {
constexpr std::string_view landedPrefix = "landed:";
}  // namespace

std::shared_ptr<DeskThumbnails> DeskThumbnails::make(asio::any_io_executor main,
                                                     std::weak_ptr<DeskThumbnailClient> client, int64_t limit,
                                                     Duration pause) {
  return std::make_shared<DeskThumbnails>(Private{}, std::move(main), std::move(client), limit, pause);
}

DeskThumbnails::DeskThumbnails(Private, asio::any_io_executor main, std::weak_ptr<DeskThumbnailClient> client,
                               int64_t limit, Duration pause)
    : revision(registrar_, "revision", 0),
      main_(std::move(main)),
      client_(std::move(client)),
      cache_(limit),
      settle_(pause) {}

std::string DeskThumbnails::key(const DeskItem& item) {
  if (!item.modified) return item.path;
  // Whole seconds and their fraction apart: one double of all the nanoseconds
  // would already round, and the key would not read back as the time sent.
  const auto since = item.modified->time_since_epoch();
  const auto whole = std::chrono::floor<std::chrono::seconds>(since);
  const double seconds = static_cast<double>(whole.count()) +
                         std::chrono::duration<double>(since - whole).count();
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  std::string written(text, ec == std::errc() ? end : text);
  if (written.find('.') == std::string::npos) written += ".0";
  return item.path + " " + written;
}

std::vector<const DeskItem*> DeskThumbnails::faces(const DeskItem& item) {
  switch (item.kind) {
    case DeskItem::Kind::volume:
    case DeskItem::Kind::folder: return {};
    case DeskItem::Kind::file: return {&item};
    case DeskItem::Kind::stack: break;
  }
  std::vector<const DeskItem*> out;
  for (std::size_t i = 0; i < item.items.size() && i < coverFaces; ++i)
    if (item.items[i].kind == DeskItem::Kind::file) out.push_back(&item.items[i]);
  return out;
}

std::string DeskThumbnails::holder(std::string_view place, std::string_view path) {
  std::string out(place);
  out += '\x1f';
  out += path;
  return out;
}

bool DeskThumbnails::landed(const std::string& key) const {
  registrar_->access(std::string(landedPrefix) + key);
  return true;
}

KitImage DeskThumbnails::image(const DeskItem& item) {
  if (item.thumbnail) return item.thumbnail;
  const auto k = key(item);
  (void)revision.get();
  (void)landed(k);
  return cache_.image(k);
}

void DeskThumbnails::show(const DeskItem& item, int64_t side, std::string_view place) {
  const auto who = holder(place, item.path);
  release(who);
  std::vector<std::string> keys;
  for (const auto* face : faces(item)) {
    if (face->thumbnail) continue;
    auto k = key(*face);
    keys.push_back(k);
    // A picture the cache let go is due again; a failed key stays failed.
    if (!cache_.contains(k)) fetched_.erase(k);
    auto it = asks_.find(k);
    if (it != asks_.end()) {
      it->second.side = std::max(it->second.side, side);
      it->second.places.insert(who);
    } else {
      asks_.emplace(k, Ask{face->path, side, {who}});
      order_.push_back(k);
    }
  }
  if (!keys.empty()) holders_[who] = std::move(keys);
  pump();
}

void DeskThumbnails::hide(const DeskItem& item, std::string_view place) { release(holder(place, item.path)); }

void DeskThumbnails::forget(std::string_view place) {
  const auto prefix = holder(place, "");
  std::vector<std::string> leaving;
  for (const auto& [who, keys] : holders_)
    if (who.starts_with(prefix)) leaving.push_back(who);
  for (const auto& who : leaving) release(who);
}

void DeskThumbnails::release(const std::string& who) {
  auto it = holders_.find(who);
  if (it == holders_.end()) return;
  const auto keys = std::move(it->second);
  holders_.erase(it);
  std::set<std::string> gone;
  for (const auto& k : keys) {
    auto ask = asks_.find(k);
    if (ask == asks_.end()) continue;
    ask->second.places.erase(who);
    if (ask->second.places.empty()) {
      asks_.erase(ask);
      gone.insert(k);
    }
  }
  if (!gone.empty()) std::erase_if(order_, [&](const std::string& k) { return gone.count(k) != 0; });
}

std::vector<std::string> DeskThumbnails::due(std::size_t most) const {
  std::vector<std::string> out;
  for (const auto& k : order_) {
    if (out.size() >= most) break;
    if (inFlight_.count(k) || failed_.count(k) || fetched_.count(k)) continue;
    out.push_back(k);
  }
  return out;
}

void DeskThumbnails::resume() { pump(); }

void DeskThumbnails::pump() {
  if (pumping_) return;
  auto client = client_.lock();
  if (!client || !client->isConnected() || due(1).empty()) return;
  pumping_ = true;
  asio::co_spawn(main_, pumpBody(weak_from_this(), settle_), asio::detached);
}

void DeskThumbnails::land(const std::string& k, KitImage image) {
  const auto property = std::string(landedPrefix) + k;
  registrar_->announce(property, ObservationRegistrar::Phase::willSet);
  cache_.insert(k, std::move(image));
  registrar_->announce(property, ObservationRegistrar::Phase::didSet);
}

asio::awaitable<void> DeskThumbnails::pumpBody(std::weak_ptr<DeskThumbnails> weak, Duration pause) {
  co_await corvane::after(pause);
  for (;;) {
    std::shared_ptr<DeskThumbnailClient> client;
    std::vector<std::string> taken;
    std::vector<std::pair<std::string, std::string>> pairs;  // key, path
    int64_t side = 0;
    {
      auto self = weak.lock();
      if (!self) co_return;
      client = self->client_.lock();
      if (client && client->isConnected()) taken = self->due(batch);
      if (taken.empty()) {
        self->pumping_ = false;
        co_return;
      }
      bool anySide = false;
      for (const auto& k : taken) {
        auto ask = self->asks_.find(k);
        if (ask == self->asks_.end()) continue;
        pairs.emplace_back(k, ask->second.path);
        side = anySide ? std::max(side, ask->second.side) : ask->second.side;
        anySide = true;
      }
      if (!anySide) side = fallbackSide;
      self->inFlight_.insert(taken.begin(), taken.end());
      self->requests_ += 1;
      self->asked_ += static_cast<int64_t>(pairs.size());
    }
    std::vector<std::string> paths;
    for (const auto& pair : pairs) paths.push_back(pair.second);
    auto outcome = co_await client->requestDeskThumbnails(std::move(paths), side);
    client.reset();
    auto self = weak.lock();
    if (!self) co_return;
    for (const auto& k : taken) self->inFlight_.erase(k);
    if (auto* images = std::get_if<DeskThumbnailClient::Images>(&outcome)) {
      self->fetched_.insert(taken.begin(), taken.end());
      for (const auto& [k, path] : pairs) {
        auto found = images->find(path);
        if (found != images->end() && found->second) self->land(k, found->second);
        else self->failed_.insert(k);
      }
      continue;
    }
    const auto& error = std::get<FindError>(outcome);
    if (error.kind == FindError::Kind::notConnected) {
      // The keys stay due for the next resume().
      self->pumping_ = false;
      co_return;
    }
    self->failed_.insert(taken.begin(), taken.end());
    ViewerLog::log("mesa · prévias · " + std::to_string(taken.size()) + " ficam com o ícone · " + error.text());
  }
}

}  // namespace tethra
