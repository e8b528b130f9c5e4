// A device written from docs/wire.md alone (tests/e2e/clients/doc_device.py,
// with Debian's python3-websockets and python3-cryptography) against the
// built host program: it holds the certificate against the link's fp, proves
// its device key as the doc says, opens a tab, acknowledges its pictures,
// sends each kind of input and closes. A proof over the wrong bytes is not
// taken, and the device is told nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostHome.h"
#include "ProgramRun.h"

// Each file keeps its names to itself: the files here build together.
namespace wire_doc_client_e2e_unit {

namespace fs = std::filesystem;
using corvane::e2e::ProgramRun;
using namespace std::chrono_literals;

constexpr const char* python = "/usr/bin/python3";

class WireDocClientE2E : public ::testing::Test {
 protected:
  fs::path macHome, deviceHome;
  uint16_t port = 0;
  std::string link;
  std::unique_ptr<ProgramRun> host;

  void SetUp() override {
    {
      // The client's stock libraries (scripts/install-deps.sh installs them).
      const auto probeHome = corvane::e2e::freshFolder("vw-probe-" + std::to_string(::getpid()));
      ProgramRun probe(python, probeHome, {"-c", "import websockets, cryptography"}, "probe");
      const int code = probe.exitCode();
      fs::remove_all(probeHome);
      if (code != 0) GTEST_SKIP() << "needs python3-websockets and python3-cryptography";
    }
    static int runs = 0;
    const std::string stem = "vw-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    macHome = corvane::e2e::freshFolder(stem + "m");
    deviceHome = corvane::e2e::freshFolder(stem + "d");
    ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, macHome, link), 0);
    port = corvane::e2e::listenOnLoopback(macHome);
    host = std::make_unique<ProgramRun>(VORN_HOST_PROGRAM, macHome, std::vector<std::string>{}, "host");
    ASSERT_TRUE(corvane::e2e::hostListens(*host, port)) << host->errors();
    ASSERT_EQ(corvane::e2e::readPairingLink(VORN_HOST_PROGRAM, macHome, link), 0);
    ASSERT_NE(link.find("fp="), std::string::npos) << link;
  }
  void TearDown() override {
    host.reset();
    if (!macHome.empty()) {
      corvane::e2e::endHostTmux(macHome);
      corvane::e2e::removeHostFolder(macHome);
    }
    if (!deviceHome.empty()) fs::remove_all(deviceHome);
  }

  std::string log() const { return corvane::e2e::fileText(corvane::e2e::hostLogFile(macHome)); }

  // The doc's device, run to its end; its exit code (-1 when it outlived 90 s).
  int device(const std::vector<std::string>& args, std::string& output) {
    std::vector<std::string> all{std::string(VORN_SOURCE_DIR) + "/tests/e2e/clients/doc_device.py", link};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun run(python, deviceHome, all, "doc-device");
    const auto status = run.wait(90s);
    output = run.output() + run.errors();
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }
};

TEST_F(WireDocClientE2E, ADeviceWrittenFromTheDocProvesItsKeyStreamsAndCloses) {
  std::string output;
  const int code = device({"--proof", "good"}, output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
  for (const char* step : {"ok: the certificate's SHA-256 is the link's fp", "ok: the host declined compression",
                           "ok: the proof was answered with lock_state", "ok: videoConfig: a count",
                           "ok: the host took every message without an error", "ok: a change in the window brings pictures again",
                           "ok: closed"})
    EXPECT_NE(output.find(step), std::string::npos) << step << "\n" << output;
  EXPECT_TRUE(corvane::e2e::logShows(corvane::e2e::hostLogFile(macHome), "Doc device · chave do aparelho provada"))
      << log();
}

TEST_F(WireDocClientE2E, AProofOverOtherBytesIsNotTakenAndGetsNoAnswer) {
  std::string output;
  const int code = device({"--proof", "bad"}, output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("ok: a proof that does not verify gets no answer"), std::string::npos) << output;
  EXPECT_TRUE(corvane::e2e::logShows(corvane::e2e::hostLogFile(macHome),
                                     "Doc device · prova da chave do aparelho não confere"))
      << log();
  EXPECT_EQ(log().find("chave do aparelho provada"), std::string::npos) << log();
}

}  // namespace wire_doc_client_e2e_unit
