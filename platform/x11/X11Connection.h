#pragma once
// The one connection to the X server that the desktop bindings share, and the
// thread that reads its events. Internal to platform/x11: the engine never
// includes it (the public face is X11Platform.h).
//
// Requests go out from any thread (libxcb is thread-safe) on one connection;
// events arrive on a second one, read by one thread of ours and handed,
// copied, to the io_context, where listeners run. When the server goes away every reply is nothing, the bindings answer
// as for an empty desktop, and `onLost` says it once.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace platform::x11 {

// A reply that frees itself.
template <class T>
struct Reply {
  T* p = nullptr;
  Reply() = default;
  explicit Reply(T* r) : p(r) {}
  Reply(Reply&& o) noexcept : p(o.p) { o.p = nullptr; }
  Reply& operator=(Reply&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  Reply(const Reply&) = delete;
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// One event as the server sent it (generic events keep their whole length).
struct XEvent {
  std::vector<uint8_t> bytes;
  uint8_t type() const { return bytes.empty() ? 0 : bytes[0] & 0x7f; }
  template <class T>
  const T& as() const {
    return *reinterpret_cast<const T*>(bytes.data());
  }
};

class X11Connection : public std::enable_shared_from_this<X11Connection> {
 public:
  // Nothing when the display cannot be opened; `why` then says why.
  static std::shared_ptr<X11Connection> open(boost::asio::any_io_executor ex, const std::string& display,
                                             std::string* why);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Requests (and their replies) go here.
  xcb_connection_t* xcb() const { return c_; }
  // What selects events or takes a selection goes here: its events reach the listeners.
  xcb_connection_t* events() const { return ev_; }
  xcb_window_t root() const { return root_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
  // An unmapped window of ours: selection owner, clipboard requestor, wake-up target.
  xcb_window_t ownWindow() const { return own_; }
  const boost::asio::any_io_executor& executor() const { return ex_; }

  // False once the server went away (or the connection broke).
  bool alive() const { return !lost_.load() && !xcb_connection_has_error(c_) && !xcb_connection_has_error(ev_); }

  xcb_atom_t atom(const std::string& name);

  // First event code of an extension, 0 when the server lacks it.
  uint8_t firstEvent(const xcb_extension_t* ext) const;
  bool has(const xcb_extension_t* ext) const;

  // Listens to every event, on the executor, for the life of the connection.
  void listen(std::function<void(const XEvent&)> fn);
  // Listens on the reader thread itself, before the executor hears: for
  // answers a caller waits for (a selection's contents) and requests that
  // must be answered at once. `fn` must not block.
  void listenOnReader(std::function<void(const XEvent&)> fn);
  // Told once, on the executor, when the server goes away.
  void onLost(std::function<void()> fn);

  // A property read whole: nothing when absent or unreadable.
  std::optional<std::vector<uint8_t>> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, uint32_t maxWords = 1u << 20);
  std::vector<uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type = XCB_ATOM_CARDINAL);
  std::optional<std::string> text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);

  // The window's top-level ancestor (the WM's frame around a client, or the client itself).
  std::optional<xcb_window_t> frameOf(xcb_window_t w);

  void flush() { xcb_flush(c_); }

 private:
  X11Connection() = default;
  void readEvents();
  void deliver(xcb_generic_event_t* e);
  // How long at most an event another thread read off the socket waits in libxcb's queue.
  static constexpr int queuedEventsWait = 100;  // milliseconds

  xcb_connection_t* c_ = nullptr;
  xcb_connection_t* ev_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t own_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  boost::asio::any_io_executor ex_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> stopping_{false};
  int wakeRead_ = -1, wakeWrite_ = -1;  // a byte here ends the reader
  std::mutex mutex_;
  std::vector<std::shared_ptr<std::function<void(const XEvent&)>>> listeners_;
  std::vector<std::shared_ptr<std::function<void(const XEvent&)>>> readerListeners_;
  std::vector<std::function<void()>> lostListeners_;
  std::vector<std::pair<std::string, xcb_atom_t>> atoms_;
  std::thread reader_;
};

}  // namespace platform::x11
