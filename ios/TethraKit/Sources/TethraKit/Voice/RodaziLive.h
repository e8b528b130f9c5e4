#pragma once
// The live voice conversation between the owner and the assistant on one
// device: the session with the realtime speech service that the Mac grants,
// the microphone and her playback, the owner gate, the owner's turns and her
// replies as lines of the Mac's conversation, requests handed on to the Mac's
// assistant, and push-to-talk holds. Everything runs on the main strand; only
// the outbox and the capture callback are touched from the audio thread.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "TethraKit/Assistant/AgentTranscript.h"
#include "TethraKit/Client/Observed.h"
#include "TethraKit/Voice/LiveLines.h"
#include "TethraKit/Voice/OwnerTurnGate.h"
#include "TethraKit/Voice/RealtimeEvents.h"
#include "TethraKit/Voice/Speaker.h"
#include "TethraKit/Voice/VoiceValues.h"

namespace platform {
class AudioSystem;
class UserDefaults;
}  // namespace platform

namespace tethra {

class LiveAudio;
class MicPermission;
class MirrorClient;
class OwnerVoice;
class SentAudio;
class VoiceSession;

// The session's connection to the realtime service: a `RealtimeSocket` in the
// app. Events and the end may come on any thread.
class RealtimeChannel {
 public:
  using EventSink = std::function<void(RealtimeServerEvent::Event)>;
  using EndSink = std::function<void()>;
  virtual ~RealtimeChannel() = default;
  virtual void open(EventSink onEvent, EndSink onEnd) = 0;
  // One client event; dropped once closed.
  virtual void send(const boost::json::object& event) = 0;
  // Marks it closed and closes with 1000, once.
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
  // A `RealtimeSocket` to `url` with the grant's secret.
  static std::shared_ptr<RealtimeChannel> socket(boost::asio::io_context& io, std::string url, std::string secret);
};

// Client events that must not reach the service before the session is ready.
class AudioOutbox {
 public:
  // Any thread: sent at once when open, else kept in order.
  void push(boost::json::object event);
  // Attaches the socket and sends what was kept, in push order.
  void open(std::shared_ptr<RealtimeChannel> socket);
  // No socket, nothing kept.
  void empty();
  std::vector<boost::json::object> pending() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<RealtimeChannel> socket_;
  std::vector<boost::json::object> pending_;
};

class RodaziLive : public std::enable_shared_from_this<RodaziLive> {
 public:
  enum class Mode { push, free };
  enum class Phase { idle, connecting, listening, thinking, speaking, asking };
  static std::string_view name(Phase p);
  static std::string_view name(Mode m);
  using ResponseTool = RealtimeClientEvent::ResponseTool;

  struct PendingHold {
    int64_t serial = 0;
    std::string words;
    bool awaitingDeviceWords = false;
    std::optional<std::string> itemId;
    std::optional<std::string> heard;
    std::optional<int64_t> lineId;
    friend bool operator==(const PendingHold&, const PendingHold&) = default;
  };
  struct SpokenLine {
    std::string itemId;
    int64_t line = 0;
    std::string text;
    friend bool operator==(const SpokenLine&, const SpokenLine&) = default;
  };
  struct Turn {
    std::string itemId;
    std::string words;
    friend bool operator==(const Turn&, const Turn&) = default;
  };
  // A delayed or waiting piece of work of the session; cancelling it drops it.
  struct Task {
    bool cancelled = false;
    corvane::Scheduled timer;
    std::function<void()> dropWait;
    void cancel();
  };
  using TaskRef = std::shared_ptr<Task>;

  // What the session works over; each absent one is the app's own.
  struct Services {
    std::shared_ptr<platform::AudioSystem> audio;
    std::shared_ptr<platform::UserDefaults> defaults;  // the microphone choice's (MacAudioInput::choiceDefaults) when none
    std::shared_ptr<MicPermission> permission;  // the client's when none
    std::function<std::shared_ptr<RealtimeChannel>(const std::string& url, const std::string& secret)> connect;
    // Gives a transcription session for a hold (or none), on the main strand; the system's when none.
    std::function<void(std::function<void(std::shared_ptr<VoiceSession>)>)> makeTranscriber;
  };

