// Windows of real child processes: the test plays the process's end of the
// socket, and the stand-in lists, draws, presses and drops its window.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <thread>

#include "SimFixture.h"
#include "platform/WindowChannel.h"

namespace platform::sim::testing {

namespace {

using WindowChannel::Kind;

// The process's end.
struct OutsideProcess {
  int fd = -1;
  WindowChannel::Decoder decoder;
  std::vector<WindowChannel::Message> queue;
  ~OutsideProcess() {
    if (fd >= 0) ::close(fd);
  }
  void report(const boost::json::array& elements, double width = 300, double height = 200) {
    boost::json::object o{{"title", "Precision Zoom Lab"}, {"width", width}, {"height", height}, {"elements", elements}};
    ASSERT_TRUE(WindowChannel::send(fd, Kind::window, boost::json::serialize(o)));
  }
  void picture(int w, int h, uint32_t bgra) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(w * h), bgra);
    ASSERT_TRUE(WindowChannel::send(fd, Kind::picture,
                                    WindowChannel::pictureBody(w, h, w * 4, reinterpret_cast<uint8_t*>(pixels.data()))));
  }
  // The appearances the window server told, in order ("dark" of each).
  std::vector<bool> appearances;
  // The next message from the window server, within 5 s; appearances are noted aside.
  std::optional<WindowChannel::Message> next() {
    for (;;) {
      for (int tries = 0; queue.empty() && tries < 500; ++tries) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) == 1 && !WindowChannel::receive(fd, decoder, queue)) break;
      }
      if (queue.empty()) return std::nullopt;
      auto m = queue.front();
      queue.erase(queue.begin());
      if (m.kind != Kind::appearance) return m;
      appearances.push_back(boost::json::parse(m.body).as_object().at("dark").as_bool());
    }
  }
  // Reads what has arrived by now without waiting for more.
  void drainArrived() {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 50) == 1 && WindowChannel::receive(fd, decoder, queue)) {
    }
    std::vector<WindowChannel::Message> rest;
    for (auto& m : queue)
      if (m.kind == Kind::appearance)
        appearances.push_back(boost::json::parse(m.body).as_object().at("dark").as_bool());
      else
        rest.push_back(std::move(m));
    queue = std::move(rest);
  }
};

boost::json::object outsideElement(const char* id, const char* role, const char* name, boost::json::array frame,
                                   const char* value = nullptr) {
  boost::json::object o{{"id", id}, {"role", role}, {"name", name}, {"frame", std::move(frame)}};
  if (value) o["value"] = value;
  return o;
}

}  // namespace

