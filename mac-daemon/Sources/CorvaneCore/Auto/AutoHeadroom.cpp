#include "CorvaneCore/Auto/AutoHeadroom.h"

#include "CorvaneCore/Format.h"

namespace corvane {

int64_t AutoHeadroom::budget(int64_t budget, bool isLinkBound) {
  return isLinkBound ? Format::rounded(static_cast<double>(budget) * boundShare) : budget;
}

}  // namespace corvane
