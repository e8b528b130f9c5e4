#include "TethraKit/Voice/VoiceInput.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "TethraKit/Client/KitBackground.h"
#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Voice/AnalyzerSession.h"
#include "TethraKit/Voice/VoiceValues.h"
#include "platform/SpeechTranscription.h"

namespace tethra {

std::shared_ptr<VoiceInput> VoiceInput::make(boost::asio::io_context& main, Services services) {
  return std::shared_ptr<VoiceInput>(new VoiceInput(main, std::move(services)));
}

VoiceInput::VoiceInput(boost::asio::io_context& main, Services services) : main_(main), services_(std::move(services)) {
  if (!services_.permission) services_.permission = MicPermission::refusing();
  if (!services_.makeSession)
    services_.makeSession = [&main](const std::string& locale, SessionMade made) {
      AnalyzerSession::make(main, KitSpeech::installed().transcription, locale, [made = std::move(made)](auto r) {
        if (auto* e = std::get_if<VoiceSessionError>(&r)) return made(*e);
        made(std::shared_ptr<VoiceSession>(std::get<std::shared_ptr<AnalyzerSession>>(r)));
      });
    };
}

bool VoiceInput::isSupported() {
  const auto& speech = KitSpeech::installed().transcription;
  return speech && speech->available();
}

std::string VoiceInput::preferredLocale(const std::vector<std::string>& supported, const std::string& wanted) {
  if (supported.empty()) return wanted;
  for (const auto& s : supported)
    if (s == wanted) return s;
  const auto language = SpeechLanguage::languageCode(wanted);
  for (const auto& s : supported)
    if (SpeechLanguage::languageCode(s) == language) return s;
  for (const auto& s : supported)
    if (s == "en-US") return s;
  return supported.front();
}

std::string VoiceInput::preferredLocale() {
  const auto& speech = KitSpeech::installed().transcription;
  auto supported = speech ? speech->supportedLocales() : std::vector<std::string>{};
  return preferredLocale(supported, SpeechLanguage::tag());
}

void VoiceInput::start(std::function<void()> done) {
  auto finished = [done] {
    if (done) done();
  };
  if (state().kind != State::Kind::idle) return finished();
  if (!isSupported()) {
    state_ = State::unavailable(std::string(needsNewerSystem));
    return finished();
  }
  state_ = State::preparing();
  const uint64_t gen = generation_;
  std::weak_ptr<VoiceInput> weak = weak_from_this();
  services_.permission->request([weak, main = &main_, gen, finished](bool granted) {
    boost::asio::post(*main, [weak, gen, granted, finished] {
      auto self = weak.lock();
      if (!self) return finished();
      if (!granted) {
        self->state_ = State::unavailable(std::string(micRefused));
        return finished();
      }
      if (self->overtaken(gen)) return finished();
      auto engine = self->services_.audio ? self->services_.audio->makeEngine() : nullptr;
      if (!engine) {
        self->failStart(VoiceError{VoiceError::Kind::noMicrophone}.description());
        return finished();
      }
      const auto locale = preferredLocale();
      self->services_.makeSession(locale, [weak, main = &self->main_, gen, engine, finished](auto made) {
        boost::asio::post(*main, [weak, gen, engine, finished, made] {
          auto self = weak.lock();
          if (!self) return finished();
          if (auto* e = std::get_if<VoiceSessionError>(&made)) {
            self->failStart(e->description);
            return finished();
          }
          self->haveSession(gen, engine, std::get<std::shared_ptr<VoiceSession>>(made), finished);
        });
      });
    });
  });
}

void VoiceInput::haveSession(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine,
                             std::shared_ptr<VoiceSession> session, const std::function<void()>& done) {
  if (overtaken(gen) || !session) return done();
  std::weak_ptr<VoiceInput> weak = weak_from_this();
  auto* main = &main_;
  // The platform's preparation, then the engine's start, each off the main strand at the
  // user-initiated level: the owner waits for the microphone to open.
  KitBackground::once(main_, "vorn.dictation", corvane::QueuePriority::userInitiated,
                      [weak, main, gen, engine, session, done, prepare = services_.prepare] {
                        auto failure = prepare ? prepare() : std::nullopt;
                        boost::asio::post(*main, [weak, gen, engine, session, done, failure] {
                          auto self = weak.lock();
                          if (!self) return done();
                          if (failure) {
                            self->failStart(*failure);
                            return done();
                          }
                          self->attachAndStart(gen, engine, session, done);
                        });
                      });
}

void VoiceInput::attachAndStart(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine,
                                std::shared_ptr<VoiceSession> session, const std::function<void()>& done) {
  if (overtaken(gen)) return done();
  std::weak_ptr<VoiceInput> weak = weak_from_this();
  auto* main = &main_;
  auto attached = session->attach(*engine, [weak, main](float v) {
    boost::asio::post(*main, [weak, v] {
      if (auto self = weak.lock()) self->absorb(v);
    });
  });
  if (attached) {
    failStart(attached->description);
    return done();
  }
  KitBackground::once(main_, "vorn.dictation", corvane::QueuePriority::userInitiated,
                      [weak, main, gen, engine, session, done] {
                        auto failure = engine->start();
                        boost::asio::post(*main, [weak, gen, engine, session, done, failure] {
                          auto self = weak.lock();
                          if (!self) {
                            if (!failure) engine->stop();
                            engine->removeTap();
                            session->cancel();
                            return done();
                          }
                          self->engineStarted(gen, engine, session, failure, done);
                        });
                      });
}

void VoiceInput::engineStarted(uint64_t gen, std::shared_ptr<platform::AudioEngine> engine,
                               std::shared_ptr<VoiceSession> session, const std::optional<std::string>& failure,
                               const std::function<void()>& done) {
  std::weak_ptr<VoiceInput> weak = weak_from_this();
  if (failure) {
    engine->removeTap();
    session->cancel();
    failStart(*failure);
    return done();
  }
  if (overtaken(gen)) {
    // Overtaken while the engine started: this engine and session are let go unseen.
    engine->stop();
    engine->removeTap();
    session->cancel();
    return done();
  }
  engine_ = std::move(engine);
  session_ = std::move(session);
  state_ = State::listening("");
  session_->partials().read([weak](const std::string& snapshot) {
    auto self = weak.lock();
    if (!self || self->state().kind != State::Kind::listening) return;
    self->state_ = State::listening(snapshot);
  });
  done();
}

void VoiceInput::failStart(const std::string& why) {
  state_ = State::unavailable(why);
  teardown();
}

void VoiceInput::absorb(float value) {
  // Levels still on their way after the session ended would light an idle meter.
  if (!session_) return;
  level_ = std::max(value, levelDecay * level());
}

void VoiceInput::stop(std::function<void(std::string)> done) {
  if (state().kind == State::Kind::listening && session_) {
    ++generation_;
    state_ = State::finishing(state().text);
    if (engine_) engine_->stop();
    std::weak_ptr<VoiceInput> weak = weak_from_this();
    auto session = session_;
    session->finish([weak, session, done = std::move(done)](std::string text) {
      // A cancel (and maybe a new start) while finishing has already let this session go.
      if (auto self = weak.lock(); self && self->session_ == session) {
        self->teardown();
        self->state_ = State::idle();
      }
      if (done) done(std::move(text));
    });
    return;
  }
  cancel();
  if (done) done({});
}

void VoiceInput::cancel() {
  ++generation_;
  if (engine_) engine_->stop();
  if (session_) session_->cancel();
  teardown();
  state_ = State::idle();
}

void VoiceInput::teardown() {
  if (engine_) {
    engine_->removeTap();
    engine_.reset();
  }
  session_.reset();
  level_ = 0.0f;
}

}  // namespace tethra
