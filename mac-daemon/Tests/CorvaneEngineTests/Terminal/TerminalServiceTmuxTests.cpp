// The terminal service over a real tmux server, with the stand-in Mac's Terminal app running the
// window script: real processes in real time, waiting on conditions.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "CorvaneCore/Link/Frames.h"
#include "CorvaneEngine/Terminal/TerminalAppWindow.h"
#include "CorvaneEngine/Terminal/TerminalService.h"
#include "TmuxTestHome.h"
#include "platform/sim/SimMac.h"

using namespace corvane;
using corvane::tmuxtest::TmuxTestHome;
using corvane::tmuxtest::waitUntil;

namespace {

struct LiveViewer {
  std::mutex m;
  std::vector<std::pair<uint64_t, TerminalEvent>> events;
  std::vector<std::pair<uint64_t, uint8_t>> flags;
  std::map<uint64_t, std::string> output;
  std::vector<std::pair<uint64_t, std::string>> refusals;
  bool acknowledges = true;

  template <class E>
  std::vector<E> of(uint64_t viewer) {
    std::lock_guard l(m);
    std::vector<E> out;
    for (const auto& [v, e] : events)
      if (const auto* x = std::get_if<E>(&e.value); x && v == viewer) out.push_back(*x);
    return out;
  }
  std::string streamed(uint64_t viewer) {
    std::lock_guard l(m);
    return output[viewer];
  }
};

struct LiveRig {
  TmuxTestHome home;
  std::shared_ptr<platform::sim::SimMac> mac;
  std::shared_ptr<TerminalService> service;
  LiveViewer viewer;
  std::vector<std::string> logs;
  std::mutex logLock;

  bool start() {
    if (!home.make()) return false;
    mac = platform::sim::SimMac::make(home.runtime.context());
    if (mac->loadScene(boost::json::parse(platform::sim::SimMac::defaultSceneText()))) return false;
    auto window = std::make_shared<TerminalAppWindow>(home.server->binary(), home.server->base(),
                                                      mac->platform().workspace);
    TerminalService::Hooks hooks;
    hooks.send = [this](uint64_t v, const TerminalEvent& e) {
      std::lock_guard l(viewer.m);
      viewer.events.emplace_back(v, e);
    };
    hooks.sendFrame = [this](uint64_t v, std::vector<uint8_t> frame) {
      auto parsed = FrameHeader::parse(frame);
      auto body = TerminalFramePrefix::parse(parsed->payload);
      bool ack;
      {
        std::lock_guard l(viewer.m);
        viewer.flags.emplace_back(v, parsed->flags);
        viewer.output[v].append(body->second.begin(), body->second.end());
        ack = viewer.acknowledges;
      }
      const auto& p = body->first;
      if (ack)
        service->handle(v, std::nullopt,
                        {TerminalRequest::Ack{{{*TerminalSessionName::make(p.session),
                                                TerminalAck{p.generation, p.offset + body->second.size()}}}}},
                        {});
    };
    hooks.isAuthed = [](uint64_t) { return true; };
    hooks.refuse = [this](uint64_t v, const std::string& reason) {
      std::lock_guard l(viewer.m);
      viewer.refusals.emplace_back(v, reason);
    };
    service = TerminalService::make(home.runtime.context(), home.server, window, home.root.string(), std::move(hooks));
    service->setLog([this](const std::string& line) {
      std::lock_guard l(logLock);
      logs.push_back(line);
    });
    return true;
  }
  ~LiveRig() {
    if (service) {
      service->shutDown();
      std::promise<void> done;
      service->afterQueued([&] { done.set_value(); });
      done.get_future().wait_for(std::chrono::seconds(10));
    }
    mac.reset();  // ends the Terminal runs before the server goes
  }
};

TerminalClient liveClient(std::string device, std::string name) { return {std::move(device), std::move(name), {}}; }

}  // namespace

