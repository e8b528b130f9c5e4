#include "platform/WindowChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::WindowChannel {

namespace {

void channelPut32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t channelGet32(std::string_view in, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

bool channelKnown(uint8_t k) {
  switch (static_cast<Kind>(k)) {
    case Kind::window:
    case Kind::picture:
    case Kind::number:
    case Kind::press:
    case Kind::close:
    case Kind::resize:
    case Kind::appearance:
      return true;
  }
  return false;
}

}  // namespace

std::string frame(Kind kind, std::string_view body) {
  std::string out;
  out.reserve(5 + body.size());
  channelPut32(out, static_cast<uint32_t>(body.size() + 1));
  out.push_back(static_cast<char>(kind));
  out.append(body);
  return out;
}

bool send(int fd, Kind kind, std::string_view body) {
  if (fd < 0 || body.size() + 1 > maxFrame) return false;
  const std::string bytes = frame(kind, body);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Decoder::feed(std::string_view bytes, std::vector<Message>& out) {
  if (broken_) return false;
  pending_.append(bytes);
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    const uint32_t length = channelGet32(pending_, at);
    if (length == 0 || length > maxFrame) {
      broken_ = true;
      pending_.clear();
      return false;
    }
    if (pending_.size() - at - 4 < length) break;
    const auto kind = static_cast<uint8_t>(pending_[at + 4]);
    if (!channelKnown(kind)) {
      broken_ = true;
      pending_.clear();
      return false;
    }
    out.push_back(Message{static_cast<Kind>(kind), pending_.substr(at + 5, length - 1)});
    at += 4 + length;
  }
  pending_.erase(0, at);
  return true;
}

bool receive(int fd, Decoder& decoder, std::vector<Message>& out) {
  char buf[65'536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const std::size_t before = out.size();
    if (!decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)), out)) return false;
    if (out.size() > before) return true;
  }
}

std::string pictureBody(int width, int height, int bytesPerRow, const uint8_t* bgra) {
  std::string out;
  if (width <= 0 || height <= 0 || bytesPerRow < width * 4) return out;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  out.reserve(12 + row * static_cast<std::size_t>(height));
  channelPut32(out, static_cast<uint32_t>(width));
  channelPut32(out, static_cast<uint32_t>(height));
  channelPut32(out, static_cast<uint32_t>(row));
  for (int y = 0; y < height; ++y)
    out.append(reinterpret_cast<const char*>(bgra + static_cast<std::size_t>(y) * bytesPerRow), row);
  return out;
}

std::optional<PixelBuffer> picture(std::string_view body) {
  if (body.size() < 12) return std::nullopt;
  const uint32_t w = channelGet32(body, 0), h = channelGet32(body, 4), row = channelGet32(body, 8);
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || row != w * 4) return std::nullopt;
  if (body.size() - 12 != static_cast<std::size_t>(row) * h) return std::nullopt;
  PixelBuffer p;
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  p.bytesPerRow = static_cast<int>(row);
  p.bytes.assign(body.begin() + 12, body.end());
  return p;
}

std::optional<int> inherited() {
  const char* text = std::getenv(descriptorVariable);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || fd < 3 || fd > 65535) return std::nullopt;
  struct stat st {};
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return static_cast<int>(fd);
}

}  // namespace platform::WindowChannel