  static constexpr corvane::HostClock::duration idleRest = std::chrono::seconds(120);
  static constexpr corvane::HostClock::duration audioLinger = std::chrono::milliseconds(350);
  static constexpr corvane::HostClock::duration wordsWait = std::chrono::seconds(4);
  static constexpr corvane::HostClock::duration decisionLimit = std::chrono::seconds(6);
  static constexpr corvane::HostClock::duration replacementLimit = std::chrono::seconds(5);
  static constexpr corvane::HostClock::duration replacementPoll = std::chrono::milliseconds(50);
  static constexpr corvane::HostClock::duration lateAnswerWait = std::chrono::seconds(600);
  static constexpr corvane::HostClock::duration levelTick = std::chrono::milliseconds(50);
  static constexpr float levelDecay = 0.75f;
  static constexpr std::string_view wordsPlaceholder = "(couldn't make out the words)";
  static constexpr std::string_view linePlaceholder = "\u2026";

  // Texts the owner sees.
  static constexpr std::string_view micRefused = "Allow the microphone in Settings to talk to Rodazi.";
  static constexpr std::string_view unusableGrant = "The Mac sent a voice session the app could not use.";
  static constexpr std::string_view connectionClosed = "The voice connection closed.";
  static constexpr std::string_view audioTaken = "The audio was taken by something else; start the conversation again.";
  static constexpr std::string_view passNotice = "You were talking to someone else; Rodazi let it pass.";

  // Tool outputs the voice model receives.
  struct Says {
    static constexpr std::string_view noClient = "The phone is not connected to the Mac.";
    static constexpr std::string_view stopped = "Rodazi was told to stop.";
    static constexpr std::string_view stoppedBeforeFinishing = "Rodazi was stopped before finishing.";
    static constexpr std::string_view noRequest =
        "Nothing was sent to the Mac. If you could not make out the owner, ask them to repeat; if they only "
        "acknowledged, answer in a word or two.";
    static constexpr std::string_view macNotConnected = "The Mac is not connected right now.";
    static constexpr std::string_view addedToHerTask =
        "Passed on to you on the Mac while you keep working: you will fold it into the task, or change course if it "
        "asks for that. Acknowledge in two or three words, nothing more.";
    static constexpr std::string_view replaced = "Replaced by the owner's new request.";
    static constexpr std::string_view macBusy = "Rodazi is still busy with the previous request; ask again in a moment.";
    static constexpr std::string_view stillWorking =
        "You are still working on it on the Mac, and your answer will appear in the conversation. Say that you are "
        "still on it and that the phone shows your progress and tells the owner when you are done; promise nothing "
        "beyond that.";
    static constexpr std::string_view notForHer = "Not for Rodazi: nothing reached the Mac and nothing is said.";
    static constexpr std::string_view lateNote =
        "Your work on the Mac has news about the owner's earlier request. Say it now, as your own words, in a "
        "sentence or two, adding nothing: ";
  };

  static std::shared_ptr<RodaziLive> make(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> ownerVoice,
                                          Services services);
  // Over the device's shared owner voice.
  static std::shared_ptr<RodaziLive> make(boost::asio::io_context& main, Services services);
  ~RodaziLive();
  RodaziLive(const RodaziLive&) = delete;
  RodaziLive& operator=(const RodaziLive&) = delete;

  // ---- the observable surface ----
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  Phase phase() const { return phase_.get(); }
  Mode mode() const { return mode_.get(); }
  bool isHolding() const { return isHolding_.get(); }
  float level() const { return level_.get(); }
  const std::optional<std::string>& problem() const { return problem_.get(); }
  const std::string& heardLive() const { return heardLive_.get(); }
  bool isActive() const { return phase() != Phase::idle; }
  // Doing more than waiting in push-to-talk.
  bool isEngaged() const;
  corvane::HostClock::duration toolWait = std::chrono::seconds(180);
  bool followsIsland = true;

