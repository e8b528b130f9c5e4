#include "DictateCommand.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <iostream>

#include "CorvaneCore/HostClock.h"
#include "DriveCommands.h"
#include "TethraKit/Client/MirrorClientTabState.h"
#include "TethraKit/Voice/KitPlatform.h"
#include "TethraKit/Voice/VoiceInput.h"
#include "platform/audio/FileAudioEngine.h"

namespace tethra::cli {

const char* dictateUsage() { return "  tethra dictate [--input FILE.wav] [--seconds N]   (N whole seconds, 1 to 3600)\n"; }

Dictation dictate(std::shared_ptr<platform::AudioSystem> audio, const std::function<bool()>& inputDone,
                  std::chrono::milliseconds limit, const std::function<void(const std::string&)>& heard) {
  using namespace std::chrono_literals;
  boost::asio::io_context main;
  // The main strand waits for the recogniser's results rather than returning at once for want of work.
  auto keep = boost::asio::make_work_guard(main);
  // The owner runs the command: the microphone is theirs to use.
  auto input = VoiceInput::make(main, {std::move(audio), MicPermission::fixed(true), {}, {}});
  Dictation out;
  bool started = false;
  input->start([&] { started = true; });
  const auto end = corvane::HostClock::now() + limit;
  std::string shown;
  auto watch = [&] {
    const auto& s = input->state();
    if (s.kind == VoiceInput::State::Kind::listening && !s.text.empty() && s.text != shown) {
      shown = s.text;
      out.heard.push_back(shown);
      if (heard) heard(shown);
    }
  };
  // Preparing: the model loads and the engine starts.
  while (!started && corvane::HostClock::now() < end) main.run_for(50ms);
  if (input->state().kind != VoiceInput::State::Kind::listening) {
    out.failure = input->state().kind == VoiceInput::State::Kind::unavailable ? input->state().text
                                                                               : std::string("Dictation did not start.");
    input->cancel();
    return out;
  }
  // After the input's end the recogniser may still be catching up: listening
  // goes on until its words have settled.
  auto lastChange = corvane::HostClock::now();
  while (corvane::HostClock::now() < end) {
    main.run_for(100ms);
    const auto before = out.heard.size();
    watch();
    const auto now = corvane::HostClock::now();
    if (out.heard.size() != before) lastChange = now;
    if (inputDone && inputDone() && now - lastChange >= settle) break;
  }
  bool stopped = false;
  input->stop([&](std::string text) {
    out.text = std::move(text);
    stopped = true;
  });
  // Finishing decodes what is still queued: generous on a loaded machine.
  const auto finishBy = corvane::HostClock::now() + 60s;
  while (!stopped && corvane::HostClock::now() < finishBy) main.run_for(50ms);
  if (!stopped) out.failure = "The recogniser did not finish.";
  return out;
}

std::optional<int> runDictateCommand(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "dictate") return std::nullopt;
  std::optional<std::string> file;
  long long seconds = 5;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--input" && i + 1 < args.size()) file = args[++i];
    else if (args[i] == "--seconds" && i + 1 < args.size()) {
      const auto whole = wholeSeconds(args[++i]);
      if (!whole) return 2;
      seconds = *whole;
    } else return 2;
  }
  std::shared_ptr<platform::AudioSystem> audio;
  std::shared_ptr<platform::FileAudioSystem> fileAudio;
  if (file) {
    std::string why;
    fileAudio = platform::FileAudioSystem::open(*file, &why);
    if (!fileAudio) {
      std::cerr << "tethra: " << why << "\n";
      return 1;
    }
    audio = fileAudio;
  }
  audio = KitPlatform::installRealVoice(audio);
  std::function<bool()> inputDone;
  auto limit = std::chrono::milliseconds(seconds * 1000);
  if (fileAudio) {
    inputDone = [fileAudio] { return fileAudio->waitFed(std::chrono::milliseconds(0)); };
    // The file's own length and its trailing second, with room for a busy machine.
    limit = std::chrono::milliseconds(
        int64_t(1000 * (double(fileAudio->samples().frames()) / fileAudio->samples().format.sampleRate + 1)) + 60'000);
  }
  auto result = dictate(audio, inputDone, limit, [](const std::string& text) { std::cout << "heard: " << text << "\n"; });
  if (result.failure) {
    std::cerr << "tethra: dictation unavailable · " << *result.failure << "\n";
    return 1;
  }
  std::cout << "text: " << result.text << "\n";
  return 0;
}

}  // namespace tethra::cli
