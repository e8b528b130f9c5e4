// The device's half of the two-way clipboard: the Mac's pasteboard as the
// host announces it, when each side changed since the two last agreed (kept
// per Mac), which side a paste uses, the copy, cut and paste requests, copies
// to the device, and the notices. Clipboard contents never reach the log:
// its lines carry counts and sizes only.
#include <charconv>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Files/DevicePasteboard.h"

namespace tethra {

namespace json = boost::json;
using HC = corvane::HostClock;

namespace {

std::string clipboardCount(std::optional<int64_t> n) { return n ? std::to_string(*n) : std::string("?"); }

// Seconds since 1970 in the shortest decimal form that reads back the same.
std::string clipboardInstant(std::optional<HC::WallTime> t) {
  if (!t) return "-";
  const double seconds = std::chrono::duration<double>(t->time_since_epoch()).count();
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  std::string out(buffer, end);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// Characters as a person counts them: whole grapheme clusters ("e" with a
// combining accent, or a flag, is one).
std::size_t clipboardCharacters(const std::string& text) { return corvane::jr::graphemeCount(text); }

std::optional<std::string> clipboardText(const json::object& m) {
  auto text = hm::textAt(m, "text");
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

void MirrorClient::noteClipboardError(std::string text) {
  log("clipboard · " + text);
  clipboardNotice_ = ClipboardNotice::fresh(std::move(text));
}

// ---- requests -------------------------------------------------------------

std::string MirrorClient::clipboardRequest(json::object fields) {
  // A counter that only grows keeps two requests of one millisecond apart, even after answers shrink the map.
  const auto id = "clip-" + std::to_string(wallMilliseconds()) + "-" + std::to_string(++clipboardSerial_);
  json::object message{{"type", "clipboard"}, {"id", id}};
  for (auto& [key, value] : fields) message[key] = std::move(value);
  send(message);
  return id;
}

void MirrorClient::recordClipboardRequest(const std::string& id, ClipboardRequest request) {
  clipboardRequests_.mutate([&](mct::ClipboardRequests& r) { r[id] = std::move(request); });
}

void MirrorClient::clipboardCopy() {
  recordClipboardRequest(clipboardRequest(json::object{{"action", "copy"}}), ClipboardRequest{ClipboardRequest::Copy{}});
}

void MirrorClient::clipboardCut() {
  recordClipboardRequest(clipboardRequest(json::object{{"action", "cut"}}), ClipboardRequest{ClipboardRequest::Copy{}});
}

void MirrorClient::clipboardPaste(std::optional<std::string> text) {
  if (text && text->size() > pasteTextLimit) {
    noteClipboardError(std::string(textTooLong));
    return;
  }
  json::object fields{{"action", "paste"}};
  std::optional<int64_t> phone;
  if (text) {
    fields["text"] = *text;
    phone = devicePasteboard_->changeCount();
  }
  recordClipboardRequest(clipboardRequest(std::move(fields)), ClipboardRequest{ClipboardRequest::Paste{phone}});
}

void MirrorClient::clipboardCopyToDevice() {
  if (clipboardDownload_.cancel) clipboardDownload_.cancel();
  clipboardDownload_ = {};
  const auto previous = macClipboardCount_.get();
  const bool sent = isConnected_.get();
  const auto id = clipboardRequest(json::object{{"action", "copy"}});
  showClipboardTransfer(ClipboardTransfer{id, false, 0, 0, HC::wallNow(), ClipboardTransfer::Phase::moving, true,
                                          ClipboardTransfer::Stage::transfer});
  // A request that never left has no answer to wait for: the copy ends at once.
  if (!sent) {
    log("clipboard · copiar para o aparelho sem conexão");
    endClipboardTransfer(ClipboardTransfer::Phase::failed);
    return;
  }
  recordClipboardRequest(id, ClipboardRequest{ClipboardRequest::CopyToDevice{previous}});
}

// ---- change notes and the winner -------------------------------------------

void MirrorClient::notePhoneChange(WallTime at) {
  const auto& sync = clipboardSync_.get();
  if (phoneChangedAt_.get() || !sync) return;
  if (devicePasteboard_->changeCount() != sync->phone) phoneChangedAt_ = at;
}

void MirrorClient::agree(int64_t mac, int64_t phone) {
  clipboardSync_ = ClipboardSync{mac, phone};
  if (clipboardStore_) clipboardStore_->save(*clipboardSync_.get());
  macChangedAt_ = std::nullopt;
  phoneChangedAt_ = std::nullopt;
}

ClipboardWinner MirrorClient::clipboardWinner() {
  notePhoneChange(HC::wallNow());
  const auto phone = devicePasteboard_->changeCount();
  const auto& sync = clipboardSync_.get();
  const auto winner = ClipboardOrigin::winner(sync, macClipboardCount_.get(), macChangedAt_.get(), phone,
                                              phoneChangedAt_.get());
  const auto cached = devicePasteboard_->cachedText();
  log("clipboard · decidir colar · vence " + std::string(winner == ClipboardWinner::phone ? "aparelho" : "Mac") +
      " · acordo " +
      (sync ? "mac " + std::to_string(sync->mac) + " aparelho " + std::to_string(sync->phone) : std::string("nenhum")) +
      " · Mac " + clipboardCount(macClipboardCount_.get()) + " · aparelho " + std::to_string(phone) + " (" +
      (cached ? std::to_string(clipboardCharacters(*cached)) + " caracteres conhecidos" : std::string("texto desconhecido")) +
      ") · mudou Mac " + clipboardInstant(macChangedAt_.get()) + " aparelho " + clipboardInstant(phoneChangedAt_.get()));
  return winner;
}

bool MirrorClient::macHasPhoneCopy() const {
  const auto& echo = clipboardEcho_.get();
  const auto& count = macClipboardCount_.get();
  return echo && count && *count == echo->mac && devicePasteboard_->changeCount() == echo->phone;
}

// ---- what the Mac tells -------------------------------------------------------

void MirrorClient::receiveClipboard(const json::object& m) {
  if (role_ != ConnectionRole::main) return;
  auto count = hm::intAt(m, "count");
  if (!count) return;
  const int64_t n = *count;
  if (macClipboardCount_.get() != n) macClipboardFiles_ = std::nullopt;
  auto text = clipboardText(m);
  const bool initial = hm::boolAt(m, "initial").value_or(!clipboardPrimed_.get());
  clipboardPrimed_ = true;
  const auto now = HC::wallNow();
  // A device change first seen now is dated just before the Mac's, so the Mac's counts as the later one.
  notePhoneChange(now - std::chrono::milliseconds(1));
  const std::string when = initial ? "ao conectar" : "mudou";
  if (hm::boolAt(m, "remote") == true) {
    macClipboardCount_ = n;
    macClipboard_ = text;
    clipboardEcho_ = mct::ClipboardEcho{n, devicePasteboard_->changeCount()};
    macChangedAt_ = std::nullopt;
    if (auto sync = clipboardSync_.get()) {
      sync->mac = n;
      clipboardSync_ = *sync;
      if (clipboardStore_) clipboardStore_->save(*sync);
    }
    log("clipboard · Mac " + when + " · count " + std::to_string(n) +
        " · veio da área de transferência universal · o aparelho já tem");
    return;
  }
  const auto& sync = clipboardSync_.get();
  const bool macChanged = !sync || sync->mac != n;
  macClipboardCount_ = n;
  const std::string content = hm::objectAt(m, "item")  ? std::string("imagem")
                              : text                   ? std::to_string(clipboardCharacters(*text)) + " caracteres"
                                                       : std::string("sem texto");
  macClipboard_ = std::move(text);
  if (macChanged) {
    if (initial && phoneChangedAt_.get()) macChangedAt_ = std::nullopt;
    else macChangedAt_ = now;
  }
  log("clipboard · Mac " + when + " · count " + std::to_string(n) + " · " + content + " · fica no Mac");
}

void MirrorClient::receiveClipboardResult(const json::object& m) {
  std::optional<ClipboardRequest> request;
  if (auto id = hm::textAt(m, "id")) {
    auto it = clipboardRequests_.get().find(*id);
    if (it != clipboardRequests_.get().end()) {
      request = it->second;
      clipboardRequests_.mutate([&](mct::ClipboardRequests& r) { r.erase(*id); });
    }
  }
  const bool endsTransfer = request && (std::holds_alternative<ClipboardRequest::Image>(request->kind) ||
                                        std::holds_alternative<ClipboardRequest::CopyToDevice>(request->kind));
  if (hm::boolAt(m, "ok") == false) {
    if (endsTransfer) endClipboardTransfer(ClipboardTransfer::Phase::failed);
    const auto error = hm::textAt(m, "error").value_or("");
    if (error == "text_too_long") noteClipboardError(std::string(textTooLong));
    else if (error == notDriverError) noteClipboardError(std::string(anotherDeviceDrives));
    else log("clipboard · " + (error.empty() ? std::string("recusado") : error));
    return;
  }
  if (!request) return;
  auto count = hm::intAt(m, "count");
  if (!count) {
    // The copy on show would wait for ever for an answer that already came.
    if (endsTransfer) {
      log("clipboard · resposta do Mac sem count");
      endClipboardTransfer(ClipboardTransfer::Phase::failed);
    }
    return;
  }
  const int64_t n = *count;
  if (const auto* paste = std::get_if<ClipboardRequest::Paste>(&request->kind)) {
    if (!paste->phone) return;
    macClipboardFiles_ = false;
    agree(n, *paste->phone);
    return;
  }
  if (const auto* image = std::get_if<ClipboardRequest::Image>(&request->kind)) {
    macClipboardFiles_ = false;
    agree(n, image->phone);
    endClipboardTransfer(ClipboardTransfer::Phase::done);
    return;
  }
  auto text = clipboardText(m);
  if (std::holds_alternative<ClipboardRequest::Copy>(request->kind)) {
    if (macClipboardCount_.get() != n) {
      macChangedAt_ = HC::wallNow();
      macClipboardFiles_ = std::nullopt;
    }
    macClipboardCount_ = n;
    macClipboard_ = std::move(text);
    return;
  }
  const auto previous = std::get<ClipboardRequest::CopyToDevice>(request->kind).previous;
  if (macClipboardCount_.get() != n) macClipboardFiles_ = std::nullopt;
  macClipboardCount_ = n;
  macClipboard_ = text;
  if (previous && *previous == n) {
    endClipboardTransfer(ClipboardTransfer::Phase::failed);
    noteClipboardError(std::string(nothingCopied));
    return;
  }
  if (const auto* item = hm::objectAt(m, "item")) {
    fetchClipboardItem(*item, n, std::move(text));
    return;
  }
  if (text) {
    const auto phone = devicePasteboard_->put(*text);
    agree(n, phone);
    if (const auto& t = clipboardTransfer_.get()) clipboardTransfer_ = t->sized(static_cast<int64_t>(text->size()));
    endClipboardTransfer(ClipboardTransfer::Phase::done);
    log("clipboard · " + std::to_string(clipboardCharacters(*text)) + " caracteres do Mac no aparelho");
    return;
  }
  endClipboardTransfer(ClipboardTransfer::Phase::failed);
  noteClipboardError(std::string(nothingCopied));
}

// ---- transfer records ---------------------------------------------------------

void MirrorClient::showClipboardTransfer(ClipboardTransfer transfer) {
  clipboardTransfer_ = std::move(transfer);
  clipboardTransferEndedAt_ = std::nullopt;
}

bool MirrorClient::transferIs(const std::string& id) const {
  const auto& t = clipboardTransfer_.get();
  return t && t->id == id;
}

void MirrorClient::endClipboardTransfer(ClipboardTransfer::Phase phase) {
  if (const auto& t = clipboardTransfer_.get()) clipboardTransfer_ = t->ending(phase);
  clipboardTransferEndedAt_ = HC::wallNow();
}

void MirrorClient::cancelClipboardTransfer() {
  const auto& t = clipboardTransfer_.get();
  if (!t || !t->isMoving()) return;
  if (clipboardDownload_.cancel) clipboardDownload_.cancel();
}

void MirrorClient::noteFileStage(ClipboardTransfer::Stage stage) {
  const auto& t = clipboardTransfer_.get();
  if (!t || !t->isMoving() || !t->explicitly || t->stage == stage) return;
  clipboardTransfer_ = t->staged(stage);
}

void MirrorClient::noteMacFileCopy(int64_t count, int64_t files) {
  macClipboardCount_ = count;
  macClipboard_ = std::nullopt;
  macClipboardFiles_ = true;
  agree(count, devicePasteboard_->changeCount());
  log("clipboard · " + std::to_string(files) + " arquivos no clipboard do Mac · count " + std::to_string(count) +
      " · o Mac vence o próximo colar");
}

void MirrorClient::notePhoneFileCopy(int64_t count, int64_t files) {
  phoneChangedAt_ = HC::wallNow();
  log("clipboard · " + std::to_string(files) + " arquivos do Mac no aparelho · contador " + std::to_string(count));
}

}  // namespace tethra