TEST(TerminalServiceLive, OpenTypeResizeMacWindowReplaceAndClose) {
  LiveRig rig;
  ASSERT_TRUE(rig.start());
  auto& service = *rig.service;
  service.handle(1, "o1", {TerminalRequest::Open{"tok", *TerminalSize::make(100, 30), std::nullopt}},
                 liveClient("ipad", "iPad"));
  ASSERT_TRUE(waitUntil([&] { return !rig.viewer.of<TerminalEvent::Opened>(1).empty(); }));
  const auto session = rig.viewer.of<TerminalEvent::Opened>(1)[0].session;
  EXPECT_EQ(session.number, 1u);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard l(rig.viewer.m);
    return !rig.viewer.flags.empty();
  }));
  {
    std::lock_guard l(rig.viewer.m);
    EXPECT_EQ(rig.viewer.flags[0].second, TerminalFrameFlags::snapshot);
  }

  // The script written for the window, and the stand-in Terminal's client on the session.
  auto script = rig.home.server->base() / "vorn-1.command";
  struct stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(waitUntil([&] {
    auto o = service.overview();
    return o.size() == 1 && o[0].attached == std::vector<std::string>{"iPad", "Mac"};
  }));
  EXPECT_EQ(rig.mac->terminalRuns().size(), 1u);

  // The echo of the typed line reads h''i: only the command's output holds "hi" and its line end.
  const std::string typed = "echo h''i\r";
  service.handle(1, std::nullopt, {TerminalRequest::Input{session, std::vector<uint8_t>(typed.begin(), typed.end())}},
                 {});
  ASSERT_TRUE(waitUntil([&] { return rig.viewer.streamed(1).find("hi\r\n") != std::string::npos; }))
      << rig.viewer.streamed(1) << "\n---\n"
      << rig.home.server->run({"capture-pane", "-p", "-t", "=vorn-1:"}).value_or("?") << "\n---\n" << [&] {
           std::string all;
           for (const auto& l : rig.logs) all += l + "\n";
           return all;
         }();

  service.handle(1, std::nullopt, {TerminalRequest::Resize{session, *TerminalSize::make(90, 20)}}, {});
  service.handle(1, std::nullopt, {TerminalRequest::Input{session, {' '}}}, {});
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& r : rig.viewer.of<TerminalEvent::Resized>(1))
      if (r.size == *TerminalSize::make(90, 20)) return true;
    return false;
  })) << [&] {
    std::string seen;
    for (const auto& r : rig.viewer.of<TerminalEvent::Resized>(1))
      seen += std::to_string(r.size.cols) + "x" + std::to_string(r.size.rows) + " ";
    return seen;
  }();

  // A second connection of the same device takes the attachment over.
  service.handle(2, std::nullopt, {TerminalRequest::Attach{session, *TerminalSize::make(90, 20), false}},
                 liveClient("ipad", "iPad"));
  ASSERT_TRUE(waitUntil([&] {
    auto d = rig.viewer.of<TerminalEvent::Detached>(1);
    return !d.empty() && d[0].reason.value == TerminalDetachReason::replaced;
  }));

  service.handle(3, std::nullopt, {TerminalRequest::Attach{session, *TerminalSize::make(80, 24), true}},
                 liveClient("phone", "Phone"));
  ASSERT_TRUE(waitUntil([&] { return !rig.viewer.streamed(3).empty(); }));
  service.handle(3, std::nullopt, {TerminalRequest::Close{session}}, liveClient("phone", "Phone"));
  ASSERT_TRUE(waitUntil([&] {
    return rig.viewer.of<TerminalEvent::Exited>(2).size() == 1 && rig.viewer.of<TerminalEvent::Exited>(3).size() == 1;
  }));
  // The Terminal window's client ended with its session.
  ASSERT_TRUE(waitUntil([&] { return rig.mac->terminalRuns().empty(); }));
}

