#pragma once
// The general pasteboard as the X11 CLIPBOARD selection: what the host writes
// is served by a selection owner of ours (text, PNG images, file lists as
// text/uri-list); what another program owns is asked for when read; the
// change count moves with every new owner (XFixes selection notices).
// Contents larger than one request carries go in pieces (ICCCM's INCR), both
// ways, up to a bound. Internal to platform/x11.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Pasteboard.h"
#include "platform/x11/X11Connection.h"

namespace platform::x11 {

// file:// addresses of a text/uri-list, one an item; comments and other schemes are left out.
std::vector<std::string> fileUrlsOf(const std::string& uriList);

class X11Clipboard : public Pasteboard {
 public:
  explicit X11Clipboard(std::shared_ptr<X11Connection> x);

  int64_t changeCount() override;
  int64_t clearContents() override;
  bool writeItems(const std::vector<PasteboardItem>& items) override;
  std::vector<PasteboardItem> items() override;
  std::optional<std::string> string(const std::string& type) override;
  // The text selected on the desktop (the PRIMARY selection, which xterm and
  // most X programs set by selecting); nothing when none is, or its owner does
  // not answer.
  std::optional<std::string> selectedText();

  // How long a read waits for the owner's answer, or for its next piece.
  static constexpr std::chrono::milliseconds answerPatience{1500};
  // The most a read takes in; an owner that sends more counts as sending nothing.
  static constexpr size_t largestContents = size_t(64) << 20;
  // What we serve above this goes in pieces of this size.
  static constexpr size_t pieceBytes = size_t(256) << 10;
  // How long a reader that asked for our contents in pieces may take between two pieces.
  static constexpr std::chrono::seconds pieceReaderPatience{10};

 private:
  struct State;
  // Asks the owner of `selection` (CLIPBOARD when 0) for `target`.
  std::optional<std::string> fetch(xcb_atom_t target, xcb_atom_t selection = 0);
  int64_t own();
  std::shared_ptr<X11Connection> x_;
  std::shared_ptr<State> s_;
};

}  // namespace platform::x11
