#pragma once
// Window frames through the window manager for every app, whether or not it
// publishes an accessibility tree. An app without a tree (xterm, xclock, most
// plain X toolkits) answers its windows as window elements of ours: their
// title, frame, number and state read from the X server, their position and
// size set with the window manager's move-resize request, raising through its
// activation. Everything else, and every app whose tree lists its windows,
// goes to the accessibility underneath, which stays the reader of elements.
// Internal to platform/x11.
#include <memory>

#include "platform/Accessibility.h"

namespace platform::x11 {

class X11Windows;

// A window element of ours carries this bit in its id with the window's
// number below it; ids the accessibility underneath hands out never reach it.
inline constexpr uint64_t frameElementBit = uint64_t{1} << 62;

std::shared_ptr<Accessibility> withWindowFrames(std::shared_ptr<Accessibility> inner,
                                                std::shared_ptr<X11Windows> windows);

}  // namespace platform::x11