TEST(TerminalServiceLive, AViewerThatStopsAcknowledgingIsPausedAndResumes) {
  LiveRig rig;
  ASSERT_TRUE(rig.start());
  {
    std::lock_guard l(rig.viewer.m);
    rig.viewer.acknowledges = false;
  }
  auto& service = *rig.service;
  service.handle(1, "o1", {TerminalRequest::Open{"flood", *TerminalSize::make(80, 24), std::nullopt}},
                 liveClient("ipad", "iPad"));
  ASSERT_TRUE(waitUntil([&] { return !rig.viewer.of<TerminalEvent::Opened>(1).empty(); }));
  const auto session = rig.viewer.of<TerminalEvent::Opened>(1)[0].session;
  const std::string flood = "yes 0123456789012345678901234567890123456789 | head -c 3000000\r";
  service.handle(1, std::nullopt, {TerminalRequest::Input{session, std::vector<uint8_t>(flood.begin(), flood.end())}},
                 {});
  const std::string paused = "terminal vorn-1 · iPad ficou para trás · pausado";
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard l(rig.logLock);
    return std::find(rig.logs.begin(), rig.logs.end(), paused) != rig.logs.end();
  }));
  uint64_t sent = 0;
  {
    std::lock_guard l(rig.viewer.m);
    rig.viewer.acknowledges = true;
    sent = rig.viewer.output[1].size();
    EXPECT_LE(sent, 131'072u);
  }
  // The open's snapshot started the viewer's first stream, generation 1.
  const uint32_t generation = 1;
  service.handle(1, std::nullopt, {TerminalRequest::Ack{{{session, TerminalAck{generation, sent}}}}}, {});
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard l(rig.viewer.m);
    for (const auto& [v, f] : rig.viewer.flags)
      if (f == (TerminalFrameFlags::snapshot | TerminalFrameFlags::screenOnly)) return true;
    return false;
  }));
  std::lock_guard l(rig.logLock);
  EXPECT_NE(std::find(rig.logs.begin(), rig.logs.end(), "terminal vorn-1 · iPad alcançou · retomando"), rig.logs.end());
}

