#include "EnrollCommand.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>

#include "CorvaneCore/Async.h"
#include "CorvaneCore/HostClock.h"
#include "ExitCodes.h"
#include "TethraKit/Client/MirrorClient.h"
#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Log/ViewerLog.h"
#include "TethraKit/Voice/OwnerVoice.h"
#include "TethraKit/Voice/VoiceEnrollment.h"
#include "TethraKit/Voice/VoiceSession.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "TethraSession.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimSpeech.h"
#include "platform/speech/WavFile.h"

namespace tethra::cli {

namespace {

using namespace std::chrono_literals;
using corvane::HostClock;

// The rates a microphone gives; a file outside them is no recording of a voice.
constexpr double lowestRate = 8000;
constexpr double highestRate = 192000;

struct Take {
  std::string file;
  platform::AudioBuffer audio;  // its first channel only
};

// The voiced stretch of a take, from the first to the last 30 ms frame whose
// level keeps a sentence going; none when no frame reaches it.
struct VoicedSpan {
  double from = 0;
  double to = 0;
};

std::optional<VoicedSpan> voicedSpan(const platform::AudioBuffer& take) {
  const double rate = take.format.sampleRate;
  const std::size_t frame = std::max<std::size_t>(1, std::size_t(rate * 0.03));
  const auto& samples = take.channels.front();
  std::optional<VoicedSpan> span;
  for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
    const float level = VoiceLevel::normalized(VoiceLevel::rms(std::span<const float>(samples).subspan(at, frame)));
    if (level < PhraseEndpoint::keepLevel) continue;
    const double from = double(at) / rate, to = double(at + frame) / rate;
    if (!span) span = VoicedSpan{from, to};
    span->to = to;
  }
  return span;
}

// What the transcriber hears of one take: the sentence's words spread evenly
// over the file's voiced stretch, settling just after it; nothing for a file
// without a voice.
platform::sim::SimUtterance heardWords(const std::string& sentence, const platform::AudioBuffer& take) {
  platform::sim::SimUtterance utterance;
  const auto span = voicedSpan(take);
  std::vector<std::string> words;
  std::istringstream split(sentence);
  for (std::string w; split >> w;) words.push_back(w);
  if (!span || words.empty()) return utterance;
  platform::sim::SimPhrase phrase;
  const double step = (span->to - span->from) / double(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) phrase.words.push_back({words[i], span->from + step * double(i + 1)});
  phrase.end = span->to + 0.2;
  utterance.phrases.push_back(std::move(phrase));
  return utterance;
}

// The stand-in Mac's microphone playing one take's file once a new recording
// listens, then the silence of the room for as long as the take goes on. The
// file's own sound goes in ten times faster than it lasts, in the pieces a
// live microphone gives, each a moment after the last, so that what a piece
// sets off (its level, the transcriber's words) is handled before the next:
// the reading itself is judged by the sound's own time. The silence after it
// goes at its own pace, since the end of a reading is told by the clock.
class WavMicrophone {
 public:
  static constexpr auto tick = 50ms;     // the sound of one piece, and the pace of the room's silence
  static constexpr auto fileStep = 5ms;  // between two pieces of the file

  WavMicrophone(boost::asio::io_context& main, std::shared_ptr<platform::sim::SimAudio> sim)
      : main_(main), sim_(std::move(sim)) {}
  ~WavMicrophone() { timer_.cancel(); }

  void play(const platform::AudioBuffer& take) {
    take_ = &take;
    delivered_ = 0;
    silence_ = 0;
    fileEnded_.reset();
    // Engines made before this take belong to earlier recordings.
    firstEngine_ = 0;
    for (const auto& e : sim_->engines()) firstEngine_ = std::max(firstEngine_, e->index() + 1);
    sim_->setInputFormat({take.format.sampleRate, 1});
    schedule();
  }

