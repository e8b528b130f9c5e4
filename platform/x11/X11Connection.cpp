#include "platform/x11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

namespace platform::x11 {

std::shared_ptr<X11Connection> X11Connection::open(boost::asio::any_io_executor ex, const std::string& display,
                                                   std::string* why) {
  auto say = [why](std::string s) {
    if (why) *why = std::move(s);
    return nullptr;
  };
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return say("the X display " + (display.empty() ? std::string("$DISPLAY") : display) + " does not answer");
  }
  // The host's programs (a terminal, a launched app) never inherit its connections to the server.
  ::fcntl(xcb_get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
  std::shared_ptr<X11Connection> self(new X11Connection());
  self->c_ = c;
  self->ex_ = std::move(ex);
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return say("the X display has no screen " + std::to_string(screenNumber));
  self->screen_ = it.data;
  self->root_ = it.data->root;
  // Events come on a connection of their own, so that a wait for a reply on
  // the requests' connection never meets the reader on the same socket.
  xcb_connection_t* ev = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  self->ev_ = ev;
  if (!ev || xcb_connection_has_error(ev)) return say("the X display does not take a second connection");
  ::fcntl(xcb_get_file_descriptor(ev), F_SETFD, FD_CLOEXEC);

  // Every extension is asked for its version once on each connection: the
  // server refuses its requests until then.
  auto composite = xcb_composite_query_version(c, 0, 4);
  auto damage = xcb_damage_query_version(c, 1, 1);
  auto fixes = xcb_xfixes_query_version(c, 5, 0);
  auto randr = xcb_randr_query_version(c, 1, 5);
  auto test = xcb_test_get_version(c, 2, 2);
  auto input = xcb_input_xi_query_version(c, 2, 2);
  std::free(xcb_composite_query_version_reply(c, composite, nullptr));
  std::free(xcb_damage_query_version_reply(c, damage, nullptr));
  std::free(xcb_xfixes_query_version_reply(c, fixes, nullptr));
  std::free(xcb_randr_query_version_reply(c, randr, nullptr));
  std::free(xcb_test_get_version_reply(c, test, nullptr));
  std::free(xcb_input_xi_query_version_reply(c, input, nullptr));
  auto evFixes = xcb_xfixes_query_version(ev, 5, 0);
  auto evRandr = xcb_randr_query_version(ev, 1, 5);
  auto evInput = xcb_input_xi_query_version(ev, 2, 2);
  std::free(xcb_xfixes_query_version_reply(ev, evFixes, nullptr));
  std::free(xcb_randr_query_version_reply(ev, evRandr, nullptr));
  std::free(xcb_input_xi_query_version_reply(ev, evInput, nullptr));
  if (!self->has(&xcb_composite_id) || !self->has(&xcb_damage_id) || !self->has(&xcb_test_id))
    return say("the X server lacks the Composite, Damage or XTEST extension");

  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &self->ewmh_);
  if (!cookies || !xcb_ewmh_init_atoms_replies(&self->ewmh_, cookies, nullptr))
    return say("the X server did not answer the window manager's atoms");

  // Windows draw into pixmaps of their own from now on (the server still
  // paints the screen), so a covered window can be read whole.
  xcb_composite_redirect_subwindows(c, self->root_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);