class SimOutsideWindowsTest : public SimFixture {
 protected:
  static constexpr Pid pid = 424242;
  OutsideProcess process;

  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    process.fd = ends[1];
    ASSERT_TRUE(mac->adoptOutsideWindow(pid, "Vorn", "/opt/lab/CorvaneApp", ends[0]));
  }
  // Runs the model's follow-ups until `done` holds; the reader thread works meanwhile.
  template <class F>
  bool until(F&& done) {
    for (int i = 0; i < 2000; ++i) {
      driver.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::optional<WindowRecord> labRecord() {
    for (auto& r : onScreen())
      if (r.ownerPid() == pid) return r;
    return std::nullopt;
  }
  std::vector<AXElement> childrenOf(const AXElement& e) {
    auto r = ax().copyAttributeValue(e, AX::children);
    if (!r.ok()) return {};
    return std::get<std::vector<AXElement>>(r.value);
  }
  std::optional<AXElement> elementTitled(const AXElement& window, const std::string& attribute, const std::string& v) {
    for (auto& c : childrenOf(window)) {
      auto a = ax().copyAttributeValue(c, attribute.c_str());
      if (a.ok())
        if (auto* s = std::get_if<std::string>(&a.value); s && *s == v) return c;
    }
    return std::nullopt;
  }
};

TEST_F(SimOutsideWindowsTest, TheWindowIsListedDrawnPressedAndDroppedWithItsProcess) {
  auto app = p.workspace->runningApplication(pid);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->localizedName, "Vorn");
  // One app per process id.
  int spare[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, spare), 0);
  EXPECT_FALSE(mac->adoptOutsideWindow(pid, "Vorn", "/opt/lab/CorvaneApp", spare[0]));
  ::close(spare[1]);

  process.report({outsideElement("tab.0.close", "AXButton", "Close Chat tab", {10, 20, 16, 16}),
                  outsideElement("status", "AXStaticText", "Tap anything.", {0, 180, 300, 18}, "Tap anything."),
                  outsideElement("composer.field", "AXTextField", "Message", {10, 100, 200, 40}, ""),
                  outsideElement("odd", "AXSlider", "ignored", {0, 0, 5, 5})});
  ASSERT_TRUE(until([&] { return labRecord().has_value(); }));
  const auto record = *labRecord();
  const WindowNumber n = record.number().value_or(0);
  EXPECT_EQ(mac->windowNamed("Precision Zoom Lab"), n);
  // The window server's number goes back to the process.
  auto numbered = process.next();
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->kind, Kind::number);
  EXPECT_EQ(numbered->body, boost::json::serialize(boost::json::object{{"window", n}}));
  // Centred on the main display, with a title bar above the process's content.
  const Rect bounds = record.bounds().value_or(Rect{});
  const Rect screen = p.displays->bounds(p.displays->mainDisplay());
  EXPECT_EQ(bounds.width, 300);
  EXPECT_EQ(bounds.height, 228);
  EXPECT_NEAR(bounds.midX(), screen.midX(), 1);
  EXPECT_NEAR(bounds.midY(), screen.midY(), 1);

  // Its elements, as the accessibility tree shows them.
  const AXElement window = windowElement(pid, n);
  auto button = elementTitled(window, AX::title, "Close Chat tab");
  ASSERT_TRUE(button);
  EXPECT_EQ(get<std::string>(*button, AX::role), "AXButton");
  auto status = elementTitled(window, AX::value, "Tap anything.");
  ASSERT_TRUE(status);
  EXPECT_EQ(get<std::string>(*status, AX::role), "AXStaticText");
  EXPECT_TRUE(elementTitled(window, AX::role, "AXTextField"));
  EXPECT_FALSE(elementTitled(window, AX::role, "AXSlider"));

  // Drawn from the process's picture (B, G, R, A in memory).
  process.picture(300, 200, 0xFF335577);
  std::optional<Result<FrameSample>> still;
  ASSERT_TRUE(until([&] {
    still.reset();
    ContentFilter f;
    f.kind = ContentFilter::Kind::desktopIndependentWindow;
    f.window = n;
    StreamConfiguration c;
    c.width = 300;
    c.height = 228;
    p.screenCapture->captureSample(f, c, [&](Result<FrameSample> r) { still = r; });
    driver.runUntilIdle();
    return still && still->ok() && (still->value().image->pixel(150, 120) & 0xFFFFFF) == 0x335577;
  }));

  // A click and an "AXPress" on the button both reach the process as presses.
  click({bounds.x + 18, bounds.y + 28 + 28});
  driver.runUntilIdle();
  auto press = process.next();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->kind, Kind::press);
  EXPECT_EQ(press->body, R"({"id":"tab.0.close"})");
  EXPECT_EQ(ax().performAction(*button, AX::press), AXError::success);
  driver.runUntilIdle();
  press = process.next();
  ASSERT_TRUE(press);
  EXPECT_EQ(press->body, R"({"id":"tab.0.close"})");

  // A new report changes the status text and keeps the button's element.
  process.report({outsideElement("tab.0.close", "AXButton", "Close Chat tab", {10, 20, 16, 16}),
                  outsideElement("status", "AXStaticText", "status", {0, 180, 300, 18},
                                 "Last tap: Close Chat tab")});
  ASSERT_TRUE(until([&] { return elementTitled(window, AX::value, "Last tap: Close Chat tab").has_value(); }));
  EXPECT_EQ(elementTitled(window, AX::title, "Close Chat tab"), button);

  // A new size for the window (the host fitting it) goes to the process as its content's size.
  EXPECT_EQ(ax().setAttributeValue(window, AX::size, Size{400, 328}), AXError::success);
  driver.runUntilIdle();
  auto resized = process.next();
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->kind, Kind::resize);
  EXPECT_EQ(boost::json::parse(resized->body), boost::json::parse(R"({"width":400.0,"height":300.0})"));

  // Its close button asks the process to close its window.
  auto close = elementTitled(window, AX::subrole, "AXCloseButton");
  ASSERT_TRUE(close);
  EXPECT_EQ(ax().performAction(*close, AX::press), AXError::success);
  driver.runUntilIdle();
  auto closing = process.next();
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->kind, Kind::close);
  EXPECT_TRUE(labRecord()) << "the window stays until the process ends";

  // The process ends: its window and its app go.
  ::close(process.fd);
  process.fd = -1;
  EXPECT_TRUE(until([&] { return !labRecord() && !p.workspace->runningApplication(pid); }));
  EXPECT_FALSE(mac->windowNamed("Precision Zoom Lab"));
}

