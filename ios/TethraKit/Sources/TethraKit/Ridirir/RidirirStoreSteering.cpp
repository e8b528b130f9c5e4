// The store inside an open session: sending (into its own sessions, into one
// open elsewhere on the Mac, or from the placeholder, which starts a session),
// answering approvals and questions, stopping, the permission mode, bells,
// continuing a session here, and the live events of every session.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "CorvaneCore/JsonRead.h"
#include "TethraKit/Ridirir/RidirirStore.h"

namespace tethra {

namespace ridirir_store_steering_detail {
std::string trimmed(const std::string& text) { return std::string(corvane::jr::trimmed(text)); }
}  // namespace ridirir_store_steering_detail

RidirirLive RidirirStore::current() const {
  const auto& open = selected();
  if (!open) return {};
  return book().live(open->id);
}

bool RidirirStore::canWrite() const {
  const auto& open = selected();
  return open && (open->owned || open->live.has_value());
}

bool RidirirStore::isMacSession() const {
  const auto& open = selected();
  return open && open->isOpenOnMac();
}

bool RidirirStore::isBusy() const {
  if (current().busy || sending()) return true;
  const auto& open = selected();
  return open && open->isOpenOnMac() && open->live == RidirirSession::Live::busy;
}

RidirirStore::Task RidirirStore::send(std::string text) {
  auto self = shared_from_this();
  auto message = ridirir_store_steering_detail::trimmed(text);
  if (message.empty() || !selected_.get() || !canWrite()) co_return;
  // Typed text answers what waits, the earliest item first.
  if (auto waiting = current().pending; !waiting.empty()) {
    co_await reply(std::move(waiting.front()), std::move(message));
    co_return;
  }
  const RidirirSession open = *selected_.get();
  if (!open.owned) {
    co_await post(std::move(message), open);
    co_return;
  }
  sending_ = true;
  const bool fromDraft = open.isDraft();
  book_ = book_.get().echoing(message, open.id);
  std::optional<std::string> session = fromDraft ? std::nullopt : std::optional<std::string>(open.id);
  std::optional<std::string> cwd = fromDraft ? open.cwd : std::nullopt;
  std::optional<std::string> mode = mode_.get() == defaultMode ? std::nullopt : std::optional<std::string>(mode_.get());
  auto asked = client_->ridirirSay(session, cwd, message, mode);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    book_ = book_.get().noting(failure->text(), open.id);
  } else if (fromDraft) {
    draftTurn_ = std::get<RidirirAck>(answer).turn;
  }
  sending_ = false;
}

void RidirirStore::answering(const RidirirPending& pending) {
  book_ = book_.get().resolving(pending.id, pending.session);
  answers_[pending.id] = Answering{pending.session, true};
}

void RidirirStore::putBack(const RidirirPending& pending) {
  auto it = answers_.find(pending.id);
  const bool waits = it != answers_.end() && it->second.waits;
  if (it != answers_.end()) answers_.erase(it);
  if (waits) book_ = book_.get().applying(RidirirEvent{pending});
}

RidirirStore::Task RidirirStore::reply(RidirirPending pending, std::string text) {
  auto self = shared_from_this();
  // Typed text refuses a tool and answers questions in its own words; "always"
  // only ever goes from an explicit answer.
  std::string decision = pending.isApproval() ? "deny" : "allow";
  answering(pending);
  std::optional<std::string> message = std::move(text);
  std::map<std::string, std::string> answers;
  auto asked = client_->ridirirAnswer(pending.id, decision, message, answers);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
    // The Mac still waits for an answer: the item stays answerable.
    putBack(pending);
  } else {
    answers_.erase(pending.id);
  }
}

RidirirStore::Task RidirirStore::post(std::string text, RidirirSession session) {
  auto self = shared_from_this();
  sending_ = true;
  book_ = book_.get().echoing(text, session.id);
  auto asked = client_->ridirirPost(session.id, text);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    book_ = book_.get().noting(failure->text(), session.id);
  } else {
    std::optional<RidirirChange> change = RidirirChange{session.id, 0};
    co_await receiveChange(std::move(change));
  }
  sending_ = false;
}

