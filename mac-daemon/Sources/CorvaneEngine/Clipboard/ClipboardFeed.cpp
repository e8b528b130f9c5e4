#include "CorvaneEngine/Clipboard/ClipboardFeed.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <set>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Outbound/ServerMessage.h"
#include "platform/UniformTypes.h"

namespace corvane {

namespace {

constexpr std::string_view agentRole = "agent";
constexpr std::string_view paneRole = "pane";

sm::Clipboard clipboardMessage(const ClipboardSnapshot& snapshot, const std::optional<ClipboardItemInfo>& info,
                               bool initial) {
  sm::Clipboard message;
  message.count = snapshot.count;
  message.text = snapshot.text;
  message.initial = initial;
  if (info) message.item = info->json();
  message.remote = snapshot.remote;
  return message;
}

std::string characters(const std::optional<std::string>& text) {
  return std::to_string(text ? jr::graphemeCount(*text) : 0) + " caracteres";
}

}  // namespace

ClipboardFeed::ClipboardFeed(EngineCore& core, Services services) : core_(core), services_(std::move(services)) {}

std::shared_ptr<ClipboardFeed> ClipboardFeed::make(EngineCore& core, Services services) {
  std::shared_ptr<ClipboardFeed> out(new ClipboardFeed(core, std::move(services)));
  out->join();
  return out;
}

void ClipboardFeed::join() {
  std::weak_ptr<ClipboardFeed> weak = weak_from_this();
  core_.route(ClientKind::clipboard, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::Clipboard>();
    if (!self || !m || self->core_.viewerIsAgent(viewer)) return;
    self->core_.serial.enqueue([weak, viewer, m = *m]() -> boost::asio::awaitable<void> {
      auto feed = weak.lock();
      if (!feed) co_return;
      bool allowed = false;
      if (feed->services_.takesTheMac) {
        std::string what = "clipboard";
        allowed = co_await feed->services_.takesTheMac(viewer, false, std::move(what));
      }
      if (!allowed) {
        sm::ClipboardResult refused;
        refused.requestId = m.id;
        refused.error = std::string(driverRefusal);
        feed->answer(viewer, std::move(refused));
        co_return;
      }
      co_await feed->performClipboard(m.id, m.action, viewer);
    });
  });
  core_.route(ClientKind::clipboardPut, [weak](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::ClipboardPut>();
    if (self && m && !self->core_.viewerIsAgent(viewer)) self->receivePut(viewer, *m);
  });
  // Part fetches of the clipboard item are ours; every other id goes where it went before.
  auto previous = core_.handler(ClientKind::filePart);
  core_.route(ClientKind::filePart, [weak, previous](ViewerId viewer, const ClientMessage& message) {
    auto self = weak.lock();
    const auto* m = message.as<client::FilePart>();
    if (!self || !m || !ClipboardItemInfo::isClipboard(m->id)) {
      if (previous) previous(viewer, message);
      return;
    }
    if (self->core_.viewerIsAgent(viewer)) return;
    const int64_t length = std::min<int64_t>(m->length.value_or(FileTransfer::partBytes), FileTransfer::partBytes);
    if (auto part = self->clipboardPart(m->id, m->offset, length)) {
      self->core_.channel->send(viewer, sm::FilePart{m->id, std::move(part->name), std::move(part->mime), part->size,
                                                     m->offset, std::move(part->data)});
    } else {
      self->core_.channel->send(viewer, sm::FilePartError{m->id, m->offset, std::string(itemGone)});
    }
  });
  core_.hooks.onDeparture(DepartureStep::clipboardUploads, [weak](ViewerId viewer) {
    if (auto self = weak.lock()) self->dropUploads(viewer);
  });
}

// ---------------------------------------------------------------- who is told

std::string ClipboardFeed::clipboardDevice(ViewerId viewer) const {
  const auto record = core_.viewer(viewer);
  if (record && record->deviceId) return *record->deviceId;
  return std::string(devicePrefix) + std::to_string(viewer);
}

std::vector<std::pair<ViewerId, std::string>> ClipboardFeed::clipboardTargets() const {
  std::vector<std::pair<ViewerId, std::string>> out;
  for (const auto id : core_.channel->authedIDs()) {
    const auto role = core_.viewerRole(id);
    if (role == agentRole || role == paneRole) continue;
    out.emplace_back(id, clipboardDevice(id));
  }
  return out;
}