TEST_F(SimOutsideWindowsTest, TheProcessHearsTheAppearanceAtOnceAndOnEachSwitch) {
  ASSERT_TRUE(until([&] {
    process.drainArrived();
    return !process.appearances.empty();
  }));
  EXPECT_EQ(process.appearances, std::vector<bool>{false});
  for (bool dark : {true, false}) {
    mac->setDarkAppearance(dark);
    const std::size_t heard = process.appearances.size();
    ASSERT_TRUE(until([&] {
      process.drainArrived();
      return process.appearances.size() > heard;
    })) << dark;
    EXPECT_EQ(process.appearances.back(), dark);
  }
}

TEST_F(SimOutsideWindowsTest, MalformedReportsShowNothingAndABrokenStreamEndsTheApp) {
  // No size, then a frame whose length is out of bounds.
  ASSERT_TRUE(WindowChannel::send(process.fd, Kind::window, R"({"title":"Precision Zoom Lab"})"));
  ASSERT_TRUE(WindowChannel::send(process.fd, Kind::window, "not json"));
  process.picture(4, 4, 0xFF000000);  // no window to draw it on yet
  const char broken[] = {'\xff', '\xff', '\xff', '\x7f', 'w'};
  ASSERT_EQ(::send(process.fd, broken, sizeof broken, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof broken));
  EXPECT_TRUE(until([&] { return !p.workspace->runningApplication(pid); }));
  EXPECT_FALSE(labRecord());
}

TEST(WindowChannelDecoder, CutsFramesAcrossReadsAndRefusesBadOnes) {
  const std::string two = WindowChannel::frame(Kind::press, R"({"id":"a"})") + WindowChannel::frame(Kind::close, "{}");
  WindowChannel::Decoder byteWise;
  std::vector<WindowChannel::Message> out;
  for (char c : two) ASSERT_TRUE(byteWise.feed(std::string_view(&c, 1), out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Kind::press);
  EXPECT_EQ(out[0].body, R"({"id":"a"})");
  EXPECT_EQ(out[1].kind, Kind::close);

  for (const std::string& bad : {std::string("\0\0\0\0", 4), std::string("\x02\0\0\0q!", 6)}) {
    WindowChannel::Decoder d;
    std::vector<WindowChannel::Message> none;
    EXPECT_FALSE(d.feed(bad, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(d.feed(two, none)) << "nothing after a malformed frame";
  }

  const uint32_t px[2] = {1, 2};
  const auto body = WindowChannel::pictureBody(2, 1, 8, reinterpret_cast<const uint8_t*>(px));
  auto picture = WindowChannel::picture(body);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixel(1, 0), 2u);
  EXPECT_FALSE(WindowChannel::picture(body.substr(0, body.size() - 1)));
  EXPECT_FALSE(WindowChannel::picture(""));
}

}  // namespace platform::sim::testing
