#pragma once
// Test-side rendering of a decoded viewer message as JSON, so golden files can state the decoded
// form of each message: {"message": <kind name>, <field>: <value>, ...}. Absent optionals are null.
#include <boost/json/value.hpp>

#include "CorvaneCore/Wire/ClientMessage.h"

namespace corvane::wiretest {

boost::json::object describe(const ClientMessage& message);

}  // namespace corvane::wiretest
