#include "CorvaneEngine/Server/ViewerLink.h"

#include <atomic>

namespace corvane {

ViewerId nextViewerId() {
  static std::atomic<ViewerId> counter{0};
  return ++counter;
}

std::string_view rawValue(ViewerTransport t) { return t == ViewerTransport::websocket ? "websocket" : "iroh"; }

}  // namespace corvane