  // ---- lifecycle ----
  // Returns (through `done`) when the session is open or the start failed;
  // failures show in `problem`. On a running session only the mode changes.
  void start(const std::shared_ptr<MirrorClient>& client, Mode mode, std::function<void()> done = {});
  void setMode(Mode mode);
  void stop();
  void dismissProblem() { problem_ = std::nullopt; }

  // ---- push-to-talk ----
  void beginHold(const std::shared_ptr<MirrorClient>& client, std::function<void()> done = {});
  // The device's live words, trimmed.
  std::string endHold();
  void cancelHold();
  void placeHeldLine(bool force);
  void speechLanguageChanged();

  // ---- what the service and the gate report ----
  void handle(const RealtimeServerEvent::Event& event);
  void gateDecided(const OwnerTurnGate::Outcome& outcome);
  void bargedIn();

  // ---- read by tests and views ----
  uint64_t generation() const { return generation_; }
  const std::optional<PendingHold>& pendingHold() const { return pendingHold_; }
  const std::map<int64_t, PendingHold>& settlingHolds() const { return settlingHolds_; }
  const std::optional<SpokenLine>& speaking() const { return speaking_; }
  const AudioOutbox& outbox() const { return outbox_; }
  const std::shared_ptr<OwnerTurnGate>& gate() const { return gate_; }
  const std::shared_ptr<LiveAudio>& audio() const { return audio_; }
  const std::optional<std::string>& pendingAskCallId() const { return pendingAskCallId_; }
  const std::optional<std::string>& lateNote() const { return lateNote_; }
  const std::optional<std::string>& ownerWords() const { return ownerWords_; }
  const std::optional<ResponseTool>& responseWanted() const { return responseWanted_; }
  const std::optional<Turn>& deciding() const { return deciding_; }
  const std::vector<Turn>& undecided() const { return undecided_; }
  const std::set<std::string>& awaitingWords() const { return awaitingWords_; }
  int64_t addressedTurns() const { return addressedTurns_; }
  bool responseOpen() const { return responseOpen_; }
  bool sessionOpened() const { return sessionOpened_; }
  // The session's tasks that still run (tool, idle, drain, ticker, decision, transcriber).
  std::vector<std::string> runningTasks() const;

  std::function<void(std::string_view)> onLog;

 private:
  RodaziLive(boost::asio::io_context& main, std::shared_ptr<OwnerVoice> ownerVoice, Services services);
  void log(const std::string& line) const;
  std::shared_ptr<MirrorClient> client() const { return client_.lock(); }
  // Runs `job` on the main strand later, holding the session weakly.
  void later(std::function<void(RodaziLive&)> job);
  TaskRef after(corvane::HostClock::duration d, std::function<void(RodaziLive&)> job);
  void setPhase(Phase p) { phase_ = p; }
  void setPendingHold(std::optional<PendingHold> hold);
  void setSpeaking(std::optional<SpokenLine> line);
  void failStart(uint64_t generation, const std::string& text, const std::function<void()>& done);
  void openAudio(uint64_t generation, const std::function<void()>& done);
  void audioStarted(uint64_t generation, const std::shared_ptr<LiveAudio>& audio,
                    const std::optional<std::string>& failure, const std::function<void()>& done);
  // Stops `audio` in a task of utility priority off the main strand, after `linger`.
  void stopAudioLater(std::shared_ptr<LiveAudio> audio, corvane::HostClock::duration linger);
  corvane::SerialQueue& audioQueue(std::unique_ptr<corvane::SerialQueue>& queue, const char* name,
                                   corvane::QueuePriority priority);
  void grantArrived(uint64_t generation, const std::string& grantVoice, const std::string& model,
                    const std::optional<std::string>& url, const std::string& secret, const std::function<void()>& done);
  void capture(std::vector<uint8_t> pcm16, float level);