RidirirStore::Task RidirirStore::answer(RidirirPending pending, std::string decision, std::optional<std::string> message,
                                        std::map<std::string, std::string> answers) {
  auto self = shared_from_this();
  answering(pending);
  auto asked = client_->ridirirAnswer(pending.id, std::move(decision), std::move(message), std::move(answers));
  auto outcome = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&outcome)) {
    error_ = failure->text();
    putBack(pending);
  } else {
    answers_.erase(pending.id);
  }
}

RidirirStore::Task RidirirStore::stop() {
  auto self = shared_from_this();
  const auto& open = selected_.get();
  if (!open || open->isDraft()) co_return;
  auto asked = client_->ridirirStop(open->id);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) error_ = failure->text();
}

RidirirStore::Task RidirirStore::setMode(std::string mode) {
  auto self = shared_from_this();
  mode_ = mode;
  const auto& open = selected_.get();
  // The placeholder's mode travels with its first message; a session open on the Mac is not told.
  if (!open || !open->owned || open->isDraft()) co_return;
  auto asked = client_->ridirirMode(open->id, std::move(mode));
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) error_ = failure->text();
}

RidirirStore::Task RidirirStore::toggleBell() {
  auto self = shared_from_this();
  const auto& open = selected_.get();
  if (!open || open->isDraft()) co_return;
  RidirirSession session = *open;
  const bool on = !session.bell;
  co_await setBell(on, std::move(session));
}

void RidirirStore::replacing(const RidirirSession& session) {
  if (const auto& open = selected_.get(); open && open->id == session.id) selected_ = session;
  auto list = sessions_.get();
  for (auto& s : list)
    if (s.id == session.id) s = session;
  sessions_ = std::move(list);
}

RidirirStore::Task RidirirStore::setBell(bool on, RidirirSession session) {
  auto self = shared_from_this();
  if (session.isDraft()) co_return;
  replacing(session.withBell(on));
  auto asked = client_->ridirirNotify(session.id, on);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    replacing(session);
    error_ = failure->text();
  }
}

RidirirStore::Task RidirirStore::continueHere() {
  auto self = shared_from_this();
  const auto& chosen = selected_.get();
  if (!chosen || chosen->owned) co_return;
  const RidirirSession original = *chosen;
  auto asked = client_->ridirirFork(original.id);
  auto answer = co_await std::move(asked);
  if (const auto* failure = std::get_if<FindError>(&answer)) {
    error_ = failure->text();
    co_return;
  }
  auto copy = original.renamed(std::get<std::string>(answer), original.title + " (fork)");
  co_await open(std::move(copy));
}

void RidirirStore::receive(const RidirirEvent& event) {
  const auto& open = selected_.get();
  const auto& turn = draftTurn_.get();
  const bool draftOpen = open && open->isDraft();
  if (const auto* started = event.as<RidirirEvent::Started>();
      started && started->turn && turn && *turn == *started->turn && draftOpen) {
    draftTurn_ = std::nullopt;
    book_ = book_.get().moving(std::string(RidirirSession::draftId), started->session).applying(event);
    later(openTask(shared_from_this(), open->renamed(started->session, std::nullopt)));
    return;
  }
  if (const auto* failed = event.as<RidirirEvent::Failed>();
      failed && !failed->session && failed->turn && turn && *turn == *failed->turn) {
    draftTurn_ = std::nullopt;
    book_ = book_.get().noting(failed->text, std::string(RidirirSession::draftId));
    return;
  }
  book_ = book_.get().applying(event);
  if (!answers_.empty()) {
    if (const auto* answered = event.as<RidirirEvent::Answered>())
      if (auto it = answers_.find(answered->request); it != answers_.end()) it->second.waits = false;
    if (const auto* done = event.as<RidirirEvent::Done>(); done && done->session)
      for (auto& [id, answer] : answers_)
        if (answer.session == *done->session) answer.waits = false;
  }
  if (const auto* done = event.as<RidirirEvent::Done>(); done && done->session && open && open->id == *done->session)
    later(changeTask(shared_from_this(), *done->session));
}

}  // namespace tethra
