// The command-line device's voice enrollment against a scripted Mac whose
// assistant names an account: four WAV files of a made voice become the
// owner's voiceprint, kept in the device's secret store and sent to the Mac in
// the form the host reads; another voice stops at the mismatch unless
// --replace; a file that is not WAV is refused before anything is sent. Then
// against the real host, signed in to the owner's account at a stand-in of the
// cloud service: the host names the account the service gives, so the print
// enrolled on the device reaches the host's keychain.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../ios/TethraKit/Tests/VoiceTestKit.h"
#include "../../mac-daemon/Tests/Support/HttpsStandIn.h"
#include "CorvaneCore/Support/OwnerVoiceprint.h"
#include "CorvaneEngine/Cloud/VornCloudCredential.h"
#include "HostHome.h"
#include "ProgramRun.h"
#include "ScriptedWebSocketHost.h"
#include "platform/SecretStore.h"
#include "platform/speech/WavFile.h"

namespace voice_enroll_e2e {

namespace fs = std::filesystem;
namespace json = boost::json;
using corvane::OwnerVoiceprint;
using corvane::VoiceprintCommand;
using corvane::e2e::ProgramRun;
using corvane::e2e::ScriptedWebSocketHost;

constexpr const char* account = "acct-owner-7";

// Voices of different pitch and timbre: their anchors lie far below 0.4 of each other.
const voicetest::MadeVoice lowVoice{105, 650, 1100}, brightVoice{260, 1600, 3400};

// Four readings of one made voice in `folder`: a little room silence, the voice, a little more.
std::vector<std::string> madeReadings(const fs::path& folder, const std::string& name,
                                      const voicetest::MadeVoice& voice) {
  std::vector<std::string> files;
  for (unsigned take = 1; take <= 4; ++take) {
    const auto speech = voicetest::madeSpeech(voice, 1.8 + 0.1 * take, take);
    platform::AudioBuffer wav{{24000, 1}, {std::vector<float>(std::size_t(0.3 * 24000), 0.0f)}};
    for (int16_t s : speech) wav.channels[0].push_back(float(s) / 32768.0f);
    wav.channels[0].resize(wav.channels[0].size() + std::size_t(0.2 * 24000), 0.0f);
    const auto file = folder / (name + std::to_string(take) + ".wav");
    EXPECT_TRUE(platform::writeWavFile(file, wav));
    files.push_back(file.string());
  }
  return files;
}

// The owner's voiceprint kept in a secret store under `service`.
std::optional<OwnerVoiceprint> keptPrint(const fs::path& keychain, const std::string& service) {
  auto secrets = platform::openFileSecretStore(keychain);
  if (!secrets) return std::nullopt;
  auto bytes = secrets->secret(service, "owner");
  return bytes ? OwnerVoiceprint::fromData(*bytes) : std::nullopt;
}

class VoiceEnrollE2E : public ::testing::Test {
 protected:
  fs::path home = fs::temp_directory_path() / ("vt-voice-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::mutex m;
  int hellos = 0;
  std::vector<json::object> voiceprintMessages;
  // Last: its thread calls the answer, which uses the members above.
  ScriptedWebSocketHost mac{[this](const json::object& message) -> std::vector<json::object> {
    const auto type = ScriptedWebSocketHost::text(message, "type");
    std::lock_guard lock(m);
    if (type == "hello") {
      ++hellos;
      return {{{"type", "auth_ok"}, {"name", "Studio"}, {"version", "1.4.1 (141)"}, {"agent", true}},
              {{"type", "rodazi_setup"}, {"rodazi", "ready"}, {"cloud", ""}, {"mac", "Studio"}, {"account", true},
               {"accountId", account}}};
    }
    if (type == "voiceprint") voiceprintMessages.push_back(message);
    return {};
  }};

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    auto paired = tethra({"pair", "tethra://pair?host=127.0.0.1&port=" + std::to_string(mac.port()) + "&token=t0ken",
                          "--yes"},
                         "pair");
    ASSERT_EQ(paired.exitCode(), 0) << paired.errors();
  }
  void TearDown() override { fs::remove_all(home); }

  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, home, std::move(args), name);
  }
  // An enrollment run to its end: its exit code (-1 when it outlived the limit).
  static int finished(ProgramRun& run) {
    const auto status = run.wait(std::chrono::seconds(120));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

  std::vector<std::string> readings(const std::string& name, const voicetest::MadeVoice& voice) {
    return madeReadings(home, name, voice);
  }
  std::vector<std::string> enroll(const std::vector<std::string>& files, bool replace = false) {
    std::vector<std::string> args{"voice", "enroll"};
    args.insert(args.end(), files.begin(), files.end());
    if (replace) args.push_back("--replace");
    return args;
  }

  // The print tethra keeps in its secret store.
  std::optional<OwnerVoiceprint> stored() {
    return keptPrint(home / "Library" / "Application Support" / "Vorn" / "Keychain", "com.qorm.vorn.voiceprint");
  }
  // The prints the device set on the Mac, as the host reads them, in order.
  std::vector<OwnerVoiceprint> setOnMac() {
    std::lock_guard lock(m);
    std::vector<OwnerVoiceprint> prints;
    for (const auto& message : voiceprintMessages) {
      auto command = VoiceprintCommand::decode(message);
      EXPECT_TRUE(command) << json::serialize(message);
      if (!command) continue;
      if (auto* set = std::get_if<VoiceprintCommand::Set>(&command->value)) prints.push_back(set->print);
    }
    return prints;
  }
  int hellosSoFar() {
    std::lock_guard lock(m);
    return hellos;
  }
};