  // Our window belongs to the events' connection: what is sent to it (a
  // selection's answers and requests) arrives there.
  self->own_ = xcb_generate_id(ev);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(ev, XCB_COPY_FROM_PARENT, self->own_, self->root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  // The root's property changes tell the window list, the active window and the work area.
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(ev, self->root_, XCB_CW_EVENT_MASK, &rootMask);
  // Both connections agree before anything refers to our window.
  std::free(xcb_get_input_focus_reply(ev, xcb_get_input_focus(ev), nullptr));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return say("no pipe for the X event reader");
  self->wakeRead_ = wake[0];
  self->wakeWrite_ = wake[1];
  xcb_flush(c);
  xcb_flush(ev);
  self->reader_ = std::thread([raw = self.get()] { raw->readEvents(); });
  return self;
}

X11Connection::~X11Connection() {
  stopping_ = true;
  if (reader_.joinable()) {
    const char wake = 1;
    (void)!::write(wakeWrite_, &wake, 1);
    reader_.join();
  }
  for (int fd : {wakeRead_, wakeWrite_})
    if (fd >= 0) ::close(fd);
  if (ewmh_.connection) xcb_ewmh_connection_wipe(&ewmh_);
  if (ev_) xcb_disconnect(ev_);
  if (c_) xcb_disconnect(c_);
}

void X11Connection::readEvents() {
  // The reader waits on the socket itself, beside the pipe that ends it.
  // Events a wait for a reply on this connection took off the socket sit in
  // libxcb's queue: the time-out picks them up.
  pollfd fds[2] = {{xcb_get_file_descriptor(ev_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  while (!stopping_) {
    const int ready = ::poll(fds, 2, queuedEventsWait);
    if (stopping_) return;
    if (ready < 0 && errno != EINTR) break;
    bool broken = false;
    while (true) {
      xcb_generic_event_t* e = (fds[0].revents & POLLIN) ? xcb_poll_for_event(ev_) : xcb_poll_for_queued_event(ev_);
      if (!e) {
        broken = xcb_connection_has_error(ev_) != 0;
        break;
      }
      deliver(e);
    }
    if (broken || (fds[0].revents & (POLLHUP | POLLERR))) break;
    fds[0].revents = 0;
    // The requests' connection hears events too (a Damage object's notices,
    // keymap changes): nobody listens there, so they would pile up in its queue.
    while (xcb_generic_event_t* stray = xcb_poll_for_queued_event(c_)) std::free(stray);
  }
  if (stopping_) return;
  lost_ = true;
  std::vector<std::function<void()>> told;
  {
    std::lock_guard l(mutex_);
    told.swap(lostListeners_);
  }
  for (auto& fn : told) boost::asio::post(ex_, fn);
}

void X11Connection::deliver(xcb_generic_event_t* e) {
  XEvent ev;
  size_t length = 32;
  if ((e->response_type & 0x7f) == XCB_GE_GENERIC) length += 4u * reinterpret_cast<xcb_ge_generic_event_t*>(e)->length;
  ev.bytes.assign(reinterpret_cast<uint8_t*>(e), reinterpret_cast<uint8_t*>(e) + length);
  std::free(e);
  std::vector<std::shared_ptr<std::function<void(const XEvent&)>>> listeners, direct;
  {
    std::lock_guard l(mutex_);
    listeners = listeners_;
    direct = readerListeners_;
  }
  for (auto& fn : direct) (*fn)(ev);
  if (listeners.empty()) return;
  boost::asio::post(ex_, [listeners = std::move(listeners), ev = std::move(ev)] {
    for (auto& fn : listeners) (*fn)(ev);
  });
}

xcb_atom_t X11Connection::atom(const std::string& name) {
  {
    std::lock_guard l(mutex_);
    for (auto& [n, a] : atoms_)
      if (n == name) return a;
  }
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr));
  if (!r) return XCB_ATOM_NONE;
  std::lock_guard l(mutex_);
  atoms_.emplace_back(name, r->atom);
  return r->atom;
}

uint8_t X11Connection::firstEvent(const xcb_extension_t* ext) const {
  auto* data = xcb_get_extension_data(c_, const_cast<xcb_extension_t*>(ext));
  return data && data->present ? data->first_event : 0;
}

bool X11Connection::has(const xcb_extension_t* ext) const {
  auto* data = xcb_get_extension_data(c_, const_cast<xcb_extension_t*>(ext));
  return data && data->present;
}

void X11Connection::listen(std::function<void(const XEvent&)> fn) {
  std::lock_guard l(mutex_);
  listeners_.push_back(std::make_shared<std::function<void(const XEvent&)>>(std::move(fn)));
}

void X11Connection::listenOnReader(std::function<void(const XEvent&)> fn) {
  std::lock_guard l(mutex_);
  readerListeners_.push_back(std::make_shared<std::function<void(const XEvent&)>>(std::move(fn)));
}

void X11Connection::onLost(std::function<void()> fn) {
  bool already = false;
  {
    std::lock_guard l(mutex_);
    already = lost_;
    if (!already) lostListeners_.push_back(fn);
  }
  if (already) boost::asio::post(ex_, std::move(fn));
}

std::optional<std::vector<uint8_t>> X11Connection::property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                                            uint32_t maxWords) {
  if (!alive()) return std::nullopt;
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, maxWords), nullptr));
  if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r.p));
  return std::vector<uint8_t>(v, v + xcb_get_property_value_length(r.p));
}

std::vector<uint32_t> X11Connection::cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  std::vector<uint32_t> out;
  auto bytes = property(w, prop, type);
  if (!bytes) return out;
  out.resize(bytes->size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes->data(), out.size() * 4);
  return out;
}

std::optional<std::string> X11Connection::text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
  auto bytes = property(w, prop, type);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<xcb_window_t> X11Connection::frameOf(xcb_window_t w) {
  for (int depth = 0; depth < 16 && alive(); ++depth) {
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    if (!t) return std::nullopt;
    if (t->parent == t->root || t->parent == XCB_WINDOW_NONE) return w;
    w = t->parent;
  }
  return std::nullopt;
}

}  // namespace platform::x11
