#pragma once
// A window of an outside process, told to the stand-in window server. On the
// Mac the window server simply knows every app's windows; the stand-in Mac
// only knows its own model, so a real child process that shows a window (the
// precision lab) describes it over a socket it inherited: its title, size and
// accessible elements, then a picture after each repaint. The window server
// answers with the window's number and sends presses on its elements back,
// and tells the Mac's light or dark appearance, which the window follows.
//
// Framing: a 4-byte little-endian length (of the kind byte and the body), one
// kind byte, then the body: JSON text, or for a picture its width, height and
// row length (4 bytes each, little-endian) followed by BGRA rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ScreenCapture.h"

namespace platform::WindowChannel {

// The environment variable that names the inherited descriptor.
inline constexpr const char* descriptorVariable = "VORN_WINDOW_CHANNEL_FD";
// A larger frame is malformed (a 4K picture is about 33 MB).
inline constexpr std::size_t maxFrame = 64u << 20;

enum class Kind : uint8_t {
  window = 'w',   // process → server: {"title", "width", "height", "elements": [...]}
  picture = 'p',  // process → server: the window's content, BGRA
  number = 'n',   // server → process: {"window": number}
  press = 'x',    // server → process: {"id": element id}
  close = 'c',    // server → process: the window's close button was pressed
  resize = 'r',   // server → process: {"width", "height"} of the content, as the window was resized
  appearance = 'a',  // server → process: {"dark": flag}, the Mac's appearance, at the start and on each switch
};

struct Message {
  Kind kind = Kind::window;
  std::string body;
};

std::string frame(Kind kind, std::string_view body);
// Writes one message whole (never raising SIGPIPE); false when the peer is gone.
bool send(int fd, Kind kind, std::string_view body);

// Cuts a byte stream into messages.
class Decoder {
 public:
  // The messages completed by these bytes; false (and no more messages ever)
  // once a frame is malformed.
  bool feed(std::string_view bytes, std::vector<Message>& out);

 private:
  std::string pending_;
  bool broken_ = false;
};

// Blocks for messages: false at the end of the stream or on a malformed frame.
bool receive(int fd, Decoder& decoder, std::vector<Message>& out);

std::string pictureBody(int width, int height, int bytesPerRow, const uint8_t* bgra);
// None when the header and the bytes do not agree.
std::optional<PixelBuffer> picture(std::string_view body);

// The descriptor named in the environment, when it is an open socket.
std::optional<int> inherited();

}  // namespace platform::WindowChannel