TEST_F(VoiceEnrollE2E, FourReadingsBecomeTheStoredPrintTheMacReceives) {
  // A file that is not WAV is refused by its name before any Mac is asked.
  auto files = readings("low", lowVoice);
  const auto notes = home / "notes.txt";
  std::ofstream(notes) << "Open my latest email and read it to me.\n";
  const int hellosBefore = hellosSoFar();
  auto refused = tethra(enroll({files[0], files[1], notes.string(), files[3]}), "refused");
  EXPECT_EQ(finished(refused), 1);
  EXPECT_NE(refused.errors().find(notes.string() + " is not a WAV file"), std::string::npos) << refused.errors();
  EXPECT_EQ(hellosSoFar(), hellosBefore);
  EXPECT_FALSE(stored());

  auto run = tethra(enroll(files), "enroll");
  ASSERT_EQ(finished(run), 0) << run.output() << run.errors();
  const auto out = run.output();
  EXPECT_NE(out.find("sentence 1 of 4 (" + files[0] + "): Open my latest email and read it to me.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("sentence 4 of 4 (" + files[3] + "): Send a message saying I'll be there at three.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("voice enrolled · kept on this device · sent to Studio\n"), std::string::npos) << out;

  const auto kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->account, account);
  EXPECT_EQ(kept->learned, 0);
  const auto sent = setOnMac();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], *kept);

  // The steps are logged; the vectors, a biometric, never are.
  const auto log = corvane::e2e::fileText(home / "Library" / "Logs" / "VornViewer.log");
  EXPECT_NE(log.find("voz · cadastro · consentimento dado"), std::string::npos) << log;
  EXPECT_NE(log.find("voz · cadastro · coerência com a média · frase 1 "), std::string::npos) << log;
  EXPECT_NE(log.find("voz · impressão cadastrada"), std::string::npos) << log;
  EXPECT_NE(log.find("voz · cadastro · folha fechou · fim, o dono tocou em Done · etapa cadastrada"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("anchor"), std::string::npos);
  EXPECT_EQ(log.find(json::serialize(json::value(kept->anchor[0]))), std::string::npos);

  // One reading in another voice: the four do not agree, and the kept print stays.
  auto mixed = readings("bright", brightVoice);
  std::copy_n(files.begin(), 3, mixed.begin());
  auto incoherent = tethra(enroll(mixed), "incoherent");
  EXPECT_EQ(finished(incoherent), 1);
  EXPECT_NE(incoherent.errors().find(
                "tethra: The four sentences didn't sound alike. Find a quiet place and start again."),
            std::string::npos)
      << incoherent.output() << incoherent.errors();
  EXPECT_EQ(stored(), kept);
  EXPECT_EQ(setOnMac().back(), *kept);
}