std::optional<ClipboardItemInfo> ClipboardFeed::keepClipboardItem(const ClipboardSnapshot& snapshot) {
  if (!snapshot.image) return std::nullopt;
  const auto& image = *snapshot.image;
  ClipboardItemInfo info{ClipboardItemInfo::idFor(snapshot.count), image.uti, int64_t(image.data.size()), image.width,
                         image.height};
  item_.set(KeptItem{info.id, image});
  return info;
}

void ClipboardFeed::announceClipboard(const ClipboardSnapshot& snapshot, std::optional<std::string> served) {
  const auto targets = clipboardTargets();
  std::set<std::string> distinct;
  for (const auto& [id, device] : targets) distinct.insert(device);
  const std::vector<std::string> devices(distinct.begin(), distinct.end());

  const auto recipients = book_.with([&](ClipboardBook& book) {
    if (served) book = book.greeting(*served, snapshot.count);
    auto turn = book.announcing(snapshot.count, devices);
    book = std::move(turn.book);
    return std::move(turn.recipients);
  });
  if (recipients.empty()) return;

  const auto info = keepClipboardItem(snapshot);
  const std::set<std::string> told(recipients.begin(), recipients.end());
  const auto message = clipboardMessage(snapshot, info, false);
  for (const auto& [id, device] : targets)
    if (told.count(device)) core_.channel->send(id, message);

  std::string description;
  if (info)
    description = "imagem " + std::to_string(info->width) + "×" + std::to_string(info->height) + " · " +
                  std::to_string(info->size / 1024) + " kB";
  else if (snapshot.text)
    description = characters(snapshot.text);
  else
    description = "sem texto";
  core_.log("clipboard · Mac mudou · count " + std::to_string(snapshot.count) + " · " + description +
            (snapshot.remote ? " · veio da área de transferência universal" : "") + " → " +
            std::to_string(recipients.size()) + " aparelho(s)");
}

// ---------------------------------------------------------------- the watch

void ClipboardFeed::startClipboardWatch() {
  if (!accessLogged_.exchange(true)) {
    const auto label = services_.clipboard ? services_.clipboard->accessLabel() : std::string(ClipboardAccess::noAccessControl);
    core_.log("clipboard · acesso do Mac: " + label);
  }
  if (watching_.exchange(true)) return;
  std::weak_ptr<ClipboardFeed> weak = weak_from_this();
  auto loop = [weak]() -> boost::asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) co_return;
    // The loop itself holds the feed only between ticks.
    std::weak_ptr<ClipboardFeed> held = self;
    self.reset();
    // Each tick counts the machine's sleep: the first look after a wake comes a second after the last one.
    for (;;) {
      co_await afterCountingSleep(watchTick);
      auto feed = held.lock();
      if (!feed) co_return;
      bool anyone = false;
      for (const auto id : feed->core_.channel->authedIDs())
        if (feed->core_.viewerRole(id) != agentRole) anyone = true;
      if (!anyone) {
        feed->watching_.set(false);
        co_return;
      }
      const auto count = feed->countNow();
      if (count == feed->book_.get().observed) continue;
      const auto snapshot = feed->readSnapshot();
      feed->announceClipboard(snapshot, std::nullopt);
    }
  };
  boost::asio::co_spawn(core_.context, std::move(loop), boost::asio::detached);
}

void ClipboardFeed::greet(ViewerId viewer) {
  const auto role = core_.viewerRole(viewer);
  if (role == agentRole || role == paneRole) return;
  const auto snapshot = readSnapshot();
  const auto device = clipboardDevice(viewer);
  book_.with([&](ClipboardBook& book) { book = book.greeting(device, snapshot.count); });
  const auto info = keepClipboardItem(snapshot);
  core_.channel->send(viewer, clipboardMessage(snapshot, info, true));
  startClipboardWatch();
}

// ---------------------------------------------------------------- requests

ClipboardSnapshot ClipboardFeed::readSnapshot() const {
  return services_.clipboard ? services_.clipboard->read() : ClipboardSnapshot{};
}

