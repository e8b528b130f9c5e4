#include "CorvaneEngine/Rodazi/CappedDownload.h"

namespace corvane {

boost::asio::awaitable<CappedDownload::Result> CappedDownload::fetch(std::shared_ptr<HttpsSession> session,
                                                                     HttpsRequest request, int64_t limit) {
  request.maxBodyBytes = limit;
  HttpsResult result = co_await session->send(std::move(request));
  if (auto* error = std::get_if<HttpsError>(&result)) {
    if (error->code == HttpsError::dataLengthExceedsMaximum) co_return SkillsFetchFailed{413, std::nullopt};
    co_return *error;
  }
  co_return std::move(std::get<HttpsResponse>(result));
}

}  // namespace corvane