  // Lifecycle helpers.
  void playbackDrained();
  void restIfIdle();
  void heardLevel(float level);
  void feedTranscriberIfHolding();
  void stopHoldTranscriber(bool keep);
  void forgetAddressee();
  void scheduleTelling();
  void sendDirect(const boost::json::object& event);
  void sendSessionUpdate();

  // Service events and her lines.
  void forgetLinesOfAReplacedConversation();
  void finishSpeakingLine();
  void growSpeakingLine(const std::string& itemId, const std::string& piece);
  void settleSpeakingLine(const std::string& itemId, const std::string& text);
  void followHerVoice();
  void absorb(float v);
  void note(const RealtimeServerEvent::Event& event);
  std::string playbackState() const;

  // Owner turns.
  void addressee(const std::string& itemId, const std::string& words);
  void awaitWords(const std::string& itemId);
  void decideNext();
  bool decided(const std::string& name, const std::string& callId);
  void letPass(const std::string& itemId, bool notice);
  void admit(const std::string& itemId, const std::optional<std::string>& words, bool respond, std::optional<bool> cutHer);
  void heardTurnCommitted(const std::string& itemId);
  void heardTurn(const std::string& itemId, const std::string& words);
  void interruptHer();
  bool herAudioPlays() const;

  // Tools.
  void runTool(const std::string& name, const std::string& callId, const std::string& arguments);
  void answerTool(const std::string& callId, std::string_view output, ResponseTool then);
  void closePendingAsk(std::string_view output);
  void replaceHerTask(const std::string& request, const std::string& callId, const std::shared_ptr<MirrorClient>& c);
  void startAsking(const std::string& request, const std::string& callId, const std::shared_ptr<MirrorClient>& c);
  void awaitLateAnswer(LiveToolTurn::Baseline since, const std::shared_ptr<MirrorClient>& c);
  void sayLateNote();
  void tellWindowInView();
  void adopt(AgentTranscript transcript, bool persist);
  void tellSettledLines();
  void watchDrain();
  // Waits for an outcome of the Mac's work since `since` until `deadline`; `done` gets it or none.
  void waitForOutcome(const TaskRef& task, std::weak_ptr<MirrorClient> client, LiveToolTurn::Baseline since,
                      corvane::SleepCountingClock::time_point deadline, bool excludeVoiceLines,
                      std::function<void(std::optional<std::string>)> done);

  // Holds.
  void prepareTranscriber();
  void settleHeldWords(const std::string& words, int64_t serial);

