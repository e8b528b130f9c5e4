#pragma once
// The assistant's conversation as the device holds it: the transcript, its
// saved file and the list of past conversations. Plain values, equal over all
// fields.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentEvent.h"
#include "TethraKit/Assistant/AgentLine.h"

namespace tethra {

// The conversation with the assistant: its lines and the state of the turn in
// progress. A value: every operation returns a new transcript (moving out of
// one that is about to be dropped), bounded to 400 lines, 12 pictures and 12
// card previews so it can be replaced and saved whole on every event.
struct AgentTranscript {
  using WallTime = corvane::HostClock::WallTime;

  std::optional<WallTime> freeUntil;
  int64_t turnsClosedThrough = 0;
  std::vector<AgentLine> lines;
  bool isBusy = false;
  int64_t nextId = 1;
  bool isThinking = false;
  bool isVoiceTurn = false;
  std::optional<int64_t> streamingLineId;
  std::optional<int64_t> lastStreamedLineId;
  std::optional<int64_t> lastReplyLineId;

  static constexpr std::size_t maxLines = 400;
  static constexpr std::size_t maxImages = 12;
  static constexpr std::size_t maxCardPreviews = 12;
  static constexpr std::chrono::seconds retention{172'800};
  static constexpr std::string_view stoppedNotice = "Stopped.";
  static constexpr std::string_view newConversationNotice = "New conversation.";
  static constexpr std::string_view takenOverNotice = "You took over the Mac.";
  static constexpr std::string_view handedBackNotice = "Handed back to Rodazi.";
  static constexpr std::string_view freeModeOffNotice = "Free mode off.";
  static constexpr std::string_view hearingPlaceholder = "\u2026";
  static constexpr std::string_view unclearWords = "(couldn't make out the words)";
  static constexpr std::string_view genericError = "Something went wrong";
  // "Free mode on until " and the end's time of day in the current locale, then ".".
  static std::string freeModeNotice(WallTime until);
  // Whether a reply repeats a streamed text: equal, or one begins the other, once
  // white space is folded; never for an empty `a`.
  static bool sameReply(std::string_view a, std::string_view b);

  // ---- operations (each has a form that moves out of a transcript being replaced)
#define VORN_TRANSCRIPT_OP(decl, call)                        \
  AgentTranscript decl const& {                               \
    AgentTranscript t = *this;                                \
    t.call;                                                   \
    return t;                                                 \
  }                                                           \
  AgentTranscript decl&& {                                    \
    call;                                                     \
    return std::move(*this);                                  \
  }
  VORN_TRANSCRIPT_OP(applying(const AgentEvent& event, WallTime at), apply(event, at))
  VORN_TRANSCRIPT_OP(saying(std::string text, WallTime at), say(std::move(text), at))
  VORN_TRANSCRIPT_OP(working(), work())
  VORN_TRANSCRIPT_OP(heard(std::string text, WallTime at), append(AgentLine::Role::user, std::move(text), at))
  VORN_TRANSCRIPT_OP(spoken(std::string text, WallTime at), append(AgentLine::Role::rodazi, std::move(text), at))
  VORN_TRANSCRIPT_OP(noticing(std::string text, WallTime at), append(AgentLine::Role::notice, std::move(text), at))
  VORN_TRANSCRIPT_OP(answering(std::string_view questionId, std::string answer, WallTime at),
                     recordAnswer(questionId, std::move(answer), at))
  VORN_TRANSCRIPT_OP(handingBack(WallTime at), handBack(at))
  VORN_TRANSCRIPT_OP(markingThought(std::optional<int64_t> id), markThought(id))
  VORN_TRANSCRIPT_OP(replacingLine(int64_t id, std::string text), replaceLine(id, std::move(text)))
  // The line added as given (its id and time are the caller's); `nextId` follows it.
  VORN_TRANSCRIPT_OP(appending(AgentLine line), append(std::move(line)))
  VORN_TRANSCRIPT_OP(pruned(WallTime now), prune(now))
#undef VORN_TRANSCRIPT_OP

  // ---- questions the views ask (computed on every call)
  std::optional<AgentLine> openQuestion() const;
  std::optional<std::string> latestStep() const;
  std::optional<std::string> streamingText() const;
  std::optional<std::string> lastReply() const;
  std::optional<int64_t> lastLineId() const;
  std::optional<int64_t> lastRodaziLineId() const;
  bool isFreeMode(WallTime now) const;
  bool canHandBack() const;
  std::optional<AgentLine> pendingUnlock() const;
  std::optional<int64_t> suggestionsLiveId() const;
  std::set<int64_t> liveCardIds(WallTime now) const;

  // A transcript rebuilt from the Mac's history entries, each an object: "say"
  // entries as the owner's requests, the others read as agent events; entries
  // that do not read are skipped, and one without a readable "at" takes `now`.
  static AgentTranscript rebuiltFromHistory(const boost::json::array& entries, WallTime now);

  // The saved form; the turn-in-progress fields are not kept.
  boost::json::object json() const;
  // Nothing when "lines" is missing or any line or present field is malformed.
  static std::optional<AgentTranscript> fromJson(const boost::json::object& saved);
  friend bool operator==(const AgentTranscript&, const AgentTranscript&) = default;

 private:
  void apply(const AgentEvent& event, WallTime at);
  void say(std::string text, WallTime at);
  void work();
  void append(AgentLine line);
  void append(AgentLine::Role role, std::string text, WallTime at);
  void recordAnswer(std::string_view questionId, std::string answer, WallTime at);
  void handBack(WallTime at);
  void markThought(std::optional<int64_t> id);
  void replaceLine(int64_t id, std::string text);
  void prune(WallTime now);
  void closeTurn();
  void reply(const AgentEvent& event, WallTime at);
  void delta(const AgentEvent& event, WallTime at);
  void mode(const AgentEvent& event, WallTime at);
  AgentLine* line(std::optional<int64_t> id);
  AgentLine newLine(AgentLine::Role role, std::string text, WallTime at) const;
};

// Where one Mac's transcript is saved, and the reading and writing of that file.
struct AgentTranscriptStore {
  using WallTime = corvane::HostClock::WallTime;
  std::string url;                       // the file
  std::optional<std::string> fallback;  // read only while `url` does not exist (an older location)