TEST_F(VoiceEnrollE2E, AnotherVoiceStopsAtTheMismatchUnlessReplaced) {
  auto first = tethra(enroll(readings("low", lowVoice)), "first");
  ASSERT_EQ(finished(first), 0) << first.output() << first.errors();
  const auto earlier = stored();
  ASSERT_TRUE(earlier);

  const auto other = readings("bright", brightVoice);
  auto asked = tethra(enroll(other), "asked");
  EXPECT_EQ(finished(asked), 1) << asked.output();
  EXPECT_NE(asked.errors().find("this voice does not match the voice kept on this device"), std::string::npos)
      << asked.errors();
  EXPECT_EQ(stored(), earlier);
  // On linking the device sends the print it keeps, and only that one.
  for (const auto& p : setOnMac()) EXPECT_EQ(p.id, earlier->id);

  auto replaced = tethra(enroll(other, true), "replaced");
  ASSERT_EQ(finished(replaced), 0) << replaced.output() << replaced.errors();
  const auto now = stored();
  ASSERT_TRUE(now);
  EXPECT_NE(now->id, earlier->id);
  EXPECT_EQ(now->account, account);
  const auto sent = setOnMac();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), *now);
  const auto log = corvane::e2e::fileText(home / "Library" / "Logs" / "VornViewer.log");
  EXPECT_NE(log.find("voz · cadastro · voz diferente da guardada · pede confirmação"), std::string::npos);
  EXPECT_NE(log.find("voz · cadastro · folha fechou · o dono manteve a voz antiga · etapa voz diferente da guardada"),
            std::string::npos);
}

#ifdef RODAZI_WORKER_SIM
// The real host with the assistant's stand-in worker, signed in to the owner's
// account; the cloud service's stand-in names the account.
class VoiceEnrollOnTheHostE2E : public ::testing::Test {
 protected:
  static constexpr const char* accountToken = "vorn_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  corvane::test::HttpsStandIn cloud;
  fs::path macHome, deviceHome;
  std::string hostProgram, link;
  std::unique_ptr<ProgramRun> host;

  fs::path macFolder() const { return macHome / "Library" / "Application Support" / "Vorn"; }
  std::string hostLog() const { return corvane::e2e::fileText(corvane::e2e::hostLogFile(macHome)); }
  bool logShows(std::string_view line) const {
    return corvane::e2e::logShows(corvane::e2e::hostLogFile(macHome), line);
  }

