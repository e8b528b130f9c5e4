#pragma once
// The video encoder's book of byte reservations (the expected size of each frame
// still inside the encoder, booked under a token) and the classification of each
// compression callback.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

struct EncoderReservations {
  struct Ticket {
    int64_t token = 0;
    int64_t bytes = 0;
    bool operator==(const Ticket&) const = default;
  };

  std::map<int64_t, Ticket> tickets;

  static constexpr int64_t maxTicketBytes = int64_t{1} << 30;

  int64_t reservedBytes() const;
  bool isEmpty() const { return tickets.empty(); }

  // Books `bytes` (clamped to 0 … 2^30) under `token`; releases the earlier ticket of
  // that token when it held other bytes.
  std::pair<EncoderReservations, std::optional<Ticket>> reserving(int64_t token, int64_t bytes) const;
  std::pair<EncoderReservations, std::optional<Ticket>> releasing(int64_t token) const;
  // Gives up `token` (when given and booked) and books `with` (when given); releases
  // every former ticket not found unchanged in the result, by token.
  std::pair<EncoderReservations, std::vector<Ticket>> replacing(std::optional<int64_t> token,
                                                                std::optional<int64_t> with, int64_t bytes) const;
  std::pair<EncoderReservations, std::vector<Ticket>> releasingAll() const;

  bool operator==(const EncoderReservations&) const = default;
};

// What one callback of the compression session means.
struct EncoderOutcome {
  enum Kind : uint8_t { failed, frame, dropped, retired };
  Kind kind = frame;
  int32_t status = 0;  // meaningful for `failed` only

  static EncoderOutcome failedWith(int32_t status) { return {failed, status}; }
  // `status` equal to `invalidSession` retires; another non-zero status fails; a zero
  // status gives a frame with a sample and a drop without one.
  static EncoderOutcome of(int32_t status, bool hasBuffer, int32_t invalidSession);

  bool operator==(const EncoderOutcome& o) const { return kind == o.kind && (kind != failed || status == o.status); }
};

}  // namespace corvane