  static constexpr std::string_view notSavedLine = "Rodazi transcript not saved: ";
  // $HOME/Library/Application Support/Rodazi (the temporary folder's "Rodazi" without a home).
  static std::string supportDirectory();
  // `folder`/transcript.json
  static std::string legacyFile(const std::string& folder);
  // `folder`/transcripts/<UUID in upper case>.json, taking over the legacy file when asked.
  static AgentTranscriptStore forMac(std::string_view macId, const std::string& folder, bool adoptsLegacy);
  // The support folder's transcript.json, no fallback.
  static AgentTranscriptStore standard();

  // The saved transcript pruned at `now`; the empty transcript when there is
  // no file or it does not read or decode. Never writes or logs.
  AgentTranscript load(WallTime now) const;
  // Writes the file whole: aside, owner-only, then renamed over `url`. A
  // failure leaves the old file and writes the not-saved line to the system log.
  void save(const AgentTranscript& transcript) const;
  friend bool operator==(const AgentTranscriptStore&, const AgentTranscriptStore&) = default;
};

// Reads and writes one store on a serial worker, so the caller never waits
// for the disk: submits coalesce (a job writes only the newest pending
// transcript; jobs that find none do nothing) and a load queued after a
// submit reads what that submit wrote. Queued jobs keep the persister's state
// alive, so a submitted transcript is written even when its owner is gone.
class AgentTranscriptPersister {
 public:
  using Job = std::function<void()>;
  using Worker = std::function<void(Job)>;  // runs jobs one at a time, in order

  // On the transcript worker ("vorn.rodazi.transcript", utility priority)
  // unless another serial worker is given.
  explicit AgentTranscriptPersister(AgentTranscriptStore store, Worker worker = {});
  const AgentTranscriptStore& store() const;
  // Records the transcript as the one to write and queues one write job.
  void submit(AgentTranscript transcript) const;
  // Queues one read; `done` gets the transcript (pruned at the job's start),
  // or the empty one, exactly once, on the worker.
  void load(std::function<void(AgentTranscript)> done) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tethra
