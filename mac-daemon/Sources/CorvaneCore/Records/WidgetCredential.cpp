#include "CorvaneCore/Records/WidgetCredential.h"

namespace corvane {

boost::json::object WidgetCredentialResult::json() const {
  boost::json::object o;
  if (const auto* g = std::get_if<Granted>(&value)) {
    o["token"] = g->token;
    o["cloud"] = g->cloud;
  } else {
    o["error"] = std::get<Failure>(value).error;
  }
  return o;
}

}  // namespace corvane