  boost::asio::io_context& main_;
  Services services_;
  // The capture starts at the user-initiated level and stops at the utility level, each on a
  // thread of its own (made at first use), never on the main strand.
  struct AudioStop;
  std::unique_ptr<corvane::SerialQueue> startQueue_, stopQueue_;
  std::vector<std::shared_ptr<AudioStop>> pendingStops_;  // stopped at the session's end at the latest
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<Phase> phase_{registrar_, "phase", Phase::idle};
  Observed<Mode> mode_{registrar_, "mode", Mode::push};
  Observed<bool> isHolding_{registrar_, "isHolding", false};
  Observed<float> level_{registrar_, "level", 0.0f};
  Observed<std::optional<std::string>> problem_{registrar_, "problem", std::nullopt};
  Observed<std::string> heardLive_{registrar_, "heardLive", std::string()};
  std::shared_ptr<RealtimeChannel> socket_;
  std::shared_ptr<LiveAudio> audio_;
  AudioOutbox outbox_;
  std::weak_ptr<MirrorClient> client_;
  uint64_t generation_ = 0;
  std::map<std::string, int64_t> hearingLines_;
  int64_t holdSerial_ = 0;
  int64_t seenConversationEpoch_ = 0;
  std::optional<PendingHold> pendingHold_;
  std::map<int64_t, PendingHold> settlingHolds_;
  std::shared_ptr<VoiceSession> holdTranscriber_;
  TaskRef holdListening_;
  std::shared_ptr<VoiceSession> warmTranscriber_;
  TaskRef warming_;
  bool holdScreenReady_ = false;
  std::optional<SpokenLine> speaking_;
  LiveLineLedger ledger_;
  VoiceWindowContext windowContext_;
  bool tellingScheduled_ = false;
  std::set<std::string> interruptedItems_;
  bool responseOpen_ = false;
  int64_t responseSlices_ = 0;
  bool sessionOpened_ = false;
  TaskRef toolTask_;
  std::optional<std::string> pendingAskCallId_;
  float holdPeak_ = 0;
  std::optional<std::string> ownerWords_;
  std::optional<ResponseTool> responseWanted_;
  std::set<int64_t> voiceLineIds_;
  std::optional<std::string> lateNote_;
  bool ownerSpeaking_ = false;
  TaskRef idleTask_;
  TaskRef drainWatch_;
  TaskRef levelTicker_;
  std::shared_ptr<SentAudio> sentAudio_;
  bool talkedOver_ = false;
  std::shared_ptr<OwnerTurnGate> gate_;
  int64_t addressedTurns_ = 0;
  std::set<std::string> awaitingWords_;
  std::vector<Turn> undecided_;
  std::optional<Turn> deciding_;
  TaskRef decisionWatch_;
  std::shared_ptr<OwnerVoice> ownerVoice_;
  struct IslandSpoken {
    std::string itemId;
    std::string text;
  } islandSpoken_;
};

// The assistant's one voice object: speech output outside the live session,
// the live session, and the one problem of its own.
class RodaziVoice {
 public:
  RodaziVoice(std::shared_ptr<Speaker> speaker, std::shared_ptr<RodaziLive> live)
      : speaker_(std::move(speaker)), live_(std::move(live)) {}
  // The system's synthesizer speaker and a session over the shared owner voice.
  RodaziVoice(boost::asio::io_context& main, RodaziLive::Services services)
      : RodaziVoice(SynthesizerSpeaker::make(main), RodaziLive::make(main, std::move(services))) {}
  Speaker& speaker() { return *speaker_; }
  RodaziLive& live() { return *live_; }
  // The same two, shared with a view that outlives a call (the assistant's panel).
  const std::shared_ptr<Speaker>& sharedSpeaker() const { return speaker_; }
  const std::shared_ptr<RodaziLive>& sharedLive() const { return live_; }
  // Observers hear of "ownProblem", the facade's own problem text; the rest is the session's.
  const std::shared_ptr<ObservationRegistrar>& registrar() const { return registrar_; }
  std::optional<std::string> problem() const { return ownProblem_.get() ? ownProblem_.get() : live_->problem(); }
  float level() const { return live_->level(); }
  bool isActive() const { return live_->isEngaged(); }
  void dismissProblem() {
    if (ownProblem_.get()) ownProblem_ = std::nullopt;
    live_->dismissProblem();
  }
  // Each stops the speaker, then starts the session; the panel asks the owner's agreement to the
  // outside speech service before it calls either.
  void beginHold(const std::shared_ptr<MirrorClient>& client, std::function<void()> done = {});
  std::string endHold() { return live_->endHold(); }
  void cancelHold() { live_->cancelHold(); }
  void startLive(const std::shared_ptr<MirrorClient>& client, std::function<void()> done = {});
  void endLive() { live_->stop(); }
  // The conversation continued on another device.
  void moved(const std::string& device);

 private:
  std::shared_ptr<Speaker> speaker_;
  std::shared_ptr<RodaziLive> live_;
  std::shared_ptr<ObservationRegistrar> registrar_ = ObservationRegistrar::make();
  Observed<std::optional<std::string>> ownProblem_{registrar_, "ownProblem", std::nullopt};
};

}  // namespace tethra
