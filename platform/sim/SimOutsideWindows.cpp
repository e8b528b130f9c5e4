// Windows of real child processes on the stand-in Mac: the process describes
// its window over a socket and the model keeps a window of its pid that is
// listed, captured from the process's pictures and pressed by telling the
// process. A reader thread per process turns its messages into model changes;
// presses go back from the model's follow-ups, never under its lock.
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <thread>

#include "CorvaneCore/JsonRead.h"
#include "platform/DistributedNotifications.h"
#include "platform/WindowChannel.h"
#include "platform/sim/SimModel.h"

namespace platform::sim {

namespace json = boost::json;
namespace jr = corvane::jr;
using platform::WindowChannel::Kind;

struct SimMac::OutsideLink {
  Pid pid = 0;
  int fd = -1;
  std::mutex writeLock;
  WindowNumber window = 0;  // under the model's lock
  bool ended = false;       // under the model's lock

  void send(Kind kind, const std::string& body) {
    std::lock_guard l(writeLock);
    WindowChannel::send(fd, kind, body);
  }
};

namespace {

std::optional<Rect> outsideRect(const json::value* v) {
  if (!v || !v->is_array() || v->as_array().size() != 4) return std::nullopt;
  double n[4];
  for (int i = 0; i < 4; ++i) {
    const auto& x = v->as_array()[static_cast<std::size_t>(i)];
    if (!x.is_number()) return std::nullopt;
    n[i] = x.to_number<double>();
    if (!std::isfinite(n[i])) return std::nullopt;
  }
  if (n[2] < 0 || n[3] < 0) return std::nullopt;
  return Rect{n[0], n[1], n[2], n[3]};
}

// The content elements of a report, below a title bar of `top` points; an
// element whose identifier the window had keeps its accessibility id.
std::vector<SimElement> outsideElements(const json::array& list, double top, const std::vector<SimElement>& old,
                                        uint64_t& nextElement) {
  std::vector<SimElement> out;
  for (const auto& v : list) {
    const auto* o = v.if_object();
    if (!o) continue;
    auto id = jr::text(*o, "id");
    auto role = jr::text(*o, "role");
    auto frame = outsideRect(o->if_contains("frame"));
    if (!id || id->empty() || !role || !frame) continue;
    if (*role != "AXButton" && *role != "AXStaticText" && *role != "AXTextField") continue;
    SimElement e;
    for (const auto& x : old)
      if (x.identifier == *id && x.role == *role) e.id = x.id;
    if (e.id == 0) e.id = nextElement++;
    e.identifier = std::string(*id);
    e.role = std::string(*role);
    e.frame = frame->offsetBy(0, top);
    const std::string name(jr::text(*o, "name").value_or(""));
    e.description = name;
    if (e.role == "AXButton") {
      e.title = name;
      e.action = "outside";
    } else {
      e.text = std::string(jr::text(*o, "value").value_or(""));
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

bool SimMac::adoptOutsideWindow(Pid pid, const std::string& name, const std::string& executable, int fd) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (pid <= 0 || fd < 0 || s.runningApp(pid)) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    SimApp& app = s.installedOrAdded(executable, name);
    // The process already runs with its own id: the model takes that id for it.
    const Pid saved = s.nextPid;
    s.nextPid = pid;
    s.launchLocked(app, after);
    s.nextPid = saved;
    s.note("outside.adopt", {{"pid", pid}, {"name", name}});
  }
  postAll(s_->ctx, std::move(after));

  auto link = std::make_shared<OutsideLink>();
  link->pid = pid;
  link->fd = fd;
  std::weak_ptr<SimMac> weak = shared_from_this();
  // The process follows the Mac's light or dark appearance, as a Mac app does:
  // told it now, and again whenever the owner switches it.
  std::weak_ptr<OutsideLink> weakLink = link;
  auto tellAppearance = [weak, weakLink] {
    auto mac = weak.lock();
    auto l = weakLink.lock();
    if (mac && l) l->send(Kind::appearance, json::serialize(json::object{{"dark", mac->isDarkAppearance()}}));
  };
  tellAppearance();
  observe(kInterfaceThemeChangedNotification, tellAppearance);
  std::thread([weak, link] {
    WindowChannel::Decoder decoder;
    std::vector<WindowChannel::Message> messages;
    bool gone = false;
    while (!gone && WindowChannel::receive(link->fd, decoder, messages)) {
      for (const auto& m : messages) {
        auto mac = weak.lock();
        if (!mac) {
          gone = true;
          break;
        }
        mac->outsideMessage(link, static_cast<uint8_t>(m.kind), m.body);
      }
      messages.clear();
    }
    if (auto mac = weak.lock()) mac->outsideEnded(link);
    // Presses may still be on their way out: they fail once the socket is shut.
    std::lock_guard l(link->writeLock);
    ::shutdown(link->fd, SHUT_RDWR);
    ::close(link->fd);
    link->fd = -1;
  }).detach();
  return true;
}

void SimMac::outsideMessage(const std::shared_ptr<OutsideLink>& link, uint8_t kind, const std::string& body) {
  std::vector<std::function<void()>> after;
  std::optional<WindowNumber> opened;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    if (link->ended) return;
    SimWindow* w = link->window ? s.window(link->window) : nullptr;
    if (static_cast<Kind>(kind) == Kind::picture) {
      auto picture = WindowChannel::picture(body);
      if (!w || !picture) return;
      w->picture = std::make_shared<const PixelBuffer>(std::move(*picture));
      s.changed();
      s.kickStreamsLocked(after);
    } else if (static_cast<Kind>(kind) == Kind::window) {
      boost::system::error_code ec;
      auto v = json::parse(body, ec);
      const auto* o = ec ? nullptr : v.if_object();
      if (!o) return;
      const std::string title(jr::text(*o, "title").value_or(""));
      const double width = jr::real(*o, "width").value_or(0), height = jr::real(*o, "height").value_or(0);
      // A window larger than any display's picture would be is malformed, like one of no size.
      if (!(width > 0 && width <= 16384) || !(height > 0 && height <= 16384)) return;
      static const json::array none;
      const auto* list = o->if_contains("elements");
      const json::array& elements = list && list->is_array() ? list->as_array() : none;
      constexpr double top = 28;
      if (!w) {
        if (!s.runningApp(link->pid)) return;
        SimWindow made;
        made.pid = link->pid;
        made.title = title;
        made.titleBar = true;
        made.buttons["minimize"] = "disabled";
        Rect screen{0, 0, 1440, 900};
        if (auto* d = s.display(s.mainDisplay)) screen = s.displayBounds(*d);
        made.bounds = {std::round(screen.midX() - width / 2), std::round(screen.midY() - (height + top) / 2), width,
                       height + top};
        made.elements = outsideElements(elements, top, {}, s.nextElement);
        std::weak_ptr<OutsideLink> weakLink = link;
        made.onPress = [weakLink](const std::string& id) {
          auto l = weakLink.lock();
          if (!l) return;
          if (id.empty())
            l->send(Kind::close, "{}");
          else
            l->send(Kind::press, json::serialize(json::object{{"id", id}}));
        };
        made.onResize = [weakLink](Size size) {
          if (auto l = weakLink.lock())
            l->send(Kind::resize, json::serialize(json::object{{"width", size.width}, {"height", size.height - top}}));
        };
        made.number = s.nextWindow++;
        s.addTitleButtons(made);
        SimWindow& added = s.addWindow(std::move(made));
        const WindowNumber n = added.number;
        link->window = n;
        opened = n;
        s.note("window.open", {{"window", n}, {"pid", link->pid}, {"title", title}});
        s.windowNoticeLocked(added, AX::windowCreatedNotification, after);
        // In front, without taking the keyboard or activating its app.
        s.raise(n);
      } else {
        w->title = title;
        std::vector<SimElement> kept;
        std::vector<SimElement> content;
        for (auto& e : w->elements)
          (e.subrole == "AXCloseButton" || e.subrole == "AXMinimizeButton" || e.subrole == "AXZoomButton"
               ? kept
               : content)
              .push_back(e);
        auto fresh = outsideElements(elements, top, content, s.nextElement);
        kept.insert(kept.end(), fresh.begin(), fresh.end());
        w->elements = std::move(kept);
        if (w->bounds.width != width || w->bounds.height != height + top) {
          s.frameChanging(*w);
          w->bounds.width = width;
          w->bounds.height = height + top;
          s.windowNoticeLocked(*w, AX::windowResizedNotification, after);
        }
      }
      s.changed();
      s.kickStreamsLocked(after);
    }
  }
  postAll(s_->ctx, std::move(after));
  // Both sides name the window by this number.
  if (opened) link->send(Kind::number, json::serialize(json::object{{"window", *opened}}));
}

void SimMac::outsideEnded(const std::shared_ptr<OutsideLink>& link) {
  std::vector<std::function<void()>> after;
  {
    std::lock_guard l(s_->mutex);
    auto& s = *s_;
    link->ended = true;
    if (link->window && s.window(link->window)) s.closeWindowLocked(link->window, after);
    s.terminateLocked(link->pid, after);
    s.note("outside.end", {{"pid", link->pid}});
  }
  postAll(s_->ctx, std::move(after));
}

}  // namespace platform::sim