 private:
  void schedule() {
    timer_.cancel();
    const bool inFile = take_ && delivered_ < take_->channels.front().size();
    timer_ = corvane::schedule(main_.get_executor(), inFile ? fileStep : tick, [this] {
      feed();
      schedule();
    });
  }
  bool listening() const {
    for (const auto& e : sim_->engines())
      if (e->index() >= firstEngine_ && e->isRunning()) return true;
    return false;
  }
  void feed() {
    if (!take_ || !listening()) return;
    const double rate = take_->format.sampleRate;
    const auto& samples = take_->channels.front();
    if (delivered_ < samples.size()) {
      const auto piece = std::max<std::size_t>(1, std::size_t(std::chrono::duration<double>(tick).count() * rate));
      const std::size_t n = std::min(piece, samples.size() - delivered_);
      sim_->queueCapture(std::vector<float>(samples.begin() + std::ptrdiff_t(delivered_),
                                            samples.begin() + std::ptrdiff_t(delivered_ + n)));
      sim_->pumpCapture();
      delivered_ += n;
      if (delivered_ == samples.size()) fileEnded_ = HostClock::now();
      return;
    }
    const auto due =
        std::size_t(std::chrono::duration<double>(HostClock::now() - *fileEnded_ + tick).count() * rate);
    if (due <= silence_) return;
    sim_->queueCapture(std::vector<float>(due - silence_, 0.0f));
    sim_->pumpCapture();
    silence_ = due;
  }

  boost::asio::io_context& main_;
  std::shared_ptr<platform::sim::SimAudio> sim_;
  const platform::AudioBuffer* take_ = nullptr;
  std::size_t delivered_ = 0;  // samples of the file
  std::size_t silence_ = 0;    // samples of silence after it
  std::optional<HostClock::time_point> fileEnded_;
  int firstEngine_ = 0;
  corvane::Scheduled timer_;
};

// The four files, read before anything is sent; the reason a file cannot serve otherwise.
std::variant<std::vector<Take>, std::string> readTakes(const std::vector<std::string>& files) {
  std::vector<Take> takes;
  for (const auto& file : files) {
    auto wav = platform::readWavFile(file);
    if (!wav) return file + " is not a WAV file of 16-bit PCM or 32-bit float";
    if (wav->frames() == 0) return file + " holds no sound";
    if (!(wav->format.sampleRate >= lowestRate && wav->format.sampleRate <= highestRate))
      return file + " has a sample rate of " + std::to_string(int64_t(wav->format.sampleRate)) +
             " Hz; a microphone gives 8000 to 192000";
    wav->channels.resize(1);
    wav->format.channels = 1;
    takes.push_back({file, std::move(*wav)});
  }
  return takes;
}

}  // namespace

const char* voiceUsage() { return "  tethra voice enroll A.wav B.wav C.wav D.wav [--replace]\n"; }