int64_t ClipboardFeed::countNow() const { return services_.clipboard ? services_.clipboard->count() : 0; }

void ClipboardFeed::press(std::string_view key) const {
  if (services_.keyStroke) services_.keyStroke(key, {KeyModifier::command});
}

boost::asio::awaitable<void> ClipboardFeed::bringForward(ViewerId viewer) {
  if (services_.bringFocusedTabForward) co_await services_.bringFocusedTabForward(viewer);
}

void ClipboardFeed::answer(ViewerId viewer, sm::ClipboardResult result) const {
  core_.channel->send(viewer, std::move(result));
}

ClipboardFeed::CopyOutcome ClipboardFeed::copyFilesWithPolicy(const std::vector<std::string>& paths) const {
  const auto policy = services_.policy ? *services_.policy : FolderPolicy::owner();
  std::vector<std::string> checked;
  checked.reserve(paths.size());
  // Every path is checked before the pasteboard is touched.
  for (const auto& path : paths) {
    const auto outcome = policy.item(path);
    if (!outcome) return outcome.error().reason;
    // A link is copied as a link, but what a paste then reads is its target.
    if (const auto reached = policy.target(path); !reached) return reached.error().reason;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(outcome.value(), ec)))
      return "there is no item at " + path;
    checked.push_back(outcome.value().string());
  }
  if (checked.empty()) return std::string("no files to copy");
  if (!services_.clipboard) return std::string("the Mac's clipboard is not available");
  return services_.clipboard->writeFiles(checked);
}

boost::asio::awaitable<void> ClipboardFeed::performClipboard(std::string id, ClipboardAction action, ViewerId from) {
  auto self = shared_from_this();
  const auto label = core_.deviceName(from);
  const auto device = clipboardDevice(from);
  sm::ClipboardResult result;
  result.requestId = id;

  if (const auto* paste = std::get_if<ClipboardAction::Paste>(&action.value)) {
    co_await bringForward(from);
    if (paste->text) {
      const int64_t count = services_.clipboard ? services_.clipboard->write(*paste->text) : 0;
      book_.with([&](ClipboardBook& book) { book = book.writing(count, device); });
      core_.log("clipboard · colar " + characters(paste->text) + " de " + label);
      co_await after(pasteSettle);
      press("v");
      result.count = count;
    } else {
      core_.log("clipboard · colar o que o Mac já tem, a pedido de " + label);
      press("v");
      result.count = countNow();
    }
    answer(from, std::move(result));
  } else if (const auto* upload = std::get_if<ClipboardAction::PasteUpload>(&action.value)) {
    const auto owner = UploadOwner(from);
    auto taken = uploads_.with([&](ClipboardUploads& uploads) {
      auto taking = std::move(uploads).taking(upload->upload, owner);
      uploads = std::move(taking.uploads);
      return std::move(taking.upload);
    });
    if (!taken) {
      result.error = std::string(ClipboardUploads::incomplete);
      answer(from, std::move(result));
      co_return;
    }
    co_await bringForward(from);
    const std::string bytes(taken->data.begin(), taken->data.end());
    const int64_t count = services_.clipboard ? services_.clipboard->writeImage(bytes, taken->uti) : 0;
    book_.with([&](ClipboardBook& book) { book = book.writing(count, device); });
    core_.log("clipboard · colar imagem de " + label + " · " + std::to_string(bytes.size() / 1024) + " kB");
    co_await after(pasteSettle);
    press("v");
    result.count = count;
    answer(from, std::move(result));
  } else if (const auto* files = std::get_if<ClipboardAction::CopyFiles>(&action.value)) {
    CopyOutcome outcome;
    if (services_.copyFiles) {
      auto copying = services_.copyFiles;
      outcome = co_await copying(from, files->paths);
    } else {
      outcome = copyFilesWithPolicy(files->paths);
    }
    if (const auto* error = std::get_if<std::string>(&outcome)) {
      result.error = *error;
      answer(from, std::move(result));
      co_return;
    }
    const int64_t count = std::get<int64_t>(outcome);
    book_.with([&](ClipboardBook& book) { book = book.writing(count, device); });
    core_.log("clipboard · " + std::to_string(files->paths.size()) + " arquivo(s) copiado(s) por caminho a pedido de " +
              label);
    result.count = count;
    answer(from, std::move(result));
  } else if (std::holds_alternative<ClipboardAction::Copy>(action.value) ||
             std::holds_alternative<ClipboardAction::Cut>(action.value)) {
    const bool cut = std::holds_alternative<ClipboardAction::Cut>(action.value);
    co_await bringForward(from);
    const int64_t before = countNow();
    press(cut ? "x" : "c");
    const bool moved = co_await clipboardChanged(before);
    const auto snapshot = readSnapshot();
    core_.log(std::string("clipboard · ") + (cut ? "cut" : "copy") + " de " + label + " · " +
              (moved ? characters(snapshot.text) : std::string("nada novo")));
    const auto info = keepClipboardItem(snapshot);
    result.text = snapshot.text;
    result.count = snapshot.count;
    if (info) result.item = info->json();
    answer(from, std::move(result));
    announceClipboard(snapshot, device);
  } else if (std::holds_alternative<ClipboardAction::Read>(action.value)) {
    const auto snapshot = readSnapshot();
    result.text = snapshot.text;
    result.count = snapshot.count;
    answer(from, std::move(result));
  } else {
    core_.log("clipboard · texto de " + label + " acima de 64 KB · recusado");
    result.error = std::string(ClipboardAction::tooLongError);
    answer(from, std::move(result));
  }
}