  void SetUp() override {
    const std::string stem = "vt-voice-host-" + std::to_string(::getpid());
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    cloud.answer("GET", "/v1/me",
                 {200, {}, R"({"account":{"id":")" + std::string(account) +
                               R"("},"token":{"id":"t1","label":"Studio"},"modelProvider":"anthropic"})"});
    // The assistant settings' account check asks these two after the account.
    cloud.answer("GET", "/v1/usage",
                 {200, {}, R"({"days":1,"totals":{"requests":0,"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0}})"});
    cloud.answer("GET", "/v1/models", {200, {}, R"({"data":[]})"});
    // A copy of the package whose information file names the stand-in as its cloud service.
    hostProgram = corvane::e2e::packageWithCloud(VORN_HOST_PROGRAM, macHome, cloud.url(), cloud.authorityFile());
    ASSERT_EQ(corvane::e2e::readPairingLink(hostProgram, macHome, link), 0);
    const uint16_t port = corvane::e2e::listenOnLoopback(macHome);
    const fs::path instance = macHome / "rodazi";
    fs::create_directories(instance);
    ProgramRun writer(RODAZI_WORKER_SIM, macHome, {"--write-launcher", instance.native()}, "launcher");
    ASSERT_EQ(writer.exitCode(), 0) << writer.errors();
    auto config = json::parse(corvane::e2e::fileText(macFolder() / "config.json")).as_object();
    config["agentCommand"] = (instance / "rodazi.sh").native();
    std::ofstream(macFolder() / "config.json", std::ios::binary | std::ios::trunc) << json::serialize(config);
    auto keychain = platform::openFileSecretStore(macFolder() / "Keychain");
    ASSERT_TRUE(keychain);
    ASSERT_FALSE(corvane::VornCloudCredential::store(*keychain, accountToken));

    host = std::make_unique<ProgramRun>(hostProgram, macHome, std::vector<std::string>{}, "host");
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
    // The link names the certificate the first start made.
    ASSERT_EQ(corvane::e2e::readPairingLink(hostProgram, macHome, link), 0);
  }
  void TearDown() override {
    host.reset();
    fs::remove_all(macHome);
    fs::remove_all(deviceHome);
  }
  ProgramRun tethra(std::vector<std::string> args, const std::string& name) {
    return ProgramRun(VORN_TETHRA_PROGRAM, deviceHome, std::move(args), name);
  }
};

TEST_F(VoiceEnrollOnTheHostE2E, TheHostNamesTheOwnersAccountSoTheEnrolledPrintReachesIt) {
  ASSERT_TRUE(logShows("Vorn Cloud: conta do dono identificada"))
      << cloud.requests().size() << " requests to the cloud\n" << hostLog();
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);

  std::vector<std::string> args{"voice", "enroll"};
  for (auto& file : madeReadings(deviceHome, "low", lowVoice)) args.push_back(std::move(file));
  auto run = tethra(args, "enroll");
  const auto status = run.wait(std::chrono::seconds(120));
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.output() << run.errors();
  EXPECT_NE(run.output().find("voice enrolled · kept on this device · sent to "), std::string::npos) << run.output();

  const auto onDevice =
      keptPrint(deviceHome / "Library" / "Application Support" / "Vorn" / "Keychain", "com.qorm.vorn.voiceprint");
  ASSERT_TRUE(onDevice);
  EXPECT_EQ(onDevice->account, account);
  ASSERT_TRUE(logShows("voz · impressão do dono recebida de ")) << hostLog();
  const auto onMac = keptPrint(macFolder() / "Keychain", "com.qorm.vorn.host.voiceprint");
  ASSERT_TRUE(onMac) << hostLog();
  EXPECT_EQ(onMac->id, onDevice->id);
  EXPECT_EQ(onMac->account, account);
  EXPECT_EQ(onMac->anchor, onDevice->anchor);
  // The host's log names the account's arrival, never its token.
  EXPECT_EQ(hostLog().find(accountToken), std::string::npos);
}

// The account's model provider reaches the device, which names it when it asks
// the owner's consent before the first message.
TEST_F(VoiceEnrollOnTheHostE2E, TheDeviceAsksConsentForTheProviderTheHostNames) {
  ASSERT_TRUE(logShows("Vorn Cloud: a conta nomeia o provedor do modelo da Rodazi")) << hostLog();
  ASSERT_EQ(tethra({"pair", link, "--yes"}, "pair").exitCode(), 0);
  auto asked = tethra({"agent", "say", "hello"}, "asked");
  EXPECT_EQ(asked.exitCode(), 1) << asked.output() << asked.errors();
  EXPECT_NE(asked.output().find("Your messages and conversation context are sent to Anthropic to generate"),
            std::string::npos)
      << asked.output();
}
#endif

}  // namespace voice_enroll_e2e
