#pragma once
// Where the engine sends viewers' calendar and reminder requests.
#include <boost/asio/awaitable.hpp>

#include "CorvaneCore/Support/PersonalRequest.h"
#include "CorvaneCore/Support/PersonalResult.h"

namespace corvane {

class PersonalDataStore {
 public:
  virtual ~PersonalDataStore() = default;
  // Never fails: every problem comes back as a failure result with a sentence for the owner.
  virtual boost::asio::awaitable<PersonalResult> perform(PersonalRequest request) = 0;
};

}  // namespace corvane
