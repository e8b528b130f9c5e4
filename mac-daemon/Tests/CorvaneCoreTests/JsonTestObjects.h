#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <string>

#include "CorvaneCore/JsonRead.h"
#include "CorvaneCore/Records/WireJson.h"

namespace corvane::test {

// The object a test's JSON text holds; a test failure, and an empty object, when
// the text is not one.
inline boost::json::object obj(const std::string& s) {
  auto o = jr::parseObject(s);
  if (!o) ADD_FAILURE() << "test input is not a JSON object: " << s.substr(0, 200);
  return o ? *o : boost::json::object{};
}

// What a device reads: the object as the wire writer writes it, parsed back.
inline boost::json::object wire(const boost::json::object& o) {
  auto text = WireJson::write(o);
  if (!text) ADD_FAILURE() << "the wire writer refused the object";
  return text ? boost::json::parse(*text).as_object() : boost::json::object{};
}

}  // namespace corvane::test
