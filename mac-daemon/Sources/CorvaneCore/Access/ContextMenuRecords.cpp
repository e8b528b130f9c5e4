#include "CorvaneCore/Access/ContextMenuRecords.h"

#include <boost/json/array.hpp>

namespace corvane {

std::string_view ContextMenuGesture::logText() const {
  return kind == Kind::secondaryClick ? "clique direito" : "clique";
}

boost::json::object ContextMenuOffer::fields() const {
  boost::json::array list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item.json());
  boost::json::object o;
  o["type"] = "context_menu";
  o["id"] = id;
  o["tab"] = tab;
  o["x"] = x;
  o["y"] = y;
  o["items"] = std::move(list);
  return o;
}

}  // namespace corvane
