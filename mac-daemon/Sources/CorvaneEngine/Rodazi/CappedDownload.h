#pragma once
// A download that holds at most `limit` bytes: the HTTPS session's own body
// cap refuses an announced length over it on the head and cuts a streamed
// body at it (exactly the cap passes); passing it reads as status 413.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <variant>

#include "CorvaneCore/Net/HttpsSession.h"
#include "CorvaneEngine/Rodazi/SkillsRequester.h"

namespace corvane {

struct CappedDownload {
  // The public skills index: the whole catalogue in one document.
  static constexpr int64_t indexLimit = 160'000'000;

  // The answer of any status, `SkillsFetchFailed{413}` past the limit, or the transport's error.
  using Result = std::variant<HttpsResponse, SkillsFetchFailed, HttpsError>;
  static boost::asio::awaitable<Result> fetch(std::shared_ptr<HttpsSession> session, HttpsRequest request,
                                              int64_t limit);
};

}  // namespace corvane
