// Clipboard content that does not fit one request: an image pasted from the
// device goes up in parts sized from the measured speed, an image a copy to
// the device found on the Mac comes down in parts, and the application's file
// copies show as a transfer with per-mille progress. One transfer task runs at
// a time; a task changes the record on show only while it still carries the
// task's own id, so a newer transfer is left alone.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cmath>

#include "CorvaneCore/Base64.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/DevicePasteboard.h"
#include "TethraKit/Files/ReplyWait.h"
#include "TethraKit/Client/RandomUuid.h"

namespace tethra {

namespace json = boost::json;
namespace asio = boost::asio;
using HC = corvane::HostClock;

namespace {

bool transferCancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

std::string kilobytes(int64_t bytes) { return std::to_string(bytes / 1024); }

// The most a download reserves ahead: the Mac's own limit for clipboard items.
constexpr int64_t clipboardReserveLimit = 40 << 20;

}  // namespace

void MirrorClient::startTransferTask(std::function<asio::awaitable<void>()> task) {
  if (clipboardDownload_.cancel) clipboardDownload_.cancel();
  auto signal = std::make_shared<asio::cancellation_signal>();
  // A finished task's slot must never be signalled: its spawn state is gone.
  auto running = std::make_shared<bool>(true);
  const auto serial = ++transferSerial_;
  clipboardDownload_ = mct::TransferTask{serial, [signal, running] {
                                           if (*running) signal->emit(asio::cancellation_type::terminal);
                                         }};
  auto body = [task = std::move(task)]() -> asio::awaitable<void> {
    co_await asio::this_coro::throw_if_cancelled(false);
    co_await task();
  };
  asio::co_spawn(main_, std::move(body),
                 asio::bind_cancellation_slot(signal->slot(), [signal, running](std::exception_ptr) { *running = false; }));
}

void MirrorClient::receivePutResult(const json::object& m) { putReplies_.resolvePart(m); }

MirrorClient::Fetched<ClipboardPutAnswer> MirrorClient::putPart(std::string id, int64_t offset, json::object message) {
  if (!isConnected_.get()) co_return AgentFileError::notConnected();
  auto key = ClipboardPutReplies::key(id, offset);
  auto sending = [this, message = std::move(message)] { send(message); };
  co_return co_await replies::wait(putReplies_, key, putPartTimeout, sending, replies::Cancel::ends);
}

void MirrorClient::pasteImage(std::vector<uint8_t> bytes, std::string uti) {
  if (!ClipboardOrigin::hostTakesImages(hostVersion_.get())) {
    noteClipboardError(std::string(imageNeedsNewMac));
    return;
  }
  const auto id = "put-" + randomUuidText();
  const auto phone = devicePasteboard_->changeCount();
  const auto size = static_cast<int64_t>(bytes.size());
  showClipboardTransfer(ClipboardTransfer{id, true, size, 0, HC::wallNow(), ClipboardTransfer::Phase::moving, false,
                                          ClipboardTransfer::Stage::transfer});
  log("clipboard · imagem do aparelho · " + kilobytes(size) + " kB · enviando");
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  startTransferTask([this, id, shared, uti = std::move(uti), phone] { return uploadImage(id, shared, uti, phone); });
}

asio::awaitable<void> MirrorClient::uploadImage(std::string id, std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                std::string uti, int64_t phone) {
  auto weak = weak_from_this();
  const auto size = static_cast<int64_t>(bytes->size());
  const auto unreadable = AgentFileError::malformed().text();
  int64_t offset = 0;
  int64_t part = ClipboardOrigin::firstPart;
  int outOfOrder = 0;
  bool cancelled = false;
  std::optional<std::string> failure;
  while (offset < size) {
    if (transferCancelled(co_await asio::this_coro::cancellation_state)) {
      cancelled = true;
      break;
    }
    const int64_t end = std::min(size, offset + part);
    const std::span<const uint8_t> piece(bytes->data() + offset, std::size_t(end - offset));
    json::object message{{"type", "clipboard_put"}, {"id", id},   {"offset", offset}, {"total", size},
                         {"uti", uti},              {"data", corvane::Base64::encode(piece)}};
    const auto sentAt = HC::now();
    auto answer = co_await putPart(id, offset, std::move(message));
    if (weak.expired()) co_return;
    if (const auto* error = std::get_if<AgentFileError>(&answer)) {
      if (error->kind == AgentFileError::Kind::cancelled) cancelled = true;
      else failure = error->text();
      break;
    }
    const auto step = ClipboardUploadStep::after(std::get<ClipboardPutAnswer>(answer), offset, outOfOrder,
                                                 outOfOrderLimit);
    if (step.kind == ClipboardUploadStep::Kind::refused) {
      failure = ClipboardPutError{step.reason}.reason;
      break;
    }
    if (step.kind == ClipboardUploadStep::Kind::malformed) {
      failure = unreadable;
      break;
    }
    outOfOrder = step.outOfOrder;
    const std::chrono::duration<double> took = HC::now() - sentAt;
    part = ClipboardOrigin::partBytes(end - offset, took.count());
    if (transferIs(id) && clipboardTransfer_.get()->moved != step.offset)
      clipboardTransfer_ = clipboardTransfer_.get()->moving(step.offset);
    offset = step.offset;
  }
  if (!cancelled && !failure && transferCancelled(co_await asio::this_coro::cancellation_state)) cancelled = true;
  if (cancelled) {
    if (transferIs(id)) clipboardTransfer_ = std::nullopt;
    log("clipboard · envio da imagem cancelado");
    co_return;
  }
  if (failure) {
    if (transferIs(id)) endClipboardTransfer(ClipboardTransfer::Phase::failed);
    noteClipboardError(std::string(imageFailed));
    log("clipboard · envio da imagem falhou · " + *failure);
    co_return;
  }
  recordClipboardRequest(clipboardRequest(json::object{{"action", "paste"}, {"upload", id}}),
                         ClipboardRequest{ClipboardRequest::Image{phone}});
  log("clipboard · imagem do aparelho enviada · " + kilobytes(size) + " kB");
}

void MirrorClient::fetchClipboardItem(const json::object& item, int64_t count, std::optional<std::string> text) {
  auto id = hm::textAt(item, "id");
  auto uti = hm::textAt(item, "uti");
  auto size = hm::intAt(item, "size");
  if (!id || !uti || !size || *size <= 0) {
    // Nothing will ever fill the copy on show: it ends here.
    log("clipboard · imagem do Mac ilegível");
    endClipboardTransfer(ClipboardTransfer::Phase::failed);
    return;
  }
  showClipboardTransfer(ClipboardTransfer{*id, false, *size, 0, HC::wallNow(), ClipboardTransfer::Phase::moving, true,
                                          ClipboardTransfer::Stage::transfer});
  log("clipboard · imagem do Mac · " + kilobytes(*size) + " kB · baixando");
  startTransferTask([this, id = *id, size = *size, uti = *uti, count, text = std::move(text)] {
    return downloadImage(id, size, uti, count, text);
  });
}

asio::awaitable<void> MirrorClient::downloadImage(std::string id, int64_t size, std::string uti, int64_t count,
                                                  std::optional<std::string> text) {
  auto weak = weak_from_this();
  std::vector<uint8_t> buffer;
  buffer.reserve(static_cast<std::size_t>(std::min(size, clipboardReserveLimit)));
  const int64_t length = ClipboardOrigin::maxPart;
  bool cancelled = false;
  std::optional<std::string> failure;
  while (static_cast<int64_t>(buffer.size()) < size) {
    if (transferCancelled(co_await asio::this_coro::cancellation_state)) {
      cancelled = true;
      break;
    }
    const auto offset = static_cast<int64_t>(buffer.size());
    auto fetched = co_await fetchPart(id, offset, length);
    if (weak.expired()) co_return;
    if (const auto* error = std::get_if<AgentFileError>(&fetched)) {
      if (error->kind == AgentFileError::Kind::cancelled) cancelled = true;
      else failure = error->text();
      break;
    }
    const auto& file = std::get<AgentFile>(fetched);
    if (file.offset != offset || file.data.empty()) {
      failure = AgentFileError::malformed().text();
      break;
    }
    const auto room = static_cast<std::size_t>(size - offset);
    buffer.insert(buffer.end(), file.data.begin(), file.data.begin() + std::min(room, file.data.size()));
    if (transferIs(id)) clipboardTransfer_ = clipboardTransfer_.get()->moving(static_cast<int64_t>(buffer.size()));
  }
  if (!cancelled && !failure && transferCancelled(co_await asio::this_coro::cancellation_state)) cancelled = true;
  if (cancelled) {
    if (transferIs(id)) clipboardTransfer_ = std::nullopt;
    log("clipboard · imagem do Mac cancelada");
    co_return;
  }
  if (failure) {
    if (transferIs(id)) endClipboardTransfer(ClipboardTransfer::Phase::failed);
    log("clipboard · imagem do Mac falhou · " + *failure);
    co_return;
  }
  const auto phone = devicePasteboard_->putImage(buffer, uti, text);
  agree(count, phone);
  if (transferIs(id)) endClipboardTransfer(ClipboardTransfer::Phase::done);
  log("clipboard · imagem do Mac no aparelho · " + kilobytes(size) + " kB");
}

bool MirrorClient::runFileTransfer(bool upward, FileWork work) {
  if (const auto& t = clipboardTransfer_.get(); t && t->isMoving()) {
    noteClipboardError(std::string(transferBusy));
    return false;
  }
  const auto id = "files-" + randomUuidText();
  showClipboardTransfer(ClipboardTransfer{id, upward, fileTransferScale, 0, HC::wallNow(),
                                          ClipboardTransfer::Phase::moving, true, ClipboardTransfer::Stage::transfer});
  startTransferTask([this, id, work = std::move(work)] { return moveFiles(id, work); });
  return true;
}

asio::awaitable<void> MirrorClient::moveFiles(std::string id, FileWork work) {
  auto weak = weak_from_this();
  auto progress = [this, weak, id](double fraction) {
    auto self = weak.lock();
    if (!self || !transferIs(id) || std::isnan(fraction)) return;
    const auto moved = static_cast<int64_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(fileTransferScale));
    if (clipboardTransfer_.get()->moved != moved) clipboardTransfer_ = clipboardTransfer_.get()->moving(moved);
  };
  bool ok = false;
  if (work) {
    try {
      ok = co_await work(progress);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (weak.expired() || !transferIs(id)) co_return;
  if (transferCancelled(co_await asio::this_coro::cancellation_state)) {
    clipboardTransfer_ = std::nullopt;
    log("arquivos · transferência cancelada");
    co_return;
  }
  endClipboardTransfer(ok ? ClipboardTransfer::Phase::done : ClipboardTransfer::Phase::failed);
}

}  // namespace tethra
