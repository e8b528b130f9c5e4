#pragma once
// Small makers for the conversation models' tests: lines of each role at a
// given second, and real PNG bytes (including one whose header lies about its size).
#include <png.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "TethraKit/Assistant/AgentLine.h"

namespace tethra::conversation_tests {

inline corvane::HostClock::WallTime second(double s) {
  return corvane::HostClock::WallTime{} + std::chrono::duration_cast<corvane::HostClock::WallTime::duration>(
                                              std::chrono::duration<double>(1'800'000'000 + s));
}

inline AgentLine line(int64_t id, AgentLine::Role role, std::string text, double at = 0) {
  AgentLine l;
  l.id = id;
  l.role = role;
  l.text = std::move(text);
  l.at = second(at);
  return l;
}

inline AgentLine step(int64_t id, std::string text, double at) { return line(id, AgentLine::Role::step, std::move(text), at); }
inline AgentLine thought(int64_t id, std::string text, double at) {
  auto l = line(id, AgentLine::Role::rodazi, std::move(text), at);
  l.isThought = true;
  return l;
}

// A w × h PNG of one colour.
inline std::vector<uint8_t> png(int w, int h, uint8_t shade = 0x80) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(w);
  image.height = uint32_t(h);
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4, shade);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

inline uint32_t crc32(const uint8_t* data, std::size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// A small PNG whose header claims `w` × `h` pixels (with a valid checksum).
inline std::vector<uint8_t> lyingPng(uint32_t w, uint32_t h) {
  auto bytes = png(2, 2);
  // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ...; the CRC follows the 13 data bytes.
  auto put = [&](std::size_t at, uint32_t v) {
    bytes[at] = uint8_t(v >> 24);
    bytes[at + 1] = uint8_t(v >> 16);
    bytes[at + 2] = uint8_t(v >> 8);
    bytes[at + 3] = uint8_t(v);
  };
  put(16, w);
  put(20, h);
  put(29, crc32(bytes.data() + 12, 17));
  return bytes;
}

// The process's peak resident memory in kilobytes.
inline long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace tethra::conversation_tests