std::optional<int> runVoiceCommand(TethraState& state, const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "voice") return std::nullopt;
  if (args.size() < 2 || args[1] != "enroll") return exitUsage;
  std::vector<std::string> files;
  bool replace = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--replace") replace = true;
    else if (args[i].starts_with("--")) return exitUsage;
    else files.push_back(args[i]);
  }
  if (files.size() != Voiceprint::phraseCount) return exitUsage;
  auto read = readTakes(files);
  if (auto* why = std::get_if<std::string>(&read)) {
    std::cerr << "tethra: " << *why << " · nothing was recorded or sent\n";
    return exitFailed;
  }
  const auto takes = std::move(std::get<std::vector<Take>>(read));

  Session session(state);
  if (!session.connect()) return exitFailed;
  auto& client = *session.client;
  // The Mac's assistant setup names the account the print is stamped with; it comes right after the welcome.
  if (client.hasAgent() &&
      !session.awaitAnswer([&] { return client.rodaziSetup().has_value(); }, "its assistant's setup"))
    return exitFailed;

  auto& main = session.context();
  auto microphone = platform::sim::SimAudio::make(main);
  microphone->setDevices({{1, "tethra.wav", "WAV files", platform::fourCharCode("virt"), 1}});
  microphone->setDefaultInput(1);
  auto speech = platform::sim::SimSpeech::make(main);
  for (const auto& locale : speech->supportedLocales())
    speech->setAssetStatus(locale, platform::SpeechAssetStatus::installed);
  KitSpeech::install({speech, nullptr, {}});

  auto voice = client.ownerVoice();
  const auto phrases = VoiceEnrollment::defaultPhrases();
  WavMicrophone wavs(main, microphone);
  PhraseRecorder::Services services;
  services.audio = microphone;
  // The owner runs the command: the microphone is theirs to use.
  services.permission = MicPermission::fixed(true);
  auto recorders = VoiceEnrollment::recorders(main, services);
  auto makeListener = [&](const std::string& phrase) -> std::shared_ptr<PhraseListening> {
    const auto at = std::find(phrases.begin(), phrases.end(), phrase);
    const auto& take = takes[std::size_t(std::min<std::ptrdiff_t>(at - phrases.begin(), std::ptrdiff_t(takes.size()) - 1))];
    speech->queueUtterance(heardWords(phrase, take.audio));
    wavs.play(take.audio);
    return recorders(phrase);
  };
  auto enrollment = VoiceEnrollment::make(main, voice, phrases, makeListener);

  // Each take ends by 12 s of recording; the check and the move to the next sentence take a little more.
  auto limit = 30s;
  for (const auto& t : takes) limit += std::chrono::seconds(int64_t(double(t.audio.frames()) / t.audio.format.sampleRate) + 15);
  int shownTake = 0;
  std::optional<VoiceEnrollment::Step> shownStep;
  auto settled = [&] {
    const auto& step = enrollment->step();
    if (enrollment->listenTake() != shownTake) {
      shownTake = enrollment->listenTake();
      const auto i = std::size_t(step.index);
      std::cout << "sentence " << i + 1 << " of " << phrases.size() << " (" << takes[i].file << "): " << phrases[i]
                << "\n";
    }
    if (step != shownStep) {
      shownStep = step;
      if (step.kind == VoiceEnrollment::Step::Kind::checking) {
        const auto& p = enrollment->progress();
        std::cout << "  heard " << p.spoken << " of " << p.words.size() << " words · checking the voice\n";
      }
    }
    std::cout.flush();
    using K = VoiceEnrollment::Step::Kind;
    if (step.kind == K::done || step.kind == K::mismatch) return true;
    return step.kind == K::phrase && !enrollment->isListening() && enrollment->hint().has_value();
  };
  enrollment->agree();
  const bool ended = session.runUntil(settled, std::chrono::duration_cast<std::chrono::milliseconds>(limit));

  using K = VoiceEnrollment::Step::Kind;
  int code = exitFailed;
  if (!ended) {
    std::cerr << "tethra: the enrollment did not finish within " << limit.count() << " s · nothing was saved\n";
    enrollment->closing(VoiceEnrollment::CloseReason::cancelButton);
  } else if (enrollment->step().kind == K::mismatch && !replace) {
    std::cerr << "tethra: this voice does not match the voice kept on this device · nothing was changed · run "
                 "again with --replace to keep the new voice\n";
    enrollment->closing(VoiceEnrollment::CloseReason::keptOld);
  } else {
    if (enrollment->step().kind == K::mismatch) {
      std::cout << "this voice differs from the one kept before · replacing it\n";
      enrollment->confirmReplace();
    }
    if (enrollment->step().kind == K::done) {
      enrollment->closing(VoiceEnrollment::CloseReason::done);
      code = exitOk;
    } else {
      // A take's own failure names its sentence; the four together, or saving them, did not fail on one.
      const auto hint = enrollment->hint().value_or("");
      const bool ofAll = hint == VoiceEnrollment::incoherentHint || hint == VoiceEnrollment::notSavedHint;
      std::cerr << "tethra: ";
      if (!ofAll) std::cerr << "sentence " << enrollment->step().index + 1 << ": ";
      std::cerr << hint << " · nothing was saved\n";
      enrollment->closing(VoiceEnrollment::CloseReason::cancelButton);
    }
  }
  enrollment->closed();
  if (code == exitOk) {
    const auto& print = voice->voiceprint();
    const auto macAccount = client.rodaziSetup() ? client.rodaziSetup()->accountId : std::nullopt;
    const bool sent = print && print->account && macAccount && *print->account == *macAccount && client.isConnected();
    std::cout << "voice enrolled · kept on this device";
    if (sent) std::cout << " · sent to " << client.hostName().value_or("the Mac");
    else if (!client.isConnected()) std::cout << " · not sent: the link to the Mac was lost";
    else if (!client.hasAgent()) std::cout << " · not sent: the Mac has no assistant";
    else if (!macAccount || macAccount->empty()) std::cout << " · not sent: the Mac's assistant names no account yet";
    else std::cout << " · not sent: the Mac belongs to another account";
    std::cout << "\n";
  }
  // The print goes out on the link before the session ends.
  session.flush();
  // A check still on the embedder's thread reports to this strand: the strand
  // waits for it, since the embedder takes its jobs in order.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  voice->embedder().vector({}, false, [drained](VoiceEmbedding::VectorResult) { *drained = true; });
  session.runUntil([&] { return drained->load(); }, 30s);
  enrollment.reset();
  KitSpeech::install({});
  return code;
}

}  // namespace tethra::cli