boost::asio::awaitable<bool> ClipboardFeed::clipboardChanged(int64_t from) {
  auto self = shared_from_this();
  // Measured on the clock that counts the machine's sleep, as are the polls.
  const auto deadline = SleepCountingClock::now() + changeWait;
  while (SleepCountingClock::now() < deadline) {
    co_await afterCountingSleep(changePoll);
    if (countNow() != from) co_return true;
  }
  co_return false;
}

std::optional<ShelfPart> ClipboardFeed::clipboardPart(std::string_view id, int64_t offset, int64_t length) const {
  const auto kept = item_.get();
  if (!kept || kept->id != id) return std::nullopt;
  const auto& data = kept->image.data;
  const auto size = int64_t(data.size());
  if (offset < 0 || length < 0 || offset > size) return std::nullopt;
  const int64_t end = std::min(offset + length, size);
  ShelfPart part;
  const auto* type = platform::UniformTypes::withIdentifier(kept->image.uti);
  part.name = "Clipboard." + std::string(type && !type->extensions.empty() ? type->extensions.front() : "png");
  part.mime = type && !type->mimeTypes.empty() ? std::string(type->mimeTypes.front()) : "image/png";
  part.size = size;
  part.data.assign(data.begin() + offset, data.begin() + end);
  return part;
}

void ClipboardFeed::receivePut(ViewerId viewer, const client::ClipboardPut& put) {
  // Uploads are pictures for a paste: anything else (a file URL naming a file
  // of the Mac, a script) would reach the front app with the owner's rights.
  if (!platform::UniformTypes::conforms(put.uti, "public.image")) {
    core_.log("clipboard · tipo " + put.uti + " de " + core_.deviceName(viewer) + " recusado");
    core_.channel->send(viewer, sm::ClipboardPutResult{put.id, 0, std::string(notAPicture)});
    return;
  }
  const auto turn = uploads_.with([&](ClipboardUploads& uploads) {
    auto next = std::move(uploads).receiving(put.id, UploadOwner(viewer), put.offset, put.total, put.uti, put.data,
                                             HostClock::now());
    uploads = std::move(next.uploads);
    return std::pair{next.next, std::move(next.error)};
  });
  if (put.offset == 0 && !turn.second)
    core_.log("clipboard · imagem de " + core_.deviceName(viewer) + " chegando · " + std::to_string(put.total / 1024) +
              " KB");
  core_.channel->send(viewer, sm::ClipboardPutResult{put.id, turn.first, turn.second});
}

void ClipboardFeed::dropUploads(ViewerId viewer) {
  uploads_.with([&](ClipboardUploads& uploads) { uploads = std::move(uploads).droppingOwner(UploadOwner(viewer)); });
}

}  // namespace corvane
