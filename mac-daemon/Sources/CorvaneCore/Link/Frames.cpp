#include "CorvaneCore/Link/Frames.h"

#include <bitset>
#include <limits>

namespace corvane {

std::optional<FrameKind> frameKindFrom(uint8_t raw) {
  if (raw == 4 || raw > 8) return std::nullopt;
  return static_cast<FrameKind>(raw);
}

std::optional<std::string> TabIdPick::warning() const {
  if (!collidesWithLiveTab) return std::nullopt;
  return "aba " + std::to_string(id) + ": byte " + std::to_string(FrameHeader::tabByte(id)) +
         " do cabeçalho já usado por outra aba viva (todos os " + std::to_string(FrameHeader::tabByteValues) +
         " tomados)";
}

std::vector<uint8_t> FrameHeader::tagged(std::span<const uint8_t> payload, int64_t tab, FrameKind kind,
                                         uint8_t flags) {
  std::vector<uint8_t> out;
  out.reserve(length + payload.size());
  out.push_back(magic);
  out.push_back(tabByte(tab));
  out.push_back(static_cast<uint8_t>(kind));
  out.push_back(flags);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<ParsedFrame> FrameHeader::parse(std::span<const uint8_t> bytes) {
  if (bytes.size() < length + 1) return std::nullopt;
  if (bytes[0] != magic) return std::nullopt;
  auto kind = frameKindFrom(bytes[2]);
  if (!kind) return std::nullopt;
  ParsedFrame f;
  f.tab = bytes[1];
  f.kind = *kind;
  f.flags = bytes[3];
  f.payload.assign(bytes.begin() + length, bytes.end());
  return f;
}

TabIdPick FrameHeader::pickTabId(int64_t next, std::span<const int64_t> live) {
  std::bitset<tabByteValues> used;
  for (int64_t id : live) used.set(tabByte(id));
  // A counter this close to the top cannot take 256 steps; it never gets there in
  // practice, but wrapping into negative ids would be worse than a collision.
  if (next > std::numeric_limits<int64_t>::max() - tabByteValues) return {next, used.test(tabByte(next))};
  for (int64_t candidate = next; candidate < next + tabByteValues; ++candidate) {
    if (!used.test(tabByte(candidate))) return {candidate, false};
  }
  return {next, true};
}

namespace {
void putBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t getBE(std::span<const uint8_t> in, std::size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[at + i];
  return v;
}
}  // namespace

std::vector<uint8_t> TerminalFramePrefix::encoded() const {
  std::vector<uint8_t> out;
  out.reserve(length);
  putBE(out, session, 4);
  putBE(out, generation, 4);
  putBE(out, offset, 8);
  return out;
}

std::optional<std::pair<TerminalFramePrefix, std::vector<uint8_t>>> TerminalFramePrefix::parse(
    std::span<const uint8_t> bytes) {
  if (bytes.size() < length + 1) return std::nullopt;
  TerminalFramePrefix p;
  p.session = static_cast<uint32_t>(getBE(bytes, 0, 4));
  p.generation = static_cast<uint32_t>(getBE(bytes, 4, 4));
  p.offset = getBE(bytes, 8, 8);
  return std::pair{p, std::vector<uint8_t>(bytes.begin() + length, bytes.end())};
}

}  // namespace corvane
