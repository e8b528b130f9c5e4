#include "CorvaneEngine/Input/TextAnswers.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <thread>

#include "CorvaneCore/Async.h"

namespace corvane {

std::shared_ptr<TextAnswers> TextAnswers::make(SerialQueue& caretQueue, SerialQueue& textQueue, Services services) {
  return std::shared_ptr<TextAnswers>(new TextAnswers(caretQueue, textQueue, std::move(services)));
}

TextAnswers::TextAnswers(SerialQueue& caretQueue, SerialQueue& textQueue, Services services)
    : caretQueue_(caretQueue), textQueue_(textQueue), services_(std::move(services)) {}

void TextAnswers::log(const std::string& line) const {
  if (services_.log) services_.log(line);
}

void TextAnswers::send(ViewerId viewer, const ServerMessage& message) const {
  if (services_.send) services_.send(viewer, message);
}

std::optional<int64_t> TextAnswers::latest(ViewerId viewer) const {
  return latest_.read([&](const auto& m) -> std::optional<int64_t> {
    auto it = m.find(viewer);
    return it == m.end() ? std::nullopt : std::optional<int64_t>(it->second);
  });
}

void TextAnswers::forget(ViewerId viewer) {
  latest_.with([&](auto& m) { m.erase(viewer); });
}

void TextAnswers::handleTextCaret(ViewerId viewer, const TextCaretRequest& request) {
  if (services_.isAgent && services_.isAgent(viewer)) return;
  const auto tab = services_.focusedTab ? services_.focusedTab(viewer) : std::nullopt;
  if (!tab) return;
  latest_.with([&](auto& m) { m[viewer] = request.seq; });
  // The request decoder already clamps; a request made another way is clamped here too.
  const auto delay = std::chrono::milliseconds(std::clamp<int64_t>(request.delayMs, 0, TextCaretRequest::longestDelayMs));
  std::weak_ptr<TextAnswers> weak = weak_from_this();
  schedule(caretQueue_.executor(), delay, [weak, viewer, seq = request.seq, tab = *tab] {
    if (auto self = weak.lock()) self->readCaret(viewer, seq, tab);
  });
}

void TextAnswers::readCaret(ViewerId viewer, int64_t seq, const CaretTab& tab) {
  if (latest(viewer) != seq) return;
  const auto start = HostClock::now();
  std::optional<TextCaretDriver::Snapshot> snapshot;
  if (services_.caretReader) snapshot = services_.caretReader(tab.pid);
  const auto took = HostClock::now() - start;
  send(viewer, sm::TextCaret{answer(tab.id, seq, snapshot, tab.displayBounds).json()});
  if (took >= slowCaret)
    log(caretLine(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), snapshot));
}

TextCaretAnswer TextAnswers::answer(int64_t tab, int64_t seq, const std::optional<TextCaretDriver::Snapshot>& snapshot,
                                    const platform::Rect& bounds) {
  TextCaretAnswer a;
  a.tab = tab;
  a.seq = seq;
  if (!snapshot) return a;
  a.span = snapshot->span;
  if (snapshot->start) a.start = TextCaretMath::fraction(*snapshot->start, bounds);
  if (snapshot->end) a.end = TextCaretMath::fraction(*snapshot->end, bounds);
  if (snapshot->field) a.field = TextCaretMath::frame(*snapshot->field, bounds);
  return a;
}

std::string TextAnswers::caretLine(int64_t milliseconds, const std::optional<TextCaretDriver::Snapshot>& snapshot) {
  const std::string span = snapshot ? std::to_string(snapshot->span.location) + "+" + std::to_string(snapshot->span.length)
                                    : std::string("nada");
  return "cursor no campo · leitura de " + std::to_string(milliseconds) + " ms · " + span + " · " +
         (snapshot ? snapshot->via : std::string("-"));
}

void TextAnswers::answerText(const std::string& id, int64_t tab, std::optional<AXFrame> region, ViewerId viewer) {
  if (!services_.isAgent || !services_.isAgent(viewer)) {
    send(viewer, sm::Ax{id, AXResult::failure(std::string(personAsksText))});
    return;
  }
  auto picture = services_.lastPicture ? services_.lastPicture(tab) : nullptr;
  if (!picture) {
    send(viewer, sm::Ax{id, AXResult::failure("no picture of tab " + std::to_string(tab) + " yet")});
    return;
  }
  std::weak_ptr<TextAnswers> weak = weak_from_this();
  textQueue_.post([weak, id, tab, region, viewer, picture = std::move(picture)] {
    auto self = weak.lock();
    if (!self) return;
    const auto start = HostClock::now();
    std::optional<std::vector<AXTextItem>> items;
    if (self->services_.textReader) items = self->services_.textReader(*picture, region);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(HostClock::now() - start).count();
    const std::string where = "texto · aba " + std::to_string(tab) + (region ? " · trecho" : "");
    if (!items) {
      self->log(where + " · a leitura falhou (" + std::to_string(ms) + " ms)");
      self->send(viewer, sm::Ax{id, AXResult::failure("the words of tab " + std::to_string(tab) +
                                                      " could not be read")});
      return;
    }
    self->log(where + " · " + std::to_string(items->size()) + " texto(s) em " + std::to_string(ms) + " ms");
    self->send(viewer, sm::Ax{id, AXResult{AXResult::Text{std::move(*items)}}});
  });
}

void TextAnswers::warmTextReader() {
  // Once at start, off the start's own path: the first request finds the models loaded.
  if (!services_.warmUp) return;
  std::weak_ptr<TextAnswers> weak = weak_from_this();
  auto job = [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The warm-up keeps its turn on the text queue, so a reading asked for meanwhile waits for the loaded
    // models, but its work runs at utility priority, on a thread of its own that the queue waits for.
    int64_t ms = 0;
    if (HostClock::isVirtual()) {
      ms = self->services_.warmUp();
    } else {
      std::thread warming([&] {
        ThreadPriority::applyToThisThread(QueuePriority::utility, "vorn.text-warm");
        ms = self->services_.warmUp();
      });
      warming.join();
    }
    std::string languages;
    if (self->services_.languages)
      for (const auto& language : self->services_.languages()) {
        if (!languages.empty()) languages += ", ";
        languages += language;
      }
    self->log("texto · leitor pronto em " + std::to_string(ms) + " ms (" + languages + ")");
  };
  textQueue_.post(std::move(job));
}

}  // namespace corvane
