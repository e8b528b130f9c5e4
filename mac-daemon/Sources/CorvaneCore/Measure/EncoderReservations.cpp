#include "CorvaneCore/Measure/EncoderReservations.h"

#include <algorithm>

namespace corvane {

int64_t EncoderReservations::reservedBytes() const {
  int64_t sum = 0;
  for (const auto& [token, t] : tickets) sum += t.bytes;
  return sum;
}

std::pair<EncoderReservations, std::optional<EncoderReservations::Ticket>> EncoderReservations::reserving(
    int64_t token, int64_t bytes) const {
  const int64_t b = std::clamp<int64_t>(bytes, 0, maxTicketBytes);
  EncoderReservations next = *this;
  std::optional<Ticket> released;
  if (auto it = tickets.find(token); it != tickets.end() && it->second.bytes != b) released = it->second;
  next.tickets[token] = Ticket{token, b};
  return {std::move(next), released};
}

std::pair<EncoderReservations, std::optional<EncoderReservations::Ticket>> EncoderReservations::releasing(
    int64_t token) const {
  auto it = tickets.find(token);
  if (it == tickets.end()) return {*this, std::nullopt};
  EncoderReservations next = *this;
  next.tickets.erase(token);
  return {std::move(next), it->second};
}

std::pair<EncoderReservations, std::vector<EncoderReservations::Ticket>> EncoderReservations::replacing(
    std::optional<int64_t> token, std::optional<int64_t> with, int64_t bytes) const {
  EncoderReservations next = *this;
  if (token) next.tickets.erase(*token);
  if (with) next.tickets[*with] = Ticket{*with, std::clamp<int64_t>(bytes, 0, maxTicketBytes)};
  std::vector<Ticket> released;  // the map iterates in token order
  for (const auto& [t, ticket] : tickets) {
    auto it = next.tickets.find(t);
    if (it == next.tickets.end() || !(it->second == ticket)) released.push_back(ticket);
  }
  return {std::move(next), std::move(released)};
}

std::pair<EncoderReservations, std::vector<EncoderReservations::Ticket>> EncoderReservations::releasingAll() const {
  std::vector<Ticket> released;
  for (const auto& [t, ticket] : tickets) released.push_back(ticket);
  return {EncoderReservations{}, std::move(released)};
}

EncoderOutcome EncoderOutcome::of(int32_t status, bool hasBuffer, int32_t invalidSession) {
  if (status == invalidSession) return {retired, status};
  if (status != 0) return {failed, status};
  return {hasBuffer ? frame : dropped, 0};
}

}  // namespace corvane