namespace {

// Viewer 1's new session, once it is open.
std::optional<TerminalSessionName> openPasteSession(LiveRig& rig) {
  rig.service->handle(1, "o1", {TerminalRequest::Open{"tok", *TerminalSize::make(100, 30), std::nullopt}},
                      liveClient("ipad", "iPad"));
  if (!waitUntil([&] { return !rig.viewer.of<TerminalEvent::Opened>(1).empty(); })) return std::nullopt;
  return rig.viewer.of<TerminalEvent::Opened>(1)[0].session;
}

// A paste is typed into the shell and arrives exactly as sent, even to a program that asked for
// bracketed pastes; a device that leaves has the input it still had queued dropped, not typed.
TEST(TerminalServiceLive, APasteArrivesWholeAndALeavingDevicesQueuedInputIsDropped) {
  LiveRig rig;
  ASSERT_TRUE(rig.start());
  auto& service = *rig.service;
  const auto opened = openPasteSession(rig);
  ASSERT_TRUE(opened);
  const auto session = *opened;
  auto input = [&](const std::string& text) {
    service.handle(1, std::nullopt, {TerminalRequest::Input{session, std::vector<uint8_t>(text.begin(), text.end())}},
                   {});
  };
  const auto file = rig.home.root / "pasted.txt";
  // The pane's program asks for bracketed pastes: typed keys come to it unbracketed.
  input("stty -echo; printf '\\033[?2004h'; cat > '" + file.string() + "'\r");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(file); }));

  // 128 KiB in the device's 64 KiB messages, lines short enough for the terminal's line editing,
  // every byte the keys must carry among them.
  std::string line = "quote \" back \\ dollar $HOME tilde ~ semi ; hash # tab \t utf8 \xc3\xa9";
  line.resize(63, '.');
  line += '\n';
  std::string paste;
  while (paste.size() < 128 * 1024) paste += line;
  paste.resize(128 * 1024);
  paste.back() = '\n';
  for (std::size_t at = 0; at < paste.size(); at += TerminalWire::maxInput)
    input(paste.substr(at, TerminalWire::maxInput));
  // Generous for a loaded machine; the speed itself is the benchmark's.
  ASSERT_TRUE(waitUntil([&] {
    std::error_code ec;
    return std::filesystem::file_size(file, ec) == paste.size();
  }, std::chrono::seconds(60))) << std::filesystem::file_size(file);
  std::ifstream in(file, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == paste);
  {
    std::lock_guard l(rig.viewer.m);
    EXPECT_TRUE(rig.viewer.refusals.empty());
  }

  // The device leaves while its input still waits for the queue: none of it is typed.
  std::promise<void> release;
  auto held = release.get_future().share();
  service.afterQueued([held] { held.wait(); });
  input(std::string(1000, 'z') + "\n");
  service.forget(1);
  release.set_value();
  std::promise<void> drained;
  service.afterQueued([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(std::filesystem::file_size(file), paste.size());
}

// A paste into a pane that prints without pause and never reads (`yes`), its output acknowledged
// all along: the output is no sign that the paste was read, so the rest of it waits in the host,
// within its bound, and the device hears that it waits.
TEST(TerminalServiceLive, APasteIntoAPaneThatPrintsButNeverReadsWaitsInTheHost) {
  LiveRig rig;
  ASSERT_TRUE(rig.start());
  auto& service = *rig.service;
  const auto opened = openPasteSession(rig);
  ASSERT_TRUE(opened);
  const auto session = *opened;
  auto input = [&](const std::string& text) {
    service.handle(1, std::nullopt, {TerminalRequest::Input{session, std::vector<uint8_t>(text.begin(), text.end())}},
                   {});
  };
  input("stty -echo; yes\r");
  ASSERT_TRUE(waitUntil([&] { return rig.viewer.streamed(1).find("y\r\ny\r\ny") != std::string::npos; }));
  // Lines: a terminal holds a line its program has not read, where an unended one it drops.
  std::string piece;
  while (piece.size() < TerminalWire::maxInput) piece += std::string(63, 'p') + "\n";
  piece.resize(TerminalWire::maxInput);
  for (int i = 0; i < 32; ++i) input(piece);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard l(rig.viewer.m);
    return std::find(rig.viewer.refusals.begin(), rig.viewer.refusals.end(),
                     std::pair<uint64_t, std::string>{1, std::string(TerminalService::inputHeld)}) !=
           rig.viewer.refusals.end();
  }, std::chrono::seconds(20)));
}

// Far more than the shell can take at once, sent in a burst: past the backlog
// the device is told its paste was refused, and the host never holds more than
// the bound of it.
TEST(TerminalServiceLive, ABurstPastTheBacklogIsRefusedWithAReason) {
  LiveRig rig;
  ASSERT_TRUE(rig.start());
  auto& service = *rig.service;
  const auto opened = openPasteSession(rig);
  ASSERT_TRUE(opened);
  const auto session = *opened;
  const std::vector<uint8_t> piece(TerminalWire::maxInput, 'y');
  // The queue is held, as a slow shell holds it: nothing is typed while the burst arrives.
  std::promise<void> release;
  auto held = release.get_future().share();
  service.afterQueued([held] { held.wait(); });
  const std::size_t sent = 250 * 1'048'576 / piece.size();
  for (std::size_t i = 0; i < sent; ++i) service.handle(1, std::nullopt, {TerminalRequest::Input{session, piece}}, {});
  release.set_value();
  std::lock_guard l(rig.viewer.m);
  EXPECT_EQ(rig.viewer.refusals.size(), sent - TerminalService::maxBacklog / piece.size());
  ASSERT_FALSE(rig.viewer.refusals.empty());
  EXPECT_EQ(rig.viewer.refusals.front(), (std::pair<uint64_t, std::string>{1, std::string(TerminalService::backlogRefusal)}));
}

}  // namespace
