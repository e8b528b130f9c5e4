#include "platform/x11/X11Clipboard.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace platform::x11 {

std::vector<std::string> fileUrlsOf(const std::string& uriList) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < uriList.size()) {
    size_t end = uriList.find('\n', at);
    if (end == std::string::npos) end = uriList.size();
    std::string line = uriList.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("file://", 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

struct X11Clipboard::State {
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<PasteboardItem> items;  // what we serve while we own the selection
  std::atomic<int64_t> change{0};
  int ownNotices = 0;  // our own takings of the selection not yet heard back
  std::map<xcb_atom_t, std::optional<std::string>> answers;  // by target, once the owner answered
  // The owner's answer coming in pieces (one read runs at a time).
  struct Incoming {
    xcb_atom_t target = 0;
    std::string bytes;
    bool active = false;
    uint64_t pieces = 0;  // moves with each piece, so a read waits while they come
  } incoming;
  // Our answers going out in pieces, one per reader's window and property.
  struct Outgoing {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0, type = 0;
    std::string bytes;
    size_t sent = 0;
    bool done = false;  // the closing empty piece went out
    std::chrono::steady_clock::time_point lastHeard;
  };
  std::vector<Outgoing> outgoing;
  // One read at a time: the answers share our window's property.
  std::mutex reading;
  xcb_atom_t clipboard = 0, targets = 0, utf8 = 0, textPlain = 0, png = 0, uriList = 0, property = 0, incr = 0;
};

namespace {

// The bytes we serve for one target, nothing when we hold none of that kind.
std::optional<std::string> served(const std::vector<PasteboardItem>& items, const std::string& type) {
  for (auto& item : items)
    if (auto it = item.data.find(type); it != item.data.end()) return it->second;
  return std::nullopt;
}

std::string uriListOf(const std::vector<PasteboardItem>& items) {
  std::string out;
  for (auto& item : items)
    if (auto it = item.data.find(kPasteboardTypeFileURL); it != item.data.end()) out += it->second + "\r\n";
  return out;
}

// A property of our window read whole and deleted (which, in a transfer in
// pieces, asks the owner for the next one); nothing when it is not there.
struct Read {
  xcb_atom_t type = 0;
  std::string bytes;
};
std::optional<Read> takeProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> r(
      xcb_get_property_reply(c, xcb_get_property(c, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr));
  if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* v = static_cast<const char*>(xcb_get_property_value(r.p));
  // The value's length is in bytes already, whatever its item size.
  return Read{r->type, std::string(v, v + size_t(xcb_get_property_value_length(r.p)))};
}

void notifyRequestor(xcb_connection_t* c, const xcb_selection_request_event_t& q, xcb_atom_t property) {
  xcb_selection_notify_event_t reply{};
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = q.time;
  reply.requestor = q.requestor;
  reply.selection = q.selection;
  reply.target = q.target;
  reply.property = property;
  xcb_send_event(c, 0, q.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
}

}  // namespace

X11Clipboard::X11Clipboard(std::shared_ptr<X11Connection> x) : x_(std::move(x)), s_(std::make_shared<State>()) {
  s_->clipboard = x_->atom("CLIPBOARD");
  s_->targets = x_->atom("TARGETS");
  s_->utf8 = x_->ewmh()->UTF8_STRING;
  s_->textPlain = x_->atom("text/plain;charset=utf-8");
  s_->png = x_->atom("image/png");
  s_->uriList = x_->atom("text/uri-list");
  s_->property = x_->atom("_VORN_CLIPBOARD");
  s_->incr = x_->atom("INCR");
  if (x_->has(&xcb_xfixes_id)) {
    xcb_xfixes_select_selection_input(x_->events(), x_->ownWindow(), s_->clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(x_->events());
  }
  const uint8_t fixes = x_->firstEvent(&xcb_xfixes_id);
  const xcb_window_t own = x_->ownWindow();
  x_->listenOnReader([weak = std::weak_ptr<State>(s_), wx = std::weak_ptr<X11Connection>(x_), fixes,
                      own](const XEvent& e) {
    auto s = weak.lock();
    auto x = wx.lock();
    if (!s || !x) return;
    auto* c = x->xcb();
    if (fixes && e.type() == fixes + XCB_XFIXES_SELECTION_NOTIFY) {
      const auto& n = e.as<xcb_xfixes_selection_notify_event_t>();
      if (n.selection != s->clipboard) return;
      std::lock_guard l(s->mutex);
      // Our own taking was counted when it was made.
      if (n.owner == own && s->ownNotices > 0) --s->ownNotices;
      else ++s->change;
      if (n.owner != own) s->items.clear();
    } else if (e.type() == XCB_SELECTION_NOTIFY) {
      const auto& n = e.as<xcb_selection_notify_event_t>();
      if (n.requestor != own || (n.selection != s->clipboard && n.selection != XCB_ATOM_PRIMARY)) return;
      std::optional<std::string> bytes;
      if (n.property != XCB_ATOM_NONE) {
        auto read = takeProperty(c, own, n.property);
        if (read && read->type == s->incr) {
          // The owner sends in pieces: deleting the property (done) asks for
          // the first; each comes as a new value of the property.
          std::lock_guard l(s->mutex);
          s->incoming = {n.target, {}, true, s->incoming.pieces + 1};
          xcb_flush(c);
          return;
        }
        if (read && read->bytes.size() <= largestContents) bytes = std::move(read->bytes);
      }
      {
        std::lock_guard l(s->mutex);
        s->answers[n.target] = std::move(bytes);
      }
      s->answered.notify_all();
    } else if (e.type() == XCB_PROPERTY_NOTIFY) {
      const auto& n = e.as<xcb_property_notify_event_t>();
      if (n.window == own) {
        // A piece of the owner's answer.
        if (n.atom != s->property || n.state != XCB_PROPERTY_NEW_VALUE) return;
        {
          std::lock_guard l(s->mutex);
          if (!s->incoming.active) return;
        }
        auto read = takeProperty(c, own, n.atom);
        xcb_flush(c);
        bool finished = false;
        {
          std::lock_guard l(s->mutex);
          auto& in = s->incoming;
          if (!in.active) return;
          ++in.pieces;
          if (!read || read->bytes.empty() || in.bytes.size() + read->bytes.size() > largestContents) {
            // The empty piece ends the transfer; one too many ends it as nothing.
            std::optional<std::string> whole;
            if (read && read->bytes.empty()) whole = std::move(in.bytes);
            s->answers[in.target] = std::move(whole);
            in.active = false;
            in.bytes.clear();
            finished = true;
          } else {
            in.bytes += read->bytes;
          }
        }
        if (finished) s->answered.notify_all();
        return;
      }
      // A reader took our last piece: the next goes out.
      if (n.state != XCB_PROPERTY_DELETE) return;
      std::lock_guard l(s->mutex);
      for (auto it = s->outgoing.begin(); it != s->outgoing.end(); ++it) {
        if (it->requestor != n.window || it->property != n.atom) continue;
        if (it->done) {
          s->outgoing.erase(it);
          break;
        }
        const size_t size = std::min(pieceBytes, it->bytes.size() - it->sent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8, uint32_t(size),
                            it->bytes.data() + it->sent);
        it->sent += size;
        it->done = size == 0;
        it->lastHeard = std::chrono::steady_clock::now();
        xcb_flush(c);
        break;
      }
    } else if (e.type() == XCB_SELECTION_REQUEST) {
      const auto& q = e.as<xcb_selection_request_event_t>();
      // Old clients name no property: the target's name is the property then.
      const xcb_atom_t property = q.property != XCB_ATOM_NONE ? q.property : q.target;
      std::vector<PasteboardItem> items;
      {
        std::lock_guard l(s->mutex);
        items = s->items;
        // Readers that stopped taking pieces are given up on.
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(s->outgoing, [&](const State::Outgoing& o) { return now - o.lastHeard > pieceReaderPatience; });
      }
      const auto text = served(items, kPasteboardTypeString);
      const auto png = served(items, kPasteboardTypePNG);
      const auto uris = uriListOf(items);
      xcb_atom_t answered = XCB_ATOM_NONE;
      if (q.selection == s->clipboard && q.owner == own) {
        if (q.target == s->targets) {
          std::vector<xcb_atom_t> offered{s->targets};
          if (text) offered.insert(offered.end(), {s->utf8, s->textPlain, XCB_ATOM_STRING});
          if (png) offered.push_back(s->png);
          if (!uris.empty()) offered.push_back(s->uriList);
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, XCB_ATOM_ATOM, 32,
                              uint32_t(offered.size()), offered.data());
          answered = property;
        } else {
          std::optional<std::string> bytes;
          if (text && (q.target == s->utf8 || q.target == s->textPlain || q.target == XCB_ATOM_STRING)) bytes = text;
          else if (png && q.target == s->png) bytes = png;
          else if (!uris.empty() && q.target == s->uriList) bytes = uris;
          if (bytes && bytes->size() > pieceBytes && q.requestor != x->root()) {
            // Too large for one request: the reader is told the size and
            // takes pieces, each asked for by deleting the last one.
            const uint32_t size = uint32_t(std::min<size_t>(bytes->size(), UINT32_MAX));
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(x->events(), q.requestor, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(x->events());
            // Both connections agree before the reader can delete the property.
            std::free(xcb_get_input_focus_reply(x->events(), xcb_get_input_focus(x->events()), nullptr));
            {
              std::lock_guard l(s->mutex);
              std::erase_if(s->outgoing, [&](const State::Outgoing& o) {
                return o.requestor == q.requestor && o.property == property;
              });
              s->outgoing.push_back(
                  {q.requestor, property, q.target, std::move(*bytes), 0, false, std::chrono::steady_clock::now()});
            }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, s->incr, 32, 1, &size);
            answered = property;
          } else if (bytes && bytes->size() + 64 <= size_t(xcb_get_maximum_request_length(c)) * 4) {
            // (More than one request carries would close the connection.)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, q.requestor, property, q.target, 8,
                                uint32_t(bytes->size()), bytes->data());
            answered = property;
          }
        }
      }
      notifyRequestor(c, q, answered);
      xcb_flush(c);
    }
  });
}

int64_t X11Clipboard::changeCount() { return s_->change.load(); }

int64_t X11Clipboard::own() {
  if (!x_->alive()) return s_->change.load();
  {
    std::lock_guard l(s_->mutex);
    ++s_->ownNotices;
  }
  // Taken on the events' connection: the requests for our contents come to its owner.
  xcb_set_selection_owner(x_->events(), x_->ownWindow(), s_->clipboard, XCB_CURRENT_TIME);
  xcb_flush(x_->events());
  return ++s_->change;
}

int64_t X11Clipboard::clearContents() {
  {
    std::lock_guard l(s_->mutex);
    s_->items.clear();
  }
  return own();
}

bool X11Clipboard::writeItems(const std::vector<PasteboardItem>& items) {
  if (!x_->alive()) return false;
  {
    std::lock_guard l(s_->mutex);
    s_->items.insert(s_->items.end(), items.begin(), items.end());
  }
  own();
  return true;
}

std::optional<std::string> X11Clipboard::fetch(xcb_atom_t target, xcb_atom_t selection) {
  {
    std::lock_guard l(s_->mutex);
    s_->answers.erase(target);
    s_->incoming.active = false;
    s_->incoming.bytes.clear();
  }
  xcb_convert_selection(x_->xcb(), x_->ownWindow(), selection ? selection : s_->clipboard, target, s_->property,
                        XCB_CURRENT_TIME);
  x_->flush();
  std::unique_lock l(s_->mutex);
  // The owner has `answerPatience` to answer, and as long again for each piece of a long answer.
  for (uint64_t pieces = s_->incoming.pieces;;) {
    if (s_->answered.wait_for(l, answerPatience, [&] { return s_->answers.count(target) > 0; })) break;
    if (s_->incoming.pieces == pieces || !s_->incoming.active) {
      s_->incoming.active = false;
      s_->incoming.bytes.clear();
      return std::nullopt;
    }
    pieces = s_->incoming.pieces;
  }
  auto out = s_->answers[target];
  s_->answers.erase(target);
  return out;
}

std::vector<PasteboardItem> X11Clipboard::items() {
  if (!x_->alive()) return {};
  auto* c = x_->xcb();
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, s_->clipboard), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return {};
  if (owner->owner == x_->ownWindow()) {
    std::lock_guard l(s_->mutex);
    return s_->items;
  }
  std::lock_guard one(s_->reading);
  auto targets = fetch(s_->targets);
  std::vector<xcb_atom_t> offered;
  if (targets && targets->size() % 4 == 0) {
    offered.resize(targets->size() / 4);
    std::memcpy(offered.data(), targets->data(), targets->size());
  }
  auto offers = [&](xcb_atom_t a) { return std::find(offered.begin(), offered.end(), a) != offered.end(); };
  PasteboardItem first;
  std::vector<PasteboardItem> out;
  if (offers(s_->utf8) || offered.empty()) {
    if (auto text = fetch(s_->utf8)) first.data[kPasteboardTypeString] = *text;
  } else if (offers(XCB_ATOM_STRING)) {
    if (auto text = fetch(XCB_ATOM_STRING)) first.data[kPasteboardTypeString] = *text;
  }
  if (offers(s_->png))
    if (auto png = fetch(s_->png)) first.data[kPasteboardTypePNG] = *png;
  std::vector<std::string> files;
  if (offers(s_->uriList))
    if (auto list = fetch(s_->uriList)) files = fileUrlsOf(*list);
  // Each file is an item of its own, as the Mac lists copied files.
  if (!files.empty()) {
    first.data[kPasteboardTypeFileURL] = files.front();
    out.push_back(std::move(first));
    for (size_t i = 1; i < files.size(); ++i) out.push_back(PasteboardItem{{{kPasteboardTypeFileURL, files[i]}}});
  } else if (!first.data.empty()) {
    out.push_back(std::move(first));
  }
  return out;
}

std::optional<std::string> X11Clipboard::string(const std::string& type) {
  auto list = items();
  if (list.empty()) return std::nullopt;
  auto it = list.front().data.find(type);
  if (it == list.front().data.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> X11Clipboard::selectedText() {
  if (!x_->alive()) return std::nullopt;
  auto* c = x_->xcb();
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  std::lock_guard one(s_->reading);
  auto text = fetch(s_->utf8, XCB_ATOM_PRIMARY);
  if (!text) text = fetch(XCB_ATOM_STRING, XCB_ATOM_PRIMARY);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace platform::x11
